#include "host/gui/flatten_ps.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace host::gui {
namespace {

std::string number(double v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    std::string s(buf, ec == std::errc() ? end : buf);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// A name of any bytes, as PostScript makes it from a string.
std::string psName(const std::string& name) {
    std::string s = "(";
    for (unsigned char c : name) {
        if (c == '(' || c == ')' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            const char oct[] = {'\\', static_cast<char>('0' + (c >> 6)),
                                static_cast<char>('0' + ((c >> 3) & 7)),
                                static_cast<char>('0' + (c & 7))};
            s.append(oct, 4);
        } else {
            s += static_cast<char>(c);
        }
    }
    return s + ") cvn";
}

// The tint transform: the N tints on the stack become C M Y K, each the
// process tint plus every spot tint times its equivalent, at most 1.
std::string tintTransform(const std::vector<host::sep::Plate>& plates) {
    const int n = static_cast<int>(plates.size());
    std::string p = "{";
    auto put = [&p](const std::string& word) {
        p += ' ';
        p += word;
    };
    for (int out = 0; out < 4; ++out) {
        // `out` results lie above the n tints; the tint of plate i is at
        // depth n - 1 - i below them.
        put(std::to_string(n - 1));
        put("index");
        for (int i = 4; i < n; ++i) {
            const float k = plates[static_cast<size_t>(i)].cmyk[static_cast<size_t>(out)];
            if (k <= 0) continue;
            put(std::to_string(n - 1 - i + out + 1));
            put("index");
            put(number(k));
            put("mul add");
        }
        put("dup 1 gt { pop 1 } if");
    }
    put(std::to_string(n + 4));
    put("4 roll");
    put(std::to_string(n));
    put("{pop} repeat }");
    return p;
}

// ASCII base-85 of the bytes given, appended to a string in lines of at
// most 75 characters, none starting with '%' (a line the job's readers
// could take for a comment).
class Ascii85 {
public:
    explicit Ascii85(std::string& out) : m_out(out) {}
    void put(const unsigned char* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            m_group[m_have++] = data[i];
            if (m_have == 4) group(4);
        }
    }
    void finish() {
        if (m_have) {
            for (int i = m_have; i < 4; ++i) m_group[i] = 0;
            group(m_have);
        }
        m_out += "~>\n";
    }

private:
    void group(int have) {
        const uint32_t v = (uint32_t{m_group[0]} << 24) | (uint32_t{m_group[1]} << 16) |
                           (uint32_t{m_group[2]} << 8) | m_group[3];
        if (have == 4 && v == 0) {
            emit("z", 1);
        } else {
            char c[5];
            uint32_t x = v;
            for (int i = 4; i >= 0; --i) {
                c[i] = static_cast<char>('!' + x % 85);
                x /= 85;
            }
            emit(c, have + 1);
        }
        m_have = 0;
    }
    void emit(const char* c, int n) {
        for (int i = 0; i < n; ++i) {
            if (m_column == 0 && c[i] == '%') {
                m_out += ' ';
                ++m_column;
            }
            m_out += c[i];
            if (++m_column >= 75) {
                m_out += '\n';
                m_column = 0;
            }
        }
    }

    std::string& m_out;
    unsigned char m_group[4] = {};
    int m_have = 0;
    int m_column = 0;
};

// Flate (zlib, its fastest level) of `n` bytes.
std::string compress(const unsigned char* data, std::size_t n) {
    z_stream z{};
    if (deflateInit(&z, 1) != Z_OK) throw host::sep::Error("zlib could not start");
    std::string out(deflateBound(&z, static_cast<uLong>(n)), '\0');
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = reinterpret_cast<unsigned char*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw host::sep::Error("zlib failed");
    return out;
}

// Flate, then base-85, of `n` bytes.
std::string encode(const unsigned char* data, std::size_t n) {
    const std::string packed = compress(data, n);
    std::string text;
    text.reserve(packed.size() * 5 / 4 + packed.size() / 60 + 8);
    Ascii85 a85(text);
    a85.put(reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
    a85.finish();
    return text;
}

// A band is written as pieces of about this many bytes of samples, each an
// image of its own, compressed side by side on up to kThreads threads.
constexpr std::size_t kPieceBytes = 1u << 20;
constexpr unsigned kThreads = 4;

}  // namespace

void writeFlattenedPage(host::sep::Page& page, const std::function<void(std::string_view)>& write) {
    const std::vector<host::sep::Plate>& plates = page.plates();
    const std::size_t n = plates.size();
    const int width = page.width();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * n;
    const int bandRows = static_cast<int>(std::clamp<std::size_t>(
        kFlattenBandBytes / rowBytes, 1, static_cast<std::size_t>(page.height())));
    const double pixel = (page.top() - page.bottom()) / page.height();

    std::string head = "% flattened: the page's separations at ";
    head += number(72 / pixel);
    head += " ppi\ngsave\n[/DeviceN [";
    for (const host::sep::Plate& plate : plates) {
        head += ' ';
        head += psName(plate.name);
    }
    head += " ] /DeviceCMYK ";
    head += tintTransform(plates);
    head += "] setcolorspace\n";
    write(head);
    std::string decode;
    for (std::size_t i = 0; i < n; ++i) decode += " 0 1";

    std::vector<unsigned char> band(static_cast<std::size_t>(bandRows) * rowBytes);
    const int pieceRows =
        static_cast<int>(std::clamp<std::size_t>(kPieceBytes / rowBytes, 1, 1 << 20));
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kThreads);
    for (int row = 0; row < page.height(); row += bandRows) {
        const int rows = std::min(bandRows, page.height() - row);
        page.render(row, rows, band.data());
        // The band's pieces, compressed and encoded a few at a time side by
        // side, written in order.
        const int count = (rows + pieceRows - 1) / pieceRows;
        std::vector<std::future<std::string>> pieces(static_cast<std::size_t>(count));
        auto launch = [&](int j) {
            if (j >= count) return;
            const int at = j * pieceRows;
            const int n = std::min(pieceRows, rows - at);
            pieces[static_cast<std::size_t>(j)] =
                std::async(std::launch::async, [&band, at, n, rowBytes] {
                    return encode(band.data() + static_cast<std::size_t>(at) * rowBytes,
                                  static_cast<std::size_t>(n) * rowBytes);
                });
        };
        // `threads` pieces in flight: the next starts as one is written.
        for (int j = 0; j < static_cast<int>(threads); ++j) launch(j);
        for (int i = 0; i < count; ++i) {
            const int at = static_cast<int>(i) * pieceRows;
            const int n = std::min(pieceRows, rows - at);
            const double top = page.top() - (row + at) * pixel;
            std::string im = "gsave ";
            for (const std::string& word :
                 {number(page.left()), number(top - n * pixel), std::string("translate"),
                  number(width * pixel), number(n * pixel), std::string("scale\n")}) {
                im += word;
                im += ' ';
            }
            im += "<< /ImageType 1 /Width ";
            im += std::to_string(width);
            im += " /Height ";
            im += std::to_string(n);
            im += " /BitsPerComponent 8 /Decode [";
            im += decode;
            im += " ] /ImageMatrix [";
            im += std::to_string(width);
            im += " 0 0 -";
            im += std::to_string(n);
            im += " 0 ";
            im += std::to_string(n);
            im +=
                "]\n   /DataSource currentfile /ASCII85Decode filter /FlateDecode filter >>\n"
                // What the filters leave unread, up to the end line, is skipped.
                "{ image { currentfile 128 string readline { (%TLV-EOD) eq { exit } if } "
                "{ pop exit } ifelse } loop } exec\n";
            write(im);
            const std::string text = pieces[static_cast<std::size_t>(i)].get();
            launch(i + static_cast<int>(threads));
            write(text);
            write("%TLV-EOD\ngrestore\n");
        }
    }
    write("grestore\n");
}

}  // namespace host::gui
