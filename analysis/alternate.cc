#include "analysis/alternate.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "analysis/tint_transform.h"

namespace {

// An ICC profile larger than this is not read (its colours fall back to
// the plain conversions): the largest printer profiles are a few MiB.
constexpr size_t kMaxProfileBytes = size_t{4} << 20;
// Profiles are read in pieces of this size, so that a small one costs no
// more than it holds.
constexpr size_t kProfileReadChunk = size_t{64} << 10;
// A document's output intents beyond this many are not looked at.
constexpr ASInt32 kMaxOutputIntents = 64;
// Converted values this close to 0 or 1 are taken as 0 or 1.
constexpr double kSnap = 1e-6;

struct Names {
    ASAtom deviceCMYK, deviceRGB, deviceGray, calRGB, calGray, lab, iccBased, n, whitePoint, range,
        outputIntents, s, gtsPdfx, destOutputProfile;
};
const Names& names() {
    static const Names a{
        ASAtomFromString("DeviceCMYK"),    ASAtomFromString("DeviceRGB"),
        ASAtomFromString("DeviceGray"),    ASAtomFromString("CalRGB"),
        ASAtomFromString("CalGray"),       ASAtomFromString("Lab"),
        ASAtomFromString("ICCBased"),      ASAtomFromString("N"),
        ASAtomFromString("WhitePoint"),    ASAtomFromString("Range"),
        ASAtomFromString("OutputIntents"), ASAtomFromString("S"),
        ASAtomFromString("GTS_PDFX"),      ASAtomFromString("DestOutputProfile"),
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

void quietLittleCms() {
    static const bool quiet = (cmsSetLogErrorHandler(silent), true);
    (void)quiet;
}

using ObjectKey = std::array<ASUns32, 4>;
ObjectKey keyOf(CosObj obj) { return {obj.doc, obj.num, obj.gen, obj.kind}; }

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

Profile openProfile(const std::string& bytes) {
    if (bytes.empty()) return nullptr;
    return Profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

// A profile of CMYK colours (whether LittleCMS can take colours into it is
// known only once a transform is asked for: a profile without a relative
// colorimetric table still serves through its others).
bool isCmykOutput(cmsHPROFILE p) {
    return p && cmsGetColorSpace(p) == cmsSigCmykData && cmsGetDeviceClass(p) != cmsSigLinkClass &&
           cmsGetDeviceClass(p) != cmsSigAbstractClass;
}

// The decoded bytes of a profile stream; empty when they cannot be read or
// run past kMaxProfileBytes.
std::string profileBytes(CosObj stream) {
    std::string bytes;
    if (CosObjGetType(stream) != CosStream) return bytes;
    ASStm stm = nullptr;
    try {
        stm = CosStreamOpenStm(stream, cosOpenFiltered);
        size_t got = 0;
        while (got <= kMaxProfileBytes) {
            bytes.resize(got + kProfileReadChunk);
            const size_t n = ASStmRead(bytes.data() + got, 1, kProfileReadChunk, stm);
            if (n == 0) break;
            got += std::min(n, kProfileReadChunk);
        }
        bytes.resize(got > kMaxProfileBytes ? 0 : got);
    } catch (const HostError& e) {
        if (stm) ASStmClose(stm);
        if (e.code != cosErrBadStream) throw;
        return {};
    } catch (...) {
        if (stm) ASStmClose(stm);
        throw;
    }
    ASStmClose(stm);
    return bytes;
}

// The default CMYK profile, read from its file at the first need.
struct DefaultProfile {
    std::string path = kDefaultCmykProfile;
    bool loaded = false;
    Profile profile;
};
DefaultProfile& defaultProfile() {
    static DefaultProfile d;
    return d;
}

cmsHPROFILE defaultCmykProfile() {
    DefaultProfile& d = defaultProfile();
    if (d.loaded) return d.profile.get();
    d.loaded = true;
    if (d.path.empty()) return nullptr;
    std::FILE* f = std::fopen(d.path.c_str(), "rb");
    if (!f) return nullptr;
    std::string bytes;
    char chunk[1 << 14];
    size_t n;
    while (bytes.size() <= kMaxProfileBytes && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    std::fclose(f);
    if (bytes.size() > kMaxProfileBytes) return nullptr;
    Profile p = openProfile(bytes);
    if (isCmykOutput(p.get())) d.profile = std::move(p);
    return d.profile.get();
}

// The CMYK profiles a document's conversions may go to, in the order they
// are tried: its output intent's, then the default one (null: none).
using Targets = std::array<cmsHPROFILE, 2>;

// What conversions keep while a scope lives, or for one conversion.
struct Cache {
    // Embedded profiles by stream (null: unreadable), whether an ICC-based
    // space or an output intent names them: each is read once.
    std::map<ObjectKey, Profile> profiles;
    // Where each document's conversions go: its CMYK output intent profile
    // (one of `profiles`) or the default one (null: none).
    std::map<CosDoc, Targets> targets;
    Profile srgb;
    // Transforms by source (kind, profile stream, Lab white point), input
    // format and target (null target: sRGB).
    std::map<std::string, Transform> transforms;
    // Conversions by alternate and outputs.
    std::unordered_map<std::string, std::array<float, 4>> results;
};
Cache* gCache = nullptr;

cmsHPROFILE srgbOf(Cache& c) {
    if (!c.srgb) c.srgb.reset(cmsCreate_sRGBProfile());
    return c.srgb.get();
}

cmsHPROFILE embeddedProfile(Cache& c, CosObj stream) {
    auto hit = c.profiles.find(keyOf(stream));
    if (hit == c.profiles.end())
        hit = c.profiles.emplace(keyOf(stream), openProfile(profileBytes(stream))).first;
    return hit->second.get();
}

// The CMYK profile of `doc`'s output intents: of a GTS_PDFX intent first,
// else of the first intent that has one.
cmsHPROFILE outputIntentProfile(Cache& c, CosDoc doc) {
    if (!doc) return nullptr;
    const Names& a = names();
    CosObj root = CosDocGetRoot(doc);
    if (CosObjGetType(root) != CosDict) return nullptr;
    CosObj intents = CosDictGet(root, a.outputIntents);
    if (CosObjGetType(intents) != CosArray) return nullptr;
    const ASInt32 count = std::min(CosArrayLength(intents), kMaxOutputIntents);
    cmsHPROFILE other = nullptr;
    for (ASInt32 i = 0; i < count; ++i) {
        CosObj intent = CosArrayGet(intents, i);
        if (CosObjGetType(intent) != CosDict) continue;
        CosObj subtype = CosDictGet(intent, a.s);
        const bool pdfx = CosObjGetType(subtype) == CosName && CosNameValue(subtype) == a.gtsPdfx;
        if (!pdfx && other) continue;
        const CosObj profile = CosDictGet(intent, a.destOutputProfile);
        if (CosObjGetType(profile) != CosStream) continue;
        cmsHPROFILE p = embeddedProfile(c, profile);
        if (!isCmykOutput(p)) continue;
        if (pdfx) return p;
        other = p;
    }
    return other;
}

const Targets& targetsOf(Cache& c, CosDoc doc) {
    auto hit = c.targets.find(doc);
    if (hit != c.targets.end()) return hit->second;
    cmsHPROFILE intent = nullptr;
    try {
        intent = outputIntentProfile(c, doc);
    } catch (const HostError& e) {
        // A malformed name in the intents: as without them.
        if (e.code != cosErrExpectedName) throw;
    }
    return c.targets.emplace(doc, Targets{intent, defaultCmykProfile()}).first->second;
}

bool hasTarget(Cache& c, CosDoc doc) {
    const Targets& t = targetsOf(c, doc);
    return t[0] || t[1];
}

// The transform from `source` (colours in `format`) into `target`, or
// into sRGB when target is null; null when LittleCMS cannot make one.
cmsHTRANSFORM transformOf(Cache& c, const std::string& sourceKey, cmsHPROFILE source,
                          cmsUInt32Number format, cmsHPROFILE target) {
    std::string key = sourceKey;
    key.append(reinterpret_cast<const char*>(&format), sizeof format);
    key.append(reinterpret_cast<const char*>(&target), sizeof target);
    auto hit = c.transforms.find(key);
    if (hit != c.transforms.end()) return hit->second.get();
    cmsHTRANSFORM t = nullptr;
    cmsHPROFILE to = target ? target : srgbOf(c);
    if (source && to)
        t = cmsCreateTransform(source, format, to, target ? TYPE_CMYK_DBL : TYPE_RGB_DBL,
                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    c.transforms.emplace(std::move(key), Transform(t));
    return t;
}

// Limits converted values to 0..1, snapped to 0 and 1 within kSnap
// (LittleCMS's white comes out a few ulps short of 1); false when one is
// not a number.
bool limited(double* v, int count) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(v[i])) return false;
        v[i] = clip(v[i], 0, 1);
        if (v[i] > 1 - kSnap) v[i] = 1;
        if (v[i] < kSnap) v[i] = 0;
    }
    return true;
}

void grayToCmyk(double g, float cmyk[4]) {
    cmyk[0] = cmyk[1] = cmyk[2] = 0;
    cmyk[3] = static_cast<float>(1 - clip(g, 0, 1));
}

// A colour `in` (in `format`) of `source` into CMYK: through the first
// target profile that LittleCMS can take it to, else to sRGB and the plain
// RGB conversion. False when neither can be done.
bool convert(Cache& c, const std::string& sourceKey, cmsHPROFILE source, cmsUInt32Number format,
             const double* in, CosDoc doc, float cmyk[4]) {
    for (cmsHPROFILE target : targetsOf(c, doc)) {
        if (!target) continue;
        if (cmsHTRANSFORM t = transformOf(c, sourceKey, source, format, target)) {
            double out[4];
            cmsDoTransform(t, in, out, 1);
            for (double& v : out) v /= 100;  // LittleCMS's CMYK in doubles runs 0..100
            if (limited(out, 4)) {
                for (int i = 0; i < 4; ++i) cmyk[i] = static_cast<float>(out[i]);
                return true;
            }
        }
    }
    cmsHTRANSFORM t = transformOf(c, sourceKey, source, format, nullptr);
    if (!t) return false;
    double rgb[3];
    cmsDoTransform(t, in, rgb, 1);
    if (!limited(rgb, 3)) return false;
    alternateRgbToCmyk(rgb[0], rgb[1], rgb[2], cmyk);
    return true;
}

std::string bytesOf(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

bool rgbToCmyk(Cache& c, const double rgb[3], CosDoc doc, float cmyk[4]) {
    if (hasTarget(c, doc) && convert(c, "sRGB", srgbOf(c), TYPE_RGB_DBL, rgb, doc, cmyk))
        return true;
    alternateRgbToCmyk(rgb[0], rgb[1], rgb[2], cmyk);
    return true;
}

bool labToCmyk(Cache& c, const double whitePoint[3], const double lab[3], CosDoc doc,
               float cmyk[4]) {
    const cmsCIEXYZ white{whitePoint[0], whitePoint[1], whitePoint[2]};
    cmsCIExyY wp;
    cmsXYZ2xyY(&wp, &white);
    Profile profile(cmsCreateLab4Profile(&wp));
    return convert(c, "Lab" + bytesOf(whitePoint, 3 * sizeof(double)), profile.get(), TYPE_Lab_DBL,
                   lab, doc, cmyk);
}

// The ICC-based space's components, limited to its Range, or to `lo`..`hi`
// (three pairs at most) without one.
void iccInputs(const Alternate_t& alt, const std::vector<double>& out, int count,
               const double* defaults, double* in) {
    for (int i = 0; i < count; ++i) {
        const double* r = alt.iccRange ? &alt.iccRanges[2 * i] : &defaults[2 * i];
        in[i] = clip(out[static_cast<size_t>(i)], r[0], r[1]);
    }
}

bool iccToCmyk(Cache& c, const Alternate_t& alt, const std::vector<double>& out, float cmyk[4]) {
    static const double kUnit[6] = {0, 1, 0, 1, 0, 1};
    static const double kLab[6] = {0, 100, -128, 127, -128, 127};
    cmsHPROFILE p = embeddedProfile(c, alt.profile);
    const cmsColorSpaceSignature space = p ? cmsGetColorSpace(p) : cmsColorSpaceSignature{};
    const std::string key = "ICC" + bytesOf(&alt.profile, sizeof alt.profile);
    double in[3];
    if (alt.kind == AlternateKind::IccGray) {
        iccInputs(alt, out, 1, kUnit, in);
        if (space == cmsSigGrayData && convert(c, key, p, TYPE_GRAY_DBL, in, alt.doc, cmyk))
            return true;
        grayToCmyk(out[0], cmyk);
        return true;
    }
    if (space == cmsSigLabData) {
        // The profile's own Lab, as LittleCMS reads it; the colours are Lab
        // whatever becomes of the profile.
        iccInputs(alt, out, 3, kLab, in);
        in[0] = clip(in[0], 0, 100);
        if (convert(c, key, p, TYPE_Lab_DBL, in, alt.doc, cmyk)) return true;
        static const double kD50[3] = {0.9642, 1, 0.8249};
        return labToCmyk(c, kD50, in, alt.doc, cmyk);
    }
    if (space == cmsSigRgbData) {
        iccInputs(alt, out, 3, kUnit, in);
        if (convert(c, key, p, TYPE_RGB_DBL, in, alt.doc, cmyk)) return true;
    }
    const double rgb[3] = {clip(out[0], 0, 1), clip(out[1], 0, 1), clip(out[2], 0, 1)};
    return rgbToCmyk(c, rgb, alt.doc, cmyk);
}

// The key of one conversion: everything of the alternate that it reads,
// and the outputs.
std::string resultKey(const Alternate_t& alt, const std::vector<double>& out) {
    std::string key;
    key.reserve(128);
    key.append(reinterpret_cast<const char*>(&alt.kind), sizeof alt.kind);
    key.append(reinterpret_cast<const char*>(&alt.doc), sizeof alt.doc);
    key.append(reinterpret_cast<const char*>(&alt.profile), sizeof alt.profile);
    key.append(reinterpret_cast<const char*>(alt.whitePoint), sizeof alt.whitePoint);
    key.append(reinterpret_cast<const char*>(alt.range), sizeof alt.range);
    key.append(reinterpret_cast<const char*>(&alt.iccRange), sizeof alt.iccRange);
    key.append(reinterpret_cast<const char*>(alt.iccRanges), sizeof alt.iccRanges);
    const size_t used = std::min<size_t>(out.size(), 3);
    key.append(reinterpret_cast<const char*>(out.data()), used * sizeof(double));
    return key;
}

bool convertAlternate(Cache& c, const Alternate_t& alt, const std::vector<double>& out,
                      float cmyk[4]) {
    switch (alt.kind) {
        case AlternateKind::Rgb: {
            const double rgb[3] = {clip(out[0], 0, 1), clip(out[1], 0, 1), clip(out[2], 0, 1)};
            return rgbToCmyk(c, rgb, alt.doc, cmyk);
        }
        case AlternateKind::IccRgb:
        case AlternateKind::IccGray:
            return iccToCmyk(c, alt, out, cmyk);
        case AlternateKind::Lab: {
            const double lab[3] = {clip(out[0], 0, 100), clip(out[1], alt.range[0], alt.range[1]),
                                   clip(out[2], alt.range[2], alt.range[3])};
            return labToCmyk(c, alt.whitePoint, lab, alt.doc, cmyk);
        }
        default:
            return false;
    }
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

void alternateSetDefaultCmykProfile(const char* path) {
    DefaultProfile& d = defaultProfile();
    d.path = path ? path : kDefaultCmykProfile;
    d.loaded = false;
    d.profile.reset();
    // Kept targets may name the profile just closed.
    if (gCache) gCache->targets.clear(), gCache->transforms.clear(), gCache->results.clear();
}

Alternate_t alternateOf(CosObj space) {
    const Names& a = names();
    Alternate_t alt;
    alt.doc = CosObjGetDoc(space);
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
        if (components == 3) alt.kind = AlternateKind::IccRgb;
        if (components == 1) alt.kind = AlternateKind::IccGray;
        if (components == 1 || components == 3) {
            alt.profile = params;
            alt.iccRange = numbersOf(CosDictGet(params, a.range), 2 * components, alt.iccRanges);
            for (int i = 0; alt.iccRange && i < components; ++i)
                alt.iccRange = alt.iccRanges[2 * i] <= alt.iccRanges[2 * i + 1];
        }
        return alt;
    }
    if (f == a.calRGB) alt.kind = AlternateKind::Rgb;
    if (f == a.calGray) alt.kind = AlternateKind::Gray;
    if (f == a.lab) {
        if (CosObjGetType(params) != CosDict) return alt;
        if (!numbersOf(CosDictGet(params, a.whitePoint), 3, alt.whitePoint)) return alt;
        if (!(alt.whitePoint[0] > 0 && alt.whitePoint[1] > 0 && alt.whitePoint[2] > 0)) return alt;
        CosObj range = CosDictGet(params, a.range);
        if (CosObjGetType(range) != CosNull && !numbersOf(range, 4, alt.range)) return alt;
        alt.kind = AlternateKind::Lab;
    }
    return alt;
}

bool alternateToCmyk(const Alternate_t& alt, const std::vector<double>& out, float cmyk[4]) {
    quietLittleCms();
    for (int i = 0; i < 4; ++i) cmyk[i] = 0;
    switch (alt.kind) {
        case AlternateKind::None:
            return false;
        case AlternateKind::Cmyk:
            if (out.size() < 4) return false;
            for (int i = 0; i < 4; ++i)
                cmyk[i] = static_cast<float>(clip(out[i], -kMaxInk, kMaxInk));
            return true;
        case AlternateKind::Gray:
        case AlternateKind::IccGray:
            if (out.empty()) return false;
            if (alt.kind == AlternateKind::Gray) {
                grayToCmyk(out[0], cmyk);
                return true;
            }
            break;
        case AlternateKind::Rgb:
        case AlternateKind::IccRgb:
        case AlternateKind::Lab:
            if (out.size() < 3) return false;
            break;
    }
    Cache local;
    Cache& c = gCache ? *gCache : local;
    if (!gCache) return convertAlternate(c, alt, out, cmyk);
    const std::string key = resultKey(alt, out);
    if (auto hit = c.results.find(key); hit != c.results.end()) {
        std::copy(hit->second.begin(), hit->second.end(), cmyk);
        return true;
    }
    if (!convertAlternate(c, alt, out, cmyk)) return false;
    c.results.emplace(key, std::array<float, 4>{cmyk[0], cmyk[1], cmyk[2], cmyk[3]});
    return true;
}

AlternateCacheScope::AlternateCacheScope() {
    if (!gCache) {
        gCache = new Cache;
        owner_ = true;
    }
}

AlternateCacheScope::~AlternateCacheScope() {
    if (owner_) {
        delete gCache;
        gCache = nullptr;
    }
}
