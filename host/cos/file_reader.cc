// FileReader: the cross-reference data, read as QPDF reads them, the check
// of every object's header at the open, and the cache of parsed objects and
// decoded object streams.
#include "host/cos/file_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <list>
#include <unordered_map>
#include <unordered_set>

#include "host/cos/file_reader_parse.h"

namespace host::cos {

using namespace reader;

struct FileReader::Object::Data : ObjectData {};

namespace {

[[noreturn]] void refuse(const std::string& why) { throw FileReader::Unreadable(why); }

// QPDF looks for startxref in this many bytes at the end of the file.
constexpr std::size_t kStartxrefWindow = 1054;
// A cross-reference table cannot list more objects than this many per
// byte of the file (an object takes more than four bytes even packed in a
// compressed object stream).
constexpr std::uint64_t kBytesPerObject = 4;
// Parsed objects kept, in bytes, and decoded object streams kept.
constexpr std::size_t kCacheBytes = 4u << 20;
constexpr std::size_t kStreamCacheCount = 4;
// What a cached object costs beyond its data: its list and hash nodes and
// the heap's own words for its four blocks.
constexpr std::size_t kEntryOverhead = 160;
constexpr std::size_t kStreamCacheBytes = 8u << 20;
// A stream's /Length may be an indirect object, itself a stream's length...
constexpr std::size_t kMaxResolving = 16;
// Blocks of the sequential pass over the objects' headers.
constexpr std::size_t kHeaderBlock = 256u << 10;
constexpr std::size_t kHeaderWindow = 64;
// A larger object stream is refused (a Flate bomb would fill the memory).
constexpr std::size_t kMaxObjectStream = 64u << 20;
// The read buffer is given back after an object larger than this.
constexpr std::size_t kKeepBuffer = 1u << 20;

// QUtil::is_space, which QPDF's cross-reference parsing uses.
bool isXrefSpace(int c) { return isSpace(c) || c == '\v'; }
// isspace(), which QPDF uses after endobj.
bool isCSpace(int c) { return isXrefSpace(c); }

// One cross-reference entry: type 1, an offset and a generation; type 2,
// an object stream's number and an index in it.
struct Entry {
    std::uint64_t where = 0;
    std::uint32_t idx = 0;
    std::uint8_t type = 0;     // 0 none, 1 in the file, 2 in an object stream
    std::uint8_t deleted = 0;  // a newer section freed the number
    std::uint16_t unused = 0;
    std::uint32_t gen() const { return type == 1 ? idx : 0; }
};
static_assert(sizeof(Entry) == 16);

}  // namespace

struct FileReader::Impl {
    int fd = -1;
    std::uint64_t size = 0;
    std::string description;
    std::vector<Entry> entries;
    std::uint64_t maxNum = 0;
    bool anyEntry = false;
    std::uint64_t capacity = 0;  // the most objects the file can hold
    Ref root;

    Parser parser;
    ObjectData scratch;
    std::string buf, tailBuf, word;
    std::vector<std::uint32_t> resolving;

    // Parsed objects, most recent first.
    using Cached = std::pair<std::uint32_t, std::shared_ptr<const Object::Data>>;
    std::list<Cached> lru;
    std::unordered_map<std::uint32_t, std::list<Cached>::iterator> cached;
    std::size_t cacheBytes = 0;

    struct ObjStream {
        std::uint32_t num = 0;
        std::string data;
        std::vector<std::uint32_t> offsets;  // absolute offset of each index
        std::vector<std::uint32_t> nums;     // object number of each index
    };
    std::list<ObjStream> streams;  // most recent first
    std::unordered_set<std::uint32_t> validated;

    // Open.
    void readXref();
    std::uint64_t readSection(std::uint64_t offset, bool first);
    std::uint64_t readTable(std::uint64_t pos, bool first);
    std::uint64_t readXrefStream(std::uint64_t offset, bool first);
    void insert(std::uint64_t num, int type, std::uint64_t f1, std::uint64_t f2);
    void checkHeaders();

    // Objects.
    std::shared_ptr<const Object::Data> object(Ref ref);
    std::shared_ptr<Object::Data> readAt(std::uint64_t offset, Ref expect, bool anyNumber,
                                         bool indirectLength);
    std::shared_ptr<const Object::Data> readCompressed(std::uint32_t num, const Entry& e);
    ObjStream& objectStream(std::uint32_t num);
    std::shared_ptr<Object::Data> finish(Ref self);
    std::shared_ptr<Object::Data> null(Ref self);
    void remember(const std::shared_ptr<const Object::Data>& d);
    void endObjCheck(Source& src, std::size_t pos);
    std::string raw(const ObjectData& d);
    // The stream's data decoded as QPDF's "specialized" level decodes
    // what this reader handles; none where it does not handle the filters
    // or the data would exceed `limit`.
    std::optional<std::string> decoded(const ObjectData& d, std::size_t limit);
};

// ---------------------------------------------------------------- open

std::unique_ptr<FileReader> FileReader::open(int fd, std::string description) {
    return open(fd, std::move(description), nullptr);
}

std::unique_ptr<FileReader> FileReader::open(int fd, std::string description,
                                             std::string* refusal) {
    std::unique_ptr<FileReader> r(new FileReader);
    Impl& m = *r->impl_;
    m.fd = fd;
    m.description = std::move(description);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (refusal) *refusal = "not a regular file";
        return nullptr;
    }
    m.size = static_cast<std::uint64_t>(st.st_size);
    m.capacity = m.size / kBytesPerObject + 16;
    try {
        m.readXref();
        m.checkHeaders();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        if (refusal) *refusal = e.what();
        return nullptr;
    }
    m.buf.clear();
    m.buf.shrink_to_fit();
    return r;
}

