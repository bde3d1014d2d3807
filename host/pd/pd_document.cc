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
#include <cstdlib>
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
#include "host/cos/cos_object.h"
#include "host/cos/cos_read.h"
#include "host/cos/file_reader.h"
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

// Owns each open Document; erasing an entry destroys it. The map itself is never destroyed, so a
// lookup during process exit still finds a valid map.
std::unordered_map<ASUns32, std::unique_ptr<Document>>& openDocuments() {
    static auto& docs = *new std::unordered_map<ASUns32, std::unique_ptr<Document>>;
    return docs;
}

std::function<void(Document*)>& willSaveHook() {
    static auto& hook = *new std::function<void(Document*)>;  // never destroyed (host_core.h)
    return hook;
}

// The range check comes before the cast: 0x100000003 would otherwise be cut to 3 and find document
// 3. Zero, the value of a null handle, finds nothing.
Document* findById(std::uintptr_t id) {
    if (id == 0 || id > UINT32_MAX) return nullptr;
    auto& docs = openDocuments();
    auto it = docs.find(static_cast<ASUns32>(id));
    return it == docs.end() ? nullptr : it->second.get();
}

// Device and inode identify the file, size and time its content. The time is in nanoseconds: 2 s
// and 5 ns become 2000000005.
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
    // Takes over `fd` and closes it on destruction. blockLength_ starts at 0, so the first access
    // always loads a block.
    BlockInputSource(int fd, std::string name, qpdf_offset_t size)
        : fd_(fd), name_(std::move(name)), size_(size), block_(kBlock) {}
    ~BlockInputSource() override { ::close(fd_); }
    BlockInputSource(const BlockInputSource&) = delete;
    BlockInputSource& operator=(const BlockInputSource&) = delete;

    int fd() const { return fd_; }
    std::uint64_t reads() const { return reads_; }

    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return pos_; }
    void rewind() override { pos_ = 0; }
    // The character can be ignored because the file's bytes are unchanged: stepping back one makes
    // the next read return it again.
    void unreadCh(char) override { seek(-1, SEEK_CUR); }

    // Only a position before the start is refused: from 10, an offset of -10 gives 0 and -11
    // throws. A position past the end is allowed, and reads there return nothing.
    void seek(qpdf_offset_t offset, int whence) override {
        const qpdf_offset_t base = whence == SEEK_END ? size_ : whence == SEEK_CUR ? pos_ : 0;
        if (offset < -base) throw QPDFSystemError(name_ + ": seek", EINVAL);
        pos_ = base + offset;
    }

    size_t read(char* buffer, size_t length) override {
        ++reads_;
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
        ++reads_;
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
            // Blocks start at multiples of kBlock: offset 70000 loads the one at 65536.
            const qpdf_offset_t start = offset - offset % static_cast<qpdf_offset_t>(kBlock);
            ssize_t got;
            do {
                got = ::pread(fd_, block_.data(), kBlock, start);
            } while (got < 0 && errno == EINTR);
            if (got < 0) throw QPDFSystemError(name_ + ": read", errno);
            blockStart_ = start;
            // The last block of a file is usually shorter than kBlock, so the buffer's tail beyond
            // this length is stale and must not be read.
            blockLength_ = got;
            if (offset >= blockStart_ + blockLength_) return {};  // the file got shorter
        }
        // The view points into block_ and holds only until a call loads another block; callers
        // finish with it before asking again.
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
    std::uint64_t reads_ = 0;
};

