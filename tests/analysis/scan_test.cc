// The document scan into the spot table, on files Ghostscript wrote and
// handwritten ones, against the real host in-process: the question for
// long documents, one record per colour, the scan's mark, and host errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "analysis/doc_scan.h"
#include "analysis/page_info.h"
#include "host/av/host_av.h"
#include "table/spot_table.h"
#include "tests/analysis/analysis_support.h"
#include "tests/support/raised.h"

namespace {

using testing_support::fixture;
using testing_support::OpenDoc;

// The separation list as "Name number page" triples, page 0-based.
std::string table() {
    std::string out;
    for (const SpotNode_t* n = sepList.head; n; n = n->next) {
        if (!out.empty()) out += ", ";
        out += std::string(n->rec.name) + " " + std::to_string(n->rec.number) + " p" +
               std::to_string(n->rec.page);
    }
    return out;
}

std::string question(int pages, bool answer) {
    return "pdfhost: confirm: Go through all " + std::to_string(pages) +
           " pages for spot colors?\r(It may take a while). (answered " +
           (answer ? "ok" : "cancel") + ")\n";
}

// What a scan asked (the host's confirmations, on standard error).
std::string scanAsking(AVDoc doc) {
    testing::internal::CaptureStderr();
    spotScanDocument(doc);
    return testing::internal::GetCapturedStderr();
}

class Scan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::connectPluginInProcess());
        spotTableClear();
        host::av::setConfirmAnswer(true);
    }
    void TearDown() override {
        spotTableClear();
        host::av::setConfirmAnswer(true);
    }
};

TEST_F(Scan, TenPagesWithoutAQuestion) {
    OpenDoc doc(fixture("pages10.pdf"));
    EXPECT_EQ(scanAsking(doc.av()), "");
    EXPECT_EQ(table(), "Last 5 p9");
    EXPECT_EQ(sepList.scanned, 1);
}

// The front document, after the question; Gold of pages 2 and 5 once, with
// its first page; Cyan not at all; numbers from the table.
TEST_F(Scan, ElevenPagesAfterTheQuestion) {
    OpenDoc doc(fixture("pages11.pdf"));
    EXPECT_EQ(scanAsking(nullptr), question(11, true));
    EXPECT_EQ(table(), "Half 5 p0, Gold 6 p1, Teal 7 p3, Rose 8 p10");
    EXPECT_EQ(sepList.scanned, 1);
    EXPECT_EQ(processList.count, 0);
}

TEST_F(Scan, DecliningLeavesTableAndMark) {
    OpenDoc doc(fixture("pages11.pdf"));
    SpotColor_t before{};
    spotSetName(&before, "Before");
    before.number = -1;
    ASSERT_EQ(spotAdd(kSpotIndexEnd, &before, &sepList), spotOk);
    host::av::setConfirmAnswer(false);
    EXPECT_EQ(scanAsking(doc.av()), question(11, false));
    EXPECT_EQ(table(), "Before 5 p0");
    EXPECT_EQ(sepList.scanned, 0);
    // The next trigger asks again.
    host::av::setConfirmAnswer(true);
    EXPECT_EQ(scanAsking(doc.av()), question(11, true));
    EXPECT_EQ(table(), "Before 5 p0, Half 6 p0, Gold 7 p1, Teal 8 p3, Rose 9 p10");
}

TEST_F(Scan, SecondScanAddsNothingAndAsksNothing) {
    OpenDoc doc(fixture("pages11.pdf"));
    spotScanDocument(doc.av());
    const std::string scanned = "Half 5 p0, Gold 6 p1, Teal 7 p3, Rose 8 p10";
    ASSERT_EQ(table(), scanned);
    EXPECT_EQ(scanAsking(doc.av()), "");
    EXPECT_EQ(table(), scanned);
    // Emptying the table allows the next scan.
    spotTableClear();
    EXPECT_EQ(sepList.scanned, 0);
    EXPECT_EQ(scanAsking(doc.av()), question(11, true));
    EXPECT_EQ(table(), scanned);
}

TEST_F(Scan, CyanIsFoundButNotAdded) {
    OpenDoc doc(fixture("pages11.pdf"));
    PageInfo_t info(doc.pd(), 0);
    pageInfoCollect(&info);
    EXPECT_TRUE(pageInfoHasName(&info, "Cyan"));
    spotScanDocument(doc.av());
    EXPECT_EQ(spotIndexOfName("Cyan", &sepList), -1);
    EXPECT_EQ(spotIndexOfName("Half", &sepList), 0);
}