FileReader::FileReader() : impl_(std::make_unique<Impl>()) {}
FileReader::~FileReader() = default;

FileReader::Ref FileReader::root() const { return impl_->root; }

void FileReader::Impl::readXref() {
    // The header, at the start (QPDF takes leading bytes as a shift of
    // every offset, which this reader does not follow).
    char head[16] = {};
    if (size < 8 || !preadAll(fd, head, 8, 0)) refuse("too short");
    const char* p = head + 5;
    if (std::memcmp(head, "%PDF-", 5) != 0 || !isDigit(*p)) refuse("no header");
    while (isDigit(*p)) ++p;
    if (*p != '.' || !isDigit(p[1])) refuse("no version");

    // startxref: the last one in the window that a number follows.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kStartxrefWindow));
    std::string tail(n, '\0');
    if (!preadAll(fd, tail.data(), n, size - n)) refuse("read error");
    std::int64_t xref = 0;
    bool found = false;
    Source src(tail.data(), tail.size());
    for (std::size_t at = tail.find("startxref"); at != std::string::npos;) {
        std::size_t pos = at;
        bool ok = false;
        std::int64_t value = 0;
        if (keyword(src, pos, word) == "startxref") {
            skipSpace(src, pos);
            std::size_t q = pos;
            const int sign = src.at(q);
            if (sign == '+' || sign == '-') ++q;
            std::uint64_t v = 0;
            if (unsignedInt(src, q, v) && v < (std::uint64_t(1) << 62)) {
                ok = true;
                value = sign == '-' ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
            }
        }
        if (ok) {
            found = true;
            xref = value;
            at = tail.find("startxref", pos);
        } else {
            at = tail.find("startxref", at + 1);
        }
    }
    if (!found || xref <= 0) refuse("no startxref");

    std::unordered_set<std::uint64_t> visited;
    bool first = true;
    for (std::uint64_t offset = static_cast<std::uint64_t>(xref); offset != 0; first = false) {
        visited.insert(offset);
        offset = readSection(offset, first);
        if (visited.count(offset)) refuse("loop in the /Prev chain");
    }
    if (!anyEntry) maxNum = 0;
    // The trailer's /Size must be one more than the highest number listed
    // (QPDF warns otherwise).
    if (entries.size() < maxNum + 1) entries.resize(maxNum + 1);
    entries.shrink_to_fit();
}

std::uint64_t FileReader::Impl::readSection(std::uint64_t offset, bool first) {
    if (offset >= size) refuse("cross-reference offset past the end");
    char b[kHeaderWindow] = {};
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, sizeof b));
    if (!preadAll(fd, b, n, offset)) refuse("read error");
    std::size_t i = 0;
    while (i < n && isXrefSpace(static_cast<unsigned char>(b[i]))) ++i;
    if (i + 4 < n && std::memcmp(b + i, "xref", 4) == 0 &&
        isXrefSpace(static_cast<unsigned char>(b[i + 4]))) {
        if (i > 0) refuse("space before xref");  // QPDF warns
        std::size_t skip = 4;
        while (skip < 6 && skip < n && isXrefSpace(static_cast<unsigned char>(b[skip]))) ++skip;
        return readTable(offset + skip, first);
    }
    return readXrefStream(offset, first);
}

void FileReader::Impl::insert(std::uint64_t num, int type, std::uint64_t f1, std::uint64_t f2) {
    if (num >= capacity || num > INT_MAX) refuse("object number out of range");
    if (num >= entries.size()) entries.resize(num + 1);
    anyEntry = true;
    maxNum = std::max(maxNum, num);
    Entry& e = entries[num];
    // As QPDF: the newest entry for a number and generation wins, and a
    // number freed by a newer section stays free.
    const std::uint64_t gen = type == 2 ? 0 : f2;
    if (e.type != 0 && e.gen() == gen) return;
    if (e.deleted) return;
    if (type == 0) {
        e.deleted = 1;
        return;
    }
    // QPDF would then hold two generations of one number.
    if (e.type != 0) refuse("two generations of one object");
    if (type == 1) {
        if (gen > 65535) refuse("generation out of range");
        e.type = 1;
        e.where = f1;
        e.idx = static_cast<std::uint32_t>(gen);
    } else {
        if (f1 == 0 || f1 > INT_MAX || f2 > INT_MAX) refuse("object stream entry out of range");
        e.type = 2;
        e.where = f1;
        e.idx = static_cast<std::uint32_t>(f2);
    }
}

