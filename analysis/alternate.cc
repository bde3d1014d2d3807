/*
 * Classifies a PDF colour space object and converts colour values given in it to CMYK. alternateOf
 * copies what the conversion needs into an Alternate_t, and alternateToCmyk later switches on its
 * kind. The profile and Lab kinds go through a LittleCMS transform to sRGB in toSrgb, and their
 * RGB results then meet DeviceRGB and CalRGB in alternateRgbToCmyk. The profile stream is read
 * afresh on each such conversion. What persists between calls is the atom table and the LittleCMS
 * log handler, both set up on first use.
 */
#include "analysis/alternate.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "analysis/tint_transform.h"

namespace {

// An embedded profile larger than this is not read (its colours fall back
// to the plain conversions).
constexpr size_t kMaxProfileBytes = size_t{4} << 20;
// Converted values this close to 0 or 1 are taken as 0 or 1.
constexpr double kSnap = 1e-6;

struct Names {
    ASAtom deviceCMYK, deviceRGB, deviceGray, calRGB, calGray, lab, iccBased, n, whitePoint, range;
};
const Names& names() {
    // Built on the first call, not at program start. The values are matched to the members of
    // Names by position, so both lists must keep the same order.
    static const Names a{
        ASAtomFromString("DeviceCMYK"), ASAtomFromString("DeviceRGB"),
        ASAtomFromString("DeviceGray"), ASAtomFromString("CalRGB"),
        ASAtomFromString("CalGray"),    ASAtomFromString("Lab"),
        ASAtomFromString("ICCBased"),   ASAtomFromString("N"),
        ASAtomFromString("WhitePoint"), ASAtomFromString("Range"),
    };
    return a;
}

// A NaN fails both comparisons and comes back unchanged, which is why toSrgb tests for finite
// values before it clips.
double clip(double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }


// `count` numbers of the array `obj` into out; false when it is not one.
bool numbersOf(CosObj obj, int count, double* out) {
    // The length must match exactly. A bad element further on leaves the earlier ones already
    // written to out, so callers must not use out after false.
    if (CosObjGetType(obj) != CosArray || CosArrayLength(obj) != count) return false;
    for (int i = 0; i < count; ++i)
        if (!tintNumber(CosArrayGet(obj, i), &out[i])) return false;
    return true;
}

// Swallows LittleCMS messages; failures are noticed through null handles instead.
void silent(cmsContext, cmsUInt32Number, const char*) {}

// The profile's bytes; empty when they cannot be read.
std::string profileBytes(CosObj stream) {
    std::string bytes;
    ASStm stm = nullptr;
    try {
        stm = CosStreamOpenStm(stream, cosOpenFiltered);
        // One byte above the limit is requested so that a stream of exactly 4194304 bytes can be
        // told from a longer one, which fills all 4194305.
        bytes.resize(kMaxProfileBytes + 1);
        size_t got = 0;
        // A read may deliver less than was asked for, so reading goes on until nothing comes or
        // the buffer is full.
        while (got < bytes.size()) {
            const size_t n = ASStmRead(bytes.data() + got, 1, bytes.size() - got, stm);
            if (n == 0) break;
            got += std::min(n, bytes.size() - got);
        }
        bytes.resize(got > kMaxProfileBytes ? 0 : got);
    } catch (const HostError& e) {
        // Still null when opening the stream is what threw.
        if (stm) ASStmClose(stm);
        // Only a bad stream counts as an unreadable profile, which leads to the plain conversion;
        // other host errors go on to the caller.
        if (e.code != cosErrBadStream) throw;
        return {};
    } catch (...) {
        if (stm) ASStmClose(stm);
        throw;
    }
    ASStmClose(stm);
    return bytes;
}

// Takes `in` (in the colour format `format`) from `profile` to sRGB; false
// when LittleCMS cannot. Closes the profile.
bool toSrgb(cmsHPROFILE profile, cmsUInt32Number format, const double* in, double rgb[3]) {
    // Null is accepted so that callers can pass on the result of a failed open without a test of
    // their own.
    if (!profile) return false;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = srgb ? cmsCreateTransform(profile, format, srgb, TYPE_RGB_DBL,
                                                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)
                           : nullptr;
    if (t) {
        cmsDoTransform(t, in, rgb, 1);
        cmsDeleteTransform(t);
    }
    // The profiles are needed only while the transform is being created, so both are closed here
    // whether or not that worked.
    if (srgb) cmsCloseProfile(srgb);
    cmsCloseProfile(profile);
    if (!t) return false;
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(rgb[i])) return false;
        // LittleCMS's white comes out a few ulps short of 1.
        rgb[i] = clip(rgb[i], 0, 1);
        // Makes white exact: 0.9999995 becomes 1, so the later K = 1 - max is 0 and not a trace of
        // ink.
        if (rgb[i] > 1 - kSnap) rgb[i] = 1;
        if (rgb[i] < kSnap) rgb[i] = 0;
    }
    return true;
}

