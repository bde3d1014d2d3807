// A document with more colours than the table's 16-bit count can hold,
// made with QPDF and scanned through the real host: the table keeps its
// limit and the host's alert says once per scan that colours were left
// out.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "analysis/doc_scan.h"
#include "host/av/host_av.h"
#include "host_services/host_services.h"
#include "table/spot_table.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/test_support.h"

namespace {

namespace ts = testing_support;

// A PDF of `colours` Separation spaces, "Ink00000" and up, each under its
// own name, 400 to a page.
void writeManyColours(const std::string& path, int colours) {
    constexpr int kPerPage = 400;
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle fn = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>"));
    QPDFPageDocumentHelper pages(pdf);
    for (int first = 0; first < colours; first += kPerPage) {
        QPDFObjectHandle spaces = QPDFObjectHandle::newDictionary();
        for (int i = first; i < colours && i < first + kPerPage; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "/Ink%05d", i);
            QPDFObjectHandle space = QPDFObjectHandle::newArray();
            space.appendItem(QPDFObjectHandle::newName("/Separation"));
            space.appendItem(QPDFObjectHandle::newName(name));
            space.appendItem(QPDFObjectHandle::newName("/DeviceCMYK"));
            space.appendItem(fn);
            // The key is the colour's own name: one atom for both, well
            // within the host's atom table.
            spaces.replaceKey(name, space);
        }
        QPDFObjectHandle page = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 100 100] /Resources << >> >>"));
        page.getKey("/Resources").replaceKey("/ColorSpace", spaces);
        pages.addPage(page, false);
    }
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
}

// A PDF of one page with `colours` Separation spaces "Ink00000" and up,
// each under a key of its own that is not its name ("K00000" and up, so
// that key order is name order): every colour costs the host two names.
void writeKeyedColours(const std::string& path, int colours) {
    std::string spaces;
    char entry[64];
    for (int i = 0; i < colours; ++i) {
        std::snprintf(entry, sizeof entry, "/K%05d [/Separation /Ink%05d /DeviceCMYK null]\n", i,
                      i);
        spaces += entry;
    }
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle fn = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>"));
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 100 100] /Resources << >> >>"));
    QPDFObjectHandle dict = QPDFObjectHandle::parse("<< " + spaces + " >>");
    for (const std::string& key : dict.getKeys()) dict.getKey(key).setArrayItem(3, fn);
    page.getKey("/Resources").replaceKey("/ColorSpace", dict);
    QPDFPageDocumentHelper(pdf).addPage(page, false);
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
}

// The names of the print job's colour list, in its order.
std::vector<std::string> customColours(const std::string& job) {
    std::vector<std::string> names;
    size_t at = job.find("%%DocumentCustomColors: (");
    if (at == std::string::npos) return names;
    at += std::strlen("%%DocumentCustomColors: ");
    while (at < job.size() && job[at] == '(') {
        const size_t end = job.find(')', at);
        if (end == std::string::npos) break;
        names.push_back(job.substr(at + 1, end - at - 1));
        at = job.find_first_not_of("\r\n", end + 1);
        if (at == std::string::npos || job.compare(at, 4, "%%+ ") != 0) break;
        at += 4;
    }
    return names;
}

// "Ink00000" up to, not including, "Ink" `count`.
std::vector<std::string> firstInks(int count) {
    std::vector<std::string> names;
    char name[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "Ink%05d", i);
        names.push_back(name);
    }
    return names;
}

// How often `text` stands in `all`.
int occurrences(const std::string& all, const std::string& text) {
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

class TableFull : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts::connectPluginInProcess());
        host::av::resetForTests();
        // The long document's question is answered yes.
        host::av::setConfirmAnswer(true);
        spotTableResetState();
        spotScanResetState();
        // The scans below show no process parents.
        displayCmyk = false;
    }
    void TearDown() override {
        spotScanResetState();
        spotTableResetState();
        host::av::resetForTests();
    }

    // The scan of `path` from an emptied table; answers what the host
    // wrote on standard error.
    static std::string scan(const std::string& path) {
        spotTableReset();
        AVDoc doc = host::av::openDocument(path);
        ::testing::internal::CaptureStderr();
        spotScanDocument(doc);
        std::string err = ::testing::internal::GetCapturedStderr();
        host::av::closeDocument(doc);
        return err;
    }
    ts::TempDir dir_;
};