// A classic table from `pos` (after "xref"), its trailer, any /XRefStm;
// returns /Prev or 0.
std::uint64_t FileReader::Impl::readTable(std::uint64_t pos, bool first) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> freed;  // after the /XRefStm
    std::string line;
    for (;;) {
        // The subsection's first number and count (QPDF reads 50 bytes).
        char lb[51] = {};
        const std::size_t got =
            pos < size ? static_cast<std::size_t>(std::min<std::uint64_t>(size - pos, 50)) : 0;
        if (got && !preadAll(fd, lb, got, pos)) refuse("read error");
        const char* q = lb;
        auto number = [&](std::uint64_t& v) {
            if (!isDigit(*q)) return false;
            v = 0;
            for (; isDigit(*q); ++q) {
                v = v * 10 + static_cast<unsigned>(*q - '0');
                if (v > INT_MAX) return false;
            }
            return true;
        };
        while (isXrefSpace(static_cast<unsigned char>(*q))) ++q;
        std::uint64_t start = 0, count = 0;
        if (!number(start) || !isXrefSpace(static_cast<unsigned char>(*q)))
            refuse("bad subsection");
        while (isXrefSpace(static_cast<unsigned char>(*q))) ++q;
        if (!number(count)) refuse("bad subsection");
        while (isXrefSpace(static_cast<unsigned char>(*q))) ++q;
        pos += static_cast<std::uint64_t>(q - lb);
        if (start + count > capacity) refuse("subsection too large for the file");
        if (start + count > entries.size()) entries.resize(start + count);
        for (std::uint64_t i = start; i < start + count; ++i) {
            // A line (QPDF reads up to 30 bytes, then past the end of
            // line and every CR and LF after it).
            char eb[64] = {};
            const std::size_t avail =
                pos < size ? static_cast<std::size_t>(std::min<std::uint64_t>(size - pos, 64)) : 0;
            if (avail && !preadAll(fd, eb, avail, pos)) refuse("read error");
            std::size_t eol = 0;
            while (eol < avail && eb[eol] != '\r' && eb[eol] != '\n') ++eol;
            if (eol == avail && avail == 64) refuse("long xref line");
            std::size_t next = eol;
            while (next < avail && (eb[next] == '\r' || eb[next] == '\n')) ++next;
            if (next == avail && avail == 64) refuse("long xref line");
            eb[std::min<std::size_t>(eol, 30)] = '\0';
            // "oooooooooo ggggg n": exactly these widths and single spaces.
            const char* e = eb;
            auto field = [&](std::size_t width, std::uint64_t& v) {
                v = 0;
                std::size_t k = 0;
                for (; isDigit(e[k]); ++k) v = v * 10 + static_cast<unsigned>(e[k] - '0');
                if (k != width) return false;
                e += k;
                if (!isXrefSpace(static_cast<unsigned char>(*e)) ||
                    isXrefSpace(static_cast<unsigned char>(e[1])))
                    return false;
                ++e;
                return true;
            };
            std::uint64_t f1 = 0, f2 = 0;
            if (!field(10, f1) || !field(5, f2) || (*e != 'n' && *e != 'f'))
                refuse("bad xref entry");
            if (*e == 'f')
                freed.emplace_back(i, f2);
            else
                insert(i, 1, f1, f2);
            pos += next;
        }
        // "trailer", or another subsection.
        std::string_view kw;
        {
            Source s(fd, size, pos, buf, 64);
            std::size_t k = 0;
            skipSpace(s, k);
            kw = keyword(s, k, word);
            if (kw == "trailer") {
                pos += k;
                break;
            }
        }
    }
    Source s(fd, size, pos, buf);
    std::size_t k = 0;
    parser.parse(s, k, scratch);
    if (scratch.nodes[0].type != Type::Dictionary) refuse("no trailer dictionary");
    {
        std::size_t k2 = k;
        skipSpace(s, k2);
        if (keyword(s, k2, word) == "stream") refuse("trailer followed by stream");
    }
    const ObjectData& t = scratch;
    auto get = [&](std::string_view key) -> const NodeRec* {
        const long i = t.find(0, key);
        return i < 0 ? nullptr : &t.nodes[t.items[t.nodes[0].a + 3 * i + 2]];
    };
    if (first) {
        const NodeRec* sz = get("Size");
        if (!sz || sz->type != Type::Integer) refuse("trailer without /Size");
        if (sz->v < 1 || static_cast<std::uint64_t>(sz->v) > capacity) refuse("absurd /Size");
        const NodeRec* rt = get("Root");
        if (!rt || rt->type != Type::Reference) refuse("no /Root reference");
        if (get("Encrypt")) refuse("encrypted");
        root = {rt->a, rt->b};
        capacity = static_cast<std::uint64_t>(sz->v);  // numbers at /Size and above: QPDF warns
    }
    std::uint64_t prev = 0;
    std::int64_t xrefStm = -1;
    if (const NodeRec* x = get("XRefStm")) {
        if (x->type != Type::Integer || x->v <= 0) refuse("bad /XRefStm");
        xrefStm = x->v;
    }
    if (const NodeRec* pv = get("Prev")) {
        if (pv->type != Type::Integer || pv->v < 0) refuse("bad /Prev");
        prev = static_cast<std::uint64_t>(pv->v);
    }
    if (xrefStm > 0) readXrefStream(static_cast<std::uint64_t>(xrefStm), false);
    for (const auto& [num, gen] : freed) insert(num, 0, 0, gen);
    return prev;
}

