#include "palette/cmyk_to_rgb.h"

#include <algorithm>
#include <array>
#include <bit>

namespace {

constexpr int kByteMax = kCmykByteLevels - 1;

// How an input byte picks grid points on one axis. A byte in the top
// `upper` levels of its step snaps to the next point; below `low` it is
// the full-ink point alone; otherwise it falls between two points, whose
// mean is used. Point k lies at ink step `lastStep` - k, so byte 255 is
// the no-ink end. Cyan snaps only in the top quarter of its step, the
// other axes in the top half; the tables were drawn for exactly these
// windows, so a change here changes every swatch.
struct GridAxis {
    int width;
    int upper;
    int low;
    int lastStep;
    int stride;
};
constexpr int kCyanStride = kCmykMagentaSteps * kCmykYellowSteps;
constexpr GridAxis kCyanAxis{16, 4, 4, kCmykCyanSteps - 1, kCyanStride};
constexpr GridAxis kMagentaAxis{8, 4, 4, kCmykMagentaSteps - 1, kCmykYellowSteps};
constexpr GridAxis kYellowAxis{16, 8, 8, kCmykYellowSteps - 1, 1};

// The grid offsets of the points of one byte. A lone point is given twice:
// summing every combination of the three axes' pairs then counts each
// distinct entry 2^(lone axes) times, so one shift by 3 yields the floor
// of the mean of the distinct entries, and the conversion needs no branch.
struct AxisOffsets {
    ASInt16 first;
    ASInt16 second;
};
using AxisTable = std::array<AxisOffsets, kCmykByteLevels>;

constexpr AxisTable MakeAxisTable(const GridAxis& axis) {
    AxisTable table{};
    for (int v = 0; v < kCmykByteLevels; ++v) {
        const int k = v / axis.width;
        const int f = v % axis.width;
        int p0 = k;
        int p1 = k + 1;
        if (f >= axis.width - axis.upper) {
            p0 = p1;
        } else if (v < axis.low) {
            p1 = p0 = 0;
        }
        table[v] = {static_cast<ASInt16>((axis.lastStep - p0) * axis.stride),
                    static_cast<ASInt16>((axis.lastStep - p1) * axis.stride)};
    }
    return table;
}
constexpr AxisTable kCyanOffsets = MakeAxisTable(kCyanAxis);
constexpr AxisTable kMagentaOffsets = MakeAxisTable(kMagentaAxis);
constexpr AxisTable kYellowOffsets = MakeAxisTable(kYellowAxis);
constexpr int kCornerShift = 3;  // eight corners summed

// The tone curve lifts the shadows: black darkens less than its byte
// says until 200, and from there on it is the identity. Below that it is
// linear between knots every 20 levels.
constexpr int kCurveKnotSpacing = 20;
constexpr int kCurveIdentityFrom = 200;
constexpr int kCurveKnots[] = {0, 46, 80, 100, 114, 127, 140, 153, 167, 183, 200};
static_assert(kCurveKnots[kCurveIdentityFrom / kCurveKnotSpacing] == kCurveIdentityFrom);

// The float nearest to 1/255: factors must reproduce the same float
// products on every compiler, so the value is pinned by its bits.
constexpr ASUns32 kOneOver255Bits = 0x3B808081;

int Clamp(int value) { return std::clamp(value, 0, kByteMax); }

}  // namespace

ASUns8 CmykInkByte(ASFixed ink) {
    return static_cast<ASUns8>(kByteMax - std::clamp(ink >> 8, 0, kByteMax));
}

CCmykToRgb::CCmykToRgb() : m_pfBlack(new float[kCmykPrimaries * kCmykByteLevels]) {
    // The first row takes the tone curve, is scaled to factors in place and
    // copied to the other rows.
    float* curve = m_pfBlack.get();
    for (int knot = 0; knot * kCurveKnotSpacing < kCurveIdentityFrom; ++knot) {
        const float y0 = static_cast<float>(kCurveKnots[knot]);
        const float step = static_cast<float>(kCurveKnots[knot + 1] - kCurveKnots[knot]) /
                           static_cast<float>(kCurveKnotSpacing);
        // In double, j * step + y0 is exact, so each value is rounded to
        // float once, whatever the compiler does with float expressions.
        for (int j = 0; j < kCurveKnotSpacing; ++j)
            curve[knot * kCurveKnotSpacing + j] = static_cast<float>(double(j) * step + y0);
    }
    for (int d = kCurveIdentityFrom; d < kCmykByteLevels; ++d) curve[d] = static_cast<float>(d);

    const float q = std::bit_cast<float>(kOneOver255Bits);
    for (int d = 0; d < kCmykByteLevels; ++d) curve[d] *= q;
    for (int p = 1; p < kCmykPrimaries; ++p)
        std::copy(curve, curve + kCmykByteLevels, curve + p * kCmykByteLevels);
}

float CCmykToRgb::BlackFactor(int primary, ASUns8 d) const {
    return m_pfBlack[primary * kCmykByteLevels + d];
}

ASUns32 CCmykToRgb::Convert(ASUns8 a, ASUns8 b, ASUns8 c, ASUns8 d) const {
    const AxisOffsets ca = kCyanOffsets[a];
    const AxisOffsets mb = kMagentaOffsets[b];
    const AxisOffsets yc = kYellowOffsets[c];
    const int corners[8] = {
        ca.first + mb.first + yc.first,   ca.first + mb.first + yc.second,
        ca.first + mb.second + yc.first,  ca.first + mb.second + yc.second,
        ca.second + mb.first + yc.first,  ca.second + mb.first + yc.second,
        ca.second + mb.second + yc.first, ca.second + mb.second + yc.second,
    };

    ASUns32 result = 0;
    for (int p = 0; p < kCmykPrimaries; ++p) {
        const ASInt8* grid = kCmykCorrection[p];
        int sum = 0;
        for (int corner : corners) sum += grid[corner];
        const int base = p * kCmykChromaticInks;
        const int value = Clamp(kCmykContribution[base][a] + kCmykContribution[base + 1][b] +
                                kCmykContribution[base + 2][c] + (sum >> kCornerShift));
        // No black has the factor 1 exactly and leaves the value as it is,
        // so every colour takes the same road and no branch mispredicts.
        const double factor = m_pfBlack[p * kCmykByteLevels + d];
        result |= static_cast<ASUns32>(value * factor + 0.5) << (8 * p);
    }
    return result;
}
