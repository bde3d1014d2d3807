#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/InputSource.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/core/host_core.h"
#include "host/cos/cos_doc.h"
#include "host/pd/pd_document.h"
#include "host/pd/pd_names.h"

namespace host::pd {
namespace {

// Where the PDF header may start: readers accept leading junk up to here.
constexpr std::size_t kHeaderWindow = 1024;

// Deeper page trees are not met in practice; the bound also ends a walk up
// a /Parent chain that loops.
constexpr int kMaxPageTreeDepth = 64;

static_assert(sizeof(void*) == 8, "page handles pack a document id and a page number");

std::unordered_map<ASUns32, std::unique_ptr<Document>>& openDocuments() {
    static auto& docs = *new std::unordered_map<ASUns32, std::unique_ptr<Document>>;
    return docs;
}

std::function<void(Document*)>& willSaveHook() {
    static auto& hook = *new std::function<void(Document*)>;  // never destroyed (host_core.h)
    return hook;
}

Document* findById(std::uintptr_t id) {
    if (id == 0 || id > UINT32_MAX) return nullptr;
    auto& docs = openDocuments();
    auto it = docs.find(static_cast<ASUns32>(id));
    return it == docs.end() ? nullptr : it->second.get();
}

FileStamp stampFrom(const struct stat& st) {
    return FileStamp{st.st_dev, st.st_ino, st.st_size,
                     std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// QPDF's reads of a document's file, served from blocks read with pread.
// QPDF moves about the file a few bytes at a time (a token, an object, the
// next line); through stdio every move costs system calls, which took most
// of an open. Blocks are read as they are needed and one is kept.
class BlockInputSource : public InputSource {
public:
    BlockInputSource(int fd, std::string name, qpdf_offset_t size)
        : fd_(fd), name_(std::move(name)), size_(size), block_(kBlock) {}
    ~BlockInputSource() override { ::close(fd_); }
    BlockInputSource(const BlockInputSource&) = delete;
    BlockInputSource& operator=(const BlockInputSource&) = delete;

    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return pos_; }
    void rewind() override { pos_ = 0; }
    void unreadCh(char) override { seek(-1, SEEK_CUR); }

    void seek(qpdf_offset_t offset, int whence) override {
        const qpdf_offset_t base = whence == SEEK_END ? size_ : whence == SEEK_CUR ? pos_ : 0;
        if (offset < -base) throw QPDFSystemError(name_ + ": seek", EINVAL);
        pos_ = base + offset;
    }

    size_t read(char* buffer, size_t length) override {
        last_offset = pos_;
        size_t done = 0;
        while (done < length) {
            const std::string_view here = at(pos_);
            if (here.empty()) break;
            const size_t n = std::min(here.size(), length - done);
            std::memcpy(buffer + done, here.data(), n);
            done += n;
            pos_ += static_cast<qpdf_offset_t>(n);
        }
        return done;
    }

    // Where the next CR or LF is; reading goes on after it and any CR and
    // LF that follow. At the end of the file: the end.
    qpdf_offset_t findAndSkipNextEOL() override {
        for (;;) {
            const std::string_view here = at(pos_);
            if (here.empty()) return pos_;
            const size_t eol = here.find_first_of("\r\n");
            if (eol == std::string_view::npos) {
                pos_ += static_cast<qpdf_offset_t>(here.size());
                continue;
            }
            const qpdf_offset_t result = pos_ + static_cast<qpdf_offset_t>(eol);
            pos_ = result + 1;
            for (std::string_view next = at(pos_);
                 !next.empty() && (next[0] == '\r' || next[0] == '\n'); next = at(pos_))
                ++pos_;
            last_offset = pos_;
            return result;
        }
    }

private:
    static constexpr size_t kBlock = 64 * 1024;

    // The bytes from `offset` to the end of the block that holds it; empty
    // at or past the end of the file.
    std::string_view at(qpdf_offset_t offset) {
        if (offset < 0 || offset >= size_) return {};
        if (offset < blockStart_ || offset >= blockStart_ + blockLength_) {
            const qpdf_offset_t start = offset - offset % static_cast<qpdf_offset_t>(kBlock);
            ssize_t got;
            do {
                got = ::pread(fd_, block_.data(), kBlock, start);
            } while (got < 0 && errno == EINTR);
            if (got < 0) throw QPDFSystemError(name_ + ": read", errno);
            blockStart_ = start;
            blockLength_ = got;
            if (offset >= blockStart_ + blockLength_) return {};  // the file got shorter
        }
        const size_t from = static_cast<size_t>(offset - blockStart_);
        return std::string_view(block_.data() + from, static_cast<size_t>(blockLength_) - from);
    }

    int fd_;
    std::string name_;
    qpdf_offset_t size_;
    qpdf_offset_t pos_ = 0;
    std::vector<char> block_;
    qpdf_offset_t blockStart_ = 0;
    qpdf_offset_t blockLength_ = 0;
};

// Opens the file and checks for the PDF header; QPDF reads the very file
// that was checked, whose stamp goes into `stamp`.
std::shared_ptr<InputSource> openPdfFile(const std::string& path, FileStamp& stamp) {
    // Non-blocking, so that a FIFO under the name cannot hang the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) host::raise(pdErrCannotOpen);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        host::raise(pdErrCannotOpen);
    }
    stamp = stampFrom(st);
    char head[kHeaderWindow];
    ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (got < 0) {
        ::close(fd);
        host::raise(pdErrCannotOpen);
    }
    if (!memmem(head, static_cast<std::size_t>(got), "%PDF-", 5)) {
        ::close(fd);
        host::raise(pdErrNotPDF);
    }
    return std::make_shared<BlockInputSource>(fd, path, st.st_size);
}

std::unique_ptr<QPDF> readPdf(const std::string& path, const std::string& password,
                              FileStamp& stamp) {
    std::shared_ptr<InputSource> file = openPdfFile(path, stamp);
    auto qpdf = std::make_unique<QPDF>();
    qpdf->setSuppressWarnings(true);
    qpdf->setAttemptRecovery(true);
    try {
        qpdf->processInputSource(std::move(file), password.empty() ? nullptr : password.c_str());
    } catch (const QPDFSystemError&) {
        host::raise(pdErrCannotOpen);
    } catch (const QPDFExc& e) {
        host::raise(e.getErrorCode() == qpdf_e_password ? pdErrNeedsPassword : pdErrDamaged);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        host::raise(pdErrDamaged);
    }
    return qpdf;
}

bool isPagesNode(QPDFObjectHandle& node) {
    return node.isDictionary() && node.getKey("/Kids").isArray();
}

// The pages below a node of the page tree by its /Count (none when it has
// no count that can stand).
long long nodeCount(QPDFObjectHandle& node) {
    QPDFObjectHandle count = node.getKey("/Count");
    return count.isInteger() && count.getIntValue() > 0 ? count.getIntValue() : 0;
}

// Page `n` below `node`, found by the counts of the nodes on the way: a kid
// that is not a node is one page. Only the nodes on the way are read, and
// on a level whose count is the number of its kids (each one page, as in
// the usual bottom level) not even the kids before the page. Uninitialized
// when the tree has no page there.
QPDFObjectHandle findPage(QPDFObjectHandle node, long long n) {
    for (int depth = 0; depth < kMaxPageTreeDepth && n >= 0; ++depth) {
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) return QPDFObjectHandle();
        const int length = kids.getArrayNItems();
        if (n < length && nodeCount(node) == length) {
            QPDFObjectHandle kid = kids.getArrayItem(static_cast<int>(n));
            if (!isPagesNode(kid)) return kid;
            if (nodeCount(kid) == 1) {
                node = kid;
                n = 0;
                continue;
            }
        }
        bool down = false;
        for (int i = 0; i < length && !down; ++i) {
            QPDFObjectHandle kid = kids.getArrayItem(i);
            const bool inner = isPagesNode(kid);
            const long long count = inner ? nodeCount(kid) : 1;
            if (n >= count) {
                n -= count;
                continue;
            }
            if (!inner) return kid;
            node = kid;
            down = true;
        }
        if (!down) return QPDFObjectHandle();
    }
    return QPDFObjectHandle();
}

// The smallest a page object can be in a file ("1 0 obj<<>>endobj"): a
// count beyond the file's size over this is not believed.
constexpr long long kMinPageBytes = 16;

// The pages for a document: as many entries as the root's /Count gives,
// with the first and the last page found, when the root has a count that
// can stand (at least one page, not more than the file can hold) and the
// tree has a page dictionary at both ends (a count beyond the tree has
// none at the end); else every page, from QPDF's walk of the whole tree.
std::vector<QPDFObjectHandle> readPages(QPDF& qpdf, off_t fileSize) {
    try {
        QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
        const long long count = isPagesNode(root) ? nodeCount(root) : 0;
        if (count > 0 && count <= fileSize / kMinPageBytes && count <= INT_MAX) {
            QPDFObjectHandle first = findPage(root, 0);
            QPDFObjectHandle last = count > 1 ? findPage(root, count - 1) : first;
            if (first.isDictionary() && last.isDictionary()) {
                std::vector<QPDFObjectHandle> pages(static_cast<size_t>(count));
                pages.front() = first;
                pages.back() = last;
                return pages;
            }
        }
        std::vector<QPDFObjectHandle> pages = qpdf.getAllPages();
        // A tree whose leaves are all nulls or numbers has nothing to show,
        // print or save.
        if (std::none_of(pages.begin(), pages.end(),
                         [](QPDFObjectHandle& p) { return p.isDictionary(); }))
            host::raise(pdErrDamaged);
        return pages;
    } catch (const HostError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        host::raise(pdErrDamaged);  // no page tree, or one QPDF cannot repair
    }
}

}  // namespace

