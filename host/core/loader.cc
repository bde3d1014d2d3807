// The plug-in loader: entry, setup, handshake and initialisation.
//
// Every call into a module is made inside a try block, and the module is
// closed only after the catch has ended: an exception thrown by a plug-in
// may be of a type whose code lives in that module.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "host/core/core_private.h"

namespace host {

namespace {

std::vector<std::unique_ptr<Extension>>& loaded() {
    static auto& v = *new std::vector<std::unique_ptr<Extension>>;
    return v;
}

// A load step that failed: the step's name and, where there is one, why.
struct Refusal {
    std::string step;
    std::string reason;
};

// Any text from outside (dlerror, an exception) kept to one line.
std::string oneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

// Runs the load sequence; answers the step that refused, or nothing. The
// steps, as named in the refusal line: open (dlopen), entry (PlugInMain),
// version (the handshake chosen), setup, handshake, export, import and
// init (the callbacks of the handshake record, in the order they run).
std::optional<Refusal> runLoad(Extension& ext, const LoadOptions& opts) {
    std::string step = "open";
    try {
        ext.module = dlopen(ext.file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!ext.module) {
            const char* why = dlerror();
            return Refusal{step, why ? oneLine(why) : ""};
        }

        step = "entry";
        auto entry = reinterpret_cast<PlugInMainProc>(dlsym(ext.module, PI_ENTRY_NAME));
        if (!entry) return Refusal{step, "no " PI_ENTRY_NAME};
        ASUns32 chosen = 0;
        PISetupSDKProc setup = nullptr;
        PIPlatformData platform{nullptr, ext.module};
        if (!entry(opts.handshakeVersion, &chosen, &setup, &platform) || !setup)
            return Refusal{step, ""};

        // The host speaks only this handshake, and only when it offered it.
        step = "version";
        if (chosen != HANDSHAKE_V0200 || chosen > opts.handshakeVersion) return Refusal{step, ""};

        step = "setup";
        PISDKData_V0200 sdk{HANDSHAKE_V0200, extensionHandle(&ext), pluginCoreTable(), nullptr};
        if (!setup(chosen, &sdk)) return Refusal{step, ""};

        step = "handshake";
        auto handshake = callbackProc<PIHandshakeProc>(sdk.handshakeCallback);
        if (!handshake) return Refusal{step, ""};
        PIHandshakeData_V0200 hs{};
        hs.handshakeVersion = chosen;
        if (!handshake(chosen, &hs)) return Refusal{step, ""};
        ext.name = atomString(hs.extensionName);

        step = "export";
        if (hs.exportHFTsCallback) {
            auto exportProc = callbackProc<PIExportHFTsProc>(hs.exportHFTsCallback);
            if (!exportProc || !exportProc()) return Refusal{step, ""};
        }
        step = "import";
        if (hs.importReplaceAndRegisterCallback) {
            auto importProc =
                callbackProc<PIImportReplaceAndRegisterProc>(hs.importReplaceAndRegisterCallback);
            if (!importProc || !importProc()) return Refusal{step, ""};
        }
        step = "init";
        if (hs.initCallback) {
            auto init = callbackProc<PIInitProc>(hs.initCallback);
            if (!init || !init()) return Refusal{step, ""};
        }
        return std::nullopt;
    } catch (const HostError& e) {
        return Refusal{step, errorText(e.code)};
    } catch (const std::exception& e) {
        return Refusal{step, oneLine(e.what())};
    } catch (...) {
        return Refusal{step, ""};
    }
}

}  // namespace

Extension* loadPlugin(const std::string& file, FILE* err, const LoadOptions& opts) {
    auto ext = std::make_unique<Extension>();
    ext->file = file;
    // Known before setup: the setup record hands the extension to the
    // plug-in, which creates callbacks under it at once.
    detail::registerExtension(ext.get());
    std::optional<Refusal> refusal;
    try {
        refusal = runLoad(*ext, opts);
    } catch (...) {
        // Only the host's own bookkeeping can get here (out of memory
        // while recording a refusal).
        refusal = Refusal{"load", ""};
    }
    if (!refusal) {
        loaded().push_back(std::move(ext));
        return loaded().back().get();
    }
    detail::forgetExtension(ext.get());
    if (ext->module) dlclose(ext->module);
    if (err) {
        std::fprintf(err, "pdfhost: plug-in %s refused at %s%s%s\n", file.c_str(),
                     refusal->step.c_str(), refusal->reason.empty() ? "" : ": ",
                     refusal->reason.c_str());
        std::fflush(err);
    }
    return nullptr;
}

std::vector<Extension*> loadPlugins(const std::string& dir, FILE* err, const LoadOptions& opts) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code typeEc;
        if (name.size() > 3 && name.ends_with(".so") && it->is_regular_file(typeEc))
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<Extension*> result;
    for (const std::string& file : files) {
        if (Extension* ext = loadPlugin(file, err, opts)) result.push_back(ext);
    }
    return result;
}

const std::vector<std::unique_ptr<Extension>>& loadedPlugins() { return loaded(); }

}  // namespace host
