#include "host/cos/cos_doc.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "host/core/host_core.h"
#include "host/cos/host_cos.h"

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

// Frees closed documents on its own thread. Never destroyed, like the
// registry: a process that ends without freeing (see host/main.cpp) drops
// what is still queued with everything else.
class Releaser {
public:
    void release(std::unique_ptr<Document> doc) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(doc));
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_one();
    }
    void finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty(); });
            std::unique_ptr<Document> doc = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            doc.reset();
            lock.lock();
            busy_ = false;
            if (queue_.empty()) idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::unique_ptr<Document>> queue_;
    bool busy_ = false;
    std::thread thread_;
};

Releaser& releaser() {
    static Releaser& r = *new Releaser;
    return r;
}

bool gReleaseInBackground = false;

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
    Registry& r = registry();
    auto it = r.open.find(id);
    if (it == r.open.end()) return;
    std::unique_ptr<Document> closed = std::move(it->second);
    r.open.erase(it);
    host::atomDocumentClosed(id);  // the atoms of its names, unless another document has them
    if (gReleaseInBackground) releaser().release(std::move(closed));
}

void setReleaseInBackground(bool on) { gReleaseInBackground = on; }

void finishReleases() { releaser().finish(); }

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
