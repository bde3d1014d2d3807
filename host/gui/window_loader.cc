// The rendering module's side of the window module (host/gui/window_module.h).
#include <stdexcept>

#include "host/core/module_open.h"
#include "host/gui/window_module.h"

namespace host::gui {
namespace {

const WindowModule* load() {
    using Error = std::runtime_error;
    const char* what = "window module";
    // The address of load() itself tells which loaded module to look beside.
    return openModule<WindowModule, Error>(
        moduleBeside<Error>(reinterpret_cast<const void*>(&load), kWindowModuleFile, what),
        kWindowModuleEntry, kWindowModuleVersion, what);
}

}  // namespace

MainWindow* makeMainWindowFromModule() {
    // Initialised once, on the first call that succeeds: an exception from load() leaves the
    // static uninitialised, so the next call runs it again.
    static const WindowModule* module = load();
    return module->makeMainWindow();
}

}  // namespace host::gui
