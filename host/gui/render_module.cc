// The rendering module's entry (host/gui/render_module.h).
#include "host/gui/render_module.h"

#include <memory>

#include "host/gui/report_amend.h"
#include "host/gui/window_module.h"

namespace {

// Gives printPostScript the exact signature that the table's plain function pointer asks for.
host::gui::PrintResult print(AVDoc doc, const std::string& path,
                             const host::gui::PrintOptions& options, bool waitForReader) {
    return host::gui::printPostScript(doc, path, options, waitForReader);
}

std::function<std::string(const std::string&)> inkReportAmendment(AVDoc doc, ASInt32 format,
                                                                  int coveragePpi, bool headless) {
    // A std::function target must be copyable, and the amendment owns its query through a
    // unique_ptr, so copies of the lambda share one object.
    auto amend =
        std::make_shared<host::gui::InkReportAmendment>(doc, format, coveragePpi, headless);
    return [amend](const std::string& report) { return (*amend)(report); };
}

// Values are matched to RenderModule's fields by position, so both must keep the same order.
constexpr host::gui::RenderModule kModule{
    host::gui::kRenderModuleVersion,
    &print,
    &inkReportAmendment,
    &host::gui::makeMainWindowFromModule,
};

}  // namespace

// C linkage keeps the name unmangled, as kRenderModuleEntry spells it.
extern "C" __attribute__((visibility("default"))) const host::gui::RenderModule*
pdfhostRenderModule() {
    return &kModule;
}
