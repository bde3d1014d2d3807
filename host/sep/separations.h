// A PDF page rendered as its separations: one plane per plate, the four
// process plates and then each spot ink the page paints, each sample the
// amount of ink (0 none, 255 full). Rendered by MuPDF.
//
// Used by the print job to flatten pages with transparency without losing
// a plate; meant as well for a separations preview and ink coverage.
//
// Not thread-safe: one document and its pages are used by one thread.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace host::sep {

// What the renderer could not do (the document or page unreadable).
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Plate {
    std::string name;           // Cyan, Magenta, Yellow, Black, then the spot ink's name
    std::array<float, 4> cmyk;  // the plate's ink as process colours, 0..1
};

// pdfhost's rendering module reaches the renderers through a module of
// their own (host/sep/sep_module.h): that module could not be loaded (an
// install without it, or of another build). Not an Error: no document is
// at fault.
struct ModuleMissing : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Page;

class Document {
public:
    // The PDF file at `path`, or, when `bytes` is not null, the PDF in
    // those bytes (which must outlive the document). Raises Error.
    Document(const std::string& path, const std::string* bytes);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    int pageCount() const;
    // Page `index` (0-based) at `ppi` pixels per inch, over its crop box
    // in the page's own space: not turned by its rotation, the first row
    // the top (the crop box's greatest y). Raises Error.
    std::unique_ptr<Page> page(int index, double ppi);

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

class Page {
public:
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    const std::vector<Plate>& plates() const { return m_plates; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The crop box's lower left corner and upper right y, in the page's
    // space, in points; a pixel is 72 / ppi points square.
    double left() const { return m_left; }
    double bottom() const { return m_bottom; }
    double top() const { return m_top; }

    // Renders rows [firstRow, firstRow + rows) into `out`: rows * width() *
    // plates().size() bytes, pixel by pixel, the plates of a pixel in
    // order. Raises Error.
    void render(int firstRow, int rows, unsigned char* out);

    struct Impl;
    Page(std::unique_ptr<Impl> impl, std::vector<Plate> plates, int width, int height, double left,
         double bottom, double top);

private:
    std::unique_ptr<Impl> m;
    std::vector<Plate> m_plates;
    int m_width, m_height;
    double m_left, m_bottom, m_top;
};

}  // namespace host::sep
