#include "analysis/page_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "analysis/alternate.h"
#include "analysis/tint_transform.h"

namespace {

struct Atoms {
    ASAtom colorSpace, separation, deviceN, colorants, cmykParent, indexed, pattern, xObject,
        shading, extGState, subtype, form, image, resources, patternType, sMask, g, annots, f, ap,
        n, all, none;
};
const Atoms& atoms() {
    static const Atoms a{
        ASAtomFromString("ColorSpace"),  ASAtomFromString("Separation"),
        ASAtomFromString("DeviceN"),     ASAtomFromString("Colorants"),
        ASAtomFromString("CMYKParent"),  ASAtomFromString("Indexed"),
        ASAtomFromString("Pattern"),     ASAtomFromString("XObject"),
        ASAtomFromString("Shading"),     ASAtomFromString("ExtGState"),
        ASAtomFromString("Subtype"),     ASAtomFromString("Form"),
        ASAtomFromString("Image"),       ASAtomFromString("Resources"),
        ASAtomFromString("PatternType"), ASAtomFromString("SMask"),
        ASAtomFromString("G"),           ASAtomFromString("Annots"),
        ASAtomFromString("F"),           ASAtomFromString("AP"),
        ASAtomFromString("N"),           ASAtomFromString("All"),
        ASAtomFromString("None"),
    };
    return a;
}

ObjectKey_t objectKeyOf(CosObj obj) { return {obj.doc, obj.num, obj.gen, obj.kind}; }

// The state of one collection.
struct Decoder {
    explicit Decoder(PageInfo_t* page) : info(page) {}
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    PageInfo_t* info;
    // Every DeviceN space entered so far, finished or not: meeting one again
    // is either a cycle or a repeat that could only give duplicates.
    std::vector<CosObj> entered;
    int depth = 0;  // DeviceN spaces being decoded, one inside the other
    // The objects of the resource graph visited: the scan's, or this
    // collection's own.
    std::set<ObjectKey_t> ownVisited;
    std::set<ObjectKey_t>* visited = &ownVisited;
    size_t* visits = nullptr;
    size_t ownVisits = 0;
};

// Marks `obj` visited; false when it was already, or when the scan has
// visited as many objects as it may.
bool firstVisit(Decoder& d, CosObj obj) {
    if (*d.visits >= kMaxVisitedObjects) return false;
    if (!d.visited->insert(objectKeyOf(obj)).second) return false;
    ++*d.visits;
    return true;
}

void classify(Decoder& d, CosObj key, CosObj space);

ASBool classifyEntry(CosObj key, CosObj value, void* clientData) {
    Decoder& d = *static_cast<Decoder*>(clientData);
    const int depth = d.depth;
    try {
        classify(d, key, value);
    } catch (const HostError& e) {
        // A malformed name (a stray '#', or "#00" kept as a NUL byte) in the
        // key, family, colorant or alternate: the host cannot make an atom
        // of it, and that one entry is refused like any other bad one.
        if (e.code != cosErrExpectedName) throw;
        d.depth = depth;
    }
    return true;  // one bad entry never ends the enumeration
}

void classifyEntries(Decoder& d, CosObj dict) {
    if (CosObjGetType(dict) != CosDict) return;
    ASCallback proc = ASCallbackCreateProto<CosObjEnumProc>(classifyEntry);
    try {
        CosObjEnum(dict, proc, &d);
    } catch (...) {
        ASCallbackDestroy(proc);
        throw;
    }
    ASCallbackDestroy(proc);
}

bool isName(CosObj obj, ASAtom name) {
    return CosObjGetType(obj) == CosName && CosNameValue(obj) == name;
}

void addRecord(Decoder& d, CosObj key, const char* name, ASAtom atom, const float cmyk[4]);

// What a Separation space gives by itself, whatever page it is on: false
// when it is refused. With `listed` a name already on the page's list is
// refused before the tint transform is read.
bool decodeSeparationSpace(const PageInfo_t* listed, CosObj array, SpaceResult& out) {
    if (!isName(CosArrayGet(array, 0), atoms().separation)) return false;
    CosObj colorantObj = CosArrayGet(array, 1);
    if (CosObjGetType(colorantObj) != CosName) return false;
    out.atom = CosNameValue(colorantObj);
    const char* spelled = ASAtomGetString(out.atom);
    // A name longer than a record holds is refused, not cut: two colours
    // that differ only past the cut would otherwise become one record.
    if (std::strlen(spelled) >= kSpotNameSize) return false;
    std::strcpy(out.name, spelled);
    if (std::strcmp(out.name, "All") == 0 || std::strcmp(out.name, "None") == 0) return false;
    if (listed && pageInfoHasName(listed, out.name)) return false;
    const Alternate_t alt = alternateOf(CosArrayGet(array, 2));
    if (alt.kind == AlternateKind::None) return false;
    std::vector<double> outputs;
    if (!tintEvaluateAt(CosArrayGet(array, 3), 1.0, outputs)) return false;
    return alternateToCmyk(alt, outputs, out.cmyk);
}

void decodeSeparation(Decoder& d, CosObj key, CosObj array) {
    SpaceResult found{};
    bool ok;
    if (d.info->cache) {
        // A space shared by many pages is decoded once per scan.
        const ObjectKey_t id = objectKeyOf(array);
        auto hit = d.info->cache->separations.find(id);
        if (hit == d.info->cache->separations.end()) {
            found.ok = decodeSeparationSpace(nullptr, array, found);
            hit = d.info->cache->separations.emplace(id, found).first;
        }
        found = hit->second;
        ok = found.ok && !pageInfoHasName(d.info, found.name);
    } else {
        ok = decodeSeparationSpace(d.info, array, found);
    }
    if (!ok) return;
    addRecord(d, key, found.name, found.atom, found.cmyk);
}

// The atom of the name object `key`, within the scan's budget of key atoms.
ASAtom keyAtom(Decoder& d, CosObj key, ASAtom colorant) {
    ScanCache_t* scan = d.info->cache;
    if (!scan) return CosNameValue(key);
    if (scan->keys.size() >= kMaxScanKeyAtoms) return ASAtomNull;
    const ASAtom atom = CosNameValue(key);
    if (atom != colorant) scan->keys.insert(atom);
    return atom;
}

void addRecord(Decoder& d, CosObj key, const char* name, ASAtom atom, const float cmyk[4]) {
    if (ScanCache_t* scan = d.info->cache) {
        if (scan->full) return;
        if (!spotIsProcessName(name) && !scan->met.count(name)) {
            if (scan->room == 0) {
                scan->full = true;
                return;
            }
            --scan->room;
            scan->met.insert(name);
        }
    }
    const ASAtom csName =
        CosObjGetType(key) == CosName ? keyAtom(d, key, atom) : atoms().cmykParent;
    d.info->separations.push_back(std::make_unique<SepInfo_t>(name, cmyk, csName));
    d.info->names.insert(d.info->separations.back()->name);
}

// A DeviceN space without "Colorants": each of its colorants that is not a
// process colour, All or None, with the tint transform evaluated with that
// component at 1 and the others at 0, read through the alternate.
void decodeDeviceNNames(Decoder& d, CosObj key, CosObj array) {
    CosObj names = CosArrayGet(array, 1);
    if (CosObjGetType(names) != CosArray) return;
    const ASInt32 count = CosArrayLength(names);
    if (count < 1 || static_cast<size_t>(count) > kMaxFunctionOutputs) return;
    const Alternate_t alt = alternateOf(CosArrayGet(array, 2));
    if (alt.kind == AlternateKind::None) return;
    CosObj fn = CosArrayGet(array, 3);
    for (ASInt32 i = 0; i < count; ++i) {
        CosObj nameObj = CosArrayGet(names, i);
        if (CosObjGetType(nameObj) != CosName) continue;
        const ASAtom atom = CosNameValue(nameObj);
        const char* spelled = ASAtomGetString(atom);
        if (std::strlen(spelled) >= kSpotNameSize) continue;
        if (std::strcmp(spelled, "All") == 0 || std::strcmp(spelled, "None") == 0) continue;
        if (spotIsProcessName(spelled) || pageInfoHasName(d.info, spelled)) continue;
        std::vector<double> inputs(static_cast<size_t>(count), 0.0), outputs;
        inputs[static_cast<size_t>(i)] = 1.0;
        float cmyk[4];
        if (!tintEvaluateInputs(fn, inputs, outputs) || !alternateToCmyk(alt, outputs, cmyk))
            continue;
        addRecord(d, key, spelled, atom, cmyk);
    }
}

void decodeDeviceN(Decoder& d, CosObj key, CosObj array) {
    CosObj attributes = CosArrayGet(array, 4);
    CosObj colorants = CosObjGetType(attributes) == CosDict
                           ? CosDictGet(attributes, atoms().colorants)
                           : CosNewNull();
    if (CosObjGetType(colorants) != CosDict) {
        if (CosArrayLength(array) >= 4) decodeDeviceNNames(d, key, array);
        return;
    }
    if (d.depth >= kMaxColorantNesting) return;
    for (const CosObj& seen : d.entered)
        if (CosObjEqual(seen, array)) return;
    d.entered.push_back(array);
    ++d.depth;
    classifyEntries(d, colorants);
    --d.depth;
}

void classify(Decoder& d, CosObj key, CosObj space, int wrapped) {
    if (d.info->cache && d.info->cache->full) return;
    // A name is a device space or a space named some other way; only arrays
    // can be Separation or DeviceN.
    if (CosObjGetType(space) != CosArray) return;
    CosObj family = CosArrayGet(space, 0);
    if (CosObjGetType(family) != CosName) return;
    const ASAtom f = CosNameValue(family);
    if (f == atoms().separation) {
        decodeSeparation(d, key, space);
    } else if (f == atoms().deviceN) {
        decodeDeviceN(d, key, space);
    } else if ((f == atoms().indexed || f == atoms().pattern) && wrapped == 0) {
        // The colours of an indexed space, and of an uncoloured pattern's
        // paint, are printed in its base space.
        classify(d, key, CosArrayGet(space, 1), wrapped + 1);
    }
}

void classify(Decoder& d, CosObj key, CosObj space) { classify(d, key, space, 0); }

// ---- The resource graph -------------------------------------------------

// Calls f(key, value) for each entry of `dict` (when it is one); an entry
// whose name the host cannot read is passed over.
template <class F>
void forEachEntry(CosObj dict, F f) {
    if (CosObjGetType(dict) != CosDict && CosObjGetType(dict) != CosStream) return;
    struct Call {
        F* f;
        static ASBool entry(CosObj key, CosObj value, void* data) {
            try {
                (*static_cast<Call*>(data)->f)(key, value);
            } catch (const HostError& e) {
                if (e.code != cosErrExpectedName) throw;
            }
            return true;
        }
    } call{&f};
    ASCallback proc = ASCallbackCreateProto<CosObjEnumProc>(&Call::entry);
    try {
        CosObjEnum(dict, proc, &call);
    } catch (...) {
        ASCallbackDestroy(proc);
        throw;
    }
    ASCallbackDestroy(proc);
}

void walkResources(Decoder& d, CosObj resources, int level, bool withSpaces);

// A form XObject, tiling pattern or appearance stream: its resources.
void walkContent(Decoder& d, CosObj content, int level) {
    if (level > kMaxResourceDepth) return;
    if (!firstVisit(d, content)) return;
    walkResources(d, CosDictGet(content, atoms().resources), level + 1, true);
}

void walkShading(Decoder& d, CosObj key, CosObj shading) {
    const ASInt32 type = CosObjGetType(shading);
    if (type != CosDict && type != CosStream) return;
    if (!firstVisit(d, shading)) return;
    classify(d, key, CosDictGet(shading, atoms().colorSpace));
}

void walkXObject(Decoder& d, CosObj key, CosObj xobject, int level) {
    if (CosObjGetType(xobject) != CosStream) return;
    CosObj subtype = CosDictGet(xobject, atoms().subtype);
    if (isName(subtype, atoms().form)) {
        walkContent(d, xobject, level);
    } else if (isName(subtype, atoms().image) && firstVisit(d, xobject)) {
        classify(d, key, CosDictGet(xobject, atoms().colorSpace));
    }
}

void walkPattern(Decoder& d, CosObj key, CosObj pattern, int level) {
    CosObj type = CosDictGet(pattern, atoms().patternType);
    if (CosObjGetType(type) != CosInteger) return;
    if (CosIntegerValue(type) == 1 && CosObjGetType(pattern) == CosStream)
        walkContent(d, pattern, level);
    else if (CosIntegerValue(type) == 2 && CosObjGetType(pattern) == CosDict)
        walkShading(d, key, CosDictGet(pattern, atoms().shading));
}

// A graphics state's soft mask: its group form.
void walkGraphicsState(Decoder& d, CosObj state, int level) {
    if (CosObjGetType(state) != CosDict) return;
    CosObj mask = CosDictGet(state, atoms().sMask);
    if (CosObjGetType(mask) != CosDict) return;
    CosObj group = CosDictGet(mask, atoms().g);
    if (CosObjGetType(group) == CosStream) walkContent(d, group, level);
}

void walkResources(Decoder& d, CosObj resources, int level, bool withSpaces) {
    if (CosObjGetType(resources) != CosDict || level > kMaxResourceDepth) return;
    const Atoms& a = atoms();
    if (withSpaces) classifyEntries(d, CosDictGet(resources, a.colorSpace));
    forEachEntry(CosDictGet(resources, a.xObject),
                 [&](CosObj key, CosObj x) { walkXObject(d, key, x, level); });
    forEachEntry(CosDictGet(resources, a.pattern),
                 [&](CosObj key, CosObj p) { walkPattern(d, key, p, level); });
    forEachEntry(CosDictGet(resources, a.shading),
                 [&](CosObj key, CosObj sh) { walkShading(d, key, sh); });
    forEachEntry(CosDictGet(resources, a.extGState),
                 [&](CosObj, CosObj gs) { walkGraphicsState(d, gs, level); });
}

// The normal appearances of the page's annotations that print: the print
// flag set and the hidden flag clear.
void walkAnnotations(Decoder& d, CosObj pageDict) {
    constexpr ASInt32 kHidden = 2, kPrint = 4;
    CosObj annots = CosDictGet(pageDict, atoms().annots);
    if (CosObjGetType(annots) != CosArray) return;
    const ASInt32 count = std::min<ASInt32>(CosArrayLength(annots), kMaxAnnotations);
    for (ASInt32 i = 0; i < count; ++i) {
        try {
            CosObj annot = CosArrayGet(annots, i);
            if (CosObjGetType(annot) != CosDict) continue;
            CosObj flags = CosDictGet(annot, atoms().f);
            if (CosObjGetType(flags) != CosInteger) continue;
            const ASInt32 f = CosIntegerValue(flags);
            if (!(f & kPrint) || (f & kHidden)) continue;
            CosObj ap = CosDictGet(annot, atoms().ap);
            if (CosObjGetType(ap) != CosDict) continue;
            CosObj normal = CosDictGet(ap, atoms().n);
            if (CosObjGetType(normal) == CosStream)
                walkContent(d, normal, 0);
            else
                forEachEntry(normal, [&](CosObj, CosObj state) {
                    if (CosObjGetType(state) == CosStream) walkContent(d, state, 0);
                });
        } catch (const HostError& e) {
            if (e.code != cosErrExpectedName) throw;
        }
    }
}

}  // namespace

