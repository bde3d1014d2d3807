// The colour of an element and how the browser describes it.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "host_services/host_services.h"
#include "palette/cmyk_to_rgb.h"
#include "table/spot_table.h"

namespace {

// Copies the space and seven components, the same count at which DeviceNInks cuts its ink list, so
// an ink's index is also the index of its tint.
ColorSpec_t SpecFrom(const PDEColorSpec& c) {
    ColorSpec_t s{};
    s.space = c.space;
    for (int i = 0; i < 7; ++i) s.comps[i] = c.value.color[i];
    return s;
}

// A 16.16 amount as a whole percentage, rounded half up.
int Percent(ASFixed x) { return static_cast<int>(x / 65536.0 * 100.0 + 0.5); }

// The buffer must hold kBrowserValueSize bytes. An amount of 0x8000 gives 50.5 before the cast and
// prints as 50, padded to three places so the columns line up.
void InkText(const ASFixed ink[4], char* value) {
    std::snprintf(value, kBrowserValueSize, " %3d%%, %3d%%, %3d%%, %3d%%", Percent(ink[0]),
                  Percent(ink[1]), Percent(ink[2]), Percent(ink[3]));
}

ASUns32 InkSwatch(const ASFixed ink[4]) {
    CCmykToRgb convert;
    // Full ink, 0x10000, shifts down to 256 and has to be clamped to 255 first: 255 - 256 would
    // wrap to 255, the value for no ink. 0x8000 gives 128 and so 127.
    auto inverted = [](ASFixed x) { return static_cast<ASUns8>(255 - ClampByte(x >> 8)); };
    return convert.Convert(inverted(ink[0]), inverted(ink[1]), inverted(ink[2]), inverted(ink[3]));
}

// The low 8 bits of the truncation of v x 255.
ASUns32 Channel(float v) { return static_cast<ASUns32>(static_cast<ASInt32>(v * 255.0f)) & 0xFF; }

// A DeviceN colour by its inks: their names joined by " + ", each ink's
// name and tint, and a swatch of the inks laid over one another (each
// ink's process equivalent, from the table or 50 % of every process ink,
// a process ink as itself, times its tint).
void DescribeInks(const std::vector<std::string>& inks, const ASFixed comps[7], char* name,
                  char* value, ASUns32* swatch) {
    std::string names, values;
    double mix[4] = {};
    for (std::size_t i = 0; i < inks.size(); ++i) {
        const std::string& ink = inks[i];
        // Only the swatch uses the clamped tint; the text below prints the component as it came.
        // Indexing comps by i relies on the list holding at most seven inks.
        const double tint = std::clamp(comps[i] / 65536.0, 0.0, 1.0);
        if (i) names += " + ", values += ", ";
        names += ink;
        // The 16 spare bytes take the space, number and percent sign after a name that DeviceNInks
        // has already cut to kBrowserNameSize.
        char part[kBrowserNameSize + 16];
        std::snprintf(part, sizeof part, "%s %d%%", ink.c_str(), Percent(comps[i]));
        values += part;
        static const char* const kProcess[4] = {"Cyan", "Magenta", "Yellow", "Black"};
        ASFixed equiv[4] = {0x8000, 0x8000, 0x8000, 0x8000};
        bool process = false;
        for (int c = 0; c < 4; ++c) {
            if (ink == kProcess[c]) {
                for (int k = 0; k < 4; ++k) equiv[k] = k == c ? 0x10000 : 0;
                process = true;
            }
        }
        // Tested after the texts were extended, so None is still listed with its tint and only the
        // mix goes without it.
        if (ink == "None") continue;  // paints nothing
        if (!process) spotFindCmyk(ink.c_str(), equiv);
        for (int k = 0; k < 4; ++k) mix[k] += tint * (equiv[k] / 65536.0);
    }
    std::snprintf(name, kBrowserNameSize, "%s", names.c_str());
    std::snprintf(value, kBrowserValueSize, "%s", values.c_str());
    ASFixed ink[4];
    // Overlaid inks can add up to more than full coverage: two that each bring 0.75 of cyan make
    // 1.5, which is held at 1.0, or 0x10000.
    for (int k = 0; k < 4; ++k) ink[k] = static_cast<ASFixed>(std::min(mix[k], 1.0) * 65536.0);
    if (swatch) *swatch = InkSwatch(ink);
}

}  // namespace

