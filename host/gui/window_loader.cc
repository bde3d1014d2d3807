// The rendering module's side of the window module (host/gui/window_module.h).
#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "host/gui/window_module.h"

namespace host::gui {
namespace {

const WindowModule* load() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&load), &self) || !self.dli_fname)
        throw std::runtime_error("the window module cannot be found");
    const std::filesystem::path path =
        std::filesystem::path(self.dli_fname).parent_path() / kWindowModuleFile;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw std::runtime_error("the window module is missing: " + path.string());
    // Every symbol bound now: a module that does not fit fails here.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(std::string("cannot load ") + dlerror());
    using Entry = const WindowModule* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, kWindowModuleEntry));
    const WindowModule* module = entry ? entry() : nullptr;
    if (!module || module->version != kWindowModuleVersion)
        throw std::runtime_error(path.string() + " is not pdfhost's window module");
    return module;
}

}  // namespace

MainWindow* makeMainWindowFromModule() {
    static const WindowModule* module = load();
    return module->makeMainWindow();
}

}  // namespace host::gui
