// Opening one of pdfhost's own modules: a shared object whose one entry
// function gives the module's table. Header-only, for the executable and
// for modules that load further modules alike.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace host {

// Opens the module at `path` with every symbol bound now (a module that does
// not fit fails here, not in the middle of a job) and returns the table its
// entry `entry` gives. Raises Error when it cannot be loaded, or when it is
// not the module `what` of this `version`.
template <typename Table, typename Error>
const Table* openModule(const std::filesystem::path& path, const char* entry, int version,
                        const std::string& what) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw Error(std::string("cannot load ") + dlerror());
    using Entry = const Table* (*)();
    auto fn = reinterpret_cast<Entry>(dlsym(handle, entry));
    const Table* table = fn ? fn() : nullptr;
    if (!table || table->version != version)
        throw Error(path.string() + " is not pdfhost's " + what);
    return table;
}

// The module file `file` beside the shared object (or executable) that holds
// `address`. Raises Error when that cannot be told or the file is missing.
template <typename Error>
std::filesystem::path moduleBeside(const void* address, const char* file, const std::string& what) {
    Dl_info self{};
    if (!dladdr(address, &self) || !self.dli_fname) throw Error("the " + what + " cannot be found");
    const std::filesystem::path path = std::filesystem::path(self.dli_fname).parent_path() / file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw Error("the " + what + " is missing: " + path.string());
    return path;
}

}  // namespace host
