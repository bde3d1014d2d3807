// The page view's first paint of a long document, at 1,000, 10,000 and
// 40,000 pages, beside its floor: Poppler alone loading the file and
// rendering what the view shows of the first page.
//
// The document is opened through host::av beforehand (the host's desktop
// headless, without a window); each iteration makes a page view of it,
// shows it at 1,280 x 1,024 and paints it once, which loads the Poppler
// document and lays the pages out (the page's tiles still to come from the
// renderer's thread). BM_FirstFinishedPaint goes on until the page shows
// finished. The view is destroyed outside the timing.
#include <benchmark/benchmark.h>

#include <poppler/qt6/poppler-qt6.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/big_pdf.h"
#include "host/av/host_av.h"
#include "host/gui/page_view.h"
#include "host/gui/qt_desktop.h"

namespace {

constexpr int kWidth = 1280, kHeight = 1024;

std::string pathFor(int pages) {
    return bench::bigPdfPath("paint" + std::to_string(pages), bench::BigPdfSpec{pages, 4});
}

AVDoc documentFor(int pages) {
    static std::map<int, AVDoc> open;
    AVDoc& doc = open[pages];
    if (!doc) doc = host::av::openDocument(pathFor(pages));
    return doc;
}

void BM_FirstPaint(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    AVDoc doc = documentFor(pages);
    for (auto _ : state) {
        auto view = std::make_unique<host::gui::PageView>(doc);
        view->resize(kWidth, kHeight);
        view->show();
        view->viewport()->repaint();
        if (view->pageCount() != pages) return state.SkipWithError("the document is not shown");
        state.PauseTiming();
        view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_FirstFinishedPaint(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    AVDoc doc = documentFor(pages);
    for (auto _ : state) {
        auto view = std::make_unique<host::gui::PageView>(doc);
        view->resize(kWidth, kHeight);
        view->show();
        view->viewport()->repaint();
        while (!view->rendered()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        view->viewport()->repaint();
        if (view->pageCount() != pages) return state.SkipWithError("the document is not shown");
        state.PauseTiming();
        view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_FirstPaintFloor(benchmark::State& state) {
    const std::string path = pathFor(static_cast<int>(state.range(0)));
    host::gui::PageView probe(documentFor(static_cast<int>(state.range(0))));
    const double dpi = probe.logicalDpiY();
    for (auto _ : state) {
        std::unique_ptr<Poppler::Document> pdf =
            Poppler::Document::load(QString::fromStdString(path));
        if (!pdf) return state.SkipWithError("Poppler cannot read the document");
        pdf->setRenderHint(Poppler::Document::Antialiasing);
        pdf->setRenderHint(Poppler::Document::TextAntialiasing);
        pdf->setRenderHint(Poppler::Document::TextHinting);
        std::unique_ptr<Poppler::Page> page = pdf->page(0);
        QImage image = page->renderToImage(dpi, dpi, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(BM_FirstPaint)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFinishedPaint)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaintFloor)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir config;
    if (!config.isValid()) return 1;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    auto desktop = std::make_unique<host::gui::QtDesktop>(true, true);
    host::av::installTables();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    host::av::shutdown();
    desktop.reset();
    return 0;
}
