// Extensions and callbacks.
//
// Handles given to plug-ins are serial numbers (handles.cc) checked against
// the live records before use, so a stale or made-up handle raises instead
// of being read. The registries are never destroyed, so a host part that
// drops its callbacks from a static destructor still finds them.
#include <map>
#include <memory>
#include <unordered_map>

#include "host/core/core_private.h"

namespace host {

namespace {

std::unordered_map<std::uintptr_t, Extension*>& liveExtensions() {
    static auto& m = *new std::unordered_map<std::uintptr_t, Extension*>;
    return m;
}

std::map<std::uintptr_t, std::unique_ptr<CallbackRec>>& liveCallbacks() {
    static auto& m = *new std::map<std::uintptr_t, std::unique_ptr<CallbackRec>>;
    return m;
}

}  // namespace

Extension* extensionFromHandle(ASExtension ext) {
    auto& live = liveExtensions();
    auto it = live.find(serialOf(ext));
    return it == live.end() ? nullptr : it->second;
}

ASExtension extensionHandle(Extension* ext) {
    if (!ext) return nullptr;
    if (!ext->handle) ext->handle = newHandle(HandleKind::extension);
    return asHandle<ASExtension>(ext->handle);
}

// The owner is not checked: the host wraps its own procedures under a null
// owner, and a wrong owner only misnames whose failure it was.
ASCallback callbackCreate(ASExtension owner, void* proc) {
    const std::uintptr_t h = newHandle(HandleKind::callback);
    liveCallbacks().emplace(h, std::make_unique<CallbackRec>(CallbackRec{owner, proc}));
    return asHandle<ASCallback>(h);
}

void callbackDestroy(ASCallback cb) {
    if (!cb) return;
    if (liveCallbacks().erase(serialOf(cb)) == 0) raise(hostErrBadParm);
}

const CallbackRec& callbackResolve(ASCallback cb) {
    auto& live = liveCallbacks();
    auto it = live.find(serialOf(cb));
    if (it == live.end()) raise(hostErrBadParm);
    return *it->second;
}

namespace detail {

void registerExtension(Extension* ext) { liveExtensions()[serialOf(extensionHandle(ext))] = ext; }

void forgetExtension(Extension* ext) {
    ASExtension owner = extensionHandle(ext);
    liveExtensions().erase(serialOf(owner));
    std::erase_if(liveCallbacks(), [owner](const auto& kv) { return kv.second->owner == owner; });
}

}  // namespace detail

}  // namespace host
