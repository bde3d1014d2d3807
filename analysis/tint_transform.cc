#include "analysis/tint_transform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "analysis/calculator.h"

namespace {

constexpr double kFixedScale = 65536.0;

struct Keys {
    ASAtom functionType, domain, range, size, bitsPerSample, encode, decode, c0, c1, n, functions,
        bounds;
};
const Keys& keys() {
    static const Keys k{
        ASAtomFromString("FunctionType"),
        ASAtomFromString("Domain"),
        ASAtomFromString("Range"),
        ASAtomFromString("Size"),
        ASAtomFromString("BitsPerSample"),
        ASAtomFromString("Encode"),
        ASAtomFromString("Decode"),
        ASAtomFromString("C0"),
        ASAtomFromString("C1"),
        ASAtomFromString("N"),
        ASAtomFromString("Functions"),
        ASAtomFromString("Bounds"),
    };
    return k;
}

using Numbers = std::vector<double>;

bool isAbsent(CosObj obj) { return CosObjGetType(obj) == CosNull; }

enum class Entry { Absent, Present, Bad };

// The numbers of the array under `key`. Bad when the entry is not an array
// of numbers, or holds more than maxCount of them.
Entry numbersOf(CosObj dict, ASAtom key, size_t maxCount, Numbers& out) {
    out.clear();
    CosObj array = CosDictGet(dict, key);
    if (isAbsent(array)) return Entry::Absent;
    if (CosObjGetType(array) != CosArray) return Entry::Bad;
    ASInt32 n = CosArrayLength(array);
    if (n < 0 || static_cast<size_t>(n) > maxCount) return Entry::Bad;
    for (ASInt32 i = 0; i < n; ++i) {
        double v;
        if (!tintNumber(CosArrayGet(array, i), &v)) return Entry::Bad;
        out.push_back(v);
    }
    return Entry::Present;
}

// Pairs [lo hi ...] with lo <= hi, as Domain, Range, Encode and Decode are
// written; `ordered` false allows hi < lo (Encode and Decode may run
// backwards).
bool arePairs(const Numbers& v, bool ordered) {
    if (v.empty() || v.size() % 2 != 0) return false;
    for (size_t i = 0; i < v.size(); i += 2)
        if (ordered && v[i] > v[i + 1]) return false;
    return true;
}

// The Domain of a function of `inputs` inputs, [0 1] for each when absent.
bool domainOf(CosObj dict, size_t inputs, Numbers& domain) {
    switch (numbersOf(dict, keys().domain, 2 * inputs, domain)) {
        case Entry::Absent:
            domain.clear();
            for (size_t i = 0; i < inputs; ++i) domain.insert(domain.end(), {0.0, 1.0});
            return true;
        case Entry::Present:
            return domain.size() == 2 * inputs && arePairs(domain, true);
        case Entry::Bad:
            break;
    }
    return false;
}

// The one-input Domain.
bool domainOf(CosObj dict, double* lo, double* hi) {
    Numbers d;
    if (!domainOf(dict, 1, d)) return false;
    *lo = d[0];
    *hi = d[1];
    return true;
}

// The Range, or an empty one when absent. False when malformed.
bool rangeOf(CosObj dict, Numbers& range) {
    Entry e = numbersOf(dict, keys().range, 2 * kMaxFunctionOutputs, range);
    return e == Entry::Absent || (e == Entry::Present && arePairs(range, true));
}

double clip(double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }

// Maps x from [xlo xhi] onto [ylo yhi]; a point interval maps to ylo.
double interpolate(double x, double xlo, double xhi, double ylo, double yhi) {
    if (xhi == xlo) return ylo;
    return ylo + (x - xlo) * (yhi - ylo) / (xhi - xlo);
}

// Clips outputs to the Range's pairs, as far as it has them.
void clipToRange(Numbers& out, const Numbers& range) {
    for (size_t i = 0; i < out.size() && 2 * i + 1 < range.size(); ++i)
        out[i] = clip(out[i], range[2 * i], range[2 * i + 1]);
}

bool allFinite(const Numbers& v) {
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// Reads at most `limit` bytes of the stream's decoded data into `bytes`;
// *more (when asked) tells whether the data go on past the limit. False
// when the data cannot be decoded: that function is malformed like any
// other, and one bad stream must not end the scan. Other host errors go
// up, the stream closed on the way.
bool readStream(CosObj stream, size_t limit, std::string& bytes, bool* more = nullptr) {
    bytes.clear();
    ASStm stm = nullptr;
    try {
        stm = CosStreamOpenStm(stream, cosOpenFiltered);
        // One read for all that is wanted: the host then decodes that much
        // at once rather than growing its decode chunk by chunk. The buffer
        // is left uninitialised: a program of a few dozen bytes read with a
        // 64 KiB limit would otherwise pay for clearing the whole limit, on
        // every function of every page.
        const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(limit);
        size_t got = 0;
        while (got < limit) {
            const size_t n = ASStmRead(buffer.get() + got, 1, limit - got, stm);
            if (n == 0) break;
            got += std::min(n, limit - got);
        }
        bytes.assign(buffer.get(), got);
        char next;
        if (more) *more = got == limit && ASStmRead(&next, 1, 1, stm) > 0;
    } catch (const HostError& e) {
        if (stm) ASStmClose(stm);
        if (e.code != cosErrBadStream) throw;
        bytes.clear();
        return false;
    } catch (...) {
        if (stm) ASStmClose(stm);
        throw;
    }
    ASStmClose(stm);
    return true;
}

bool evaluate(CosObj function, const Numbers& in, Numbers& out, int depth);

// Type 2: C0 + x^N (C1 - C0), one output per element of C0 and C1.
bool exponential(CosObj dict, const Numbers& in, Numbers& out) {
    if (in.size() != 1) return false;
    double x = in[0];
    double lo, hi;
    Numbers c0, c1, n, range;
    if (!domainOf(dict, &lo, &hi) || !rangeOf(dict, range)) return false;
    Entry e0 = numbersOf(dict, keys().c0, kMaxFunctionOutputs, c0);
    Entry e1 = numbersOf(dict, keys().c1, kMaxFunctionOutputs, c1);
    if (e0 == Entry::Bad || e1 == Entry::Bad) return false;
    if (e1 == Entry::Absent) c1 = {1.0};
    // Producers leave C0 out also beside a C1 of several outputs; its
    // zeros then stand for each of them.
    if (e0 == Entry::Absent) c0.assign(c1.size(), 0.0);
    if (c0.empty() || c0.size() != c1.size()) return false;
    double exponent = 1;
    CosObj nObj = CosDictGet(dict, keys().n);
    if (!isAbsent(nObj) && !tintNumber(nObj, &exponent)) return false;
    x = clip(x, lo, hi);
    // x^N is defined for a negative x only with an integer N, and for 0
    // only with N >= 0.
    if (x < 0 && exponent != std::floor(exponent)) return false;
    if (x == 0 && exponent < 0) return false;
    const double p = std::pow(x, exponent);
    out.clear();
    for (size_t i = 0; i < c0.size(); ++i) out.push_back(c0[i] + p * (c1[i] - c0[i]));
    clipToRange(out, range);
    return true;
}

// Type 3: the subfunction of the interval of Bounds that holds x, on x
// encoded into its own domain.
bool stitching(CosObj dict, const Numbers& in, Numbers& out, int depth) {
    if (in.size() != 1) return false;
    double x = in[0];
    double lo, hi;
    Numbers range, bounds, encode;
    if (!domainOf(dict, &lo, &hi) || !rangeOf(dict, range)) return false;
    CosObj functions = CosDictGet(dict, keys().functions);
    if (CosObjGetType(functions) != CosArray) return false;
    const ASInt32 k = CosArrayLength(functions);
    if (k < 1) return false;
    const size_t count = static_cast<size_t>(k);
    Entry eb = numbersOf(dict, keys().bounds, count - 1, bounds);
    if (eb == Entry::Bad || bounds.size() != count - 1) return false;
    if (numbersOf(dict, keys().encode, 2 * count, encode) != Entry::Present ||
        encode.size() != 2 * count || !arePairs(encode, false))
        return false;
    for (size_t i = 0; i < bounds.size(); ++i) {
        if (bounds[i] < lo || bounds[i] > hi) return false;
        if (i > 0 && bounds[i] < bounds[i - 1]) return false;
    }
    x = clip(x, lo, hi);
    size_t i = 0;
    while (i < bounds.size() && x >= bounds[i]) ++i;
    const double from = i == 0 ? lo : bounds[i - 1];
    const double to = i == bounds.size() ? hi : bounds[i];
    const double e = interpolate(x, from, to, encode[2 * i], encode[2 * i + 1]);
    if (!evaluate(CosArrayGet(functions, static_cast<ASInt32>(i)), {e}, out, depth + 1))
        return false;
    clipToRange(out, range);
    return true;
}

// `bits` bits of `data` from bit `offset` on, most significant bit first.
uint64_t sampleAt(const std::string& data, uint64_t offset, int bits) {
    uint64_t v = 0;
    for (int b = 0; b < bits; ++b, ++offset) {
        const auto byte = static_cast<unsigned char>(data[offset / 8]);
        v = (v << 1) | ((byte >> (7 - offset % 8)) & 1u);
    }
    return v;
}

// Sampled functions interpolate between at most 2^kMaxSampledSpread
// samples: inputs that fall between two samples in more dimensions than
// this are refused (a colorant alone at full tint falls on samples).
constexpr size_t kMaxSampledSpread = 8;

// Type 0: the sample table, interpolated linearly (multilinearly for
// several inputs) between the samples around the inputs' place in it,
// then decoded.
bool sampled(CosObj stream, CosObj dict, const Numbers& in, Numbers& out) {
    const size_t m = in.size();
    Numbers domain, range, size, encode, decode;
    if (m == 0 || !domainOf(dict, m, domain)) return false;
    if (numbersOf(dict, keys().range, 2 * kMaxFunctionOutputs, range) != Entry::Present ||
        !arePairs(range, true))
        return false;
    const size_t outputs = range.size() / 2;
    if (numbersOf(dict, keys().size, m, size) != Entry::Present || size.size() != m) return false;
    for (double d : size)
        if (d < 1 || d != std::floor(d) || d > static_cast<double>(kMaxSampleBytes) * 8)
            return false;
    CosObj bpsObj = CosDictGet(dict, keys().bitsPerSample);
    if (CosObjGetType(bpsObj) != CosInteger) return false;
    const ASInt32 bits = CosIntegerValue(bpsObj);
    switch (bits) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 12:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return false;
    }
    switch (numbersOf(dict, keys().encode, 2 * m, encode)) {
        case Entry::Absent:
            encode.clear();
            for (double d : size) encode.insert(encode.end(), {0.0, d - 1});
            break;
        case Entry::Present:
            if (encode.size() != 2 * m) return false;
            break;
        case Entry::Bad:
            return false;
    }
    switch (numbersOf(dict, keys().decode, 2 * kMaxFunctionOutputs, decode)) {
        case Entry::Absent:
            decode = range;
            break;
        case Entry::Present:
            if (decode.size() != range.size()) return false;
            break;
        case Entry::Bad:
            return false;
    }

    // Samples run one after the other, the outputs of one point together,
    // the first input varying fastest, packed without padding.
    uint64_t points = 1;
    for (double d : size) {
        points *= static_cast<uint64_t>(d);
        if (points * outputs * static_cast<uint64_t>(bits) > uint64_t{kMaxSampleBytes} * 8)
            return false;
    }
    const uint64_t tableBits = points * outputs * static_cast<uint64_t>(bits);
    const uint64_t tableBytes = (tableBits + 7) / 8;
    if (tableBytes > kMaxSampleBytes) return false;

    // Where each input falls: the sample below it, and how far on.
    std::vector<uint64_t> below(m), stride(m);
    Numbers frac(m);
    std::vector<size_t> spread;
    uint64_t step = 1;
    for (size_t i = 0; i < m; ++i) {
        const auto samples = static_cast<uint64_t>(size[i]);
        const double e =
            clip(interpolate(clip(in[i], domain[2 * i], domain[2 * i + 1]), domain[2 * i],
                             domain[2 * i + 1], encode[2 * i], encode[2 * i + 1]),
                 0, static_cast<double>(samples - 1));
        below[i] = static_cast<uint64_t>(std::floor(e));
        frac[i] = e - static_cast<double>(below[i]);
        stride[i] = step;
        step *= samples;
        if (frac[i] > 0 && below[i] + 1 < samples) spread.push_back(i);
    }
    if (spread.size() > kMaxSampledSpread) return false;

    std::string data;
    if (!readStream(stream, static_cast<size_t>(tableBytes), data) || data.size() < tableBytes)
        return false;

    const double maxSample = std::ldexp(1.0, bits) - 1;
    uint64_t base = 0;
    for (size_t i = 0; i < m; ++i) base += below[i] * stride[i];
    // Interpolated one spread dimension at a time: s0 + f (s1 - s0).
    auto value = [&](auto& self, size_t k, uint64_t point, size_t j) -> double {
        if (k == spread.size())
            return static_cast<double>(sampleAt(data, (point * outputs + j) * bits, bits));
        const size_t i = spread[k];
        const double s0 = self(self, k + 1, point, j);
        const double s1 = self(self, k + 1, point + stride[i], j);
        return s0 + frac[i] * (s1 - s0);
    };
    out.assign(outputs, 0.0);
    for (size_t j = 0; j < outputs; ++j) out[j] = value(value, 0, base, j);
    for (size_t j = 0; j < outputs; ++j)
        out[j] = interpolate(out[j], 0, maxSample, decode[2 * j], decode[2 * j + 1]);
    clipToRange(out, range);
    return true;
}

// Type 4: the program run on the inputs. With a Range, its outputs are the
// top of the final stack, one per pair.
bool calculator(CosObj stream, CosObj dict, const Numbers& in, Numbers& out) {
    Numbers domain, range;
    if (in.empty() || !domainOf(dict, in.size(), domain) || !rangeOf(dict, range)) return false;
    std::string text;
    bool more;
    if (!readStream(stream, calc::kMaxProgramBytes, text, &more) || more) return false;
    Numbers clipped;
    for (size_t i = 0; i < in.size(); ++i)
        clipped.push_back(clip(in[i], domain[2 * i], domain[2 * i + 1]));
    Numbers stack;
    if (!calc::calcRun(text, clipped, stack)) return false;
    const size_t n = range.empty() ? stack.size() : range.size() / 2;
    if (stack.size() < n || n > kMaxFunctionOutputs) return false;
    out.assign(stack.end() - static_cast<std::ptrdiff_t>(n), stack.end());
    clipToRange(out, range);
    return true;
}

bool evaluate(CosObj function, const Numbers& in, Numbers& out, int depth) {
    if (depth > kMaxFunctionNesting) return false;
    const Keys& k = keys();
    switch (CosObjGetType(function)) {
        case CosStream: {
            CosObj dict = CosStreamDict(function);
            if (isAbsent(dict)) return false;
            CosObj type = CosDictGet(dict, k.functionType);
            if (CosObjGetType(type) != CosInteger) return false;
            switch (CosIntegerValue(type)) {
                case 0:
                    return sampled(function, dict, in, out);
                case 4:
                    return calculator(function, dict, in, out);
                default:
                    return false;
            }
        }
        case CosDict: {
            CosObj type = CosDictGet(function, k.functionType);
            // Some producers leave the type out of exponential functions;
            // "C1" gives them away.
            if (isAbsent(type))
                return CosDictKnown(function, k.c1) && exponential(function, in, out);
            if (CosObjGetType(type) != CosInteger) return false;
            switch (CosIntegerValue(type)) {
                case 2:
                    return exponential(function, in, out);
                case 3:
                    return stitching(function, in, out, depth);
                default:
                    return false;
            }
        }
        default:
            return false;
    }
}

// The results of the scan in progress, by function object, then inputs.
struct Evaluated {
    Numbers inputs;
    bool ok;
    Numbers outputs;
};
using ObjectId = std::array<ASUns32, 4>;
struct ObjectIdHash {
    size_t operator()(const ObjectId& id) const {
        size_t h = 0;
        for (ASUns32 v : id) h = h * 1000003u ^ v;
        return h;
    }
};
using Cache = std::unordered_map<ObjectId, std::vector<Evaluated>, ObjectIdHash>;
Cache* gCache = nullptr;

}  // namespace

