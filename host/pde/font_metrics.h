// Font metrics for text boxes: the glyph widths, ascent and descent of a
// font dictionary, in thousandths of the font size (text space units
// times 1000), and the code width of its strings.
//
// Widths come from the font dictionary (/FirstChar and /Widths, a
// composite font's /W and /DW, a Type 3 font's widths through its font
// matrix). A simple font without /Widths whose /BaseFont is one of the 14
// standard fonts (or a common alias such as Arial) takes the published
// metrics of that font, read from the AFM files of fonts-urw-base35. The
// ascent and descent come from /FontDescriptor, a Type 3 font's /FontBBox,
// or the standard font's metrics ('d' and 'p' where the AFM gives no
// Ascender and Descender); the fallbacks of content_model.h fill the rest.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host::pde {

// The codes first..last, all of one width.
struct WidthRange {
    unsigned first = 0, last = 0;
    double width = 0;
};

struct FontMetrics {
    bool twoByte = false;        // composite font: 2-byte codes
    std::vector<double> widths;  // simple fonts, by code (256 entries)
    // Composite fonts: disjoint ranges in ascending order, as /W gives them
    // (where /W names a code twice, its later entry holds).
    std::vector<WidthRange> cidWidths;
    double defaultWidth = 0;  // composite /DW, simple: missing width
    double ascent = 0;
    double descent = 0;
    double hScale = 1;  // Type 3: FontMatrix[0] * 1000, applied to widths
    double width(unsigned code) const;
};

// The metrics of a font dictionary; never fails (a damaged font gets the
// fallbacks).
std::shared_ptr<const FontMetrics> fontMetrics(QPDFObjectHandle font);
// The metrics for a font no resource names (the fallbacks).
std::shared_ptr<const FontMetrics> fallbackMetrics();

// The folder of the standard fonts' AFM files (Debian's fonts-urw-base35).
std::string afmDirectory();

}  // namespace host::pde
