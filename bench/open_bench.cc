// Opening a large document and reading every page's resources and its
// "ColorSpace" entries, on 1,000 and 10,000 pages: as pdfhost does it
// (host::av opens the document on the headless desktop, which builds no
// window, and the walk goes through the host's table operations,
// as a plug-in's does; closed again each time), and with QPDF alone (the
// floor: the same file read and walked with QPDF's own calls).
#include <benchmark/benchmark.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/big_pdf.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/gui/qt_desktop.h"
#include "host/pd/host_pd.h"

namespace {

std::string pathFor(int pages) {
    bench::BigPdfSpec spec;
    spec.pages = pages;
    return bench::bigPdfPath("open" + std::to_string(pages), spec);
}

struct Walk {
    const CosHFT* cos;
    long entries = 0;
    long separations = 0;
    ASAtom separationAtom;
};

ASBool countEntry(CosObj, CosObj value, void* clientData) {
    Walk& w = *static_cast<Walk*>(clientData);
    ++w.entries;
    if (w.cos->CosObjGetType(value) == CosArray) {
        CosObj family = w.cos->CosArrayGet(value, 0);
        if (w.cos->CosObjGetType(family) == CosName &&
            w.cos->CosNameValue(family) == w.separationAtom)
            ++w.separations;
    }
    return true;
}

void BM_HostOpenResources(benchmark::State& state) {
    const std::string path = pathFor(static_cast<int>(state.range(0)));
    const CosHFT* cos = host::pd::cosTable();
    const PDModelHFT* pd = host::pd::pdModelTable();
    const ASAtom colorSpace = host::atomFromString("ColorSpace");
    ASCallback cb = host::callbackCreate(nullptr, reinterpret_cast<void*>(&countEntry));
    Walk w{cos, 0, 0, host::atomFromString("Separation")};
    for (auto _ : state) {
        AVDoc doc = host::av::openDocument(path);
        PDDoc pdDoc = host::pd::handle(host::av::pdDocument(doc));
        ASInt32 n = pd->PDDocGetNumPages(pdDoc);
        for (ASInt32 p = 0; p < n; ++p) {
            PDPage page = pd->PDDocAcquirePage(pdDoc, p);
            CosObj res = pd->PDPageGetCosResources(page);
            pd->PDPageRelease(page);
            if (cos->CosObjEqual(res, cos->CosNewNull())) continue;
            CosObj cs = cos->CosDictGet(res, colorSpace);
            if (cos->CosObjEqual(cs, cos->CosNewNull())) continue;
            cos->CosObjEnum(cs, cb, &w);
        }
        host::av::closeDocument(doc);
    }
    host::callbackDestroy(cb);
    state.counters["separations"] = static_cast<double>(w.separations) / state.iterations();
}

void BM_QpdfOpenResources(benchmark::State& state) {
    const std::string path = pathFor(static_cast<int>(state.range(0)));
    long separations = 0;
    for (auto _ : state) {
        bench::qpdfForEachColorSpace(path, [&](QPDFObjectHandle v) {
            if (!v.isArray()) return;
            QPDFObjectHandle family = v.getArrayItem(0);
            if (family.isName() && family.getName() == "/Separation") ++separations;
        });
    }
    state.counters["separations"] = static_cast<double>(separations) / state.iterations();
}

}  // namespace

BENCHMARK(BM_HostOpenResources)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QpdfOpenResources)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The host's application and headless desktop, as `pdfhost --headless` has.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
