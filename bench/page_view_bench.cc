// Paging through a 500-page document in the page view at 1,600 %, beside
// its floor: Poppler alone rendering the same part of each page (what the
// view shows of it) and keeping nothing.
//
// The view is the real one: the host's desktop headless on Qt's offscreen
// platform, its main window 1,280 x 1,024, the document opened through
// host::av. Each iteration goes to every page in turn, as the table's
// go-to-page does, and paints the view at once. Besides the time per page
// the counters give the process's resident memory, sampled after every
// page (its largest value, and the kernel's high-water mark), and the bytes
// the view's tile cache held at the end, all in MiB.
#include <benchmark/benchmark.h>

#include <poppler/qt6/poppler-qt6.h>

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench/big_pdf.h"
#include "bench/window_bench.h"
#include "host/av/host_av.h"
#include "host/gui/main_window.h"
#include "host/gui/page_view.h"
#include "host/gui/qt_desktop.h"
#include "host/pd/host_pd.h"

namespace {

constexpr int kPages = 500;
constexpr double kZoom = 16.0;
constexpr double kMiB = 1024.0 * 1024.0;

bench::Window gWindow;

// A "Vm...:" line of /proc/self/status, in MiB.
double statusMiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string want = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(want, 0) == 0) return std::atof(line.c_str() + want.size()) / 1024.0;
    return 0;
}

host::gui::PageView* view(host::gui::QtDesktop& desktop) {
    return desktop.mainWindow()->pageView(gWindow.doc);
}

void BM_PageViewPagingAt1600(benchmark::State& state) {
    host::gui::PageView* v = view(*gWindow.desktop);
    if (!v || v->pageCount() != kPages) return state.SkipWithError("the document is not shown");
    v->setZoom(kZoom);
    double peak = 0;
    for (auto _ : state) {
        for (int page = 0; page < kPages; ++page) {
            v->goToPage(page);
            v->viewport()->repaint();
            peak = std::max(peak, statusMiB("VmRSS"));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPages);
    state.counters["rss_peak_MiB"] = peak;
    state.counters["hwm_MiB"] = statusMiB("VmHWM");
    state.counters["cache_MiB"] = double(v->cacheBytes()) / kMiB;
}

void BM_PageViewPagingFloor(benchmark::State& state) {
    host::gui::PageView* v = view(*gWindow.desktop);
    if (!v) return state.SkipWithError("the document is not shown");
    const std::string bytes = host::pd::currentBytes(host::av::pdDocument(gWindow.doc));
    std::unique_ptr<Poppler::Document> pdf =
        Poppler::Document::loadFromData(QByteArray(bytes.data(), qsizetype(bytes.size())));
    if (!pdf) return state.SkipWithError("Poppler cannot read the document");
    pdf->setRenderHint(Poppler::Document::Antialiasing);
    pdf->setRenderHint(Poppler::Document::TextAntialiasing);
    pdf->setRenderHint(Poppler::Document::TextHinting);
    const double dpi = 72.0 * kZoom * v->logicalDpiY() / 72.0;
    const QSize shown = v->viewport()->size();
    double peak = 0;
    for (auto _ : state) {
        for (int page = 0; page < kPages; ++page) {
            std::unique_ptr<Poppler::Page> p = pdf->page(page);
            QImage image = p->renderToImage(dpi, dpi, 0, 0, shown.width(), shown.height());
            benchmark::DoNotOptimize(image.constBits());
            peak = std::max(peak, statusMiB("VmRSS"));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPages);
    state.counters["rss_peak_MiB"] = peak;
}

BENCHMARK(BM_PageViewPagingAt1600)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageViewPagingFloor)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runInWindow(argc, argv, &gWindow, [](const QTemporaryDir&) {
        return bench::bigPdfPath("pages500", bench::BigPdfSpec{kPages, 4});
    });
}
