// The document scan into the spot table, on files Ghostscript wrote and
// handwritten ones, against the real host in-process: the question for
// long documents, one record per colour, the scan's mark, and host errors.
#include <gtest/gtest.h>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "analysis/alternate.h"
#include "analysis/doc_scan.h"
#include "analysis/page_info.h"
#include "dsc/spot_dsc.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/cos/cos_object.h"
#include "host/cos/host_cos.h"
#include "table/spot_table.h"
#include "tests/analysis/analysis_support.h"
#include "tests/analysis/cos_text.h"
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
           " pages for spot colors?\n(It may take a while). (answered " +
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
        spotTableResetState();
        spotScanResetState();
        host::av::setConfirmAnswer(true);
    }
    void TearDown() override {
        spotScanResetState();
        spotTableResetState();
        host::av::setConfirmAnswer(true);
    }
};

TEST_F(Scan, TenPagesWithoutAQuestion) {
    OpenDoc doc(fixture("pages10.pdf"));
    EXPECT_EQ(scanAsking(doc.av()), "");
    EXPECT_EQ(table(), "Last 5 p9");
    EXPECT_EQ(sepList.scanned, 1);
}

// The front document; Gold of pages 2 and 5 once, with its first page;
// Cyan not at all; numbers from the table. Eleven pages are scanned in a
// blink: nothing is asked.
TEST_F(Scan, ElevenPagesWithoutAQuestion) {
    OpenDoc doc(fixture("pages11.pdf"));
    EXPECT_EQ(scanAsking(nullptr), "");
    EXPECT_EQ(table(), "Half 5 p0, Gold 6 p1, Teal 7 p3, Rose 8 p10");
    EXPECT_EQ(sepList.scanned, 1);
    EXPECT_EQ(processList.count, 0);
}

// Past the page count a scan goes through without asking, the question
// comes once per document: its answer holds for the next scans, until the
// user asks for the scan again after declining it.
TEST_F(Scan, ALongDocumentIsAskedAboutOnce) {
    OpenDoc doc(fixture("pages_long.pdf"));
    const int pages = kScanAskAbovePages + 1;
    ASSERT_EQ(PDDocGetNumPages(doc.pd()), pages);
    SpotColor_t before{};
    spotSetName(&before, "Before");
    before.number = -1;
    ASSERT_EQ(spotAdd(kSpotIndexEnd, &before, &sepList), spotOk);
    host::av::setConfirmAnswer(false);
    EXPECT_EQ(scanAsking(doc.av()), question(pages, false));
    EXPECT_EQ(table(), "Before 5 p0");
    EXPECT_EQ(sepList.scanned, 0);
    // Declined stays declined, without asking again.
    host::av::setConfirmAnswer(true);
    EXPECT_EQ(scanAsking(doc.av()), "");
    EXPECT_EQ(sepList.scanned, 0);
    spotScanAskAgain(doc.av());
    EXPECT_EQ(scanAsking(doc.av()), question(pages, true));
    EXPECT_EQ(table(), "Before 5 p0, Gold 6 p0, Rose 7 p15000");
    // Agreed once, scanned again without a question, the palette's command
    // too.
    spotTableClear();
    spotScanAskAgain(doc.av());
    EXPECT_EQ(scanAsking(doc.av()), "");
    EXPECT_EQ(table(), "Gold 5 p0, Rose 6 p15000");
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
    EXPECT_EQ(scanAsking(doc.av()), "");
    EXPECT_EQ(table(), scanned);
}

