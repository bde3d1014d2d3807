// The colour browser's model over the real host in-process and a real
// document (tests/data/browse.txt): the colour description, the colour of
// an element, the search with its passes, and the hit test, with nesting
// that a hostile file can make as deep as it likes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "browser/browser.h"
#include "entry/reset.h"
#include "host/av/host_av.h"
#include "host_services/host_services.h"
#include "table/spot_table.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/test_support.h"

namespace {

constexpr ASFixed kFx = fixedOne;

class BrowserModel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::connectPluginInProcess());
        PluginResetState();
        open("browse.pdf");
    }
    void TearDown() override {
        release();
        for (AVDoc d : std::vector<AVDoc>(host::av::documents())) host::av::closeDocument(d);
        PluginResetState();
    }
    void open(const std::string& name) {
        release();
        doc_ = host::av::openDocument(testing_support::fixture(name));
        pd_ = AVDocGetPDDoc(doc_);
    }
    // The content of page n, kept until the end of the test.
    PDEContent content(ASInt32 n) {
        PDPage p = PDDocAcquirePage(pd_, n);
        pages_.push_back(p);
        return PDPageAcquirePDEContent(p, gExtensionID);
    }
    void release() {
        for (PDPage p : pages_) {
            PDPageReleasePDEContent(p, gExtensionID);
            PDPageRelease(p);
        }
        pages_.clear();
    }
    PDEObject elem(ASInt32 i, ASInt32 page = 0) { return PDEContentGetElem(content(page), i); }
    ColorSpec_t colorOf(ASInt32 i, ASInt32 run = 0) {
        PDEObject e = elem(i);
        return ElementColor(e, PDEObjectGetType(e), run);
    }
    // The snapshot Find searches: pages first..last, current page cur.
    void snapshot(ASInt32 first, ASInt32 last, ASInt32 cur) {
        gViewSnapshot = ViewSnapshot_t{
            doc_, pd_, AVDocGetPageView(doc_), PDDocGetNumPages(pd_), first, last, cur};
    }
    std::string colorant(const ColorSpec_t& c) {
        char name[kBrowserNameSize], value[kBrowserValueSize];
        DescribeColor(c, name, value, nullptr);
        return name;
    }

    AVDoc doc_ = nullptr;
    PDDoc pd_ = nullptr;
    std::vector<PDPage> pages_;
};

// ---- Description ---------------------------------------------------------------

TEST_F(BrowserModel, DescribesEachKindOfColour) {
    SpotColor_t held{};
    std::snprintf(held.name, sizeof held.name, "Gold");
    held.cmykEquiv[0] = 0;
    held.cmykEquiv[1] = 0x4000;
    held.cmykEquiv[2] = 0x10000;
    held.cmykEquiv[3] = 0x3333;
    held.number = -1;
    ASSERT_EQ(spotAdd(0x7fff, &held, &sepList), 0);

    constexpr ASUns32 kUnset = 0xABCDEF;
    const struct {
        const char* what;
        ASInt32 element;
        ASInt32 run;
        const char* name;
        const char* value;
        bool swatchSet;
        ASUns32 swatch;  // checked when given
    } cases[] = {
        {"DeviceCMYK", 0, 0, "Process", "  25%,   0%,  50%, 100%", true, 0},
        {"DeviceGray 0.5", 1, 0, "Process", "0.50", true, 0x7F7F7F},
        {"DeviceRGB 1 0.5 0", 2, 0, "Process", "R = 1.00, G = 0.50, B = 0.00", true, 0x007FFF},
        {"ICC-based", 3, 0, "Process", "", false, kUnset},
        {"DeviceN: by its inks", 4, 0, "A + B", "A 50%, B 50%", true, 0},
        {"Indexed", 5, 0, "Process", "", false, kUnset},
        {"a form has no colour", 6, 0, "", "", false, kUnset},
        {"a spot the table holds, whatever its tint", 7, 0, "Gold", "   0%,  25%, 100%,  20%", true,
         0},
        {"a stroked-only path: its stroke colour, not in the table", 8, 0, "Teal",
         "  50%,  50%,  50%,  50%", true, 0},
        {"an image: its colour space", 9, 0, "Teal", "  50%,  50%,  50%,  50%", true, 0},
        {"a text run's fill", 10, 1, "Lime", "  50%,  50%,  50%,  50%", true, 0},
        {"a long colorant name is cut", 13, 0,
         "A123456789B123456789C123456789D123456789E123456789F123456789G12",
         "  50%,  50%,  50%,  50%", true, 0},
        {"a string colorant", 14, 0, "Strung", "  50%,  50%,  50%,  50%", true, 0},
    };
    for (const auto& c : cases) {
        char name[kBrowserNameSize], value[kBrowserValueSize];
        ASUns32 swatch = kUnset;
        DescribeColor(colorOf(c.element, c.run), name, value, &swatch);
        EXPECT_STREQ(name, c.name) << c.what;
        EXPECT_STREQ(value, c.value) << c.what;
        if (!c.swatchSet)
            EXPECT_EQ(swatch, kUnset) << c.what;
        else if (c.swatch)
            EXPECT_EQ(swatch, c.swatch) << c.what;
        else
            EXPECT_NE(swatch, kUnset) << c.what;
    }
    // 50 % of every ink and the table's own colour are different screens.
    char name[kBrowserNameSize], value[kBrowserValueSize];
    ASUns32 gold = kUnset, teal = kUnset;
    DescribeColor(colorOf(7), name, value, &gold);
    DescribeColor(colorOf(8), name, value, &teal);
    EXPECT_NE(gold, teal);
}

