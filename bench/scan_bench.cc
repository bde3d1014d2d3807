// The document scan beside its floors, each floor QPDF alone doing the
// same walk on the same file:
//   - a 1,000-page and a 10,000-page PDF whose pages each define four Separation spaces
//     (shared and page-own ones, exponential and calculator tint
//     transforms): the floor reads every page's "ColorSpace" dictionary and
//     decodes each tint-transform stream;
//   - a 1,000-page PDF whose inks sit in form XObjects, ten shared by
//     every page and one of each page's own, beside a space of the page's
//     own resources: the floor walks the same resource graph
//     (ColorSpace, then forms, each form once) and decodes each
//     tint-transform stream;
//   - 10,000 pages sharing one DeviceN space whose alternate is Lab,
//     beside the same with a DeviceRGB alternate (the target: the Lab
//     file within 1.5x of the RGB one);
//   - two hostile files: 200 sampled tint transforms that each inflate to
//     250 MB of which the evaluator reads 1 MiB (the floor decodes that
//     much of each), and 2,000 calculator functions named from 50 pages
//     (the floor decodes each function once).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "analysis/doc_scan.h"
#include "bench/big_pdf.h"
#include "host/av/host_av.h"
#include "host/cos/host_cos.h"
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

// ---- Generated files ----------------------------------------------------------

std::string deflated(const std::string& data) {
    std::string out;
    Pl_String sink("deflated", nullptr, out);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    return out;
}

QPDFObjectHandle separationOf(const std::string& name, QPDFObjectHandle fn) {
    QPDFObjectHandle cs = QPDFObjectHandle::parse("[/Separation /DeviceCMYK]");
    cs.insertItem(1, QPDFObjectHandle::newName("/" + name));
    cs.appendItem(fn);
    return cs;
}

// Pages of `pages`, page p with the resources resources(p); written with
// the stored stream data kept as they are.
template <class F>
void writePages(const std::string& path, QPDF& pdf, int pages, F resources, bool objectStreams) {
    QPDFPageDocumentHelper helper(pdf);
    for (int p = 0; p < pages; ++p) {
        QPDFObjectHandle page =
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] >>");
        page.replaceKey("/Resources", resources(p));
        helper.addPage(pdf.makeIndirectObject(page), false);
    }
    QPDFWriter w(pdf, path.c_str());
    w.setStreamDataMode(qpdf_s_preserve);
    if (objectStreams) w.setObjectStreamMode(qpdf_o_generate);
    w.write();
}

