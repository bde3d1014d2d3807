// The separations preview beside its floor, at 96 ppi (the view at 100 %
// on a screen of 96 dpi): a page rendered for the preview (its planes with
// overprint, the plates arranged, coverage and largest total, the picture
// composed) against MuPDF alone rendering the same page's separations (one
// pixmap of the whole page, as mutool draws it); and a plate shown or
// hidden on planes already rendered (the picture composed again, no page
// interpreted). The pages come from ../shared/corpus; a missing file is
// skipped.

#include <benchmark/benchmark.h>

extern "C" {
#include <mupdf/fitz.h>
}

#include <filesystem>
#include <string>
#include <vector>

#include "bench/transparent_pages.h"
#include "host/sep/plane_renderer.h"
#include "host/sep/plates.h"

namespace {

constexpr double kPpi = 96;

using Case = bench::TransparentPage;
constexpr const Case* kCases = bench::kTransparentPages;
using bench::present;

std::string path(const Case& c) { return bench::corpusPath(c); }

void BM_PreviewPage(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    if (!present(state, c)) return;
    host::sep::PlaneRenderer renderer(path(c), nullptr);
    std::vector<std::uint32_t> picture;
    for (auto _ : state) {
        const host::sep::Planes planes = renderer.render(c.page - 1, kPpi, true);
        const host::sep::Arrangement a = host::sep::arrange({}, planes.plates);
        picture.resize(planes.pixels());
        host::sep::PageStats stats;
        host::sep::composite(planes, a, {}, picture.data(), &stats);
        benchmark::DoNotOptimize(stats);
        benchmark::DoNotOptimize(picture.data());
        state.counters["pixels"] = double(planes.pixels());
        state.counters["plates"] = double(planes.plates.size());
    }
}

void BM_MuPDFSeparationsAlone(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    if (!present(state, c)) return;
    fz_context* ctx = fz_new_context(nullptr, nullptr, 64u << 20);
    fz_register_document_handlers(ctx);
    fz_document* doc = fz_open_document(ctx, path(c).c_str());
    for (auto _ : state) {
        fz_page* page = fz_load_page(ctx, doc, c.page - 1);
        fz_separations* seps = fz_page_separations(ctx, page);
        for (int i = 0; seps && i < fz_count_separations(ctx, seps); ++i)
            fz_set_separation_behavior(ctx, seps, i, FZ_SEPARATION_SPOT);
        fz_pixmap* pix = fz_new_pixmap_from_page_with_separations(
            ctx, page, fz_scale(kPpi / 72, kPpi / 72), fz_device_cmyk(ctx), seps, 0);
        benchmark::DoNotOptimize(fz_pixmap_samples(ctx, pix));
        fz_drop_pixmap(ctx, pix);
        fz_drop_separations(ctx, seps);
        fz_drop_page(ctx, page);
    }
    fz_drop_document(ctx, doc);
    fz_drop_context(ctx);
}

// A plate hidden, then shown again: the picture composed from the planes.
void BM_PlateToggle(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    if (!present(state, c)) return;
    host::sep::PlaneRenderer renderer(path(c), nullptr);
    const host::sep::Planes planes = renderer.render(c.page - 1, kPpi, true);
    const host::sep::Arrangement a = host::sep::arrange({}, planes.plates);
    std::vector<std::uint32_t> picture(planes.pixels());
    host::sep::Look look;
    look.shown.assign(a.rows.size(), true);
    for (auto _ : state) {
        look.shown[0] = !look.shown[0];
        host::sep::composite(planes, a, look, picture.data());
        benchmark::DoNotOptimize(picture.data());
    }
    state.counters["pixels"] = double(planes.pixels());
}

}  // namespace

BENCHMARK(BM_PreviewPage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MuPDFSeparationsAlone)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlateToggle)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
