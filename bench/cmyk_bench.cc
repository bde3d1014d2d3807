// The CMYK display conversion per colour, over a fixed mix of inputs (solid
// and tinted inks, with and without black, every grid window), as absolute
// time per colour. There is no floor beside it: the conversion is its
// tables (contributions, overprint corrections, a black tone curve), and no
// simpler means computes the same colours; a formula that skips a table
// would time another conversion.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "palette/cmyk_to_rgb.h"

namespace {

constexpr size_t kColours = 4096;  // 16 KB of input: stays in the first-level cache

using Ink = std::array<ASUns8, 4>;

const std::vector<Ink>& Inputs() {
    static const std::vector<Ink> inputs = [] {
        std::mt19937 random(54);
        std::uniform_int_distribution<int> byte(0, 255);
        std::vector<Ink> v(kColours);
        for (size_t i = 0; i < v.size(); ++i) {
            for (auto& x : v[i]) x = ASUns8(byte(random));
            // A quarter without black, the common case of spot colours, which
            // skips the scaling.
            if (i % 4 == 0) v[i][3] = 255;
        }
        return v;
    }();
    return inputs;
}

// Converts every input once per iteration and reports the time per colour.
template <typename Convert>
void RunPerColour(benchmark::State& state, Convert convert) {
    const auto& inputs = Inputs();
    for (auto _ : state) {
        ASUns32 mix = 0;
        for (const Ink& i : inputs) mix ^= convert(i);
        benchmark::DoNotOptimize(mix);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kColours));
    state.counters["ns_per_colour"] =
        benchmark::Counter(double(state.iterations()) * double(kColours) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One converter kept and shared, as the colour description may.
void BM_CmykConvert(benchmark::State& state) {
    const CCmykToRgb converter;
    RunPerColour(state, [&](const Ink& i) { return converter.Convert(i[0], i[1], i[2], i[3]); });
}

// A converter made for each colour, as the list controls do per line.
void BM_CmykConvertNewConverter(benchmark::State& state) {
    RunPerColour(state, [](const Ink& i) { return CCmykToRgb().Convert(i[0], i[1], i[2], i[3]); });
}

}  // namespace

BENCHMARK(BM_CmykConvert);
BENCHMARK(BM_CmykConvertNewConverter);
