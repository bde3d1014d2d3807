// Connects the plug-in code linked into a program (a test, a benchmark, a
// fuzz target) to the real host in the same process, through the same load
// sequence the host's loader runs on the module: PlugInMain, setup,
// handshake, initialisation. The plug-in's table pointers then point at the
// host's own tables. A program that links only the layers below the entry
// (no pi_entry, which defines PDFHOST_WITH_ENTRY for its users) has no
// PlugInMain: it is connected by the setup's fetch of the tables alone
// (HostServicesFetch), with no menu items or handlers registered.
#pragma once

#include <string>

#include "api/pi_core.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"

#ifdef PDFHOST_WITH_ENTRY
extern "C" ASBool PlugInMain(ASUns32 hostHandshakeVersion, ASUns32* chosenVersion,
                             PISetupSDKProc* setupProc, void* platformData);
#else
#include "host_services/host_services.h"
#endif

namespace testing_support {

// Once per process; later calls answer what the first one did. On failure
// *why (when given) names the step that refused.
inline bool connectPlugin(std::string* why = nullptr) {
    static int state = 0;  // 0 not tried, 1 connected, -1 failed
    static std::string failure;
    if (state == 0) {
        state = -1;
        host::av::installTables();
        static host::Extension ext{"(linked into the program)", "", nullptr};
#ifdef PDFHOST_WITH_ENTRY
        ASUns32 chosen = 0;
        PISetupSDKProc setup = nullptr;
        PIPlatformData platform{nullptr, nullptr};
        PISDKData_V0200 sdk{HANDSHAKE_V0200, host::extensionHandle(&ext), host::pluginCoreTable(),
                            nullptr};
        PIHandshakeData_V0200 handshake{};
        if (!PlugInMain(HANDSHAKE_V0200, &chosen, &setup, &platform) || !setup) {
            failure = "PlugInMain refused";
        } else if (!setup(chosen, &sdk)) {
            failure = "setup refused";
        } else if (handshake.handshakeVersion = chosen,
                   !host::callbackProc<PIHandshakeProc>(sdk.handshakeCallback)(chosen,
                                                                               &handshake)) {
            failure = "handshake refused";
        } else if (!host::callbackProc<PIInitProc>(handshake.initCallback)()) {
            failure = "initialisation refused";
        } else {
            state = 1;
        }
#else
        PISDKData_V0200 sdk{HANDSHAKE_V0200, host::extensionHandle(&ext), host::pluginCoreTable(),
                            nullptr};
        if (!HostServicesFetch(&sdk))
            failure = "the host's tables were not all there";
        else
            state = 1;
#endif
    }
    if (state != 1 && why) *why = failure.empty() ? "the plug-in did not connect" : failure;
    return state == 1;
}

}  // namespace testing_support
