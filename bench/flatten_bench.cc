// A page with transparency flattened for the print job at 300 ppi, beside
// its floor: MuPDF alone rendering the same page's separations at the same
// resolution (one pixmap of the whole page, as mutool draws it), and, to
// compare the two libraries, Ghostscript's tiffsep device on the page as a
// process. The pages come from ../shared/corpus; a missing file is skipped.
//
// The flattened page's counters: the job's bytes for the page, and the
// peak resident memory of the process so far.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

extern "C" {
#include <mupdf/fitz.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/transparent_pages.h"
#include "host/gui/flatten_ps.h"
#include "host/sep/separations.h"

namespace {

constexpr double kPpi = 300;

using Case = bench::TransparentPage;
constexpr const Case* kCases = bench::kTransparentPages;
using bench::present;

std::string path(const Case& c) { return bench::corpusPath(c); }

void peakMemory(benchmark::State& state) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["peak_MiB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_FlattenedPage(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    if (!present(state, c)) return;
    host::sep::Document doc(path(c), nullptr);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        auto page = doc.page(c.page - 1, kPpi);
        host::gui::writeFlattenedPage(*page, [&](std::string_view s) { bytes += s.size(); });
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["job_MiB"] = static_cast<double>(bytes) / (1 << 20);
    peakMemory(state);
}

// The flattening's rendering alone, in its bands, without the job's
// encoding: what the bands cost beside one pixmap of the whole page.
void BM_FlattenRenderOnly(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    if (!present(state, c)) return;
    host::sep::Document doc(path(c), nullptr);
    for (auto _ : state) {
        auto page = doc.page(c.page - 1, kPpi);
        const std::size_t row = static_cast<std::size_t>(page->width()) * page->plates().size();
        const int rows =
            static_cast<int>(std::max<std::size_t>(1, host::gui::kFlattenBandBytes / row));
        std::vector<unsigned char> band(row * static_cast<std::size_t>(rows));
        for (int y = 0; y < page->height(); y += rows)
            page->render(y, std::min(rows, page->height() - y), band.data());
        benchmark::DoNotOptimize(band.data());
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
    peakMemory(state);
}

void BM_GhostscriptTiffsepProcess(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    if (!present(state, c)) return;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("flatten-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r" +
                                std::to_string(static_cast<int>(kPpi)) +
                                " -dFirstPage=" + std::to_string(c.page) +
                                " -dLastPage=" + std::to_string(c.page) + " -sOutputFile='" +
                                (dir / "p.tif").string() + "' '" + path(c) + "' >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("gs failed");
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_FlattenedPage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlattenRenderOnly)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MuPDFSeparationsAlone)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GhostscriptTiffsepProcess)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_MAIN();
