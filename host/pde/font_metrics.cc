/*
 * Works out glyph widths, ascent and descent for a PDF font dictionary, in thousandths of the font
 * size. fontMetrics starts from fallback heights and asks each source in turn: a composite font is
 * finished by readComposite, while a simple one reads its descriptor, then /Widths, then its Type
 * 3 matrix or the AFM file of a standard font. The AFM step comes last and fills only what
 * haveHeight and hasWidths show to be still open. FontMetrics::width then answers lookups from the
 * result. Parsed AFM files are cached for the life of the process.
 */
#include "host/pde/font_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <unordered_map>

#include "host/pde/content_model.h"

namespace host::pde {
namespace {

constexpr char kAfmDirectory[] = "/usr/share/fonts/type1/urw-base35";

// What is kept of one AFM file. In byCode, -1 means that the file gives no width for the code,
// which differs from a real width of 0. Glyphs without a code are found through byName only.
struct Afm {
    bool loaded = false;
    std::vector<double> byCode = std::vector<double>(256, -1);
    std::unordered_map<std::string, double> byName;
    double ascent = 0, descent = 0;
};

// The standard 14 and the names files use for them, to the URW file that
// carries the same metrics.
const char* urwFileOf(std::string name) {
    // ABCDEF+Arial,Bold loses its seven-character prefix here and its comma below, and is looked
    // up as Arial-Bold. A plus sign at another position is left alone, and the name then has to
    // match the table as it stands.
    if (const auto plus = name.find('+'); plus == 6) name.erase(0, 7);  // subset tag
    for (char& c : name)
        if (c == ',') c = '-';
    static const std::map<std::string, const char*> files = {
        {"Courier", "NimbusMonoPS-Regular"},
        {"Courier-Bold", "NimbusMonoPS-Bold"},
        {"Courier-Oblique", "NimbusMonoPS-Italic"},
        {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
        {"CourierNew", "NimbusMonoPS-Regular"},
        {"CourierNew-Bold", "NimbusMonoPS-Bold"},
        {"CourierNew-Italic", "NimbusMonoPS-Italic"},
        {"CourierNew-BoldItalic", "NimbusMonoPS-BoldItalic"},
        {"Helvetica", "NimbusSans-Regular"},
        {"Helvetica-Bold", "NimbusSans-Bold"},
        {"Helvetica-Oblique", "NimbusSans-Italic"},
        {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
        {"Arial", "NimbusSans-Regular"},
        {"Arial-Bold", "NimbusSans-Bold"},
        {"Arial-Italic", "NimbusSans-Italic"},
        {"Arial-BoldItalic", "NimbusSans-BoldItalic"},
        {"ArialMT", "NimbusSans-Regular"},
        {"Arial-BoldMT", "NimbusSans-Bold"},
        {"Times-Roman", "NimbusRoman-Regular"},
        {"Times-Bold", "NimbusRoman-Bold"},
        {"Times-Italic", "NimbusRoman-Italic"},
        {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
        {"TimesNewRoman", "NimbusRoman-Regular"},
        {"TimesNewRoman-Bold", "NimbusRoman-Bold"},
        {"TimesNewRoman-Italic", "NimbusRoman-Italic"},
        {"TimesNewRoman-BoldItalic", "NimbusRoman-BoldItalic"},
        {"Symbol", "StandardSymbolsPS"},
        {"ZapfDingbats", "D050000L"},
    };
    auto it = files.find(name);
    return it == files.end() ? nullptr : it->second;
}

// Parses the file on first use and answers from the cache afterwards. The returned reference stays
// valid as the cache grows, because unordered_map does not move its elements.
const Afm& afm(const char* file) {
    static std::unordered_map<std::string, Afm> cache;
    Afm& a = cache[file];
    if (a.loaded) return a;
    // Set before the file is opened, so a missing file is tried only once. Its entry then has no
    // widths, and its heights are the fallback ones.
    a.loaded = true;
    std::ifstream in(std::string(kAfmDirectory) + "/" + file + ".afm");
    std::string line;
    double bboxLow = kFallbackDescent, bboxHigh = kFallbackAscent;
    double asc = 0, desc = 0, dTop = 0, pBottom = 0;
    while (std::getline(in, line)) {
        if (line.rfind("C ", 0) == 0) {
            int code = -1;
            double wx = -1, llx = 0, lly = 0, urx = 0, ury = 0;
            char name[64] = "";
            // A line "C 65 ; WX 700 ; N A ; B ..." stores 700 under code 65 and under the name A.
            // Code -1 marks a glyph outside the font's own encoding, which goes into byName alone.
            // If WX cannot be read, wx stays -1 and the line is skipped.
            std::sscanf(line.c_str(), "C %d ; WX %lf ; N %63s ; B %lf %lf %lf %lf", &code, &wx,
                        name, &llx, &lly, &urx, &ury);
            if (wx < 0) continue;
            if (code >= 0 && code < 256) a.byCode[size_t(code)] = wx;
            a.byName[name] = wx;
            if (std::string(name) == "d") dTop = ury;
            if (std::string(name) == "p") pBottom = lly;
        } else if (line.rfind("Ascender ", 0) == 0) {
            asc = std::atof(line.c_str() + 9);
        } else if (line.rfind("Descender ", 0) == 0) {
            desc = std::atof(line.c_str() + 10);
        } else if (line.rfind("FontBBox ", 0) == 0) {
            double x0, y0, x1, y1;
            if (std::sscanf(line.c_str() + 9, "%lf %lf %lf %lf", &x0, &y0, &x1, &y1) == 4)
                bboxLow = y0, bboxHigh = y1;
        }
    }
    // The file's own Ascender and Descender come first, then the top of "d" and the bottom of "p",
    // then the font box. A value of 0, or one with the wrong sign, counts as absent.
    a.ascent = asc > 0 ? asc : dTop > 0 ? dTop : bboxHigh;
    a.descent = desc < 0 ? desc : pBottom < 0 ? pBottom : bboxLow;
    return a;
}

double number(QPDFObjectHandle h, double otherwise) {
    return h.isNumber() ? h.getNumericValue() : otherwise;
}

// Sets haveHeight only when the descriptor really gives a height, so the caller knows whether
// another source is still needed. Without a numeric /MissingWidth the default width stays as it
// was.
void readDescriptor(QPDFObjectHandle font, FontMetrics& m, bool* haveHeight) {
    QPDFObjectHandle fd = font.getKey("/FontDescriptor");
    if (!fd.isDictionary()) return;
    const double asc = number(fd.getKey("/Ascent"), 0);
    const double desc = number(fd.getKey("/Descent"), 0);
    if (asc != 0 || desc != 0) {
        m.ascent = asc;
        m.descent = desc;
        *haveHeight = true;
    } else if (QPDFObjectHandle bbox = fd.getKey("/FontBBox");
               bbox.isArray() && bbox.getArrayNItems() == 4) {
        // Ascent and Descent both 0 say nothing; the glyphs' box does.
        const double y0 = number(bbox.getArrayItem(1), 0), y1 = number(bbox.getArrayItem(3), 0);
        if (std::max(y0, y1) > std::min(y0, y1)) {
            m.ascent = std::max(y0, y1);
            m.descent = std::min(y0, y1);
            *haveHeight = true;
        }
    }
    m.defaultWidth = number(fd.getKey("/MissingWidth"), m.defaultWidth);
}

// Ranges that may overlap, in the order given, as disjoint ranges in
// ascending order where a later range wins over an earlier one: a sweep
// over the ranges' ends, O(n log n) whatever the ranges span.
std::vector<WidthRange> disjointRanges(const std::vector<WidthRange>& given) {
    // One end of a range. A range 5 to 6 opens at 5 and closes at 7, so that at each position the
    // open set is right for the codes from there to the next edge.
    struct Edge {
        unsigned long pos;  // a range's first code, or one past its last
        bool opens;
        std::size_t index;
    };
    std::vector<Edge> edges;
    edges.reserve(given.size() * 2);
    for (std::size_t i = 0; i < given.size(); ++i) {
        edges.push_back({given[i].first, true, i});
        edges.push_back({given[i].last + 1ul, false, i});
    }
    // The order among edges at the same position does not matter, since the whole group is applied
    // before a width is read. This relies on each range having first no greater than last, which
    // readComposite ensures.
    std::sort(edges.begin(), edges.end(),
              [](const Edge& a, const Edge& b) { return a.pos < b.pos; });
    std::set<std::size_t> open;  // by their order in /W: the last one wins
    std::vector<WidthRange> out;
    for (std::size_t i = 0; i < edges.size();) {
        const unsigned long pos = edges[i].pos;
        for (; i < edges.size() && edges[i].pos == pos; ++i) {
            if (edges[i].opens)
                open.insert(edges[i].index);
            else
                open.erase(edges[i].index);
        }
        if (open.empty() || i == edges.size()) continue;
        // The highest index is the range given last. With 0 to 10 at 500 followed by 5 to 6 at
        // 300, the sweep yields 0 to 4 at 500, 5 to 6 at 300 and 7 to 10 at 500.
        const double width = given[*open.rbegin()].width;
        const auto last = unsigned(edges[i].pos - 1);
        // Neighbours that touch and have equal widths are joined; a gap between them keeps them
        // apart, so its codes still get the default width.
        if (!out.empty() && out.back().width == width && out.back().last + 1ul == pos)
            out.back().last = last;
        else
            out.push_back({unsigned(pos), last, width});
    }
    return out;
}

void readComposite(QPDFObjectHandle font, FontMetrics& m, bool* haveHeight) {
    m.twoByte = true;
    // The PDF default for /DW, kept if there is no usable descendant font.
    m.defaultWidth = 1000;
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() < 1) return;
    QPDFObjectHandle cid = descendants.getArrayItem(0);
    if (!cid.isDictionary()) return;
    m.defaultWidth = number(cid.getKey("/DW"), 1000);
    readDescriptor(cid, m, haveHeight);
    // readDescriptor may have replaced the default with /MissingWidth. For a composite font /DW
    // decides, so it is put back.
    m.defaultWidth = number(cid.getKey("/DW"), 1000);
    QPDFObjectHandle w = cid.getKey("/W");
    if (!w.isArray()) return;
    const int n = w.getArrayNItems();
    // Entries are "c [w1 w2 ...]" or "cfirst clast w"; codes past kMaxCode
    // are cut off. A range stays one range however many codes it spans.
    constexpr unsigned kMaxCode = 0xFFFF;
    std::vector<WidthRange> given;
    // For [120 [500 600] 200 300 700], the first pass takes two items and gives 120 the width 500
    // and 121 the width 600; the second takes three and gives 200 to 300 the width 700. An item
    // that fits neither form ends the reading, and the ranges found so far are kept.
    for (int i = 0; i + 1 < n;) {
        QPDFObjectHandle first = w.getArrayItem(i);
        QPDFObjectHandle next = w.getArrayItem(i + 1);
        if (!first.isNumber()) break;
        const double c0 = first.getNumericValue();
        if (c0 < 0 || c0 > kMaxCode) break;
        if (next.isArray()) {
            const int k = next.getArrayNItems();
            for (int j = 0; j < k && c0 + j <= kMaxCode; ++j) {
                const unsigned c = unsigned(c0) + unsigned(j);
                given.push_back({c, c, number(next.getArrayItem(j), 0)});
            }
            i += 2;
        } else if (i + 2 < n && next.isNumber()) {
            const double c1 = std::min<double>(next.getNumericValue(), kMaxCode);
            if (c1 >= c0)
                given.push_back({unsigned(c0), unsigned(c1), number(w.getArrayItem(i + 2), 0)});
            // A range that ends before it starts adds nothing, but its three items are still
            // consumed so that the next entry is read from its proper place.
            i += 3;
        } else {
            break;
        }
    }
    m.cidWidths = disjointRanges(given);
}

}  // namespace

std::string afmDirectory() { return kAfmDirectory; }

// The search finds the first range that starts after the code, so only the one before it can hold
// the code. With ranges 0 to 4 and 7 to 10, code 5 leads to the first, lies past its end and gets
// the default. This needs cidWidths sorted and disjoint, as disjointRanges leaves them. Only
// simple fonts are scaled by hScale.
double FontMetrics::width(unsigned code) const {
    if (twoByte) {
        auto it = std::upper_bound(cidWidths.begin(), cidWidths.end(), code,
                                   [](unsigned c, const WidthRange& r) { return c < r.first; });
        if (it == cidWidths.begin() || code > std::prev(it)->last) return defaultWidth;
        return std::prev(it)->width;
    }
    const double w = code < widths.size() ? widths[code] : -1;
    return (w < 0 ? defaultWidth : w) * hScale;
}

// Built once and shared by all callers, hence const.
std::shared_ptr<const FontMetrics> fallbackMetrics() {
    static const auto fallback = [] {
        auto m = std::make_shared<FontMetrics>();
        m->widths.assign(256, -1);
        m->defaultWidth = kFallbackWidth;
        m->ascent = kFallbackAscent;
        m->descent = kFallbackDescent;
        return m;
    }();
    return fallback;
}

std::shared_ptr<const FontMetrics> fontMetrics(QPDFObjectHandle font) {
    auto m = std::make_shared<FontMetrics>();
    m->widths.assign(256, -1);
    m->ascent = kFallbackAscent;
    m->descent = kFallbackDescent;
    if (!font.isDictionary()) {
        m->defaultWidth = kFallbackWidth;
        return m;
    }
    bool haveHeight = false;
    const std::string subtype =
        font.getKey("/Subtype").isName() ? font.getKey("/Subtype").getName() : "";
    if (subtype == "/Type0") {
        readComposite(font, *m, &haveHeight);
        return m;
    }
    readDescriptor(font, *m, &haveHeight);
    QPDFObjectHandle widths = font.getKey("/Widths");
    const bool hasWidths = widths.isArray();
    if (hasWidths) {
        const double first = number(font.getKey("/FirstChar"), 0);
        const int n = widths.getArrayNItems();
        for (int i = 0; i < n; ++i) {
            // /FirstChar may be negative or large, so each code is checked before it becomes an
            // index. An entry that is not a number is stored as 0, not -1, and so does not take
            // the default width.
            const double code = first + i;
            if (code >= 0 && code < 256)
                m->widths[size_t(code)] = number(widths.getArrayItem(i), 0);
        }
    }
    if (subtype == "/Type3") {
        QPDFObjectHandle fm = font.getKey("/FontMatrix");
        double a = 0.001, d = 0.001;
        if (fm.isArray() && fm.getArrayNItems() == 6) {
            a = number(fm.getArrayItem(0), a);
            d = number(fm.getArrayItem(3), d);
        }
        // Type 3 widths are in the font's own glyph space. A matrix with 0.01 as its first number
        // gives hScale 10, so width() turns a stored 50 into 500 thousandths.
        m->hScale = a * 1000;
        QPDFObjectHandle bbox = font.getKey("/FontBBox");
        if (bbox.isArray() && bbox.getArrayNItems() == 4) {
            const double y0 = number(bbox.getArrayItem(1), 0) * d * 1000;
            const double y1 = number(bbox.getArrayItem(3), 0) * d * 1000;
            // A negative vertical scale turns the box upside down, so the ends are ordered after
            // scaling.
            m->descent = std::min(y0, y1);
            m->ascent = std::max(y0, y1);
            if (m->ascent > m->descent) haveHeight = true;
        }
        return m;
    }
    const char* urw = nullptr;
    if (QPDFObjectHandle base = font.getKey("/BaseFont"); base.isName())
        urw = urwFileOf(base.getName().substr(1));
    if (urw) {
        const Afm& a = afm(urw);
        // Widths in the PDF win over the AFM's, which then supplies at most the heights.
        if (!hasWidths) {
            m->widths = a.byCode;
            // /Differences give glyph names; their widths are the AFM's.
            QPDFObjectHandle enc = font.getKey("/Encoding");
            QPDFObjectHandle diffs =
                enc.isDictionary() ? enc.getKey("/Differences") : QPDFObjectHandle::newNull();
            if (diffs.isArray()) {
                // A number sets the current code and each name uses it and moves on: [65 /B /C]
                // gives 65 the width of B and 66 that of C. A name the AFM lacks resets its code
                // to -1, so the default applies instead of the width from the built-in encoding.
                int code = 0;
                const int n = diffs.getArrayNItems();
                for (int i = 0; i < n; ++i) {
                    QPDFObjectHandle item = diffs.getArrayItem(i);
                    if (item.isNumber()) {
                        code = int(item.getNumericValue());
                    } else if (item.isName()) {
                        if (code >= 0 && code < 256) {
                            auto it = a.byName.find(item.getName().substr(1));
                            m->widths[size_t(code)] = it == a.byName.end() ? -1 : it->second;
                        }
                        ++code;
                    }
                }
            }
            if (m->defaultWidth == 0) m->defaultWidth = kFallbackWidth;
        }
        if (!haveHeight) {
            m->ascent = a.ascent;
            m->descent = a.descent;
        }
    } else if (!hasWidths && m->defaultWidth == 0) {
        // Not a standard font, and neither /Widths nor /MissingWidth helped; without this, glyphs
        // would have no width at all.
        m->defaultWidth = kFallbackWidth;
    }
    return m;
}

}  // namespace host::pde
