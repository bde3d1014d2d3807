// host::sep's renderers as the rendering module has them: each forwards to
// the separations module (host/sep/sep_module.h), loaded from beside the
// rendering module the first time a document or renderer is made.
#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "host/sep/plane_renderer.h"
#include "host/sep/sep_module.h"
#include "host/sep/separations.h"

namespace host::sep {
namespace {

const SepModule* load() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&load), &self) || !self.dli_fname)
        throw ModuleMissing("the separations module cannot be found");
    const std::filesystem::path path =
        std::filesystem::path(self.dli_fname).parent_path() / kSepModuleFile;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw ModuleMissing("the separations module is missing: " + path.string());
    // Every symbol bound now: a module that does not fit fails here.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw ModuleMissing(std::string("cannot load ") + dlerror());
    using Entry = const SepModule* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, kSepModuleEntry));
    const SepModule* module = entry ? entry() : nullptr;
    if (!module || module->version != kSepModuleVersion)
        throw ModuleMissing(path.string() + " is not pdfhost's separations module");
    return module;
}

// Loaded once; a failed load is tried again at the next call.
const SepModule& module() {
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
    void* take() { return std::exchange(handle, nullptr); }
};

}  // namespace

struct Document::Impl {
    const SepModule& mod;
    void* doc;
    ~Impl() { mod.dropDocument(doc); }
};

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
    m.reset(new Impl{mod, doc.handle});
    doc.take();
}

Document::~Document() = default;

int Document::pageCount() const { return m->mod.documentPages(m->doc); }

std::unique_ptr<Page> Document::page(int index, double ppi) {
    PageShape shape;
    Held page{m->mod.openPage(m->doc, index, ppi, &shape), m->mod.dropPage};
    auto impl = std::unique_ptr<Page::Impl>(new Page::Impl{m->mod, page.handle});
    page.take();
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
    return m->mod.renderPlanes(m->renderer, index, ppi, overprint);
}

}  // namespace host::sep
