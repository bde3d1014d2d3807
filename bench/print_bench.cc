// A 3,000-page print job as the window runs it, beside its floor: the same
// job without the window (the command line's --print-ps). The window's job
// updates a modal progress dialog after every page, which processes the
// window's events (paints, timers); the ratio is what that costs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/big_pdf.h"
#include "bench/window_bench.h"
#include "host/av/host_av.h"
#include "host/gui/host_gui.h"
#include "host/gui/main_window.h"
#include "host/gui/qt_desktop.h"

namespace {

constexpr int kPages = 3000;

bench::Window gWindow;
std::string gTarget;

void BM_PrintInTheWindow(benchmark::State& state) {
    for (auto _ : state) {
        QProgressDialog progress("Printing", "Cancel", 0, kPages, gWindow.desktop->mainWindow());
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setMinimumDuration(0);
        progress.show();
        host::gui::PrintOptions options;
        options.progress = [&progress](int done, int) {
            progress.setValue(done);
            return !progress.wasCanceled();
        };
        host::gui::printPostScript(gWindow.doc, gTarget, options);
    }
    state.SetItemsProcessed(state.iterations() * kPages);
}

void BM_PrintFloor(benchmark::State& state) {
    for (auto _ : state)
        host::gui::printPostScript(gWindow.doc, gTarget, host::gui::PrintOptions{});
    state.SetItemsProcessed(state.iterations() * kPages);
}

BENCHMARK(BM_PrintInTheWindow)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintFloor)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runInWindow(argc, argv, &gWindow, [](const QTemporaryDir& config) {
        gTarget = config.filePath("job.ps").toStdString();
        return bench::bigPdfPath("pages3000", bench::BigPdfSpec{kPages, 4});
    });
}
