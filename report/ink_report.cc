/*
 * Turns the shared ink tables into a report and renders it as JSON or CSV text for a host stream.
 * Data moves one way: inkOf copies a table node and its scan notes into a plain entry,
 * spotInkReportFromTable gathers the entries, and a writer formats them without touching the table
 * again. The scan must have filled sepList, processList and the scan notes beforehand. Both
 * writers share the helpers for text, hex, numbers and place names, so the two formats agree on
 * values.
 */
#include "report/ink_report.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "analysis/doc_scan.h"
#include "analysis/page_info.h"
#include "table/spot_color.h"
#include "table/spot_table.h"

namespace {

// Decimals kept for CMYK and opacity: within 0..1 the comment block's four
// significant digits.
constexpr int kDecimals = 4;

struct FoundInName {
    ASUns32 bit;
    const char* name;
};
// The row order is the order of the names in the output. A bit without a row here is dropped
// silently, so a new place needs a row as well.
constexpr FoundInName kFoundIn[] = {
    {foundInPage, "page"},
    {foundInForm, "form"},
    {foundInImage, "image"},
    {foundInPattern, "pattern"},
    {foundInShading, "shading"},
    {foundInSoftMask, "softmask"},
    {foundInAnnotation, "annotation"},
    {foundInGlyph, "glyph"},
};

// The length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8Sequence(const std::string& s, size_t i) {
    // Plain char may be signed; without the cast a byte such as 0xE2 could compare as negative and
    // fail the range tests.
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    if (c < 0x80) return 1;
    size_t len;
    unsigned long cp;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII. A stray
    // continuation byte matches no range and ends in the 0 below.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is refused before its missing bytes are read.
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8Sequence(s, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// A plain decimal, without exponent, in the C locale whatever the host's.
std::string decimal(double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    // Rounding to four places also hides the slight excess of full black: an opacity of 1.0000153
    // prints as 1.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, kDecimals);
    // A number too long for the buffer is written as 0, so the output stays a valid number.
    if (ec != std::errc()) return "0";
    std::string s(buf, end);
    while (s.back() == '0') s.pop_back();
    // Fixed format with decimals always has a point, which stops the zero stripping: 10.0000
    // becomes "10." and then "10", never "1".
    if (s.back() == '.') s.pop_back();
    // A tiny negative such as -0.00001 rounds to "-0.0000" and is stripped to "-0".
    if (s == "-0") s = "0";
    return s;
}

double clip01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Converts to valid UTF-8 first, so bytes from 0x80 up can pass through unescaped; only quotes,
// backslashes and control characters need an escape.
std::string jsonString(const std::string& bytes) {
    const std::string text = inkReportText(bytes);
    std::string out(1, '"');
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

std::vector<const char*> foundInNames(ASUns32 bits) {
    std::vector<const char*> names;
    for (const FoundInName& f : kFoundIn)
        if (bits & f.bit) names.push_back(f.name);
    return names;
}

// The converted flag says which list the node came from: a converted colour gets neither a plate
// nor an owner, whatever its record still holds.
InkReportInk_t inkOf(const SpotNode_t* node, bool converted) {
    const SpotColor_t& r = node->rec;
    InkReportInk_t ink{};
    ink.name = r.name;
    const bool parent = spotIsCmykParent(&r);
    ink.kind = parent                      ? "process"
               : r.code == spotCodeVarnish ? "varnish"
               : r.code == spotCodeBase    ? "base"
                                           : "spot";
    ink.toProcess = converted;
    ink.plate = converted ? kInkReportNone : r.number;
    if (r.merged && !converted)
        for (const SpotNode_t* up = node->prev; up; up = up->prev)
            if (!up->rec.merged) {
                ink.mergedInto = up->rec.name;
                break;
            }
    // Components are 16.16 fixed point: 32768 gives 0.5, and 65536 gives 1.
    for (int i = 0; i < 4; ++i) ink.cmyk[i] = clip01(r.cmykEquiv[i] / 65536.0);
    ink.opacity = r.opacity;
    ink.overprint = r.overprint != 0;
    // The record counts pages from 0.
    ink.firstPage = parent ? kInkReportNone : r.page + 1;
    if (!parent) {
        const auto& found = spotScanNotes().foundIn;
        // Notes are looked up by the ink's raw name bytes; a name the scan did not note gets no
        // bits.
        const auto at = found.find(ink.name);
        ink.foundIn = at == found.end() ? 0 : at->second;
    }
    return ink;
}

// Quotes a field only when it holds a comma, quote or line break, and doubles inner quotes: 5" Red
// becomes "5"" Red".
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out(1, '"');
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Appends each piece in turn.
void put(std::string& out, std::initializer_list<std::string_view> pieces) {
    // The views may point into temporaries that die when the caller's statement ends, so the bytes
    // are copied now and no view is kept.
    for (std::string_view p : pieces) out.append(p.data(), p.size());
}

std::string orNull(int v) { return v == kInkReportNone ? "null" : std::to_string(v); }

}  // namespace

std::string inkReportText(const std::string& bytes) {
    // One invalid byte switches the whole string to the byte-by-byte form. Byte E9 alone becomes
    // C3 A9, the same text as a valid C3 A9, so only the hex tells such names apart.
    if (validUtf8(bytes)) return bytes;
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

InkReport_t spotInkReportFromTable(const char* fileName, ASInt32 pages) {
    InkReport_t report;
    report.file = fileName ? fileName : "";
    report.pages = pages;
    for (const SpotNode_t* n = sepList.head; n; n = n->next) report.inks.push_back(inkOf(n, false));
    for (const SpotNode_t* n = processList.head; n; n = n->next)
        report.inks.push_back(inkOf(n, true));
    report.warnings = spotScanNotes().warnings;
    return report;
}

std::string spotInkReportJson(const InkReport_t& report) {
    std::string o;
    put(o, {"{\n  \"file\": ", jsonString(report.file),
            ",\n  \"pages\": ", std::to_string(report.pages), ",\n  \"inks\": ["});
    // The separator is a bare line break before the first entry and gains a comma afterwards, so
    // no comma trails the last one.
    const char* sep = "\n";
    for (const InkReportInk_t& ink : report.inks) {
        put(o, {sep, "    {\"name\": ", jsonString(ink.name), ", \"name_hex\": \"", hex(ink.name),
                "\", \"kind\": \"", ink.kind, "\", \"plate\": ", orNull(ink.plate),
                ", \"merged_into\": ", ink.mergedInto.empty() ? "null" : jsonString(ink.mergedInto),
                ", \"to_process\": ", ink.toProcess ? "true" : "false", ", \"cmyk\": ["});
        sep = ",\n";
        for (int i = 0; i < 4; ++i) put(o, {i ? ", " : "", decimal(ink.cmyk[i])});
        put(o, {"], \"opacity\": ", decimal(ink.opacity),
                ", \"overprint\": ", ink.overprint ? "true" : "false",
                ", \"first_page\": ", orNull(ink.firstPage), ", \"found_in\": ["});
        const char* comma = "";
        for (const char* where : foundInNames(ink.foundIn)) {
            put(o, {comma, "\"", where, "\""});
            comma = ", ";
        }
        o += "]}";
    }
    // An empty list closes on the same line as [].
    o += report.inks.empty() ? "],\n" : "\n  ],\n";
    o += "  \"warnings\": [";
    sep = "\n";
    for (const std::string& w : report.warnings) {
        put(o, {sep, "    ", jsonString(w)});
        sep = ",\n";
    }
    o += report.warnings.empty() ? "]\n" : "\n  ]\n";
    // Coverage, when it is asked for, goes here as one more member.
    o += "}\n";
    return o;
}

// The cells of each row must keep the header's order. Missing numbers are empty cells here, not
// null, and the file name, page count and warnings are left out.
std::string spotInkReportCsv(const InkReport_t& report) {
    std::string o =
        "name,name_hex,kind,plate,merged_into,to_process,cyan,magenta,yellow,black,opacity,"
        "overprint,first_page,found_in\r\n";
    for (const InkReportInk_t& ink : report.inks) {
        put(o, {csvField(inkReportText(ink.name)), ",", hex(ink.name), ",", ink.kind, ",",
                ink.plate == kInkReportNone ? "" : std::to_string(ink.plate), ",",
                csvField(inkReportText(ink.mergedInto)), ",", ink.toProcess ? "true" : "false"});
        for (double v : ink.cmyk) put(o, {",", decimal(v)});
        put(o, {",", decimal(ink.opacity), ",", ink.overprint ? "true" : "false", ",",
                ink.firstPage == kInkReportNone ? "" : std::to_string(ink.firstPage), ","});
        const char* space = "";
        for (const char* where : foundInNames(ink.foundIn)) {
            // Places are joined by spaces, so this cell needs no quoting.
            put(o, {space, where});
            space = " ";
        }
        o += "\r\n";
    }
    return o;
}

void spotWriteInkReport(PDDoc doc, ASStm stm, ASInt32 format, const char* fileName) {
    // Checked before anything is written, so an unknown format leaves the stream untouched.
    if (format != inkReportJSON && format != inkReportCSV) ASRaise(hostErrBadParm);
    // Only the page count comes from doc; the inks come from the shared table, so doc must be the
    // document that table describes.
    const InkReport_t report = spotInkReportFromTable(fileName, PDDocGetNumPages(doc));
    const std::string text =
        format == inkReportCSV ? spotInkReportCsv(report) : spotInkReportJson(report);
    // A short write raises, though part of the text may already be in the stream.
    if (ASStmWrite(text.data(), 1, text.size(), stm) != text.size()) ASRaise(pdErrWriteFailed);
}
