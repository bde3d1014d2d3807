// The PostScript calculator language of PDF type 4 functions.
//
// A program is the text of the function's stream: "{ ... }" with numbers,
// the operators of the language and nested "{ ... }" procedures as the
// operands of if and ifelse. calcRun parses the text, runs it on the given
// inputs and answers the operand stack as the outputs.
//
// Untrusted text is safe here: the program length, the nesting of
// procedures, the operand stack and the number of executed operators are
// all bounded, and any error (an unknown word, a stack underflow or
// overflow, a type mismatch, a division by zero, a bound exceeded) makes
// the whole run fail.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace calc {

// The operand stack limit of the language.
constexpr size_t kMaxStack = 100;
// Procedures nested deeper than this, in the text or as they run (a copy
// of a procedure may run itself), are refused.
constexpr int kMaxNesting = 64;
// Operators executed in one run at most; a program has no loops, but
// nested ifelse can still make long runs of a short text.
constexpr long kMaxSteps = 100000;
// Longer program texts are refused.
constexpr size_t kMaxProgramBytes = 65536;

// Runs `program` with `inputs` pushed in order (as reals). On success
// `outputs` holds the final stack from bottom to top (booleans as 0 and 1)
// and true is answered; on any error false, and `outputs` is empty.
bool calcRun(std::string_view program, const std::vector<double>& inputs,
             std::vector<double>& outputs);

}  // namespace calc
