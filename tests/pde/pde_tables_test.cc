// The content tables on real documents opened by the host: elements,
// graphics states, runs, containers and colour spaces as a plug-in reads
// them; the cache and its handles across changes and close; and the boxes
// of a Ghostscript-made page against two independent renderers,
// Ghostscript's bbox device for painted areas and Poppler's text boxes.

#include <gtest/gtest.h>

#include <poppler/qt6/poppler-qt6.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/pd/host_pd.h"
#include "host/pde/host_pde.h"
#include "tests/support/raised.h"
#include "tests/support/test_support.h"

namespace {

// The accessors ask the host for its table at the moment of the call and keep no reference, so
// nothing here outlives the reset that runs between tests.
const PDFEditReadHFT& rd() { return *host::pde::pdfEditReadTable(); }
const PagePDEContentHFT& pc() { return *host::pde::pagePDEContentTable(); }
const PDModelHFT& pdm() { return *host::pd::pdModelTable(); }
const CosHFT& cos() { return *host::pd::cosTable(); }

double pt(ASFixed f) { return double(f) / fixedOne; }

// Tests here share one document, content.pdf. doc_ is the handle the viewer layer closes, and pd_
// is the same document as the PDModel table takes it.
class PdeTables : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first to clear what an earlier test in this process left in the host.
        // pd_ comes last because it is derived from the document just opened.
        host::av::resetForTests();
        host::av::installTables();
        doc_ = host::av::openDocument(testing_support::fixture("content.pdf"));
        pd_ = host::pd::handle(host::av::pdDocument(doc_));
    }
    void TearDown() override { host::av::resetForTests(); }

    // The content of page n (0-based); released at the end of the test.
    PDEContent content(int n) {
        // The page is acquired anew on each call, and pages_ keeps the handles in call order, not
        // by page number. The cache test relies on this: its pages_[0] is the page of its first
        // content() call.
        PDPage page = pdm().PDDocAcquirePage(pd_, n);
        pages_.push_back(page);
        return pc().PDPageAcquirePDEContent(page, nullptr);
    }
    // No expectation asks for "none", so a null space shows up as a plain mismatch.
    std::string family(PDEColorSpace cs) {
        return cs ? host::atomString(rd().PDEColorSpaceGetName(cs)) : "none";
    }
    // A Separation space is an array with the family at 0 and the colorant name at 1. A device
    // space can be a bare name, which has no colorant and gives the empty string. An array passed
    // here must have a name as its second element.
    std::string colorant(PDEColorSpace cs) {
        CosObj arr = rd().PDEColorSpaceGetCosObj(cs);
        if (cos().CosObjGetType(arr) != CosArray) return "";
        return host::atomString(cos().CosNameValue(cos().CosArrayGet(arr, 1)));
    }

    AVDoc doc_ = nullptr;
    PDDoc pd_ = nullptr;
    std::vector<PDPage> pages_;
};

