#include "host/cos/cos_doc.h"

#include <cstdint>
#include <unordered_map>

#include "host/core/host_core.h"

namespace host::cos {
namespace {

struct Registry {
    std::unordered_map<ASUns32, std::unique_ptr<Document>> open;
    ASUns32 nextId = 1;  // 0 is the null object's document
};

// Never destroyed (host_core.h): a document still open at exit is left to
// the operating system, not torn down after QPDF's own statics are gone.
Registry& registry() {
    static Registry& r = *new Registry;
    return r;
}

}  // namespace

Document::Document(ASUns32 id, std::unique_ptr<QPDF> qpdf) : id_(id), qpdf_(std::move(qpdf)) {}

CosDoc Document::handle() const {
    // The handle is the id itself, so a handle of a closed document is
    // recognised rather than followed.
    return reinterpret_cast<CosDoc>(static_cast<std::uintptr_t>(id_));
}

ASUns32 Document::addSlot(const QPDFObjectHandle& h) {
    arena_.push_back(h);
    return static_cast<ASUns32>(arena_.size() - 1);
}

ASUns32 Document::slotFor(const QPDFObjectHandle& h) {
    // The arena keeps the object alive, so its address cannot be reused by
    // another object while the entry exists.
    auto [it, added] = slotOfObject_.try_emplace(h.getObjectPtr(), 0);
    if (added) it->second = addSlot(h);
    return it->second;
}

ASUns32 Document::slotForName(const std::string& name, const QPDFObjectHandle* object) {
    auto [it, added] = slotOfName_.try_emplace(name, 0);
    if (added) it->second = addSlot(object ? *object : QPDFObjectHandle::newName(name));
    return it->second;
}

const QPDFObjectHandle& Document::slot(ASUns32 index) const {
    if (index >= arena_.size()) host::raise(hostErrBadParm);
    return arena_[index];
}

const std::string& Document::keepString(const CosObj& obj, std::string bytes) {
    std::string& kept = strings_[{obj.kind, {obj.num, obj.gen}}];
    if (kept != bytes) kept = std::move(bytes);
    return kept;
}

Document& create(std::unique_ptr<QPDF> qpdf) {
    Registry& r = registry();
    if (r.nextId == 0) host::raise(hostErrGeneral);  // four billion documents: ids ran out
    ASUns32 id = r.nextId++;
    auto doc = std::make_unique<Document>(id, std::move(qpdf));
    Document& ref = *doc;
    r.open.emplace(id, std::move(doc));
    return ref;
}

void destroy(Document* doc) {
    if (!doc) return;
    const ASUns32 id = doc->id();
    registry().open.erase(id);
    host::atomDocumentClosed(id);  // the atoms of its names, unless another document has them
}

Document& fromId(ASUns32 id) {
    Registry& r = registry();
    auto it = r.open.find(id);
    if (it != r.open.end()) return *it->second;
    host::raise(id != 0 && id < r.nextId ? cosErrStaleObject : hostErrBadParm);
}

Document& fromHandle(CosDoc doc) {
    std::uintptr_t id = reinterpret_cast<std::uintptr_t>(doc);
    if (id == 0 || id > UINT32_MAX) host::raise(hostErrBadParm);
    return fromId(static_cast<ASUns32>(id));
}

}  // namespace host::cos
