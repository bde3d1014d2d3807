// Connects the plug-in code linked into a test program to the real host in
// the same process, through the same load sequence the host's loader runs
// on the module: PlugInMain, setup, handshake, initialisation. The plug-in's
// table pointers then point at the host's own tables.
#pragma once

#include <gtest/gtest.h>

#include "api/pi_core.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"

extern "C" ASBool PlugInMain(ASUns32 hostHandshakeVersion, ASUns32* chosenVersion,
                             PISetupSDKProc* setupProc, void* platformData);

namespace testing_support {

// Once per process; later calls only check that the first one succeeded.
inline ::testing::AssertionResult connectPluginInProcess() {
    static int state = 0;  // 0 not tried, 1 connected, -1 failed
    if (state == 0) {
        state = -1;
        host::av::installTables();
        static host::Extension ext{"(linked into the test)", "", nullptr};
        ASUns32 chosen = 0;
        PISetupSDKProc setup = nullptr;
        PIPlatformData platform{nullptr, nullptr};
        if (!PlugInMain(HANDSHAKE_V0200, &chosen, &setup, &platform) || !setup)
            return ::testing::AssertionFailure() << "PlugInMain refused";
        PISDKData_V0200 sdk{HANDSHAKE_V0200, host::extensionHandle(&ext), host::coreTable(),
                            nullptr};
        if (!setup(chosen, &sdk)) return ::testing::AssertionFailure() << "setup refused";
        PIHandshakeData_V0200 handshake{};
        handshake.handshakeVersion = chosen;
        if (!host::callbackProc<PIHandshakeProc>(sdk.handshakeCallback)(chosen, &handshake))
            return ::testing::AssertionFailure() << "handshake refused";
        if (!host::callbackProc<PIInitProc>(handshake.initCallback)())
            return ::testing::AssertionFailure() << "initialisation refused";
        state = 1;
    }
    return state == 1 ? ::testing::AssertionSuccess()
                      : ::testing::AssertionFailure() << "the plug-in did not connect";
}

}  // namespace testing_support
