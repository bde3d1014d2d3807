// The parts of FileReader below its cross-reference logic: the bytes of the
// file or of a decoded object stream, the object parser, and the Flate
// decoder. Internal to host/cos.
//
// The parser accepts only syntax QPDF reads silently and the same way; at
// anything else (a keyword QPDF would take as a string, a stray '#' in a
// name, a dictionary with an odd count) it raises FileReader::Unreadable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/cos/file_reader.h"

namespace host::cos::reader {

using Type = FileReader::Type;
using Unreadable = FileReader::Unreadable;

// Containers nested deeper than this are refused (QPDF's limit is higher).
constexpr int kMaxDepth = 100;

// One value of a parsed object. Scalars keep their value in `v`; reals,
// names and strings a span (a, b) of ObjectData::bytes; arrays a span of
// node numbers in ObjectData::items, dictionaries a span of (key offset,
// key length, value node) triples there; references their number (a) and
// generation (b). `parent` and `slot` (the index in the parent's array or
// entries) lead back to node 0.
struct NodeRec {
    Type type = Type::Null;
    std::uint32_t parent = 0;
    std::uint32_t slot = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::int64_t v = 0;
};

struct ObjectData {
    FileReader::Ref self;
    std::vector<NodeRec> nodes;
    std::string bytes;
    std::vector<std::uint32_t> items;
    // A stream: its data's offset in the file and length.
    std::uint64_t streamOffset = 0;
    std::uint64_t streamLength = 0;

    void clear() {
        nodes.clear();
        bytes.clear();
        items.clear();
        streamOffset = streamLength = 0;
    }
    std::size_t footprint() const {
        return sizeof(*this) + nodes.capacity() * sizeof(NodeRec) + bytes.capacity() +
               items.capacity() * sizeof(std::uint32_t) + 64;
    }
    std::string_view span(const NodeRec& n) const { return {bytes.data() + n.a, n.b}; }
    // Dictionary lookup (entries sorted by key); -1 when absent.
    long find(std::uint32_t node, std::string_view key) const;
    // The value of the entry `key` of dictionary (or stream) `node`; null when absent.
    const NodeRec* entry(std::uint32_t node, std::string_view key) const;
};

// Bytes from a start offset: a block of memory, or the file read forward
// by pread as the parser asks for more. Positions are relative to the start.
class Source {
public:
    Source(const char* data, std::size_t size) : data_(data), size_(size), end_(size) {}
    // `buf` is the caller's buffer, reused between objects.
    Source(int fd, std::uint64_t fileSize, std::uint64_t start, std::string& buf,
           std::size_t first = 4096);

    // The same, starting with the `heldSize` bytes at `held` (the caller's
    // block of the file at `start`, left as it is while this source lives).
    Source(int fd, std::uint64_t fileSize, std::uint64_t start, std::string& buf, const char* held,
           std::size_t heldSize);

    // The byte at `i`, or -1 past the end.
    int at(std::size_t i) {
        if (i < size_) return static_cast<unsigned char>(data_[i]);
        return slowAt(i);
    }
    std::uint64_t start() const { return start_; }

private:
    int slowAt(std::size_t i);

    const char* data_ = nullptr;
    std::size_t size_ = 0;  // bytes held
    std::size_t end_ = 0;   // bytes available in all
    int fd_ = -1;
    std::uint64_t start_ = 0;
    std::string* buf_ = nullptr;
    bool borrowed_ = false;  // data_ is the caller's block, not buf_
};

// Reads `n` bytes at `offset` of `fd` whole; false at a short read.
bool preadAll(int fd, char* out, std::size_t n, std::uint64_t offset);

// PDF white space as QPDF's tokenizer takes it without question.
inline bool isSpace(int c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; }
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
// A byte that ends a token; -1 (the end) does too.
inline bool isDelimiter(int c) {
    switch (c) {
        case -1:
        case ' ':
        case '\n':
        case '\r':
        case '\t':
        case '\f':
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
        case '/':
        case '%':
            return true;
        default:
            return false;
    }
}

// Skips white space and comments.
void skipSpace(Source& src, std::size_t& pos);
// The keyword (a run of regular bytes) at `pos`, moved past; empty when
// there is none. Raises Unreadable at a byte whose tokenizing is unsure.
std::string_view keyword(Source& src, std::size_t& pos, std::string& scratch);
// An unsigned decimal integer token at `pos` (no sign), moved past; false
// when there is none (pos unchanged).
bool unsignedInt(Source& src, std::size_t& pos, std::uint64_t& value);

class Parser {
public:
    // Parses one value at `pos` (after any space) into `out` as node 0
    // (`out` cleared first) and moves `pos` past it.
    void parse(Source& src, std::size_t& pos, ObjectData& out);

private:
    std::uint32_t value(Source& src, std::size_t& pos, ObjectData& out, int depth,
                        bool inContainer);
    void name(Source& src, std::size_t& pos, ObjectData& out, NodeRec& n);
    void literalString(Source& src, std::size_t& pos, ObjectData& out, NodeRec& n);
    void hexString(Source& src, std::size_t& pos, ObjectData& out, NodeRec& n);
    void closeDictionary(ObjectData& out, std::uint32_t node, std::size_t from);

    struct Triple {
        std::uint32_t off, len, value;
    };
    std::vector<std::uint32_t> stack_;
    std::vector<Triple> triples_;
    std::string word_;
};

// Flate (zlib) data decoded into `out`, then undone PNG predictors when
// `columns` > 0 (rows of `columns` samples of `colors` x `bits`). False
// when the output would exceed `limit`; raises Unreadable for damaged data.
bool inflate(std::string_view in, std::size_t limit, std::string& out);
void undoPng(std::string& data, int columns, int colors, int bits);
// The TIFF predictor undone for 8-bit samples; false when the data do not
// fill whole rows (left to QPDF).
bool undoTiff(std::string& data, int columns, int colors);

}  // namespace host::cos::reader
