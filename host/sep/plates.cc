/*
 * Turns rendered ink planes into what the user sees and measures. An Arrangement, made by arrange,
 * has rows (the output plates) and, for each input plane, the feeds that say which rows its
 * samples go to and with what weight. composite then walks the pixels once, sums each pixel's row
 * tints, and from them makes the screen colour, the coverage and the highest total ink. The planes
 * must be in the order given to arrange, since feeds are matched to samples by position.
 */
#include "host/sep/plates.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <system_error>
#include <thread>

namespace host::sep {
namespace {

const char* const kProcess[4] = {"Cyan", "Magenta", "Yellow", "Black"};

int processIndex(const std::string& name) {
    for (int i = 0; i < 4; ++i)
        if (name == kProcess[i]) return i;
    return -1;
}

// The rows' tints of one pixel, from its samples.
inline void tintsAt(const unsigned char* px, const Arrangement& a, int* acc) {
    const std::size_t rows = a.rows.size();
    for (std::size_t r = 0; r < rows; ++r) acc[r] = 0;
    for (std::size_t p = 0; p < a.feeds.size(); ++p) {
        const int s = px[p];
        if (!s) continue;
        // Weights are in 256ths. The sum is rounded and capped only after all planes are added: a
        // sample of 200 with weight 128 gives 25600, which becomes 100.
        for (const Arrangement::Feed& f : a.feeds[p]) acc[f.row] += s * f.weight;
    }
    for (std::size_t r = 0; r < rows; ++r) acc[r] = std::min(255, (acc[r] + 128) >> 8);
}

}  // namespace

// Builds the rows first, then the feeds. The four process rows always take positions 0 to 3, which
// lets a process index serve as a row number.
Arrangement arrange(const std::vector<ArrangedInk>& inks, const std::vector<Plate>& plates) {
    Arrangement a;
    std::map<std::string, int> rowOf;
    auto addRow = [&](const std::string& name, PlateKind kind, const std::array<float, 4>& cmyk) {
        // A name has one row at most; asking again returns the first one with its kind and colour
        // unchanged.
        auto it = rowOf.find(name);
        if (it != rowOf.end()) return it->second;
        const int r = int(a.rows.size());
        a.rows.push_back({name, kind, cmyk, {}});
        rowOf.emplace(name, r);
        return r;
    };
    for (int i = 0; i < 4; ++i) {
        std::array<float, 4> c{};
        c[std::size_t(i)] = 1;
        addRow(kProcess[i], PlateKind::Process, c);
    }
    // Each arranged ink: the row of its plate, or its process equivalent.
    struct Target {
        int row = -1;
        std::array<float, 4> cmyk{};
    };
    std::map<std::string, Target> targetOf;
    std::vector<int> inkRow(inks.size(), -1);
    for (std::size_t i = 0; i < inks.size(); ++i) {
        const ArrangedInk& ink = inks[i];
        Target t;
        if (ink.toProcess) {
            t.cmyk = ink.cmyk;
        } else if (processIndex(ink.name) >= 0) {
            t.row = processIndex(ink.name);
        } else if (ink.plate >= 0 && std::size_t(ink.plate) < i &&
                   inkRow[std::size_t(ink.plate)] >= 0) {
            t.row = inkRow[std::size_t(ink.plate)];
            a.rows[std::size_t(t.row)].inks.push_back(ink.name);
        } else {
            // An ink marked as process but not named as one of the four becomes a spot row.
            t.row = addRow(ink.name, ink.kind == PlateKind::Process ? PlateKind::Spot : ink.kind,
                           ink.cmyk);
        }
        inkRow[i] = t.row;
        // With two inks of the same name, the first decides.
        targetOf.emplace(ink.name, t);
    }
    for (const Plate& plate : plates) {
        std::vector<Arrangement::Feed> feeds;
        auto it = targetOf.find(plate.name);
        const int process = processIndex(plate.name);
        // Tested first, so a process plate feeds its own row whatever the inks say.
        if (process >= 0) {
            feeds.push_back({process, 256});
        } else if (it != targetOf.end() && it->second.row >= 0) {
            feeds.push_back({it->second.row, 256});
        } else if (it != targetOf.end()) {
            for (int c = 0; c < 4; ++c) {
                // A share of 0.5 becomes weight 128; shares that round to zero make no feed.
                const int w = int(std::lround(it->second.cmyk[std::size_t(c)] * 256));
                if (w > 0) feeds.push_back({c, w});
            }
        } else {
            feeds.push_back({addRow(plate.name, PlateKind::Spot, plate.cmyk), 256});
        }
        a.feeds.push_back(std::move(feeds));
    }
    return a;
}

void rowTints(const Planes& planes, const Arrangement& a, std::size_t pixel,
              std::vector<int>& tints) {
    tints.assign(a.rows.size(), 0);
    // A pixel out of range, or planes that do not fit the arrangement, leave all tints at zero.
    if (pixel >= planes.pixels() || a.feeds.size() != planes.plates.size()) return;
    tintsAt(planes.samples.data() + pixel * planes.plates.size(), a, tints.data());
}

std::vector<double> coverage(const Planes& planes, const Arrangement& a) {
    PageStats stats;
    composite(planes, a, {}, nullptr, &stats);
    return stats.coverage;
}

bool countsInTac(PlateKind kind) { return kind == PlateKind::Process || kind == PlateKind::Spot; }

double maxTac(const Planes& planes, const Arrangement& a) {
    PageStats stats;
    composite(planes, a, {}, nullptr, &stats);
    return stats.maxTac;
}

// Each channel is what its ink and black leave over: cyan 0.5 with black 0.5 gives red 0.25,
// stored as 64.
std::uint32_t inkRgb(const std::array<float, 4>& cmyk) {
    auto ch = [&](int i) {
        const double v = (1 - std::clamp<double>(cmyk[std::size_t(i)], 0, 1)) *
                         (1 - std::clamp<double>(cmyk[3], 0, 1));
        return std::uint32_t(std::lround(v * 255));
    };
    return ch(0) << 16 | ch(1) << 8 | ch(2);
}

// Both `out` and `stats` may be null, and the work for a null one is skipped. On a mismatch the
// picture is white and the figures stay zero.
void composite(const Planes& planes, const Arrangement& a, const Look& look, std::uint32_t* out,
               PageStats* stats) {
    const std::size_t rows = a.rows.size(), n = planes.plates.size();
    if (stats) {
        stats->coverage.assign(rows, 0);
        stats->maxTac = 0;
    }
    if (a.feeds.size() != n) {
        if (out) std::fill(out, out + planes.pixels(), 0xffffffffu);
        return;
    }
    // For each row and tint, what is left of each of R, G, B (0..256) once
    // the row's ink is laid on paper.
    std::vector<std::array<std::uint16_t, 3>> lut(rows * 256);
    std::vector<char> on(rows), tac(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        // A solo row hides all others. Otherwise a row beyond the end of `shown` counts as shown.
        on[r] = look.solo >= 0 ? int(r) == look.solo : r >= look.shown.size() || look.shown[r];
        tac[r] = countsInTac(a.rows[r].kind);
        const std::uint32_t rgb = look.solo >= 0 && look.soloGrey ? 0 : inkRgb(a.rows[r].cmyk);
        for (int t = 0; t < 256; ++t)
            for (int c = 0; c < 3; ++c) {
                const int ink = int(rgb >> (16 - 8 * c) & 0xff);
                // 65025 is 255 squared and 32512 about half of it, for rounding. Tint 0 gives 256,
                // nothing taken away; tint 255 of an ink with channel 0 gives 0.
                lut[r * 256 + std::size_t(t)][std::size_t(c)] =
                    std::uint16_t(256 - (t * (255 - ink) * 256 + 32512) / 65025);
            }
    }
    // The limit in percent becomes a sum of tints: 300 gives 765. Zero or less turns the flagging
    // off.
    const int limit = look.tacLimit > 0 ? int(std::floor(look.tacLimit * 255 / 100.0)) : -1;
    // Most planes feed one plate whole: then a sample is added as it is.
    std::vector<int> direct(n, -1);
    bool simple = true;
    for (std::size_t p = 0; p < n; ++p) {
        if (a.feeds[p].size() == 1 && a.feeds[p][0].weight == 256)
            direct[p] = a.feeds[p][0].row;
        else
            simple = false;
    }
    // Bands of the page on up to four threads; each counts its own totals.
    struct Part {
        std::vector<std::uint64_t> sum;
        int best = 0;
    };
    auto run = [&](std::size_t from, std::size_t to, Part& part) {
        std::vector<int> acc(rows);
        part.sum.assign(rows, 0);
        std::vector<std::uint64_t>& sum = part.sum;
        int best = 0;
        const unsigned char* px = planes.samples.data() + from * n;
        for (std::size_t i = from; i < to; ++i, px += n) {
            bool blank = true;  // paper: most pixels of most pages
            for (std::size_t p = 0; p < n && blank; ++p) blank = !px[p];
            if (blank) {
                if (out) out[i] = 0xffffffffu;
                continue;
            }
            if (simple) {
                std::fill(acc.begin(), acc.end(), 0);
                for (std::size_t p = 0; p < n; ++p) acc[std::size_t(direct[p])] += px[p];
                for (int& t : acc) t = std::min(255, t);
            } else {
                tintsAt(px, a, acc.data());
            }
            int total = 0;
            std::uint32_t rgb[3] = {256, 256, 256};
            for (std::size_t r = 0; r < rows; ++r) {
                const int t = acc[r];
                if (!t) continue;
                // Counted before the visibility test, so hiding a row changes the picture but not
                // the coverage or the total ink.
                sum[r] += std::uint64_t(t);
                if (tac[r]) total += t;
                if (!out || !on[r]) continue;
                const auto& f = lut[r * 256 + std::size_t(t)];
                // Inks multiply: each leaves its fraction, in 256ths, of what the ones before it
                // left.
                for (int c = 0; c < 3; ++c) rgb[c] = rgb[c] * f[std::size_t(c)] >> 8;
            }
            best = std::max(best, total);
            if (!out) continue;
            if (limit >= 0 && total > limit) {
                out[i] = 0xff00d000u;  // flagged: above the limit
                continue;
            }
            out[i] = 0xff000000u | std::min(255u, rgb[0]) << 16 | std::min(255u, rgb[1]) << 8 |
                     std::min(255u, rgb[2]);
        }
        part.best = best;
    };
    const std::size_t total = planes.pixels();
    // One thread per 262144 whole pixels, so a million pixels get three. hardware_concurrency may
    // return 0, hence the lower bound of 1.
    const std::size_t threads = std::clamp<std::size_t>(
        total / (std::size_t{1} << 18), 1,
        std::min<std::size_t>(4, std::max(1u, std::thread::hardware_concurrency())));
    std::vector<Part> parts(threads);
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) {
        // Each band ends where the next begins, so no pixel is missed or counted twice.
        const std::size_t from = total * t / threads, to = total * (t + 1) / threads;
        try {
            workers.emplace_back(run, from, to, std::ref(parts[t]));
        } catch (const std::system_error&) {
            run(from, to, parts[t]);  // no thread to be had: this one does it
        }
    }
    run(0, total / threads, parts[0]);
    // The workers use this function's locals by reference, so they must finish before the parts
    // are added up.
    for (std::thread& w : workers) w.join();
    std::vector<std::uint64_t> sum(rows, 0);
    int best = 0;
    for (const Part& part : parts) {
        for (std::size_t r = 0; r < rows; ++r) sum[r] += part.sum[r];
        best = std::max(best, part.best);
    }
    // Coverage is the row's mean tint in percent. A page without pixels keeps its zeros and avoids
    // a division by zero.
    if (stats && planes.pixels()) {
        for (std::size_t r = 0; r < rows; ++r)
            stats->coverage[r] = 100.0 * double(sum[r]) / (255.0 * double(planes.pixels()));
        stats->maxTac = 100.0 * best / 255.0;
    }
}

}  // namespace host::sep