ASInt32 ClampByte(ASInt32 v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Longer text is cut to fit. For any type without a case here the result is false and the buffer
// stays untouched, so the caller brings its own fallback: DeviceNInks an empty name, DescribeColor
// the family name.
bool CosValueText(CosObj obj, char* text, std::size_t size) {
    // A size of zero would make size - 1 wrap around in the string case.
    if (!text || size == 0) return false;
    switch (CosObjGetType(obj)) {
        case CosInteger:
            std::snprintf(text, size, "%d", static_cast<int>(CosIntegerValue(obj)));
            return true;
        case CosFixed: {
            char digits[kBrowserFixedTextSize] = {};
            ASFixedToCString(CosFixedValue(obj), digits, sizeof digits, 1);
            digits[sizeof digits - 1] = '\0';
            std::snprintf(text, size, "%s", digits);
            return true;
        }
        case CosBoolean:
            std::snprintf(text, size, "%s", CosBooleanValue(obj) ? "true" : "false");
            return true;
        case CosName:
            std::snprintf(text, size, "%s", ASAtomGetString(CosNameValue(obj)));
            return true;
        case CosString: {
            size_t len = 0;
            const char* bytes = CosStringValue(obj, &len);
            // The copy goes by the reported length, since a PDF string may contain NUL bytes, and
            // keeps one byte for the terminator. A null pointer gives an empty text.
            const size_t n = bytes ? std::min(len, size - 1) : 0;
            if (n) std::memcpy(text, bytes, n);
            text[n] = '\0';
            return true;
        }
        default:
            return false;
    }
}

// The list is emptied first, so after a false result it holds nothing from an earlier call.
bool DeviceNInks(PDEColorSpace space, std::vector<std::string>* inks) {
    inks->clear();
    static const ASAtom deviceN = ASAtomFromString("DeviceN");
    if (!space || PDEColorSpaceGetName(space) != deviceN) return false;
    const CosObj arr = PDEColorSpaceGetCosObj(space);
    // The array reads family, names, alternate space, tint transform; the names at index 1 are all
    // that is needed here.
    if (CosObjGetType(arr) != CosArray || CosArrayLength(arr) < 2) return false;
    const CosObj names = CosArrayGet(arr, 1);
    if (CosObjGetType(names) != CosArray) return false;
    // The components a colour carries.
    const ASInt32 n = std::min<ASInt32>(CosArrayLength(names), 7);
    for (ASInt32 i = 0; i < n; ++i) {
        char text[kBrowserNameSize] = "";
        // An unreadable entry is kept as an empty name, because skipping it would pair every later
        // ink with the wrong component.
        if (!CosValueText(CosArrayGet(names, i), text, sizeof text)) text[0] = '\0';
        inks->push_back(text);
    }
    return true;
}

// The run matters only for text, and paintOp is written only for a path; PickColorAt sets it to
// zero for the other kinds.
ColorSpec_t ElementColor(PDEObject element, ASInt32 kind, ASInt32 run, ASInt32* paintOp) {
    PDEGraphicState gs{};
    switch (kind) {
        case kPDEText:
            PDETextRunGetGState(element, run, &gs, sizeof gs);
            return SpecFrom(gs.fillColorSpec);
        case kPDEPath: {
            PDEElementGetGState(element, &gs, sizeof gs);
            const ASUns32 bits = PDEPathGetPaintOp(element);
            if (paintOp) *paintOp = static_cast<ASInt32>(bits);
            // A path both filled and stroked reports its fill; the stroke colour is used only when
            // neither fill bit is set.
            return SpecFrom((bits & (kPDEFill | kPDEEoFill)) ? gs.fillColorSpec
                                                             : gs.strokeColorSpec);
        }
        // An image has no single colour, so only its space is given and the components stay zero.
        case kPDEImage: {
            ColorSpec_t s{};
            s.space = PDEImageGetColorSpace(element);
            return s;
        }
        // Without a space, DescribeColor leaves both texts empty and ColorMatches answers false.
        case kPDEForm:
            return ColorSpec_t{};
        default:
            PDEElementGetGState(element, &gs, sizeof gs);
            return SpecFrom(gs.fillColorSpec);
    }
}

// Both buffers are always written, but the swatch only where a colour is worked out, so the caller
// should set it beforehand. A null swatch is allowed.
void DescribeColor(const ColorSpec_t& spec, char* name, char* value, ASUns32* swatch) {
    name[0] = '\0';
    value[0] = '\0';
    if (!spec.space) return;
    const char* family = ASAtomGetString(PDEColorSpaceGetName(spec.space));
    std::snprintf(name, kBrowserNameSize, "%s", family);
    if (std::strcmp(family, "Separation") == 0) {
        const CosObj arr = PDEColorSpaceGetCosObj(spec.space);
        if (CosObjGetType(arr) != CosArray) return;
        // A short array has no colorant: the name stays "Separation".
        if (CosArrayLength(arr) > 1) {
            char colorant[kBrowserNameSize];
            if (CosValueText(CosArrayGet(arr, 1), colorant, sizeof colorant))
                std::snprintf(name, kBrowserNameSize, "%s", colorant);
        }
        ASFixed ink[4] = {0x8000, 0x8000, 0x8000, 0x8000};
        spotFindCmyk(name, ink);
        InkText(ink, value);
        if (swatch) *swatch = InkSwatch(ink);
        return;
    }
    std::vector<std::string> inks;
    if (DeviceNInks(spec.space, &inks)) {
        DescribeInks(inks, spec.comps, name, value, swatch);
        return;
    }
    // Reached by every family not handled above. One outside the three below, such as ICCBased,
    // keeps this name with an empty value and no swatch.
    std::snprintf(name, kBrowserNameSize, "Process");
    if (std::strcmp(family, "DeviceGray") == 0) {
        const double g = spec.comps[0] / 65536.0;
        std::snprintf(value, kBrowserValueSize, "%.2f", g);
        const ASUns32 v = Channel(static_cast<float>(g));
        // The same byte goes into all three channels: 0.5 gives 127 and a swatch of 0x7F7F7F.
        if (swatch) *swatch = v | v << 8 | v << 16;
    } else if (std::strcmp(family, "DeviceRGB") == 0) {
        const float r = static_cast<float>(spec.comps[0] / 65536.0);
        const float g = static_cast<float>(spec.comps[1] / 65536.0);
        const float b = static_cast<float>(spec.comps[2] / 65536.0);
        std::snprintf(value, kBrowserValueSize, "R = %.2f, G = %.2f, B = %.2f", r, g, b);
        // Red sits in the low byte: R = 1, G = 0.5, B = 0 gives 0x007FFF.
        if (swatch) *swatch = Channel(r) | Channel(g) << 8 | Channel(b) << 16;
    } else if (std::strcmp(family, "DeviceCMYK") == 0) {
        InkText(spec.comps, value);
        if (swatch) *swatch = InkSwatch(spec.comps);
    }
}