// 200 sampled functions (65,536 samples of four 32-bit outputs: 1 MiB)
// whose data go on to 250 MB of zeros: about 48 MB on disk.
std::string inflatePdf() {
    const std::string path =
        (std::filesystem::temp_directory_path() / "pdfhost_bench_inflate200.pdf").string();
    if (std::filesystem::exists(path)) return path;
    const std::string data = deflated(std::string(250u << 20, '\0'));
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle spaces = QPDFObjectHandle::newDictionary();
    for (int i = 0; i < 200; ++i) {
        QPDFObjectHandle fn = pdf.newStream();
        fn.replaceStreamData(data, QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
        fn.getDict().replaceKey("/FunctionType", QPDFObjectHandle::newInteger(0));
        for (const char* entry :
             {"/Domain [0 1]", "/Range [0 1 0 1 0 1 0 1]", "/Size [65536]", "/BitsPerSample 32"}) {
            std::string text(entry);
            const size_t space = text.find(' ');
            fn.getDict().replaceKey(text.substr(0, space),
                                    QPDFObjectHandle::parse(text.substr(space + 1)));
        }
        spaces.replaceKey("/CS" + std::to_string(i),
                          separationOf("Inflated" + std::to_string(i), fn));
    }
    writePages(
        path, pdf, 1,
        [&](int) {
            QPDFObjectHandle r = QPDFObjectHandle::newDictionary();
            r.replaceKey("/ColorSpace", spaces);
            return r;
        },
        false);
    return path;
}

// 2,000 calculator functions, each page of 50 naming every one of them
// through spaces of its own.
std::string sharedFunctionsPdf() {
    const std::string path =
        (std::filesystem::temp_directory_path() / "pdfhost_bench_functions2000.pdf").string();
    if (std::filesystem::exists(path)) return path;
    QPDF pdf;
    pdf.emptyPDF();
    std::vector<QPDFObjectHandle> functions;
    std::string padding;
    for (int k = 0; k < 100; ++k) padding += "dup pop ";
    for (int i = 0; i < 2000; ++i) {
        const std::string program = "{" + padding + "pop 0 0." + std::to_string(i % 10) + " 1 0." +
                                    std::to_string(i / 10 % 10) + "}";
        QPDFObjectHandle fn = pdf.newStream();
        fn.replaceStreamData(deflated(program), QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
        fn.getDict().replaceKey("/FunctionType", QPDFObjectHandle::newInteger(4));
        fn.getDict().replaceKey("/Domain", QPDFObjectHandle::parse("[0 1]"));
        fn.getDict().replaceKey("/Range", QPDFObjectHandle::parse("[0 1 0 1 0 1 0 1]"));
        functions.push_back(fn);
    }
    writePages(
        path, pdf, 50,
        [&](int) {
            QPDFObjectHandle spaces = QPDFObjectHandle::newDictionary();
            for (int i = 0; i < 2000; ++i)
                spaces.replaceKey("/CS" + std::to_string(i),
                                  separationOf("Ink" + std::to_string(i), functions[i]));
            QPDFObjectHandle r = QPDFObjectHandle::newDictionary();
            r.replaceKey("/ColorSpace", spaces);
            return r;
        },
        true);
    return path;
}

// 10,000 pages sharing one DeviceN space [/SpotA /SpotB] without
// "Colorants", whose alternate is `alternate` and whose calculator tint
// transform gives `program`'s outputs within `range`.
std::string sharedDeviceNPdf(const std::string& name, const std::string& alternate,
                             const std::string& program, const std::string& range) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("pdfhost_bench_devicen_" + name + ".pdf"))
            .string();
    if (std::filesystem::exists(path)) return path;
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle fn = pdf.newStream();
    fn.replaceStreamData(program, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    fn.getDict().replaceKey("/FunctionType", QPDFObjectHandle::newInteger(4));
    fn.getDict().replaceKey("/Domain", QPDFObjectHandle::parse("[0 1 0 1]"));
    fn.getDict().replaceKey("/Range", QPDFObjectHandle::parse(range));
    QPDFObjectHandle space =
        QPDFObjectHandle::parse("[/DeviceN [/SpotA /SpotB] " + alternate + "]");
    space.appendItem(fn);
    space = pdf.makeIndirectObject(space);
    writePages(
        path, pdf, 10000,
        [&](int) {
            QPDFObjectHandle spaces = QPDFObjectHandle::newDictionary();
            spaces.replaceKey("/CS0", space);
            QPDFObjectHandle r = QPDFObjectHandle::newDictionary();
            r.replaceKey("/ColorSpace", spaces);
            return r;
        },
        false);
    return path;
}

std::string labDeviceNPdf() {
    return sharedDeviceNPdf("lab", "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]",
                            "{ exch 50 mul 50 add exch 40 mul dup neg }",
                            "[0 100 -128 127 -128 127]");
}

std::string rgbDeviceNPdf() {
    return sharedDeviceNPdf("rgb", "/DeviceRGB", "{ exch 0.5 mul exch 0.3 mul dup 0.2 add }",
                            "[0 1 0 1 0 1]");
}

// A Separation space with a calculator or an exponential tint transform.
QPDFObjectHandle spot(QPDF& pdf, const std::string& name, int variant) {
    const std::string c = std::to_string(variant % 5 / 5.0), m = std::to_string(variant % 3 / 3.0);
    if (variant % 2 == 0)
        return separationOf(name, QPDFObjectHandle::parse("<< /FunctionType 2 /Domain [0 1] /N 1 "
                                                          "/C0 [0 0 0 0] /C1 [" +
                                                          c + " " + m + " 0.5 0.1] >>"));
    QPDFObjectHandle fn =
        pdf.newStream("{dup " + c + " mul exch dup " + m + " mul exch dup 0.5 mul exch 0.2 mul}");
    fn.getDict().replaceKey("/FunctionType", QPDFObjectHandle::newInteger(4));
    fn.getDict().replaceKey("/Domain", QPDFObjectHandle::parse("[0 1]"));
    fn.getDict().replaceKey("/Range", QPDFObjectHandle::parse("[0 1 0 1 0 1 0 1]"));
    return separationOf(name, fn);
}

QPDFObjectHandle formWith(QPDF& pdf, QPDFObjectHandle spaces) {
    QPDFObjectHandle form = pdf.newStream("/CS0 cs 1 sc 0 0 10 10 re f");
    form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 10 10]"));
    QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
    res.replaceKey("/ColorSpace", spaces);
    form.getDict().replaceKey("/Resources", res);
    return form;
}