// Every field of a record as the scan builds it.
TEST_F(Scan, RecordFields) {
    OpenDoc doc(fixture("pages11.pdf"));
    PageInfo_t info(doc.pd(), 0);
    const SepInfo_t* half = nullptr;
    for (const auto& s : pageInfoCollect(&info))
        if (std::string(s->name) == "Half") half = s.get();
    ASSERT_NE(half, nullptr);
    spotScanDocument(doc.av());
    const SpotNode_t* node = spotListNth(spotIndexOfName("Half", &sepList), &sepList);
    ASSERT_NE(node, nullptr);
    const SpotColor_t& rec = node->rec;
    EXPECT_EQ(rec.cmykEquiv[0], 0x8000);   // 0.5
    EXPECT_EQ(rec.cmykEquiv[1], 0x10000);  // 0.999999
    EXPECT_EQ(rec.cmykEquiv[2], 0);
    EXPECT_EQ(rec.cmykEquiv[3], 0);
    EXPECT_EQ(rec.opacity, half->opacity);
    EXPECT_EQ(rec.csName, half->csName);
    EXPECT_EQ(rec.overprint, 0);
    EXPECT_EQ(rec.code, 0);
    EXPECT_EQ(rec.merged, 0);
    EXPECT_EQ(rec.page, 0);
    EXPECT_EQ(rec.number, 5);
}

TEST_F(Scan, InkFractionsBecomeFixedValues) {
    struct Case {
        float fraction;
        ASFixed fixed;
    } cases[] = {
        {0.5f, 0x8000},
        {0.999999f, 0x10000},
        {1.0f, 0x10000},
        {0.0f, 0},
        {1.0f / 65536, 1},
        {-0.5f, -0x7fff},  // -32767.5, truncated toward zero
        {32767.0f, 0x7fff0000},
        {1e9f, std::numeric_limits<ASFixed>::max()},
        {-1e9f, std::numeric_limits<ASFixed>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        const float cmyk[4] = {c.fraction, 0, 0, c.fraction};
        SepInfo_t sep("Gold", cmyk, ASAtomFromString("CS"));
        SpotColor_t rec;
        spotRecordFromSep(&sep, 7, &rec);
        EXPECT_EQ(rec.cmykEquiv[0], c.fixed);
        EXPECT_EQ(rec.cmykEquiv[3], c.fixed);
        EXPECT_EQ(rec.page, 7);
        EXPECT_EQ(rec.number, -1);
        EXPECT_STREQ(rec.name, "Gold");
    }
}

TEST_F(Scan, NoDocumentNothingHappens) {
    ASSERT_EQ(host::av::front(), nullptr);
    spotScanDocument(nullptr);
    EXPECT_EQ(sepList.count, 0);
    EXPECT_EQ(sepList.scanned, 0);
}

TEST_F(Scan, DocumentWithoutSpotsSetsTheMark) {
    OpenDoc doc(fixture("plain.pdf"));
    spotScanDocument(doc.av());
    EXPECT_EQ(sepList.count, 0);
    EXPECT_EQ(sepList.scanned, 1);
}

// A host error on page 2 ends the scan there: page 1's colour stays, page
// 3 is not reached, and the next trigger scans again.
TEST_F(Scan, HostErrorEndsTheScan) {
    OpenDoc doc(fixture("scan_error.pdf"));
    EXPECT_EQ(raisedBy([&] { spotScanDocument(doc.av()); }), cosErrBadStream);
    EXPECT_EQ(table(), "Gold 5 p0");
    EXPECT_EQ(sepList.scanned, 0);
}

// The scan only reads.
TEST_F(Scan, WritesNothingIntoTheDocument) {
    OpenDoc doc(fixture("pages11.pdf"));
    const std::uint64_t revision = host::pd::revision(host::av::pdDocument(doc.av()));
    spotScanDocument(doc.av());
    EXPECT_EQ(host::pd::revision(host::av::pdDocument(doc.av())), revision);
    EXPECT_EQ(host::pd::flags(host::av::pdDocument(doc.av())) & PDDocNeedsSave, 0);
}

}  // namespace
