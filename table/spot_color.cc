// Operations on a single spot colour record, and the modified mark.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host_services/host_services.h"
#include "table/spot_color.h"

bool tableModified = false;
bool docDirtySet = false;

namespace {
// The document whose flag the plug-in set last. Only compared, never used:
// it may have closed since.
PDDoc dirtiedDoc = nullptr;
}  // namespace

void spotSetName(SpotColor_t* rec, const char* name) {
    if (!rec) return;
    std::snprintf(rec->name, sizeof rec->name, "%s", name ? name : "");
}

ASFixed spotFixedFromFloat(double v) {
    if (std::isnan(v)) return 0;
    const double fixed = v * 65536.0 + 0.5;
    if (fixed >= 2147483647.0) return INT32_MAX;
    if (fixed <= -2147483648.0) return INT32_MIN;
    return static_cast<ASFixed>(fixed);
}

void spotComputeOpacity(SpotColor_t* rec) {
    if (!rec) return;
    // The scale is 1/65535, not 1/65536, rounded to single precision: stored
    // opacities and printed comments depend on 100 % black reading
    // 1.0000153, so the sum is taken in this order in extended precision
    // with the weights as double constants.
    constexpr float kScale = 1.0f / 65535.0f;
    const long double s = kScale;
    const ASFixed* ink = rec->cmykEquiv;  // C, M, Y, K
    long double sum = ink[2] * s * static_cast<long double>(0.2);
    sum += ink[1] * s * static_cast<long double>(0.35);
    sum += ink[0] * s * static_cast<long double>(0.45);
    sum += ink[3] * s;
    rec->opacity = static_cast<float>(sum);
}

void spotFormatLayer(const SpotColor_t* rec, char* text) {
    if (!text) return;
    text[0] = '\0';
    if (!rec) return;
    const int number = rec->number;
    switch (rec->code) {
        case spotCodePlate:
            std::snprintf(text, kSpotLayerTextSize, "%d", number);
            break;
        case spotCodeProcess:
            std::snprintf(text, kSpotLayerTextSize, "Process");
            break;
        case spotCodeVarnish:
            std::snprintf(text, kSpotLayerTextSize, "%c%d", rec->code, number);
            break;
        default:
            std::snprintf(text, kSpotLayerTextSize, "%c", rec->code);
            break;
    }
    for (size_t n = std::strlen(text); n > 0 && text[n - 1] == ' '; --n) text[n - 1] = '\0';
}

namespace {

// Reads a decimal number as "%d" would, but saturating at the limits of a
// signed 16-bit number: the text may be a hostile stored name, and "%d"
// itself is undefined for digits beyond an int.
ASInt16 readNumber(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    constexpr int kLimit = 0x8000;  // one past INT16_MAX: enough for INT16_MIN
    int value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > kLimit) value = kLimit;
    }
    if (negative) return static_cast<ASInt16>(-value);
    return static_cast<ASInt16>(value < kLimit ? value : kLimit - 1);
}

}  // namespace

bool spotParseLayer(const char* text, SpotColor_t* rec) {
    if (!rec || !text) return false;
    rec->code = text[0] >= '0' && text[0] <= '9' ? spotCodePlate : text[0];
    switch (rec->code) {
        case spotCodePlate:
            rec->number = readNumber(text);
            return rec->number > 0;
        case spotCodeProcess:
            rec->number = 0;
            return true;
        case 'B':
        case 'b':
            rec->code = spotCodeBase;
            rec->opacity = 0;
            rec->number = 0;
            return true;
        case 'V':
        case 'v':
            rec->code = spotCodeVarnish;
            rec->opacity = 0;
            if (text[1] == '\0') {
                rec->number = 0;
                return true;
            }
            rec->number = readNumber(text + 1);
            return rec->number > 0;
        default:
            return false;
    }
}

bool spotIsProcessName(const char* name) {
    static const char* const kProcessNames[] = {"Cyan", "Magenta", "Yellow", "Black"};
    if (!name) return false;
    for (const char* process : kProcessNames)
        if (std::strcmp(name, process) == 0) return true;
    return false;
}

bool spotIsCmykParent(const SpotColor_t* rec) {
    // Asking for the atom without creating it: a host that never made it
    // cannot have handed it to a record.
    ASAtom parent;
    return rec && gCoreHFT && ASAtomExistsForString("CMYKParent", &parent) && rec->csName == parent;
}

bool spotIsSpecial(const SpotColor_t* rec) {
    return rec && (spotIsCmykParent(rec) || rec->code != spotCodePlate || rec->merged);
}

void spotSetModified(bool on) {
    PDDoc doc = nullptr;
    if (gAppViewHFT && gPDModelHFT) {
        if (AVDoc front = AVAppGetActiveDoc()) doc = AVDocGetPDDoc(front);
    }
    if (!doc) {
        docDirtySet = false;
        dirtiedDoc = nullptr;
        tableModified = on;
        return;
    }
    if (on) {
        PDDocSetFlags(doc, PDDocNeedsSave);
        dirtiedDoc = doc;
        if (!docDirtySet) docDirtySet = (PDDocGetFlags(doc) & PDDocNeedsSave) != 0;
        tableModified = true;
    } else {
        // Another document in front may hold unsaved work of its own; its
        // flag is not the plug-in's to clear.
        if (docDirtySet && doc == dirtiedDoc) PDDocClearFlags(doc, PDDocNeedsSave);
        tableModified = false;
        docDirtySet = false;
        dirtiedDoc = nullptr;
    }
}

bool spotIsModified() { return tableModified; }
