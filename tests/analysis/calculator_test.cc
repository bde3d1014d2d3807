// The calculator language: every operator, the numbers, and the errors and
// bounds that make a run fail.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/calculator.h"
#include "tests/support/test_support.h"

namespace {

// The outputs as text, "fail" when the run failed.
std::string run(const std::string& program, const std::vector<double>& inputs = {}) {
    // Inputs go onto the stack in order with the last one on top, and outputs are listed from the
    // bottom up, so `{exch}` with 1 and 2 gives "2 1".
    std::vector<double> out;
    // A failed run must also leave `out` empty. If it doesn't, this returns a text that no
    // expectation contains, so the case fails.
    if (!calc::calcRun(program, inputs, out)) return out.empty() ? "fail" : "fail, not empty";
    std::string text;
    for (double v : out) {
        char n[32];
        // Six significant digits hide rounding noise but also the type: true prints as 1, and 3.0
        // as 3. A negative zero would print as "-0", so a case expecting "0" rejects it.
        std::snprintf(n, sizeof n, "%.6g", v);
        if (!text.empty()) text += ' ';
        text += n;
    }
    return text;
}

struct Case {
    const char* program;
    std::vector<double> inputs;
    // An empty text means a run that succeeded and left nothing, as `{pop}` with one input does;
    // "fail" means the run itself failed.
    const char* outputs;
};

TEST(Calculator, Operators) {
    // Since the text hides types, some rows show them by what fails or by a later step: `7.0 2
    // idiv` fails because 7.0 is a real, and `-1 -28 bitshift` gives 15 because the shift fills 32
    // bits with zeros from the left. In `360 sin 1 atan`, a sine a hair below zero would come out
    // near 360 instead of 0, so the row proves the sine is exact.
    const Case cases[] = {
        // Arithmetic.
        {"{-3 abs 2.5 neg abs}", {}, "3 2.5"},
        {"{-2147483648 abs}", {}, "2.14748e+09"},
        {"{1 2 add 1.5 2 add}", {}, "3 3.5"},
        {"{2147483647 1 add 1 sub}", {}, "2.14748e+09"},
        {"{5 7 sub 0.5 0.25 sub}", {}, "-2 0.25"},
        {"{6 7 mul 65536 65536 mul}", {}, "42 4.29497e+09"},
        {"{1 2 div 4 2 div}", {}, "0.5 2"},
        {"{1 0 div}", {}, "fail"},
        {"{7 2 idiv -7 2 idiv}", {}, "3 -3"},
        {"{7.0 2 idiv}", {}, "fail"},
        {"{1 0 idiv}", {}, "fail"},
        {"{7 3 mod -7 3 mod}", {}, "1 -1"},
        {"{1 0 mod}", {}, "fail"},
        {"{3 neg -2.5 neg}", {}, "-3 2.5"},
        {"{0 1 atan 1 0 atan -1 0 atan 0 -1 atan}", {}, "0 90 270 180"},
        {"{0 0 atan}", {}, "fail"},
        {"{0 cos 60 cos 90 sin 30 sin}", {}, "1 0.5 1 0.5"},
        // Angles modulo 360, exact at every multiple of 90.
        {"{360 sin 360 cos 180 sin 90 cos 270 cos -90 sin 720 cos -360 sin}",
         {},
         "0 1 0 0 0 -1 1 0"},
        {"{-30 sin 390 sin 420 cos -300 cos}", {}, "-0.5 0.5 0.5 0.5"},
        {"{360 sin 1 atan 450 cos 1 atan}", {}, "0 0"},
        {"{2 3 exp 4 0.5 exp}", {}, "8 2"},
        {"{-8 0.5 exp}", {}, "fail"},
        {"{0 -1 exp}", {}, "fail"},
        {"{1 ln 100 log}", {}, "0 2"},
        {"{0 ln}", {}, "fail"},
        {"{-1 log}", {}, "fail"},
        {"{16 sqrt}", {}, "4"},
        {"{-1 sqrt}", {}, "fail"},
        {"{1.2 ceiling -1.2 ceiling 3 ceiling}", {}, "2 -1 3"},
        {"{1.8 floor -1.2 floor}", {}, "1 -2"},
        {"{2.5 round -2.5 round 1.4 round}", {}, "3 -2 1"},
        {"{2.7 truncate -2.7 truncate}", {}, "2 -2"},
        {"{2.7 cvi -2.7 cvi 3 cvi}", {}, "2 -2 3"},
        {"{1e20 cvi}", {}, "fail"},
        {"{3 cvr 2 div}", {}, "1.5"},
        {"{1e300 1e300 mul}", {}, "fail"},
        // Booleans and bits.
        {"{true false and true false or true true xor}", {}, "0 1 0"},
        {"{12 10 and 12 10 or 12 10 xor 5 not true not}", {}, "8 14 6 -6 0"},
        {"{1 true and}", {}, "fail"},
        {"{1.5 1 or}", {}, "fail"},
        {"{1 4 bitshift 256 -4 bitshift -1 -28 bitshift 1 32 bitshift}", {}, "16 16 15 0"},
        {"{1 1.0 eq 1 2 eq true true eq true 1 eq}", {}, "1 0 1 0"},
        {"{1 2 ne true false ne 1 true ne}", {}, "1 1 1"},
        {"{2 1 gt 1 1 ge 1 2 lt 2 2 le 1 2 gt}", {}, "1 1 1 1 0"},
        {"{true 1 gt}", {}, "fail"},
        {"{true false}", {}, "1 0"},
        // Conditionals.
        {"{true {1} if false {2} if}", {}, "1"},
        {"{1 0 gt {5} {6} ifelse 0 1 gt {5} {6} ifelse}", {}, "5 6"},
        {"{1 {2} if}", {}, "fail"},
        {"{true 1 if}", {}, "fail"},
        {"{true {1} {2} if}", {}, "fail"},
        {"{{1}}", {}, "fail"},
        // The stack.
        {"{1 2 3 2 copy 0 copy}", {}, "1 2 3 2 3"},
        {"{1 2 copy}", {}, "fail"},
        {"{1 -1 copy}", {}, "fail"},
        {"{dup}", {0.5}, "0.5 0.5"},
        {"{dup}", {}, "fail"},
        {"{exch}", {1, 2}, "2 1"},
        {"{exch}", {1}, "fail"},
        {"{1 2 3 2 index 0 index}", {}, "1 2 3 1 1"},
        {"{1 1 index}", {}, "fail"},
        {"{pop}", {1}, ""},
        {"{pop}", {}, "fail"},
        {"{1 2 3 3 1 roll}", {}, "3 1 2"},
        {"{1 2 3 3 -1 roll}", {}, "2 3 1"},
        {"{1 2 3 3 4 roll 2 0 roll}", {}, "3 1 2"},
        {"{1 2 4 1 roll}", {}, "fail"},
        {"{1 2 2 0.5 roll}", {}, "fail"},
        // Numbers and text.
        {"{1.5e1 -.5 +2 1. 1E-2 -0}", {}, "15 -0.5 2 1 0.01 0"},
        {"{99999999999}", {}, "1e+11"},
        {"{1.2.3}", {}, "fail"},
        {"{--1}", {}, "fail"},
        {"{1e}", {}, "fail"},
        {"{16#FF}", {}, "fail"},
        {"{.}", {}, "fail"},
        {"{1e999}", {}, "fail"},
        {"  { 1 % a comment\n 2 }  ", {}, "1 2"},
        {"{1 foo}", {}, "fail"},
        {"{1 2", {}, "fail"},
        {"{1} 2", {}, "fail"},
        {"1 2 add", {}, "fail"},
        {"{1 (a) }", {}, "fail"},
        {"{}", {0.25}, "0.25"},
        // As producers write them.
        {"{dup 0 mul exch dup 0.2 mul exch dup 1 mul exch 0 mul}", {1}, "0 0.2 1 0"},
        {"{2 copy 0.5 mul exch 0.3 mul add 3 1 roll 0 mul exch 0 mul 0 0}",
         {0.4, 0.9},
         "0.57 0 0 0 0"},
        {"{dup dup -0.505882 mul 1.0 add 3 1 roll -1.000000 mul 1.0 add 3 1 roll}",
         {1},
         "0 0.494118 1"},
    };
    for (const Case& c : cases) {
        // Names the program in a failure message, since all the cases share one expectation line.
        SCOPED_TRACE(c.program);
        EXPECT_EQ(run(c.program, c.inputs), c.outputs);
    }
}

// Programs built to reach each bound, one step either side.
TEST(Calculator, Bounds) {
    auto pushes = [](size_t n) {
        std::string p = "{";
        for (size_t i = 0; i < n; ++i) p += "1 ";
        return p + "}";
    };
    // The outer braces count as the first level, so the loops start at 1: depth 3 gives `{true
    // {true {7} if} if}`.
    auto nested = [](int depth) {
        std::string p = "{";
        for (int i = 1; i < depth; ++i) p += "true {";
        p += "7";
        for (int i = 1; i < depth; ++i) p += "} if";
        return p + "}";
    };
    // A procedure of `items` operators run once for each of `copies` copies.
    auto repeated = [](int items, int copies) {
        // With 4 items and 2 copies this gives `{{1 pop 1 pop } dup true exch if true exch if}`.
        // `exch` puts the boolean below the procedure, the order `if` takes them in. Each `if`
        // uses up one copy, so the stack ends empty. `items` should be even, as each pair is two
        // operators.
        std::string p = "{{";
        for (int i = 0; i < items / 2; ++i) p += "1 pop ";
        p += "}";
        for (int i = 1; i < copies; ++i) p += " dup";
        for (int i = 0; i < copies; ++i) p += " true exch if";
        return p + "}";
    };
    // n ones joined by spaces take n digits and n - 1 spaces, hence 2n - 1 characters.
    EXPECT_EQ(run(pushes(calc::kMaxStack)).size(), 2 * calc::kMaxStack - 1);
    EXPECT_EQ(run(pushes(calc::kMaxStack + 1)), "fail");
    EXPECT_EQ(run(nested(calc::kMaxNesting)), "7");
    EXPECT_EQ(run(nested(calc::kMaxNesting + 1)), "fail");
    // The bodies alone come to 1000 * 90 = 90000 operators here and 1200 * 90 = 108000 in the next
    // run, so the two bracket the step limit. The text stays short because the body is written
    // once.
    EXPECT_EQ(run(repeated(1000, 90)), "");
    EXPECT_EQ(run(repeated(1200, 90)), "fail");  // over kMaxSteps
    // The two braces count towards the size, so this program is exactly at the limit and the next
    // is one byte over.
    EXPECT_EQ(run("{" + std::string(calc::kMaxProgramBytes - 2, ' ') + "}"), "");
    EXPECT_EQ(run("{" + std::string(calc::kMaxProgramBytes - 1, ' ') + "}"), "fail");
}

// A procedure that runs a copy of itself from the stack recurses without
// any nesting in the text; the run fails instead of exhausting the stack.
TEST(Calculator, SelfApplicationFails) {
    // Each run of the inner procedure finds one copy of itself on the stack, duplicates it and
    // runs the duplicate, leaving the other for the next round. The stack never holds more than
    // three entries, so the bound on its size can't end this.
    EXPECT_EQ(run("{ { dup true exch if } dup true exch if }"), "fail");
}

// Numbers read the same whatever the locale says a decimal point is: the
// host takes the user's locale.
TEST(Calculator, NumbersIgnoreTheLocale) {
    // A null locale only asks for the current setting. The answer is copied because later
    // `setlocale` calls may overwrite it.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    testing_support::TempDir dir;
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        // Not installed: built from the system's locale sources, when there.
        testing_support::run("localedef -i de_DE -f UTF-8 " +
                             testing_support::sh(dir.file("de_DE.UTF-8")));
        // glibc looks for locales in LOCPATH, so it is set just for this one call.
        setenv("LOCPATH", dir.path().c_str(), 1);
        const bool made = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        unsetenv("LOCPATH");
        // A `setlocale` that fails changes nothing, so there is no locale to restore before
        // skipping.
        if (!made) GTEST_SKIP() << "no locale with a decimal comma (de_DE) can be had here";
    }
    // Calls `calcRun` directly because `run` formats with `snprintf`, which would itself write a
    // decimal comma here.
    std::vector<double> out;
    const bool ok = calc::calcRun("{0.25 1.5e1}", {}, out);
    // The locale belongs to the whole process, so it is put back before anything else formats or
    // reads a number.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_TRUE(ok);
    // Both values are exact in binary, so they can be compared without a tolerance. The extra
    // parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(out, (std::vector<double>{0.25, 15}));
}

}  // namespace
