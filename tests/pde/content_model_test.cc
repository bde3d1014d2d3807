// The page content model on small content streams: operators in, the
// model's dump out (kinds, colours, boxes, runs, paint bits, containers,
// the CTM), and its bounds on hostile nesting.

#include <gtest/gtest.h>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/pde/content_dump.h"
#include "host/pde/content_model.h"
#include "host/pde/font_metrics.h"

namespace {

// Resources every case may name.
constexpr char kResources[] = R"(<<
  /ColorSpace << /CS0 [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1]
                       /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>]
                 /Dn [/DeviceN [/A /B] /DeviceCMYK << /FunctionType 2 /Domain [0 1]
                       /C0 [0 0 0 0] /C1 [1 1 0 0] /N 1 >>]
                 /Ix [/Indexed /DeviceRGB 1 <000000FFFFFF>]
                 /G [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1]
                       /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>]
                 /Odd [/Separation /Sp#0At#22q#5C /DeviceGray << /FunctionType 2
                       /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] >>
  /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>
           /F2 << /Type /Font /Subtype /Type1 /BaseFont /Custom /FirstChar 65
                  /Widths [500 600]
                  /FontDescriptor << /Type /FontDescriptor /Ascent 700 /Descent -300 >> >>
           /T3 << /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0]
                  /FontBBox [0 -10 100 90] /FirstChar 65 /Widths [50] >>
           /Bare << /Type /Font /Subtype /Type1 /BaseFont /Unknown >>
           /Z << /Type /Font /Subtype /Type1 /BaseFont /Custom /FirstChar 65 /Widths [500]
                 /FontDescriptor << /Type /FontDescriptor /Ascent 0 /Descent 0
                                    /FontBBox [0 -250 1000 750] >> >>
           /Cid << /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H
                   /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cid
                     /DW 1000 /W [0 65535 500 65 [700] 66 70 300 68 68 900]
                     /FontDescriptor << /Type /FontDescriptor /Ascent 800 /Descent -200 >>
                   >>] >> >>
  /ExtGState << /Wide << /LW 4 >> /Over << /OP true >> /FillOff << /op false >> >>
  /Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0]
                      /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >> >>
>>)";

// Fixture that turns a content string into a model and then into dump text. Each test gets its own
// instance and so its own document. Within one test the cases share that document, but each call
// of model() builds its streams and resources again, so no graphics state or resource edit carries
// over from one case to the next.
class ContentModel : public ::testing::Test {
protected:
    void SetUp() override {
        // The document must be set up before any stream is made in it: model() and resources()
        // create their streams as objects of qpdf_.
        qpdf_.emptyPDF();
        // Some cases feed broken content on purpose. Without this, qpdf's warnings about it would
        // land in the test output.
        qpdf_.setSuppressWarnings(true);
    }