std::uint64_t FileReader::Impl::readXrefStream(std::uint64_t offset, bool first) {
    std::shared_ptr<Object::Data> x = readAt(offset, {}, true, false);
    const ObjectData& d = *x;
    if (d.nodes[0].type != Type::Stream) refuse("no cross-reference stream");
    auto get = [&](std::string_view key) -> const NodeRec* {
        const long i = d.find(0, key);
        return i < 0 ? nullptr : &d.nodes[d.items[d.nodes[0].a + 3 * i + 2]];
    };
    const NodeRec* type = get("Type");
    if (!type || type->type != Type::Name || d.span(*type) != "XRef") refuse("not /Type /XRef");
    const NodeRec* w = get("W");
    const NodeRec* sz = get("Size");
    const NodeRec* index = get("Index");
    if (!w || w->type != Type::Array || w->b < 3 || !sz || sz->type != Type::Integer ||
        (index && index->type != Type::Array))
        refuse("bad /W or /Index");
    int widths[3];
    std::size_t entrySize = 0;
    for (int i = 0; i < 3; ++i) {
        const NodeRec& wi = d.nodes[d.items[w->a + i]];
        if (wi.type != Type::Integer || wi.v < 0 || wi.v > 8) refuse("bad /W");
        widths[i] = static_cast<int>(wi.v);
        entrySize += static_cast<std::size_t>(wi.v);
    }
    if (entrySize == 0) refuse("empty /W");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::uint64_t total = 0;
    if (index) {
        if (index->b < 2 || index->b % 2) refuse("bad /Index");
        for (std::uint32_t i = 0; i < index->b; i += 2) {
            const NodeRec& s = d.nodes[d.items[index->a + i]];
            const NodeRec& c = d.nodes[d.items[index->a + i + 1]];
            if (s.type != Type::Integer || c.type != Type::Integer || s.v < 0 || c.v < 0 ||
                static_cast<std::uint64_t>(s.v) > capacity ||
                static_cast<std::uint64_t>(c.v) > capacity)
                refuse("bad /Index");
            ranges.emplace_back(s.v, c.v);
            total += static_cast<std::uint64_t>(c.v);
        }
    } else {
        if (sz->v < 0 || static_cast<std::uint64_t>(sz->v) > capacity) refuse("bad /Size");
        ranges.emplace_back(0, sz->v);
        total = static_cast<std::uint64_t>(sz->v);
    }
    if (total > capacity) refuse("too many entries");
    const std::size_t expected = static_cast<std::size_t>(total) * entrySize;
    std::optional<std::string> data = decoded(d, expected);
    if (!data || data->size() != expected) refuse("cross-reference stream of the wrong size");
    if (first) {
        if (sz->v < 1 || static_cast<std::uint64_t>(sz->v) > capacity) refuse("absurd /Size");
        const NodeRec* rt = get("Root");
        if (!rt || rt->type != Type::Reference) refuse("no /Root reference");
        if (get("Encrypt")) refuse("encrypted");
        root = {rt->a, rt->b};
        capacity = static_cast<std::uint64_t>(sz->v);
    }
    for (const auto& [start, count] : ranges)
        if (start + count > entries.size()) entries.resize(start + count);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data->data());
    for (const auto& [start, count] : ranges) {
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t f[3];
            for (int j = 0; j < 3; ++j) {
                f[j] = (j == 0 && widths[0] == 0) ? 1 : 0;
                for (int k = 0; k < widths[j]; ++k) f[j] = (f[j] << 8) | *p++;
            }
            if (f[0] > 2) refuse("unknown entry type");
            if (f[0] == 0) f[2] = 0;
            insert(start + i, static_cast<int>(f[0]), f[1], f[2]);
        }
    }
    std::uint64_t prev = 0;
    if (const NodeRec* pv = get("Prev")) {
        if (pv->type != Type::Integer || pv->v < 0) refuse("bad /Prev");
        prev = static_cast<std::uint64_t>(pv->v);
    }
    return prev;
}

