// The rendering module's entry (host/gui/render_module.h).
#include "host/gui/render_module.h"

#include "host/gui/ink_coverage.h"
#include "host/gui/main_window.h"

namespace {

host::gui::PrintResult print(AVDoc doc, const std::string& path,
                             const host::gui::PrintOptions& options, bool waitForReader) {
    return host::gui::printPostScript(doc, path, options, waitForReader);
}

constexpr host::gui::RenderModule kModule{
    host::gui::kRenderModuleVersion, &print, &host::gui::coverageMember, &host::gui::withMember,
    &host::gui::MainWindow::make,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const host::gui::RenderModule*
pdfhostRenderModule() {
    return &kModule;
}