SepInfo_t::SepInfo_t(const char* colorant, const float cmyk[4], ASAtom key)
    : csName(key), overprint(0), number(-1), code(0), merged(0) {
    // Callers refuse longer names (see decodeSeparation); the cut here only
    // keeps the copy inside the field.
    std::snprintf(name, sizeof name, "%s", colorant);
    for (int i = 0; i < 4; ++i) cmykEquiv[i] = cmyk[i];
    opacity = sepOpacity(name, cmykEquiv);
}

SepInfo_t::~SepInfo_t() = default;

PageInfo_t::PageInfo_t(PDDoc doc, ASInt32 pageNum) : document(doc), page(pageNum) {
    DURING {
        PDPage p = PDDocAcquirePage(document, page);
        PDPageRelease(p);
    }
    HANDLER {
        ASPopExceptionFrame();
        const ASErrorCode err = ASGetExceptionErrorCode();
        char text[kPageErrorTextSize] = {};
        ASGetErrorString(err, text, sizeof text);
        text[sizeof text - 1] = '\0';
        std::printf("\ntheErr= %d\nMessage = %s\n", static_cast<int>(err), text);
        std::fflush(stdout);
        std::printf("error in constructor of PageInfo_t\n ");
        std::fflush(stdout);
    }
    END_HANDLER;
}