void grayToCmyk(double g, float cmyk[4]) {
    cmyk[0] = cmyk[1] = cmyk[2] = 0;
    cmyk[3] = static_cast<float>(1 - clip(g, 0, 1));
}

}  // namespace

// For example (0.2, 0.4, 0.8) has K = 0.2, C = 0.6 / 0.8 = 0.75, M = 0.4 / 0.8 = 0.5 and Y = 0.
void alternateRgbToCmyk(double r, double g, double b, float cmyk[4]) {
    r = clip(r, 0, 1);
    g = clip(g, 0, 1);
    b = clip(b, 0, 1);
    const double k = 1 - std::max({r, g, b});
    // Black is handled apart because the divisor 1 - k would be zero.
    if (k >= 1) {
        cmyk[0] = cmyk[1] = cmyk[2] = 0;
        cmyk[3] = 1;
        return;
    }
    cmyk[0] = static_cast<float>((1 - r - k) / (1 - k));
    cmyk[1] = static_cast<float>((1 - g - k) / (1 - k));
    cmyk[2] = static_cast<float>((1 - b - k) / (1 - k));
    cmyk[3] = static_cast<float>(k);
}

Alternate_t alternateOf(CosObj space) {
    const Names& a = names();
    Alternate_t alt;
    if (CosObjGetType(space) == CosName) {
        const ASAtom n = CosNameValue(space);
        if (n == a.deviceCMYK) alt.kind = AlternateKind::Cmyk;
        if (n == a.deviceRGB) alt.kind = AlternateKind::Rgb;
        if (n == a.deviceGray) alt.kind = AlternateKind::Gray;
        return alt;
    }
    if (CosObjGetType(space) != CosArray) return alt;
    CosObj family = CosArrayGet(space, 0);
    if (CosObjGetType(family) != CosName) return alt;
    const ASAtom f = CosNameValue(family);
    CosObj params = CosArrayGet(space, 1);
    if (f == a.iccBased) {
        // Today's reading for every ICC-based space but those of 1 or 3
        // components: the outputs are CMYK.
        alt.kind = AlternateKind::Cmyk;
        if (CosObjGetType(params) != CosStream) return alt;
        CosObj n = CosDictGet(params, a.n);
        if (CosObjGetType(n) != CosInteger) return alt;
        const ASInt32 components = CosIntegerValue(n);
        // Any other count keeps the Cmyk set above, as does a missing stream or an N that is not
        // an integer.
        if (components == 3) alt.kind = AlternateKind::IccRgb;
        if (components == 1) alt.kind = AlternateKind::IccGray;
        alt.profile = params;
        return alt;
    }
    if (f == a.calRGB) alt.kind = AlternateKind::Rgb;
    if (f == a.calGray) alt.kind = AlternateKind::Gray;
    if (f == a.lab) {
        if (CosObjGetType(params) != CosDict) return alt;
        if (!numbersOf(CosDictGet(params, a.whitePoint), 3, alt.whitePoint)) return alt;
        // Written as a negated test so that a NaN is refused too. Positive values also keep the
        // sum that cmsXYZ2xyY divides by above zero.
        if (!(alt.whitePoint[0] > 0 && alt.whitePoint[1] > 0 && alt.whitePoint[2] > 0)) return alt;
        CosObj range = CosDictGet(params, a.range);
        // A null Range keeps the default limits, while a malformed one rejects the whole space.
        // The kind is set last, so every early return here leaves None.
        if (CosObjGetType(range) != CosNull && !numbersOf(range, 4, alt.range)) return alt;
        alt.kind = AlternateKind::Lab;
    }
    return alt;
}