TEST_F(PdeTables, ElementsAsAPlugInReadsThem) {
    PDEContent c = content(0);
    ASSERT_EQ(rd().PDEContentGetNumElems(c), 1);
    PDEObject path = rd().PDEContentGetElem(c, 0);
    EXPECT_EQ(rd().PDEObjectGetType(path), kPDEPath);
    EXPECT_EQ(rd().PDEPathGetPaintOp(path), ASUns32(kPDEFill));
    ASFixedRect box;
    rd().PDEElementGetBBox(path, &box);
    // The comparison can be exact because whole points are whole multiples of fixedOne: 100 points
    // are 6553600.
    EXPECT_EQ(box.left, 100 * fixedOne);
    EXPECT_EQ(box.bottom, 150 * fixedOne);
    EXPECT_EQ(box.right, 300 * fixedOne);
    EXPECT_EQ(box.top, 270 * fixedOne);
    // Both points have y 200, inside 150 to 270, so x alone decides: 200 lies between 100 and 300,
    // while 50 is left of the box.
    EXPECT_TRUE(rd().PDEElementIsAtPoint(path, {200 * fixedOne, 200 * fixedOne}));
    EXPECT_FALSE(rd().PDEElementIsAtPoint(path, {50 * fixedOne, 200 * fixedOne}));
    PDEGraphicState gs;
    rd().PDEElementGetGState(path, &gs, sizeof gs);
    EXPECT_EQ(family(gs.fillColorSpec.space), "Separation");
    EXPECT_EQ(colorant(gs.fillColorSpec.space), "Gold");
    EXPECT_EQ(gs.fillColorSpec.value.color[0], fixedOne);
    // The page sets a fill colour, and the stroke colour reads as DeviceGray, the space a PDF page
    // starts with.
    EXPECT_EQ(family(gs.strokeColorSpec.space), "DeviceGray");

    // A caller that asks for less gets only that much.
    PDEGraphicState part;
    // The 0x5A pattern marks bytes the host has not written. The size passed ends just before
    // strokeColorSpec, so the fill colour must arrive while lineWidth, which lies further on,
    // keeps its four pattern bytes.
    std::memset(&part, 0x5A, sizeof part);
    rd().PDEElementGetGState(path, &part, offsetof(PDEGraphicState, strokeColorSpec));
    EXPECT_EQ(part.fillColorSpec.space, gs.fillColorSpec.space);
    EXPECT_EQ(part.lineWidth, 0x5A5A5A5A);

    // Text: one run per string, with the colour in force.
    PDEContent t = content(2);
    ASSERT_EQ(rd().PDEContentGetNumElems(t), 2);
    PDEObject second = rd().PDEContentGetElem(t, 1);
    EXPECT_EQ(rd().PDEObjectGetType(second), kPDEText);
    ASSERT_EQ(rd().PDETextGetNumRuns(second), 1);
    rd().PDETextRunGetGState(second, 0, &gs, sizeof gs);
    EXPECT_EQ(colorant(gs.fillColorSpec.space), "Teal");
    ASFixedRect runBox, textBox;
    rd().PDETextRunGetBBox(second, 0, &runBox);
    rd().PDEElementGetBBox(second, &textBox);
    EXPECT_EQ(runBox.left, textBox.left);  // one run: the element's box
    EXPECT_EQ(runBox.top, textBox.top);
    EXPECT_EQ(runBox.left, 90 * fixedOne);
    // The run spans about 392 to 426 in y, as the dump test below prints it, so 410 is inside and
    // 510 is above it.
    EXPECT_TRUE(rd().PDETextRunIsAtPoint(second, 0, {100 * fixedOne, 410 * fixedOne}));
    EXPECT_FALSE(rd().PDETextRunIsAtPoint(second, 0, {100 * fixedOne, 510 * fixedOne}));

    // Images give their colour space; containers their own list.
    PDEObject image = rd().PDEContentGetElem(content(3), 0);
    EXPECT_EQ(rd().PDEObjectGetType(image), kPDEImage);
    EXPECT_EQ(colorant(rd().PDEImageGetColorSpace(image)), "Teal");
    PDEContent marked = content(4);
    // The count covers the top level alone: the container is one element and the path after it the
    // other. The Gold path inside is reached through the container's own list.
    ASSERT_EQ(rd().PDEContentGetNumElems(marked), 2);
    PDEObject container = rd().PDEContentGetElem(marked, 0);
    ASSERT_EQ(rd().PDEObjectGetType(container), kPDEContainer);
    PDEContent inner = rd().PDEContainerGetContent(container);
    ASSERT_EQ(rd().PDEContentGetNumElems(inner), 1);
    rd().PDEElementGetGState(rd().PDEContentGetElem(inner, 0), &gs, sizeof gs);
    EXPECT_EQ(colorant(gs.fillColorSpec.space), "Gold");
}

