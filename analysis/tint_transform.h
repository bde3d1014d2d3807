// Tint transforms: the PDF function of a Separation space that maps the
// colorant's tint to its alternate space. The CMYK equivalent of a spot
// colour is its tint transform evaluated at full tint.
//
// Functions are evaluated, not recognised by their look: sampled (type 0),
// exponential (type 2), stitching (type 3) and calculator (type 4)
// functions of one input, with their Domain, Range, Encode and Decode, as
// any producer writes them. Every number comes through the host as a Cos
// integer or a 16.16 fixed value; stream data are read decoded, through
// the host.
//
// Shapes accepted (anything else is a failure, never an error):
//   - a stream whose "FunctionType" is 0 or 4;
//   - a dictionary whose "FunctionType" is 2 or 3, or a dictionary without
//     "FunctionType" that has "C1", taken as exponential.
// Entries a function needs but lacks take these values: Domain [0 1] (the
// tint's own range), exponent N 1, C1 [1], C0 zeros as many as C1 has.
// Range has no default and only bounds the outputs where it is given; a
// sampled function requires it (it gives the number of outputs), and a
// calculator with one gives the top of its final stack, one value per
// pair. Sampled functions are interpolated linearly whatever their Order.
//
// Untrusted input is safe: the sample table and the program text are read
// only up to a byte limit, stitching nests only so deep, the outputs are
// bounded in number, and a non-finite value fails. A function stream whose
// data cannot be decoded (cosErrBadStream) is a malformed function like any
// other: a failure. Other host errors raised by the host operations used
// are not caught here and go up to the caller.
#pragma once

#include <cstddef>
#include <vector>

#include "host_services/host_services.h"

// A Cos integer or 16.16 fixed number as a double in *out; false for any
// other object (out untouched).
bool tintNumber(CosObj obj, double* out);

// tintEvaluate's answers.
constexpr int kTintOk = 0;
constexpr int kTintFailed = 1;

// A sampled function whose table of samples needs more bytes than this is
// refused: 1 MiB holds a 4-output table of 65536 16-bit samples. (A
// calculator program longer than calc::kMaxProgramBytes, 64 KiB, is
// refused likewise.)
constexpr size_t kMaxSampleBytes = size_t{1} << 20;
// Stitching functions nested deeper than this are refused; a cycle of
// references among them ends here too.
constexpr int kMaxFunctionNesting = 16;
// A function with more outputs than this is refused (32 is also the most
// colorants a PDF colour space may have).
constexpr size_t kMaxFunctionOutputs = 32;

// The most ink, either way, that an output of a tint transform stands for:
// the span of the 16.16 values the spot table keeps.
constexpr double kMaxInk = 32767.0;

// Evaluates `function` at tint 1.0. On success cmyk[0..3] get the first
// four outputs (cyan, magenta, yellow, black, also when the alternate space
// is ICC-based), each limited to -kMaxInk .. kMaxInk, and kTintOk is
// answered. kTintFailed when the function is not one of the accepted
// shapes, is malformed, or has fewer than four outputs; cmyk is then all
// zero.
int tintEvaluate(CosObj function, float cmyk[4]);

// Evaluates `function` at `x` (clipped to its Domain) into `outputs`,
// clipped to its Range where it has one. False, with `outputs` empty, on
// any failure.
bool tintEvaluateAt(CosObj function, double x, std::vector<double>& outputs);

// The same for a function of several inputs (sampled and calculator
// functions; exponential and stitching ones take exactly one).
bool tintEvaluateInputs(CosObj function, const std::vector<double>& inputs,
                        std::vector<double>& outputs);

// While one lives, every evaluation is kept by function object and inputs,
// and asked again gives the kept result without reading the function: a
// function shared by many colour spaces or pages is evaluated once. A scan
// holds one for its whole run (the document does not change meanwhile);
// one made while another lives adds nothing.
struct TintCacheScope {
    TintCacheScope();
    ~TintCacheScope();
    TintCacheScope(const TintCacheScope&) = delete;
    TintCacheScope& operator=(const TintCacheScope&) = delete;

private:
    bool owner_ = false;
};
