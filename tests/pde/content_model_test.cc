// The page content model on small content streams: operators in, the
// model's dump out (kinds, colours, boxes, runs, paint bits, containers,
// the CTM), and its bounds on hostile nesting.

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <memory>
#include <sstream>
#include <string>

#include "host/pde/content_model.h"

namespace {

// Resources every case may name.
constexpr char kResources[] = R"(<<
  /ColorSpace << /CS0 [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1]
                       /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>]
                 /Dn [/DeviceN [/A /B] /DeviceCMYK << /FunctionType 2 /Domain [0 1]
                       /C0 [0 0 0 0] /C1 [1 1 0 0] /N 1 >>]
                 /Ix [/Indexed /DeviceRGB 1 <000000FFFFFF>] >>
  /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>
           /F2 << /Type /Font /Subtype /Type1 /BaseFont /Custom /FirstChar 65
                  /Widths [500 600]
                  /FontDescriptor << /Type /FontDescriptor /Ascent 700 /Descent -300 >> >>
           /T3 << /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0]
                  /FontBBox [0 -10 100 90] /FirstChar 65 /Widths [50] >>
           /Bare << /Type /Font /Subtype /Type1 /BaseFont /Unknown >> >>
  /Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0]
                      /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >> >>
>>)";

// Each test gets a fresh fixture from GoogleTest, and with it a document of its own. Content goes
// through model(), which supplies the resources and the page box, and dump() turns the result into
// text that can be compared whole. The table test uses dump(), while the other two take the Model
// itself to look at its lists.
class ContentModel : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before any stream is made, because the streams are created as objects of this
        // document.
        qpdf_.emptyPDF();
        // Keeps qpdf's own warnings out of the test output, since some cases feed it broken
        // content on purpose.
        qpdf_.setSuppressWarnings(true);
    }

    // Builds a new dictionary on every call, so no case sees changes made by another. The price is
    // three more streams in the document each time.
    QPDFObjectHandle resources() {
        // The parsed text holds no /XObject entry, because stream objects can't be written in the
        // object syntax that parse() reads. They are built one by one below and added at the end.
        QPDFObjectHandle r = QPDFObjectHandle::parse(&qpdf_, kResources);
        // One byte is the whole picture: 1 by 1 pixel, one component, 8 bits. Its Separation space
        // is what the image case expects to see as space=Separation, while the fill colour stays
        // the gray of the graphics state.
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&qpdf_, std::string(1, '\x80'));
        image.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
            "/ColorSpace [/Separation /Gold /DeviceGray << /FunctionType 2 /Domain [0 1] "
            "/C0 [1] /C1 [0] /N 1 >>] >>"));
        // One pixel of one bit, padded to a full byte. There is no /ColorSpace, hence space=none
        // in the dump.
        QPDFObjectHandle mask = QPDFObjectHandle::newStream(&qpdf_, std::string(1, '\x80'));
        mask.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true >>"));
        // The /Matrix moves the /BBox by 10 in x before the CTM applies. Under a CTM of scale 2, x
        // runs from (0+10)*2=20 to (50+10)*2=120 and y from 0 to 100. The rectangle inside must
        // not show up in the dump, as the form is not entered.
        QPDFObjectHandle form = QPDFObjectHandle::newStream(&qpdf_, "0 0 1 1 re f");
        form.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Matrix [1 0 0 1 10 0] >>"));
        QPDFObjectHandle x = QPDFObjectHandle::newDictionary();
        x.replaceKey("/Im1", image);
        x.replaceKey("/Mask", mask);
        x.replaceKey("/Fm1", form);
        r.replaceKey("/XObject", x);
        return r;
    }
    // The box is left, bottom, right, top. It shows in the result where an element has no extent
    // of its own, as with sh, which fills all 612 by 792.
    host::pde::Model model(const std::string& content) {
        return host::pde::interpret(QPDFObjectHandle::newStream(&qpdf_, content), resources(),
                                    host::pde::Box{0, 0, 612, 792});
    }
    std::string dump(const std::string& content) {
        std::ostringstream out;
        // The qualified name is needed: a plain dump here would find this member function and not
        // the one in the namespace.
        host::pde::dump(model(content), out);
        return out.str();
    }

    // Owns the streams behind the handles above, so it has to live as long as they are in use.
    QPDF qpdf_;
};