TEST_F(PdeTables, BadHandlesAndKindsAreRefused) {
    PDEContent c = content(2);
    PDEObject text = rd().PDEContentGetElem(c, 0);
    ASFixedRect box;
    const struct {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"an index past the end", [&] { rd().PDEContentGetElem(c, 2); }},
        {"a negative index", [&] { rd().PDEContentGetElem(c, -1); }},
        {"a made-up content", [&] { rd().PDEContentGetNumElems(reinterpret_cast<PDEContent>(8)); }},
        {"a null element", [&] { rd().PDEElementGetBBox(nullptr, &box); }},
        {"an element as a content list",
         [&] { rd().PDEContentGetNumElems(reinterpret_cast<PDEContent>(text)); }},
        {"a text as a path", [&] { rd().PDEPathGetPaintOp(text); }},
        {"a text as a container", [&] { rd().PDEContainerGetContent(text); }},
        {"a text as a form", [&] { rd().PDEFormGetContent(text); }},
        {"a run past the end",
         [&] {
             rd().PDETextRunIsAtPoint(text, 1, {0, 0});
         }},
        {"no box to fill", [&] { rd().PDEElementGetBBox(text, nullptr); }},
        {"a release without an acquire",
         [&] { pc().PDPageReleasePDEContent(pdm().PDDocAcquirePage(pd_, 1), nullptr); }},
    };
    for (const auto& k : cases) EXPECT_EQ(raisedBy(k.call), hostErrBadParm) << k.what;
}

TEST_F(PdeTables, ContentIsCachedUntilTheDocumentChangesOrCloses) {
    PDEContent first = content(0);
    // The second call goes through a fresh page acquire and still gets the same handle.
    EXPECT_EQ(content(0), first);  // parsed once
    PDEObject path = rd().PDEContentGetElem(first, 0);

    // A change through the Cos table: the next acquire builds afresh and
    // the old handles are refused.
    CosObj pageDict = pdm().PDPageGetCosObj(pages_[0]);
    CosDoc cd = pdm().PDDocGetCosDoc(pd_);
    // The key means nothing for drawing. Any put into the page counts as a change, so the cache
    // need not judge which keys matter.
    cos().CosDictPut(pageDict, host::atomFromString("Changed"), cos().CosNewInteger(cd, false, 1));
    PDEContent second = content(0);
    // If the old value came back for the new list, a handle a plug-in had kept would silently mean
    // other content instead of being refused.
    EXPECT_NE(second, first);
    EXPECT_EQ(raisedBy([&] { rd().PDEObjectGetType(path); }), hostErrBadParm);
    EXPECT_EQ(rd().PDEContentGetNumElems(second), 1);

    // This element is taken from the rebuilt list, so its refusal below is due to the close and
    // not to the earlier change.
    PDEObject kept = rd().PDEContentGetElem(second, 0);
    host::av::closeDocument(doc_);
    EXPECT_EQ(raisedBy([&] { rd().PDEObjectGetType(kept); }), hostErrBadParm);
}

// A page drawn as real ones are (picks.pdf): a text element lies at a
// point only where one of its runs does, so the gap between two lines
// shows the figure below; a form gives its own list, in page space; a
// clipped shading covers only its clip.
TEST_F(PdeTables, PointsOnARealPage) {
    AVDoc picks = host::av::openDocument(testing_support::fixture("picks.pdf"));
    PDPage page = pdm().PDDocAcquirePage(host::pd::handle(host::av::pdDocument(picks)), 0);
    PDEContent c = pc().PDPageAcquirePDEContent(page, nullptr);
    ASSERT_EQ(rd().PDEContentGetNumElems(c), 6);
    const auto at = [&](int i, double x, double y) {
        return rd().PDEElementIsAtPoint(rd().PDEContentGetElem(c, i),
                                        {ASFixed(x * fixedOne), ASFixed(y * fixedOne)}) != 0;
    };
    const struct {
        const char* what;
        int element;
        double x, y;
        bool at;
    } cases[] = {
        {"the first line of the text", 1, 5, 8, true},
        {"the second line", 1, 20, 90, true},
        {"between the lines: not the text", 1, 5, 50, false},
        {"the figure there", 0, 5, 50, true},
        {"the shading inside its clip", 2, 160, 10, true},
        {"the shading outside its clip", 2, 120, 120, false},
        {"the form's box", 3, 210, 110, true},
    };
    for (const auto& k : cases) EXPECT_EQ(at(k.element, k.x, k.y), k.at) << k.what;

    PDEObject form = rd().PDEContentGetElem(c, 3);
    ASSERT_EQ(rd().PDEObjectGetType(form), kPDEForm);
    PDEContent inner = rd().PDEFormGetContent(form);
    ASSERT_EQ(rd().PDEContentGetNumElems(inner), 1);
    PDEObject path = rd().PDEContentGetElem(inner, 0);
    ASFixedRect box;
    rd().PDEElementGetBBox(path, &box);
    EXPECT_EQ(box.left, 200 * fixedOne);
    EXPECT_EQ(box.top, 120 * fixedOne);
    PDEGraphicState gs;
    rd().PDEElementGetGState(path, &gs, sizeof gs);
    EXPECT_EQ(colorant(gs.fillColorSpec.space), "Teal");
    // The resource named /G is the ink it names.
    rd().PDEElementGetGState(rd().PDEContentGetElem(c, 5), &gs, sizeof gs);
    EXPECT_EQ(colorant(gs.fillColorSpec.space), "Copper");
    pc().PDPageReleasePDEContent(page, nullptr);
    pdm().PDPageRelease(page);
}

