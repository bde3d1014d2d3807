// Whole pages rendered as their separations for the window's preview and
// coverage, with overprint honoured (each ink lays its plates over what is
// there) or not (each ink knocks out every other plate where it paints).
// On MuPDF, like host::sep::Page, with the same plates and the same
// raster: the page's own space, the first row the top of its crop box.
//
// Not thread-safe: a renderer belongs to one thread.
#pragma once

#include <memory>
#include <string>

#include "host/sep/plates.h"

namespace host::sep {

class PlaneRenderer {
public:
    // The PDF file at `path`, or, when `bytes` is not null, the PDF in those
    // bytes (which must outlive the renderer). Raises Error.
    PlaneRenderer(const std::string& path, const std::string* bytes);
    ~PlaneRenderer();
    PlaneRenderer(const PlaneRenderer&) = delete;
    PlaneRenderer& operator=(const PlaneRenderer&) = delete;

    int pageCount() const;
    // Page `index` (0-based) at `ppi`. Raises Error.
    Planes render(int index, double ppi, bool overprint);

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

}  // namespace host::sep
