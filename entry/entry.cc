// The load sequence seen from the plug-in: PlugInMain names the setup
// procedure, setup fetches the host's tables and names the handshake
// procedure, and the handshake names the extension and its initialisation.
#include <type_traits>

#include "entry/init.h"
#include "host_services/host_services.h"

namespace {

constexpr const char* kExtensionName = "TLVA_SpotColors";

ASBool PluginHandshake(ASUns32 handshakeVersion, void* handshakeData) {
    auto* handshake = static_cast<PIHandshakeData_V0200*>(handshakeData);
    if (handshakeVersion != HANDSHAKE_V0200 || !handshake) return false;
    handshake->extensionName = ASAtomFromString(kExtensionName);
    handshake->exportHFTsCallback = nullptr;
    handshake->importReplaceAndRegisterCallback = nullptr;
    handshake->initCallback = ASCallbackCreateProto<PIInitProc>(PluginInit);
    // Closing work hangs on the host's quit notification instead.
    handshake->unloadCallback = nullptr;
    return true;
}

// Nothing is registered with the host before every table is there, so a
// refusal leaves the host as it was.
ASBool PluginSetup(ASUns32 handshakeVersion, void* sdkData) {
    auto* sdk = static_cast<PISDKData_V0200*>(sdkData);
    if (handshakeVersion != HANDSHAKE_V0200 || !sdk || sdk->handshakeVersion != HANDSHAKE_V0200)
        return false;
    if (!HostServicesFetch(sdk)) return false;
    sdk->handshakeCallback = ASCallbackCreateProto<PIHandshakeProc>(PluginHandshake);
    return true;
}

}  // namespace

// The module's only export.
extern "C" __attribute__((visibility("default"))) ASBool PlugInMain(ASUns32 hostHandshakeVersion,
                                                                    ASUns32* chosenVersion,
                                                                    PISetupSDKProc* setupProc,
                                                                    void* platformData) {
    // A host that gives nowhere to write the answer cannot go on with the load.
    if (!chosenVersion || !setupProc) return false;
    if (platformData) gModuleInstance = static_cast<PIPlatformData*>(platformData)->instance;
    // A host below our version is answered with its own, which setup then
    // refuses; that is how an old host learns it cannot load the plug-in.
    *chosenVersion =
        hostHandshakeVersion < HANDSHAKE_V0200 ? hostHandshakeVersion : HANDSHAKE_V0200;
    *setupProc = PluginSetup;
    return true;
}
static_assert(std::is_same_v<decltype(&PlugInMain), PlugInMainProc>);
