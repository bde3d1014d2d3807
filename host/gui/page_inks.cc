/*
 * Runs a page through Poppler's interpreter with an output device that puts no marks anywhere and
 * collects what each painting operation would use. The device's callbacks for paths, text,
 * patterns, shadings and images mostly end in paint(), which has opacity() judge the alpha and
 * blend mode and colorants() take ink names out of the colour space. Both write to the one shared
 * result, which grows during the scan and is moved out to the caller when the page is done.
 */
#include "host/gui/page_inks.h"

#include <poppler/Gfx.h>
#include <poppler/GfxState.h>
#include <poppler/OutputDev.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>

namespace host::gui {
namespace {

bool processName(const std::string& n) {
    return n == "Cyan" || n == "Magenta" || n == "Yellow" || n == "Black";
}

// Draws nothing; notes the colour spaces painted with and whether any
// painting is not opaque.
class InkScan : public OutputDev {
public:
    PageInks inks;

    bool upsideDown() override { return true; }
    // False makes Poppler hand over text as whole strings, so beginStringOp() can judge a string
    // once instead of glyph by glyph.
    bool useDrawChar() override { return false; }
    bool useTilingPatternFill() override { return true; }
    bool useShadedFills(int) override { return true; }
    bool interpretType3Chars() override { return true; }
    bool needNonText() override { return true; }

    void stroke(GfxState* s) override { paint(s->getStrokeColorSpace(), s->getStrokeOpacity(), s); }
    void fill(GfxState* s) override { paint(s->getFillColorSpace(), s->getFillOpacity(), s); }
    void eoFill(GfxState* s) override { fill(s); }

    // Returning true tells Gfx that the pattern is dealt with, so it doesn't paint the cell again
    // for every repeat.
    bool tilingPatternFill(GfxState* s, Gfx* gfx, Catalog*, GfxTilingPattern* pattern,
                           const double* matrix, int, int, int, int, double, double) override {
        if (pattern->getPaintType() == 1) {
            // A coloured pattern paints with its own colours: one cell tells them.
            opacity(s->getFillOpacity(), s);
            gfx->drawForm(pattern->getContentStream(), pattern->getResDict(), matrix,
                          pattern->getBBox());
        } else {
            // An uncoloured pattern takes its ink from the fill colour space, a Pattern space
            // whose underlying space colorants() looks up.
            fill(s);
        }
        return true;
    }
    bool functionShadedFill(GfxState* s, GfxFunctionShading* sh) override { return shade(s, sh); }
    bool axialShadedFill(GfxState* s, GfxAxialShading* sh, double, double) override {
        return shade(s, sh);
    }
    bool radialShadedFill(GfxState* s, GfxRadialShading* sh, double, double) override {
        return shade(s, sh);
    }
    bool gouraudTriangleShadedFill(GfxState* s, GfxGouraudTriangleShading* sh) override {
        return shade(s, sh);
    }
    bool patchMeshShadedFill(GfxState* s, GfxPatchMeshShading* sh) override { return shade(s, sh); }

    // The low two bits of the text render mode say how glyphs are painted: 0 fill, 1 stroke, 2
    // both, 3 neither. Modes 4 to 7 add clipping, so 6 & 3 = 2 counts as fill and stroke, and 7 &
    // 3 = 3 paints nothing.
    void beginStringOp(GfxState* s) override {
        const int mode = s->getRender() & 3;
        if (mode == 0 || mode == 2) fill(s);
        if (mode == 1 || mode == 2) stroke(s);
    }
    bool beginType3Char(GfxState*, double, double, double, double, CharCode, const Unicode*,
                        int) override {
        // False makes Gfx run the glyph's own content stream, whose painting then comes back
        // through these callbacks.
        return false;
    }

