// Paging through a 500-page document in the page view at 1,600 %, beside
// its floor: Poppler alone rendering the same part of each page (what the
// view shows of it) and keeping nothing.
//
// The view is the real one: the host's desktop headless on Qt's offscreen
// platform, its main window 1,280 x 1,024, the document opened through
// host::av. Each iteration goes to every page in turn, as the table's
// go-to-page does, paints the view at once and lets the event loop run
// until the page shows finished (the renderer works on its own thread).
// Besides the time per page the counters give the process's resident
// memory, sampled after every page (its largest value, and the kernel's
// high-water mark), and the bytes the view's tile cache held at the end,
// all in MiB; and what the window's thread spends per page turn: the turn
// itself (going to the page and painting the view, ms; the window answers
// nothing meanwhile) and the paint once the page's tiles are in.
//
// BM_PageViewHeavyPaging pages at 1,600 % through heavy pages (50,000
// filled paths each, all in view) without waiting, as a held Page Down key
// does: the window's time per turn, and the time until the last page shows
// finished. BM_PageViewHeavyZoom zooms there between 1,600 % and 1,280 %,
// each zoom waited for: the window's time per zoom. Their floor: Poppler
// alone rendering what the view shows of one such page.
#include <benchmark/benchmark.h>

#include <poppler/qt6/poppler-qt6.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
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