// The cache keeps a bounded number of models: the least recently used one
// that no caller holds goes first, and its handles are then refused; one
// that is held stays however many pages are read.
TEST_F(PdeTables, TheCacheDropsTheLeastRecentlyUsed) {
    testing_support::TempDir dir;
    const std::string path = dir.file("many.pdf");
    {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper pages(pdf);
        for (std::size_t i = 0; i < host::pde::kMaxCachedPages + 4; ++i) {
            QPDFObjectHandle page =
                QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 100 100] >>");
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "0 0 1 1 re f"));
            pages.addPage(page, false);
        }
        QPDFWriter w(pdf, path.c_str());
        w.write();
    }
    AVDoc many = host::av::openDocument(path);
    PDDoc pd = host::pd::handle(host::av::pdDocument(many));
    const auto read = [&](int n, bool hold) {
        PDPage page = pdm().PDDocAcquirePage(pd, n);
        PDEObject e = rd().PDEContentGetElem(pc().PDPageAcquirePDEContent(page, nullptr), 0);
        if (!hold) pc().PDPageReleasePDEContent(page, nullptr);
        pdm().PDPageRelease(page);
        return e;
    };
    PDEObject first = read(0, false);
    PDEObject held = read(1, true);
    PDEObject recent = nullptr;
    for (int n = 2; n < int(host::pde::kMaxCachedPages) + 4; ++n) recent = read(n, false);
    EXPECT_EQ(raisedBy([&] { rd().PDEObjectGetType(first); }), hostErrBadParm);
    EXPECT_EQ(rd().PDEObjectGetType(held), kPDEPath);
    EXPECT_EQ(rd().PDEObjectGetType(recent), kPDEPath);
    // Read again, a dropped page is built afresh.
    EXPECT_EQ(rd().PDEObjectGetType(read(0, false)), kPDEPath);
}

// ---- Boxes against independent renderers ----------------------------------

struct PageBox {
    // Points with the origin at the lower left, as in PDF. Poppler's boxes must be turned over
    // before they go in here.
    double llx, lly, urx, ury;
};

// Ghostscript's bbox device: the painted area of each page (of the first
// one only with `firstOnly`).
std::vector<PageBox> ghostscriptBoxes(const std::string& pdf, bool firstOnly = false) {
    const testing_support::CommandResult r =
        testing_support::run(std::string("gs -q -dNOPAUSE -dBATCH -dSAFER ") +
                             (firstOnly ? "-dFirstPage=1 -dLastPage=1 " : "") + "-sDEVICE=bbox " +
                             testing_support::sh(pdf));
    std::vector<PageBox> boxes;
    std::istringstream in(r.err + r.out);
    std::string line;
    while (std::getline(in, line)) {
        PageBox b;
        if (std::sscanf(line.c_str(), "%%%%HiResBoundingBox: %lf %lf %lf %lf", &b.llx, &b.lly,
                        &b.urx, &b.ury) == 4)
            boxes.push_back(b);
    }
    return boxes;
}