    void drawImageMask(GfxState* s, Object* ref, Stream* str, int w, int h, bool invert,
                       bool interpolate, bool inlineImg) override {
        fill(s);
        // The base class reads past the data of an inline image; without that the interpreter
        // would take the image bytes for operators.
        OutputDev::drawImageMask(s, ref, str, w, h, invert, interpolate, inlineImg);
    }
    void drawImage(GfxState* s, Object* ref, Stream* str, int w, int h, GfxImageColorMap* map,
                   bool interpolate, const int* maskColors, bool inlineImg) override {
        // An image brings its own colour space in the map; the graphics state gives just the
        // opacity and blend mode.
        paint(map->getColorSpace(), s->getFillOpacity(), s);
        OutputDev::drawImage(s, ref, str, w, h, map, interpolate, maskColors, inlineImg);
    }
    void drawMaskedImage(GfxState* s, Object*, Stream*, int, int, GfxImageColorMap* map, bool,
                         Stream*, int, int, bool, bool) override {
        paint(map->getColorSpace(), s->getFillOpacity(), s);
    }
    void drawSoftMaskedImage(GfxState* s, Object*, Stream*, int, int, GfxImageColorMap* map, bool,
                             Stream*, int, int, GfxImageColorMap*, bool) override {
        paint(map->getColorSpace(), s->getFillOpacity(), s);
        // A soft mask can let the backdrop through at full fill opacity too, so the alpha test
        // isn't enough here.
        inks.transparency = true;
    }

    void paintTransparencyGroup(GfxState* s, const double*) override {
        opacity(s->getFillOpacity(), s);
    }
    void setSoftMask(GfxState*, const double*, bool, Function*, GfxColor*) override {
        inks.transparency = true;
    }

private:
    bool shade(GfxState* s, GfxShading* sh) {
        paint(sh->getColorSpace(), s->getFillOpacity(), s);
        return true;
    }
    void opacity(double alpha, GfxState* s) {
        // The margin absorbs rounding: 0.9995 still counts as opaque, 0.99 doesn't. The flag is
        // never cleared again.
        if (alpha < 0.999 || s->getBlendMode() != gfxBlendNormal) inks.transparency = true;
    }
    void paint(GfxColorSpace* cs, double alpha, GfxState* s) {
        opacity(alpha, s);
        colorants(cs, 0);
    }
    void colorants(GfxColorSpace* cs, int depth) {
        // A Pattern space may have no underlying space, hence the null test; the depth limit ends
        // the recursion on deeply nested spaces.
        if (!cs || depth > 8) return;
        switch (cs->getMode()) {
            case csSeparation: {
                const GooString* name = static_cast<GfxSeparationColorSpace*>(cs)->getName();
                const std::string n = name ? name->toStr() : std::string();
                // Process names are kept here, unlike below: a Separation "Black" goes into
                // `spot`, while a DeviceN of Black and Gold adds just Gold to `deviceN`.
                if (!n.empty() && n != "All" && n != "None") inks.spot.insert(n);
                break;
            }
            case csDeviceN: {
                auto* dn = static_cast<GfxDeviceNColorSpace*>(cs);
                for (int i = 0; i < dn->getNComps(); ++i) {
                    const std::string& n = dn->getColorantName(i);
                    if (!n.empty() && n != "All" && n != "None" && !processName(n))
                        inks.deviceN.insert(n);
                }
                break;
            }
            case csIndexed:
                colorants(static_cast<GfxIndexedColorSpace*>(cs)->getBase(), depth + 1);
                break;
            case csPattern:
                colorants(static_cast<GfxPatternColorSpace*>(cs)->getUnder(), depth + 1);
                break;
            default:
                break;
        }
    }
};

}  // namespace

PageInks scanPageInks(PDFDoc& doc, int page) {
    InkScan scan;
    doc.displayPage(&scan, page, 72, 72, 0, false, true, true);
    // A member isn't moved implicitly on return, so without std::move both sets would be copied.
    return std::move(scan.inks);
}

}  // namespace host::gui
