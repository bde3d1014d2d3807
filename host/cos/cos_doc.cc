#include "host/cos/cos_doc.h"

#include <algorithm>
#include <climits>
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

Document::~Document() = default;

// ---- Reading mode -------------------------------------------------------------

namespace {

std::size_t slotHash(std::uint32_t num, std::uint32_t gen, std::uint32_t node) {
    // splitmix64's finalizer over the three numbers: the table is indexed
    // by the low bits, which must depend on all of them.
    std::uint64_t h =
        num * 0x9E3779B97F4A7C15ull ^ (std::uint64_t{gen} << 40) ^ node * 0xC2B2AE3D27D4EB4Full;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>(h ^ (h >> 31));
}

}  // namespace

void Document::startReading(std::unique_ptr<FileReader> reader, std::shared_ptr<void> file) {
    file_ = std::move(file);
    reader_ = std::move(reader);
}

ASUns32 Document::readSlot(FileReader::Ref ref, std::uint32_t node) {
    if (readSlotTable_.size() < 2 * (readSlotCount_ + 1)) {
        std::vector<std::uint32_t> table(std::max<std::size_t>(64, 2 * readSlotTable_.size()), 0);
        const std::size_t mask = table.size() - 1;
        for (std::size_t i = 0; i < readSlots_.size(); ++i) {
            const ReadSlot& s = readSlots_[i];
            std::size_t at = slotHash(s.num, s.gen, s.node) & mask;
            while (table[at]) at = (at + 1) & mask;
            table[at] = static_cast<std::uint32_t>(i + 1);
        }
        readSlotTable_ = std::move(table);
    }
    const std::size_t mask = readSlotTable_.size() - 1;
    std::size_t at = slotHash(ref.num, ref.gen, node) & mask;
    for (; readSlotTable_[at]; at = (at + 1) & mask) {
        const ASUns32 index = readSlotTable_[at] - 1;
        const ReadSlot& s = readSlots_[index];
        if (s.num == ref.num && s.gen == ref.gen && s.node == node) return index;
    }
    if (readSlots_.size() >= UINT32_MAX - 1) host::raise(hostErrGeneral);
    readSlots_.push_back(ReadSlot{ref.num, ref.gen, node});
    readSlotCount_ = readSlots_.size();
    readSlotTable_[at] = static_cast<std::uint32_t>(readSlots_.size());
    return static_cast<ASUns32>(readSlots_.size() - 1);
}

std::shared_ptr<const FileReader::Object> Document::readerObject(FileReader::Ref ref) {
    // Most recent first.
    for (std::size_t i = 0; i < recentObjects_.size(); ++i) {
        if (recentObjects_[i].object && recentObjects_[i].ref == ref) {
            std::rotate(recentObjects_.begin(), recentObjects_.begin() + i,
                        recentObjects_.begin() + i + 1);
            return recentObjects_.front().object;
        }
    }
    std::shared_ptr<const FileReader::Object> object = reader_->object(ref);
    std::rotate(recentObjects_.begin(), recentObjects_.end() - 1, recentObjects_.end());
    recentObjects_.front() = RecentObject{ref, object};
    return object;
}

const Document::ReadSlot& Document::readSlotAt(ASUns32 index) const {
    if (index >= readSlots_.size()) host::raise(hostErrBadParm);
    return readSlots_[index];
}

QPDF& Document::openQpdf() {
    if (!opener_) host::raise(hostErrGeneral);  // made without QPDF nor a way to open it
    std::unique_ptr<QPDF> qpdf = opener_();
    if (!qpdf) host::raise(pdErrDamaged);
    qpdf_ = std::move(qpdf);
    opener_ = nullptr;
    return *qpdf_;
}

QPDFObjectHandle Document::handleByPath(const ReadSlot& slot) {
    if (slot.num > INT_MAX || slot.gen > INT_MAX) return QPDFObjectHandle::newNull();
    QPDFObjectHandle h = qpdf().getObject(static_cast<int>(slot.num), static_cast<int>(slot.gen));
    if (slot.node == kStreamDict) return h.isStream() ? h.getDict() : QPDFObjectHandle::newNull();
    if (slot.node == 0 || !reader_) return h;
    std::vector<FileReader::Object::Step> path;
    try {
        path = readerObject(FileReader::Ref{slot.num, slot.gen})->pathTo(slot.node);
    } catch (const FileReader::Unreadable&) {
        return QPDFObjectHandle::newNull();
    }
    for (const FileReader::Object::Step& step : path) {
        if (h.isStream()) h = h.getDict();
        if (step.isKey) {
            if (!h.isDictionary()) return QPDFObjectHandle::newNull();
            std::string key(1, '/');
            key += step.key;
            h = h.getKey(key);
        } else {
            if (!h.isArray() || step.index >= static_cast<std::size_t>(h.getArrayNItems()))
                return QPDFObjectHandle::newNull();
            h = h.getArrayItem(static_cast<int>(step.index));
        }
    }
    return h;
}

QPDFObjectHandle Document::readSlotHandle(ASUns32 index) {
    if (!reader_) {
        if (index >= readHandles_.size()) host::raise(hostErrBadParm);
        return readHandles_[index];
    }
    return handleByPath(readSlotAt(index));
}

bool Document::readSlotOf(const QPDFObjectHandle& h, ASUns32* index) const {
    if (readSlotOfObject_.empty()) return false;
    auto it = readSlotOfObject_.find(h.getObjectPtr());
    if (it == readSlotOfObject_.end()) return false;
    *index = it->second;
    return true;
}

void Document::leaveReading() {
    if (!reader_) return;
    // QPDF opens before anything changes here: an open that fails leaves
    // the document in reading mode as it was.
    qpdf();
    // QPDF is asked for nothing before every slot has its handle: the
    // values are found as they are in the file.
    readHandles_.reserve(readSlots_.size());
    for (const ReadSlot& slot : readSlots_) {
        QPDFObjectHandle h;
        try {
            h = handleByPath(slot);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            h = QPDFObjectHandle::newNull();  // QPDF cannot read it either
        }
        readHandles_.push_back(h);
    }
    for (std::size_t i = 0; i < readHandles_.size(); ++i) {
        QPDFObjectHandle& h = readHandles_[i];
        if (h.isInitialized() && !h.isIndirect() && !h.isNull())
            readSlotOfObject_.emplace(h.getObjectPtr(), static_cast<ASUns32>(i));
    }
    recentObjects_ = {};
    reader_.reset();
    file_.reset();
    std::deque<ReadSlot>().swap(readSlots_);
    std::vector<std::uint32_t>().swap(readSlotTable_);
}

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
