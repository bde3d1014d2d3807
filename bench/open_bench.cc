// Opening a large document and reading every page's resources and its
// "ColorSpace" entries: through the host's table operations, as a plug-in
// does, and with QPDF alone (the floor).
#include <benchmark/benchmark.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "bench/big_pdf.h"
#include "host/core/host_core.h"
#include "host/pd/host_pd.h"

namespace {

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
    const std::string path = bench::bigPdfPath("open1000");
    const CosHFT* cos = host::pd::cosTable();
    const PDModelHFT* pd = host::pd::pdModelTable();
    const ASAtom colorSpace = host::atomFromString("ColorSpace");
    ASCallback cb = host::callbackCreate(nullptr, reinterpret_cast<void*>(&countEntry));
    Walk w{cos, 0, 0, host::atomFromString("Separation")};
    for (auto _ : state) {
        host::pd::Document* doc = host::pd::open(path);
        PDDoc pdDoc = host::pd::handle(doc);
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
        host::pd::close(doc);
    }
    host::callbackDestroy(cb);
    state.counters["separations"] = static_cast<double>(w.separations) / state.iterations();
}

void BM_QpdfOpenResources(benchmark::State& state) {
    const std::string path = bench::bigPdfPath("open1000");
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

BENCHMARK(BM_HostOpenResources)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QpdfOpenResources)->Unit(benchmark::kMillisecond);