// 1,000 pages: ten forms shared by every page (two spaces each), one form
// of the page's own (one space) and one space in the page's resources.
std::string formsPdf() {
    const std::string path =
        (std::filesystem::temp_directory_path() / "pdfhost_bench_forms1000b.pdf").string();
    if (std::filesystem::exists(path)) return path;
    QPDF pdf;
    pdf.emptyPDF();
    std::vector<QPDFObjectHandle> shared;
    for (int f = 0; f < 10; ++f) {
        QPDFObjectHandle spaces = QPDFObjectHandle::newDictionary();
        for (int i = 0; i < 2; ++i)
            spaces.replaceKey(
                "/CS" + std::to_string(i),
                spot(pdf, "Form" + std::to_string(f) + "Ink" + std::to_string(i), f + i));
        shared.push_back(formWith(pdf, spaces));
    }
    writePages(
        path, pdf, 1000,
        [&](int p) {
            QPDFObjectHandle own = QPDFObjectHandle::newDictionary();
            QPDFObjectHandle spaces = QPDFObjectHandle::newDictionary();
            for (int i = 0; i < 1; ++i) {
                own.replaceKey(
                    "/CS" + std::to_string(i),
                    spot(pdf, "Page" + std::to_string(p) + "Form" + std::to_string(i), p + i));
                spaces.replaceKey(
                    "/CS" + std::to_string(i),
                    spot(pdf, "Page" + std::to_string(p) + "Ink" + std::to_string(i), p + i + 1));
            }
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            for (int f = 0; f < 10; ++f) xobjects.replaceKey("/Fm" + std::to_string(f), shared[f]);
            xobjects.replaceKey("/Own", formWith(pdf, own));
            QPDFObjectHandle r = QPDFObjectHandle::newDictionary();
            r.replaceKey("/ColorSpace", spaces);
            r.replaceKey("/XObject", xobjects);
            return r;
        },
        false);
    return path;
}

// Keeps the first `want` decoded bytes and stops the decode there.
struct EnoughBytes {};
class Prefix : public Pipeline {
public:
    explicit Prefix(size_t want) : Pipeline("prefix", nullptr), want_(want) {}
    void write(unsigned char const*, size_t len) override {
        got_ += len;
        if (got_ >= want_) throw EnoughBytes{};
    }
    void finish() override {}

private:
    size_t want_;
    size_t got_ = 0;
};

// ---- The scan and its floors -----------------------------------------------

void scanFile(benchmark::State& state, const std::string& path) {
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

void BM_DocumentScan(benchmark::State& state) { scanFile(state, bench::bigPdfPath("scan1000")); }

void BM_ScanForms(benchmark::State& state) { scanFile(state, formsPdf()); }

// The pages' spaces, then their forms' (each form once), each function
// stream decoded.
void BM_ScanFormsFloor(benchmark::State& state) {
    const std::string path = formsPdf();
    long spaces = 0;
    for (auto _ : state) {
        spaces = 0;
        std::string bytes;
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        bench::qpdfProcessWhole(pdf, path, bytes);
        std::set<QPDFObjGen> seen;
        auto visit = [&](QPDFObjectHandle dict) {
            if (!dict.isDictionary()) return;
            for (auto const& key : dict.getKeys()) {
                QPDFObjectHandle space = dict.getKey(key);
                if (!space.isArray() || space.getArrayNItems() < 4) continue;
                benchmark::DoNotOptimize(space.getArrayItem(1).getName());
                QPDFObjectHandle fn = space.getArrayItem(3);
                if (fn.isStream())
                    benchmark::DoNotOptimize(fn.getStreamData(qpdf_dl_generalized));
                else
                    benchmark::DoNotOptimize(fn.getKey("/C1"));
                ++spaces;
            }
        };
        for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            QPDFObjectHandle res = page.getObjectHandle().getKey("/Resources");
            if (!res.isDictionary()) continue;
            visit(res.getKey("/ColorSpace"));
            QPDFObjectHandle xobjects = res.getKey("/XObject");
            if (!xobjects.isDictionary()) continue;
            for (auto const& key : xobjects.getKeys()) {
                QPDFObjectHandle form = xobjects.getKey(key);
                if (!form.isStream() || !seen.insert(form.getObjGen()).second) continue;
                QPDFObjectHandle formRes = form.getDict().getKey("/Resources");
                if (formRes.isDictionary()) visit(formRes.getKey("/ColorSpace"));
            }
        }
    }
    state.counters["spaces"] = static_cast<double>(spaces);
    state.counters["peak_rss_MB"] = peakRssMb();
}

void BM_ScanInflatedFunctions(benchmark::State& state) { scanFile(state, inflatePdf()); }