TEST_F(PdeTables, BoxesAgreeWithIndependentRenderers) {
    const std::string pdf = testing_support::fixture("content.pdf");
    const std::vector<PageBox> gs = ghostscriptBoxes(pdf);
    ASSERT_EQ(gs.size(), 5u);
    auto near = [](const ASFixedRect& r, const PageBox& b, const char* what) {
        EXPECT_NEAR(pt(r.left), b.llx, 1.0) << what;
        EXPECT_NEAR(pt(r.bottom), b.lly, 1.0) << what;
        EXPECT_NEAR(pt(r.right), b.urx, 1.0) << what;
        EXPECT_NEAR(pt(r.top), b.ury, 1.0) << what;
    };
    ASFixedRect box;
    const struct {
        int page;
        const char* what;
    } painted[] = {{0, "filled rectangle"}, {1, "stroked line"}, {3, "image"}};
    for (const auto& p : painted) {
        rd().PDEElementGetBBox(rd().PDEContentGetElem(content(p.page), 0), &box);
        near(box, gs[size_t(p.page)], p.what);
    }
    // The marked page: the container and the path after it span the page's ink.
    PDEContent marked = content(4);
    ASFixedRect a, b;
    rd().PDEElementGetBBox(rd().PDEContentGetElem(marked, 0), &a);
    rd().PDEElementGetBBox(rd().PDEContentGetElem(marked, 1), &b);
    near({a.left, b.top, b.right, a.bottom}, gs[4], "container and path");

    // A page whose shading lies in a clip: its elements span the ink only.
    {
        const std::vector<PageBox> clipped =
            ghostscriptBoxes(testing_support::fixture("picks.pdf"));
        ASSERT_EQ(clipped.size(), 2u);
        AVDoc picks = host::av::openDocument(testing_support::fixture("picks.pdf"));
        PDPage page = pdm().PDDocAcquirePage(host::pd::handle(host::av::pdDocument(picks)), 0);
        PDEContent c = pc().PDPageAcquirePDEContent(page, nullptr);
        ASFixedRect all{fixedOne * 1000, -fixedOne * 1000, -fixedOne * 1000, fixedOne * 1000};
        for (ASInt32 i = 0; i < rd().PDEContentGetNumElems(c); ++i) {
            rd().PDEElementGetBBox(rd().PDEContentGetElem(c, i), &box);
            all = {std::min(all.left, box.left), std::max(all.top, box.top),
                   std::max(all.right, box.right), std::min(all.bottom, box.bottom)};
        }
        near(all, clipped[0], "a clipped shading");
        pc().PDPageReleasePDEContent(page, nullptr);
        pdm().PDPageRelease(page);
    }

    // Text: Poppler's word boxes, from the same widths, ascent and descent.
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(QString::fromStdString(pdf));
    ASSERT_TRUE(doc);
    std::unique_ptr<Poppler::Page> page = doc->page(2);
    const double height = page->pageSizeF().height();
    std::vector<std::unique_ptr<Poppler::TextBox>> words = page->textList();
    ASSERT_EQ(words.size(), 3u);  // "Spot", "ink", "Second"
    PDEContent text = content(2);
    rd().PDEElementGetBBox(rd().PDEContentGetElem(text, 0), &a);
    rd().PDEElementGetBBox(rd().PDEContentGetElem(text, 1), &b);
    const QRectF spot = words[0]->boundingBox(), ink = words[1]->boundingBox(),
                 second = words[2]->boundingBox();
    near(a, {spot.left(), height - spot.bottom(), ink.right(), height - ink.top()}, "text run");
    near(b, {second.left(), height - second.bottom(), second.right(), height - second.top()},
         "second text run");
}

