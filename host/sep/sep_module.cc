// The separations module's entry (host/sep/sep_module.h): the table over
// host/sep's own renderers.
#include "host/sep/sep_module.h"

#include <memory>

#include "host/sep/plane_renderer.h"
#include "host/sep/separations.h"

namespace host::sep {
namespace {

// The caller owns the returned object and must hand it back to dropDocument. If the constructor
// throws, nothing is left to drop and the error passes through to the caller.
void* openDocument(const std::string& path, const std::string* bytes) {
    return new Document(path, bytes);
}

void dropDocument(void* doc) { delete static_cast<Document*>(doc); }

int documentPages(void* doc) { return static_cast<Document*>(doc)->pageCount(); }

void* openPage(void* doc, int index, double ppi, PageShape* shape) {
    // Held by unique_ptr while the shape is filled, because copying the plates can throw;
    // release() gives the page away only after that.
    std::unique_ptr<Page> page = static_cast<Document*>(doc)->page(index, ppi);
    *shape = {page->plates(), page->width(),  page->height(),
              page->left(),   page->bottom(), page->top()};
    return page.release();
}

void dropPage(void* page) { delete static_cast<Page*>(page); }

void renderRows(void* page, int firstRow, int rows, unsigned char* out) {
    static_cast<Page*>(page)->render(firstRow, rows, out);
}

void* openRenderer(const std::string& path, const std::string* bytes) {
    return new PlaneRenderer(path, bytes);
}

void dropRenderer(void* renderer) { delete static_cast<PlaneRenderer*>(renderer); }

int rendererPages(void* renderer) { return static_cast<PlaneRenderer*>(renderer)->pageCount(); }

Planes renderPlanes(void* renderer, int index, double ppi, bool overprint) {
    return static_cast<PlaneRenderer*>(renderer)->render(index, ppi, overprint);
}

// The entries are matched to SepModule by position. The three drop functions share one signature,
// as do the two page counts, so swapping them would compile and then delete or read an object as
// the wrong type.
constexpr SepModule kModule{
    kSepModuleVersion, &openDocument, &dropDocument, &documentPages, &openPage,     &dropPage,
    &renderRows,       &openRenderer, &dropRenderer, &rendererPages, &renderPlanes,
};

}  // namespace
}  // namespace host::sep

// C linkage keeps the symbol equal to kSepModuleEntry, the name the loader asks for.
extern "C" __attribute__((visibility("default"))) const host::sep::SepModule* pdfhostSepModule() {
    return &host::sep::kModule;
}
