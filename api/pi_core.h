// The plug-in entry, the setup and handshake records, and the core table.
//
// Load order, driven by the host:
//   1. PlugInMain(hostVersion, &chosen, &setupProc, &platform)
//   2. setupProc(chosen, &setupRecord): the plug-in fetches its tables
//   3. the handshake callback from the setup record (chosen, &handshake)
//   4. the initialisation callback from the handshake record
// A step that answers false ends the load: the host unloads the module.
#pragma once

#include "pi_types.h"

// The core table: atoms, callbacks, exception frames and table look-up.
// It is the only table handed over at load; every other one is fetched
// through ASExtensionMgrGetHFT.
struct CoreHFT {
    size_t size;  // sizeof the table as the host built it

    // Returns the atom of `str` (a NUL-terminated byte string), creating it
    // when new. Raises hostErrAtomTableFull when no atom is left.
    ASAtom (*ASAtomFromString)(const char* str);
    // Returns the atom of `str` in *atom when one exists, without creating it.
    ASBool (*ASAtomExistsForString)(const char* str, ASAtom* atom);
    // The string of an atom; the host keeps it for as long as it runs.
    // REQUIRES: `atom` came from ASAtomFromString. Raises hostErrBadParm else.
    const char* (*ASAtomGetString)(ASAtom atom);

    // Wraps `proc` under the extension `owner`. The host calls the procedure
    // through the callback and reports any failure in it as the owner's.
    ASCallback (*ASCallbackCreate)(ASExtension owner, void* proc);
    void (*ASCallbackDestroy)(ASCallback callback);

    // The table named `name` at exactly `version`, or null when the host has
    // no such table at that version.
    const void* (*ASExtensionMgrGetHFT)(ASAtom name, ASUns32 version);

    // Exception frames. A frame is pushed before guarded work and popped on
    // both paths; ASGetExceptionErrorCode answers the code of the error that
    // unwound to the newest handler. ASRaise throws HostError{code}.
    void (*ASPushExceptionFrame)();
    void (*ASPopExceptionFrame)();
    ASErrorCode (*ASGetExceptionErrorCode)();
    void (*ASRaise)(ASErrorCode code);  // never returns
};

// The setup record of handshake version 0x20000, filled by the host except
// for the field marked out.
struct PISDKData_V0200 {
    ASUns32 handshakeVersion;  // must be HANDSHAKE_V0200
    ASExtension extensionID;   // the plug-in's identity in later host calls
    const CoreHFT* coreHFT;
    ASCallback handshakeCallback;  // out
};

// The handshake record of handshake version 0x20000.
struct PIHandshakeData_V0200 {
    ASUns32 handshakeVersion;
    ASUns16 hostReserved;          // the host's own field, left untouched
    ASAtom extensionName;          // out
    ASCallback exportHFTsCallback; // out
    ASCallback importReplaceAndRegisterCallback;  // out
    ASCallback initCallback;       // out
    ASCallback unloadCallback;     // out
};

// The platform record of PlugInMain: two words, the second the module's
// instance handle (the dlopen handle here).
struct PIPlatformData {
    void* reserved;
    void* instance;
};

// Procedure types of the load sequence.
typedef ASBool (*PISetupSDKProc)(ASUns32 handshakeVersion, void* sdkData);
typedef ASBool (*PIHandshakeProc)(ASUns32 handshakeVersion, void* handshakeData);
typedef ASBool (*PIInitProc)();
typedef ASBool (*PIUnloadProc)();
typedef ASBool (*PIExportHFTsProc)();
typedef ASBool (*PIImportReplaceAndRegisterProc)();

// The one export of a plug-in module.
typedef ASBool (*PlugInMainProc)(ASUns32 hostHandshakeVersion, ASUns32* chosenVersion,
                                 PISetupSDKProc* setupProc, void* platformData);
#define PI_ENTRY_NAME "PlugInMain"
