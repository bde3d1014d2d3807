// The core and "AppSupport" tables, and the registry that hands out
// tables by name and version.
//
// Each entry is a shim that runs its body through guarded(): a plug-in
// calling into the host sees a HostError or a result, never another C++
// exception.
#include <algorithm>
#include <cstring>

#include "host/core/core_private.h"

namespace host {

namespace {

// Byte streams fail for their own reasons; any unexpected exception in a
// stream operation is reported as an input or output failure.
constexpr ASErrorCode kStreamFallback = stmErrIO;

// Moves itemSize * nItems bytes through `op` and answers the whole items
// moved, as ASStmRead and ASStmWrite count them.
template <class Ptr, class Op>
size_t moveItems(Ptr ptr, size_t itemSize, size_t nItems, ASStm stm, Op op) {
    return guarded(
        [&]() -> size_t {
            Stream& s = streamFromHandle(stm);
            size_t bytes;
            if (__builtin_mul_overflow(itemSize, nItems, &bytes)) raise(hostErrBadParm);
            if (bytes == 0) return 0;
            if (!ptr) raise(hostErrBadParm);
            return op(s, ptr, bytes) / itemSize;
        },
        kStreamFallback);
}

const CoreHFT kCoreTable = {
    sizeof(CoreHFT),
    [](const char* str) { return guarded([&] { return atomFromString(str); }); },
    [](const char* str, ASAtom* atom) {
        return guarded([&]() -> ASBool { return atomExists(str, atom) ? 1 : 0; });
    },
    [](ASAtom atom) { return guarded([&] { return atomString(atom); }); },
    [](ASExtension owner, void* proc) {
        return guarded([&] { return callbackCreate(owner, proc); });
    },
    [](ASCallback cb) { guarded([&] { callbackDestroy(cb); }); },
    [](ASAtom name, ASUns32 version) {
        return guarded([&]() -> const void* {
            TableRegistry& registry = TableRegistry::instance();
            // An unknown atom names no table; it is not an error.
            const char* text = detail::atomStringOrNull(name);
            if (!text) return nullptr;
            registry.requests().push_back(text);
            return countingTable(text, registry.find(name, version));
        });
    },
    [] { guarded([] { pushExceptionFrame(); }); },
    [] { guarded([] { popExceptionFrame(); }); },
    [] { return guarded([] { return exceptionErrorCode(); }); },
    [](ASErrorCode code) { raise(code); },
};

const AppSupportHFT kAppSupportTable = {
    sizeof(AppSupportHFT),
    [](ASErrorCode code, char* buffer, ASInt32 bufSize) {
        return guarded([&] {
            if (buffer && bufSize > 0) {
                std::string text = errorText(code);
                size_t n = std::min(text.size(), static_cast<size_t>(bufSize) - 1);
                std::memcpy(buffer, text.data(), n);
                buffer[n] = '\0';
            }
            return buffer;
        });
    },
    [](ASFixed f, char* buffer, ASInt32 bufSize, ASInt16 precision) {
        guarded([&] { fixedToCString(f, buffer, bufSize, precision); });
    },
    [](char* ptr, size_t itemSize, size_t nItems, ASStm stm) {
        return moveItems(ptr, itemSize, nItems, stm,
                         [](Stream& s, char* p, size_t n) { return s.read(p, n); });
    },
    [](const char* ptr, size_t itemSize, size_t nItems, ASStm stm) {
        return moveItems(ptr, itemSize, nItems, stm,
                         [](Stream& s, const char* p, size_t n) { return s.write(p, n); });
    },
    [](ASStm stm) {
        guarded([&] {
            if (stm) streamClose(stm);
        });
    },
    [](const char* data, size_t len) {
        return guarded([&] {
            if (!data && len > 0) raise(hostErrBadParm);
            return streamHandle(memoryReadStream(data ? std::string(data, len) : std::string()));
        });
    },
    [](const char* path) {
        return guarded([&] {
            if (!path) raise(hostErrBadParm);
            return streamHandle(fileReadStream(path));
        });
    },
    [](const char* path) {
        return guarded([&] {
            if (!path) raise(hostErrBadParm);
            return streamHandle(fileWriteStream(path));
        });
    },
};

}  // namespace

const CoreHFT* coreTable() { return &kCoreTable; }

const AppSupportHFT* appSupportTable() { return &kAppSupportTable; }

TableRegistry& TableRegistry::instance() {
    static TableRegistry& registry = *new TableRegistry;
    return registry;
}

void TableRegistry::add(const std::string& name, ASUns32 version, const void* table) {
    for (Entry& e : entries_) {
        if (e.name == name && e.version == version) {
            e.table = table;
            return;
        }
    }
    entries_.push_back(Entry{name, version, table});
}

void TableRegistry::remove(const std::string& name) {
    std::erase_if(entries_, [&](const Entry& e) { return e.name == name; });
}

const void* TableRegistry::find(ASAtom name, ASUns32 version) const {
    const char* text = detail::atomStringOrNull(name);
    if (!text) return nullptr;
    for (const Entry& e : entries_) {
        if (e.version == version && e.name == text) return e.table;
    }
    return nullptr;
}

void TableRegistry::clear() {
    entries_.clear();
    requests_.clear();
}

}  // namespace host
