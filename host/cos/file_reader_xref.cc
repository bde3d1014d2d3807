// FileReader's open: the cross-reference data read as QPDF reads them, and
// the check of every object's header.
#include "host/cos/file_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "host/cos/file_reader_impl.h"

namespace host::cos {

using namespace reader;

// ---------------------------------------------------------------- open

std::unique_ptr<FileReader> FileReader::open(int fd, std::string description) {
    return open(fd, std::move(description), nullptr);
}

// Returns null with the reason in `refusal`, when the caller gave one, for a file this reader will
// not take. Only running out of memory leaves as an exception. readXref must come before
// checkHeaders, which works on the entries, `capacity` and `maxNum` it fills in.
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
    // No object number may reach `capacity`. Tying it to the file size at first keeps a small file
    // from claiming millions of objects and making `entries` grow to match; the newest section's
    // /Size replaces it later.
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
    // The working buffer grew for the cross-reference data and is not kept at that size for the
    // reader's lifetime.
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
    // Only 8 of the 16 zeroed bytes are filled, so the digit scan below ends at a zero byte at the
    // latest. "%PDF-1.7" passes; "%PDF-123" runs into the zero where the point should be and is
    // refused.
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
    // Each match that a number follows replaces the one before, so the last one counts. After a
    // good match the search goes on behind the keyword, after a bad one a single byte further.
    for (std::size_t at = tail.find("startxref"); at != std::string::npos;) {
        std::size_t pos = at;
        bool ok = false;
        std::int64_t value = 0;
        if (keyword(src, pos, word) == "startxref") {
            skipSpace(src, pos);
            std::size_t q = pos;
            // A signed number counts as a number too: a final "startxref -5" replaces an earlier
            // good offset and is then refused below, instead of being passed over. The 2^62 bound
            // keeps the cast and the negation within range.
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

    // Sections are read from the newest to the oldest, which insert() relies on to let newer
    // entries win. An offset of 0 ends the chain, and since 0 is never put into `visited`, it
    // cannot be taken for a loop. `first` holds for the newest section only.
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

// Tells a classic table from a cross-reference stream by the bytes at `offset`, reads the section
// into `entries` and returns the offset of the next older one, or 0.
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
        // Steps over at most two whitespace bytes, enough for a CR LF. `skip` can count from
        // `offset` itself because leading space was refused just above.
        std::size_t skip = 4;
        while (skip < 6 && skip < n && isXrefSpace(static_cast<unsigned char>(b[skip]))) ++skip;
        return readTable(offset + skip, first);
    }
    return readXrefStream(offset, first);
}

// Adds one entry of a section: type 0 is free, 1 lies at offset f1 with generation f2, 2 is item
// f2 of object stream f1. Callers must go from newer to older sections, since the first entry kept
// for a number is not overwritten.
void FileReader::Impl::insert(std::uint64_t num, int type, std::uint64_t f1, std::uint64_t f2) {
    if (num >= capacity || num > INT_MAX) refuse("object number out of range");
    if (num >= entries.size()) entries.resize(num + 1);
    // Counted before the early returns below, so that free and superseded entries also raise
    // `maxNum`; checkHeaders compares /Size with the highest number listed, not the highest in
    // use.
    anyEntry = true;
    maxNum = std::max(maxNum, num);
    Entry& e = entries[num];
    // As QPDF: the newest entry for a number and generation wins, and a
    // number freed by a newer section stays free.
    const std::uint64_t gen = type == 2 ? 0 : f2;
    // An object in an object stream has generation 0, and its f2 is an index, so it must not be
    // compared as a generation. A newer type 2 entry therefore hides an older type 1 entry of
    // generation 0.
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
        // `idx` has two meanings: the generation for type 1, which checkHeaders compares with the
        // object's header, and the index within the object stream for type 2.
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
    // The table read in large blocks: up to `n` bytes at `at` into `out`.
    std::string block;
    std::uint64_t blockStart = 0;
    // Returns how many bytes were there, fewer than `n` near the end of the file and 0 past it;
    // the rest of `out` stays as the caller set it. A block starts at the position asked for, so
    // kHeaderBlock must be no smaller than the largest request, 64 bytes.
    auto read = [&](std::uint64_t at, std::size_t n, char* out) {
        const std::size_t avail =
            at < size ? static_cast<std::size_t>(std::min<std::uint64_t>(size - at, n)) : 0;
        if (avail == 0) return avail;
        if (at < blockStart || at + avail > blockStart + block.size()) {
            block.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderBlock, size - at)));
            if (!preadAll(fd, block.data(), block.size(), at)) refuse("read error");
            blockStart = at;
        }
        std::memcpy(out, block.data() + (at - blockStart), avail);
        return avail;
    };
    for (;;) {
        // The subsection's first number and count (QPDF reads 50 bytes).
        char lb[51] = {};
        read(pos, 50, lb);
        const char* q = lb;
        // Stopping at INT_MAX keeps `start + count` far from overflowing 64 bits in the checks
        // below.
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
        // For "0 6" and a line end, start is 0, count is 6 and `pos` now stands on the first entry
        // line.
        pos += static_cast<std::uint64_t>(q - lb);
        // Checked before `entries` grows, so that a wild count is refused without taking the
        // memory for it.
        if (start + count > capacity) refuse("subsection too large for the file");
        if (start + count > entries.size()) entries.resize(start + count);
        for (std::uint64_t i = start; i < start + count; ++i) {
            // A line (QPDF reads up to 30 bytes, then past the end of
            // line and every CR and LF after it).
            char eb[64] = {};
            const std::size_t avail = read(pos, 64, eb);
            std::size_t eol = 0;
            while (eol < avail && eb[eol] != '\r' && eb[eol] != '\n') ++eol;
            // A line or a run of line ends that fills the whole 64 bytes may go on beyond them, so
            // the start of the next line is unknown. With fewer than 64 bytes the file itself ends
            // there, which is accepted.
            if (eol == avail && avail == 64) refuse("long xref line");
            std::size_t next = eol;
            while (next < avail && (eb[next] == '\r' || eb[next] == '\n')) ++next;
            if (next == avail && avail == 64) refuse("long xref line");
            eb[std::min<std::size_t>(eol, 30)] = '\0';
            // "oooooooooo ggggg n": exactly these widths and single spaces.
            const char* e = eb;
            // Reads one number and the single space after it, leaving `e` on the next field. In
            // "0000000017 00000 n" the first call gives 17 and the second 0, with `e` then on the
            // "n". A longer run of digits may wrap `v`, but it fails the width test.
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
            // Free entries wait until any /XRefStm has been read; see the end of this method.
            if (*e == 'f')
                freed.emplace_back(i, f2);
            else
                insert(i, 1, f1, f2);
            pos += next;
        }
        // "trailer", or another subsection.
        std::string_view kw;
        {
            // `pos` moves only when the word is "trailer". Otherwise it stays, and the loop reads
            // the same bytes again as a subsection line.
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
    auto get = [&](std::string_view key) { return t.entry(0, key); };
    // Only the newest trailer decides /Root and /Size. The entries above were still checked
    // against the earlier bound; a number at or above /Size among them is caught by checkHeaders.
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
    // The stream adds objects that the table itself may list as free. Were the free entries
    // inserted first, `deleted` would make insert() drop the stream's entries for those numbers.
    // The stream's own /Prev is ignored: the chain follows the table's.
    if (xrefStm > 0) readXrefStream(static_cast<std::uint64_t>(xrefStm), false);
    for (const auto& [num, gen] : freed) insert(num, 0, 0, gen);
    return prev;
}

// Reads a cross-reference stream's rows into `entries` and returns its /Prev or 0. With `first` it
// also sets `root` and `capacity`; for an /XRefStm it must not.
std::uint64_t FileReader::Impl::readXrefStream(std::uint64_t offset, bool first) {
    std::shared_ptr<Object::Data> x = readAt(offset, {}, true, false);
    const ObjectData& d = *x;
    if (d.nodes[0].type != Type::Stream) refuse("no cross-reference stream");
    auto get = [&](std::string_view key) { return d.entry(0, key); };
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
        // A field of up to 8 bytes fits the 64-bit values assembled below.
        if (wi.type != Type::Integer || wi.v < 0 || wi.v > 8) refuse("bad /W");
        widths[i] = static_cast<int>(wi.v);
        entrySize += static_cast<std::size_t>(wi.v);
    }
    if (entrySize == 0) refuse("empty /W");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::uint64_t total = 0;
    if (index) {
        // /Index holds pairs of first number and count: [0 3 10 2] gives objects 0 to 2 and 10 to
        // 11, a total of 5. With /W [1 2 1] a row has 4 bytes, so 20 bytes are expected.
        if (index->b < 2 || index->b % 2) refuse("bad /Index");
        for (std::uint32_t i = 0; i < index->b; i += 2) {
            const NodeRec& s = d.nodes[d.items[index->a + i]];
            const NodeRec& c = d.nodes[d.items[index->a + i + 1]];
            // A range of no objects still takes an entry in QPDF's count.
            if (s.type != Type::Integer || c.type != Type::Integer || s.v < 0 || c.v < 1 ||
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
    // The loop below reads through `p` without a bounds check and depends on this exact size.
    if (!data || data->size() != expected) refuse("cross-reference stream of the wrong size");
    if (first) {
        if (sz->v < 1 || static_cast<std::uint64_t>(sz->v) > capacity) refuse("absurd /Size");
        const NodeRec* rt = get("Root");
        if (!rt || rt->type != Type::Reference) refuse("no /Root reference");
        if (get("Encrypt")) refuse("encrypted");
        root = {rt->a, rt->b};
        // Set before the rows go in, so insert() refuses any number at or above /Size, here and in
        // older sections.
        capacity = static_cast<std::uint64_t>(sz->v);
    }
    for (const auto& [start, count] : ranges)
        if (start + count > entries.size()) entries.resize(start + count);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data->data());
    for (const auto& [start, count] : ranges) {
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t f[3];
            for (int j = 0; j < 3; ++j) {
                // A type field of width 0 means type 1; other absent fields are 0. Bytes are
                // big-endian: with widths 1 2 1, the row 01 01 2C 00 is type 1, offset 300,
                // generation 0.
                f[j] = (j == 0 && widths[0] == 0) ? 1 : 0;
                for (int k = 0; k < widths[j]; ++k) f[j] = (f[j] << 8) | *p++;
            }
            if (f[0] > 2) refuse("unknown entry type");
            // A free row counts as generation 0 whatever it stores, so insert() leaves a newer
            // entry of generation 0 in place.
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
    // `capacity` now holds the newest /Size: with 5 as the highest number listed it must be 6.
    if (capacity != maxNum + 1 || !anyEntry)
        refuse("/Size is not one more than the highest number");
    // Object 0 and offset 0 (some writers list freed objects so) QPDF reads
    // as null with a warning, without rebuilding: object() refuses them.
    std::vector<std::uint32_t> order;
    // Entries of type 2 have no header of their own in the file and are left out.
    for (std::uint32_t num = 1; num < entries.size(); ++num)
        if (entries[num].type == 1 && entries[num].where != 0) order.push_back(num);
    // In file order one block serves many neighbouring objects, and reading moves forward only.
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
        return entries[a].where < entries[b].where;
    });
    std::string block;
    std::uint64_t blockStart = 0;
    for (const std::uint32_t num : order) {
        const std::uint64_t offset = entries[num].where;
        if (offset >= size) refuse("object offset out of the file");
        const std::uint64_t want = std::min<std::uint64_t>(kHeaderWindow, size - offset);
        // A new block starts at this object's offset whenever its window is not wholly inside the
        // current one.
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
        // When the window ends right after "obj" but the file goes on, the next byte is unseen and
        // could belong to a longer word, so the header is refused.
        if (s.at(pos) != 'o' || s.at(pos + 1) != 'b' || s.at(pos + 2) != 'j' ||
            (pos + 3 >= want && offset + want < size) || !isDelimiter(s.at(pos + 3)))
            refuse("no object header");
        if (n != num || g != entries[num].idx) refuse("object header of another object");
    }
}

}  // namespace host::cos
