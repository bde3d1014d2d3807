// The alternate space of a Separation or DeviceN space, and the CMYK
// equivalent of a colour given in it.
//
// A spot colour's CMYK equivalent is its tint transform's output at full
// tint, read through the alternate space:
//   - DeviceCMYK, and ICCBased with 4 components (or a component count
//     other than 1 or 3): the first four outputs are cyan, magenta, yellow
//     and black, each limited to -kMaxInk .. kMaxInk;
//   - DeviceRGB and CalRGB: the first three outputs, each limited to 0..1,
//     by the plain conversion K = 1 - max(R, G, B), C = (1 - R - K) /
//     (1 - K), M and Y likewise (C = M = Y = 0 when K = 1);
//   - DeviceGray and CalGray: the first output g, limited to 0..1, gives
//     C = M = Y = 0, K = 1 - g;
//   - ICCBased with 3 or 1 components: the outputs are taken through the
//     embedded profile to sRGB by LittleCMS 2 (relative colorimetric
//     intent), then by the plain RGB conversion; a profile that cannot be
//     read or is not of that colour space falls back to the plain RGB or
//     gray conversion of the outputs;
//   - Lab: the first three outputs (L* limited to 0..100, a* and b* to the
//     space's Range, [-100 100] when absent) are taken from the space's
//     WhitePoint to sRGB by LittleCMS 2 (relative colorimetric), then by
//     the plain RGB conversion.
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
};

// Reads `space` as an alternate; kind None when it is not accepted.
Alternate_t alternateOf(CosObj space);

// The outputs a tint transform gave (in the alternate's components) as
// CMYK. False when there are too few of them for the alternate.
bool alternateToCmyk(const Alternate_t& alt, const std::vector<double>& outputs, float cmyk[4]);

// The plain conversion of RGB (each 0..1) to CMYK described above.
void alternateRgbToCmyk(double r, double g, double b, float cmyk[4]);
