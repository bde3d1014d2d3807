// The document scan of a 1,000-page PDF whose pages each define four
// Separation spaces (shared and page-own ones, exponential and calculator
// tint transforms), beside its floor: QPDF alone opening the same file,
// reading every page's "ColorSpace" dictionary and decoding each
// tint-transform stream.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstdio>
#include <cstdlib>

#include "analysis/doc_scan.h"
#include "bench/big_pdf.h"
#include "host/av/host_av.h"
#include "table/spot_table.h"
#include "tests/support/connect_plugin.h"

namespace {

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The scan asks before going through more than ten pages; the host answers
// from its preset and echoes the question on standard error, which is kept
// out of the benchmark's report.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(2)) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr() {
        dup2(saved_, 2);
        close(saved_);
    }

private:
    int saved_;
};

void BM_DocumentScan(benchmark::State& state) {
    const std::string path = bench::bigPdfPath("scan1000");
    std::string why;
    if (!testing_support::connectPlugin(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    host::av::setConfirmAnswer(true);
    long records = 0;
    QuietStderr quiet;
    for (auto _ : state) {
        AVDoc doc = host::av::openDocument(path);
        spotTableClear();
        spotScanDocument(doc);
        records = sepList.count + processList.count;
        host::av::closeDocument(doc);
    }
    spotTableClear();
    state.counters["records"] = static_cast<double>(records);
    state.counters["peak_rss_MB"] = peakRssMb();
}

void BM_ScanFloor(benchmark::State& state) {
    const std::string path = bench::bigPdfPath("scan1000");
    long transforms = 0;
    for (auto _ : state) {
        transforms = 0;
        bench::qpdfForEachColorSpace(path, [&](QPDFObjectHandle space) {
            if (!space.isArray() || space.getArrayNItems() < 4) return;
            QPDFObjectHandle fn = space.getArrayItem(3);
            if (fn.isStream()) {
                benchmark::DoNotOptimize(fn.getStreamData(qpdf_dl_generalized));
                ++transforms;
            } else if (fn.isDictionary()) {
                benchmark::DoNotOptimize(fn.getKey("/C1"));
                ++transforms;
            }
        });
    }
    state.counters["transforms"] = static_cast<double>(transforms);
    state.counters["peak_rss_MB"] = peakRssMb();
}

}  // namespace

// The scan first, so that its peak memory is its own.
BENCHMARK(BM_DocumentScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFloor)->Unit(benchmark::kMillisecond);
