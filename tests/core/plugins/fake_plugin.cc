// A plug-in for the loader's tests. One module serves every case: it takes
// what to do from its own file name, "[order_]mode.so", so a test copies it
// under the names of the behaviours it wants (each copy is a file of its
// own, so the dynamic loader keeps the copies apart).
//
// Modes: good, entry-false, setup-false, needs-support (setup fails without the
// "AppSupport" table), no-handshake, handshake-false, no-name, init-false,
// init-raises, init-throws, init-throws-int; menus (adds Extensions/Fail,
// whose procedure raises pdErrWriteFailed, and Extensions/Touch, which
// marks the front document as needing a save).
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "api/app_support_hft.h"
#include "api/av_hft.h"
#include "api/pd_model_hft.h"
#include "api/pi_core.h"
#include "tests/core/plugins/probe.h"

namespace {

constexpr size_t kModeSize = 64;
char gMode[kModeSize];
const CoreHFT* gCore = nullptr;
ASExtension gSelf = nullptr;
ASCallback gInitCallback = nullptr;

bool is(const char* mode) { return std::strcmp(gMode, mode) == 0; }

void readMode() {
    Dl_info info{};
    const char* path = "";
    if (dladdr(reinterpret_cast<void*>(&readMode), &info) && info.dli_fname) path = info.dli_fname;
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    if (const char* underscore = std::strrchr(name, '_')) name = underscore + 1;
    size_t len = std::min(std::strcspn(name, "."), kModeSize - 1);
    std::memcpy(gMode, name, len);
    gMode[len] = '\0';
}

const void* table(const char* name, ASUns32 version) {
    return gCore->ASExtensionMgrGetHFT(gCore->ASAtomFromString(name), version);
}

const AppViewHFT* gView = nullptr;
const PDModelHFT* gPd = nullptr;

void failProc(void*) { gCore->ASRaise(pdErrWriteFailed); }
void touchProc(void*) {
    if (AVDoc doc = gView->AVAppGetActiveDoc())
        gPd->PDDocSetFlags(gView->AVDocGetPDDoc(doc), PDDocNeedsSave);
}

void addMenuItems() {
    gView = static_cast<const AppViewHFT*>(table(APP_VIEW_HFT_NAME, HFT_VERSION_4_0));
    gPd = static_cast<const PDModelHFT*>(table(PD_MODEL_HFT_NAME, HFT_VERSION_4_0));
    AVMenu ext = gView->AVMenubarAcquireMenuByName(gView->AVAppGetMenubar(), "Extensions");
    const struct {
        const char* name;
        void (*proc)(void*);
    } items[] = {{"Fail", &failProc}, {"Touch", &touchProc}};
    for (const auto& i : items) {
        AVMenuItem item =
            gView->AVMenuItemNew(i.name, i.name, nullptr, false, 0, 0, nullptr, gSelf);
        gView->AVMenuItemSetExecuteProc(
            item, gCore->ASCallbackCreate(gSelf, reinterpret_cast<void*>(i.proc)), nullptr);
        gView->AVMenuAddMenuItem(ext, item, 9999);
        gView->AVMenuItemRelease(item);
    }
    gView->AVMenuRelease(ext);
}

ASBool init() {
    if (auto* probe = static_cast<const ProbeHFT*>(table(PROBE_HFT_NAME, kProbeHftVersion)))
        probe->initCalled(gMode, gInitCallback);
    if (is("init-false")) return 0;
    if (is("init-raises")) gCore->ASRaise(pdErrDamaged);
    if (is("init-throws")) throw std::runtime_error("first line\nsecond line");
    if (is("init-throws-int")) throw 42;
    if (is("menus")) addMenuItems();
    return 1;
}

ASBool handshake(ASUns32 version, void* data) {
    if (version != HANDSHAKE_V0200 || is("handshake-false")) return 0;
    auto* hs = static_cast<PIHandshakeData_V0200*>(data);
    char name[kModeSize + 8];
    std::snprintf(name, sizeof name, "Fake_%s", gMode);
    hs->extensionName = is("no-name") ? ASAtomNull : gCore->ASAtomFromString(name);
    gInitCallback = gCore->ASCallbackCreate(gSelf, reinterpret_cast<void*>(&init));
    hs->initCallback = gInitCallback;
    return 1;
}

ASBool setup(ASUns32 version, void* data) {
    auto* sdk = static_cast<PISDKData_V0200*>(data);
    if (version != HANDSHAKE_V0200 || sdk->handshakeVersion != HANDSHAKE_V0200) return 0;
    gCore = sdk->coreHFT;
    gSelf = sdk->extensionID;
    if (is("setup-false")) return 0;
    if (is("needs-support") && !table(APP_SUPPORT_HFT_NAME, HFT_VERSION_4_0)) return 0;
    if (!is("no-handshake"))
        sdk->handshakeCallback =
            gCore->ASCallbackCreate(gSelf, reinterpret_cast<void*>(&handshake));
    return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ASBool PlugInMain(ASUns32 hostVersion,
                                                                    ASUns32* chosenVersion,
                                                                    PISetupSDKProc* setupProc,
                                                                    void*) {
    readMode();
    if (is("entry-false")) return 0;
    *chosenVersion = hostVersion < HANDSHAKE_V0200 ? hostVersion : HANDSHAKE_V0200;
    *setupProc = &setup;
    return 1;
}