// Opens the file and checks for the PDF header; QPDF reads the very file
// that was checked, whose stamp goes into `stamp`.
std::shared_ptr<BlockInputSource> openPdfFile(const std::string& path, FileStamp& stamp) {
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

// QPDF over the file openPdfFile checked. Raises the open's errors.
std::unique_ptr<QPDF> readPdf(const std::shared_ptr<BlockInputSource>& file,
                              const std::string& password) {
    auto qpdf = std::make_unique<QPDF>();
    qpdf->setSuppressWarnings(true);
    qpdf->setAttemptRecovery(true);
    try {
        qpdf->processInputSource(file, password.empty() ? nullptr : password.c_str());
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

// QPDF for a document opened in reading mode, when first asked for: the
// file as the reader took it, read without a warning and not encrypted, or
// pdErrDamaged (the reader would then have read what QPDF reads otherwise).
std::unique_ptr<QPDF> readPdfLater(const std::shared_ptr<BlockInputSource>& file) {
    std::unique_ptr<QPDF> qpdf;
    try {
        qpdf = readPdf(file, "");
    } catch (const HostError&) {
        host::raise(pdErrDamaged);
    }
    if (qpdf->anyWarnings() || qpdf->isEncrypted()) host::raise(pdErrDamaged);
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

// ---- The page tree through the reader (reading mode) -------------------------

using cos::FileReader;
using cos::ReadValue;

bool isPagesNode(cos::Document& doc, const ReadValue& node) {
    if (node.type() != FileReader::Type::Dictionary) return false;
    std::optional<ReadValue> kids = cos::readEntry(node, "Kids");
    return kids && cos::resolved(doc, *kids).type() == FileReader::Type::Array;
}

long long nodeCount(cos::Document& doc, const ReadValue& node) {
    std::optional<ReadValue> entry = cos::readEntry(node, "Count");
    if (!entry) return 0;
    const ReadValue count = cos::resolved(doc, *entry);
    if (count.type() != FileReader::Type::Integer) return 0;
    const long long n = count.object->integer(count.node);
    return n > 0 ? n : 0;
}

// The root's /Pages, resolved; none when the catalog is not a dictionary.
std::optional<ReadValue> pagesRoot(cos::Document& doc) {
    const ReadValue root = cos::readObject(doc, doc.reader()->root());
    if (root.type() != FileReader::Type::Dictionary) return std::nullopt;
    std::optional<ReadValue> pages = cos::readEntry(root, "Pages");
    if (!pages) return std::nullopt;
    return cos::resolved(doc, *pages);
}

// A kid taken as a page: its reference when it is a reference to a
// dictionary; none for anything else (QPDF decides what it is).
std::optional<FileReader::Ref> pageOf(cos::Document& doc, const ReadValue& kid) {
    if (kid.type() != FileReader::Type::Reference) return std::nullopt;
    const FileReader::Ref ref = kid.object->reference(kid.node);
    if (cos::readObject(doc, ref).type() != FileReader::Type::Dictionary) return std::nullopt;
    return ref;
}

// findPage through the reader, step for step; none where findPage would
// give anything but an indirect page dictionary. Raises Unreadable.
std::optional<FileReader::Ref> findPageRef(cos::Document& doc, ReadValue node, long long n) {
    for (int depth = 0; depth < kMaxPageTreeDepth && n >= 0; ++depth) {
        std::optional<ReadValue> kidsEntry = cos::readEntry(node, "Kids");
        if (!kidsEntry) return std::nullopt;
        const ReadValue kids = cos::resolved(doc, *kidsEntry);
        if (kids.type() != FileReader::Type::Array) return std::nullopt;
        const std::size_t size = kids.object->arraySize(kids.node);
        const long long length = size > INT_MAX ? INT_MAX : static_cast<long long>(size);
        if (n < length && nodeCount(doc, node) == length) {
            const ReadValue item = cos::readItem(kids, static_cast<std::size_t>(n));
            const ReadValue kid = cos::resolved(doc, item);
            if (!isPagesNode(doc, kid)) return pageOf(doc, item);
            if (nodeCount(doc, kid) == 1) {
                node = kid;
                n = 0;
                continue;
            }
        }
        bool down = false;
        for (long long i = 0; i < length && !down; ++i) {
            const ReadValue item = cos::readItem(kids, static_cast<std::size_t>(i));
            const ReadValue kid = cos::resolved(doc, item);
            const bool inner = isPagesNode(doc, kid);
            const long long count = inner ? nodeCount(doc, kid) : 1;
            if (n >= count) {
                n -= count;
                continue;
            }
            if (!inner) return pageOf(doc, item);
            node = kid;
            down = true;
        }
        if (!down) return std::nullopt;
    }
    return std::nullopt;
}

// inheritedResources through the reader. Raises Unreadable.
CosObj readResources(cos::Document& doc, FileReader::Ref page) {
    ReadValue node = cos::readObject(doc, page);
    for (int depth = 0; depth < kMaxPageTreeDepth && node.type() == FileReader::Type::Dictionary;
         ++depth) {
        std::optional<ReadValue> res = cos::readEntry(node, "Resources");
        if (res && cos::resolved(doc, *res).type() == FileReader::Type::Dictionary)
            return cos::readToCos(doc, *res);
        std::optional<ReadValue> parent = cos::readEntry(node, "Parent");
        if (!parent) break;
        node = cos::resolved(doc, *parent);
    }
    return cos::nullObj();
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

// readPages through the reader: the same count and checks, the first and
// the last page found; none where readPages would take QPDF's walk of the
// whole tree, or the reader refuses (the caller then leaves reading mode
// and calls readPages).
std::optional<std::vector<FileReader::Ref>> readPageRefs(cos::Document& doc, off_t fileSize) {
    try {
        std::optional<ReadValue> root = pagesRoot(doc);
        if (!root) return std::nullopt;
        const long long count = isPagesNode(doc, *root) ? nodeCount(doc, *root) : 0;
        if (count <= 0 || count > fileSize / kMinPageBytes || count > INT_MAX) return std::nullopt;
        std::optional<FileReader::Ref> first = findPageRef(doc, *root, 0);
        if (!first) return std::nullopt;
        std::optional<FileReader::Ref> last =
            count > 1 ? findPageRef(doc, *root, count - 1) : first;
        if (!last) return std::nullopt;
        std::vector<FileReader::Ref> refs(static_cast<size_t>(count));
        refs.front() = *first;
        refs.back() = *last;
        return refs;
    } catch (const FileReader::Unreadable&) {
        return std::nullopt;
    }
}

bool& fileReaderSetting() {
    static bool on = [] {
        const char* env = std::getenv("PDFHOST_FILE_READER");
        return !(env && std::string_view(env) == "off");
    }();
    return on;
}

}  // namespace

// ---- Document ---------------------------------------------------------------

std::optional<FileStamp> stampOf(const std::string& path) {
    // Empty when the path is missing or is not a regular file. Symbolic links are followed.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return stampFrom(st);
}

// Keeps a reference to `cos` without owning it, so the Cos document must outlive this object.
Document::Document(cos::Document& cos, std::string path, std::vector<QPDFObjectHandle> pages)
    : cos_(cos), path_(std::move(path)), pages_(std::move(pages)) {}

std::optional<cos::FileReader::Ref> Document::pageRef(int n) const {
    if (pageRefs_.empty()) return std::nullopt;
    FileReader::Ref& ref = pageRefs_[n];
    if (ref.num != 0) return ref;
    if (!cos_.reader()) return std::nullopt;
    try {
        std::optional<ReadValue> root = pagesRoot(cos_);
        std::optional<FileReader::Ref> found;
        if (root) found = findPageRef(cos_, *root, n);
        if (found) {
            ref = *found;
            return ref;
        }
    } catch (const FileReader::Unreadable&) {
    }
    cos_.leaveReading();  // QPDF decides
    return std::nullopt;
}

CosObj Document::pageObject(int n) const {
    if (cos_.reader()) {
        if (std::optional<FileReader::Ref> ref = pageRef(n))
            return CosObj{cos_.id(), ref->num, ref->gen, cos::kIndirect};
    }
    return cos::toCos(cos_, page(n));
}

CosObj Document::pageResources(int n) const {
    if (cos_.reader()) {
        if (std::optional<FileReader::Ref> ref = pageRef(n)) {
            try {
                return readResources(cos_, *ref);
            } catch (const FileReader::Unreadable&) {
                cos_.leaveReading();
            }
        }
    }
    return cos::toCos(cos_, inheritedResources(page(n)));
}

QPDFObjectHandle Document::page(int n) const {
    QPDFObjectHandle& page = pages_[n];
    if (!page.isInitialized()) {
        if (std::optional<FileReader::Ref> ref = pageRef(n)) {
            page = cos_.qpdf().getObject(static_cast<int>(ref->num), static_cast<int>(ref->gen));
            return page;
        }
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

// PDDocNeedsSave can come from the stored bit or from the revision: with a clean revision of 4 and
// a current one of 5 it is reported even if the bit is clear.
ASInt32 Document::flags() const {
    ASInt32 f = flags_;
    if (cos_.revision() != cleanRevision_) f |= PDDocNeedsSave;
    return f;
}

void Document::clearFlags(ASInt32 flags) {
    flags_ &= ~flags;
    // Dropping the stored bit is not enough: without a new clean revision, flags() would report
    // the change again.
    if (flags & PDDocNeedsSave) cleanRevision_ = cos_.revision();
}

// The id goes in the upper 32 bits and the page number plus one in the lower: page 0 of document 3
// is 0x300000001. `n` is not checked here but when the handle is read back.
PDPage pageHandle(Document& doc, int n) {
    std::uintptr_t packed =
        (std::uintptr_t{doc.cos().id()} << 32) | static_cast<std::uint32_t>(n + 1);
    return reinterpret_cast<PDPage>(packed);
}

PageRef pageFromHandle(PDPage page) {
    std::uintptr_t packed = reinterpret_cast<std::uintptr_t>(page);
    Document* doc = findById(packed >> 32);
    std::uint32_t n = static_cast<std::uint32_t>(packed & 0xFFFFFFFFu);
    // With 5 pages, 1 to 5 are accepted and become 0 to 4.
    if (!doc || n == 0 || n > static_cast<std::uint32_t>(doc->pageCount()))
        host::raise(hostErrBadParm);
    return PageRef{doc, static_cast<int>(n - 1)};
}

// The nearest dictionary wins, even an empty one; a /Resources of another type is passed over. At
// the root the missing /Parent reads as null and ends the walk. The result is then an
// uninitialized handle, which callers must test for.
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
        std::shared_ptr<BlockInputSource> file = openPdfFile(path, stamp);
        // Reading mode only for a file the reader reads whole (it takes no
        // encrypted file, nor any QPDF would read with a warning), with no
        // password given. QPDF then reads the file only when first asked
        // for (cos_doc.h).
        std::unique_ptr<FileReader> reader;
        if (fileReaderSetting() && password.empty()) {
            try {
                reader = FileReader::open(file->fd(), path);
            } catch (const FileReader::Unreadable&) {
            }
        }
        std::unique_ptr<QPDF> qpdf;
        if (!reader) qpdf = readPdf(file, password);
        const bool locked = qpdf && !password.empty() && qpdf->isEncrypted();
        cos::Document& cos = cos::create(std::move(qpdf));
        std::vector<QPDFObjectHandle> pages;
        std::vector<FileReader::Ref> refs;
        try {
            if (reader) {
                cos.setQpdfOpener([file] { return readPdfLater(file); });
                cos.startReading(std::move(reader), file);
                if (std::optional<std::vector<FileReader::Ref>> found =
                        readPageRefs(cos, stamp.size)) {
                    refs = std::move(*found);
                    pages.resize(refs.size());
                } else {
                    // QPDF decides, and opens as it does without the reader.
                    cos.setQpdfOpener([file] { return readPdf(file, ""); });
                    cos.leaveReading();
                }
            }
            if (refs.empty()) pages = readPages(cos.qpdf(), stamp.size);
        } catch (...) {
            cos::destroy(&cos);
            throw;
        }
        auto doc = std::make_unique<Document>(cos, path, std::move(pages));
        doc->setPageRefs(std::move(refs));
        doc->setFile(file);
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
    // Fetched first because erase() destroys the Document. The Cos document goes last, since the
    // Document refers to it until then.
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
            // The writer changes objects of the document as it writes.
            doc->cos().leaveReading();
            const std::string target = path.empty() ? doc->path() : path;
            writeAtomically(doc->cos().qpdf(), target);
            doc->clearFlags(PDDocNeedsSave);
            doc->setPath(target);
            doc->setFileStamp(stampOf(target));
        },
        pdErrWriteFailed);
}

// Replaces the previous hook; an empty function turns it off.
void setWillSaveHook(std::function<void(Document*)> hook) { willSaveHook() = std::move(hook); }

void setFileReaderEnabled(bool on) { fileReaderSetting() = on; }

bool inReadingMode(Document* doc) { return doc->cos().reader() != nullptr; }

bool qpdfOpened(Document* doc) { return doc->cos().qpdfOpened(); }

std::uint64_t qpdfFileReads(Document* doc) {
    std::shared_ptr<void> file = doc->file().lock();
    return file ? static_cast<BlockInputSource*>(file.get())->reads() : 0;
}

int pageCount(Document* doc) { return doc->pageCount(); }
const std::string& filePath(Document* doc) { return doc->path(); }
ASInt32 flags(Document* doc) { return doc->flags(); }
std::uint64_t revision(Document* doc) { return doc->cos().revision(); }

// The handle is the bare id, not an address, and must never be dereferenced.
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
        doc->cos().leaveReading();  // the writer changes objects as it writes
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