// Every in-use entry's offset starts "num gen obj" for its own number and
// generation: QPDF rebuilds the whole table at the first that does not,
// after which it could read other objects than this reader. One pass in
// file order, in large blocks.
void FileReader::Impl::checkHeaders() {
    if (capacity != maxNum + 1 || !anyEntry)
        refuse("/Size is not one more than the highest number");
    // Object 0 and offset 0 (some writers list freed objects so) QPDF reads
    // as null with a warning, without rebuilding: object() refuses them.
    std::vector<std::uint32_t> order;
    for (std::uint32_t num = 1; num < entries.size(); ++num)
        if (entries[num].type == 1 && entries[num].where != 0) order.push_back(num);
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
        return entries[a].where < entries[b].where;
    });
    std::string block;
    std::uint64_t blockStart = 0;
    for (const std::uint32_t num : order) {
        const std::uint64_t offset = entries[num].where;
        if (offset >= size) refuse("object offset out of the file");
        const std::uint64_t want = std::min<std::uint64_t>(kHeaderWindow, size - offset);
        if (block.empty() || offset < blockStart || offset + want > blockStart + block.size()) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderBlock, size - offset));
            block.resize(n);
            if (!preadAll(fd, block.data(), n, offset)) refuse("read error");
            blockStart = offset;
        }
        Source s(block.data() + (offset - blockStart), static_cast<std::size_t>(want));
        std::size_t pos = 0;
        while (isSpace(s.at(pos))) ++pos;
        std::uint64_t n = 0, g = 0;
        if (!unsignedInt(s, pos, n) || !isSpace(s.at(pos))) refuse("no object header");
        while (isSpace(s.at(pos))) ++pos;
        if (!unsignedInt(s, pos, g) || !isSpace(s.at(pos))) refuse("no object header");
        while (isSpace(s.at(pos))) ++pos;
        if (s.at(pos) != 'o' || s.at(pos + 1) != 'b' || s.at(pos + 2) != 'j' ||
            (pos + 3 >= want && offset + want < size) || !isDelimiter(s.at(pos + 3)))
            refuse("no object header");
        if (n != num || g != entries[num].idx) refuse("object header of another object");
    }
}

// ---------------------------------------------------------------- objects

std::shared_ptr<FileReader::Object::Data> FileReader::Impl::finish(Ref self) {
    auto d = std::make_shared<Object::Data>();
    d->self = self;
    d->nodes = scratch.nodes;
    d->bytes = scratch.bytes;
    d->items = scratch.items;
    return d;
}

std::shared_ptr<FileReader::Object::Data> FileReader::Impl::null(Ref self) {
    auto d = std::make_shared<Object::Data>();
    d->self = self;
    d->nodes.emplace_back();
    return d;
}

// QPDF raises an error at an object that only space follows to the end.
void FileReader::Impl::endObjCheck(Source& src, std::size_t pos) {
    for (int c = src.at(pos);; c = src.at(++pos)) {
        if (c == -1) refuse("end of file after endobj");
        if (!isCSpace(c)) return;
    }
}

std::shared_ptr<FileReader::Object::Data> FileReader::Impl::readAt(std::uint64_t offset, Ref expect,
                                                                   bool anyNumber,
                                                                   bool indirectLength) {
    Source src(fd, size, offset, buf);
    std::size_t pos = 0;
    skipSpace(src, pos);
    std::uint64_t num = 0, gen = 0;
    if (!unsignedInt(src, pos, num)) refuse("expected n n obj");
    skipSpace(src, pos);
    if (!unsignedInt(src, pos, gen)) refuse("expected n n obj");
    skipSpace(src, pos);
    if (keyword(src, pos, word) != "obj") refuse("expected n n obj");
    if (num == 0 || num > INT_MAX || gen > 65535) refuse("object number out of range");
    if (!anyNumber && (num != expect.num || gen != expect.gen)) refuse("object of another number");
    parser.parse(src, pos, scratch);
    skipSpace(src, pos);
    const std::string_view kw = keyword(src, pos, word);
    const Ref self{static_cast<std::uint32_t>(num), static_cast<std::uint32_t>(gen)};
    if (kw == "endobj") {
        endObjCheck(src, pos);
        auto d = finish(self);
        if (buf.capacity() > kKeepBuffer) std::string().swap(buf);
        return d;
    }
    if (kw != "stream" || scratch.nodes[0].type != Type::Dictionary) refuse("expected endobj");
    // The data start after CR LF or LF (QPDF warns at anything else).
    const int c = src.at(pos);
    if (c == '\n')
        pos += 1;
    else if (c == '\r' && src.at(pos + 1) == '\n')
        pos += 2;
    else
        refuse("stream keyword without an end of line");
    const std::uint64_t dataStart = offset + pos;
    auto d = finish(self);
    if (buf.capacity() > kKeepBuffer) std::string().swap(buf);
    d->nodes[0].type = Type::Stream;
    const long li = d->find(0, "Length");
    if (li < 0) refuse("stream without /Length");
    const NodeRec& ln = d->nodes[d->items[d->nodes[0].a + 3 * li + 2]];
    std::int64_t length = -1;
    if (ln.type == Type::Integer) {
        length = ln.v;
    } else if (ln.type == Type::Reference && indirectLength) {
        auto l = object({ln.a, ln.b});
        if (l->nodes[0].type != Type::Integer) refuse("/Length not an integer");
        length = l->nodes[0].v;
    } else {
        refuse("/Length not an integer");
    }
    if (length < 0 || static_cast<std::uint64_t>(length) > size - dataStart)
        refuse("/Length past the end");
    Source t(fd, size, dataStart + static_cast<std::uint64_t>(length), tailBuf, 256);
    std::size_t k = 0;
    skipSpace(t, k);
    if (keyword(t, k, word) != "endstream") refuse("no endstream after /Length bytes");
    skipSpace(t, k);
    if (keyword(t, k, word) != "endobj") refuse("expected endobj");
    endObjCheck(t, k);
    if (tailBuf.capacity() > kKeepBuffer) std::string().swap(tailBuf);
    d->streamOffset = dataStart;
    d->streamLength = static_cast<std::uint64_t>(length);
    return d;
}

