// The content tables over the cached page models.
//
// A handle is one 64-bit value: the model's number in the upper 32 bits,
// a tag (content list, element, colour space) in bits 28-31 and the index
// plus one below. Models live in a vector indexed by their number; a model
// dropped from the cache leaves an empty slot, so its handles are refused.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "host/core/host_core.h"
#include "host/cos/cos_object.h"
#include "host/pd/pd_document.h"
#include "host/pde/content_dump.h"
#include "host/pde/content_model.h"
#include "host/pde/host_pde.h"

namespace host::pde {
namespace {

// Tags start at 1, so a handle whose tag bits are all zero matches no kind, and resolve can tell
// the three kinds of handle apart although all are made the same way.
enum : std::uint64_t { kTagList = 1, kTagElement = 2, kTagSpace = 3 };
// Covers the low 28 bits. The index is stored plus one, so a zero here means that no index was
// given.
constexpr std::uint64_t kIndexMask = (std::uint64_t(1) << 28) - 1;

// One numbered place for a model. The document's id is kept beside it so that a bare colour space
// handle can lead back to the document it came from.
struct Slot {
    std::shared_ptr<const Model> model;
    ASUns32 cosId = 0;  // the document the model belongs to
};

// What the cache knows of one page. A rebuild keeps the entry but gives it a new slot number, so
// handles made before the rebuild are not carried over.
struct CacheEntry {
    std::uint64_t revision = 0;
    std::uint32_t number = 0;  // the model's slot
    // Acquires less releases. Above zero it keeps trim from choosing the entry, but it does not
    // stop a rebuild after a revision change, nor forgetDocument.
    int acquired = 0;
    std::uint64_t lastUse = 0;  // the cache's clock at the last acquire or build
    std::size_t bytes = 0;      // what the model holds, about
};

struct Cache {
    // Grows only. Since a number is not given out twice, an old handle can meet an empty slot but
    // not somebody else's model.
    std::vector<Slot> slots = std::vector<Slot>(1);  // slot 0 is never used
    // (Cos document id, page number) -> entry
    std::map<std::pair<ASUns32, int>, CacheEntry> pages;
    std::uint64_t clock = 0;
};

// The memory a model holds, about: its vectors' storage.
std::size_t modelBytes(const Model& m) {
    // Capacity rather than size, because spare room in a vector is memory too. Storage that the
    // items themselves point to is not counted.
    std::size_t n = m.elements.capacity() * sizeof(Element) + m.runs.capacity() * sizeof(Run) +
                    m.spaces.capacity() * sizeof(ColorSpace) +
                    m.lists.capacity() * sizeof(std::vector<std::uint32_t>);
    for (const auto& l : m.lists) n += l.capacity() * sizeof(std::uint32_t);
    return n;
}

Cache& cache() {
    static Cache c;
    return c;
}

// Empties the slot but leaves it in place, so the other numbers keep their meaning. The page entry
// is left for the caller to erase or refill. The model itself lives on while a pointer returned by
// pageModel still holds it.
void drop(std::uint32_t number) { cache().slots[number].model.reset(); }

// Drops the entries of documents that are no longer open.
void dropClosed() {
    Cache& c = cache();
    for (auto it = c.pages.begin(); it != c.pages.end();) {
        bool open = true;
        // fromId raises HostError for an id it cannot find, and that is the test for a closed
        // document. Its entries go even if they are still acquired.
        try {
            host::cos::fromId(it->first.first);
        } catch (const HostError&) {
            open = false;
        }
        if (open) {
            ++it;
        } else {
            drop(it->second.number);
            it = c.pages.erase(it);
        }
    }
}

// Drops the least recently used models that no caller holds until at
// most kMaxCachedPages are kept and they hold at most kMaxCachedBytes;
// `keep`, the one just built, stays.
// An entry no caller holds goes with its model, so that the entries stay
// as few as the models.
void trim(const CacheEntry& keep) {
    Cache& c = cache();
    for (;;) {
        // Counted afresh each round, since each round drops one model and changes both totals.
        std::size_t count = 0, bytes = 0;
        auto oldest = c.pages.end();
        for (auto it = c.pages.begin(); it != c.pages.end(); ++it) {
            const CacheEntry& e = it->second;
            // An entry whose build failed has no model, so it neither counts towards the limits
            // nor is picked.
            if (!c.slots[e.number].model) continue;
            ++count;
            bytes += e.bytes;
            // The kept entry is told by its address, which works because map entries do not move.
            if (&e != &keep && e.acquired == 0 &&
                (oldest == c.pages.end() || e.lastUse < oldest->second.lastUse))
                oldest = it;
        }
        // Also ends when nothing may be dropped, so acquired models can hold the cache above its
        // limits.
        if ((count <= kMaxCachedPages && bytes <= kMaxCachedBytes) || oldest == c.pages.end())
            return;
        drop(oldest->second.number);
        c.pages.erase(oldest);
    }
}

// Returns the page's entry with a current model in its slot, building one if needed. The reference
// points into the map and holds until that entry is erased, which a later call for another page
// may do through trim.
CacheEntry& entryFor(host::pd::Document* doc, int page) {
    if (!doc) host::raise(hostErrBadParm);
    if (page < 0 || page >= doc->pageCount()) host::raise(pdErrBadPageNumber);
    Cache& c = cache();
    const ASUns32 cosId = doc->cos().id();
    const std::uint64_t revision = host::pd::revision(doc);
    auto [it, fresh] = c.pages.try_emplace({cosId, page});
    CacheEntry& e = it->second;
    // Only a page new to the cache triggers the sweep for closed documents, so repeated lookups do
    // not pay for it.
    if (fresh) dropClosed();
    e.lastUse = ++c.clock;
    // The last test also covers a build that raised: the entry then stays behind with an empty
    // slot (slot 0 if it was new), and the next call tries again.
    if (fresh || e.revision != revision || !c.slots[e.number].model) {
        // The outdated model goes before the new one is built, so its handles are refused even if
        // the build raises.
        if (!fresh) drop(e.number);
        auto model = std::make_shared<const Model>(interpretPage(doc->page(page)));
        // The number has to fit the 32 bits a handle has for it.
        if (c.slots.size() >= std::numeric_limits<std::uint32_t>::max())
            host::raise(hostErrNoMemory);
        e.bytes = modelBytes(*model);
        // This may move the slots in memory, so a Slot pointer or reference must not be kept
        // across a build.
        c.slots.push_back({std::move(model), cosId});
        e.number = std::uint32_t(c.slots.size() - 1);
        e.revision = revision;
        // Must come last: trim looks at the entry's number and bytes, which have to describe the
        // new model by then.
        trim(e);
    }
    return e;
}

// Packs the three parts into a pointer-sized value that is not an address and must not be
// dereferenced. Number 5, kTagElement and index 0 give 0x520000001: 5 in the upper half, tag 2,
// then 0 + 1. The index plus one must fit in 28 bits.
template <class H>
H makeHandle(std::uint32_t number, std::uint64_t tag, std::size_t index) {
    const std::uint64_t v =
        (std::uint64_t(number) << 32) | (tag << 28) | (std::uint64_t(index + 1) & kIndexMask);
    return reinterpret_cast<H>(static_cast<std::uintptr_t>(v));
}

// A decoded handle. Both pointers are borrowed from the cache and are meant for use within the one
// call that resolved them.
struct Resolved {
    const Model* model;
    const Slot* slot;
    std::uint32_t number;
    std::size_t index;
};

// The way back from makeHandle, and the check that the table functions rely on. A null handle, a
// wrong tag, an unknown number, an emptied slot and an index past the end all raise
// hostErrBadParm.
template <class H>
Resolved resolve(H handle, std::uint64_t tag) {
    const auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    const auto number = std::uint32_t(v >> 32);
    const std::size_t raw = v & kIndexMask;
    Cache& c = cache();
    if (((v >> 28) & 0xF) != tag || raw == 0 || number == 0 || number >= c.slots.size() ||
        !c.slots[number].model)
        host::raise(hostErrBadParm);
    const Model* m = c.slots[number].model.get();
    const std::size_t index = raw - 1;
    // The tag decides which of the model's vectors the index refers to, so the bound is taken from
    // that same vector.
    const std::size_t limit = tag == kTagList      ? m->lists.size()
                              : tag == kTagElement ? m->elements.size()
                                                   : m->spaces.size();
    if (index >= limit) host::raise(hostErrBadParm);
    return {m, &c.slots[number], number, index};
}

// Callers that also need the model's runs or spaces, or the number to make further handles, pass
// `r` to get the resolved handle along with the element.
const Element& element(PDEObject obj, Resolved* r = nullptr) {
    Resolved x = resolve(obj, kTagElement);
    if (r) *r = x;
    return x.model->elements[x.index];
}

// Kind-specific fields such as runCount or paintOp are read through here, so a handle to another
// kind of element raises instead of giving a meaningless value.
const Element& elementOfKind(PDEObject obj, ASInt32 kind, Resolved* r = nullptr) {
    const Element& e = element(obj, r);
    if (e.kind != kind) host::raise(hostErrBadParm);
    return e;
}

// Rounds to the nearest fixed step and saturates at the ends of the range; casting a double that
// does not fit would be undefined.
ASFixed fixed(double v) {
    const double f = std::round(v * fixedOne);
    return static_cast<ASFixed>(std::clamp(f, double(std::numeric_limits<ASFixed>::min()),
                                           double(std::numeric_limits<ASFixed>::max())));
}

// The order is left, top, right, bottom, so ury comes before lly.
ASFixedRect fixedRect(const Box& b) {
    return {fixed(b.llx), fixed(b.ury), fixed(b.urx), fixed(b.lly)};
}

// Points on the edge count as inside. A box without width or height contains nothing, not even a
// point on it.
bool contains(const Box& b, ASFixedPoint p) {
    const double x = double(p.h) / fixedOne, y = double(p.v) / fixedOne;
    return b.urx > b.llx && b.ury > b.lly && x >= b.llx && x <= b.urx && y >= b.lly && y <= b.ury;
}

// A space index that is negative or past the model's spaces leaves the space handle null; the
// components are copied either way.
PDEColorSpec spec(const Resolved& r, const Color& c) {
    PDEColorSpec s{};
    if (c.space >= 0 && size_t(c.space) < r.model->spaces.size())
        s.space = makeHandle<PDEColorSpace>(r.number, kTagSpace, size_t(c.space));
    std::copy(std::begin(c.comps), std::end(c.comps), s.value.color);
    return s;
}

// `size` is the caller's size of the structure. A caller with a shorter one gets only the leading
// fields, and bytes beyond ours are left untouched.
void copyState(const Resolved& r, const GState& gs, PDEGraphicState* out, size_t size) {
    if (!out) host::raise(hostErrBadParm);
    PDEGraphicState s{};
    s.fillColorSpec = spec(r, gs.fill);
    s.strokeColorSpec = spec(r, gs.stroke);
    s.lineWidth = fixed(gs.lineWidth);
    // Miter limit, flatness and both opacities are constants here, not values taken from the page.
    s.miterLimit = 10 * fixedOne;
    s.flatness = fixedOne;
    s.fillOverprint = gs.fillOverprint;
    s.strokeOverprint = gs.strokeOverprint;
    s.fillOpacity = s.strokeOpacity = fixedOne;
    std::memcpy(static_cast<void*>(out), &s, std::min(size, sizeof s));
}

// `r` must not be null, as the run is found through the model it receives. Runs of all text
// elements share one vector: with firstRun 10 and runCount 3, index 2 reads run 12 and index 3
// raises.
const Run& run(PDEObject text, ASInt32 index, Resolved* r) {
    const Element& e = elementOfKind(text, kPDEText, r);
    if (index < 0 || std::uint32_t(index) >= e.runCount) host::raise(hostErrBadParm);
    return r->model->runs[e.firstRun + std::uint32_t(index)];
}

const PagePDEContentHFT kPagePDEContent = {
    .size = sizeof(PagePDEContentHFT),
    .PDPageAcquirePDEContent =
        [](PDPage page, ASExtension) {
            return host::guarded([&] {
                host::pd::PageRef p = host::pd::pageFromHandle(page);
                CacheEntry& e = entryFor(p.doc, p.number);
                // Counted only once the model is there, so an acquire that raises needs no
                // release.
                ++e.acquired;
                // List 0 is the one a page's content handle stands for; nested lists are reached
                // through containers and forms.
                return makeHandle<PDEContent>(e.number, kTagList, 0);
            });
        },
    .PDPageReleasePDEContent =
        [](PDPage page, ASExtension) {
            return host::guarded([&]() -> ASInt32 {
                host::pd::PageRef p = host::pd::pageFromHandle(page);
                // Looks the entry up directly instead of through entryFor, so a release does not
                // build a model. Reaching zero frees nothing at once; the entry merely becomes one
                // that trim may drop.
                auto it = cache().pages.find({p.doc->cos().id(), p.number});
                if (it == cache().pages.end() || it->second.acquired == 0)
                    host::raise(hostErrBadParm);
                return --it->second.acquired;
            });
        },
};

const PDFEditReadHFT kPDFEditRead = {
    .size = sizeof(PDFEditReadHFT),
    .PDEContentGetNumElems =
        [](PDEContent content) {
            return host::guarded([&] {
                Resolved r = resolve(content, kTagList);
                return ASInt32(r.model->lists[r.index].size());
            });
        },
    .PDEContentGetElem =
        [](PDEContent content, ASInt32 index) {
            return host::guarded([&] {
                Resolved r = resolve(content, kTagList);
                const std::vector<std::uint32_t>& list = r.model->lists[r.index];
                if (index < 0 || std::size_t(index) >= list.size()) host::raise(hostErrBadParm);
                // A list holds indexes into the model's elements, so the handle names the element
                // itself and not its position in this list.
                return makeHandle<PDEObject>(r.number, kTagElement, list[size_t(index)]);
            });
        },
    .PDEObjectGetType =
        [](PDEObject obj) { return host::guarded([&] { return element(obj).kind; }); },
    .PDEElementGetBBox =
        [](PDEObject elem, ASFixedRect* bbox) {
            host::guarded([&] {
                const Element& e = element(elem);
                if (!bbox) host::raise(hostErrBadParm);
                *bbox = fixedRect(e.box);
            });
        },
    .PDEElementGetGState =
        [](PDEObject elem, PDEGraphicState* state, size_t size) {
            host::guarded([&] {
                Resolved r;
                const Element& e = element(elem, &r);
                copyState(r, e.gs, state, size);
            });
        },
    .PDEElementIsAtPoint =
        [](PDEObject elem, ASFixedPoint point) {
            return host::guarded([&]() -> ASBool {
                Resolved r;
                const Element& e = element(elem, &r);
                if (e.kind != kPDEText) return contains(e.box, point);
                // A text element lies at a point only where one of its
                // runs does: the gaps of a column show what lies below.
                for (std::uint32_t i = 0; i < e.runCount; ++i)
                    if (contains(r.model->runs[e.firstRun + i].box, point)) return true;
                return false;
            });
        },
    .PDETextGetNumRuns =
        [](PDEObject text) {
            return host::guarded([&] { return ASInt32(elementOfKind(text, kPDEText).runCount); });
        },
    .PDETextRunGetGState =
        [](PDEObject text, ASInt32 index, PDEGraphicState* state, size_t size) {
            host::guarded([&] {
                Resolved r;
                const Run& ru = run(text, index, &r);
                copyState(r, ru.gs, state, size);
            });
        },
    .PDETextRunIsAtPoint =
        [](PDEObject text, ASInt32 index, ASFixedPoint point) {
            return host::guarded([&]() -> ASBool {
                Resolved r;
                return contains(run(text, index, &r).box, point);
            });
        },
    .PDETextRunGetBBox =
        [](PDEObject text, ASInt32 index, ASFixedRect* bbox) {
            host::guarded([&] {
                Resolved r;
                const Run& ru = run(text, index, &r);
                if (!bbox) host::raise(hostErrBadParm);
                *bbox = fixedRect(ru.box);
            });
        },
    .PDEPathGetPaintOp =
        [](PDEObject path) {
            return host::guarded([&] { return elementOfKind(path, kPDEPath).paintOp; });
        },
    .PDEImageGetColorSpace =
        [](PDEObject image) {
            return host::guarded([&]() -> PDEColorSpace {
                Resolved r;
                const Element& e = elementOfKind(image, kPDEImage, &r);
                // An image without a colour space is a normal answer, given as a null handle and
                // not as an error.
                if (e.imageSpace < 0) return nullptr;
                return makeHandle<PDEColorSpace>(r.number, kTagSpace, size_t(e.imageSpace));
            });
        },
    .PDEContainerGetContent =
        [](PDEObject container) {
            return host::guarded([&] {
                Resolved r;
                const Element& e = elementOfKind(container, kPDEContainer, &r);
                return makeHandle<PDEContent>(r.number, kTagList, size_t(e.list));
            });
        },
    .PDEColorSpaceGetName =
        [](PDEColorSpace space) {
            return host::guarded([&] {
                Resolved r = resolve(space, kTagSpace);
                return r.model->spaces[r.index].atom;
            });
        },
    .PDEColorSpaceGetCosObj =
        [](PDEColorSpace space) {
            return host::guarded([&] {
                Resolved r = resolve(space, kTagSpace);
                const ColorSpace& cs = r.model->spaces[r.index];
                // Converted on first request and then kept in the model, so later calls return the
                // same object. The flag is set after the conversion, so one that raises is tried
                // again next time.
                if (!cs.haveCos) {
                    cs.cos = host::cos::toCos(host::cos::fromId(r.slot->cosId), cs.obj);
                    cs.haveCos = true;
                }
                return cs.cos;
            });
        },
    .PDEFormGetContent =
        [](PDEObject form) {
            return host::guarded([&] {
                Resolved r;
                const Element& e = elementOfKind(form, kPDEForm, &r);
                // A negative list means that the form has no content list to hand out.
                if (e.list < 0) host::raise(hostErrBadParm);
                return makeHandle<PDEContent>(r.number, kTagList, size_t(e.list));
            });
        },
};

const PDFEditWriteHFT kPDFEditWrite = {.size = sizeof(PDFEditWriteHFT)};

}  // namespace

const PagePDEContentHFT* pagePDEContentTable() { return &kPagePDEContent; }
const PDFEditReadHFT* pdfEditReadTable() { return &kPDFEditRead; }
const PDFEditWriteHFT* pdfEditWriteTable() { return &kPDFEditWrite; }

// Returns a shared pointer, so the model outlives its removal from the cache. The acquired count
// is not touched.
std::shared_ptr<const Model> pageModel(host::pd::Document* doc, int page) {
    return cache().slots[entryFor(doc, page).number].model;
}

// Holds the model for as long as it is being written. What could be interpreted is dumped even
// when the returned error text is not empty.
std::string dumpPage(host::pd::Document* doc, int page, std::ostream& out) {
    const std::shared_ptr<const Model> m = pageModel(doc, page);
    dump(*m, out);
    return m->error;
}

// Drops all pages of the document, acquired or not, after which their handles are refused. The
// document must still be alive, since its id is read here.
void forgetDocument(host::pd::Document* doc) {
    if (!doc) return;
    Cache& c = cache();
    const ASUns32 id = doc->cos().id();
    for (auto it = c.pages.begin(); it != c.pages.end();) {
        if (it->first.first == id) {
            drop(it->second.number);
            it = c.pages.erase(it);
        } else {
            ++it;
        }
    }
}

// Slots and clock are kept, so numbers go on from where they were and handles from before the
// reset stay refused.
void resetForTests() {
    Cache& c = cache();
    for (auto& [key, e] : c.pages) drop(e.number);
    c.pages.clear();
}

}  // namespace host::pde