// ---- Document ---------------------------------------------------------------

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return stampFrom(st);
}

Document::Document(cos::Document& cos, std::string path, std::vector<QPDFObjectHandle> pages)
    : cos_(cos), path_(std::move(path)), pages_(std::move(pages)) {}

QPDFObjectHandle Document::page(int n) const {
    QPDFObjectHandle& page = pages_[n];
    if (!page.isInitialized()) {
        try {
            page = findPage(cos_.qpdf().getRoot().getKey("/Pages"), n);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // A node QPDF cannot read: no page there.
        }
        if (!page.isInitialized()) page = QPDFObjectHandle::newNull();
    }
    return page;
}

ASInt32 Document::flags() const {
    ASInt32 f = flags_;
    if (cos_.revision() != cleanRevision_) f |= PDDocNeedsSave;
    return f;
}

void Document::clearFlags(ASInt32 flags) {
    flags_ &= ~flags;
    if (flags & PDDocNeedsSave) cleanRevision_ = cos_.revision();
}

PDPage pageHandle(Document& doc, int n) {
    std::uintptr_t packed =
        (std::uintptr_t{doc.cos().id()} << 32) | static_cast<std::uint32_t>(n + 1);
    return reinterpret_cast<PDPage>(packed);
}

PageRef pageFromHandle(PDPage page) {
    std::uintptr_t packed = reinterpret_cast<std::uintptr_t>(page);
    Document* doc = findById(packed >> 32);
    std::uint32_t n = static_cast<std::uint32_t>(packed & 0xFFFFFFFFu);
    if (!doc || n == 0 || n > static_cast<std::uint32_t>(doc->pageCount()))
        host::raise(hostErrBadParm);
    return PageRef{doc, static_cast<int>(n - 1)};
}