void FileReader::Impl::remember(const std::shared_ptr<const Object::Data>& d) {
    if (cached.count(d->self.num)) return;
    lru.emplace_front(d->self.num, d);
    cached[d->self.num] = lru.begin();
    cacheBytes += d->footprint() + kEntryOverhead;
    while (cacheBytes > kCacheBytes && lru.size() > 1) {
        cacheBytes -= lru.back().second->footprint() + kEntryOverhead;
        cached.erase(lru.back().first);
        lru.pop_back();
    }
}

std::shared_ptr<const FileReader::Object::Data> FileReader::Impl::object(Ref ref) {
    if (ref.num >= entries.size()) return null(ref);
    const Entry e = entries[ref.num];
    if (e.type == 0 || e.gen() != ref.gen) return null(ref);
    if (ref.num == 0 || (e.type == 1 && e.where == 0)) refuse("object 0, or at offset 0");
    if (auto it = cached.find(ref.num); it != cached.end()) {
        lru.splice(lru.begin(), lru, it->second);
        return it->second->second;
    }
    if (std::find(resolving.begin(), resolving.end(), ref.num) != resolving.end())
        refuse("loop resolving an object");
    if (resolving.size() >= kMaxResolving) refuse("objects nested too deep");
    resolving.push_back(ref.num);
    struct Pop {
        std::vector<std::uint32_t>& v;
        ~Pop() { v.pop_back(); }
    } pop{resolving};
    std::shared_ptr<const Object::Data> d;
    if (e.type == 1)
        d = readAt(e.where, ref, false, true);
    else
        d = readCompressed(ref.num, e);
    remember(d);
    return d;
}

FileReader::Impl::ObjStream& FileReader::Impl::objectStream(std::uint32_t num) {
    for (auto it = streams.begin(); it != streams.end(); ++it)
        if (it->num == num) {
            streams.splice(streams.begin(), streams, it);
            return streams.front();
        }
    if (num >= entries.size() || entries[num].type != 1 || entries[num].idx != 0)
        refuse("object stream not in the file");
    auto s = object({num, 0});
    const ObjectData& d = *s;
    if (d.nodes[0].type != Type::Stream) refuse("object stream not a stream");
    auto get = [&](std::string_view key) -> const NodeRec* {
        const long i = d.find(0, key);
        return i < 0 ? nullptr : &d.nodes[d.items[d.nodes[0].a + 3 * i + 2]];
    };
    const NodeRec* type = get("Type");
    const NodeRec* n = get("N");
    const NodeRec* first = get("First");
    if (!type || type->type != Type::Name || d.span(*type) != "ObjStm") refuse("not /ObjStm");
    if (!n || n->type != Type::Integer || !first || first->type != Type::Integer || n->v < 0 ||
        first->v < 0)
        refuse("bad /N or /First");
    std::optional<std::string> data = decoded(d, kMaxObjectStream);
    if (!data) refuse("object stream not decodable");
    if (static_cast<std::uint64_t>(first->v) > data->size() ||
        static_cast<std::uint64_t>(n->v) > data->size())
        refuse("bad /N or /First");
    ObjStream os;
    os.num = num;
    os.data = std::move(*data);
    Source src(os.data.data(), os.data.size());
    std::size_t pos = 0;
    for (std::int64_t i = 0; i < n->v; ++i) {
        std::uint64_t on = 0, off = 0;
        skipSpace(src, pos);
        if (!unsignedInt(src, pos, on)) refuse("bad object stream header");
        skipSpace(src, pos);
        if (!unsignedInt(src, pos, off)) refuse("bad object stream header");
        if (on == num) refuse("object stream contains itself");
        if (on > INT_MAX || off + first->v >= os.data.size()) refuse("bad object stream header");
        os.nums.push_back(static_cast<std::uint32_t>(on));
        os.offsets.push_back(static_cast<std::uint32_t>(off + first->v));
    }
    // QPDF finds an object by its number (the last of a repeated one).
    std::vector<std::uint32_t> sorted = os.nums;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        refuse("object stream lists a number twice");
    std::size_t bytes = 0;
    for (auto& st : streams) bytes += st.data.size();
    while (!streams.empty() &&
           (streams.size() >= kStreamCacheCount || bytes + os.data.size() > kStreamCacheBytes)) {
        bytes -= streams.back().data.size();
        streams.pop_back();
    }
    streams.push_front(std::move(os));
    return streams.front();
}

