/*
 * Renders a page into one 8-bit plane per ink: the four process inks first, then each separation
 * the page names. MuPDF draws into a CMYK pixmap with extra spot channels, and its rows are then
 * packed into Planes. Without overprint, the drawing calls pass through a forwarding device that
 * clears the overprint parameters on their way to the draw device. MuPDF errors are caught inside
 * render, which frees what it made and only then throws.
 */
#include "host/sep/plane_renderer.h"

#include "host/sep/mupdf_document.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host::sep {
namespace {

// A device that passes everything to `target` with overprint turned off:
// every ink then knocks out the plates it does not paint.
struct Knockout {
    // Must stay the first member: MuPDF hands back a pointer to this part, and target() casts it
    // to the whole structure.
    fz_device super;
    fz_device* target;
};

fz_device* target(fz_device* dev) { return reinterpret_cast<Knockout*>(dev)->target; }

// Works on a copy, so only the forwarded call sees overprint and its mode switched off; the other
// colour parameters pass unchanged.
fz_color_params knock(fz_color_params cp) {
    cp.op = 0;
    cp.opm = 0;
    return cp;
}

// Each callback repeats its call on the target, and those with colour parameters pass them through
// knock. A callback left unset would make MuPDF skip that call, losing the content. The target is
// borrowed: there is no close or drop callback, so the caller closes and drops it separately.
fz_device* newKnockout(fz_context* ctx, fz_device* to) {
    auto* d = fz_new_derived_device(ctx, Knockout);
    d->target = to;
    d->super.fill_path = [](fz_context* c, fz_device* dev, const fz_path* p, int eo, fz_matrix m,
                            fz_colorspace* cs, const float* col, float a, fz_color_params cp) {
        fz_fill_path(c, target(dev), p, eo, m, cs, col, a, knock(cp));
    };
    d->super.stroke_path = [](fz_context* c, fz_device* dev, const fz_path* p,
                              const fz_stroke_state* st, fz_matrix m, fz_colorspace* cs,
                              const float* col, float a, fz_color_params cp) {
        fz_stroke_path(c, target(dev), p, st, m, cs, col, a, knock(cp));
    };
    d->super.clip_path = [](fz_context* c, fz_device* dev, const fz_path* p, int eo, fz_matrix m,
                            fz_rect r) { fz_clip_path(c, target(dev), p, eo, m, r); };
    d->super.clip_stroke_path = [](fz_context* c, fz_device* dev, const fz_path* p,
                                   const fz_stroke_state* st, fz_matrix m,
                                   fz_rect r) { fz_clip_stroke_path(c, target(dev), p, st, m, r); };
    d->super.fill_text = [](fz_context* c, fz_device* dev, const fz_text* t, fz_matrix m,
                            fz_colorspace* cs, const float* col, float a, fz_color_params cp) {
        fz_fill_text(c, target(dev), t, m, cs, col, a, knock(cp));
    };
    d->super.stroke_text = [](fz_context* c, fz_device* dev, const fz_text* t,
                              const fz_stroke_state* st, fz_matrix m, fz_colorspace* cs,
                              const float* col, float a, fz_color_params cp) {
        fz_stroke_text(c, target(dev), t, st, m, cs, col, a, knock(cp));
    };
    d->super.clip_text = [](fz_context* c, fz_device* dev, const fz_text* t, fz_matrix m,
                            fz_rect r) { fz_clip_text(c, target(dev), t, m, r); };
    d->super.clip_stroke_text = [](fz_context* c, fz_device* dev, const fz_text* t,
                                   const fz_stroke_state* st, fz_matrix m,
                                   fz_rect r) { fz_clip_stroke_text(c, target(dev), t, st, m, r); };
    d->super.ignore_text = [](fz_context* c, fz_device* dev, const fz_text* t, fz_matrix m) {
        fz_ignore_text(c, target(dev), t, m);
    };
    d->super.fill_shade = [](fz_context* c, fz_device* dev, fz_shade* s, fz_matrix m, float a,
                             fz_color_params cp) {
        fz_fill_shade(c, target(dev), s, m, a, knock(cp));
    };
    d->super.fill_image = [](fz_context* c, fz_device* dev, fz_image* i, fz_matrix m, float a,
                             fz_color_params cp) {
        fz_fill_image(c, target(dev), i, m, a, knock(cp));
    };
    d->super.fill_image_mask = [](fz_context* c, fz_device* dev, fz_image* i, fz_matrix m,
                                  fz_colorspace* cs, const float* col, float a,
                                  fz_color_params cp) {
        fz_fill_image_mask(c, target(dev), i, m, cs, col, a, knock(cp));
    };
    d->super.clip_image_mask = [](fz_context* c, fz_device* dev, fz_image* i, fz_matrix m,
                                  fz_rect r) { fz_clip_image_mask(c, target(dev), i, m, r); };
    d->super.pop_clip = [](fz_context* c, fz_device* dev) { fz_pop_clip(c, target(dev)); };
    d->super.begin_mask = [](fz_context* c, fz_device* dev, fz_rect r, int lum, fz_colorspace* cs,
                             const float* bc, fz_color_params cp) {
        fz_begin_mask(c, target(dev), r, lum, cs, bc, knock(cp));
    };
    d->super.end_mask = [](fz_context* c, fz_device* dev) { fz_end_mask(c, target(dev)); };
    d->super.begin_group = [](fz_context* c, fz_device* dev, fz_rect r, fz_colorspace* cs, int iso,
                              int ko, int bm,
                              float a) { fz_begin_group(c, target(dev), r, cs, iso, ko, bm, a); };
    d->super.end_group = [](fz_context* c, fz_device* dev) { fz_end_group(c, target(dev)); };
    // The target's result must be returned, as it tells MuPDF whether the tile is already cached
    // and need not be drawn again.
    d->super.begin_tile = [](fz_context* c, fz_device* dev, fz_rect area, fz_rect view, float xs,
                             float ys, fz_matrix m, int id) {
        return fz_begin_tile_id(c, target(dev), area, view, xs, ys, m, id);
    };
    d->super.end_tile = [](fz_context* c, fz_device* dev) { fz_end_tile(c, target(dev)); };
    d->super.render_flags = [](fz_context* c, fz_device* dev, int set, int clear) {
        fz_render_flags(c, target(dev), set, clear);
    };
    d->super.set_default_colorspaces = [](fz_context* c, fz_device* dev,
                                          fz_default_colorspaces* dcs) {
        fz_set_default_colorspaces(c, target(dev), dcs);
    };
    d->super.begin_layer = [](fz_context* c, fz_device* dev, const char* name) {
        fz_begin_layer(c, target(dev), name);
    };
    d->super.end_layer = [](fz_context* c, fz_device* dev) { fz_end_layer(c, target(dev)); };
    return &d->super;
}

}  // namespace

