/*
 * Opens a PDF with MuPDF and turns its pages into interleaved ink samples, four process plates
 * followed by the page's spot inks. Opening a page fixes its plate list, its size and the matrix
 * from MuPDF's page space to pixels; rendering then draws any range of rows with that matrix and
 * copies them out. The pages borrow the document's MuPDF context, so they must be destroyed before
 * it. MuPDF reports errors by longjmp, so each guarded block only records a failure, and the C++
 * exception is thrown after the block has ended.
 */
#include "host/sep/separations.h"

#include "host/sep/mupdf_document.h"

#include <cmath>
#include <cstring>

namespace host::sep {
namespace {

// The name and process equivalent of separation `i`.
bool equivalent(fz_context* ctx, fz_separations* seps, int i, float* cmyk, const char** name) {
    // Volatile because a local changed after setjmp has no reliable value once longjmp has
    // returned to it.
    volatile bool ok = true;
    fz_try(ctx) {
        fz_separation_equivalent(ctx, seps, i, fz_device_cmyk(ctx), cmyk, nullptr,
                                 fz_default_color_params);
        *name = fz_separation_name(ctx, seps, i);
    }
    fz_catch(ctx) { ok = false; }
    return ok;
}

}  // namespace

struct Document::Impl : MuDocument {
    using MuDocument::MuDocument;
};

// Whatever was loaded before a failure is freed by this destructor, as MuPDF's drop functions
// accept null. ctx belongs to the document and is not dropped here.
struct Page::Impl {
    fz_context* ctx;
    pdf_page* page = nullptr;
    fz_display_list* list = nullptr;
    fz_separations* seps = nullptr;
    fz_matrix ctm;
    ~Impl() {
        fz_drop_display_list(ctx, list);
        fz_drop_separations(ctx, seps);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    }
};

Document::Document(const std::string& path, const std::string* bytes)
    : m(new Impl(path, bytes)) {}

Document::~Document() = default;

int Document::pageCount() const { return m->pageCount(); }

std::unique_ptr<Page> Document::page(int index, double ppi) {
    fz_context* ctx = m->ctx;
    auto impl = std::make_unique<Page::Impl>();
    impl->ctx = ctx;
    fz_rect box = fz_empty_rect;
    fz_matrix pageCtm = fz_identity;
    volatile bool failed = false;
    Page::Impl* volatile p = impl.get();
    fz_try(ctx) {
        p->page = pdf_load_page(ctx, m->doc, index);
        pdf_page_transform(ctx, p->page, &box, &pageCtm);
        p->seps = fz_page_separations(ctx, reinterpret_cast<fz_page*>(p->page));
    }
    fz_catch(ctx) { failed = true; }
    // Thrown only here, outside fz_try, since an exception leaving the block would skip MuPDF's
    // own unwinding. An empty crop box is refused too.
    if (failed || fz_is_empty_rect(box)) throw Error("MuPDF cannot render the page");

    std::vector<Plate> plates = {{"Cyan", {1, 0, 0, 0}},
                                 {"Magenta", {0, 1, 0, 0}},
                                 {"Yellow", {0, 0, 1, 0}},
                                 {"Black", {0, 0, 0, 1}}};
    // A page may have no separations object at all; it then has just the four process plates.
    const int count = impl->seps ? fz_count_separations(ctx, impl->seps) : 0;
    for (int i = 0; i < count; ++i) {
        // Every spot ink onto a plane of its own.
        fz_set_separation_behavior(ctx, impl->seps, i, FZ_SEPARATION_SPOT);
        float cmyk[4] = {0, 0, 0, 0};
        const char* name = nullptr;
        if (!equivalent(ctx, impl->seps, i, cmyk, &name))
            throw Error("MuPDF cannot read the page's inks");
        // Plate 4 + i must stay separation i, because render() copies MuPDF's components in their
        // own order. The name is copied, so it does not depend on the separations object.
        plates.push_back({name ? name : "", {cmyk[0], cmyk[1], cmyk[2], cmyk[3]}});
    }

    // The page's own space to pixels: the crop box's upper left corner at
    // the origin, y downwards. MuPDF runs the page through its own
    // transform first, which is undone.
    const float s = static_cast<float>(ppi / 72.0);
    // At 144 ppi s is 2, so a box from (10, 20) to (110, 220) gives {2, 0, 0, -2, -20, 440}: its
    // upper left corner (10, 220) lands on (0, 0) and its lower right (110, 20) on (200, 400).
    const fz_matrix toPixels = {s, 0, 0, -s, -box.x0 * s, box.y1 * s};
    impl->ctm = fz_concat(fz_invert_matrix(pageCtm), toPixels);
    // pdf_page_transform's box is in the page's space already.
    const int width = std::max(1, static_cast<int>(std::ceil((box.x1 - box.x0) * s - 0.01f)));
    // Taking off a hundredth of a pixel keeps rounding noise from adding a row: 400.004 gives 400,
    // while 400.5 still gives 401. A tiny box gets at least one pixel each way.
    const int height = std::max(1, static_cast<int>(std::ceil((box.y1 - box.y0) * s - 0.01f)));
    return std::make_unique<Page>(std::move(impl), std::move(plates), width, height, box.x0, box.y0,
                                  box.y1);
}

Page::Page(std::unique_ptr<Impl> impl, std::vector<Plate> plates, int width, int height,
           double left, double bottom, double top)
    : m(std::move(impl)),
      m_plates(std::move(plates)),
      m_width(width),
      m_height(height),
      m_left(left),
      m_bottom(bottom),
      m_top(top) {}

Page::~Page() = default;

void Page::render(int firstRow, int rows, unsigned char* out) {
    fz_context* ctx = m->ctx;
    fz_pixmap* volatile pix = nullptr;
    fz_device* volatile dev = nullptr;
    volatile bool failed = false;
    // The end row is exclusive: firstRow 100 with 50 rows covers 100 to 149. The pixmap sits at
    // that offset, so every band uses the same matrix.
    const fz_irect band = {0, firstRow, m_width, firstRow + rows};
    const size_t rowBytes = static_cast<size_t>(m_width) * m_plates.size();
    // The whole page is run as it is; a page rendered in bands is recorded
    // once and the record run for each band.
    volatile bool whole = firstRow == 0 && rows == m_height;
    Impl* volatile p = m.get();
    fz_try(ctx) {
        if (!whole && !p->list)
            p->list = fz_new_display_list_from_page(ctx, reinterpret_cast<fz_page*>(p->page));
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_cmyk(ctx), band, p->seps, 0);
        // Zero is no ink, and a new pixmap's samples are not initialised.
        fz_clear_pixmap(ctx, pix);
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        if (whole)
            fz_run_page(ctx, reinterpret_cast<fz_page*>(p->page), dev, p->ctm, nullptr);
        else
            fz_run_display_list(ctx, p->list, dev, p->ctm, fz_rect_from_irect(band), nullptr);
        // Closing finishes pending drawing and can itself fail, so it belongs inside the try;
        // dropping the device alone would not do it.
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) { fz_drop_device(ctx, dev); }
    fz_catch(ctx) { failed = true; }
    // A different component count would make the copy below misread the pixels. Testing failed
    // first matters, as pix may still be null after an error.
    if (!failed && static_cast<size_t>(fz_pixmap_components(ctx, pix)) != m_plates.size())
        failed = true;
    if (!failed) {
        const unsigned char* samples = fz_pixmap_samples(ctx, pix);
        const ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
        for (int r = 0; r < rows; ++r)
            std::memcpy(out + r * rowBytes, samples + r * stride, rowBytes);
    }
    // Freed before the throw, since no destructor owns the pixmap.
    fz_drop_pixmap(ctx, pix);
    if (failed) throw Error("MuPDF cannot render the page");
}

}  // namespace host::sep