    // Parses the shared resource text, then adds an /XObject dictionary by hand. Streams cannot be
    // written inside that text, since a stream has to be an object of a document, so the images
    // and forms are created in qpdf_ and entered under the names the cases use with Do.
    QPDFObjectHandle resources() {
        QPDFObjectHandle r = QPDFObjectHandle::parse(&qpdf_, kResources);
        // One byte is the whole image: 1 by 1 sample, one component of 8 bits.
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&qpdf_, std::string(1, '\x80'));
        // The spot colour space is there to be reported: the dump of the image ends in its family
        // name, "space=Separation", while fill and stroke still show the graphics state.
        image.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
            "/ColorSpace [/Separation /Gold /DeviceGray << /FunctionType 2 /Domain [0 1] "
            "/C0 [1] /C1 [0] /N 1 >>] >>"));
        // A mask needs 1 bit for its single sample, and the byte holds it. Its dictionary names no
        // /ColorSpace, which the dump must show as "space=none".
        QPDFObjectHandle mask = QPDFObjectHandle::newStream(&qpdf_, std::string(1, '\x80'));
        mask.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true >>"));
        // This form brings no /Resources. Its content needs none, as it only builds and fills a
        // path.
        QPDFObjectHandle form = QPDFObjectHandle::newStream(&qpdf_, "0 0 1 1 re f");
        // The matrix moves the form 10 to the right, so its box of 0 to 50 lies at x 10 to 60 for
        // the caller. Under "2 0 0 2 0 0 cm" that becomes 20 to 120 in x and 0 to 100 in y, and
        // the unit square inside it becomes 20 to 22 by 0 to 2.
        form.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Matrix [1 0 0 1 10 0] >>"));
        // A form with resources of its own, whose /CS0 is not the page's.
        QPDFObjectHandle own = QPDFObjectHandle::newStream(&qpdf_, "/CS0 cs 0 0 1 1 re f");
        // With the page's /CS0 selected before /Own Do, the form's own line shows Gold, the state
        // at the call, and the path inside shows Teal. After the form the page's next path must be
        // Gold again, so neither the colour nor the resource lookup may leak out.
        own.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /ColorSpace << "
            "/CS0 [/Separation /Teal /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] "
            "/C1 [0] /N 1 >>] >> >> >>"));
        // A form that draws itself.
        QPDFObjectHandle loop = QPDFObjectHandle::newStream(&qpdf_, "0 0 1 1 re f /Me Do");
        // The /Resources dictionary starts empty because the stream cannot name itself before it
        // exists. The self-reference is put in below.
        loop.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >> >>"));
        QPDFObjectHandle me = QPDFObjectHandle::newDictionary();
        me.replaceKey("/Me", loop);
        // Closes the cycle. getDict() and getKey() return handles to the same underlying objects,
        // so this changes the stream's dictionary in place. From here /Me, looked up inside the
        // form, is the form itself. The expected dump lists the inner /Me Do as a form element
        // with nothing under it, which shows that it was recorded but not entered.
        loop.getDict().getKey("/Resources").replaceKey("/XObject", me);
        QPDFObjectHandle x = QPDFObjectHandle::newDictionary();
        x.replaceKey("/Im1", image);
        x.replaceKey("/Mask", mask);
        x.replaceKey("/Fm1", form);
        x.replaceKey("/Own", own);
        x.replaceKey("/Loop", loop);
        r.replaceKey("/XObject", x);
        return r;
    }
    // Interprets one content stream on a 612 by 792 page. The page box matters to the results: a
    // shading has no path to take its extent from, and with no clip set the cases expect it to
    // fill exactly this box.
    host::pde::Model model(const std::string& content) {
        return host::pde::interpret(QPDFObjectHandle::newStream(&qpdf_, content), resources(),
                                    host::pde::Box{0, 0, 612, 792});
    }
    // The text most cases compare. It covers only what the dump prints, so a test of anything
    // else, such as overprint or the count of lists, has to look at model() directly.
    std::string dump(const std::string& content) {
        std::ostringstream out;
        host::pde::dump(model(content), out);
        return out.str();
    }

    // Owns the objects behind the handles made above, so it has to stay alive as long as a test
    // uses them. As a member it lasts for the whole test body.
    QPDF qpdf_;
};