// Lets the event loop run until `v` shows every page in view finished.
void waitForPages(host::gui::PageView* v) {
    while (!v->rendered()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

void BM_PageViewPagingAt1600(benchmark::State& state) {
    host::gui::PageView* v = view(*gWindow.desktop);
    if (!v || v->pageCount() != kPages) return state.SkipWithError("the document is not shown");
    v->setZoom(kZoom);
    double peak = 0, turns = 0, turnMost = 0, finish = 0;
    for (auto _ : state) {
        for (int page = 0; page < kPages; ++page) {
            QElapsedTimer t;
            t.start();
            v->goToPage(page);
            v->viewport()->repaint();
            const double turn = msSince(t);
            turns += turn;
            turnMost = std::max(turnMost, turn);
            waitForPages(v);
            t.restart();
            v->viewport()->repaint();
            finish += msSince(t);
            peak = std::max(peak, statusMiB("VmRSS"));
        }
    }
    const double n = double(state.iterations() * kPages);
    state.SetItemsProcessed(state.iterations() * kPages);
    state.counters["rss_peak_MiB"] = peak;
    state.counters["hwm_MiB"] = statusMiB("VmHWM");
    state.counters["cache_MiB"] = double(v->cacheBytes()) / kMiB;
    state.counters["turn_ms"] = turns / n;
    state.counters["turn_max_ms"] = turnMost;
    state.counters["finished_paint_ms"] = finish / n;
}

// Heavy pages: `count` small filled squares each, written by QPDF.
std::string heavyPdf(const QTemporaryDir& dir, int pages, int count) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper helper(pdf);
    for (int p = 0; p < pages; ++p) {
        // In the top left corner of the page, where the view shows it.
        std::string content = "0.2 0.4 0.6 rg\n";
        for (int i = 0; i < count; ++i)
            content += std::to_string(20 + (i * 7 + p) % 60) + " " +
                       std::to_string(732 + (i * 13) % 50) + " 1 1 re f\n";
        QPDFObjectHandle page = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
        page.replaceKey("/Contents", pdf.newStream(content));
        helper.addPage(QPDFPageObjectHelper(page), false);
    }
    const std::string path = dir.filePath("heavy.pdf").toStdString();
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
    return path;
}

constexpr int kHeavyPages = 20;

const std::string& heavyPath() {
    static QTemporaryDir dir;
    static const std::string path = heavyPdf(dir, kHeavyPages, 50000);
    return path;
}

void BM_PageViewHeavyPaging(benchmark::State& state) {
    AVDoc doc = host::av::openDocument(heavyPath());
    QApplication::processEvents();
    host::gui::PageView* v = gWindow.desktop->mainWindow()->pageView(doc);
    if (!v || v->pageCount() != kHeavyPages) return state.SkipWithError("not shown");
    v->setZoom(kZoom);
    v->horizontalScrollBar()->setValue(0);  // the pages' left edge, where they are heavy
    waitForPages(v);
    double turns = 0, turnMost = 0, last = 0;
    for (auto _ : state) {
        QElapsedTimer all;
        all.start();
        for (int page = 1; page < kHeavyPages; ++page) {
            QElapsedTimer t;
            t.start();
            v->goToPage(page);
            v->viewport()->repaint();
            const double turn = msSince(t);
            turns += turn;
            turnMost = std::max(turnMost, turn);
            QApplication::processEvents();  // what comes between two turns
        }
        waitForPages(v);
        last += msSince(all);
        state.PauseTiming();
        // Back to the first page, with no tile of the others kept.
        v->setZoom(kZoom / 2);
        v->setZoom(kZoom);
        v->horizontalScrollBar()->setValue(0);
        v->goToPage(0);
        waitForPages(v);
        state.ResumeTiming();
    }
    const double n = double(state.iterations() * (kHeavyPages - 1));
    state.counters["turn_ms"] = turns / n;
    state.counters["turn_max_ms"] = turnMost;
    state.counters["to_last_page_ms"] = last / double(state.iterations());
    host::av::closeDocument(doc);
    QApplication::processEvents();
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

// Zooming on a heavy page between 1,600 % and 1,280 %, each zoom waited for
// until the page shows finished: the window's time per zoom (the zoom and
// its paint) besides the time per zoom until finished.
void BM_PageViewHeavyZoom(benchmark::State& state) {
    AVDoc doc = host::av::openDocument(heavyPath());
    QApplication::processEvents();
    host::gui::PageView* v = gWindow.desktop->mainWindow()->pageView(doc);
    if (!v || v->pageCount() != kHeavyPages) return state.SkipWithError("not shown");
    v->setZoom(kZoom);
    v->horizontalScrollBar()->setValue(0);
    waitForPages(v);
    double zooms = 0, zoomMost = 0;
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        v->zoomAround(n % 2 ? kZoom : kZoom / 1.25, QPointF(0, 0));
        v->viewport()->repaint();
        const double zoom = msSince(t);
        zooms += zoom;
        zoomMost = std::max(zoomMost, zoom);
        ++n;
        waitForPages(v);
    }
    state.counters["zoom_ms"] = zooms / n;
    state.counters["zoom_max_ms"] = zoomMost;
    host::av::closeDocument(doc);
    QApplication::processEvents();
}

void BM_PageViewHeavyFloor(benchmark::State& state) {
    host::gui::PageView* v = view(*gWindow.desktop);
    if (!v) return state.SkipWithError("the document is not shown");
    std::unique_ptr<Poppler::Document> pdf =
        Poppler::Document::load(QString::fromStdString(heavyPath()));
    if (!pdf) return state.SkipWithError("Poppler cannot read the document");
    pdf->setRenderHint(Poppler::Document::Antialiasing);
    pdf->setRenderHint(Poppler::Document::TextAntialiasing);
    pdf->setRenderHint(Poppler::Document::TextHinting);
    const double dpi = 72.0 * kZoom * v->logicalDpiY() / 72.0;
    const QSize shown = v->viewport()->size();
    for (auto _ : state) {
        std::unique_ptr<Poppler::Page> p = pdf->page(kHeavyPages - 1);
        QImage image = p->renderToImage(dpi, dpi, 0, 0, shown.width(), shown.height());
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(BM_PageViewPagingAt1600)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageViewPagingFloor)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageViewHeavyPaging)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageViewHeavyZoom)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageViewHeavyFloor)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runInWindow(argc, argv, &gWindow, [](const QTemporaryDir&) {
        return bench::bigPdfPath("pages500", bench::BigPdfSpec{kPages, 4});
    });
}