// The command line's diagnostic prints the same model.
TEST(DumpContent, PrintsThePageModel) {
    testing_support::TempDir none;  // no plug-ins
    const std::string cmd = testing_support::sh(testing_support::pdfhostExe()) + " --plugins " +
                            testing_support::sh(none.path()) + " --headless " +
                            testing_support::sh(testing_support::fixture("content.pdf"));
    testing_support::CommandResult r = testing_support::run(cmd + " --dump-content 5");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "container 50.00 50.00 150.00 150.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
              "  path 50.00 50.00 150.00 150.00 fill=Separation\"Gold\"(1.00) "
              "stroke=DeviceGray(0.00) op=2\n"
              "path 200.00 200.00 260.00 260.00 fill=Separation\"Teal\"(0.50) "
              "stroke=DeviceGray(0.00) op=2\n");
    r = testing_support::run(cmd + " --dump-content 3");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("text 90.00 392.15 212.08 426.24 fill=Separation\"Teal\"(1.00) "
                         "stroke=DeviceGray(0.00)\n  run 90.00 392.15 212.08 426.24 "),
              std::string::npos)
        << r.out;
    // A page whose content goes past a bound: what came before, and why
    // the rest is missing on standard error.
    testing_support::TempDir dir;
    const std::string big = dir.file("big.pdf");
    {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFObjectHandle page =
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 100 100] >>");
        QPDFObjectHandle part = QPDFObjectHandle::newStream(
            &pdf, "0 0 1 1 re f\n%" + std::string(std::size_t{1} << 20, 'x') + "\n");
        QPDFObjectHandle parts = QPDFObjectHandle::newArray();
        for (int i = 0; i < 100; ++i) parts.appendItem(part);
        page.replaceKey("/Contents", parts);
        QPDFPageDocumentHelper(pdf).addPage(page, false);
        QPDFWriter w(pdf, big.c_str());
        w.setCompressStreams(true);
        w.write();
    }
    r = testing_support::run(testing_support::sh(testing_support::pdfhostExe()) + " --plugins " +
                             testing_support::sh(none.path()) + " --headless " +
                             testing_support::sh(big) + " --dump-content 1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("path 0.00 0.00 1.00 1.00 ", 0), 0u) << r.out.substr(0, 200);
    EXPECT_EQ(r.err,
              "pdfhost: page 1: the content decodes to more than 64 MiB; the rest is not read\n");
    // A page the document does not have, and a page number that is none.
    r = testing_support::run(cmd + " --dump-content 6");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot dump page 6"), std::string::npos) << r.err;
    EXPECT_EQ(testing_support::run(cmd + " --dump-content 0").status, 2);
}

// Real first pages of the third-party corpus whose painted area the model
// once missed (gradients in clips, forms, shapes drawn in a clip larger
// than themselves): the elements' boxes together span what Ghostscript's
// bbox device finds painted.
TEST_F(PdeTables, RealPagesSpanWhatGhostscriptPaints) {
    const std::string dir = testing_support::corpusDir();
    if (dir.empty()) GTEST_SKIP() << "no third-party corpus at ../shared/corpus in this checkout";
    const char* const files[] = {
        "debian/texlive-fonts-extra-doc__BIA_AtkinsonHyerlegible-Specimen_200210.pdf",
        "debian/texlive-publishers-doc__abntex2-modelo-img-marca.pdf",
        "public/itext5__Example.pdf",
        "public/pdfcpu__VectorApple.pdf",
        "public/pdfjs__personwithdog.pdf",
        "public/pymupdf__test_2635.pdf",
        "public/pdfjs__type4psfunc.pdf",
    };
    for (const char* name : files) {
        const std::string path = dir + "/" + name;
        const std::vector<PageBox> gs = ghostscriptBoxes(path, true);
        ASSERT_EQ(gs.size(), 1u) << name;
        AVDoc doc = host::av::openDocument(path);
        PDPage page = pdm().PDDocAcquirePage(host::pd::handle(host::av::pdDocument(doc)), 0);
        PDEContent c = pc().PDPageAcquirePDEContent(page, nullptr);
        bool any = false;
        ASFixedRect all{}, box;
        for (ASInt32 i = 0; i < rd().PDEContentGetNumElems(c); ++i) {
            rd().PDEElementGetBBox(rd().PDEContentGetElem(c, i), &box);
            if (box.right <= box.left && box.top <= box.bottom) continue;  // hidden by a clip
            all =
                any ? ASFixedRect{std::min(all.left, box.left), std::max(all.top, box.top),
                                  std::max(all.right, box.right), std::min(all.bottom, box.bottom)}
                    : box;
            any = true;
        }
        ASSERT_TRUE(any) << name;
        EXPECT_NEAR(pt(all.left), gs[0].llx, 2.0) << name;
        EXPECT_NEAR(pt(all.bottom), gs[0].lly, 2.0) << name;
        EXPECT_NEAR(pt(all.right), gs[0].urx, 2.0) << name;
        EXPECT_NEAR(pt(all.top), gs[0].ury, 2.0) << name;
        pc().PDPageReleasePDEContent(page, nullptr);
        pdm().PDPageRelease(page);
        host::av::closeDocument(doc);
    }
}

}  // namespace