// In the path rows, op adds up bits: 1 for stroke, 2 for fill, 4 for even-odd fill, so B gives 3.
// A stroke widens the box by half the line width on each side: width 2 turns 10..110 into 9..111,
// and the default width 1 adds 0.5. The curve row expects 7.50, not the control points' 10, since
// y peaks at t=0.5 with 3/4 of 10. A container's box is the union of its children's boxes.
TEST_F(ContentModel, OperatorsGiveElements) {
    // Text boxes are glyph units over 1000 times the size. For /F2 at 20, (500+600)/1000*20 gives
    // a width of 22, and -300 and 700 put y at 194 and 214 around the baseline 200. In TJ, -1000
    // at size 10 moves right by 10, so the run is 5+10+6=21 wide. The Type 3 font uses its matrix
    // instead: 50*0.01*10=5. /Bare shows the fallbacks: 500 per glyph, -200 and 800.
    const struct {
        const char* what;
        // Becomes a std::string up to the first NUL, so a row can't carry a zero byte, not even in
        // inline image data.
        const char* content;
        // Compared exactly, so it needs the two decimals, the two-space indent per level and the
        // newline after every line.
        const char* dump;
    } cases[] = {
        {"nothing", "", ""},
        {"a filled rectangle in RGB", "1 0 0 rg 10 20 30 40 re f",
         "path 10.00 20.00 40.00 60.00 fill=DeviceRGB(1.00,0.00,0.00) stroke=DeviceGray(0.00) "
         "op=2\n"},
        {"a stroked line grows by half the line width", "2 w 0 0 1 0 K 10 10 m 110 10 l S",
         "path 9.00 9.00 111.00 11.00 fill=DeviceGray(0.00) "
         "stroke=DeviceCMYK(0.00,0.00,1.00,0.00) op=1\n"},
        {"a spot colour, filled and stroked", "/CS0 cs 0.5 sc 0 0 10 10 re B",
         "path -0.50 -0.50 10.50 10.50 fill=Separation\"Gold\"(0.50) stroke=DeviceGray(0.00) "
         "op=3\n"},
        {"even-odd fill, and a spot colour's initial tint", "/CS0 cs 0 0 1 1 re f*",
         "path 0.00 0.00 1.00 1.00 fill=Separation\"Gold\"(1.00) stroke=DeviceGray(0.00) op=4\n"},
        {"the initial colour of a device space", "/DeviceCMYK cs 0 0 5 5 re f",
         "path 0.00 0.00 5.00 5.00 fill=DeviceCMYK(0.00,0.00,0.00,1.00) stroke=DeviceGray(0.00) "
         "op=2\n"},
        {"DeviceN and Indexed by scn", "/Dn cs 0.2 0.4 scn 0 0 1 1 re f /Ix CS 1 SCN 0 0 1 1 re S",
         "path 0.00 0.00 1.00 1.00 fill=DeviceN(0.20,0.40) stroke=DeviceGray(0.00) op=2\n"
         "path -0.50 -0.50 1.50 1.50 fill=DeviceN(0.20,0.40) stroke=Indexed(1.00) op=1\n"},
        {"the CTM scales and moves", "2 0 0 2 100 100 cm 0 0 10 10 re f",
         "path 100.00 100.00 120.00 120.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"},
        {"the CTM rotates", "0 1 -1 0 0 0 cm 0 0 10 20 re f",
         "path -20.00 0.00 0.00 10.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"},
        {"a curve's box is its extremes", "0 0 m 0 10 10 10 10 0 c f",
         "path 0.00 0.00 10.00 7.50 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"},
        {"q and Q restore colour and CTM", "q 0.5 g 2 0 0 2 0 0 cm 0 0 1 1 re f Q 0 0 1 1 re f",
         "path 0.00 0.00 2.00 2.00 fill=DeviceGray(0.50) stroke=DeviceGray(0.00) op=2\n"
         "path 0.00 0.00 1.00 1.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"},
        {"a path ended by n paints nothing", "0 0 5 5 re W n 1 g 0 0 1 1 re f",
         "path 0.00 0.00 1.00 1.00 fill=DeviceGray(1.00) stroke=DeviceGray(0.00) op=2\n"},
        {"a standard font without widths", "BT /Helv 10 Tf 100 200 Td (AV) Tj ET",
         "text 100.00 197.82 113.34 207.29 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 100.00 197.82 113.34 207.29 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"},
        {"widths, ascent and descent from the font", "BT /F2 20 Tf 100 200 Td (AB) Tj ET",
         "text 100.00 194.00 122.00 214.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 100.00 194.00 122.00 214.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"},
        {"one run per text operand, each with its colour",
         "BT /F2 10 Tf [(A) -1000 (B)] TJ /CS0 cs (A) Tj ET",
         "text 0.00 -3.00 26.00 7.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 0.00 -3.00 21.00 7.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 21.00 -3.00 26.00 7.00 fill=Separation\"Gold\"(1.00) stroke=DeviceGray(0.00)\n"},
        {"text under a text matrix and the CTM, with T* and '",
         "2 0 0 2 0 0 cm BT /F2 10 Tf 12 TL 1 0 0 1 5 50 Tm (A) Tj (B) ' ET",
         "text 10.00 70.00 22.00 114.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 10.00 94.00 20.00 114.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 10.00 70.00 22.00 90.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"},
        {"a Type 3 font through its font matrix", "BT /T3 10 Tf (A) Tj ET",
         "text 0.00 -1.00 5.00 9.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 0.00 -1.00 5.00 9.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"},
        {"a font that says nothing takes the fallbacks", "BT /Bare 10 Tf (AB) Tj ET",
         "text 0.00 -2.00 10.00 8.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 0.00 -2.00 10.00 8.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"},
        {"an image XObject in a spot colour", "q 100 0 0 50 10 10 cm /Im1 Do Q",
         "image 10.00 10.00 110.00 60.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) "
         "space=Separation\n"},
        {"an image mask has no colour space", "q 10 0 0 10 0 0 cm /Mask Do Q",
         "image 0.00 0.00 10.00 10.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) "
         "space=none\n"},
        {"an inline image", "q 10 0 0 10 5 5 cm BI /W 1 /H 1 /CS /RGB /BPC 8 ID \x80\x80\x80 EI Q",
         "image 5.00 5.00 15.00 15.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) "
         "space=DeviceRGB\n"},
        {"a form XObject, not entered", "2 0 0 2 0 0 cm /Fm1 Do",
         "form 20.00 0.00 120.00 100.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"},
        {"a shading covers the page", "/Sh1 sh",
         "shading 0.00 0.00 612.00 792.00 fill=DeviceRGB(0.00,0.00,0.00) "
         "stroke=DeviceGray(0.00)\n"},
        {"marked content nests",
         "/A BMC 0 0 1 1 re f /B <</MCID 0>> BDC 2 2 3 3 re f EMC EMC "
         "5 5 1 1 re f",
         "container 0.00 0.00 5.00 5.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  path 0.00 0.00 1.00 1.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"
         "  container 2.00 2.00 5.00 5.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "    path 2.00 2.00 5.00 5.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"
         "path 5.00 5.00 6.00 6.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"},
        {"operands of the wrong type are passed over", "/X 1 rg (s) 0 0 re f 0 0 1 1 re f",
         "path 0.00 0.00 1.00 1.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"},
    };
    // EXPECT rather than ASSERT, so one failing row doesn't hide the rows after it; the row's
    // description tells which one it was.
    for (const auto& c : cases) EXPECT_EQ(dump(c.content), c.dump) << c.what;
}

