// Arbitrary text as a separation text, the way the palette reads a typed
// number and the stored definitions read a /Layer name: the parser must not
// read past the text, and whatever it makes of it must format back into
// the fixed 8-byte buffer and parse again to the same plate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "table/spot_color.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Formats `rec` into a buffer with guard bytes behind the 8 it may use.
std::string format(const SpotColor_t& rec) {
    constexpr char kGuard = 0x5a;
    char buffer[kSpotLayerTextSize * 2];
    std::memset(buffer, kGuard, sizeof buffer);
    spotFormatLayer(&rec, buffer);
    check(std::memchr(buffer, '\0', kSpotLayerTextSize) != nullptr);
    for (size_t i = kSpotLayerTextSize; i < sizeof buffer; ++i) check(buffer[i] == kGuard);
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parser takes a C string: the bytes up to the first NUL, copied
    // into a buffer of exactly that size so that any overread is caught.
    const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
    char* text = static_cast<char*>(std::malloc(length + 1));
    if (!text) return 0;
    std::memcpy(text, data, length);
    text[length] = '\0';

    SpotColor_t rec{};
    rec.number = 42;
    rec.opacity = 0.5f;
    spotParseLayer(text, &rec);
    std::free(text);

    const std::string once = format(rec);
    // A code letter that is a blank is cut from the text; every other
    // result reads back as the same plate and formats the same again.
    if (rec.code != ' ') {
        SpotColor_t again = rec;
        spotParseLayer(once.c_str(), &again);
        check(again.code == rec.code);
        if (rec.code == spotCodePlate || rec.code == spotCodeProcess || rec.code == spotCodeBase ||
            rec.code == spotCodeVarnish)
            check(again.number == rec.number);
        check(format(again) == once);
    }

    // Any code with any number, as a damaged record might carry, still fits.
    if (size >= 3) {
        SpotColor_t odd{};
        odd.code = static_cast<char>(data[0]);
        odd.number = static_cast<ASInt16>(data[1] | data[2] << 8);
        format(odd);
    }
    return 0;
}
