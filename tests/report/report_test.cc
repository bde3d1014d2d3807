// The ink report built from real scans of fixtures and from tables the
// table's own commands arrange, compared byte for byte with golden/.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analysis/doc_scan.h"
#include "defs/spot_defs.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "report/ink_report.h"
#include "table/spot_table.h"
#include "tests/defs/table_setup.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/test_support.h"

namespace {

namespace ts = testing_support;
using table_setup::add;
using table_setup::spot;

std::string golden(const std::string& name) {
    return ts::readFile(std::string(PDFHOST_REPORT_GOLDEN) + "/" + name);
}

// The fixture `name`.pdf scanned into the table, with its report's
// notes; the document is closed again.
void scan(const std::string& name) {
    AVDoc doc = host::av::openDocument(ts::fixture(name + ".pdf"));
    spotScanDocument(doc);
    spotDefsDict = CosNewNull();
    host::av::closeDocument(doc);
}

// What spotWriteInkReport puts into a host stream.
std::string written(ASInt32 format) {
    std::string bytes;
    AVDoc doc = host::av::openDocument(ts::fixture("report.pdf"));
    ASStm stm = host::streamHandle(
        host::callbackWriteStream([&](const char* p, size_t n) { bytes.append(p, n); }));
    spotWriteInkReport(AVDocGetPDDoc(doc), stm, format, "report.pdf");
    ASStmClose(stm);
    host::av::closeDocument(doc);
    return bytes;
}

class InkReport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts::connectPluginInProcess());
        spotDefsInstall();
        spotTableResetState();
        spotScanResetState();
        spotTableReset();
    }
    void TearDown() override {
        spotScanResetState();
        spotTableResetState();
    }
};

// Names in Latin-1, in UTF-8 and with a quote and a comma, an ink met in
// the page and in a form, and one left out for its alternate space.
TEST_F(InkReport, AScannedDocumentAsJsonAndCsv) {
    scan("report");
    EXPECT_EQ(written(inkReportJSON), golden("report.json"));
    EXPECT_EQ(written(inkReportCSV), golden("report.csv"));
}

// Every place the walk finds inks in, each ink under its innermost one.
TEST_F(InkReport, WhereEachInkWasFound) {
    scan("sources");
    const InkReport_t report = spotInkReportFromTable("sources.pdf", 7);
    std::map<std::string, ASUns32> found;
    for (const InkReportInk_t& ink : report.inks) found[ink.name] = ink.foundIn;
    const std::map<std::string, ASUns32> expected = {
        {"Cyan", 0},
        {"Magenta", 0},
        {"Yellow", 0},
        {"Black", 0},
        {"FormGold", foundInForm},
        {"Deep", foundInForm},
        {"ImageSep", foundInImage},
        {"IndexSep", foundInImage},
        {"PatShade", foundInPattern},
        {"ShadeSep", foundInShading},
        {"PatSep", foundInPattern},
        {"AnnotSep", foundInAnnotation},
        {"StateSep", foundInAnnotation},
        {"MaskSep", foundInSoftMask},
        {"PageOwn", foundInPage},
        {"LoopSep", foundInForm},
    };
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(report.warnings.empty());
}

// A Type 3 font's own resources and a glyph procedure's: both "glyph".
TEST_F(InkReport, InksOfType3GlyphsAreFoundInGlyphs) {
    scan("walk_type3");
    const InkReport_t report = spotInkReportFromTable("walk_type3.pdf", 1);
    std::map<std::string, ASUns32> found;
    for (const InkReportInk_t& ink : report.inks)
        if (std::string(ink.kind) != "process") found[ink.name] = ink.foundIn;
    const std::map<std::string, ASUns32> expected = {{"GlyphInk", foundInGlyph},
                                                     {"ProcInk", foundInGlyph}};
    EXPECT_EQ(found, expected);
}

// The arrangement as the comment block prints it: the process plates, a
// colour merged into Magenta, a spot plate, a varnish, a base, and a
// colour converted to process (no plate).
TEST_F(InkReport, TheTablesArrangement) {
    add(spot("Rose", 0, 0.6, 0.1, 0, ASAtomNull, 2), 2);  // just below Magenta
    add(spot("Gold", 0, 0.2, 1, 0, ASAtomNull, 0));
    add(spot("Gloss", 0, 0, 0.1, 0, ASAtomNull, 1));
    add(spot("White", 0, 0, 0, 0, ASAtomNull, 1));
    add(spot("Teal", 0.8, 0, 0.4, 1.5, ASAtomNull, 0));
    table_setup::useVarnish("Gloss");
    table_setup::useBase("White");
    spotMoveToProcess(table_setup::sepIndex("Teal"), kSpotIndexEnd);
    const InkReport_t report = spotInkReportFromTable("arranged.pdf", 3);
    EXPECT_EQ(spotInkReportJson(report), golden("arranged.json"));
    EXPECT_EQ(spotInkReportCsv(report), golden("arranged.csv"));
}

TEST(InkReportText, ValidUtf8StaysAndEveryOtherByteIsItsOwnCharacter) {
    const struct {
        std::string bytes, text;
    } cases[] = {
        {"Gold", "Gold"},
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"Caf\xe9", "Caf\xc3\xa9"},
        {"\xc0\x80", "\xc3\x80\xc2\x80"},                          // an overlong NUL
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},              // a surrogate
        {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},  // past U+10FFFF
        {"\xc3", "\xc3\x83"},                                      // cut short
        {"\xff", "\xc3\xbf"},
    };
    for (const auto& c : cases) EXPECT_EQ(inkReportText(c.bytes), c.text) << c.bytes;
}

}  // namespace