TEST_F(ContentModel, DeepNestingIsBounded) {
    // Has to be at least kMaxContainerDepth, or the list count expected below can't be reached.
    constexpr int kDepth = 20000;
    std::string content;
    for (int i = 0; i < kDepth; ++i) content += "q /T BMC ";
    content += "1 g 0 0 1 1 re f ";
    // Closes in the reverse order of opening, so marked content and saved states stay properly
    // nested.
    for (int i = 0; i < kDepth; ++i) content += "EMC Q ";
    content += "0 0 2 2 re f";
    const host::pde::Model m = model(content);
    // Containers past the bound are not kept: the path lands in the
    // deepest one kept, and the page's list ends with the last path.
    EXPECT_EQ(m.lists.size(), size_t(host::pde::kMaxContainerDepth) + 1);
    // An ASSERT, because the next line indexes the second entry. The two entries are the outermost
    // container and the path painted after everything was closed.
    ASSERT_EQ(m.lists[0].size(), 2u);
    // Lists hold indices into the one elements array, not the elements themselves.
    const host::pde::Element& last = m.elements[m.lists[0][1]];
    EXPECT_EQ(last.kind, kPDEPath);
    EXPECT_EQ(last.gs.fill.comps[0], 0);  // every q undone
    // Each container opens inside the one before it, so the last list belongs to the deepest one
    // kept.
    const host::pde::Element& inner = m.elements[m.lists.back().back()];
    EXPECT_EQ(inner.kind, kPDEPath);
    // Colour components are fixed-point, so the 1 set by 1 g can be compared exactly. It also
    // shows that operators past the container bound still take effect.
    EXPECT_EQ(inner.gs.fill.comps[0], fixedOne);
    std::ostringstream out;
    host::pde::dump(m, out);  // walks without recursion
    // This path is the last element on the page, so finding it means the walk came back out of the
    // whole nest.
    EXPECT_NE(out.str().find("path 0.00 0.00 2.00 2.00"), std::string::npos);
}

TEST_F(ContentModel, DamagedContentKeepsWhatCameBefore) {
    // The string never closes, so the content ends in the middle of an operand, after a rectangle
    // that was already painted.
    const host::pde::Model m = model("0 0 1 1 re f BT /Helv 10 Tf (unterminated");
    // At least one, not exactly one: the test leaves open whether the broken text object adds an
    // element.
    ASSERT_GE(m.lists[0].size(), 1u);
    EXPECT_EQ(m.elements[m.lists[0][0]].kind, kPDEPath);
}

}  // namespace
