// Arbitrary text as a preferences file: the parser must not read past the
// text, must leave the record alone when it refuses the text, and whatever
// it accepts must format within the text limit and parse back to the same
// record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "prefs/prefs.h"
#include "table/spot_table.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool same(const Prefs_t& a, const Prefs_t& b) {
    return a.bounds.left == b.bounds.left && a.bounds.top == b.bounds.top &&
           a.bounds.right == b.bounds.right && a.bounds.bottom == b.bounds.bottom &&
           a.hSplit == b.hSplit && a.vSplit == b.vSplit && a.displayCmyk == b.displayCmyk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parser takes a C string: the bytes up to the first NUL, in a
    // buffer of exactly that size so that any overread is caught.
    std::vector<char> text(strnlen(reinterpret_cast<const char*>(data), size) + 1, '\0');
    std::memcpy(text.data(), data, text.size() - 1);

    // A start record unlike the defaults shows what the parser touched.
    const Prefs_t start = {{-1, -2, -3, -4}, -5, -6, 7};
    Prefs_t rec = start;
    const bool accepted = PrefsParse(text.data(), &rec);
    if (!accepted) {
        check(same(rec, start));
        return 0;
    }
    check(rec.displayCmyk == 0 || rec.displayCmyk == 1 || rec.displayCmyk == start.displayCmyk);

    // What was accepted is written and read back unchanged.
    gPrefs = rec;
    displayCmyk = rec.displayCmyk != 0;
    std::string formatted;
    check(PrefsFormat(&formatted));
    check(formatted.size() <= kPrefsTextSize);
    Prefs_t again = kPrefsDefaults;
    check(PrefsParse(formatted.c_str(), &again));
    Prefs_t want = rec;
    want.displayCmyk = displayCmyk ? 1 : 0;
    check(same(again, want));
    return 0;
}
