// pdfhost's side of the rendering module (host/gui/render_module.h).
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "host/core/module_open.h"
#include "host/gui/render_module.h"

namespace host::gui {
namespace {

// Tries the directory of the running executable first, then `installed`; the first regular file
// found decides, and the second place is not tried after it.
const RenderModule* load(const char* installed) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    const fs::path bin = ec ? fs::current_path(ec) : exe.parent_path();
    // A relative `installed` counts from the executable's directory: with /usr/bin, "../lib/m.so"
    // gives /usr/lib/m.so. An absolute one replaces that directory.
    const std::vector<fs::path> places = {bin / kRenderModuleFile,
                                          (bin / installed).lexically_normal()};
    for (const fs::path& path : places) {
        // With `ec`, a place that cannot be examined is skipped instead of throwing.
        if (!fs::is_regular_file(path, ec)) continue;
        return openModule<RenderModule, std::runtime_error>(
            path, kRenderModuleEntry, kRenderModuleVersion, "rendering module");
    }
    throw std::runtime_error(std::string("the rendering module is missing: ") +
                             places.back().string());
}

}  // namespace

// Once a load has succeeded, `installed` is ignored.
const RenderModule& renderModule(const char* installed) {
    // Loaded once; a failed load is tried again at the next call.
    static const RenderModule* module = load(installed);
    return *module;
}

}  // namespace host::gui
