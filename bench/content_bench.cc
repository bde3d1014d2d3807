// The page content model of a page of 100,000 paths, beside its floor:
// QPDF merely tokenizing the same content stream. Then a Find over the
// cached model, whose only match is the last path, so the search walks
// every element.
#include <benchmark/benchmark.h>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "browser/browser.h"
#include "host/av/host_av.h"
#include "host/pd/pd_document.h"
#include "host/pde/content_model.h"
#include "host_services/host_services.h"
#include "tests/support/connect_plugin.h"

namespace {

// Counts the final "Last" path too, so the loop below writes 99,999 paths.
constexpr int kPaths = 100000;

// The content: paths in rotating colours, device ones and two spot colours
// that are not searched for, and one path in "Last" at the end.
std::string pageContent() {
    std::string s;
    // The longest line is 30 bytes ("/A cs 0.5 sc" plus two three-digit coordinates and the rest),
    // so 40 per path avoids any reallocation.
    s.reserve(kPaths * 40);
    const char* colours[] = {"0.5 g", "1 0 0 rg", "0 0 0 1 k", "/A cs 0.5 sc", "/B cs 1 sc"};
    char line[128];
    for (int i = 0; i < kPaths - 1; ++i) {
        // The moduli keep each 4 by 4 square inside the 612 by 792 page, with right edges up to
        // 593 and top edges up to 773. For i = 100 the line is "0.5 g 110 530 4 4 re f".
        std::snprintf(line, sizeof line, "%s %d %d 4 4 re f\n", colours[i % 5], (i * 7) % 590,
                      (i * 13) % 770);
        s += line;
    }
    s += "/Last cs 1 sc 10 10 4 4 re f\n";
    return s;
}

const std::string& contentPdf() {
    // The static initialiser writes the file on first use, and later calls in the same process
    // reuse it.
    static const std::string path = [] {
        const std::string p =
            (std::filesystem::temp_directory_path() / "pdfhost_content100k.pdf").string();
        QPDF pdf;
        pdf.emptyPDF();
        // All three spaces map tint linearly to grey, from 1 (white) at tint 0 to 0 (black) at
        // tint 1. They differ in resource key and colorant name, which lets a search by name tell
        // them apart.
        QPDFObjectHandle page = QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /ColorSpace << "
            "/A [/Separation /Alpha /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] "
            "/N 1 >>] /B [/Separation /Beta /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] "
            "/C1 [0] /N 1 >>] /Last [/Separation /Last /DeviceGray << /FunctionType 2 /Domain "
            "[0 1] /C0 [1] /C1 [0] /N 1 >>] >> >> >>");
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, pageContent()));
        QPDFPageDocumentHelper(pdf).addPage(page, false);
        QPDFWriter w(pdf, p.c_str());
        w.write();
        return p;
    }();
    return path;
}

void BM_TokenizeFloor(benchmark::State& state) {
    QPDF pdf;
    pdf.processFile(contentPdf().c_str());
    QPDFObjectHandle page = QPDFPageDocumentHelper(pdf).getAllPages()[0].getObjectHandle();
    long tokens = 0;
    for (auto _ : state) {
        // Fetching the stream data inside the loop makes its decoding part of each timed pass. The
        // buffer has to stay alive while the input source reads from it, and both last until the
        // end of the iteration.
        auto data = page.getKey("/Contents").getStreamData();
        auto input = std::make_shared<BufferInputSource>("content", data.get());
        QPDFTokenizer tokenizer;
        // Makes the end of input come back as a tt_eof token, which is what stops the loop below.
        // The true passed to readToken likewise returns bad tokens instead of throwing.
        tokenizer.allowEOF();
        // Reset on each pass, so the counter reports the tokens of one pass and not a running sum.
        tokens = 0;
        while (tokenizer.readToken(input, "content", true).getType() != QPDFTokenizer::tt_eof)
            ++tokens;
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["tokens"] = double(tokens);
}
BENCHMARK(BM_TokenizeFloor)->Unit(benchmark::kMillisecond);

void BM_ContentModel(benchmark::State& state) {
    host::av::installTables();
    AVDoc doc = host::av::openDocument(contentPdf());
    QPDFObjectHandle page = host::av::pdDocument(doc)->page(0);
    size_t elements = 0;
    for (auto _ : state) {
        // Interprets the page anew on each iteration. The model is destroyed at the end of the
        // loop body, so the time covers freeing it as well as building it, while opening the
        // document stays outside.
        const host::pde::Model m = host::pde::interpretPage(page);
        elements = m.elements.size();
        benchmark::DoNotOptimize(elements);
    }
    state.counters["elements"] = double(elements);
    host::av::closeDocument(doc);
}
BENCHMARK(BM_ContentModel)->Unit(benchmark::kMillisecond);

void BM_FindOnCachedPage(benchmark::State& state) {
    std::string why;
    if (!testing_support::connectPlugin(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    AVDoc doc = host::av::openDocument(contentPdf());
    PDDoc pd = AVDocGetPDDoc(doc);
    // FindColorFrom receives no document, so the global snapshot has to name this one before the
    // first search.
    gViewSnapshot = ViewSnapshot_t{doc, pd, AVDocGetPageView(doc), 1, 0, 0, 0};
    ColorInfo_t rec;
    SearchPosition_t warm{{0}, 0};
    FindColorFrom("Last", &warm, &rec);  // parses the page once; the cache keeps it
    for (auto _ : state) {
        // The search gets the position by address, so each pass starts from a fresh zero position
        // instead of reusing the previous one.
        SearchPosition_t at{{0}, 0};
        if (!FindColorFrom("Last", &at, &rec)) state.SkipWithError("no hit");
        benchmark::DoNotOptimize(rec);
    }
    // Reports the element index found by the last pass, which shows how far into the page the
    // match lies.
    state.counters["index"] = double(rec.elemIndex);
    // Cleared before the document closes, so the global does not go on holding handles to a closed
    // document.
    gViewSnapshot = ViewSnapshot_t{};
    host::av::closeDocument(doc);
}
BENCHMARK(BM_FindOnCachedPage)->Unit(benchmark::kMillisecond);

}  // namespace