// Page-tree kids that are numbers: pages without colours, named once in
// one alert after the scan, which goes on to the pages after them.
TEST_F(Scan, APageTheHostCannotReadIsAPageWithoutColours) {
    const struct {
        const char* fixture;
        const char* table;
        const char* alert;
    } cases[] = {
        {"unreadable_page.pdf", "Gold 5 p0, Teal 6 p2",
         "pdfhost: note: Page 2 of this document cannot be read: it is taken as a page without "
         "spot colors.\n"},
        {"unreadable_pages.pdf", "Gold 5 p1, Teal 6 p3",
         "pdfhost: note: 2 pages of this document cannot be read, the first of them page 1: they "
         "are taken as pages without spot colors.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        OpenDoc doc(fixture(c.fixture));
        spotTableClear();
        EXPECT_EQ(scanAsking(doc.av()), c.alert);
        EXPECT_EQ(table(), c.table);
        EXPECT_EQ(sepList.scanned, 1);
    }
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
        {std::numeric_limits<float>::quiet_NaN(), 0},  // no amount: no ink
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

// Page 2's tint transform cannot be decoded: its ink is announced with the
// fallback, the operator is told once, and the scan goes on to page 3 and
// completes.
TEST_F(Scan, UndecodableTintTransformGivesTheFallback) {
    OpenDoc doc(fixture("scan_error.pdf"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(raisedBy([&] { spotScanDocument(doc.av()); }), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pdfhost: note: These inks have no usable alternate color (their tint transform "
              "cannot be evaluated); they are shown as 100% black: Broken.\n");
    EXPECT_EQ(table(), "Gold 5 p0, Broken 6 p1, Teal 7 p2");
    EXPECT_EQ(sepList.scanned, 1);
}

// Names the host cannot make an atom of (a NUL byte, as QPDF keeps "#00"
// or a stray '#') in a key, a family, a colorant or an alternate: each
// refuses its own entry, and the rest of the page and of the document
// scans as usual.
TEST_F(Scan, MalformedNamesRefuseOnlyTheirEntry) {
    OpenDoc doc(fixture("scan_error.pdf"));
    PDPage page = PDDocAcquirePage(doc.pd(), 0);
    CosObj spaces = CosDictGet(PDPageGetCosResources(page), ASAtomFromString("ColorSpace"));
    PDPageRelease(page);
    QPDFObjectHandle dict = host::cos::toQpdf(spaces);
    auto name = [](const std::string& text) { return QPDFObjectHandle::newName(text); };
    auto parse = [](const std::string& text) { return QPDFObjectHandle::parse(text); };
    auto separation = [&](const std::string& family, const std::string& colorant,
                          const std::string& alternate) {
        QPDFObjectHandle a = QPDFObjectHandle::newArray();
        a.appendItem(name(family));
        a.appendItem(name(colorant));
        a.appendItem(name(alternate));
        a.appendItem(parse("<< /C1 [0 0.2 1 0] >>"));
        return a;
    };
    const std::string nul(1, '\0');
    dict.replaceKey("/Bad" + nul + "Key", separation("/Separation", "/KeyNul", "/DeviceCMYK"));
    dict.replaceKey("/F", separation("/Separ" + nul + "ation", "/FamilyNul", "/DeviceCMYK"));
    dict.replaceKey("/C", separation("/Separation", "/Colorant" + nul, "/DeviceCMYK"));
    dict.replaceKey("/A", separation("/Separation", "/AltNul", "/Device" + nul + "CMYK"));
    QPDFObjectHandle colorants = QPDFObjectHandle::newDictionary();
    colorants.replaceKey("/In" + nul, separation("/Separation", "/InnerNul", "/DeviceCMYK"));
    colorants.replaceKey("/Mint", separation("/Separation", "/Mint", "/DeviceCMYK"));
    QPDFObjectHandle attributes = QPDFObjectHandle::newDictionary();
    attributes.replaceKey("/Colorants", colorants);
    QPDFObjectHandle deviceN = parse("[/DeviceN [/Mint] /DeviceCMYK << /C1 [0 0 0 1] >>]");
    deviceN.appendItem(attributes);
    dict.replaceKey("/N", deviceN);

    testing::internal::CaptureStderr();
    EXPECT_EQ(raisedBy([&] { spotScanDocument(doc.av()); }), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(table(), "Gold 5 p0, Mint 6 p0, Broken 7 p1, Teal 8 p2");
    EXPECT_EQ(sepList.scanned, 1);
}

std::string deflated(const std::string& data) {
    std::string out;
    Pl_String sink("deflated", nullptr, out);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    return out;
}

const std::string kCalcDict =
    "<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /Filter /FlateDecode >>";

// Sets every page's colour spaces to what `spaces(page)` makes.
template <class F>
void setPageSpaces(PDDoc pd, F spaces) {
    for (ASInt32 p = 0; p < PDDocGetNumPages(pd); ++p) {
        PDPage page = PDDocAcquirePage(pd, p);
        CosObj dict = PDPageGetCosObj(page);
        PDPageRelease(page);
        CosDictPut(dict, ASAtomFromString("Resources"), spaces(p));
    }
}

// A tint transform that inflates to 32 MB (a program padded with spaces,
// too long to be one) costs the decoding of what the evaluator reads, not
// of the whole stream, and gives the fallback; the next space is read as
// usual.
TEST_F(Scan, LongStreamIsDecodedOnlyAsFarAsRead) {
    OpenDoc doc(fixture("pages10.pdf"));
    testing_support::CosText cos(doc.cos());
    const std::string program = "{pop 0 0.2 1 0" + std::string(32u << 20, ' ') + "}";
    std::vector<CosObj> fn = {cos.stream(kCalcDict, deflated(program))};
    setPageSpaces(doc.pd(), [&](ASInt32) {
        return cos.make(
            "<< /ColorSpace << /A [/Separation /Long /DeviceCMYK @0] /B [/Separation "
            "/After /DeviceCMYK << /C1 [0 0.2 1 0] >>] >> >>",
            fn);
    });
    const host::cos::DecodeCounts before = host::cos::decodeCounts();
    testing::internal::CaptureStderr();
    spotScanDocument(doc.av());
    testing::internal::GetCapturedStderr();
    const host::cos::DecodeCounts after = host::cos::decodeCounts();
    EXPECT_EQ(table(), "Long 5 p0, After 6 p0");
    EXPECT_LE(after.bytes - before.bytes, std::size_t{4} << 20);
}

// A function named by two spaces on each of eleven pages (each page with
// spaces of its own), and a space shared by every page, are each read once
// in the whole scan.
TEST_F(Scan, SharedFunctionsAndSpacesAreReadOncePerScan) {
    struct Case {
        const char* what;
        std::string pageSpaces;  // @0 the function, @1 a shared space
    } cases[] = {
        {"a function shared by the spaces of every page",
         "<< /ColorSpace << /A [/Separation /Shared /DeviceCMYK @0] /B [/Separation /Other "
         "/DeviceCMYK @0] >> >>"},
        {"a space shared by every page", "<< /ColorSpace << /A @1 /B @1 >> >>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spotTableClear();
        OpenDoc doc(fixture("pages11.pdf"));
        testing_support::CosText cos(doc.cos());
        std::vector<CosObj> objs = {cos.stream(kCalcDict, deflated("{pop 0 0.2 1 0}"))};
        objs.push_back(cos.make("[/Separation /Shared /DeviceCMYK @0]", objs));
        CosObj shared = CosNewArray(doc.cos(), true, 0);
        for (ASInt32 i = 0; i < 4; ++i) CosArrayPut(shared, i, CosArrayGet(objs[1], i));
        objs[1] = shared;
        setPageSpaces(doc.pd(), [&](ASInt32) { return cos.make(c.pageSpaces, objs); });
        const host::cos::DecodeCounts before = host::cos::decodeCounts();
        testing::internal::CaptureStderr();
        spotScanDocument(doc.av());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(host::cos::decodeCounts().decodes - before.decodes, 1u);
        EXPECT_EQ(table(), c.pageSpaces.find("Other") != std::string::npos
                               ? "Shared 5 p0, Other 6 p0"
                               : "Shared 5 p0");
    }
}

// The profiles a scan converts through are each read once in the whole
// scan: an ICC-based alternate's profile shared by the spaces of eleven
// pages, each page's space its own (so each is decoded and converted), and
// the document's output intent.
TEST_F(Scan, ProfilesAreReadOncePerScan) {
    const std::string folder =
        std::filesystem::path(kDefaultCmykProfile).parent_path().string() + "/";
    struct Case {
        const char* what;
        std::string space;  // @0 the function, @1 an RGB profile
        bool intent;        // a CMYK output intent of the document
    } cases[] = {
        {"an ICC-based alternate", "[/Separation /Shared [/ICCBased @1] @0]", false},
        {"the output intent", "[/Separation /Shared /DeviceRGB @0]", true},
        {"both", "[/Separation /Shared [/ICCBased @1] @0]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spotTableClear();
        OpenDoc doc(fixture("pages11.pdf"));
        testing_support::CosText cos(doc.cos());
        std::vector<CosObj> objs = {
            cos.stream(kCalcDict, deflated("{pop 0.2 0.6 0.4 0}")),
            cos.stream("<< /N 3 >>", testing_support::readFile(folder + "srgb.icc")),
            cos.stream("<< /N 4 >>", testing_support::readFile(folder + "ps_cmyk.icc"))};
        if (c.intent)
            CosDictPut(
                CosDocGetRoot(doc.cos()), ASAtomFromString("OutputIntents"),
                cos.make("[<< /Type /OutputIntent /S /GTS_PDFX /DestOutputProfile @2 >>]", objs));
        setPageSpaces(doc.pd(), [&](ASInt32) {
            return cos.make("<< /ColorSpace << /A " + c.space + " >> >>", objs);
        });
        const host::cos::DecodeCounts before = host::cos::decodeCounts();
        testing::internal::CaptureStderr();
        spotScanDocument(doc.av());
        testing::internal::GetCapturedStderr();
        const size_t profiles = (c.space.find("ICC") != std::string::npos) + c.intent;
        EXPECT_EQ(host::cos::decodeCounts().decodes - before.decodes, 1 + profiles);
        EXPECT_EQ(table(), "Shared 5 p0");
    }
}

// Every ink the pages print, wherever the page reaches it, in the order
// the scan meets them: each page's own colour spaces, then its forms
// (depth first), images, patterns, shadings, soft masks, then the
// appearances of its annotations that print. Hidden, non-printing and
// unflagged annotations give nothing; a loop of forms ends; a form met
// again on a later page keeps its first page.
TEST_F(Scan, EveryInkThePagesReach) {
    struct Case {
        const char* file;
        const char* table;
    } cases[] = {
        {"sources.pdf",
         "FormGold 5 p0, Deep 6 p0, ImageSep 7 p1, IndexSep 8 p1, PatShade 9 p2, ShadeSep 10 p2, "
         "PatSep 11 p3, AnnotSep 12 p4, StateSep 13 p4, MaskSep 14 p5, PageOwn 15 p6, "
         "LoopSep 16 p6"},
        {"sources_gs.pdf",
         "FormGold 5 p0, ImageSep 6 p1, IndexSep 7 p2, ShadeSep 8 p3, PatSep 9 p4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        spotTableClear();
        OpenDoc doc(fixture(c.file));
        EXPECT_EQ(raisedBy([&] { spotScanDocument(doc.av()); }), -1);
        EXPECT_EQ(table(), c.table);
    }
}

// A form drawn by all eleven pages gives its ink once, with the first
// page; each page's own colour comes first on its page.
TEST_F(Scan, FormSharedByEveryPage) {
    OpenDoc doc(fixture("pages11.pdf"));
    testing_support::CosText cos(doc.cos());
    std::vector<CosObj> form = {cos.stream(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /ColorSpace << /CS0 "
        "[/Separation /SharedInk /DeviceCMYK << /C1 [0 0.5 0.5 0] >>] >> >> >>",
        "/CS0 cs 1 sc 0 0 5 5 re f")};
    setPageSpaces(doc.pd(), [&](ASInt32 p) {
        return cos.make("<< /XObject << /Fm0 @0 >> /ColorSpace << /CS0 [/Separation /Own" +
                            std::to_string(p) + " /DeviceCMYK << /C1 [0 0 0 1] >>] >> >>",
                        form);
    });
    testing::internal::CaptureStderr();
    spotScanDocument(doc.av());
    testing::internal::GetCapturedStderr();
    std::string expected = "Own0 5 p0, SharedInk 6 p0";
    for (int p = 1; p < 11; ++p)
        expected +=
            ", Own" + std::to_string(p) + " " + std::to_string(6 + p) + " p" + std::to_string(p);
    EXPECT_EQ(table(), expected);
}

// The same inks reach the print job's comment block through the real
// print path.
TEST_F(Scan, EveryInkThePagesReachIsInThePrintJob) {
    testing_support::TempDir dir;
    const std::string ps = dir.file("job.ps");
    const testing_support::CommandResult r = testing_support::run(
        testing_support::sh(testing_support::pdfhostExe()) + " --headless --plugins " +
        testing_support::sh(testing_support::pluginDir()) + " " +
        testing_support::sh(fixture("sources.pdf")) +
        " --menu Extensions/TLVA:SpotColor --print-ps " + testing_support::sh(ps));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string job = testing_support::readFile(ps);
    std::string listed;
    for (size_t at = job.find("%%CMYKCustomColor:"); at != std::string::npos;
         at = job.find("%%CMYKCustomColor:", at + 1)) {
        const size_t open = job.find('(', at), close = job.find(')', at);
        if (!listed.empty()) listed += ' ';
        listed.append(job, open + 1, close - open - 1);
    }
    EXPECT_EQ(listed,
              "FormGold Deep ImageSep IndexSep PatShade ShadeSep PatSep AnnotSep StateSep MaskSep "
              "PageOwn LoopSep");
}

// The plates of the print job's comment block, one per %TLVQuarkSpotColor
// line: "number name c m y k", separated by ", ". Each must have its
// %%CMYKCustomColor line with the same values.
std::string blockPlates() {
    std::string block;
    ASStm stm = host::streamHandle(
        host::callbackWriteStream([&](const char* p, size_t n) { block.append(p, n); }));
    spotWriteDsc(nullptr, stm);
    ASStmClose(stm);
    std::string out;
    const std::string quark = "%TLVQuarkSpotColor: ";
    for (size_t at = block.find(quark); at != std::string::npos; at = block.find(quark, at + 1)) {
        const size_t open = block.find('(', at), close = block.find(") ", open);
        const std::string number = block.substr(at + quark.size(), open - 1 - at - quark.size());
        const std::string name = block.substr(open + 1, close - open - 1);
        std::string inks;
        size_t p = close + 2;
        for (int i = 0; i < 4; ++i) {
            const size_t space = block.find(' ', p);
            if (i) inks += ' ';
            inks.append(block, p, space - p);
            p = space + 1;
        }
        EXPECT_NE(block.find("%%CMYKCustomColor: " + inks + " (" + name + ")\r"), std::string::npos)
            << name;
        if (!out.empty()) out += ", ";
        out += number + " " + name + " " + inks;
    }
    return out;
}

// Every ink the pages print, exactly, and a word for every one the scan
// cannot give whole: each file a case of the walk or of the decoding, the
// plates its print job's comment block carries and the alert of its scan.
TEST_F(Scan, EveryInkExactly) {
    const std::string note = "pdfhost: note: ";
    const std::string fallback =
        "These inks have no usable alternate color (their tint transform cannot be evaluated); "
        "they are shown as 100% black: ";
    const std::string n64 = "Long" + std::string(60, 'x'), n127 = "Longest" + std::string(120, 'y');
    const std::string n130 = "TooLong" + std::string(123, 'z');
    // Names the host cannot read (a NUL byte) come from no file QPDF reads:
    // the cases that need them put them in after opening.
    auto page = [](PDDoc pd, ASInt32 p) {
        return host::cos::toQpdf(pageInfoPageObject(pd, p, PDPageGetCosResources));
    };
    const std::string nul(1, '\0');
    auto badKeys = [&](PDDoc pd) {
        for (const char* kind : {"/XObject", "/Shading", "/Pattern"}) {
            QPDFObjectHandle dict = page(pd, 0).getKey(kind);
            dict.replaceKey("/Bad" + nul, dict.getKey("/Bad"));
            dict.removeKey("/Bad");
        }
    };
    auto badColorant = [&](PDDoc pd) {
        QPDFObjectHandle names = page(pd, 0).getKey("/ColorSpace").getKey("/DN0").getArrayItem(1);
        names.setArrayItem(1, QPDFObjectHandle::newName("/Sec" + nul + "ond"));
    };
    struct Case {
        const char* file;
        std::string plates;
        std::string alert;  // the text of the scan's one alert, or none
        std::function<void(PDDoc)> damage = nullptr;
    } cases[] = {
        // A DeviceN's own colorants print, whatever Colorants describes.
        {"walk_devicen",
         "5 SpotA 0.1 0.2 0.3 0, 6 SpotB 0 0 0 0.6, 7 SpotC 0.4 0 0 0, 8 SpotD 0 0 0 0.6", ""},
        {"walk_fallback",
         "5 ThreeLeft 0 0 0 1, 6 ShortData 0 0 0 1, 7 Undecodable 0 0 0 1, 8 Good 0 0.5 0.5 0",
         fallback + "ThreeLeft, ShortData, Undecodable."},
        {"walk_type3", "5 GlyphInk 0.3 0 0.3 0, 6 ProcInk 0 0.3 0 0.3", ""},
        {"walk_long_names", "5 " + n64 + " 0.1 0 0 0, 6 " + n127 + " 0 0.1 0 0",
         "These ink names are longer than 127 bytes and are left out: " + n130.substr(0, 64) +
             "[...]."},
        // Met beyond the bound on page 1, read when page 2 draws it.
        {"walk_nesting", "5 DeepInk 0.2 0.2 0 0", ""},
        {"walk_siblings", "5 SiblingInk 0 0.4 0.1 0", ""},
        {"walk_too_deep", "5 OwnInk 0 0 0.5 0",
         "Some content is nested more than 32 levels deep and was not searched for spot colors."},
        {"walk_colorants_deep",
         "5 L1 0 0 0 0.1, 6 L2 0 0 0 0.2, 7 L3 0 0 0 0.3, 8 L4 0 0 0 0.4, 9 L5 0 0 0 0.5, 10 L6 0 "
         "0 0 "
         "0.6, 11 L7 0 0 0 0.7, 12 L8 0 0 0 0.8, 13 L9 0 0 0 0.9",
         "Some DeviceN colorants are nested more than 8 levels deep and were not read."},
        {"walk_bad_keys", "5 ImageInk 0.5 0 0 0, 6 PatternInk 0 0 0.5 0, 7 ShadeInk 0 0.5 0 0", "",
         badKeys},
        {"walk_devicen_names", "5 First 0.3 0 0 0, 6 Third 0 0 0.7 0", "", badColorant},
        {"walk_states", "5 OnInk 1 0 0 0", ""},
        {"walk_marker_key", "5 Forged 0 0.3 0.6 0, 6 Other 0.6 0.3 0 0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        spotTableClear();
        OpenDoc doc(fixture(std::string(c.file) + ".pdf"));
        if (c.damage) c.damage(doc.pd());
        testing::internal::CaptureStderr();
        EXPECT_EQ(raisedBy([&] { spotScanDocument(doc.av()); }), -1);
        const std::string alerts = testing::internal::GetCapturedStderr();
        EXPECT_EQ(alerts, c.alert.empty() ? "" : note + c.alert + "\n");
        EXPECT_EQ(blockPlates(), c.plates);
    }
}

// A walk that would read more objects than a scan may (forms that each
// draw the next, and a shared subtree that every level reaches again from
// higher up while its bottom stays cut) stops there and says so; what the
// page names itself is still found.
TEST_F(Scan, TheVisitBudgetIsTold) {
    OpenDoc doc(fixture("pages10.pdf"));
    testing_support::CosText cos(doc.cos());
    const std::string formDict = "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>";
    // Y: a chain deeper than the bound; X: many forms drawing Y; Q: draws
    // every X; P1..P33: each draws the next and Q.
    CosObj y = CosNewNull();
    for (int k = 0; k < 40; ++k) {
        CosObj f = cos.stream(formDict, "");
        if (CosObjGetType(y) != CosNull)
            CosDictPut(CosStreamDict(f), ASAtomFromString("Resources"),
                       cos.make("<< /XObject << /Y @0 >> >>", {y}));
        y = f;
    }
    CosObj xResources = cos.make("<< /XObject << /Y @0 >> >>", {y});
    CosObj xs = CosNewDict(doc.cos(), false, 0);
    constexpr int kWide = 40000;
    for (int j = 0; j < kWide; ++j) {
        CosObj x = cos.stream(formDict, "");
        CosDictPut(CosStreamDict(x), ASAtomFromString("Resources"), xResources);
        const std::string key = 'X' + std::to_string(j);
        CosDictPut(xs, ASAtomFromString(key.c_str()), x);
    }
    CosObj q = cos.stream(formDict, "");
    CosObj qResources = CosNewDict(doc.cos(), false, 0);
    CosDictPut(qResources, ASAtomFromString("XObject"), xs);
    CosDictPut(CosStreamDict(q), ASAtomFromString("Resources"), qResources);
    CosObj p = q;
    for (int k = 0; k < 33; ++k) {
        CosObj f = cos.stream(formDict, "");
        CosDictPut(CosStreamDict(f), ASAtomFromString("Resources"),
                   cos.make("<< /XObject << /A @0 /B @1 >> >>", {p, q}));
        p = f;
    }
    setPageSpaces(doc.pd(), [&](ASInt32 page) {
        return page ? cos.make("<< >>")
                    : cos.make(
                          "<< /XObject << /P @0 >> /ColorSpace << /CS0 [/Separation /PageInk "
                          "/DeviceCMYK << /C1 [0 0 0 0.4] >>] >> >>",
                          {p});
    });
    testing::internal::CaptureStderr();
    spotScanDocument(doc.av());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pdfhost: note: Some content is nested more than 32 levels deep and was not "
              "searched for spot colors.\nThe document has more than 1048576 objects to search; "
              "the search stopped there and may have missed spot colors.\n");
    EXPECT_EQ(table(), "PageInk 5 p0");
}

// The scan only reads.
TEST_F(Scan, WritesNothingIntoTheDocument) {
    OpenDoc doc(fixture("pages11.pdf"));
    const std::uint64_t revision = host::pd::revision(host::av::pdDocument(doc.av()));
    spotScanDocument(doc.av());
    EXPECT_EQ(host::pd::revision(host::av::pdDocument(doc.av())), revision);
    EXPECT_EQ(host::pd::flags(host::av::pdDocument(doc.av())) & PDDocNeedsSave, 0);
}

// ---- The layer's reset ------------------------------------------------------

// What the analysis keeps from one scan to the next: a declined question,
// the last scan's notes and the default profile chosen. The reset leaves
// what a load has.
TEST_F(Scan, ResetStateLeavesTheAnalysisOfALoad) {
    OpenDoc longDoc(fixture("pages_long.pdf"));
    const int pages = kScanAskAbovePages + 1;
    host::av::setConfirmAnswer(false);
    ASSERT_EQ(scanAsking(longDoc.av()), question(pages, false));
    ASSERT_EQ(scanAsking(longDoc.av()), "");
    OpenDoc doc(fixture("pages10.pdf"));
    spotScanDocument(doc.av());
    spotScanAddWarning("A sentence.");
    ASSERT_FALSE(spotScanNotes().foundIn.empty());
    Alternate_t rgb;
    rgb.kind = AlternateKind::Rgb;
    const std::vector<double> outputs = {0.2, 0.6, 0.4};
    auto expectCmyk = [&](std::array<float, 4> want) {
        float cmyk[4];
        ASSERT_TRUE(alternateToCmyk(rgb, outputs, cmyk));
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(cmyk[i], want[i], 0.002) << i;
    };
    alternateSetDefaultCmykProfile("");
    expectCmyk({0.6667f, 0, 0.3333f, 0.4f});  // the plain rule

    spotScanResetState();

    EXPECT_TRUE(spotScanNotes().foundIn.empty());
    EXPECT_TRUE(spotScanNotes().warnings.empty());
    expectCmyk({0.8262f, 0.1720f, 0.8173f, 0.0341f});  // the default profile's
    spotTableClear();
    EXPECT_EQ(scanAsking(longDoc.av()), question(pages, false));
}

}  // namespace
