// A page's separations as the plates will print them: the planes MuPDF
// renders (one per ink the page paints) gathered onto the plates of an
// arrangement (inks merged into another's plate, inks printed by their
// CMYK equivalent, varnish and base plates), and what the preview and the
// coverage read from them. Pure computation on planes in memory: any
// thread, one caller per object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/sep/separations.h"

namespace host::sep {

// A whole page rendered at `ppi`: the samples of every plate of a pixel
// together, pixels row by row from the top of the crop box.
struct Planes {
    int width = 0, height = 0;
    double ppi = 0;
    double left = 0, bottom = 0, top = 0;  // the crop box, as Page gives it
    std::vector<Plate> plates;
    std::vector<unsigned char> samples;
    std::size_t pixels() const { return std::size_t(width) * std::size_t(height); }
};

enum class PlateKind { Process, Spot, Varnish, Base };

// One ink as the arrangement gives it: `plate` the index (in the same
// list) of the ink whose plate it prints on, -1 for an ink printed by its
// CMYK equivalent (`toProcess`).
struct ArrangedInk {
    std::string name;
    PlateKind kind = PlateKind::Spot;
    bool toProcess = false;
    int plate = -1;
    std::array<float, 4> cmyk{};
};

struct PlateRow {
    std::string name;
    PlateKind kind = PlateKind::Spot;
    std::array<float, 4> cmyk{};    // the plate's ink as process colours
    std::vector<std::string> inks;  // the inks it prints besides its own
};

// The plates, and for each plane of a page which plates it feeds and by
// how much (1 for a plane on its own plate or merged into one; the CMYK
// equivalent for an ink printed in process colours).
struct Arrangement {
    std::vector<PlateRow> rows;  // Cyan, Magenta, Yellow, Black first
    struct Feed {
        int row;
        int weight;  // 0..256: 256 is the whole sample
    };
    std::vector<std::vector<Feed>> feeds;  // one list per plane
};

// The plates of `inks` (empty: each plane a plate of its own), and the
// planes of `plates` on them. Every arranged plate is a row even where the
// page does not paint it; a plane the arrangement does not know gets a
// plate of its own after them.
Arrangement arrange(const std::vector<ArrangedInk>& inks, const std::vector<Plate>& plates);

// The tint (0..255) of every row at pixel `pixel`.
void rowTints(const Planes& planes, const Arrangement& a, std::size_t pixel,
              std::vector<int>& tints);
// Each row's mean tint over the page, in percent.
std::vector<double> coverage(const Planes& planes, const Arrangement& a);
// Whether a row counts in the total area coverage: varnish and base do not.
bool countsInTac(PlateKind kind);
// The largest total of the rows' tints at one pixel, in percent.
double maxTac(const Planes& planes, const Arrangement& a);

// How the preview shows the plates.
struct Look {
    std::vector<bool> shown;  // per row; missing rows are shown
    int solo = -1;            // a row shown alone, or -1
    bool soloGrey = true;     // the row alone in grey, else in its ink's colour
    double tacLimit = 0;      // above it (percent) a pixel is flagged; 0: never
};

// The screen colour of a plate's ink, 0xRRGGBB.
std::uint32_t inkRgb(const std::array<float, 4>& cmyk);

// What coverage() and maxTac() give, in one pass.
struct PageStats {
    std::vector<double> coverage;
    double maxTac = 0;
};

// The page as the shown plates print it, each plate's ink laid over the
// others (so an overprinting ink shows with what is under it), into
// `out`: width * height pixels 0xFFRRGGBB; with `stats`, the page's
// coverage and largest total too, from the same pass.
void composite(const Planes& planes, const Arrangement& a, const Look& look, std::uint32_t* out,
               PageStats* stats = nullptr);

}  // namespace host::sep
