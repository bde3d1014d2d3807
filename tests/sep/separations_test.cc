// Pages rendered as their separations (host/sep), on the transparent
// fixture: the plates and their process equivalents, the page's own space
// whatever its rotation, ink where the page paints it, half-transparent ink
// over another, bands that add up to the whole page, and files MuPDF cannot
// read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/sep/separations.h"
#include "tests/support/test_support.h"

namespace {

struct Raster {
    int width = 0, height = 0;
    std::size_t plates = 0;
    std::vector<unsigned char> samples;
    // Plate `p` at the point (x, y) of the page's space, at 72 ppi, with
    // the crop box's upper left corner at (left, top).
    int at(double left, double top, double x, double y, std::size_t p) const {
        const int col = static_cast<int>(x - left), row = static_cast<int>(top - y);
        return samples[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(col)) *
                           plates +
                       p];
    }
};

Raster render(host::sep::Page& page, int bandRows) {
    Raster r{page.width(), page.height(), page.plates().size(), {}};
    r.samples.resize(static_cast<std::size_t>(r.width) * r.height * r.plates);
    for (int y = 0; y < r.height; y += bandRows)
        page.render(y, std::min(bandRows, r.height - y),
                    r.samples.data() + static_cast<std::size_t>(y) * r.width * r.plates);
    return r;
}

std::size_t plate(const host::sep::Page& page, const std::string& name) {
    for (std::size_t i = 0; i < page.plates().size(); ++i)
        if (page.plates()[i].name == name) return i;
    ADD_FAILURE() << "no plate " << name;
    return 0;
}

TEST(Separations, APageIsItsProcessPlatesThenEachSpotInkInThePagesOwnSpace) {
    const std::string file = testing_support::fixture("transparent.pdf");
    const std::string bytes = testing_support::readFile(file);
    for (const std::string* in : {static_cast<const std::string*>(nullptr), &bytes}) {
        host::sep::Document doc(file, in);
        ASSERT_EQ(doc.pageCount(), 3);

        auto first = doc.page(0, 72);
        ASSERT_GE(first->plates().size(), 9u);
        const char* process[] = {"Cyan", "Magenta", "Yellow", "Black"};
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(first->plates()[i].name, process[i]);
        const host::sep::Plate& gold = first->plates()[plate(*first, "Gold")];
        EXPECT_NEAR(gold.cmyk[0], 0, 0.02);
        EXPECT_NEAR(gold.cmyk[1], 0.2, 0.02);
        EXPECT_NEAR(gold.cmyk[2], 1, 0.02);
        EXPECT_NEAR(gold.cmyk[3], 0, 0.02);
        EXPECT_EQ(first->width(), 400);
        EXPECT_EQ(first->height(), 300);
        const Raster r = render(*first, 1000);
        const std::size_t g = plate(*first, "Gold"), s1 = plate(*first, "Spot1"),
                          s2 = plate(*first, "Spot2"), c = 0;
        EXPECT_EQ(r.at(0, 300, 60, 60, g), 255);  // Gold alone
        EXPECT_EQ(r.at(0, 300, 60, 60, s1), 0);
        EXPECT_EQ(r.at(0, 300, 60, 60, c), 0);            // no process ink under a spot
        EXPECT_NEAR(r.at(0, 300, 200, 150, g), 128, 8);   // half Gold shows through
        EXPECT_NEAR(r.at(0, 300, 200, 150, s1), 102, 8);  // 0.8 at half opacity
        EXPECT_NEAR(r.at(0, 300, 200, 150, s2), 77, 8);   // 0.6 at half opacity
        EXPECT_EQ(r.at(0, 300, 390, 20, g), 0);           // nothing painted

        // Turned by 90 degrees, its crop box at 20 10 380 280: the raster is
        // still the page's own space, not turned.
        auto turned = doc.page(1, 72);
        EXPECT_EQ(turned->width(), 360);
        EXPECT_EQ(turned->height(), 270);
        EXPECT_DOUBLE_EQ(turned->left(), 20);
        EXPECT_DOUBLE_EQ(turned->bottom(), 10);
        EXPECT_DOUBLE_EQ(turned->top(), 280);
        const Raster t = render(*turned, 7);  // in bands: the same as whole
        EXPECT_EQ(t.samples, render(*turned, 270).samples);
        EXPECT_EQ(t.at(20, 280, 300, 40, plate(*turned, "Violet")), 255);
        EXPECT_EQ(t.at(20, 280, 60, 60, plate(*turned, "Gold")), 255);

        // At 300 ppi the page is 300 / 72 times as many pixels each way.
        auto fine = doc.page(0, 300);
        EXPECT_EQ(fine->width(), 1667);
        EXPECT_EQ(fine->height(), 1250);
    }
}

TEST(Separations, WhatMuPdfCannotReadRaises) {
    EXPECT_THROW(host::sep::Document(testing_support::data("not_a_pdf.txt"), nullptr),
                 host::sep::Error);
    EXPECT_THROW(host::sep::Document(testing_support::data("no such file.pdf"), nullptr),
                 host::sep::Error);
    const std::string junk = "%PDF-1.4\n garbage";
    EXPECT_THROW(host::sep::Document("", &junk), host::sep::Error);
    host::sep::Document doc(testing_support::fixture("transparent.pdf"), nullptr);
    EXPECT_THROW(doc.page(3, 72), host::sep::Error);
    EXPECT_THROW(doc.page(-1, 72), host::sep::Error);
}

}  // namespace
