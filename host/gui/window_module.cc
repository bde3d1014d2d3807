// The window module's entry (host/gui/window_module.h).
#include "host/gui/window_module.h"

#include "host/gui/main_window.h"

namespace {

constexpr host::gui::WindowModule kModule{
    host::gui::kWindowModuleVersion,
    &host::gui::MainWindow::make,
};

}  // namespace

// C linkage keeps the name unmangled, matching kWindowModuleEntry; default visibility exports it
// even from a build that hides symbols.
extern "C" __attribute__((visibility("default"))) const host::gui::WindowModule*
pdfhostWindowModule() {
    return &kModule;
}