TEST_F(BrowserModel, ClampsBytesAndWritesObjectValues) {
    EXPECT_EQ(ClampByte(-5), 0);
    EXPECT_EQ(ClampByte(300), 255);
    EXPECT_EQ(ClampByte(17), 17);
    EXPECT_EQ(ClampByte(255), 255);

    CosDoc cd = PDDocGetCosDoc(pd_);
    char text[kBrowserNameSize];
    const struct {
        CosObj obj;
        const char* text;
    } cases[] = {
        {CosNewInteger(cd, false, -42), "-42"},
        {CosNewFixed(cd, false, 0x18000), "1.5"},
        {CosNewBoolean(cd, false, true), "true"},
        {CosNewBoolean(cd, false, false), "false"},
        {CosNewName(cd, false, ASAtomFromString("PANTONE 123 C")), "PANTONE 123 C"},
        {CosNewString(cd, false, "Ink", 3), "Ink"},
    };
    for (const auto& c : cases) {
        std::strcpy(text, "?");
        EXPECT_TRUE(CosValueText(c.obj, text, sizeof text)) << c.text;
        EXPECT_STREQ(text, c.text);
    }
    std::strcpy(text, "kept");
    EXPECT_FALSE(CosValueText(CosNewDict(cd, false, 1), text, sizeof text));
    EXPECT_FALSE(CosValueText(CosNewNull(), text, sizeof text));
    EXPECT_STREQ(text, "kept");
}

TEST_F(BrowserModel, ElementColourFollowsPaint) {
    ASInt32 op = -1;
    PDEObject both = elem(7);
    ColorSpec_t c = ElementColor(both, kPDEPath, 0, &op);
    EXPECT_EQ(op, kPDEFill | kPDEStroke);
    EXPECT_EQ(colorant(c), "Gold");  // filled: the fill colour
    EXPECT_EQ(c.comps[0], 0x4CCD);   // its tint, 0.3
    EXPECT_EQ(colorant(ElementColor(elem(8), kPDEPath, 0, &op)), "Teal");
    EXPECT_EQ(op, kPDEStroke);
    EXPECT_EQ(ElementColor(elem(6), kPDEForm, 0).space, nullptr);
    const ColorSpec_t image = ElementColor(elem(9), kPDEImage, 0);
    EXPECT_EQ(colorant(image), "Teal");
    EXPECT_EQ(image.comps[0], 0);
    EXPECT_EQ(colorant(colorOf(10, 0)), "Process");
}

// ---- Search --------------------------------------------------------------------

TEST_F(BrowserModel, FindMatchesSpotInksByExactName) {
    const struct {
        const char* name;
        ASInt32 from;
        bool found;
        ASInt32 element;  // in the page's list, or in the container's for 12
        ASInt32 run;
        const char* shown = nullptr;  // the hit's description, when not the name
    } cases[] = {
        {"", 0, true, 4, -1, "A + B"},  // any spot ink: the DeviceN colour's first
        {"Gold", 0, true, 0, -1},       // inside the form (element 6), its own index
        {"Gold", 7, true, 7, -1},       // fill, not the stroke in Teal
        {"Teal", 0, true, 8, -1},       // stroke only: the stroke
        {"Teal", 9, true, 9, -1},       // an image by its colour space
        {"Lime", 0, true, 1, 1},        // a text run: the run, in its text element
        {"gold", 0, true, 11, -1},      // exact case
        {"GOLD", 0, false, 0, 0},
        {"Gold", 12, true, 1, -1},  // inside the container, its own index
        {"Gold", 13, true, 15, -1},
        {"Strung", 0, true, 14, -1},
        {"A", 0, true, 4, -1, "A + B"},  // a DeviceN colour's ink
        {"Marked", 0, false, 0, 0},
    };
    snapshot(0, 0, 0);
    for (const auto& c : cases) {
        ASInt32 element = c.from, run = 0;
        ColorInfo_t rec;
        const bool found = FindColor(c.name, &element, &run, &rec);
        EXPECT_EQ(found, c.found) << c.name << " from " << c.from;
        if (!found || !c.found) continue;
        const ASInt32 expectedElement = std::string(c.name) == "Lime" ? 10 : c.element;
        EXPECT_EQ(rec.elemIndex, std::string(c.name) == "Lime" ? 10 : c.element) << c.name;
        EXPECT_EQ(rec.runIndex, c.run) << c.name;
        EXPECT_EQ(rec.elemType, 0);
        EXPECT_EQ(rec.pageNum, 0);
        EXPECT_EQ(element, expectedElement);
        EXPECT_EQ(colorant(rec.color), c.shown ? c.shown : c.name) << c.name;
    }
}

