// main() of the benchmarks that run in pdfhost's window: an offscreen Qt
// application with a settings folder of its own, the host's tables, and a
// desktop whose main window is shown (1280 x 1024) with one document open
// in front; then the benchmarks registered with Google Benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "host/av/host_av.h"
#include "host/gui/main_window.h"
#include "host/gui/qt_desktop.h"

namespace bench {

// The window the benchmarks run in, and its front document.
struct Window {
    host::gui::QtDesktop* desktop = nullptr;
    AVDoc doc = nullptr;
};

// Runs the benchmarks with `*window` set. `document` gives the path of the
// document to open, given the settings folder (which lives as long as the
// run, for the benchmarks' own files). Returns main's status.
inline int runInWindow(int argc, char** argv, Window* window,
                       const std::function<std::string(const QTemporaryDir&)>& document) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir config;
    if (!config.isValid()) return 1;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    const std::string path = document(config);

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    host::av::installTables();
    auto desktop = std::make_unique<host::gui::QtDesktop>(true);
    window->desktop = desktop.get();
    desktop->mainWindow()->resize(1280, 1024);
    desktop->mainWindow()->show();
    QApplication::processEvents();
    window->doc = host::av::openDocument(path);
    QApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    host::av::resetForTests();
    desktop.reset();
    return 0;
}

}  // namespace bench
