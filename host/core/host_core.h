// pdfhost's core: atoms, callbacks, exception frames, host errors, byte
// streams, the table registry and the plug-in loader.
//
// Everything here runs on the host's user-interface thread; nothing is
// locked. The C-style tables of api/ are thin shims over these functions.
//
// One lifetime rule for every registry of the host (atoms, callbacks,
// streams, tables, plug-ins, Cos and PD documents, the application's
// documents, menus and windows): made on first use and never destroyed.
// Static destructors run in an order no file controls, so none of them may
// tear down what another part or a library (QPDF keeps statics of its own)
// still needs; what is open when main returns is left to the operating
// system. The host closes its documents itself when it ends the usual way
// (host::av::shutdown).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/app_support_hft.h"
#include "api/pi_core.h"

namespace host {

// ---- Host errors ---------------------------------------------------------

// Throws HostError{code}. The code is remembered for ASGetExceptionErrorCode.
[[noreturn]] void raise(ASErrorCode code);

// The message text of a code ("Expected a dictionary", ...); unknown codes
// give "Unknown error <n>".
std::string errorText(ASErrorCode code);

// Runs `f`, turning any exception but HostError into a host error:
// std::bad_alloc into hostErrNoMemory, QPDF's errors and every other
// std::exception into hostErrGeneral (or the code `fallback`). Every entry
// of a table runs its body through this, so a plug-in sees host errors only.
template <class F>
auto guarded(F&& f, ASErrorCode fallback = hostErrGeneral) -> decltype(f());
[[noreturn]] void raiseFromCurrentException(ASErrorCode fallback);

template <class F>
auto guarded(F&& f, ASErrorCode fallback) -> decltype(f()) {
    try {
        return f();
    } catch (const HostError&) {
        throw;
    } catch (...) {
        raiseFromCurrentException(fallback);
    }
}

// ---- Atoms ---------------------------------------------------------------

// 16-bit atoms: at most 65535 strings at a time (0xFFFF is ASAtomNull).
// Atoms made from a document's names are lent to the documents they came
// from; once all of them are closed, the number may go to another string
// when the table has no unused one left (atoms.cc). All other atoms are
// permanent.
ASAtom atomFromString(const char* str);          // raises hostErrAtomTableFull
bool atomExists(const char* str, ASAtom* atom);  // atom may be null
const char* atomString(ASAtom atom);             // raises hostErrBadParm
// The atom of a name read from `document` (a number never used for another
// document, not 0); raises hostErrAtomTableFull.
ASAtom atomFromDocumentName(const char* str, std::uint64_t document);
// `document` is being closed, and is still read until atomDocumentClosed:
// a full table may give the numbers of the atoms lent only to documents
// being closed to new strings, after every idle one.
void atomDocumentClosing(std::uint64_t document);
// Makes idle the atoms lent only to `document`.
void atomDocumentClosed(std::uint64_t document);

// ---- Handles -------------------------------------------------------------

// Every host object a plug-in holds (extensions, callbacks, streams,
// documents and their views, windows, menus and items, cursors) is named
// by a handle from newHandle: a serial number, never an address, never
// given out twice, with its kind in the top bits. A stale handle is then
// unknown to its registry, and the registry raises.
enum class HandleKind : std::uintptr_t {
    extension = 1,
    callback,
    stream,
    document,
    pageView,
    window,
    menubar,
    menu,
    menuItem,
    cursor,
};
std::uintptr_t newHandle(HandleKind kind);
template <class H>
H asHandle(std::uintptr_t serial) {
    return reinterpret_cast<H>(serial);
}
template <class H>
std::uintptr_t serialOf(H handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

// ---- Extensions and callbacks --------------------------------------------

// One loaded plug-in's identity, named by its ASExtension handle.
struct Extension {
    std::string file;           // the module's path
    std::string name;           // the extension name from the handshake
    void* module = nullptr;     // dlopen handle
    std::uintptr_t handle = 0;  // given by extensionHandle
};
Extension* extensionFromHandle(ASExtension ext);  // null for null or unknown
ASExtension extensionHandle(Extension* ext);      // the same handle every time

struct CallbackRec {
    ASExtension owner;
    void* proc;
};
ASCallback callbackCreate(ASExtension owner, void* proc);
void callbackDestroy(ASCallback cb);
// The record behind a callback; raises hostErrBadParm for an unknown one.
const CallbackRec& callbackResolve(ASCallback cb);
// The procedure behind a callback, cast to its type.
template <class Proc>
Proc callbackProc(ASCallback cb) {
    return reinterpret_cast<Proc>(callbackResolve(cb).proc);
}

// ---- Exception frames ----------------------------------------------------

void pushExceptionFrame();
void popExceptionFrame();  // popping with no frame is ignored
ASErrorCode exceptionErrorCode();
int exceptionFrameDepth();

// ---- Byte streams --------------------------------------------------------

// A byte stream behind an ASStm. Subclasses override what they support;
// the defaults raise stmErrNotReadable / stmErrNotWritable.
class Stream {
public:
    virtual ~Stream() = default;
    virtual size_t read(char* buf, size_t n);
    virtual size_t write(const char* buf, size_t n);
};

// Registers a stream and hands out its handle; the handle owns it until
// ASStmClose (streamClose).
ASStm streamHandle(std::unique_ptr<Stream> stream);
// The stream behind a handle; raises stmErrClosed for a closed or unknown one.
Stream& streamFromHandle(ASStm stm);
void streamClose(ASStm stm);

std::unique_ptr<Stream> memoryReadStream(std::string bytes);
std::unique_ptr<Stream> fileReadStream(const std::string& path);   // raises pdErrCannotOpen
std::unique_ptr<Stream> fileWriteStream(const std::string& path);  // raises pdErrWriteFailed
// A write stream that hands every write to `sink`.
std::unique_ptr<Stream> callbackWriteStream(std::function<void(const char*, size_t)> sink);

// 16.16 to decimal text, at most `precision` digits after the point.
void fixedToCString(ASFixed f, char* buffer, ASInt32 bufSize, ASInt16 precision);

// ---- Tables --------------------------------------------------------------

const CoreHFT* coreTable();
const AppSupportHFT* appSupportTable();

// The tables the host offers, by name and version. Tests configure it: a
// table can be removed or offered at another version only.
class TableRegistry {
public:
    static TableRegistry& instance();
    void add(const std::string& name, ASUns32 version, const void* table);
    void remove(const std::string& name);  // every version of it
    const void* find(ASAtom name, ASUns32 version) const;
    // Names asked for through ASExtensionMgrGetHFT, in order (tests read it).
    std::vector<std::string>& requests() { return requests_; }
    void clear();

private:
    struct Entry {
        std::string name;
        ASUns32 version;
        const void* table;
    };
    std::vector<Entry> entries_;
    mutable std::vector<std::string> requests_;
};

// ---- The fault setting (a test aid) --------------------------------------

// Once enabled (before the plug-ins load: they keep the tables they fetch),
// the tables are handed to plug-ins, at load and through
// ASExtensionMgrGetHFT, as counting copies: every call a plug-in makes into
// them is counted, and the armed one raises hostErrGeneral through the
// host's raise instead of running. The error machinery (leaving a frame,
// reading its code, ASRaise) is neither counted nor failed. Not enabled,
// the real tables go out and nothing is counted.
void faultsEnable();
// Off again: what is fetched from now on is the real tables (what a
// plug-in fetched before keeps counting). For tests run twice in one process.
void faultsDisable();
bool faultsEnabled();
// Counting starts again from 0; the n-th call from now raises (n <= 0:
// none), once.
void faultsArm(long n);
// The calls counted since the last arm.
long faultsCalls();
// The armed call has come and raised.
bool faultsStruck();
// The table `name` as plug-ins get it: `real` itself, or its counting copy
// while the setting is enabled and the table's layout is one of api/.
const void* countingTable(const std::string& name, const void* real);
// The core table the loader hands over.
const CoreHFT* pluginCoreTable();

// ---- Plug-in loader ------------------------------------------------------

struct LoadOptions {
    ASUns32 handshakeVersion = HANDSHAKE_V0200;  // what the host offers
};

// Loads one module: dlopen, PlugInMain, setup, handshake, initialisation.
// On refusal or failure the module is unloaded, a one-line reason naming
// the file goes to `err`, and null is returned.
Extension* loadPlugin(const std::string& file, FILE* err, const LoadOptions& opts = {});
// Loads every *.so in `dir`, in name order; a failing one is skipped.
std::vector<Extension*> loadPlugins(const std::string& dir, FILE* err,
                                    const LoadOptions& opts = {});
// The plug-ins loaded so far.
const std::vector<std::unique_ptr<Extension>>& loadedPlugins();

}  // namespace host