bool alternateToCmyk(const Alternate_t& alt, const std::vector<double>& out, float cmyk[4]) {
    // The static's initialiser installs the handler once, on the first call, ahead of any
    // LittleCMS work below.
    static const bool quiet = (cmsSetLogErrorHandler(silent), true);
    (void)quiet;
    // Every false return below leaves these zeros in place.
    for (int i = 0; i < 4; ++i) cmyk[i] = 0;
    switch (alt.kind) {
        case AlternateKind::None:
            return false;
        case AlternateKind::Cmyk:
            if (out.size() < 4) return false;
            for (int i = 0; i < 4; ++i)
                cmyk[i] = static_cast<float>(clip(out[i], -kMaxInk, kMaxInk));
            return true;
        case AlternateKind::Rgb:
            if (out.size() < 3) return false;
            alternateRgbToCmyk(out[0], out[1], out[2], cmyk);
            return true;
        case AlternateKind::Gray:
            if (out.empty()) return false;
            grayToCmyk(out[0], cmyk);
            return true;
        case AlternateKind::IccRgb: {
            if (out.size() < 3) return false;
            const double in[3] = {clip(out[0], 0, 1), clip(out[1], 0, 1), clip(out[2], 0, 1)};
            const std::string bytes = profileBytes(alt.profile);
            cmsHPROFILE p = bytes.empty()
                                ? nullptr
                                : cmsOpenProfileFromMem(bytes.data(),
                                                        static_cast<cmsUInt32Number>(bytes.size()));
            // The samples are passed as RGB, so a profile for another space must not reach the
            // transform. It is closed here because toSrgb closes only the handle it is given.
            if (p && cmsGetColorSpace(p) != cmsSigRgbData) {
                cmsCloseProfile(p);
                p = nullptr;
            }
            double rgb[3];
            // After a failure rgb may be unset or partly written, so all three values are replaced
            // by the inputs.
            if (!toSrgb(p, TYPE_RGB_DBL, in, rgb)) std::copy(in, in + 3, rgb);
            alternateRgbToCmyk(rgb[0], rgb[1], rgb[2], cmyk);
            return true;
        }
        case AlternateKind::IccGray: {
            if (out.empty()) return false;
            const double in[1] = {clip(out[0], 0, 1)};
            const std::string bytes = profileBytes(alt.profile);
            cmsHPROFILE p = bytes.empty()
                                ? nullptr
                                : cmsOpenProfileFromMem(bytes.data(),
                                                        static_cast<cmsUInt32Number>(bytes.size()));
            if (p && cmsGetColorSpace(p) != cmsSigGrayData) {
                cmsCloseProfile(p);
                p = nullptr;
            }
            double rgb[3];
            // The profile's result is a full RGB colour, so unequal channels give C, M or Y ink,
            // whereas the fallback gives K alone.
            if (toSrgb(p, TYPE_GRAY_DBL, in, rgb))
                alternateRgbToCmyk(rgb[0], rgb[1], rgb[2], cmyk);
            else
                grayToCmyk(in[0], cmyk);
            return true;
        }
        case AlternateKind::Lab: {
            if (out.size() < 3) return false;
            const double lab[3] = {clip(out[0], 0, 100), clip(out[1], alt.range[0], alt.range[1]),
                                   clip(out[2], alt.range[2], alt.range[3])};
            const cmsCIEXYZ white{alt.whitePoint[0], alt.whitePoint[1], alt.whitePoint[2]};
            cmsCIExyY wp;
            cmsXYZ2xyY(&wp, &white);
            double rgb[3];
            // Lab has no plain conversion to fall back on, so a failed transform fails the call.
            if (!toSrgb(cmsCreateLab4Profile(&wp), TYPE_Lab_DBL, lab, rgb)) return false;
            alternateRgbToCmyk(rgb[0], rgb[1], rgb[2], cmyk);
            return true;
        }
    }
    return false;
}
