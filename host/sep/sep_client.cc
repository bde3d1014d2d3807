// host::sep's renderers as the rendering module has them: each forwards to
// the separations module (host/sep/sep_module.h), loaded from beside the
// rendering module the first time a document or renderer is made.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "host/core/module_open.h"
#include "host/sep/plane_renderer.h"
#include "host/sep/sep_module.h"
#include "host/sep/separations.h"

namespace host::sep {
namespace {

// Passes its own address to moduleBeside, so the place searched follows the binary this function
// is linked into, not the host program's path.
const SepModule* load() {
    const char* what = "separations module";
    return openModule<SepModule, ModuleMissing>(
        moduleBeside<ModuleMissing>(reinterpret_cast<const void*>(&load), kSepModuleFile, what),
        kSepModuleEntry, kSepModuleVersion, what);
}

// Loaded once; a failed load is tried again at the next call.
const SepModule& module() {
    // An exception leaving load() leaves the static uninitialised, which is what allows the retry;
    // threads that arrive during the first load wait for it.
    static const SepModule* loaded = load();
    return *loaded;
}

// A handle of the module, dropped by `drop` unless it is taken.
struct Held {
    void* handle;
    void (*drop)(void*);
    ~Held() {
        if (handle) drop(handle);
    }
    // Leaves null behind, so the destructor then has nothing to drop.
    void* take() { return std::exchange(handle, nullptr); }
};

}  // namespace

// Document, Page and PlaneRenderer are defined here with Impls that hold only a module handle. The
// module defines the same classes over MuPDF, so one binary can link only one of the two sets.
struct Document::Impl {
    const SepModule& mod;
    void* doc;
    ~Impl() { mod.dropDocument(doc); }
};

// The page inside the module uses its document's MuPDF context, even while being dropped, so a
// Page must be destroyed before its Document.
struct Page::Impl {
    const SepModule& mod;
    void* page;
    ~Impl() { mod.dropPage(page); }
};

struct PlaneRenderer::Impl {
    const SepModule& mod;
    void* renderer;
    ~Impl() { mod.dropRenderer(renderer); }
};

Document::Document(const std::string& path, const std::string* bytes) {
    const SepModule& mod = module();
    Held doc{mod.openDocument(path, bytes), mod.dropDocument};
    // If this allocation throws, Held still owns the handle and drops it; take() comes only once
    // Impl is in charge, so the handle is dropped exactly once.
    m.reset(new Impl{mod, doc.handle});
    doc.take();
}

Document::~Document() = default;

int Document::pageCount() const { return m->mod.documentPages(m->doc); }

std::unique_ptr<Page> Document::page(int index, double ppi) {
    PageShape shape;
    Held page{m->mod.openPage(m->doc, index, ppi, &shape), m->mod.dropPage};
    auto impl = std::unique_ptr<Page::Impl>(new Page::Impl{m->mod, page.handle});
    // From here impl owns the handle, so a throw while the Page is being built still drops it.
    page.take();
    // Plates and dimensions are kept on this side, so the Page's getters never call the module;
    // only render() does.
    return std::make_unique<Page>(std::move(impl), std::move(shape.plates), shape.width,
                                  shape.height, shape.left, shape.bottom, shape.top);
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
    m->mod.renderRows(m->page, firstRow, rows, out);
}

PlaneRenderer::PlaneRenderer(const std::string& path, const std::string* bytes) {
    const SepModule& mod = module();
    Held renderer{mod.openRenderer(path, bytes), mod.dropRenderer};
    m.reset(new Impl{mod, renderer.handle});
    renderer.take();
}

PlaneRenderer::~PlaneRenderer() = default;

int PlaneRenderer::pageCount() const { return m->mod.rendererPages(m->renderer); }

Planes PlaneRenderer::render(int index, double ppi, bool overprint) {
    // The Planes come back by value with their own samples, so they outlive the renderer.
    return m->mod.renderPlanes(m->renderer, index, ppi, overprint);
}

}  // namespace host::sep