bool tintNumber(CosObj obj, double* out) {
    switch (CosObjGetType(obj)) {
        case CosInteger:
            *out = CosIntegerValue(obj);
            return true;
        case CosFixed:
            *out = CosFixedValue(obj) / kFixedScale;
            return true;
        default:
            return false;
    }
}

bool tintEvaluateInputs(CosObj function, const std::vector<double>& inputs,
                        std::vector<double>& outputs) {
    outputs.clear();
    for (double x : inputs)
        if (!std::isfinite(x)) return false;
    std::vector<Evaluated>* kept = nullptr;
    if (gCache) {
        kept = &(*gCache)[ObjectId{function.doc, function.num, function.gen, function.kind}];
        for (const Evaluated& e : *kept) {
            if (e.inputs != inputs) continue;
            outputs = e.outputs;
            return e.ok;
        }
    }
    bool ok = evaluate(function, inputs, outputs, 0) && outputs.size() <= kMaxFunctionOutputs &&
              allFinite(outputs);
    if (!ok) outputs.clear();
    if (kept) kept->push_back(Evaluated{inputs, ok, outputs});
    return ok;
}

bool tintEvaluateAt(CosObj function, double x, std::vector<double>& outputs) {
    static thread_local Numbers one(1);
    one.assign(1, x);
    return tintEvaluateInputs(function, one, outputs);
}

TintCacheScope::TintCacheScope() {
    if (!gCache) {
        gCache = new Cache;
        owner_ = true;
    }
}

TintCacheScope::~TintCacheScope() {
    if (owner_) {
        delete gCache;
        gCache = nullptr;
    }
}

int tintEvaluate(CosObj function, float cmyk[4]) {
    for (int i = 0; i < 4; ++i) cmyk[i] = 0;
    std::vector<double> out;
    if (!tintEvaluateAt(function, 1.0, out) || out.size() < 4) return kTintFailed;
    for (int i = 0; i < 4; ++i) cmyk[i] = static_cast<float>(clip(out[i], -kMaxInk, kMaxInk));
    return kTintOk;
}
