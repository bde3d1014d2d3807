// The document scan of a 10,000-page PDF whose pages each define four
// Separation spaces, two shared by every page and two the page's own
// (20,000 page-own colours, so the table grows to 20,002 records), beside
// its floor: QPDF alone opening the same file, reading every page's
// "ColorSpace" dictionary and decoding each tint-transform stream. The
// scan pays for the palette's table as the user's job does, without a
// window.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <qpdf/QPDF.hh>

#include <string>

#include "analysis/doc_scan.h"
#include "bench/big_pdf.h"
#include "host/av/host_av.h"
#include "table/spot_table.h"
#include "tests/support/connect_plugin.h"

namespace {

const bench::BigPdfSpec kSpec{10000, 4};

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The host echoes the scan's question on standard error; kept out of the
// report.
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

void BM_DocumentScan10k(benchmark::State& state) {
    const std::string path = bench::bigPdfPath("scan10k-own20k", kSpec);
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

void BM_ScanFloor10k(benchmark::State& state) {
    const std::string path = bench::bigPdfPath("scan10k-own20k", kSpec);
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

BENCHMARK(BM_DocumentScan10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFloor10k)->Unit(benchmark::kMillisecond);
