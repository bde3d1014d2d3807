// Extensions and callbacks.
//
// Handles given to plug-ins are checked against the sets of live records
// before use, so a stale or made-up handle raises instead of being read.
// The sets are never destroyed, so a host part that drops its callbacks
// from a static destructor still finds them.
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "host/core/core_private.h"

namespace host {

namespace {

std::unordered_set<Extension*>& liveExtensions() {
    static auto& s = *new std::unordered_set<Extension*>;
    return s;
}

std::unordered_map<const CallbackRec*, std::unique_ptr<CallbackRec>>& liveCallbacks() {
    static auto& m = *new std::unordered_map<const CallbackRec*, std::unique_ptr<CallbackRec>>;
    return m;
}

const CallbackRec* record(ASCallback cb) { return reinterpret_cast<const CallbackRec*>(cb); }

}  // namespace

Extension* extensionFromHandle(ASExtension ext) {
    auto* e = reinterpret_cast<Extension*>(ext);
    return liveExtensions().count(e) ? e : nullptr;
}

ASExtension extensionHandle(Extension* ext) { return reinterpret_cast<ASExtension>(ext); }

// The owner is not checked: the host wraps its own procedures under a null
// owner, and a wrong owner only misnames whose failure it was.
ASCallback callbackCreate(ASExtension owner, void* proc) {
    auto rec = std::make_unique<CallbackRec>(CallbackRec{owner, proc});
    const CallbackRec* key = rec.get();
    liveCallbacks().emplace(key, std::move(rec));
    return reinterpret_cast<ASCallback>(const_cast<CallbackRec*>(key));
}

void callbackDestroy(ASCallback cb) {
    if (!cb) return;
    if (liveCallbacks().erase(record(cb)) == 0) raise(hostErrBadParm);
}

const CallbackRec& callbackResolve(ASCallback cb) {
    auto& live = liveCallbacks();
    auto it = live.find(record(cb));
    if (it == live.end()) raise(hostErrBadParm);
    return *it->second;
}

namespace detail {

void registerExtension(Extension* ext) { liveExtensions().insert(ext); }

void forgetExtension(Extension* ext) {
    liveExtensions().erase(ext);
    ASExtension owner = extensionHandle(ext);
    std::erase_if(liveCallbacks(), [owner](const auto& kv) { return kv.second->owner == owner; });
}

}  // namespace detail

}  // namespace host
