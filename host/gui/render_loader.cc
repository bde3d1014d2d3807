// pdfhost's side of the rendering module (host/gui/render_module.h).
#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "host/gui/render_module.h"

namespace host::gui {
namespace {

const RenderModule* load(const char* installed) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    const fs::path bin = ec ? fs::current_path(ec) : exe.parent_path();
    const std::vector<fs::path> places = {bin / kRenderModuleFile,
                                          (bin / installed).lexically_normal()};
    for (const fs::path& path : places) {
        if (!fs::is_regular_file(path, ec)) continue;
        // Every symbol bound now: a module that does not fit this
        // executable fails here, not in the middle of a job.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(std::string("cannot load ") + dlerror());
        using Entry = const RenderModule* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(handle, kRenderModuleEntry));
        const RenderModule* module = entry ? entry() : nullptr;
        if (!module || module->version != kRenderModuleVersion)
            throw std::runtime_error(path.string() + " is not pdfhost's rendering module");
        return module;
    }
    throw std::runtime_error(std::string("the rendering module is missing: ") +
                             places.back().string());
}

}  // namespace

const RenderModule& renderModule(const char* installed) {
    // Loaded once; a failed load is tried again at the next call.
    static const RenderModule* module = load(installed);
    return *module;
}

}  // namespace host::gui
