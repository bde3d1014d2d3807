// Interprets arbitrary bytes as a page's content stream: the bytes become
// the only page of a PDF whose resources name spot colours, fonts with and
// without widths, a Type 3 font, images, a form and a shading. The host
// builds the page's content model and prints it; the plug-in then runs a
// Find for any spot colour and for a named one over it, and hit tests at a
// few points, as the colour browser does.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "browser/browser.h"
#include "fuzz/fuzz_support.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/pde/host_pde.h"
#include "host_services/host_services.h"
#include "tests/support/connect_plugin.h"

namespace {

const char* const kObjects[] = {
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R /Contents 4 0 R >>",
    nullptr,  // the content stream
    "<< /ColorSpace << /Gold [/Separation /Gold /DeviceCMYK 6 0 R]"
    " /Dn [/DeviceN [/A /B] /DeviceCMYK 6 0 R] /Ix [/Indexed /DeviceRGB 1 <000000FFFFFF>] >>"
    " /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    " /F2 << /Type /Font /Subtype /Type1 /BaseFont /X /FirstChar 32 /Widths [250 500 -7]"
    " /FontDescriptor << /Ascent 700 /Descent -200 >> >>"
    " /F3 << /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1]"
    " /FirstChar 0 /Widths [1000] >>"
    " /F0 << /Type /Font /Subtype /Type0 /DescendantFonts [<< /DW 900 /W [1 [500 600] 5 9 300]"
    " >>] >> >>"
    " /XObject << /Im 7 0 R /Fm 8 0 R >>"
    " /Shading << /Sh << /ShadingType 2 /ColorSpace /Gold /Coords [0 0 1 0]"
    " /Function 6 0 R >> >> >>",
    "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>",
    nullptr,  // the image
    nullptr,  // the form
};

std::string stream(const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// A well-formed file around the content, with a correct cross-reference.
std::string pdfAround(const std::string& content) {
    std::string out = "%PDF-1.5\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < std::size(kObjects); ++i) {
        std::string body = kObjects[i] ? kObjects[i] : "";
        if (i == 3) body = stream("", content);
        if (i == 6)
            body = stream(
                "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                "/BitsPerComponent 8 /ColorSpace /Gold",
                "X");
        if (i == 7) body = stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f");
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + body + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Root 1 0 R /Size " + std::to_string(offsets.size() + 1) +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool connected = testing_support::connectPlugin();
    if (!connected) std::abort();

    const std::string pdf = pdfAround(std::string(reinterpret_cast<const char*>(data), size));
    fuzz::MemFile file(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size());
    AVDoc doc = nullptr;
    try {
        doc = host::av::openDocument(file.path());
    } catch (const HostError&) {
        return 0;
    }
    std::ostringstream dump;
    host::pde::dumpPage(host::av::pdDocument(doc), 0, dump);

    PDDoc pd = AVDocGetPDDoc(doc);
    gViewSnapshot = ViewSnapshot_t{doc, pd, AVDocGetPageView(doc), 1, 0, 0, 0};
    for (const char* name : {"", "Gold"}) {
        SearchPosition_t at{{0}, 0};
        ColorInfo_t rec;
        // Find twice after every hit, at most a few times, as a person presses it.
        for (int i = 0; i < 4 && FindColorFrom(name, &at, &rec); ++i) {
            ++at.path.back();
            at.run = 0;
            char text[kBrowserNameSize], value[kBrowserValueSize];
            DescribeColor(rec.color, text, value, nullptr);
        }
    }
    for (ASFixed v : {0, 5 * fixedOne, 50 * fixedOne, 150 * fixedOne}) {
        ColorInfo_t rec;
        if (PickColorAt({v, v}, &rec)) {
            char text[kBrowserNameSize], value[kBrowserValueSize];
            DescribeColor(rec.color, text, value, nullptr);
        }
    }
    gViewSnapshot = ViewSnapshot_t{};
    host::av::closeDocument(doc);
    return 0;
}