TEST_F(TableFull, MoreColoursThanTheTableHoldsAreReportedOnce) {
    const std::string many = dir_.file("many.pdf");
    writeManyColours(many, kSpotListMaxCount + 40);
    const std::string few = dir_.file("few.pdf");
    writeManyColours(few, 3);
    const std::string note = std::string("pdfhost: note: ") + kSpotTableFullText + "\n";

    const std::string err = scan(many);
    EXPECT_EQ(occurrences(err, kSpotTableFullText), 1) << err.substr(0, 200);
    EXPECT_NE(err.find(note), std::string::npos);
    // The count stays within 16 bits; every record is a colour of the
    // document, once.
    ASSERT_EQ(sepList.count, kSpotListMaxCount);
    std::set<std::string> names;
    for (const SpotNode_t* n = sepList.head; n; n = n->next) {
        ASSERT_EQ(std::string(n->rec.name).rfind("Ink", 0), 0u) << n->rec.name;
        names.insert(n->rec.name);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kSpotListMaxCount));
    EXPECT_EQ(plateCount, kSpotListMaxCount);  // numbers stop at 32767

    // A document that fits says nothing.
    EXPECT_EQ(occurrences(scan(few), kSpotTableFullText), 0);
    EXPECT_EQ(sepList.count, 3);
}

// Colours whose keys are names of their own, below and past the table's
// limit: the first colours in key order fill the table, the rest are
// reported once, and the whole job (the palette, the print) still runs.
struct KeyedCase {
    int colours;
    bool reported;
};

void PrintTo(const KeyedCase& c, std::ostream* os) { *os << c.colours << " colours"; }

class KeyedColours : public TableFull, public ::testing::WithParamInterface<KeyedCase> {};

TEST_P(KeyedColours, FillTheTableAndThePrintRuns) {
    const KeyedCase c = GetParam();
    const std::string pdf = dir_.file("keyed.pdf");
    writeKeyedColours(pdf, c.colours);

    const std::string err = scan(pdf);
    EXPECT_EQ(occurrences(err, kSpotTableFullText), c.reported ? 1 : 0) << err.substr(0, 200);
    std::vector<std::string> listed;
    for (const SpotNode_t* n = sepList.head; n; n = n->next) listed.push_back(n->rec.name);
    std::sort(listed.begin(), listed.end());
    EXPECT_TRUE(listed == firstInks(std::min<int>(c.colours, kSpotListMaxCount)))
        << listed.size() << " listed";

    // The headless job, whose table shows the four process plates too; the
    // save stores every listed colour.
    const std::string job = dir_.file("keyed.ps");
    const std::string saved = dir_.file("saved.pdf");
    const ts::CommandResult r = ts::run(ts::sh(ts::pdfhostExe()) + " --headless " + ts::sh(pdf) +
                                        " --menu Extensions/TLVA:SpotColor --print-ps " +
                                        ts::sh(job) + " --save-as " + ts::sh(saved));
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    EXPECT_EQ(occurrences(r.err, kSpotTableFullText), c.reported ? 1 : 0) << r.err.substr(0, 300);
    std::vector<std::string> printed = customColours(ts::readFile(job));
    std::sort(printed.begin(), printed.end());
    EXPECT_TRUE(printed ==
                firstInks(std::min<int>(c.colours, kSpotListMaxCount - kSpotProcessPlates)))
        << printed.size() << " printed";
    EXPECT_NE(ts::readFile(saved).find("/Ink00000"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BelowAndPastTheLimit, KeyedColours,
                         ::testing::Values(KeyedCase{32000, false}, KeyedCase{33000, true}),
                         [](const ::testing::TestParamInfo<KeyedCase>& info) {
                             return std::to_string(info.param.colours);
                         });

}  // namespace