struct PlaneRenderer::Impl : MuDocument {
    using MuDocument::MuDocument;
};

PlaneRenderer::PlaneRenderer(const std::string& path, const std::string* bytes)
    : m(new Impl(path, bytes)) {}

PlaneRenderer::~PlaneRenderer() = default;

int PlaneRenderer::pageCount() const { return m->pageCount(); }

Planes PlaneRenderer::render(int index, double ppi, bool overprint) {
    fz_context* ctx = m->ctx;
    Planes out;
    out.ppi = ppi;
    out.plates = {{"Cyan", {1, 0, 0, 0}},
                  {"Magenta", {0, 1, 0, 0}},
                  {"Yellow", {0, 0, 1, 0}},
                  {"Black", {0, 0, 0, 1}}};
    // Set inside fz_try and read after a possible longjmp, hence volatile. Null means not made
    // yet, which MuPDF's drop functions accept.
    pdf_page* volatile page = nullptr;
    fz_separations* volatile seps = nullptr;
    fz_pixmap* volatile pix = nullptr;
    fz_device* volatile draw = nullptr;
    fz_device* volatile knockout = nullptr;
    volatile bool failed = false;
    Planes* volatile o = &out;
    fz_try(ctx) {
        fz_rect box = fz_empty_rect;
        fz_matrix pageCtm = fz_identity;
        page = pdf_load_page(ctx, m->doc, index);
        pdf_page_transform(ctx, page, &box, &pageCtm);
        if (fz_is_empty_rect(box)) fz_throw(ctx, FZ_ERROR_GENERIC, "empty page");
        seps = fz_page_separations(ctx, reinterpret_cast<fz_page*>(page));
        const int count = seps ? fz_count_separations(ctx, seps) : 0;
        for (int i = 0; i < count; ++i) {
            // Gives the ink a channel of its own instead of mixing it into CMYK. This has to
            // precede the creation of the pixmap, whose channel count follows from it.
            fz_set_separation_behavior(ctx, seps, i, FZ_SEPARATION_SPOT);
            float cmyk[4] = {0, 0, 0, 0};
            // The ink's CMYK equivalent is stored with its plate, for showing the ink on screen.
            fz_separation_equivalent(ctx, seps, i, fz_device_cmyk(ctx), cmyk, nullptr,
                                     fz_default_color_params);
            const char* name = fz_separation_name(ctx, seps, i);
            o->plates.push_back({name ? name : "", {cmyk[0], cmyk[1], cmyk[2], cmyk[3]}});
        }
        // The page's own space to pixels, as host::sep::Page has it.
        const float s = static_cast<float>(ppi / 72.0);
        // Moves the box's left edge to 0, scales, and flips y so that the top edge becomes row 0.
        // At 144 ppi the scale is 2, and a point 10 units below the top lands on row 20.
        const fz_matrix toPixels = {s, 0, 0, -s, -box.x0 * s, box.y1 * s};
        // fz_run_page applies the page's own transform first; the inverse cancels it, so the
        // page's rotation does not turn the raster.
        const fz_matrix ctm = fz_concat(fz_invert_matrix(pageCtm), toPixels);
        // The small allowance keeps a float error from adding a pixel: a product of 850.0001 gives
        // 850, while 595.28 still rounds up to 596. At least one pixel remains.
        o->width = std::max(1, static_cast<int>(std::ceil((box.x1 - box.x0) * s - 0.01f)));
        o->height = std::max(1, static_cast<int>(std::ceil((box.y1 - box.y0) * s - 0.01f)));
        o->left = box.x0;
        o->bottom = box.y0;
        o->top = box.y1;
        pix =
            fz_new_pixmap_with_bbox(ctx, fz_device_cmyk(ctx), {0, 0, o->width, o->height}, seps, 0);
        // Zero in every channel means no ink, so the page starts as bare paper.
        fz_clear_pixmap(ctx, pix);
        draw = fz_new_draw_device(ctx, fz_identity, pix);
        if (!overprint) knockout = newKnockout(ctx, draw);
        fz_run_page(ctx, reinterpret_cast<fz_page*>(page), knockout ? knockout : draw, ctm,
                    nullptr);
        // The outer device is closed before the one it forwards to.
        if (knockout) fz_close_device(ctx, knockout);
        fz_close_device(ctx, draw);
    }
    fz_always(ctx) {
        // Dropped on both paths, and before the pixmap they draw into.
        fz_drop_device(ctx, knockout);
        fz_drop_device(ctx, draw);
    }
    fz_catch(ctx) { failed = true; }
    // The copy below takes one sample per plate, so the pixmap's channels must match the plate
    // list exactly. `failed` is tested first because the pixmap may be null.
    if (!failed && static_cast<size_t>(fz_pixmap_components(ctx, pix)) != out.plates.size())
        failed = true;
    if (!failed) {
        const size_t rowBytes = size_t(out.width) * out.plates.size();
        out.samples.resize(rowBytes * size_t(out.height));
        const unsigned char* samples = fz_pixmap_samples(ctx, pix);
        const ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
        // Copied row by row, as the pixmap's stride need not equal the packed row length.
        for (int r = 0; r < out.height; ++r)
            std::memcpy(out.samples.data() + size_t(r) * rowBytes, samples + r * stride, rowBytes);
    }
    fz_drop_pixmap(ctx, pix);
    fz_drop_separations(ctx, seps);
    fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    if (failed) throw Error("MuPDF cannot render the page");
    return out;
}

}  // namespace host::sep
