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
        n, as, font, type3, charProcs, markerLikeKey;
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
        ASAtomFromString("N"),           ASAtomFromString("AS"),
        ASAtomFromString("Font"),        ASAtomFromString("Type3"),
        ASAtomFromString("CharProcs"),   ASAtomFromString(kMarkerLikeKey),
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
    // The objects of the resource graph read: the scan's, or this
    // collection's own; and what the operator is told.
    std::unordered_map<ObjectKey_t, ReadState_t, ObjectKeyHash> ownRead;
    std::unordered_map<ObjectKey_t, ReadState_t, ObjectKeyHash>* read = &ownRead;
    size_t* visits = nullptr;
    size_t ownVisits = 0;
    ScanNotes_t ownNotes;
    ScanNotes_t* notes = &ownNotes;
    // The objects being read, outermost first.
    std::vector<ObjectKey_t> reading;
    // How often something was left unread so far: an object whose count
    // does not change while it is read has been read whole.
    size_t cuts = 0;
    ASUns32 where = foundInPage;  // foundIn... of the object being walked
};

// Walks a part of the graph as `where`, the innermost object met.
class WhereScope {
public:
    WhereScope(Decoder& d, ASUns32 where) : d_(d), outer_(d.where) { d.where = where; }
    ~WhereScope() { d_.where = outer_; }
    WhereScope(const WhereScope&) = delete;
    WhereScope& operator=(const WhereScope&) = delete;

private:
    Decoder& d_;
    ASUns32 outer_;
};

// A name already on the page's list met again: one more place it is in.
void noteAgain(Decoder& d, const char* name) {
    for (auto& sep : d.info->separations)
        if (std::strcmp(sep->name, name) == 0) {
            sep->foundIn |= d.where;
            return;
        }
}