std::shared_ptr<const FileReader::Object::Data> FileReader::Impl::readCompressed(std::uint32_t num,
                                                                                 const Entry& e) {
    const std::uint32_t sn = static_cast<std::uint32_t>(e.where);
    ObjStream& os = objectStream(sn);
    if (e.idx >= os.nums.size() || os.nums[e.idx] != num) refuse("object not at its index");
    auto parseAt = [&](std::size_t i) {
        Source src(os.data.data(), os.data.size());
        std::size_t pos = os.offsets[i];
        parser.parse(src, pos, scratch);
        return finish({os.nums[i], 0});
    };
    if (!validated.count(sn)) {
        // QPDF reads every object of the stream at the first it is asked
        // for, and after an error in one, the rest are null: all of them
        // must read.
        std::shared_ptr<const Object::Data> wanted;
        std::vector<std::shared_ptr<const Object::Data>> others;
        for (std::size_t i = 0; i < os.nums.size(); ++i) {
            const std::uint32_t o = os.nums[i];
            if (o >= entries.size() || entries[o].type != 2 || entries[o].where != sn) continue;
            if (entries[o].idx != i) refuse("object not at its index");
            std::shared_ptr<const Object::Data> d = parseAt(i);
            if (o == num)
                wanted = d;
            else
                others.push_back(std::move(d));
        }
        validated.insert(sn);
        for (const auto& d : others) remember(d);
        return wanted;
    }
    return parseAt(e.idx);
}

std::string FileReader::Impl::raw(const ObjectData& d) {
    std::string out(static_cast<std::size_t>(d.streamLength), '\0');
    if (!out.empty() && !preadAll(fd, out.data(), out.size(), d.streamOffset)) refuse("read error");
    return out;
}

std::optional<std::string> FileReader::Impl::decoded(const ObjectData& d, std::size_t limit) {
    auto get = [&](std::string_view key) -> const NodeRec* {
        const long i = d.find(0, key);
        return i < 0 ? nullptr : &d.nodes[d.items[d.nodes[0].a + 3 * i + 2]];
    };
    if (get("F") || get("FFilter") || get("FDecodeParms")) return std::nullopt;
    bool flate = false;
    const NodeRec* parms = nullptr;
    if (const NodeRec* f = get("Filter")) {
        const NodeRec* one = f;
        if (f->type == Type::Array) {
            if (f->b > 1) return std::nullopt;
            one = f->b ? &d.nodes[d.items[f->a]] : nullptr;
        }
        if (one) {
            if (one->type != Type::Name || d.span(*one) != "FlateDecode") return std::nullopt;
            flate = true;
            parms = get("DecodeParms");
            if (parms && parms->type == Type::Array) {
                if (f->type != Type::Array || parms->b != 1) return std::nullopt;
                parms = &d.nodes[d.items[parms->a]];
                if (parms->type == Type::Null) parms = nullptr;
            }
            if (parms && parms->type != Type::Dictionary) return std::nullopt;
        }
    }
    int predictor = 1, columns = 0, colors = 1, bits = 8;
    if (parms) {
        const std::uint32_t pn = static_cast<std::uint32_t>(parms - d.nodes.data());
        auto param = [&](std::string_view key, int& v) {
            const long i = d.find(pn, key);
            if (i < 0) return true;
            const NodeRec& x = d.nodes[d.items[parms->a + 3 * i + 2]];
            if (x.type != Type::Integer || x.v < 0 || x.v > 1 << 20) return false;
            v = static_cast<int>(x.v);
            return true;
        };
        if (!param("Predictor", predictor) || !param("Columns", columns) ||
            !param("Colors", colors) || !param("BitsPerComponent", bits))
            return std::nullopt;
        if (predictor != 1) {
            if (predictor < 10 || predictor > 15) return std::nullopt;
            if (d.find(pn, "Columns") < 0 || columns < 1 || colors < 1 || colors > 32 ||
                (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16))
                return std::nullopt;
        }
    }
    if (!flate) {
        if (d.streamLength > limit) return std::nullopt;
        return raw(d);
    }
    const std::string in = raw(d);
    std::string out;
    const std::size_t row =
        predictor == 1 ? 0 : (static_cast<std::size_t>(columns) * colors * bits + 7) / 8;
    const std::size_t inflated =
        row == 0 ? limit : (limit > SIZE_MAX / 4 ? SIZE_MAX : limit + limit / row + 2);
    if (!reader::inflate(in, inflated, out)) return std::nullopt;
    if (row) undoPng(out, columns, colors, bits);
    if (out.size() > limit) return std::nullopt;
    return out;
}