PageInfo_t::~PageInfo_t() = default;

const std::vector<std::unique_ptr<SepInfo_t>>& pageInfoCollect(PageInfo_t* info) {
    info->separations.clear();
    info->names.clear();
    const CosObj resources = pageInfoPageObject(info->document, info->page, PDPageGetCosResources);
    Decoder d(info);
    if (info->cache) {
        d.visited = &info->cache->visited;
        d.visits = &info->cache->visits;
    } else {
        d.visits = &d.ownVisits;
    }
    // The page's own colour spaces first, then what the page reaches.
    if (CosObjGetType(resources) == CosDict) {
        classifyEntries(d, CosDictGet(resources, atoms().colorSpace));
        // Pages often share one resource dictionary: what it reaches is
        // walked once per scan.
        if (firstVisit(d, resources)) walkResources(d, resources, 0, false);
    }
    walkAnnotations(d, pageInfoPageObject(info->document, info->page, PDPageGetCosObj));
    return info->separations;
}

CosObj pageInfoPageObject(PDDoc doc, ASInt32 pageNum, CosObj (*get)(PDPage)) {
    PDPage page = PDDocAcquirePage(doc, pageNum);
    CosObj obj;
    try {
        obj = get(page);
    } catch (...) {
        PDPageRelease(page);
        throw;
    }
    PDPageRelease(page);
    return obj;
}

bool pageInfoHasName(const PageInfo_t* info, const char* name) {
    if (info->names.size() == info->separations.size()) return info->names.count(name) > 0;
    for (const auto& sep : info->separations)
        if (std::strcmp(sep->name, name) == 0) return true;
    return false;
}

void pageInfoClassify(PageInfo_t* info, CosObj key, CosObj space) {
    Decoder d(info);
    d.visits = &d.ownVisits;
    classify(d, key, space);
}

float sepOpacity(const char* name, const float cmyk[4]) {
    if (spotIsProcessName(name)) return 0.0f;
    // Single-precision weights. Their products with the inks are exact in
    // double precision, so the sum, taken in this order, is rounded to
    // float once, at the end.
    constexpr float kCyan = 0.45f, kMagenta = 0.35f, kYellow = 0.2f;
    double sum = static_cast<double>(kYellow) * cmyk[2] + static_cast<double>(kMagenta) * cmyk[1];
    sum += static_cast<double>(kCyan) * cmyk[0];
    sum += cmyk[3];
    return static_cast<float>(sum);
}