QPDFObjectHandle inheritedResources(QPDFObjectHandle node) {
    for (int depth = 0; depth < kMaxPageTreeDepth && node.isDictionary(); ++depth) {
        QPDFObjectHandle res = node.getKey("/Resources");
        if (res.isDictionary()) return res;
        node = node.getKey("/Parent");
    }
    return QPDFObjectHandle();
}

// ---- host_pd.h --------------------------------------------------------------

Document* open(const std::string& path, const std::string& password) {
    return host::guarded([&] {
        FileStamp stamp;
        std::unique_ptr<QPDF> qpdf = readPdf(path, password, stamp);
        const bool locked = !password.empty() && qpdf->isEncrypted();
        std::vector<QPDFObjectHandle> pages = readPages(*qpdf, stamp.size);
        cos::Document& cos = cos::create(std::move(qpdf));
        auto doc = std::make_unique<Document>(cos, path, std::move(pages));
        doc->setFileStamp(stamp);
        doc->setLocked(locked);
        Document* ref = doc.get();
        openDocuments().emplace(cos.id(), std::move(doc));
        return ref;
    });
}

void closing(Document* doc) {
    if (doc) host::atomDocumentClosing(doc->cos().id());
}

void close(Document* doc) {
    if (!doc) return;
    cos::Document* cos = &doc->cos();
    openDocuments().erase(cos->id());
    cos::destroy(cos);
}

void save(Document* doc, const std::string& path) {
    host::guarded(
        [&] {
            if (!doc) host::raise(hostErrBadParm);
            const ASUns32 id = doc->cos().id();
            if (willSaveHook()) willSaveHook()(doc);
            if (findById(id) != doc) host::raise(hostErrBadParm);  // closed by the hook
            const std::string target = path.empty() ? doc->path() : path;
            writeAtomically(doc->cos().qpdf(), target);
            doc->clearFlags(PDDocNeedsSave);
            doc->setPath(target);
            doc->setFileStamp(stampOf(target));
        },
        pdErrWriteFailed);
}

void setWillSaveHook(std::function<void(Document*)> hook) { willSaveHook() = std::move(hook); }

int pageCount(Document* doc) { return doc->pageCount(); }
const std::string& filePath(Document* doc) { return doc->path(); }
ASInt32 flags(Document* doc) { return doc->flags(); }
std::uint64_t revision(Document* doc) { return doc->cos().revision(); }

PDDoc handle(Document* doc) {
    return reinterpret_cast<PDDoc>(static_cast<std::uintptr_t>(doc->cos().id()));
}

Document* fromHandle(PDDoc doc) {
    Document* d = findById(reinterpret_cast<std::uintptr_t>(doc));
    if (!d) host::raise(hostErrBadParm);
    return d;
}

std::string unchangedFile(Document* doc) {
    if (doc->locked() || doc->flags() & PDDocNeedsSave) return "";
    if (!doc->fileStamp() || stampOf(doc->path()) != doc->fileStamp()) return "";
    return doc->path();
}

std::string currentBytes(Document* doc) {
    return host::guarded([&] {
        std::string bytes;
        Pl_String out("current bytes", nullptr, bytes);
        QPDFWriter writer(doc->cos().qpdf());
        writer.setOutputPipeline(&out);
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setDecodeLevel(qpdf_dl_none);
        // Its readers are given no password.
        if (doc->locked()) writer.setPreserveEncryption(false);
        WritableNames names(doc->cos().qpdf());
        writer.write();
        return bytes;
    });
}

}  // namespace host::pd