// ---------------------------------------------------------------- public

std::shared_ptr<const FileReader::Object> FileReader::object(Ref ref) {
    auto o = std::make_shared<Object>();
    o->data_ = impl_->object(ref);
    return o;
}

std::optional<std::string> FileReader::streamData(Ref ref, bool decode, std::size_t limit) {
    auto d = impl_->object(ref);
    if (d->nodes[0].type != Type::Stream) return std::nullopt;
    if (!decode) {
        if (d->streamLength > limit) return std::nullopt;
        return impl_->raw(*d);
    }
    return impl_->decoded(*d, limit);
}

std::uint32_t FileReader::objectCount() const {
    return static_cast<std::uint32_t>(impl_->entries.size());
}

std::size_t FileReader::memoryUse() const {
    const Impl& m = *impl_;
    std::size_t n = sizeof(Impl) + m.entries.capacity() * sizeof(Entry) + m.cacheBytes +
                    m.cached.bucket_count() * sizeof(void*) + m.buf.capacity() +
                    m.tailBuf.capacity() + m.scratch.footprint() + m.validated.size() * 32;
    for (const auto& s : m.streams)
        n += s.data.capacity() + (s.nums.capacity() + s.offsets.capacity()) * 4;
    return n;
}

// ---------------------------------------------------------------- Object

namespace {
const NodeRec& at(const ObjectData& d, FileReader::Node n) {
    if (n >= d.nodes.size()) throw std::out_of_range("FileReader::Object: no such node");
    return d.nodes[n];
}
bool isDict(Type t) { return t == Type::Dictionary || t == Type::Stream; }
}  // namespace

FileReader::Type FileReader::Object::type(Node n) const { return at(*data_, n).type; }
bool FileReader::Object::boolean(Node n) const { return at(*data_, n).v != 0; }
long long FileReader::Object::integer(Node n) const { return at(*data_, n).v; }
std::string_view FileReader::Object::realText(Node n) const {
    const NodeRec& r = at(*data_, n);
    return r.type == Type::Real ? data_->span(r) : std::string_view();
}
std::string_view FileReader::Object::name(Node n) const {
    const NodeRec& r = at(*data_, n);
    return r.type == Type::Name ? data_->span(r) : std::string_view();
}
std::string_view FileReader::Object::string(Node n) const {
    const NodeRec& r = at(*data_, n);
    return r.type == Type::String ? data_->span(r) : std::string_view();
}
FileReader::Ref FileReader::Object::reference(Node n) const {
    const NodeRec& r = at(*data_, n);
    return r.type == Type::Reference ? Ref{r.a, r.b} : Ref{};
}
std::size_t FileReader::Object::arraySize(Node n) const {
    const NodeRec& r = at(*data_, n);
    return r.type == Type::Array ? r.b : 0;
}
FileReader::Node FileReader::Object::arrayItem(Node n, std::size_t i) const {
    const NodeRec& r = at(*data_, n);
    if (r.type != Type::Array || i >= r.b) throw std::out_of_range("FileReader::Object: no item");
    return data_->items[r.a + i];
}
std::size_t FileReader::Object::dictSize(Node n) const {
    const NodeRec& r = at(*data_, n);
    return isDict(r.type) ? r.b : 0;
}
std::string_view FileReader::Object::dictKey(Node n, std::size_t i) const {
    const NodeRec& r = at(*data_, n);
    if (!isDict(r.type) || i >= r.b) throw std::out_of_range("FileReader::Object: no entry");
    const std::uint32_t* e = &data_->items[r.a + 3 * i];
    return {data_->bytes.data() + e[0], e[1]};
}
FileReader::Node FileReader::Object::dictValue(Node n, std::size_t i) const {
    const NodeRec& r = at(*data_, n);
    if (!isDict(r.type) || i >= r.b) throw std::out_of_range("FileReader::Object: no entry");
    return data_->items[r.a + 3 * i + 2];
}
std::optional<FileReader::Node> FileReader::Object::dictGet(Node n, std::string_view key) const {
    const NodeRec& r = at(*data_, n);
    if (!isDict(r.type)) return std::nullopt;
    const long i = data_->find(n, key);
    if (i < 0) return std::nullopt;
    return data_->items[r.a + 3 * i + 2];
}
std::vector<FileReader::Object::Step> FileReader::Object::pathTo(Node n) const {
    std::vector<Step> steps;
    at(*data_, n);
    while (n != 0) {
        const NodeRec& r = data_->nodes[n];
        const NodeRec& p = data_->nodes[r.parent];
        if (isDict(p.type)) {
            const std::uint32_t* e = &data_->items[p.a + 3 * r.slot];
            steps.push_back({true, std::string(data_->bytes.data() + e[0], e[1]), 0});
        } else {
            steps.push_back({false, std::string(), r.slot});
        }
        n = r.parent;
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}
FileReader::Ref FileReader::Object::self() const { return data_->self; }

}  // namespace host::cos