// The sampled tables: the first 1 MiB of each stream decoded.
void BM_ScanInflatedFunctionsFloor(benchmark::State& state) {
    const std::string path = inflatePdf();
    for (auto _ : state) {
        bench::qpdfForEachColorSpace(path, [&](QPDFObjectHandle space) {
            QPDFObjectHandle fn = space.getArrayItem(3);
            Prefix out(size_t{1} << 20);
            try {
                fn.pipeStreamData(&out, 0, qpdf_dl_all);
            } catch (const EnoughBytes&) {
            }
        });
    }
    state.counters["peak_rss_MB"] = peakRssMb();
}

void BM_ScanSharedFunctions(benchmark::State& state) { scanFile(state, sharedFunctionsPdf()); }

// Every space of every page read; each function decoded once.
void BM_ScanSharedFunctionsFloor(benchmark::State& state) {
    const std::string path = sharedFunctionsPdf();
    long decoded = 0;
    for (auto _ : state) {
        std::set<QPDFObjGen> seen;
        bench::qpdfForEachColorSpace(path, [&](QPDFObjectHandle space) {
            QPDFObjectHandle fn = space.getArrayItem(3);
            benchmark::DoNotOptimize(space.getArrayItem(1).getName());
            if (seen.insert(fn.getObjGen()).second)
                benchmark::DoNotOptimize(fn.getStreamData(qpdf_dl_all));
        });
        decoded = static_cast<long>(seen.size());
    }
    state.counters["functions"] = static_cast<double>(decoded);
    state.counters["peak_rss_MB"] = peakRssMb();
}

// Every page's "ColorSpace" dictionary read and each tint transform decoded.
void scanFloor(benchmark::State& state, const std::string& path) {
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

void BM_ScanFloor(benchmark::State& state) { scanFloor(state, bench::bigPdfPath("scan1000")); }

// 10,000 pages, two shared and two page-own spaces each: the table grows to
// 20,002 records, so any cost that grows with the table's size shows.
const bench::BigPdfSpec kTenThousandPages{10000, 4};

void BM_DocumentScan10k(benchmark::State& state) {
    scanFile(state, bench::bigPdfPath("scan10k-own20k", kTenThousandPages));
}

void BM_ScanFloor10k(benchmark::State& state) {
    scanFloor(state, bench::bigPdfPath("scan10k-own20k", kTenThousandPages));
}

// The same 10,000 pages and DeviceN space, its alternate Lab or DeviceRGB:
// the Lab space's conversions (LittleCMS) cost no more than the RGB one's.
void BM_ScanDeviceNLab10k(benchmark::State& state) { scanFile(state, labDeviceNPdf()); }
void BM_ScanDeviceNRgb10k(benchmark::State& state) { scanFile(state, rgbDeviceNPdf()); }

// Closing a scanned document of 10,000 or 40,000 pages (QPDF then holds
// every object the scan read): `background` frees it on the releasing
// thread, as the window's tab close does, else in the close itself, as a
// headless close does. Only the close is timed.
void closeScanned(benchmark::State& state, bool background) {
    std::string why;
    if (!testing_support::connectPlugin(&why)) return state.SkipWithError(why.c_str());
    const int pages = static_cast<int>(state.range(0));
    const std::string path =
        bench::bigPdfPath("close" + std::to_string(pages), bench::BigPdfSpec{pages, 4});
    host::av::setConfirmAnswer(true);
    QuietStderr quiet;
    host::cos::setReleaseInBackground(background);
    for (auto _ : state) {
        state.PauseTiming();
        AVDoc doc = host::av::openDocument(path);
        spotTableClear();
        spotScanDocument(doc);
        state.ResumeTiming();
        host::av::closeDocument(doc);
        state.PauseTiming();
        host::cos::finishReleases();
        state.ResumeTiming();
    }
    host::cos::setReleaseInBackground(false);
    spotTableClear();
}

void BM_CloseScannedInBackground(benchmark::State& state) { closeScanned(state, true); }
void BM_CloseScannedInPlace(benchmark::State& state) { closeScanned(state, false); }

}  // namespace

// The scan first, so that its peak memory is its own.
BENCHMARK(BM_DocumentScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanForms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFormsFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanInflatedFunctions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanInflatedFunctionsFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanSharedFunctions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanSharedFunctionsFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentScan10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFloor10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDeviceNLab10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDeviceNRgb10k)->Unit(benchmark::kMillisecond);
// Last: the closes' documents are the largest.
BENCHMARK(BM_CloseScannedInBackground)
    ->Arg(10000)
    ->Arg(40000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseScannedInPlace)
    ->Arg(10000)
    ->Arg(40000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
