// The spot-colour comment block of a print job, from the spot table.
#include "dsc/spot_dsc.h"

#include <locale.h>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "table/spot_table.h"

namespace {

// One formatted line: an escaped name and the rest of the longest line, a
// spot line, which with a 7-byte separation text, four inks of 11 bytes
// ("-3.277e+04"), a full opacity field and the terminator takes 105 bytes.
constexpr size_t kDscLineSize = kDscEscapedNameSize + 128;

constexpr char kBeginLine[] = "%%****Begin SpotComments ****\r";
constexpr char kEndLine[] = "%%****End SpotComments ****\r";

// Formatting in the C locale for as long as the object lives. The host is
// a GUI application that takes the user's locale, and under one with a
// decimal comma "%.4g" would write "0,2", which no reader of the comments
// accepts. uselocale changes only this thread's locale.
struct CNumericLocale {
    locale_t previous = nullptr;
    CNumericLocale() {
        static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
        if (c) previous = uselocale(c);
    }
    ~CNumericLocale() {
        if (previous) uselocale(previous);
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;
};

double inkValue(ASFixed v) { return v / 65536.0; }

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

void dscOpacityText(const char* layerText, float opacity, char* buf) {
    if (layerText && (layerText[0] == 'B' || layerText[0] == 'V'))
        std::snprintf(buf, kDscOpacityTextSize, "-");
    else
        std::snprintf(buf, kDscOpacityTextSize, "%.4g", static_cast<double>(opacity));
}

void spotWriteDsc(PDDoc, ASStm stream) {
    CNumericLocale cLocale;
    char line[kDscLineSize];
    char name[kDscEscapedNameSize];

    dscWriteLine(stream, kBeginLine);
    if (sepList.head || processList.head) {
        const char* prefix = "%%DocumentCustomColors:";
        forEachListed([&](const SpotColor_t& rec) {
            dscEscapeName(rec.name, name);
            std::snprintf(line, sizeof line, "%s (%s)\r", prefix, name);
            dscWriteLine(stream, line);
            prefix = "%%+";
        });
        forEachListed([&](const SpotColor_t& rec) {
            dscEscapeName(rec.name, name);
            std::snprintf(line, sizeof line, "%%%%CMYKCustomColor: %.4g %.4g %.4g %.4g (%s)\r",
                          inkValue(rec.cmykEquiv[0]), inkValue(rec.cmykEquiv[1]),
                          inkValue(rec.cmykEquiv[2]), inkValue(rec.cmykEquiv[3]), name);
            dscWriteLine(stream, line);
        });
    }
    for (const SpotNode_t* n = sepList.head; n; n = n->next) {
        const SpotColor_t& rec = n->rec;
        if (spotIsCmykParent(&rec)) continue;
        char layer[kSpotLayerTextSize];
        char opacity[kDscOpacityTextSize];
        spotFormatLayer(&rec, layer);
        dscOpacityText(layer, rec.opacity, opacity);
        dscEscapeName(rec.name, name);
        std::snprintf(line, sizeof line,
                      "%%TLVQuarkSpotColor: %s (%s) %.4g %.4g %.4g %.4g N %c %s %c - \r", layer,
                      name, inkValue(rec.cmykEquiv[0]), inkValue(rec.cmykEquiv[1]),
                      inkValue(rec.cmykEquiv[2]), inkValue(rec.cmykEquiv[3]),
                      rec.overprint ? 'Y' : 'N', opacity, dscPlateLetter(&rec));
        dscWriteLine(stream, line);
    }
    for (const SpotNode_t* n = processList.head; n; n = n->next) {
        const SpotColor_t& rec = n->rec;
        dscEscapeName(rec.name, name);
        std::snprintf(line, sizeof line,
                      "%%TLVQuarkSpotColor: - (%s) %.4g %.4g %.4g %.4g Y - - - - \r", name,
                      inkValue(rec.cmykEquiv[0]), inkValue(rec.cmykEquiv[1]),
                      inkValue(rec.cmykEquiv[2]), inkValue(rec.cmykEquiv[3]));
        dscWriteLine(stream, line);
    }
    dscWriteLine(stream, kEndLine);
}
