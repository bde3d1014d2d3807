// The spot-colour comment block of a print job, from the spot table.
#include "dsc/spot_dsc.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "table/spot_table.h"

namespace {

// One formatted line: an escaped name and the rest of the longest line, a
// spot line, which with a 7-byte separation text, four inks of 10 bytes
// (" 1.526e-05"), a full opacity field and the terminator takes 101 bytes.
constexpr size_t kDscLineSize = kDscEscapedNameSize + 128;

constexpr char kBeginLine[] = "%%****Begin SpotComments ****\r";
constexpr char kEndLine[] = "%%****End SpotComments ****\r";

// An ink as the block writes it: DSC's custom-colour values run from 0 to
// 1, and every renderer clips them so; the table keeps what the colour
// space gave.
double inkValue(ASFixed v) {
    const double x = v / 65536.0;
    return x < 0 ? 0 : x > 1 ? 1 : x;
}

// A line put together piece by piece: the block has four lines per colour,
// and formatting each through snprintf cost more than the rest of the
// block together.
struct Line {
    char text[kDscLineSize];
    size_t size = 0;
    Line() {}  // the text is written before it is read
    Line& add(const char* piece, size_t n) {
        std::memcpy(text + size, piece, n);
        size += n;
        return *this;
    }
    Line& add(const char* piece) { return add(piece, std::strlen(piece)); }
    Line& add(char c) {
        text[size++] = c;
        return *this;
    }
    Line& number(double v) {
        size += dscNumberText(v, text + size);
        return *this;
    }
    Line& inks(const ASFixed cmyk[4]) {
        for (int i = 0; i < 4; ++i) add(' ').number(inkValue(cmyk[i]));
        return *this;
    }
    void write(ASStm stream) { ASStmWrite(text, size, 1, stream); }
};

// The records the block lists, in its order: the separation list without
// the process parents, then the process list.
template <class F>
void forEachListed(F&& f) {
    for (const SpotNode_t* n = sepList.head; n; n = n->next)
        if (!spotIsCmykParent(&n->rec)) f(n->rec);
    for (const SpotNode_t* n = processList.head; n; n = n->next) f(n->rec);
}

}  // namespace

size_t dscEscapeName(const char* name, char* out) {
    // PostScript's named string escapes, and the letter each is written with.
    static const char kNamed[] = "\\\n\r\t\b\f";
    static const char kLetters[] = "\\nrtbf";
    // A PostScript string may hold balanced parentheses as they are; one
    // without its partner within the name would end the string early (or
    // swallow what follows), so it alone is escaped.
    size_t length = 0;
    while (length < kSpotNameSize - 1 && name[length] != '\0') ++length;
    bool lone[kSpotNameSize] = {};
    size_t open[kSpotNameSize];
    size_t opened = 0;
    for (size_t i = 0; i < length; ++i) {
        if (name[i] == '(') {
            open[opened++] = i;
        } else if (name[i] == ')') {
            if (opened > 0)
                --opened;
            else
                lone[i] = true;
        }
    }
    for (size_t k = 0; k < opened; ++k) lone[open[k]] = true;

    size_t o = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (lone[i]) {
            out[o++] = '\\';
            out[o++] = static_cast<char>(c);
        } else if (const void* hit = std::memchr(kNamed, c, sizeof kNamed - 1)) {
            out[o++] = '\\';
            out[o++] = kLetters[static_cast<const char*>(hit) - kNamed];
        } else if (c < 0x20 || c == 0x7F) {
            o += static_cast<size_t>(std::snprintf(out + o, 5, "\\%03o", c));
        } else {
            out[o++] = static_cast<char>(c);
        }
    }
    out[o] = '\0';
    return o;
}

void dscWriteLine(ASStm stream, const char* text) {
    ASStmWrite(text, std::strlen(text), 1, stream);
}

char dscPlateLetter(const SpotColor_t* rec) {
    static const char kPlates[] = "CMYK";
    if (!rec || rec->code != spotCodePlate || rec->number < 1) return '-';
    if (rec->number >= 5) return 'K';
    return kPlates[rec->number - 1];
}

size_t dscNumberText(double value, char* out) {
    // The shortest form within four significant digits, as "%.4g" writes
    // it in the C locale, whatever the process's locale.
    const auto result =
        std::to_chars(out, out + kDscNumberTextSize - 1, value, std::chars_format::general, 4);
    *result.ptr = '\0';
    return static_cast<size_t>(result.ptr - out);
}

void dscOpacityText(const char* layerText, float opacity, char* buf) {
    if (layerText && (layerText[0] == 'B' || layerText[0] == 'V')) {
        buf[0] = '-';
        buf[1] = '\0';
    } else {
        dscNumberText(static_cast<double>(opacity), buf);
    }
}

void spotWriteDsc(PDDoc, ASStm stream) {
    char name[kDscEscapedNameSize];

    dscWriteLine(stream, kBeginLine);
    if (sepList.head || processList.head) {
        const char* prefix = "%%DocumentCustomColors:";
        forEachListed([&](const SpotColor_t& rec) {
            const size_t n = dscEscapeName(rec.name, name);
            Line().add(prefix).add(" (").add(name, n).add(")\r").write(stream);
            prefix = "%%+";
        });
        forEachListed([&](const SpotColor_t& rec) {
            const size_t n = dscEscapeName(rec.name, name);
            Line()
                .add("%%CMYKCustomColor:")
                .inks(rec.cmykEquiv)
                .add(" (")
                .add(name, n)
                .add(")\r")
                .write(stream);
        });
    }
    for (const SpotNode_t* n = sepList.head; n; n = n->next) {
        const SpotColor_t& rec = n->rec;
        if (spotIsCmykParent(&rec)) continue;
        char layer[kSpotLayerTextSize];
        char opacity[kDscOpacityTextSize];
        spotFormatLayer(&rec, layer);
        dscOpacityText(layer, rec.opacity, opacity);
        const size_t length = dscEscapeName(rec.name, name);
        Line()
            .add("%TLVQuarkSpotColor: ")
            .add(layer)
            .add(" (")
            .add(name, length)
            .add(')')
            .inks(rec.cmykEquiv)
            .add(" N ")
            .add(rec.overprint ? 'Y' : 'N')
            .add(' ')
            .add(opacity)
            .add(' ')
            .add(dscPlateLetter(&rec))
            .add(" - \r")
            .write(stream);
    }
    for (const SpotNode_t* n = processList.head; n; n = n->next) {
        const SpotColor_t& rec = n->rec;
        const size_t length = dscEscapeName(rec.name, name);
        Line()
            .add("%TLVQuarkSpotColor: - (")
            .add(name, length)
            .add(')')
            .inks(rec.cmykEquiv)
            .add(" Y - - - - \r")
            .write(stream);
    }
    dscWriteLine(stream, kEndLine);
}
