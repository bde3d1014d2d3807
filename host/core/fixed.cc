// 16.16 fixed numbers as decimal text.
//
// The fraction of a 16.16 number is a multiple of 1/65536, which has an
// exact decimal expansion of at most 16 digits; the digits are produced
// exactly, one at a time, and rounded half away from zero at the last one
// asked for. No floating point is involved, so the text is the same on
// every machine.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/core/host_core.h"

namespace host {

namespace {

constexpr int kFractionBits = 16;
constexpr uint32_t kFractionMask = (1u << kFractionBits) - 1;
constexpr uint32_t kHalf = 1u << (kFractionBits - 1);
// Digits past this many are always zero (see above).
constexpr int kMaxFractionDigits = 16;
// "-32768." and 16 digits, with room to spare.
constexpr size_t kMaxFixedText = 32;

}  // namespace

void fixedToCString(ASFixed f, char* buffer, ASInt32 bufSize, ASInt16 precision) {
    if (!buffer || bufSize <= 0) return;
    int digitsWanted = std::clamp<int>(precision, 0, kMaxFractionDigits);

    bool negative = f < 0;
    // Widened first so that the most negative value has a magnitude.
    uint64_t magnitude = negative ? -static_cast<int64_t>(f) : static_cast<int64_t>(f);
    uint64_t whole = magnitude >> kFractionBits;
    uint32_t rest = static_cast<uint32_t>(magnitude) & kFractionMask;

    char digits[kMaxFractionDigits];
    for (int i = 0; i < digitsWanted; ++i) {
        rest *= 10;
        digits[i] = static_cast<char>('0' + (rest >> kFractionBits));
        rest &= kFractionMask;
    }
    if (rest >= kHalf) {
        int i = digitsWanted - 1;
        for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
        if (i >= 0)
            ++digits[i];
        else
            ++whole;
    }
    int shown = digitsWanted;
    while (shown > 0 && digits[shown - 1] == '0') --shown;

    char text[kMaxFixedText];
    size_t len = 0;
    // A value that rounds to zero has no sign.
    if (negative && (whole != 0 || shown != 0)) text[len++] = '-';
    char wholeDigits[kMaxFixedText];
    size_t nWhole = 0;
    do {
        wholeDigits[nWhole++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (nWhole > 0) text[len++] = wholeDigits[--nWhole];
    if (shown > 0) {
        text[len++] = '.';
        std::memcpy(text + len, digits, shown);
        len += shown;
    }

    size_t copied = std::min(len, static_cast<size_t>(bufSize) - 1);
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
}

}  // namespace host
