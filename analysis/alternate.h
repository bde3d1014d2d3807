// The alternate space of a Separation or DeviceN space, and the CMYK
// equivalent of a colour given in it.
//
// A spot colour's CMYK equivalent is its tint transform's output at full
// tint, read through the alternate space. Inputs are first limited to the
// space's own ranges: RGB and gray components to 0..1, an ICC-based
// space's components to its Range (0..1 each when absent; for a profile of
// the Lab colour space L* 0..100, a* and b* -128..127), a Lab space's L* to
// 0..100 and a* and b* to its Range ([-100 100 -100 100] when absent).
//   - DeviceCMYK, and ICCBased with 4 components (or a component count
//     other than 1 or 3): the first four outputs are cyan, magenta, yellow
//     and black, each limited to -kMaxInk .. kMaxInk;
//   - DeviceGray and CalGray: the first output g gives C = M = Y = 0,
//     K = 1 - g (a gray stays on the black plate);
//   - DeviceRGB and CalRGB (taken as sRGB), Lab (from its WhitePoint), and
//     ICCBased of 3 or 1 components (through the embedded profile, which
//     may be of the RGB, Lab or gray colour space): converted by LittleCMS
//     2 with the relative colorimetric intent into the document's CMYK
//     profile, each ink limited to 0..1. The CMYK profile is the
//     DestOutputProfile of the document's output intent, when one is a
//     CMYK profile (a GTS_PDFX intent first, then the first other), else,
//     or where LittleCMS cannot convert into that one, the default CMYK
//     profile (kDefaultCmykProfile);
//   - without a usable CMYK profile: to sRGB (limited to 0..1; RGB as it
//     is), then the plain conversion K = 1 - max(R, G, B), C = (1 - R - K)
//     / (1 - K), M and Y likewise (C = M = Y = 0 when K = 1);
//   - an ICC-based space whose profile cannot be read, or is not of the
//     colour space its component count says: converted as DeviceRGB or
//     DeviceGray.
// Anything else (a Pattern, Indexed, DeviceN or unknown alternate) is not
// accepted.
#pragma once

#include <vector>

#include "host_services/host_services.h"

enum class AlternateKind { None, Cmyk, Rgb, Gray, IccRgb, IccGray, Lab };

struct Alternate_t {
    AlternateKind kind = AlternateKind::None;
    CosObj profile{};                          // the ICC profile stream, for IccRgb and IccGray
    double whitePoint[3] = {};                 // XYZ, for Lab
    double range[4] = {-100, 100, -100, 100};  // a* and b*, for Lab
    // The ICCBased space's Range (L*, a*, b* for a Lab profile), when it
    // gives one for each component.
    bool iccRange = false;
    double iccRanges[6] = {};
    CosDoc doc = nullptr;  // the document whose output intent applies
};

// The CMYK profile taken when a document has no CMYK output intent: the
// generic SWOP profile Ghostscript ships (Debian's libgs-common).
constexpr char kDefaultCmykProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Reads `space` as an alternate; kind None when it is not accepted.
Alternate_t alternateOf(CosObj space);

// The outputs a tint transform gave (in the alternate's components) as
// CMYK. False when there are too few of them for the alternate.
bool alternateToCmyk(const Alternate_t& alt, const std::vector<double>& outputs, float cmyk[4]);

// The plain conversion of RGB (each 0..1) to CMYK described above.
void alternateRgbToCmyk(double r, double g, double b, float cmyk[4]);

// The default CMYK profile's file from now on: `path`, "" for none (the
// plain conversions then stand wherever a document has no CMYK output
// intent), null for kDefaultCmykProfile again. The file is read once, at
// the first conversion that needs it.
void alternateSetDefaultCmykProfile(const char* path);

// While one lives, each ICC profile is read once, each pair of profiles
// gives one LittleCMS transform, and each (alternate, outputs) is
// converted once: a space shared by many pages costs one conversion. A
// scan holds one for its whole run (the document does not change
// meanwhile); one made while another lives adds nothing.
struct AlternateCacheScope {
    AlternateCacheScope();
    ~AlternateCacheScope();
    AlternateCacheScope(const AlternateCacheScope&) = delete;
    AlternateCacheScope& operator=(const AlternateCacheScope&) = delete;

private:
    bool owner_ = false;
};
