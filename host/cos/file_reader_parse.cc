/*
 * Turns the bytes of a PDF object into a flat tree of nodes, and undoes Flate compression and the
 * row predictors applied before it. Bytes arrive through Source, which fetches more of the file
 * only when a position beyond what it holds is asked for. Parser::value calls itself for nested
 * values, gathers each container's members on one shared stack, and moves them to `items` when the
 * container closes, so that they lie side by side. Dictionary lookup then relies on the key order
 * set at that moment. Doubtful syntax ends in an exception, which leaves the output object partly
 * filled. The decoders work apart from the parser on whole strings, with predictors undone on data
 * already inflated.
 */
#include "host/cos/file_reader_parse.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

namespace host::cos::reader {
namespace {

[[noreturn]] void refuse(const char* why) { throw Unreadable(why); }

// Takes an int so that -1, the end of the input, comes back as -1 like any other byte that is not
// a hex digit.
int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes whose place in a token QPDF's tokenizer decides in ways this reader
// does not follow (NUL and vertical tab count as space in some of its
// states and not in others).
bool isUnsure(int c) { return c == 0 || c == '\v'; }

}  // namespace

// Binary search over the sorted triples of a dictionary. It returns the entry's index, not a node
// number, and compares keys with the same string_view order that closeDictionary sorts by; a
// different order there would make present keys seem absent.
long ObjectData::find(std::uint32_t node, std::string_view key) const {
    const NodeRec& n = nodes[node];
    std::size_t lo = 0, hi = n.b;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        // Each entry takes three items, so with n.a = 10 entry 2 starts at item 16: key offset,
        // key length, value node.
        const std::uint32_t* e = &items[n.a + 3 * mid];
        const std::string_view k(bytes.data() + e[0], e[1]);
        const int c = k.compare(key);
        if (c == 0) return static_cast<long>(mid);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

// The pointer leads into `nodes`, so it holds only until that vector grows or is cleared.
const NodeRec* ObjectData::entry(std::uint32_t node, std::string_view key) const {
    const long i = find(node, key);
    return i < 0 ? nullptr : &nodes[items[nodes[node].a + 3 * i + 2]];
}

// pread may deliver less than asked, so the loop goes on from where it stopped and retries after a
// signal. End of file counts as failure, and `out` may then be partly written.
bool preadAll(int fd, char* out, std::size_t n, std::uint64_t offset) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

Source::Source(int fd, std::uint64_t fileSize, std::uint64_t start, std::string& buf,
               std::size_t first)
    : fd_(fd), start_(start), buf_(&buf) {
    // A start at or past the end of the file leaves nothing available, so at() gives -1 at once.
    // The cap of SIZE_MAX / 4 keeps the doubling in slowAt from overflowing.
    end_ = start < fileSize
               ? static_cast<std::size_t>(std::min<std::uint64_t>(fileSize - start, SIZE_MAX / 4))
               : 0;
    const std::size_t n = std::min(first, end_);
    buf.resize(n);
    if (n > 0 && !preadAll(fd, buf.data(), n, start)) refuse("read error");
    data_ = buf.data();
    size_ = n;
}

// Reads nothing yet: the held bytes serve until a position past them is asked for, and are clipped
// to what the file has from `start`.
Source::Source(int fd, std::uint64_t fileSize, std::uint64_t start, std::string& buf,
               const char* held, std::size_t heldSize)
    : fd_(fd), start_(start), buf_(&buf), borrowed_(true) {
    end_ = start < fileSize
               ? static_cast<std::size_t>(std::min<std::uint64_t>(fileSize - start, SIZE_MAX / 4))
               : 0;
    data_ = held;
    size_ = std::min(heldSize, end_);
}

// Reached when `i` is past the bytes held. A memory source holds all it has, so for it this is the
// end; a file source enlarges its buffer and reads just the new part.
int Source::slowAt(std::size_t i) {
    if (i >= end_ || fd_ < 0) return -1;
    if (borrowed_) {
        // The lent block must stay as it is, so its bytes move to the source's own buffer before
        // that grows.
        buf_->assign(data_, size_);
        borrowed_ = false;
    }
    // Doubling keeps the number of reads small for a large object, and `i` itself is sure to be
    // covered: with 4096 bytes held, at(4096) extends to 8192, while at(10000) extends to 14096,
    // both cut at the end of the file.
    std::size_t want = std::max<std::size_t>(size_ * 2, i + 4096);
    want = std::min(want, end_);
    buf_->resize(want);
    if (!preadAll(fd_, buf_->data() + size_, want - size_, start_ + size_)) refuse("read error");
    data_ = buf_->data();
    size_ = want;
    return static_cast<unsigned char>(data_[i]);
}

void skipSpace(Source& src, std::size_t& pos) {
    for (;;) {
        const int c = src.at(pos);
        if (isSpace(c)) {
            ++pos;
        } else if (c == '%') {
            // Stops on the line end without consuming it; the outer loop then skips it as space. A
            // comment cut off by the end of the input ends there too.
            for (int d = src.at(++pos); d != -1 && d != '\r' && d != '\n'; d = src.at(++pos)) {
            }
        } else {
            if (isUnsure(c)) refuse("unusual white space");
            return;
        }
    }
}

// The view returned points into `scratch` and is good only until that string is next changed.
std::string_view keyword(Source& src, std::size_t& pos, std::string& scratch) {
    scratch.clear();
    for (int c = src.at(pos); !isDelimiter(c); c = src.at(++pos)) {
        if (isUnsure(c)) refuse("unusual byte in a keyword");
        scratch.push_back(static_cast<char>(c));
    }
    return scratch;
}

// Digits must run up to a delimiter, so "12" before a space is taken but "12a" is not. `pos` and
// `value` are written on success alone, which lets callers use this to look ahead.
bool unsignedInt(Source& src, std::size_t& pos, std::uint64_t& value) {
    std::size_t p = pos;
    std::uint64_t v = 0;
    int c = src.at(p);
    if (!isDigit(c)) return false;
    for (; isDigit(c); c = src.at(++p)) {
        // Tested before the multiplication, with room for a digit 9 whatever the digit is, so the
        // largest value accepted is 18446744073709551609.
        if (v > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (!isDelimiter(c)) return false;
    value = v;
    pos = p;
    return true;
}

void Parser::parse(Source& src, std::size_t& pos, ObjectData& out) {
    out.clear();
    // A parse that ended in an exception leaves its entries on the stack, so it is emptied before
    // each new one.
    stack_.clear();
    value(src, pos, out, 0, false);
}

// Parses the value at `pos` (after space) and returns its node. In a
// container, two unsigned integers followed by R make a reference, as
// QPDF's parser makes one there; at the top level QPDF reads the first
// integer alone.
std::uint32_t Parser::value(Source& src, std::size_t& pos, ObjectData& out, int depth,
                            bool inContainer) {
    skipSpace(src, pos);
    // The node is claimed before its children are parsed, which makes the outermost value node 0.
    // Children append to `nodes` and may move it, so containers keep this number and take a
    // reference only once their children are done.
    const std::uint32_t node = static_cast<std::uint32_t>(out.nodes.size());
    out.nodes.emplace_back();
    const int c = src.at(pos);
    switch (c) {
        case '/':
            name(src, pos, out, out.nodes[node]);
            return node;
        case '(':
            literalString(src, pos, out, out.nodes[node]);
            return node;
        case '<':
            if (src.at(pos + 1) != '<') {
                hexString(src, pos, out, out.nodes[node]);
                return node;
            }
            [[fallthrough]];
        case '[': {
            // The outermost container has depth 0, so 100 nested levels pass and the next is
            // refused. This also bounds the recursion.
            if (depth >= kMaxDepth) refuse("nesting too deep");
            const bool dict = c == '<';
            pos += dict ? 2 : 1;
            // Nested containers share the stack. Each one owns the part above its own `from` and
            // cuts it back before returning, so the outer container's entries stay contiguous.
            const std::size_t from = stack_.size();
            for (;;) {
                skipSpace(src, pos);
                // At the end of the input neither closing test matches; an array then calls
                // value(), which refuses the empty keyword, and a dictionary refuses the missing
                // key, so the loop can't run on.
                const int d = src.at(pos);
                if (!dict && d == ']') {
                    ++pos;
                    break;
                }
                if (dict && d == '>') {
                    if (src.at(pos + 1) != '>') refuse("'>' in a dictionary");
                    pos += 2;
                    break;
                }
                if (dict) {
                    if (d != '/') refuse("dictionary key not a name");
                    // The key gets a node of its own, but only its span of `bytes` goes on the
                    // stack. That node is not listed in `items`, and its `parent` stays 0.
                    const std::uint32_t key = value(src, pos, out, depth + 1, true);
                    skipSpace(src, pos);
                    const int e = src.at(pos);
                    if (e == '>') refuse("dictionary without a value for its last key");
                    stack_.push_back(out.nodes[key].a);
                    stack_.push_back(out.nodes[key].b);
                }
                const std::uint32_t item = value(src, pos, out, depth + 1, true);
                out.nodes[item].parent = node;
                stack_.push_back(item);
            }
            NodeRec& n = out.nodes[node];
            // Inner containers have already written their items, so the span starting here holds
            // this container's members alone.
            n.a = static_cast<std::uint32_t>(out.items.size());
            if (dict) {
                n.type = Type::Dictionary;
                closeDictionary(out, node, from);
            } else {
                n.type = Type::Array;
                n.b = static_cast<std::uint32_t>(stack_.size() - from);
                for (std::size_t i = from; i < stack_.size(); ++i) {
                    out.nodes[stack_[i]].slot = static_cast<std::uint32_t>(i - from);
                    out.items.push_back(stack_[i]);
                }
            }
            stack_.resize(from);
            return node;
        }
        default:
            break;
    }
    if (c == '+' || c == '-' || c == '.' || isDigit(c)) {
        // A number: [+-] digits [. digits], at least one digit.
        const std::size_t start = pos;
        std::size_t p = pos;
        if (c == '+' || c == '-') ++p;
        bool digits = false, dot = false;
        int d = src.at(p);
        for (;; d = src.at(++p)) {
            if (isDigit(d)) {
                digits = true;
            } else if (d == '.' && !dot) {
                dot = true;
            } else {
                break;
            }
        }
        // Refuses a lone sign or dot, and also "1.2.3", where the scan stops at the second dot,
        // which is not a delimiter.
        if (!digits || !isDelimiter(d)) refuse("malformed number");
        NodeRec& n = out.nodes[node];
        if (dot) {
            n.type = Type::Real;
            n.a = static_cast<std::uint32_t>(out.bytes.size());
            // A real keeps its text as written, sign included, so no precision is lost by
            // converting it here.
            for (std::size_t i = start; i < p; ++i)
                out.bytes.push_back(static_cast<char>(src.at(i)));
            n.b = static_cast<std::uint32_t>(p - start);
            pos = p;
            return node;
        }
        // Integer, in the range of a 64-bit integer as QPDF reads it.
        const bool negative = c == '-';
        std::uint64_t v = 0;
        // The negative side reaches one further, to 2^63. Each digit is checked before it is
        // added: after 922337203685477580 a 7 still fits a positive value, while an 8 is refused
        // there but accepted after a minus sign.
        const std::uint64_t max = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
        for (std::size_t i = start + (c == '+' || c == '-'); i < p; ++i) {
            const unsigned digit = static_cast<unsigned>(src.at(i) - '0');
            if (v > (max - digit) / 10) refuse("integer overflow");
            v = v * 10 + digit;
        }
        n.type = Type::Integer;
        // Negating while still unsigned avoids signed overflow for the lowest value, -2^63.
        n.v = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
        pos = p;
        // The look-ahead moves `q` alone. In [1 2 3] the 1 sees "2" and then no R, so it stays an
        // integer and 2 is parsed next; in [12 0 R] the node becomes a reference with a = 12, b =
        // 0, and `pos` goes past the R. A signed number can't start a reference.
        if (inContainer && isDigit(c)) {
            // "num gen R"?
            std::size_t q = p;
            skipSpace(src, q);
            std::uint64_t gen = 0;
            if (unsignedInt(src, q, gen)) {
                skipSpace(src, q);
                if (src.at(q) == 'R' && isDelimiter(src.at(q + 1))) {
                    if (v == 0 || v > INT_MAX || gen > 65535) refuse("reference out of range");
                    NodeRec& r = out.nodes[node];
                    r.type = Type::Reference;
                    r.a = static_cast<std::uint32_t>(v);
                    r.b = static_cast<std::uint32_t>(gen);
                    // Clears the integer stored above, since the node is no longer a scalar.
                    r.v = 0;
                    pos = q + 1;
                }
            }
        }
        return node;
    }
    const std::string_view word = keyword(src, pos, word_);
    NodeRec& n = out.nodes[node];
    if (word == "true" || word == "false") {
        n.type = Type::Boolean;
        n.v = word == "true";
    } else if (word == "null") {
        n.type = Type::Null;
    } else {
        // Also catches an empty keyword: the end of the input, or a delimiter that can't begin a
        // value, such as a stray ')' or '}'.
        refuse("unexpected token");
    }
    return node;
}

// Stores the name without its slash and with #xx decoded, so /A#42 and /AB give the same bytes and
// count as the same key. `n` stays valid because only `bytes` grows here; the span is kept as an
// offset since that growth may move the text.
void Parser::name(Source& src, std::size_t& pos, ObjectData& out, NodeRec& n) {
    n.type = Type::Name;
    n.a = static_cast<std::uint32_t>(out.bytes.size());
    ++pos;
    for (int c = src.at(pos); !isDelimiter(c); c = src.at(++pos)) {
        if (isUnsure(c)) refuse("unusual byte in a name");
        if (c == '#') {
            const int h = hexValue(src.at(pos + 1));
            const int l = h < 0 ? -1 : hexValue(src.at(pos + 2));
            if (l < 0) refuse("stray # in a name");
            // The delimiter test has already run on the raw byte, so a decoded one such as #20 or
            // #2F becomes part of the name instead of ending it.
            c = h * 16 + l;
            if (c == 0) refuse("#00 in a name");
            pos += 2;
        }
        out.bytes.push_back(static_cast<char>(c));
    }
    n.b = static_cast<std::uint32_t>(out.bytes.size() - n.a);
}

// Drops the outer parentheses but keeps balanced inner ones: (a(b)c) gives a(b)c. `depth` counts
// the open ones, and only the one that brings it to 0 ends the string.
void Parser::literalString(Source& src, std::size_t& pos, ObjectData& out, NodeRec& n) {
    n.type = Type::String;
    n.a = static_cast<std::uint32_t>(out.bytes.size());
    ++pos;
    int depth = 1;
    for (;;) {
        int c = src.at(pos++);
        switch (c) {
            case -1:
                refuse("unterminated string");
            case '(':
                ++depth;
                break;
            case ')':
                if (--depth == 0) {
                    n.b = static_cast<std::uint32_t>(out.bytes.size() - n.a);
                    return;
                }
                break;
            case '\r':
                // An end of line in a string is a newline.
                if (src.at(pos) == '\n') ++pos;
                c = '\n';
                break;
            case '\\': {
                const int e = src.at(pos++);
                switch (e) {
                    case 'n':
                        c = '\n';
                        break;
                    case 'r':
                        c = '\r';
                        break;
                    case 't':
                        c = '\t';
                        break;
                    case 'b':
                        c = '\b';
                        break;
                    case 'f':
                        c = '\f';
                        break;
                    case '(':
                    case ')':
                    case '\\':
                        c = e;
                        break;
                    case '\n':
                        // A backslash before a line end joins the two lines: `continue` goes on to
                        // the next byte of the string and skips the append below.
                        continue;
                    case '\r':
                        if (src.at(pos) == '\n') ++pos;
                        continue;
                    default:
                        // One to three octal digits, ending early at any other byte: \53 followed
                        // by x gives 5 * 8 + 3 = 43, while \400 makes 256 and is refused.
                        if (e >= '0' && e <= '7') {
                            int v = e - '0';
                            for (int k = 0; k < 2 && src.at(pos) >= '0' && src.at(pos) <= '7'; ++k)
                                v = v * 8 + (src.at(pos++) - '0');
                            if (v > 255) refuse("octal escape out of range");
                            c = v;
                        } else {
                            refuse("unusual escape in a string");
                        }
                }
                break;
            }
            default:
                break;
        }
        out.bytes.push_back(static_cast<char>(c));
    }
}

// Pairs digits across white space, holding the first of a pair in `high`. The end of the input is
// no hex digit, so an unclosed string is refused rather than read forever.
void Parser::hexString(Source& src, std::size_t& pos, ObjectData& out, NodeRec& n) {
    n.type = Type::String;
    n.a = static_cast<std::uint32_t>(out.bytes.size());
    ++pos;
    int high = -1;
    for (;;) {
        const int c = src.at(pos++);
        if (c == '>') break;
        if (isSpace(c)) continue;
        const int v = hexValue(c);
        if (v < 0) refuse("bad byte in a hex string");
        if (high < 0) {
            high = v;
        } else {
            out.bytes.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    // An odd last digit counts as if a 0 followed: <486> gives the bytes 0x48 and 0x60.
    if (high >= 0) out.bytes.push_back(static_cast<char>(high * 16));
    n.b = static_cast<std::uint32_t>(out.bytes.size() - n.a);
}

// The dictionary's (key offset, key length, value) triples from the stack
// into items: sorted by key, a repeated key refused, null values dropped.
void Parser::closeDictionary(ObjectData& out, std::uint32_t node, std::size_t from) {
    const std::size_t count = (stack_.size() - from) / 3;
    triples_.clear();
    for (std::size_t i = from; i < stack_.size(); i += 3)
        triples_.push_back({stack_[i], stack_[i + 1], stack_[i + 2]});
    Triple* t = triples_.data();
    // This pointer stays good because nothing is added to `bytes` in this method.
    const char* bytes = out.bytes.data();
    auto key = [bytes](const Triple& x) { return std::string_view(bytes + x.off, x.len); };
    std::sort(t, t + count, [&](const Triple& x, const Triple& y) { return key(x) < key(y); });
    std::uint32_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Sorting has put equal keys side by side, so comparing neighbours is enough. The test
        // precedes the null one, so a repeated key is refused even when one of its values is null.
        if (i > 0 && key(t[i]) == key(t[i - 1])) refuse("repeated dictionary key");
        if (out.nodes[t[i].value].type == Type::Null) continue;
        // Slots count kept entries only: << /B 1 /A null /C 2 >> sorts to A, B, C, drops A, and
        // gives B slot 0 and C slot 1. A reference is kept whatever it may lead to.
        out.nodes[t[i].value].slot = kept++;
        out.items.push_back(t[i].off);
        out.items.push_back(t[i].len);
        out.items.push_back(t[i].value);
    }
    out.nodes[node].b = kept;
}

// Decodes in chunks and checks the limit before each append, so `out` never exceeds it. On false
// it holds the part decoded so far; bytes after the end of the zlib stream are ignored.
bool inflate(std::string_view in, std::size_t limit, std::string& out) {
    out.clear();
    // QPDF's Flate filter given no bytes gives none, silently.
    if (in.empty()) return true;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    // zlib counts input in a uInt, so a longer input is fed in pieces; `fed` is how much has been
    // handed over.
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
    std::size_t fed = z.avail_in;
    char chunk[16384];
    int err = Z_OK;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        err = ::inflate(&z, Z_NO_FLUSH);
        const std::size_t got = sizeof chunk - z.avail_out;
        if (out.size() + got > limit) {
            inflateEnd(&z);
            return false;
        }
        out.append(chunk, got);
        if (err == Z_STREAM_END) break;
        // No progress with the piece used up means only that the next one is due, not that the
        // data are damaged.
        if (err == Z_BUF_ERROR && z.avail_in == 0 && fed < in.size()) {
            const std::size_t more = std::min<std::size_t>(in.size() - fed, UINT_MAX);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
            z.avail_in = static_cast<uInt>(more);
            fed += more;
            continue;
        }
        if (err != Z_OK) break;
        // Room left in the chunk shows that zlib has no output pending, so nothing more can come.
        // With a full chunk there may be more, and the loop goes round again.
        if (z.avail_in == 0 && z.avail_out != 0 && fed >= in.size()) {
            err = Z_BUF_ERROR;  // input ended before the stream did
            break;
        }
    }
    // Releases zlib's state before refuse() throws.
    inflateEnd(&z);
    if (err != Z_STREAM_END) refuse("damaged Flate data");
    return true;
}

// Each row is a filter byte followed by `row` data bytes. With 10 columns of one 1-bit sample, row
// = 17 / 8 = 2 and bpp is raised to 1, so the data must be a multiple of 3 bytes long and shrink
// to two thirds.
void undoPng(std::string& data, int columns, int colors, int bits) {
    const std::size_t bpp =
        std::max<std::size_t>(1, (static_cast<std::size_t>(colors) * bits + 7) / 8);
    const std::size_t row = (static_cast<std::size_t>(columns) * colors * bits + 7) / 8;
    if (row == 0 || data.size() % (row + 1) != 0) refuse("PNG rows do not fill the data");
    const std::size_t rows = data.size() / (row + 1);
    unsigned char* d = reinterpret_cast<unsigned char*>(data.data());
    std::size_t out = 0;
    const unsigned char* prev = nullptr;  // previous decoded row
    for (std::size_t r = 0; r < rows; ++r) {
        const unsigned filter = d[r * (row + 1)];
        const unsigned char* in = d + r * (row + 1) + 1;
        // Row r is written at r * row and read from r * (row + 1) + 1, so writing stays r + 1
        // bytes behind reading, and the previous decoded row is left intact for `prev`.
        unsigned char* cur = d + out;  // decoded in place, behind the input
        for (std::size_t i = 0; i < row; ++i) {
            // The decoded neighbours: a to the left by one whole pixel, b above, c above a. Those
            // outside the image count as 0.
            const unsigned a = i >= bpp ? cur[i - bpp] : 0;
            const unsigned b = prev ? prev[i] : 0;
            const unsigned c = prev && i >= bpp ? prev[i - bpp] : 0;
            unsigned x = in[i];
            switch (filter) {
                case 0:
                    break;
                case 1:
                    x += a;
                    break;
                case 2:
                    x += b;
                    break;
                case 3:
                    x += (a + b) / 2;
                    break;
                case 4: {
                    // The Paeth choice takes the neighbour nearest to a + b - c, ties going to a,
                    // then b. With a = 10, b = 20, c = 15, p is 15, the distances are 5, 5 and 0,
                    // and c is added.
                    const int p = static_cast<int>(a + b) - static_cast<int>(c);
                    const int pa = std::abs(p - static_cast<int>(a));
                    const int pb = std::abs(p - static_cast<int>(b));
                    const int pc = std::abs(p - static_cast<int>(c));
                    x += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                default:
                    refuse("bad PNG filter");
            }
            // Sums wrap modulo 256, as the filters require: 250 + 10 is stored as 4.
            cur[i] = static_cast<unsigned char>(x);
        }
        prev = cur;
        out += row;
    }
    data.resize(out);
}

// Adds to each sample the one of the same colour to its left, in place. Going left to right
// matters, as that neighbour must already be decoded: 5, 1, 1 with one colour becomes 5, 6, 7. The
// first pixel of a row stands as it is. `columns` and `colors` must be above zero, since the row
// length is a divisor; on false the data are unchanged.
bool undoTiff(std::string& data, int columns, int colors) {
    const std::size_t row = static_cast<std::size_t>(columns) * colors;
    if (data.size() % row != 0) return false;
    unsigned char* d = reinterpret_cast<unsigned char*>(data.data());
    for (std::size_t r = 0; r < data.size(); r += row)
        for (std::size_t i = static_cast<std::size_t>(colors); i < row; ++i)
            d[r + i] = static_cast<unsigned char>(d[r + i] + d[r + i - colors]);
    return true;
}

}  // namespace host::cos::reader
