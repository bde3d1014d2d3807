// The CMYK display conversion: the anchor values of its generated tables,
// the grid points each input byte reads, the black factors and the
// reference colours of the solid inks and their overprints.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "palette/cmyk_to_rgb.h"

namespace {

// Bytes run opposite to ink: 255 is no ink and 0 is full ink. The anchors are 16 apart except the
// last, since a byte stops at 255, so the final interval is only 15 wide.
constexpr int kAnchorBytes[] = {0,   16,  32,  48,  64,  80,  96,  112, 128,
                                144, 160, 176, 192, 208, 224, 240, 255};
constexpr int kAnchors = std::size(kAnchorBytes);

// values[i] is the table's value at byte kAnchorBytes[i]. The name gives the primary and the input
// byte that feeds it, so "G<-b" is the second input's share of green.
struct AnchorRow {
    const char* name;
    int values[kAnchors];
};
// The rows must keep the order of kCmykContribution, because the tests use one index for both: the
// three inputs of red, then of green, then of blue. The last column is paper white before
// correction, for example 225 + 19 + 3 = 247 for red.
constexpr AnchorRow kContributionAnchors[kCmykContributionTables] = {
    {"R<-a", {0, 20, 40, 61, 77, 92, 107, 120, 133, 145, 158, 170, 182, 193, 204, 214, 225}},
    {"R<-b", {0, 2, 5, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 19, 19, 19}},
    {"R<-c", {0, 1, 2, 3, 4, 4, 4, 5, 5, 5, 4, 4, 4, 3, 3, 3, 3}},
    {"G<-a", {0, 4, 9, 14, 18, 22, 26, 30, 34, 37, 41, 45, 49, 52, 56, 59, 63}},
    {"G<-b", {0, 20, 41, 62, 74, 85, 96, 106, 115, 124, 133, 142, 150, 158, 166, 173, 181}},
    {"G<-c", {0, 0, 1, 1, 2, 2, 2, 3, 4, 4, 5, 5, 5, 6, 6, 7, 8}},
    {"B<-a", {0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    {"B<-b", {0, 6, 13, 19, 25, 30, 35, 39, 44, 49, 53, 58, 62, 67, 71, 75, 79}},
    {"B<-c", {0, 18, 36, 54, 66, 76, 86, 95, 103, 112, 120, 127, 134, 141, 149, 156, 163}},
};
// It climbs to 5 and sinks back to 3, so the test for rising values skips it and the smoothness
// test takes the smaller and larger of two anchors instead of assuming an order.
constexpr int kRedFromYellow = 2;  // the one table that falls again

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
// Lets a failed EXPECT_EQ print a colour as three numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
// Red is in the lowest byte and blue in the third. The top byte must be zero; that is an EXPECT
// because ASSERT cannot be used in a function that returns a value.
Rgb Unpack(ASUns32 colour) {
    EXPECT_EQ(colour >> 24, 0u);
    return {int(colour & 0xff), int((colour >> 8) & 0xff), int((colour >> 16) & 0xff)};
}
int Channel(const Rgb& c, int primary) { return primary == 0 ? c.r : primary == 1 ? c.g : c.b; }

// Takes inverted bytes as the converter does, so 255, 255, 255, 255 is bare paper. The casts keep
// only the low eight bits, so arguments must lie in 0 to 255.
Rgb ConvertBytes(int a, int b, int c, int d) {
    CCmykToRgb converter;
    return Unpack(converter.Convert(ASUns8(a), ASUns8(b), ASUns8(c), ASUns8(d)));
}

// Arguments are grid steps counted from no ink, which is the reverse of the input bytes: full ink
// is step 16 for cyan, 32 for magenta and 16 for yellow. The result is a signed correction, not a
// colour level.
int Entry(int primary, int sc, int sm, int sy) {
    return kCmykCorrection[primary][CmykGridIndex(sc, sm, sy)];
}

// The uncorrected, unclamped level of one primary. With no ink, red is 225 + 19 + 3 = 247, and the
// grid entry 8 for that point brings it to 255.
int ContributionSum(int primary, int a, int b, int c) {
    const int base = primary * kCmykChromaticInks;
    return kCmykContribution[base][a] + kCmykContribution[base + 1][b] +
           kCmykContribution[base + 2][c];
}

TEST(CmykTables, ContributionAnchors) {
    for (int t = 0; t < kCmykContributionTables; ++t)
        for (int i = 0; i < kAnchors; ++i)
            EXPECT_EQ(kCmykContribution[t][kAnchorBytes[i]], kContributionAnchors[t].values[i])
                << kContributionAnchors[t].name << "[" << kAnchorBytes[i] << "]";
}

TEST(CmykTables, ContributionsRiseFromZeroExceptRedFromYellow) {
    for (int t = 0; t < kCmykContributionTables; ++t) {
        // Full ink contributes nothing, so with all three inks full the colour is the grid entry
        // alone: {26, 22, 7} appears both in kGridSamples and in kReferences.
        EXPECT_EQ(kCmykContribution[t][0], 0) << kContributionAnchors[t].name;
        if (t == kRedFromYellow) continue;
        for (int v = 1; v < kCmykByteLevels; ++v)
            EXPECT_LE(kCmykContribution[t][v - 1], kCmykContribution[t][v])
                << kContributionAnchors[t].name << "[" << v << "]";
    }
}

// Smooth: between two anchors a table stays within their values (no
// overshoot), and no byte moves it by more than the steepest anchor
// interval does on average, rounded up.
TEST(CmykTables, ContributionsAreSmooth) {
    // The steepest anchor intervals climb 21 levels over 16 bytes, about 1.3 a byte, which rounds
    // up to 2.
    constexpr int kMaxStep = 2;
    for (int t = 0; t < kCmykContributionTables; ++t) {
        const auto& row = kContributionAnchors[t];
        for (int i = 0; i + 1 < kAnchors; ++i) {
            const int lo = std::min(row.values[i], row.values[i + 1]);
            const int hi = std::max(row.values[i], row.values[i + 1]);
            // Both ends are included, so inner anchors are checked against the intervals on either
            // side of them.
            for (int v = kAnchorBytes[i]; v <= kAnchorBytes[i + 1]; ++v) {
                EXPECT_GE(kCmykContribution[t][v], lo) << row.name << "[" << v << "]";
                EXPECT_LE(kCmykContribution[t][v], hi) << row.name << "[" << v << "]";
                // Byte 0 has no byte before it to compare with.
                if (v == 0) continue;
                EXPECT_LE(std::abs(kCmykContribution[t][v] - kCmykContribution[t][v - 1]), kMaxStep)
                    << row.name << "[" << v << "]";
            }
        }
    }
}

// The steps pick one grid point; entry gathers the signed corrections that the three primaries
// have there.
struct GridSample {
    int sc, sm, sy;
    Rgb entry;
};
constexpr GridSample kGridSamples[] = {
    {0, 0, 0, {8, 3, -1}},        // no ink
    {16, 0, 0, {-22, -42, -34}},  // full cyan
    {0, 32, 0, {-32, -71, -72}},  // full magenta
    {0, 0, 16, {11, -12, -93}},   // full yellow
    {8, 0, 0, {-10, -23, -14}},   // half cyan
    {16, 32, 16, {26, 22, 7}},    // all three
};

TEST(CmykTables, GridSamples) {
    for (const auto& s : kGridSamples)
        EXPECT_EQ((Rgb{Entry(0, s.sc, s.sm, s.sy), Entry(1, s.sc, s.sm, s.sy),
                       Entry(2, s.sc, s.sm, s.sy)}),
                  s.entry)
            << "(" << s.sc << ", " << s.sm << ", " << s.sy << ")";
}

TEST(CmykTables, GridRanges) {
    // These are the exact extremes, not loose bounds, so a table that becomes flatter fails as
    // well as one that goes too far.
    constexpr int kRange[kCmykPrimaries][2] = {{-34, 29}, {-71, 22}, {-93, 11}};
    for (int p = 0; p < kCmykPrimaries; ++p) {
        const auto [lo, hi] =
            std::minmax_element(kCmykCorrection[p], kCmykCorrection[p] + kCmykGridSize);
        EXPECT_EQ(*lo, kRange[p][0]) << "primary " << p;
        EXPECT_EQ(*hi, kRange[p][1]) << "primary " << p;
    }
}

// Smooth: neighbouring entries along any axis differ by at most a few
// levels, although a whole grid spans up to 104.
TEST(CmykTables, GridIsSmooth) {
    constexpr int kMaxStep = 8;
    for (int p = 0; p < kCmykPrimaries; ++p) {
        // Only the largest step is kept, so a rough grid gives one failure per primary and not one
        // per entry.
        int steepest = 0;
        for (int sc = 0; sc < kCmykCyanSteps; ++sc) {
            for (int sm = 0; sm < kCmykMagentaSteps; ++sm) {
                for (int sy = 0; sy < kCmykYellowSteps; ++sy) {
                    const int e = Entry(p, sc, sm, sy);
                    // Looking back one step on each axis visits every neighbouring pair once; the
                    // guards skip the edge, where there is no previous entry.
                    if (sc > 0)
                        steepest = std::max(steepest, std::abs(e - Entry(p, sc - 1, sm, sy)));
                    if (sm > 0)
                        steepest = std::max(steepest, std::abs(e - Entry(p, sc, sm - 1, sy)));
                    if (sy > 0)
                        steepest = std::max(steepest, std::abs(e - Entry(p, sc, sm, sy - 1)));
                }
            }
        }
        EXPECT_LE(steepest, kMaxStep) << "primary " << p;
    }
}

// ASFixed has 16 fraction bits, so 0x10000 is 1.0.
constexpr ASFixed kHalf = 0x8000;
constexpr ASFixed kFull = 0x10000;
// Amounts of ink, where 0 is none and kFull is solid, unlike the inverted bytes that CmykInkByte
// makes of them.
struct Reference {
    ASFixed c, m, y, k;
    Rgb colour;
};
// Solid cyan gives the bytes 0, 255, 255, 255. Its contributions are 22, 189 and 242, its
// corrections -22, -42 and -34, and the result is {0, 147, 208}.
constexpr Reference kReferences[] = {
    {0, 0, 0, 0, {255, 255, 255}},      {kFull, 0, 0, 0, {0, 147, 208}},
    {0, kFull, 0, 0, {196, 0, 105}},    {0, 0, kFull, 0, {255, 232, 0}},
    {0, 0, 0, kFull, {0, 0, 0}},        {kHalf, 0, 0, 0, {144, 199, 234}},
    {0, 0, 0, kHalf, {145, 145, 145}},  {kFull, kFull, kFull, 0, {26, 22, 7}},
    {0, kFull, kFull, 0, {193, 0, 25}},
};

TEST(CmykConvert, ReferenceColours) {
    CCmykToRgb converter;
    for (const auto& r : kReferences)
        EXPECT_EQ(Unpack(converter.Convert(CmykInkByte(r.c), CmykInkByte(r.m), CmykInkByte(r.y),
                                           CmykInkByte(r.k))),
                  r.colour)
            << std::hex << r.c << " " << r.m << " " << r.y << " " << r.k;
}

struct InkByteCase {
    ASFixed ink;
    int byte;
};
// The values fit 255 minus the ink shifted right by eight bits, held within 0 to 255: half ink is
// 255 - 128 = 127, and 0xff is still too little to leave 255. Amounts below none or above full end
// at 255 and 0.
constexpr InkByteCase kInkBytes[] = {
    {0, 255},   {0xff, 255},  {0x100, 254}, {kHalf, 127},  {0xffff, 0},
    {kFull, 0}, {0x20000, 0}, {-1, 255},    {-kFull, 255},
};

TEST(CmykConvert, InkByteOfFixedAmount) {
    for (const auto& c : kInkBytes) EXPECT_EQ(CmykInkByte(c.ink), c.byte) << std::hex << c.ink;
}

// Which grid steps (counted from no ink) an input byte reads on each axis;
// the expected colour is the contributions plus the floor of the mean of
// every combination, computed here without the converter's shifts.
struct PointsCase {
    int a, b, c;
    std::vector<int> cyan, magenta, yellow;
};
// Steps fall as bytes rise. Cyan and yellow points are 16 bytes apart, magenta points 8. In the
// last row, cyan byte 100 is 6 * 16 + 4, between points 6 and 7, so it reads steps 10 and 9;
// magenta byte 60 is 7 * 8 + 4, in the top half, so it snaps to point 8, step 24.
const PointsCase kPoints[] = {
    {255, 255, 255, {0}, {0}, {0}},
    {3, 255, 255, {16}, {0}, {0}},       // cyan point 0 alone
    {4, 255, 255, {16, 15}, {0}, {0}},   // cyan points 0 and 1
    {12, 255, 255, {15}, {0}, {0}},      // the top quarter snaps up
    {16, 255, 255, {15, 14}, {0}, {0}},  // points 1 and 2
    {11, 255, 255, {16, 15}, {0}, {0}},
    {127, 255, 255, {8}, {0}, {0}},  // half cyan
    {240, 255, 255, {1, 0}, {0}, {0}},
    {255, 3, 255, {0}, {32}, {0}},  // magenta point 0 alone
    {255, 4, 255, {0}, {31}, {0}},  // the top half snaps up
    {255, 8, 255, {0}, {31, 30}, {0}},
    {255, 7, 255, {0}, {31}, {0}},
    {255, 255, 7, {0}, {0}, {16}},  // yellow point 0 alone
    {255, 255, 8, {0}, {0}, {15}},
    {255, 255, 16, {0}, {0}, {15, 14}},
    {255, 255, 31, {0}, {0}, {14}},
    {4, 8, 16, {16, 15}, {31, 30}, {15, 14}},  // eight entries
    {100, 60, 196, {10, 9}, {24}, {4, 3}},
};

TEST(CmykConvert, GridPointsOfEachByte) {
    for (const auto& t : kPoints) {
        // Black byte 255 has the factor 1.0, so the result shows the sum of contributions and
        // correction unscaled.
        const Rgb got = ConvertBytes(t.a, t.b, t.c, 255);
        for (int p = 0; p < kCmykPrimaries; ++p) {
            int sum = 0, n = 0;
            for (int sc : t.cyan)
                for (int sm : t.magenta)
                    for (int sy : t.yellow) sum += Entry(p, sc, sm, sy), ++n;
            // Integer division would round a negative mean towards zero, so the floor is taken on
            // a double.
            const int mean = int(std::floor(double(sum) / n));
            const int want = std::clamp(ContributionSum(p, t.a, t.b, t.c) + mean, 0, 255);
            EXPECT_EQ(Channel(got, p), want)
                << "(" << t.a << ", " << t.b << ", " << t.c << ") primary " << p;
        }
    }
}

// Two grid entries are averaged to the floor of their signed mean. Each
// case names the two entries it reads, so that the case still tests what
// it says if the tables are drawn again.
struct MeanCase {
    int a, b, c, primary;
    int steps1[3], steps2[3];
    int entry1, entry2, mean;
};
// The third row shows the rounding: -3 and 2 have the mean -0.5, whose floor is -1, where
// truncation would give 0. In the fourth, -2 and 3 give 0.5, which goes down to 0.
constexpr MeanCase kMeans[] = {
    {240, 207, 255, 0, {0, 6, 0}, {1, 6, 0}, 1, -1, 0},
    {255, 176, 159, 0, {0, 9, 6}, {0, 10, 6}, -2, -4, -3},
    {64, 31, 63, 1, {11, 28, 12}, {12, 28, 12}, -3, 2, -1},
    {64, 23, 47, 1, {11, 29, 13}, {12, 29, 13}, -2, 3, 0},
};

TEST(CmykConvert, MeanIsFloorOfSignedMean) {
    for (const auto& m : kMeans) {
        // If an entry has changed, the mean written in the case no longer applies, so the test
        // stops here instead of reporting a wrong conversion.
        ASSERT_EQ(Entry(m.primary, m.steps1[0], m.steps1[1], m.steps1[2]), m.entry1);
        ASSERT_EQ(Entry(m.primary, m.steps2[0], m.steps2[1], m.steps2[2]), m.entry2);
        // The expected value is not clamped, so a case added here must have a sum within 0 to 255.
        EXPECT_EQ(Channel(ConvertBytes(m.a, m.b, m.c, 255), m.primary),
                  ContributionSum(m.primary, m.a, m.b, m.c) + m.mean)
            << m.entry1 << " and " << m.entry2;
    }
}

struct ClampCase {
    int a, b, c, primary;
    int sc, sm, sy;  // the one grid entry the input reads
    int unclamped, result;
};
// For cyan over yellow, red is 0 + 19 + 0 with the correction -34, which makes -15 and is held at
// 0. The first case goes one above the top, to 256.
constexpr ClampCase kClamps[] = {
    {255, 255, 207, 0, 0, 0, 3, 256, 255},  // a trace of yellow
    {0, 255, 0, 0, 16, 0, 16, -15, 0},      // cyan over yellow
    {255, 0, 0, 1, 0, 32, 16, -3, 0},       // magenta over yellow
};

TEST(CmykConvert, SumsAreClamped) {
    for (const auto& k : kClamps) {
        // Proves that the input really leaves the range before the clamped result is checked;
        // otherwise the case could pass without any clamping.
        ASSERT_EQ(ContributionSum(k.primary, k.a, k.b, k.c) + Entry(k.primary, k.sc, k.sm, k.sy),
                  k.unclamped);
        EXPECT_EQ(Channel(ConvertBytes(k.a, k.b, k.c, 255), k.primary), k.result);
    }
}

// Byte 0 is full black, whose factor is zero, so the other inks must not show through. The last
// set is the one whose red exceeds 255 before clamping.
TEST(CmykConvert, FullBlackIsBlack) {
    constexpr int kInks[][3] = {{255, 255, 255}, {0, 0, 0}, {127, 60, 200}, {255, 255, 207}};
    for (const auto& i : kInks)
        EXPECT_EQ(ConvertBytes(i[0], i[1], i[2], 0), (Rgb{0, 0, 0})) << i[0] << " " << i[1];
}

// d is the inverted black byte and curve the tone level it maps to, on a scale of 0 to 255.
struct CurveCase {
    int d;
    float curve;
};
// Dark bytes are lifted, as 10 to 23 and 127 to 144.55, while the samples from 200 up map to
// themselves.
constexpr CurveCase kCurve[] = {
    {0, 0.0f},     {10, 23.0f},   {20, 46.0f},   {127, 144.55f}, {128, 145.2f},
    {200, 200.0f}, {201, 201.0f}, {254, 254.0f}, {255, 255.0f},
};

TEST(CmykBlack, FactorsFollowTheToneCurve) {
    // The scale is given by its bits because the factors are compared exactly, without a
    // tolerance. It takes 255 to exactly 1.0, as the check on byte 255 below requires.
    const float q = std::bit_cast<float>(ASUns32(0x3B808081));
    CCmykToRgb converter;
    for (const auto& c : kCurve)
        for (int p = 0; p < kCmykPrimaries; ++p)
            EXPECT_EQ(converter.BlackFactor(p, ASUns8(c.d)), c.curve * q) << c.d;
    EXPECT_EQ(converter.BlackFactor(0, 0), 0.0f);
    EXPECT_EQ(converter.BlackFactor(0, 255), 1.0f);
    // All three primaries share one factor at every byte, so black alone gives a neutral grey.
    for (int d = 0; d < kCmykByteLevels; ++d) {
        EXPECT_EQ(converter.BlackFactor(1, ASUns8(d)), converter.BlackFactor(0, ASUns8(d)));
        EXPECT_EQ(converter.BlackFactor(2, ASUns8(d)), converter.BlackFactor(0, ASUns8(d)));
    }
}

TEST(CmykBlack, ScalesEachPrimaryRoundingHalfUp) {
    constexpr int kInks[][3] = {{255, 255, 255}, {127, 255, 255}, {255, 0, 0}, {100, 60, 200}};
    constexpr int kBlacks[] = {1, 10, 127, 128, 200, 254};
    CCmykToRgb converter;
    for (const auto& i : kInks) {
        // The colour without black is already clamped and whole, and black must scale that value,
        // not the raw sum.
        const Rgb plain = ConvertBytes(i[0], i[1], i[2], 255);
        for (int d : kBlacks) {
            const Rgb got = ConvertBytes(i[0], i[1], i[2], d);
            for (int p = 0; p < kCmykPrimaries; ++p) {
                const double factor = converter.BlackFactor(p, ASUns8(d));
                // Adding 0.5 before the cast rounds half up, since no level is negative. For bare
                // paper at black byte 127, 255 * 144.55 / 255 + 0.5 is 145.05, which gives 145.
                EXPECT_EQ(Channel(got, p), int(Channel(plain, p) * factor + 0.5))
                    << i[0] << " " << i[1] << " " << i[2] << " black " << d;
            }
        }
    }
}

}  // namespace