// Each case compares the complete dump, so an extra, missing or reordered element fails it as
// surely as a wrong number. Two boxes traced: a line from (10,10) to (110,10) with width 2 grows
// by 1 on each side, to 9..111 by 9..11. The curve with control heights 0, 10, 10, 0 has y =
// 30t(1-t), which peaks at t = 0.5 with 7.5, so its box stops there and not at the control points'
// 10.
TEST_F(ContentModel, OperatorsGiveElements) {
    // The text cases add up glyph widths in thousandths of the font size. For [(A) -1000 (B)] at
    // size 10 with widths 500 and 600 the run is 5 + 10 + 6 = 21 wide, since a negative adjustment
    // moves forward. For the composite font, codes 65, 66, 68 and 69 have widths 700, 300, 900 and
    // 300, together 2200, so 22 at size 10. Here 68 takes the later entry, and 66 and 69 take the
    // range 66 to 70.
    const struct {
        const char* what;
        // Passed on as a C string, so the content must not hold a zero byte: the rest would be cut
        // off. The inline images therefore use \x80 as sample data.
        const char* content;
        // Boxes are in page space with two decimals, and nested elements are indented by two
        // spaces a level. A text element's box encloses its runs, and its own colour can differ
        // from theirs: in the case with two colours the text line stays DeviceGray although the
        // second run is Gold.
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
        {"a form XObject, entered: its elements in page space", "2 0 0 2 0 0 cm /Fm1 Do",
         "form 20.00 0.00 120.00 100.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  path 20.00 0.00 22.00 2.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"},
        {"a form placed twice is entered each time", "/Fm1 Do 1 0 0 1 5 0 cm /Fm1 Do",
         "form 10.00 0.00 60.00 50.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  path 10.00 0.00 11.00 1.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"
         "form 15.00 0.00 65.00 50.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  path 15.00 0.00 16.00 1.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"},
        {"a form's resources are its own", "/CS0 cs /Own Do 0 0 1 1 re f",
         "form 0.00 0.00 10.00 10.00 fill=Separation\"Gold\"(1.00) stroke=DeviceGray(0.00)\n"
         "  path 0.00 0.00 1.00 1.00 fill=Separation\"Teal\"(1.00) stroke=DeviceGray(0.00) "
         "op=2\n"
         "path 0.00 0.00 1.00 1.00 fill=Separation\"Gold\"(1.00) stroke=DeviceGray(0.00) op=2\n"},
        {"a form that draws itself is entered once", "/Loop Do",
         "form 0.00 0.00 10.00 10.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  path 0.00 0.00 1.00 1.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"
         "  form 0.00 0.00 10.00 10.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"},
        {"a form clips to its box, and its q and EMC stay inside it",
         "/M BMC q 0 0 1 RG /Fm1 Do 0 0 100 100 re f Q EMC",
         "container 0.00 0.00 100.00 100.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  form 10.00 0.00 60.00 50.00 fill=DeviceGray(0.00) stroke=DeviceRGB(0.00,0.00,1.00)\n"
         "    path 10.00 0.00 11.00 1.00 fill=DeviceGray(0.00) stroke=DeviceRGB(0.00,0.00,1.00) "
         "op=2\n"
         "  path 0.00 0.00 100.00 100.00 fill=DeviceGray(0.00) stroke=DeviceRGB(0.00,0.00,1.00) "
         "op=2\n"},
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
        {"nested marked content: an empty inner container adds no origin",
         "/A BMC 10 10 5 5 re f /B BMC 20 20 5 5 re f EMC EMC",
         "container 10.00 10.00 25.00 25.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  path 10.00 10.00 15.00 15.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"
         "  container 20.00 20.00 25.00 25.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "    path 20.00 20.00 25.00 25.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"},
        {"marked content inside one text object: each run in its container",
         "BT /F2 10 Tf /P BMC (A) Tj EMC /Q BMC (B) Tj EMC ET",
         "container 0.00 -3.00 5.00 7.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  text 0.00 -3.00 5.00 7.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "    run 0.00 -3.00 5.00 7.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "container 5.00 -3.00 11.00 7.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  text 5.00 -3.00 11.00 7.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "    run 5.00 -3.00 11.00 7.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"},
        {"a descriptor's ascent and descent of 0: its FontBBox", "BT /Z 10 Tf (A) Tj ET",
         "text 0.00 -2.50 5.00 7.50 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 0.00 -2.50 5.00 7.50 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"},
        {"a composite font's /W ranges, a later entry over an earlier one",
         "BT /Cid 10 Tf <0041004200440045> Tj ET",
         "text 0.00 -2.00 22.00 8.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 0.00 -2.00 22.00 8.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"},
        {"sh without a name, or naming no shading, paints nothing", "sh /Nowhere sh 0 0 1 1 re f",
         "path 0.00 0.00 1.00 1.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"},
        {"sc and scn with too few operands are passed over",
         "/CS0 cs 0.5 sc sc 0 0 1 1 re f /Dn cs 0.3 scn 0 0 1 1 re f",
         "path 0.00 0.00 1.00 1.00 fill=Separation\"Gold\"(0.50) stroke=DeviceGray(0.00) op=2\n"
         "path 0.00 0.00 1.00 1.00 fill=DeviceN(1.00,1.00) stroke=DeviceGray(0.00) op=2\n"},
        {"a colorant name with a newline, a quote and a backslash", "/Odd cs 0 0 1 1 re f",
         "path 0.00 0.00 1.00 1.00 fill=Separation\"Sp\\x0At\\\"q\\\\\"(1.00) "
         "stroke=DeviceGray(0.00) op=2\n"},
    };
    // EXPECT lets the remaining cases run after a failure, and the streamed text says which case
    // failed.
    for (const auto& c : cases) EXPECT_EQ(dump(c.content), c.dump) << c.what;
}

// Every operator the model reads, family by family, each family in one
// content stream: what each one does to the elements, and that each is read
// at all.
TEST_F(ContentModel, EveryOperatorByFamily) {
    // In the first family, width 3 under a CTM that doubles gives 1.5 * 2 = 3 on each side, so the
    // square at 10..20 becomes 7..23. After Q the width is 1 again. /Wide then sets 4, and the
    // closing "q q Q Q Q" has one Q too many: it must be ignored and leave the width at 4, hence
    // -2..3 for the unit square.
    const struct {
        const char* family;
        // In the path family the tallest curve is the one drawn by y, from (70,10) with one
        // control point at height 80 and the other on its end point. Its height is 10 + 70 *
        // 3t(1-t)^2, greatest at t = 1/3 with 10 + 70 * 4/9 = 41.11. At the end of that family, W*
        // on a path of a single point leaves an empty clip, so the last stroke is still listed but
        // with a box of zeros.
        const char* content;
        // The op number is a sum of bits: 1 for stroke, 2 for fill, 4 for even-odd fill, so B
        // gives 3 and B* gives 5. In the marked content family, MP and DP open no container, and
        // the third EMC has nothing to close: the path after it must still land in the page's
        // list.
        const char* dump;
    } cases[] = {
        {"graphics state: q Q cm w gs",
         "q 2 0 0 2 10 10 cm 3 w 0 0 5 5 re S Q 0 0 5 5 re S /Wide gs 0 0 5 5 re S "
         "q q Q Q Q 0 0 1 1 re s",
         "path 7.00 7.00 23.00 23.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=1\n"
         "path -0.50 -0.50 5.50 5.50 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=1\n"
         "path -2.00 -2.00 7.00 7.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=1\n"
         "path -2.00 -2.00 3.00 3.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=1\n"},
        {"path construction and painting: m l c v y re h, S s f F f* B b B* b* n, W W*",
         "10 10 m 20 20 l 30 10 40 40 50 10 c 60 60 70 10 v 80 80 90 10 y h f "
         "0 0 m 5 5 l F 0 0 5 5 re b 0 0 5 5 re B* 0 0 5 5 re b* 0 0 5 5 re s "
         "1 1 10 10 re W n 0 0 100 100 re f* q 0 0 m W* n 2 2 3 3 re S Q",
         "path 10.00 10.00 90.00 41.11 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"
         "path 0.00 0.00 5.00 5.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"
         "path -0.50 -0.50 5.50 5.50 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=3\n"
         "path -0.50 -0.50 5.50 5.50 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=5\n"
         "path -0.50 -0.50 5.50 5.50 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=5\n"
         "path -0.50 -0.50 5.50 5.50 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=1\n"
         "path 1.00 1.00 11.00 11.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=4\n"
         "path 0.00 0.00 0.00 0.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=1\n"},
        {"colour: g G rg RG k K cs CS sc SC scn SCN",
         "0.5 g 0.25 G 0 0 1 1 re B 1 0 0 rg 0 1 0 RG 0 0 1 1 re B 0 0 0 1 k 1 0 0 0 K "
         "0 0 1 1 re B /CS0 cs 0.5 sc /Dn CS 0.1 0.2 SC 0 0 1 1 re B /Ix cs 1 scn "
         "/DeviceRGB CS 0 0 1 SCN 0 0 1 1 re B /Pattern cs /P0 scn 0 0 1 1 re f",
         "path -0.50 -0.50 1.50 1.50 fill=DeviceGray(0.50) stroke=DeviceGray(0.25) op=3\n"
         "path -0.50 -0.50 1.50 1.50 fill=DeviceRGB(1.00,0.00,0.00) "
         "stroke=DeviceRGB(0.00,1.00,0.00) op=3\n"
         "path -0.50 -0.50 1.50 1.50 fill=DeviceCMYK(0.00,0.00,0.00,1.00) "
         "stroke=DeviceCMYK(1.00,0.00,0.00,0.00) op=3\n"
         "path -0.50 -0.50 1.50 1.50 fill=Separation\"Gold\"(0.50) stroke=DeviceN(0.10,0.20) op=3\n"
         "path -0.50 -0.50 1.50 1.50 fill=Indexed(1.00) stroke=DeviceRGB(0.00,0.00,1.00) op=3\n"
         "path 0.00 0.00 1.00 1.00 fill=Pattern(0.00) stroke=DeviceRGB(0.00,0.00,1.00) op=2\n"},
        {"text: BT ET Tf Tc Tw Tz TL Ts Td TD Tm T* Tj ' \" TJ",
         "BT /F2 10 Tf 2 Tc 3 Tw 50 Tz 1 Ts 5 5 Td (A B) Tj 14 TL 0 -20 TD (A) Tj T* (B) ' "
         "1 0 (A) \" ET BT /Helv 10 Tf 1 0 0 1 100 100 Tm [(A) -500 (V)] TJ ET",
         "text 5.00 -77.00 15.00 13.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 5.00 3.00 15.00 13.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 5.00 -17.00 8.50 -7.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 5.00 -57.00 9.00 -47.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 5.00 -77.00 7.50 -67.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "text 100.00 98.82 109.17 108.29 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 100.00 98.82 109.17 108.29 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"},
        {"XObjects, inline images and shadings: Do BI ID EI sh",
         "q 20 0 0 10 0 0 cm /Im1 Do /Mask Do Q /Fm1 Do /Nowhere Do "
         "BI /W 1 /H 1 /CS [/I /RGB 1 <000000FFFFFF>] /BPC 8 ID x EI "
         "BI /IM true /W 1 /H 1 ID x EI /Sh1 sh",
         "image 0.00 0.00 20.00 10.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) "
         "space=Separation\n"
         "image 0.00 0.00 20.00 10.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) space=none\n"
         "form 10.00 0.00 60.00 50.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  path 10.00 0.00 11.00 1.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"
         "image 0.00 0.00 1.00 1.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) space=Indexed\n"
         "image 0.00 0.00 1.00 1.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) space=none\n"
         "shading 0.00 0.00 612.00 792.00 fill=DeviceRGB(0.00,0.00,0.00) "
         "stroke=DeviceGray(0.00)\n"},
        {"marked content: MP DP BMC BDC EMC",
         "/A MP /B <</MCID 1>> DP /C BMC 0 0 1 1 re f /D /Props BDC 2 2 1 1 re f EMC EMC EMC "
         "5 5 1 1 re f",
         "container 0.00 0.00 3.00 3.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  path 0.00 0.00 1.00 1.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"
         "  container 2.00 2.00 3.00 3.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "    path 2.00 2.00 3.00 3.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"
         "path 5.00 5.00 6.00 6.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"},
    };
    // The text family is the hardest to follow. Its first run is ((5+2) + (0+2+3) + (6+2)) * 0.5 =
    // 10 wide: glyph width plus Tc, plus Tw for the space, which has no width in the font, all
    // scaled by Tz. TD replaces the leading of 14 by 20, so later lines step down by 20. Text
    // state outlasts ET: the second object still has Tz 50 and rise 1, giving (6.67 + 5 + 6.67) *
    // 0.5 = 9.17.
    for (const auto& c : cases) EXPECT_EQ(dump(c.content), c.dump) << c.family;
    // Overprint, which the dump does not show: /OP sets both, /op the fill's.
    const host::pde::Model m = model("/Over gs 0 0 1 1 re f /FillOff gs 0 0 1 1 re f");
    // Stops here if an element is missing, since the lines below index both.
    ASSERT_EQ(m.elements.size(), 2u);
    // The resource /Over holds only /OP, and with no /op beside it the value goes to the fill as
    // well.
    EXPECT_TRUE(m.elements[0].gs.fillOverprint && m.elements[0].gs.strokeOverprint);
    // No q or Q stands between the two gs operators, so the second one builds on the first: /op
    // false clears the fill's flag and the stroke's stays set.
    EXPECT_TRUE(!m.elements[1].gs.fillOverprint && m.elements[1].gs.strokeOverprint);
}

// Colour space names: a resource under a name that abbreviates a device
// family is that resource; the abbreviations themselves hold only in an
// inline image's dictionary.
TEST_F(ContentModel, AbbreviatedNamesOnlyInInlineImages) {
    // Three outcomes are kept apart here. A name found in the resources wins, even in an inline
    // image, where /G gives Separation and not DeviceGray. A name that is not found is read as an
    // abbreviation only in an inline image. For cs it leaves no colour space at all.
    const struct {
        const char* what;
        const char* content;
        // After "/RGB cs" the dump shows "fill=none", so the earlier DeviceGray is dropped and the
        // operands of the sc that follows do not appear. The path itself is still painted and
        // listed.
        const char* dump;
    } cases[] = {
        {"/G names the resource", "/G cs 0.5 sc 0 0 1 1 re f",
         "path 0.00 0.00 1.00 1.00 fill=Separation\"Gold\"(0.50) stroke=DeviceGray(0.00) op=2\n"},
        {"/G for stroking too", "/G CS 0 0 1 1 re S",
         "path -0.50 -0.50 1.50 1.50 fill=DeviceGray(0.00) stroke=Separation\"Gold\"(1.00) "
         "op=1\n"},
        {"/RGB is no colour space for cs", "/RGB cs 1 0 0 sc 0 0 1 1 re f",
         "path 0.00 0.00 1.00 1.00 fill=none stroke=DeviceGray(0.00) op=2\n"},
        {"/RGB in an inline image", "BI /W 1 /H 1 /CS /RGB /BPC 8 ID \x80\x80\x80 EI",
         "image 0.00 0.00 1.00 1.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) "
         "space=DeviceRGB\n"},
        {"/G in an inline image: the resource first", "BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI",
         "image 0.00 0.00 1.00 1.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) "
         "space=Separation\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump(c.content), c.dump) << c.what;
}

// Clipping: each element's box is cut by the clip in force, which W and W*
// set at the next path-painting operator and Q undoes.
TEST_F(ContentModel, ClipCutsBoxes) {
    // Clips intersect and do not replace each other: 0..50 followed by 40..60 leaves 40..50. The
    // CTM applies to the clip too. Doubled, the 5 by 5 clip is 0..10, and the text, which would
    // span 0..22 by -6..14, is cut to 0..10 both ways.
    const struct {
        const char* what;
        const char* content;
        // A hidden element keeps its line, with a box of zeros. That box means empty and must not
        // be joined to the container's as if it were the point (0,0): the container in the last
        // case would then start at 0 and not at 5.
        const char* dump;
    } cases[] = {
        {"a clipped shading and path, then the clip undone",
         "q 10 10 20 20 re W n /Sh1 sh 0 0 100 100 re f Q 0 0 5 5 re f",
         "shading 10.00 10.00 30.00 30.00 fill=DeviceRGB(0.00,0.00,0.00) "
         "stroke=DeviceGray(0.00)\n"
         "path 10.00 10.00 30.00 30.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"
         "path 0.00 0.00 5.00 5.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"},
        {"the path that sets the clip is painted as it is, and clips narrow",
         "0 0 50 50 re W* f 40 40 20 20 re W n 0 0 100 100 re f",
         "path 0.00 0.00 50.00 50.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"
         "path 40.00 40.00 50.00 50.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"},
        {"the clip under a CTM, for text and images",
         "2 0 0 2 0 0 cm 0 0 5 5 re W n BT /F2 10 Tf (AB) Tj ET q 20 0 0 20 0 0 cm /Im1 Do Q",
         "text 0.00 0.00 10.00 10.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  run 0.00 0.00 10.00 10.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "image 0.00 0.00 10.00 10.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) "
         "space=Separation\n"},
        {"an element the clip hides has no box, and adds none to its container",
         "/M BMC 0 0 10 10 re W n 20 20 5 5 re f 5 5 1 1 re f EMC",
         "container 5.00 5.00 6.00 6.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
         "  path 0.00 0.00 0.00 0.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"
         "  path 5.00 5.00 6.00 6.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"},
    };
    // The order inside a case matters as well. The path that carries W is painted under the clip
    // from before it, and only what follows is cut.
    for (const auto& c : cases) EXPECT_EQ(dump(c.content), c.dump) << c.what;
}

// Both stacks are driven deep at once, the saved graphics states by q and the open containers by
// BMC. The test checks that the two unwind correctly although only the containers up to the bound
// are kept.
TEST_F(ContentModel, DeepNestingIsBounded) {
    // Has to stay above kMaxContainerDepth, or no container would be dropped and the count of
    // lists below would not match.
    constexpr int kDepth = 20000;
    std::string content;
    for (int i = 0; i < kDepth; ++i) content += "q /T BMC ";
    // White, set at the innermost level only, so that it can be told from the initial black once
    // the levels are undone.
    content += "1 g 0 0 1 1 re f ";
    // Closes in the reverse order of opening. The EMC of a container that was not kept still has
    // to be matched with its BMC. If it closed a kept one instead, the containers would be used up
    // too early.
    for (int i = 0; i < kDepth; ++i) content += "EMC Q ";
    content += "0 0 2 2 re f";
    const host::pde::Model m = model(content);
    // Containers past the bound are not kept: the path lands in the
    // deepest one kept, and the page's list ends with the last path.
    EXPECT_EQ(m.lists.size(), size_t(host::pde::kMaxContainerDepth) + 1);
    // The page's own list holds two elements: the outermost container and the path drawn after the
    // last Q. That page list is also the extra 1 in the count above.
    ASSERT_EQ(m.lists[0].size(), 2u);
    const host::pde::Element& last = m.elements[m.lists[0][1]];
    EXPECT_EQ(last.kind, kPDEPath);
    EXPECT_EQ(last.gs.fill.comps[0], 0);  // every q undone
    // The lists are in the order their containers were opened, and here each container opens
    // inside the one before, so the last list belongs to the deepest one kept. Its last element is
    // the path drawn at full depth.
    const host::pde::Element& inner = m.elements[m.lists.back().back()];
    EXPECT_EQ(inner.kind, kPDEPath);
    // The state is saved and changed even where containers are no longer kept, so the path has the
    // colour set at its real depth.
    EXPECT_EQ(inner.gs.fill.comps[0], fixedOne);
    std::ostringstream out;
    host::pde::dump(m, out);  // walks without recursion
    // This line comes after all the nested ones, so finding it shows that the walk came back out
    // to the page's list and finished it.
    EXPECT_NE(out.str().find("path 0.00 0.00 2.00 2.00"), std::string::npos);
}

// The decoded bytes a page reads are bounded, over all the parts of its
// /Contents together: past the bound the reading stops with a reason, and
// what came before stays. Parts are read one at a time.
TEST_F(ContentModel, DecodedContentIsBounded) {
    // The unit for all sizes here. The small part is 14 bytes of path and comment start, mib - 16
    // filler bytes and a newline, just under 1 MiB. Under a bound of 64 MiB, 64 such parts fit and
    // the next one does not.
    const std::size_t mib = std::size_t{1} << 20;
    // One part of 1 MiB (mostly a comment) holding one path.
    QPDFObjectHandle small =
        QPDFObjectHandle::newStream(&qpdf_, "0 0 1 1 re f\n%" + std::string(mib - 16, 'x') + "\n");
    // A part that inflates past the bound on its own.
    std::string deflated;
    {
        // The end of the pipeline, collecting what the deflater writes. It is declared first so
        // that it outlives flate, which keeps a pointer to it.
        Pl_Buffer out("out");
        Pl_Flate flate("flate", &out, Pl_Flate::a_deflate);
        // Blanks are valid content that paints nothing, and they deflate to very little, so a
        // small stream can expand past the bound.
        const std::string blanks(mib, ' ');
        // The "<=" writes one block more than the bound holds, 65 MiB against 64, so the part goes
        // over whatever was read before it.
        for (std::size_t i = 0; i <= host::pde::kMaxContentBytes / mib; ++i)
            flate.write(reinterpret_cast<const unsigned char*>(blanks.data()), blanks.size());
        // Writes out what the deflater still holds and marks the buffer complete. Before this call
        // getBuffer() would throw.
        flate.finish();
        // getBuffer() hands the buffer over to the caller, who has to free it.
        std::unique_ptr<Buffer> b(out.getBuffer());
        // Copied with its length, since deflated data may contain zero bytes.
        deflated.assign(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
    }
    QPDFObjectHandle bomb = QPDFObjectHandle::newStream(&qpdf_, deflated);
    // Tells the reader to inflate the data. Without the filter the deflated bytes would be read as
    // they are, and their small size would never reach the bound.
    bomb.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    QPDFObjectHandle tail = QPDFObjectHandle::newStream(&qpdf_, "5 5 1 1 re f");

    // Builds a /Contents array. Streams go in as references, so the array that names one part 200
    // times holds 200 references to a single stream, not 200 MiB of data.
    const auto parts = [](std::vector<QPDFObjectHandle> items) {
        QPDFObjectHandle a = QPDFObjectHandle::newArray();
        for (auto& i : items) a.appendItem(i);
        return a;
    };
    const struct {
        const char* what;
        QPDFObjectHandle contents;
        // Each part that can be read holds one path, so this is also the number of parts read
        // before the end or the refusal. For the repeated part that is 64 out of 200. For the
        // inflating part it is 1: the tail before it counts and the tail after it is not reached.
        std::size_t elements;
        // Whether the model must carry an error. Reading everything leaves the error empty.
        bool refused;
    } cases[] = {
        {"parts are read in turn", parts({small, tail, small}), 3, false},
        {"one part named many times, up to the bound",
         parts(std::vector<QPDFObjectHandle>(200, small)), host::pde::kMaxContentBytes / mib, true},
        {"a part that inflates past the bound: refused, the parts before kept",
         parts({tail, bomb, tail}), 1, true},
    };
    for (const auto& c : cases) {
        // Calls interpret() directly, because model() makes a single stream from a string and
        // these cases need an array of parts.
        const host::pde::Model m =
            host::pde::interpret(c.contents, resources(), host::pde::Box{0, 0, 612, 792});
        EXPECT_EQ(m.elements.size(), c.elements) << c.what;
        if (c.refused)
            EXPECT_NE(m.error.find("more than 64 MiB"), std::string::npos) << c.what << m.error;
        else
            EXPECT_EQ(m.error, "") << c.what;
    }
}

// A composite font's /W keeps its ranges as ranges, however many codes
// they span and however many times they repeat.
TEST_F(ContentModel, WidthRangesStayRanges) {
    // The same full range 20000 times over. Stored per code, that would be 20000 * 65536, about
    // 1.3 billion writes, so a reader that expands ranges would show up as a very slow test.
    std::string w;
    for (int i = 0; i < 20000; ++i) w += "0 65535 500 ";
    // Parsed without a document, which works because the dictionary is written in full and refers
    // to no other object.
    QPDFObjectHandle font = QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /DescendantFonts [<< /Type /Font "
        "/Subtype /CIDFontType2 /W [" +
        w + "10 [600 700] 12 20 300] >>] >>");
    // Read straight from the font, since the dump shows only summed widths and not how they are
    // stored.
    const auto m = host::pde::fontMetrics(font);
    // The later entries cut into the repeated range: 10 and 11 come from the list [600 700], 12 to
    // 20 from the short range, and the width of 500 is left on either side of them.
    ASSERT_EQ(m->cidWidths.size(), 5u);  // 0-9, 10, 11, 12-20, 21-65535
    EXPECT_EQ(m->width(0), 500);
    // The codes checked lie on the edges of the pieces. 11 is the second width of the list, 20
    // shows that the end of a range is included, and 21 shows that the wide range goes on right
    // after it.
    EXPECT_EQ(m->width(11), 700);
    EXPECT_EQ(m->width(20), 300);
    EXPECT_EQ(m->width(21), 500);
    EXPECT_EQ(m->width(65535), 500);
}

// The string after the path never ends, so the Tj and ET that would finish the text are missing.
// Only the first element is checked, which leaves open what becomes of the unfinished text object.
TEST_F(ContentModel, DamagedContentKeepsWhatCameBefore) {
    const host::pde::Model m = model("0 0 1 1 re f BT /Helv 10 Tf (unterminated");
    // At least one element, not exactly one, so the test does not depend on whether the broken
    // text adds something. It stops here if the list is empty, as the next line reads its first
    // entry.
    ASSERT_GE(m.lists[0].size(), 1u);
    EXPECT_EQ(m.elements[m.lists[0][0]].kind, kPDEPath);
}

}  // namespace