void noteTooLong(Decoder& d, const char* name) {
    std::vector<std::string>& names = d.notes->tooLong;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

// Whether the object `obj`, met at `depth` (objects drawn one inside the
// other), is to be read now: it is not being read already (a loop), and it
// was not read before, or only in part and from deeper down. Marks it as
// being read; endRead closes it.
bool beginRead(Decoder& d, CosObj obj, int depth) {
    const ObjectKey_t key = objectKeyOf(obj);
    auto it = d.read->find(key);
    if (it != d.read->end()) {
        const ReadState_t& state = it->second;
        if (state.reading) return false;
        if (state.depth == kReadWhole || state.depth <= depth) {
            // What it left unread is left unread here too.
            if (state.depth != kReadWhole) ++d.cuts;
            return false;
        }
    }
    if (depth > kMaxResourceDepth) {
        d.notes->cutByNesting.insert(key);
        ++d.cuts;
        return false;
    }
    if (*d.visits >= kMaxVisitedObjects) {
        d.notes->budgetCut = true;
        ++d.cuts;
        return false;
    }
    ++*d.visits;
    (*d.read)[key] = ReadState_t{depth, true};
    d.reading.push_back(key);
    return true;
}

void endRead(Decoder& d, size_t cutsBefore) {
    const ObjectKey_t key = d.reading.back();
    d.reading.pop_back();
    ReadState_t& state = (*d.read)[key];
    state.reading = false;
    if (d.cuts != cutsBefore) return;
    state.depth = kReadWhole;
    if (!d.notes->cutByNesting.empty()) d.notes->cutByNesting.erase(key);
}

// Reads `obj` met at `depth` by calling read(), when beginRead lets it. An
// error that leaves read() leaves the object read in part.
template <class F>
void readObject(Decoder& d, CosObj obj, int depth, F read) {
    const size_t cuts = d.cuts;
    if (!beginRead(d, obj, depth)) return;
    try {
        read();
    } catch (...) {
        ++d.cuts;
        endRead(d, cuts);
        throw;
    }
    endRead(d, cuts);
}

// An object with nothing below it (an image, a shading): read once.
bool readOnce(Decoder& d, CosObj obj) {
    if (!beginRead(d, obj, 0)) return false;
    endRead(d, d.cuts);
    return true;
}

// Whether the host can read the name `key` (any other object is no key).
bool keyReadable(CosObj key) {
    if (CosObjGetType(key) != CosName) return true;
    try {
        CosNameValue(key);
    } catch (const HostError& e) {
        if (e.code != cosErrExpectedName) throw;
        return false;
    }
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

void addRecord(Decoder& d, CosObj key, const char* name, ASAtom atom, const float cmyk[4],
               bool fallback);

// The text of a colorant's name object, or null: not a name, or a name
// longer than a record holds (noted). Raises cosErrExpectedName for a name
// the host cannot read.
const char* colorantText(Decoder& d, CosObj nameObj) {
    if (CosObjGetType(nameObj) != CosName) return nullptr;
    const char* spelled = ASAtomGetString(CosNameValue(nameObj));
    // A name longer than a record holds is refused, not cut: two colours
    // that differ only past the cut would otherwise become one record.
    if (std::strlen(spelled) < kSpotNameSize) return spelled;
    noteTooLong(d, spelled);
    return nullptr;
}

bool isAllOrNone(const char* name) {
    return std::strcmp(name, "All") == 0 || std::strcmp(name, "None") == 0;
}

// `outputs` of a tint transform (when `evaluated`) through the alternate,
// or the fallback.
void cmykOrFallback(const Alternate_t& alt, bool evaluated, const std::vector<double>& outputs,
                    float cmyk[4], bool& fallback) {
    fallback = !evaluated || !alternateToCmyk(alt, outputs, cmyk);
    if (fallback) std::copy(kFallbackCmyk, kFallbackCmyk + 4, cmyk);
}

// What a Separation space gives by itself, whatever page it is on: false
// when it is refused. With `listed` a name already on the page's list is
// refused before the tint transform is read.
bool decodeSeparationSpace(Decoder& d, const PageInfo_t* listed, CosObj array, SpaceResult& out) {
    if (!isName(CosArrayGet(array, 0), atoms().separation)) return false;
    const char* spelled = colorantText(d, CosArrayGet(array, 1));
    if (!spelled) return false;
    out.atom = CosNameValue(CosArrayGet(array, 1));
    std::strcpy(out.name, spelled);
    if (isAllOrNone(out.name)) return false;
    if (listed && pageInfoHasName(listed, out.name)) return false;
    const Alternate_t alt = alternateOf(CosArrayGet(array, 2));
    out.noAlternate = alt.kind == AlternateKind::None;
    if (out.noAlternate) return false;
    std::vector<double> outputs;
    const bool evaluated = tintEvaluateAt(CosArrayGet(array, 3), 1.0, outputs);
    cmykOrFallback(alt, evaluated, outputs, out.cmyk, out.fallback);
    return true;
}

void decodeSeparation(Decoder& d, CosObj key, CosObj array) {
    SpaceResult found{};
    bool ok;
    if (d.info->cache) {
        // A space shared by many pages is decoded once per scan.
        const ObjectKey_t id = objectKeyOf(array);
        auto hit = d.info->cache->separations.find(id);
        if (hit == d.info->cache->separations.end()) {
            found.ok = decodeSeparationSpace(d, nullptr, array, found);
            hit = d.info->cache->separations.emplace(id, found).first;
        }
        found = hit->second;
        if (found.noAlternate) d.info->noAlternate.emplace_back(found.name);
        ok = found.ok && !pageInfoHasName(d.info, found.name);
        if (found.ok && !ok) noteAgain(d, found.name);
    } else {
        ok = decodeSeparationSpace(d, d.info, array, found);
    }
    if (!ok) return;
    addRecord(d, key, found.name, found.atom, found.cmyk, found.fallback);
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

void addRecord(Decoder& d, CosObj key, const char* name, ASAtom atom, const float cmyk[4],
               bool fallback) {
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
    ASAtom csName = CosObjGetType(key) == CosName ? keyAtom(d, key, atom) : atoms().cmykParent;
    // The table knows its process parents by this key: no file's key may
    // stand for it.
    if (csName == atoms().cmykParent && CosObjGetType(key) == CosName)
        csName = atoms().markerLikeKey;
    d.info->separations.push_back(std::make_unique<SepInfo_t>(name, cmyk, csName));
    d.info->separations.back()->fallbackCmyk = fallback;
    d.info->separations.back()->foundIn = d.where;
    d.info->names.insert(d.info->separations.back()->name);
}

// A DeviceN space's own colorants not listed yet: each that is not a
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
        const char* spelled;
        ASAtom atom;
        try {
            spelled = colorantText(d, CosArrayGet(names, i));
            atom = spelled ? CosNameValue(CosArrayGet(names, i)) : ASAtomNull;
        } catch (const HostError& e) {
            // A name the host cannot read refuses that colorant alone.
            if (e.code != cosErrExpectedName) throw;
            continue;
        }
        if (!spelled || isAllOrNone(spelled) || spotIsProcessName(spelled)) continue;
        // A colorant listed already keeps its record, unless that has only
        // the fallback and this space's own function does better.
        SepInfo_t* listed = nullptr;
        if (pageInfoHasName(d.info, spelled)) {
            noteAgain(d, spelled);
            for (const auto& sep : d.info->separations)
                if (std::strcmp(sep->name, spelled) == 0) listed = sep.get();
            if (!listed || !listed->fallbackCmyk) continue;
        }
        std::vector<double> inputs(static_cast<size_t>(count), 0.0), outputs;
        inputs[static_cast<size_t>(i)] = 1.0;
        float cmyk[4];
        bool fallback;
        cmykOrFallback(alt, tintEvaluateInputs(fn, inputs, outputs), outputs, cmyk, fallback);
        if (!listed) {
            addRecord(d, key, spelled, atom, cmyk, fallback);
        } else if (!fallback) {
            std::copy(cmyk, cmyk + 4, listed->cmykEquiv);
            listed->opacity = sepOpacity(listed->name, listed->cmykEquiv);
            listed->fallbackCmyk = false;
        }
    }
}

void decodeDeviceN(Decoder& d, CosObj key, CosObj array) {
    for (const CosObj& seen : d.entered)
        if (CosObjEqual(seen, array)) return;
    CosObj attributes = CosArrayGet(array, 4);
    CosObj colorants = CosObjGetType(attributes) == CosDict
                           ? CosDictGet(attributes, atoms().colorants)
                           : CosNewNull();
    if (CosObjGetType(colorants) == CosDict) {
        if (d.depth >= kMaxColorantNesting) {
            d.notes->colorantsCut = true;
        } else {
            d.entered.push_back(array);
            ++d.depth;
            classifyEntries(d, colorants);
            --d.depth;
        }
    }
    if (CosArrayLength(array) >= 4) decodeDeviceNNames(d, key, array);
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

void walkResources(Decoder& d, CosObj resources, int depth, bool withSpaces);

// A form XObject, tiling pattern, glyph procedure or appearance stream,
// drawn at `depth`: its resources.
void walkContent(Decoder& d, CosObj content, int depth) {
    readObject(d, content, depth,
               [&] { walkResources(d, CosDictGet(content, atoms().resources), depth, true); });
}

void walkShading(Decoder& d, CosObj key, CosObj shading) {
    const ASInt32 type = CosObjGetType(shading);
    if (type != CosDict && type != CosStream) return;
    // Under a key the host cannot read it gives nothing; the same shading
    // under a readable key elsewhere is still to be read.
    if (!keyReadable(key) || !readOnce(d, shading)) return;
    classify(d, key, CosDictGet(shading, atoms().colorSpace));
}

void walkXObject(Decoder& d, CosObj key, CosObj xobject, int depth) {
    if (CosObjGetType(xobject) != CosStream) return;
    CosObj subtype = CosDictGet(xobject, atoms().subtype);
    if (isName(subtype, atoms().form)) {
        WhereScope in(d, foundInForm);
        walkContent(d, xobject, depth);
    } else if (isName(subtype, atoms().image) && keyReadable(key) && readOnce(d, xobject)) {
        WhereScope in(d, foundInImage);
        classify(d, key, CosDictGet(xobject, atoms().colorSpace));
    }
}

void walkPattern(Decoder& d, CosObj key, CosObj pattern, int depth) {
    CosObj type = CosDictGet(pattern, atoms().patternType);
    if (CosObjGetType(type) != CosInteger) return;
    WhereScope in(d, foundInPattern);
    if (CosIntegerValue(type) == 1 && CosObjGetType(pattern) == CosStream)
        walkContent(d, pattern, depth);
    else if (CosIntegerValue(type) == 2 && CosObjGetType(pattern) == CosDict)
        walkShading(d, key, CosDictGet(pattern, atoms().shading));
}

// A graphics state's soft mask: its group form.
void walkGraphicsState(Decoder& d, CosObj state, int depth) {
    if (CosObjGetType(state) != CosDict) return;
    CosObj mask = CosDictGet(state, atoms().sMask);
    if (CosObjGetType(mask) != CosDict) return;
    CosObj group = CosDictGet(mask, atoms().g);
    WhereScope in(d, foundInSoftMask);
    if (CosObjGetType(group) == CosStream) walkContent(d, group, depth);
}

// A Type 3 font: its resources, and those of its glyph procedures that
// have their own.
void walkFont(Decoder& d, CosObj font, int depth) {
    if (CosObjGetType(font) != CosDict || !isName(CosDictGet(font, atoms().subtype), atoms().type3))
        return;
    WhereScope in(d, foundInGlyph);
    readObject(d, font, depth, [&] {
        walkResources(d, CosDictGet(font, atoms().resources), depth, true);
        forEachEntry(CosDictGet(font, atoms().charProcs), [&](CosObj, CosObj glyph) {
            if (CosObjGetType(glyph) == CosStream &&
                CosObjGetType(CosDictGet(glyph, atoms().resources)) == CosDict)
                walkContent(d, glyph, depth);
        });
    });
}

// The resources of what is drawn at `depth` (the page's at 0); what they
// hold is drawn one deeper.
void walkResources(Decoder& d, CosObj resources, int depth, bool withSpaces) {
    if (CosObjGetType(resources) != CosDict) return;
    readObject(d, resources, depth, [&] {
        const Atoms& a = atoms();
        const int inner = depth + 1;
        if (withSpaces) classifyEntries(d, CosDictGet(resources, a.colorSpace));
        forEachEntry(CosDictGet(resources, a.xObject),
                     [&](CosObj key, CosObj x) { walkXObject(d, key, x, inner); });
        forEachEntry(CosDictGet(resources, a.pattern),
                     [&](CosObj key, CosObj p) { walkPattern(d, key, p, inner); });
        forEachEntry(CosDictGet(resources, a.shading), [&](CosObj key, CosObj sh) {
            WhereScope in(d, foundInShading);
            walkShading(d, key, sh);
        });
        forEachEntry(CosDictGet(resources, a.extGState),
                     [&](CosObj, CosObj gs) { walkGraphicsState(d, gs, inner); });
        forEachEntry(CosDictGet(resources, a.font),
                     [&](CosObj, CosObj font) { walkFont(d, font, inner); });
    });
}

// The appearance an annotation shows: its normal appearance stream, or of
// a dictionary of states the one "AS" names (the only one when there is
// one); the null object when there is none.
CosObj shownAppearance(CosObj annot, CosObj normal) {
    if (CosObjGetType(normal) == CosStream) return normal;
    if (CosObjGetType(normal) != CosDict) return CosNewNull();
    CosObj state = CosDictGet(annot, atoms().as);
    if (CosObjGetType(state) == CosName) return CosDictGet(normal, CosNameValue(state));
    CosObj only = CosNewNull();
    int states = 0;
    forEachEntry(normal, [&](CosObj, CosObj s) {
        ++states;
        only = s;
    });
    return states == 1 ? only : CosNewNull();
}

// The appearances of the page's annotations that print: the print flag set
// and the hidden flag clear.
void walkAnnotations(Decoder& d, CosObj pageDict) {
    constexpr ASInt32 kHidden = 2, kPrint = 4;
    CosObj annots = CosDictGet(pageDict, atoms().annots);
    if (CosObjGetType(annots) != CosArray) return;
    ASInt32 count = CosArrayLength(annots);
    if (count > kMaxAnnotations) {
        d.notes->annotationsCut = true;
        count = kMaxAnnotations;
    }
    WhereScope in(d, foundInAnnotation);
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
            CosObj shown = shownAppearance(annot, CosDictGet(ap, atoms().n));
            // Drawn by the page, as a form is.
            if (CosObjGetType(shown) == CosStream) walkContent(d, shown, 1);
        } catch (const HostError& e) {
            if (e.code != cosErrExpectedName) throw;
        }
    }
}

}  // namespace

SepInfo_t::SepInfo_t(const char* colorant, const float cmyk[4], ASAtom key)
    : csName(key), foundIn(foundInPage), overprint(0), number(-1), code(0), merged(0) {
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
    info->noAlternate.clear();
    const CosObj pageDict = pageInfoPageObject(info->document, info->page, PDPageGetCosObj);
    info->unreadable = CosObjGetType(pageDict) != CosDict;
    if (info->unreadable) return info->separations;
    const CosObj resources = pageInfoPageObject(info->document, info->page, PDPageGetCosResources);
    Decoder d(info);
    if (info->cache) {
        d.read = &info->cache->read;
        d.visits = &info->cache->visits;
        d.notes = &info->cache->notes;
    } else {
        d.visits = &d.ownVisits;
    }
    // The page's own colour spaces first, then what the page reaches.
    if (CosObjGetType(resources) == CosDict) {
        classifyEntries(d, CosDictGet(resources, atoms().colorSpace));
        // Pages often share one resource dictionary: what it reaches is
        // walked once per scan.
        walkResources(d, resources, 0, false);
    }
    walkAnnotations(d, pageDict);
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