TEST_F(BrowserModel, FindGoesOnAndWrapsOnceOverTheVisiblePages) {
    // Each Find starts after the last hit; a hit inside a container is
    // followed by the next element of that container.
    auto walk = [&](std::initializer_list<const char*> seen) {
        SearchPosition_t at{{0}, 0};
        ColorInfo_t rec;
        for (const char* want : seen) {
            ASSERT_TRUE(FindColorFrom("Gold", &at, &rec)) << want;
            std::string got = std::to_string(rec.pageNum) + ":";
            for (size_t i = 0; i < at.path.size(); ++i) {
                if (i) got += '.';
                got += std::to_string(at.path[i]);
            }
            EXPECT_EQ(got, want);
            ++at.path.back();
            at.run = 0;
        }
    };
    snapshot(0, 0, 0);
    walk({"0:6.0", "0:7", "0:12.1", "0:15", "0:6.0"});
    // Two pages in view, the second current: its hit first, then the
    // second pass from the first page.
    snapshot(0, 1, 1);
    walk({"1:0", "0:6.0"});
    SearchPosition_t at{{0}, 0};
    ColorInfo_t rec;
    // Nothing in view: false after the two passes, no hit recorded.
    at = {{0}, 0};
    EXPECT_FALSE(FindColorFrom("Nowhere", &at, &rec));
    EXPECT_EQ(rec.element, nullptr);
    // Pages outside the snapshot are never searched.
    snapshot(0, 0, 0);
    at = {{16}, 0};
    ASSERT_TRUE(FindColorFrom("Teal", &at, &rec));
    EXPECT_EQ(rec.pageNum, 0);
    EXPECT_EQ(rec.elemIndex, 8);
    // No document in the snapshot: no hit.
    gViewSnapshot = ViewSnapshot_t{};
    EXPECT_FALSE(FindColorFrom("", &at, &rec));
}

// ---- Hit test ----------------------------------------------------------------

TEST_F(BrowserModel, PicksTheTopmostElementUnderThePoint) {
    const struct {
        const char* what;
        double x, y;
        ASInt32 type, index, run, runCount, paintOp;
        const char* name;
    } cases[] = {
        {"the later of two overlapping", 7, 7, kPDEPath, 15, 0, 0, kPDEFill, "Gold"},
        {"under the later one only", 2, 2, kPDEPath, 0, 0, 0, kPDEFill, "Process"},
        {"inside a container", 205, 25, kPDEPath, 1, 0, 0, kPDEFill, "Gold"},
        {"a stroked line", 145, 20, kPDEPath, 8, 0, 0, kPDEStroke, "Teal"},
        {"the second run of a text", 10, 100, kPDEText, 10, 1, 2, 0, "Lime"},
        {"inside a form: what it paints", 125, 5, kPDEPath, 0, 0, 0, kPDEFill, "Gold"},
    };
    for (const auto& c : cases) {
        ColorInfo_t rec;
        ASSERT_TRUE(PickColorAt({ASFixed(c.x * kFx), ASFixed(c.y * kFx)}, &rec)) << c.what;
        EXPECT_EQ(rec.elemType, c.type) << c.what;
        EXPECT_EQ(rec.elemIndex, c.index) << c.what;
        EXPECT_EQ(rec.runIndex, c.run) << c.what;
        EXPECT_EQ(rec.runCount, c.runCount) << c.what;
        EXPECT_EQ(rec.paintOp, c.paintOp) << c.what;
        EXPECT_EQ(rec.pageNum, 0) << c.what;
        EXPECT_EQ(colorant(rec.color), c.name) << c.what;
    }
    ColorInfo_t rec;
    EXPECT_FALSE(PickColorAt({290 * kFx, 190 * kFx}, &rec));
    EXPECT_EQ(rec.element, nullptr);
}

