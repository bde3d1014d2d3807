// The text form of a content model (--dump-content), on models built by
// hand: each field of the line, the numbers, the escapes of names from the
// file, and the nesting of runs, containers and forms.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/pde/content_dump.h"

namespace {

using host::pde::Box;
using host::pde::Color;
using host::pde::ColorSpace;
using host::pde::Element;
using host::pde::Model;

std::string dumped(const Model& m) {
    std::ostringstream out;
    host::pde::dump(m, out);
    return out.str();
}

ColorSpace space(const char* family, int comps, const char* colorant = "") {
    ColorSpace cs;
    cs.family = family;
    cs.colorant = colorant;
    cs.comps = comps;
    return cs;
}

Element element(ASInt32 kind, Box box, std::int32_t fill, std::int32_t stroke) {
    Element e;
    e.kind = kind;
    e.box = box;
    e.gs.fill.space = fill;
    e.gs.stroke.space = stroke;
    return e;
}

// One model per case, every element in the page's list.
Model flat(std::vector<ColorSpace> spaces, std::vector<Element> elements) {
    Model m;
    m.spaces = std::move(spaces);
    m.elements = std::move(elements);
    m.lists.emplace_back();
    for (std::uint32_t i = 0; i < m.elements.size(); ++i) m.lists[0].push_back(i);
    return m;
}

TEST(ContentDump, OneLinePerElement) {
    Element path = element(kPDEPath, {1, 2, 3, 4}, 0, 0);
    path.paintOp = kPDEEoFill | kPDEStroke;
    Element image = element(kPDEImage, {0, 0, 10, 10}, 0, 0);
    image.imageSpace = 1;
    Element mask = element(kPDEImage, {0, 0, 10, 10}, 0, 0);
    Element odd = element(7, {}, -1, 5);  // a kind without a name; no colour, a bad index
    Element shading = element(kPDEShading, {-0.004, -0.006, 612, 791.996}, 2, 0);
    shading.gs.fill.comps[0] = fixedOne / 2;
    shading.gs.fill.comps[1] = -fixedOne / 4;
    Element spot = element(kPDEPath, {}, 3, 4);
    spot.gs.fill.comps[0] = fixedOne;
    for (int i = 0; i < 7; ++i) spot.gs.stroke.comps[i] = i * fixedOne / 10;
    const Model m =
        flat({space("DeviceGray", 1), space("Separation", 1, "Gold"), space("DeviceRGB", 3),
              space("Separation", 0, "Zero"), space("DeviceN", 9)},
             {path, image, mask, odd, shading, spot});
    EXPECT_EQ(dumped(m),
              "path 1.00 2.00 3.00 4.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=5\n"
              "image 0.00 0.00 10.00 10.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) "
              "space=Separation\n"
              "image 0.00 0.00 10.00 10.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) "
              "space=none\n"
              "7 0.00 0.00 0.00 0.00 fill=none stroke=none\n"
              "shading 0.00 -0.01 612.00 792.00 fill=DeviceRGB(0.50,-0.25,0.00) "
              "stroke=DeviceGray(0.00)\n"
              "path 0.00 0.00 0.00 0.00 fill=Separation\"Zero\"(1.00) "
              "stroke=DeviceN(0.00,0.10,0.20,0.30,0.40,0.50,0.60) op=0\n");
}

// Names from the file keep every element on one line.
TEST(ContentDump, NamesFromTheFileAreEscaped) {
    Element e = element(kPDEImage, {}, 0, 1);
    e.imageSpace = 1;
    const Model m =
        flat({space("Separation", 1, "a\"b\\c\nd\x7f\x1f\xc3\xa9"), space("Fam\"ily\t", 1)}, {e});
    EXPECT_EQ(
        dumped(m),
        "image 0.00 0.00 0.00 0.00 fill=Separation\"a\\\"b\\\\c\\x0Ad\\x7F\\x1F\xc3\xa9\"(0.00) "
        "stroke=Fam\\\"ily\\x09(0.00) space=Fam\\\"ily\\x09\n");
}

// A text element's runs, and the elements of a container or a form, two
// spaces further in than their element, before the next of its list.
TEST(ContentDump, NestedListsAndRunsAreIndented) {
    Model m;
    m.spaces = {space("DeviceGray", 1)};
    auto add = [&](Element e) {
        m.elements.push_back(e);
        return std::uint32_t(m.elements.size() - 1);
    };
    Element container = element(kPDEContainer, {0, 0, 9, 9}, 0, 0);
    container.list = 1;
    Element form = element(kPDEForm, {1, 1, 8, 8}, 0, 0);
    form.list = 2;
    Element text = element(kPDEText, {2, 2, 7, 7}, 0, 0);
    text.firstRun = 0;
    text.runCount = 2;
    Element orphan = element(kPDEContainer, {}, 0, 0);  // no list of its own
    Element path = element(kPDEPath, {3, 3, 4, 4}, 0, 0);
    path.paintOp = kPDEFill;
    m.runs = {{text.gs, {2, 2, 4, 7}}, {text.gs, {4, 2, 7, 7}}};
    const std::uint32_t c = add(container), f = add(form), t = add(text), o = add(orphan),
                        p = add(path);
    m.lists = {{c, o}, {f}, {t, p}};
    EXPECT_EQ(dumped(m),
              "container 0.00 0.00 9.00 9.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
              "  form 1.00 1.00 8.00 8.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
              "    text 2.00 2.00 7.00 7.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
              "      run 2.00 2.00 4.00 7.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
              "      run 4.00 2.00 7.00 7.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n"
              "    path 3.00 3.00 4.00 4.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00) op=2\n"
              "container 0.00 0.00 0.00 0.00 fill=DeviceGray(0.00) stroke=DeviceGray(0.00)\n");
    EXPECT_EQ(dumped(Model{}), "");  // no lists at all
}

}  // namespace
