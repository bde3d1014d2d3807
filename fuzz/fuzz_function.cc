// Evaluates arbitrary functions and colour spaces, as the page inventory
// meets them. The first byte chooses what the rest is:
//   0     the text of a calculator program, run on a few inputs;
//   odd   the text of a PDF object taken as a Separation space's tint
//         transform, evaluated at several tints;
//   even  the text of a PDF object taken as a colour space under a page's
//         /ColorSpace, classified by a page inventory.
// PDF objects become object 4 of a small PDF made around them in memory and
// opened through the host, so the text may also end object 4 and add
// objects of its own ("endobj 5 0 obj ...") for 4 to refer to.
//
// Whatever the bytes, a run must end with nothing but numbers within their
// bounds; a host error (a stream that cannot be decoded) is a fair end.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/calculator.h"
#include "analysis/page_info.h"
#include "analysis/tint_transform.h"
#include "fuzz/fuzz_support.h"
#include "host/av/host_av.h"
#include "host_services/host_services.h"
#include "tests/support/connect_plugin.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_function: %s\n", what);
    std::abort();
}

void checkNumbers(const std::vector<double>& values, size_t most, const char* what) {
    if (values.size() > most) fail(what);
    for (double v : values)
        if (!std::isfinite(v)) fail(what);
}

constexpr double kTints[] = {1.0, 0.0, 0.5, -1.0, 2.0};

void runCalculator(const std::string& program) {
    for (double x : kTints) {
        std::vector<double> out;
        if (calc::calcRun(program, {x}, out))
            checkNumbers(out, calc::kMaxStack, "calculator outputs");
        else if (!out.empty())
            fail("a failed run with outputs");
    }
}

std::string pdfAround(const std::string& object, bool isSpace) {
    const std::string space = isSpace ? "4 0 R" : "[/Separation /Fuzz /DeviceCMYK 4 0 R]";
    return "%PDF-1.5\n"
           "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10]\n"
           "  /Resources << /ColorSpace << /CS " +
           space +
           " >> >> >> endobj\n"
           "4 0 obj\n" +
           object +
           "\nendobj\n"
           "trailer << /Root 1 0 R /Size 5 >>\n%%EOF\n";
}

void evaluateTint(PDDoc doc) {
    PDPage page = PDDocAcquirePage(doc, 0);
    CosObj resources = PDPageGetCosResources(page);
    PDPageRelease(page);
    if (CosObjGetType(resources) != CosDict) return;
    CosObj spaces = CosDictGet(resources, ASAtomFromString("ColorSpace"));
    if (CosObjGetType(spaces) != CosDict) return;
    CosObj space = CosDictGet(spaces, ASAtomFromString("CS"));
    if (CosObjGetType(space) != CosArray) return;
    CosObj function = CosArrayGet(space, 3);
    for (double x : kTints) {
        std::vector<double> out;
        if (tintEvaluateAt(function, x, out))
            checkNumbers(out, kMaxFunctionOutputs, "function outputs");
        else if (!out.empty())
            fail("a failed evaluation with outputs");
    }
    float cmyk[4];
    const int result = tintEvaluate(function, cmyk);
    for (float v : cmyk)
        if (!(std::fabs(v) <= kMaxInk) || (result != kTintOk && v != 0)) fail("tint result");
}

void classifySpace(PDDoc doc) {
    PageInfo_t info(doc, 0);
    for (const auto& sep : pageInfoCollect(&info)) {
        if (std::strlen(sep->name) >= kSpotNameSize) fail("name too long");
        for (float v : sep->cmykEquiv)
            if (!(std::fabs(v) <= kMaxInk)) fail("record inks");
        if (!std::isfinite(sep->opacity)) fail("record opacity");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool connected = testing_support::connectPlugin();
    if (!connected) std::abort();
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] == 0) {
        runCalculator(rest);
        return 0;
    }
    const bool isSpace = data[0] % 2 == 0;
    const std::string pdf = pdfAround(rest, isSpace);
    fuzz::MemFile file(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size());
    AVDoc doc = nullptr;
    try {
        doc = host::av::openDocument(file.path());
    } catch (const HostError&) {
        return 0;
    }
    try {
        if (isSpace)
            classifySpace(AVDocGetPDDoc(doc));
        else
            evaluateTint(AVDocGetPDDoc(doc));
    } catch (const HostError&) {
        // Left to the host, as in a scan.
    }
    host::av::closeDocument(doc);
    return 0;
}