// A page drawn as real ones are (picks.pdf): a pick lands on the object
// under the pointer and Find on the inks, through the gaps of a text
// column, past a shading's clip, into a form, onto DeviceN inks and a
// resource named /G.
TEST_F(BrowserModel, PicksAndFindsOnARealPage) {
    open("picks.pdf");
    const struct {
        const char* what;
        double x, y;
        ASInt32 type, index, run;
        const char* name;
        const char* value;
    } picks[] = {
        {"between two lines of text: the figure", 5, 50, kPDEPath, 0, 0, "Gold",
         "  50%,  50%,  50%,  50%"},
        {"on a line of text", 5, 8, kPDEText, 1, 0, "Process", "0.00"},
        {"a shading inside its clip", 160, 10, kPDEShading, 2, 0, "Process",
         "R = 0.00, G = 0.00, B = 0.00"},
        {"what a form paints", 210, 110, kPDEPath, 0, 0, "Teal", "  50%,  50%,  50%,  50%"},
        {"a DeviceN colour: its inks", 110, 160, kPDEPath, 4, 0, "Gold + Violet",
         "Gold 25%, Violet 75%"},
        {"a resource named /G", 255, 155, kPDEPath, 5, 0, "Copper", "  50%,  50%,  50%,  50%"},
    };
    for (const auto& c : picks) {
        ColorInfo_t rec;
        ASSERT_TRUE(PickColorAt({ASFixed(c.x * kFx), ASFixed(c.y * kFx)}, &rec)) << c.what;
        EXPECT_EQ(rec.elemType, c.type) << c.what;
        EXPECT_EQ(rec.elemIndex, c.index) << c.what;
        EXPECT_EQ(rec.runIndex, c.run) << c.what;
        char name[kBrowserNameSize], value[kBrowserValueSize];
        ASUns32 swatch = 0xABCDEF;
        DescribeColor(rec.color, name, value, &swatch);
        EXPECT_STREQ(name, c.name) << c.what;
        EXPECT_STREQ(value, c.value) << c.what;
        EXPECT_NE(swatch, 0xABCDEFu) << c.what;
    }
    ColorInfo_t rec;
    EXPECT_FALSE(PickColorAt({120 * kFx, 120 * kFx}, &rec)) << "outside the shading's clip";

    const struct {
        const char* name;
        ASInt32 from;
        const char* at;  // the hit's position: page list index, then inner ones
    } finds[] = {
        {"Teal", 0, "3.0"}, {"Violet", 0, "4"}, {"Gold", 1, "4"},
        {"Copper", 0, "5"}, {"", 1, "3.0"},
    };
    snapshot(0, 0, 0);
    for (const auto& f : finds) {
        SearchPosition_t at{{f.from}, 0};
        ASSERT_TRUE(FindColorFrom(f.name, &at, &rec)) << f.name;
        std::string got;
        for (size_t i = 0; i < at.path.size(); ++i) {
            if (i) got += '.';
            got += std::to_string(at.path[i]);
        }
        EXPECT_EQ(got, f.at) << f.name;
    }
}

// Containers nested far deeper than anything walks: no stack is exhausted,
// and elements past the bound are passed over.
TEST_F(BrowserModel, DeepNestingIsWalkedWithinItsBound) {
    testing_support::TempDir dir;
    std::string content = "/Gold cs 1 sc 0 0 5 5 re f ";
    for (int i = 0; i < 10000; ++i) {
        content += "/M BMC ";
        if (i == 9) content += "10 10 5 5 re f ";
    }
    content += "20 20 5 5 re f ";
    for (int i = 0; i < 10000; ++i) content += "EMC ";
    std::string pdf = testing_support::readFile(testing_support::data("browse.txt"));
    const size_t at = pdf.find("/Gold cs 1 sc 0 0 10 10 re f");
    ASSERT_NE(at, std::string::npos);
    pdf.replace(at, std::strlen("/Gold cs 1 sc 0 0 10 10 re f"), content);
    const std::string path = dir.file("deep.pdf");
    testing_support::writeFile(path, pdf);
    release();
    doc_ = host::av::openDocument(path);
    pd_ = AVDocGetPDDoc(doc_);
    host::av::setFront(doc_);
    host::av::pageView(doc_);
    AVPageViewGoTo(AVDocGetPageView(doc_), 1);

    snapshot(1, 1, 1);
    SearchPosition_t pos{{0}, 0};
    ColorInfo_t rec;
    ASSERT_TRUE(FindColorFrom("Gold", &pos, &rec));
    EXPECT_EQ(pos.path.size(), 1u);
    ++pos.path.back();
    ASSERT_TRUE(FindColorFrom("Gold", &pos, &rec));
    EXPECT_EQ(pos.path.size(), 11u);  // ten containers down
    ++pos.path.back();
    ASSERT_TRUE(FindColorFrom("Gold", &pos, &rec));
    EXPECT_EQ(pos.path.size(), 1u);  // the innermost path is passed over: wrapped

    ColorInfo_t picked;
    EXPECT_TRUE(PickColorAt({12 * kFx, 12 * kFx}, &picked));
    EXPECT_FALSE(PickColorAt({22 * kFx, 22 * kFx}, &picked));
}

}  // namespace
