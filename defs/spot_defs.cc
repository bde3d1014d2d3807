// The spot table stored in the page dictionaries, written at save and at a
// change of the front document, and read back by the document scan.
#include "defs/spot_defs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "analysis/doc_scan.h"
#include "defs/stored_entry.h"
#include "table/spot_table.h"
#include "table/spot_view.h"

CosObj spotDefsDict = {};

namespace {

// A DeviceN space lists at most this many colorants (the PDF limit); the
// look-up for /SpotDef reads no more of a longer list.
constexpr ASInt32 kMaxDeviceNColorants = 32;

// The document spotDefsWrite is filling; its pages give /SpotDef.
PDDoc writeDoc = nullptr;

// The stored plate records spotDefsApply has read and spotDefsPlaceStored
// will place, and the names of every colour whose stored entry was read.
std::vector<SpotColor_t> pending;
std::unordered_set<std::string> pendingNames;

bool isNull(CosObj obj) { return CosObjEqual(obj, CosNewNull()); }
bool isDict(CosObj obj) { return CosObjGetType(obj) == CosDict; }

// A page taken from the host for as long as one look-up needs it; released
// also when the look-up raises. A release the host refuses is dropped: it
// runs in a destructor, where an error would end the process, and the
// look-up has its answer.
struct AcquiredPage {
    PDPage page;
    AcquiredPage(PDDoc doc, ASInt32 number) : page(PDDocAcquirePage(doc, number)) {}
    ~AcquiredPage() {
        try {
            PDPageRelease(page);
        } catch (const HostError&) {
        }
    }
    AcquiredPage(const AcquiredPage&) = delete;
    AcquiredPage& operator=(const AcquiredPage&) = delete;
};

CosObj pageDict(PDDoc doc, ASInt32 number) {
    AcquiredPage p(doc, number);
    return PDPageGetCosObj(p.page);
}

// The stored dictionaries this process made, one per document written
// (its newest): the only objects a write destroys. What the key held when
// the document was opened, whatever it looks like, may be reachable from
// elsewhere in the document (a file may point the key at a page, a font
// dictionary, the page tree), and destroying it would break the page that
// uses it; a direct value cannot be destroyed at all. Such an object is
// only let go: once no page refers to it, a save leaves it out.
std::vector<CosObj> madeHere;

bool sameObject(const CosObj& a, const CosObj& b) {
    return a.doc == b.doc && a.num == b.num && a.gen == b.gen && a.kind == b.kind;
}

// Notes `made` as the newest dictionary of its document, and answers
// whether `old` was the one this process made before it there.
bool replaceMade(CosObj old, CosObj made) {
    bool ours = false;
    std::erase_if(madeHere, [&](const CosObj& o) {
        if (o.doc != made.doc) return false;
        ours = ours || sameObject(o, old);
        return true;
    });
    madeHere.push_back(made);
    return ours;
}

// Whether `obj` is the name `name`, byte for byte. A name the host cannot
// read (a stray '#', a NUL byte) is no colour's.
bool isNamed(CosObj obj, const char* name) {
    if (CosObjGetType(obj) != CosName) return false;
    try {
        return std::strncmp(ASAtomGetString(CosNameValue(obj)), name, kSpotNameSize) == 0;
    } catch (const HostError& e) {
        if (e.code != cosErrExpectedName) throw;
        return false;
    }
}

// Whether `space` is the colour `name`'s own: a Separation space of that
// colorant, a DeviceN space that lists it, or an Indexed or Pattern space
// over one of them (one level, as the scan reads them).
bool isSpaceOf(CosObj space, const char* name, bool wrapped = false) {
    if (CosObjGetType(space) != CosArray || CosArrayLength(space) < 2) return false;
    const CosObj family = CosArrayGet(space, 0);
    const CosObj second = CosArrayGet(space, 1);
    if (isNamed(family, "Separation")) return isNamed(second, name);
    if (isNamed(family, "DeviceN")) {
        if (CosObjGetType(second) != CosArray) return false;
        const ASInt32 n = std::min<ASInt32>(CosArrayLength(second), kMaxDeviceNColorants);
        for (ASInt32 i = 0; i < n; ++i)
            if (isNamed(CosArrayGet(second, i), name)) return true;
        return false;
    }
    if (!wrapped && (isNamed(family, "Indexed") || isNamed(family, "Pattern")))
        return isSpaceOf(second, name, true);
    return false;
}

// The colour space the record's page defines under its csName when that
// space is the record's own colour, else nothing (/Not_Ready): a DeviceN
// colorant, whose key is in the space's /Colorants; a colour found in a
// form, pattern or annotation, whose key may name another ink in the
// page's own dictionary (keys like /CS0 repeat in every resource
// dictionary); a page without resources; a record the scan gave no key.
std::optional<CosObj> spotDefOf(const SpotColor_t* rec) {
    CosObj space = CosNewNull();
    if (writeDoc && rec->page >= 0 && rec->page < PDDocGetNumPages(writeDoc)) {
        AcquiredPage p(writeDoc, rec->page);
        CosObj resources = PDPageGetCosResources(p.page);
        if (isDict(resources)) {
            CosObj spaces = CosDictGet(resources, ASAtomFromString("ColorSpace"));
            if (isDict(spaces) && rec->csName != ASAtomNull)
                space = CosDictGet(spaces, rec->csName);
        }
    }
    if (!isSpaceOf(space, rec->name)) return std::nullopt;
    return space;
}

ASInt16 clampNumber(ASInt32 v) {
    if (v > INT16_MAX) return INT16_MAX;
    if (v < INT16_MIN) return INT16_MIN;
    return static_cast<ASInt16>(v);
}

}  // namespace

ASErrorCode spotDefsWrite(PDDoc pdDoc) {
    if (!pdDoc) return 0;
    // The first page is the one read back: the first that is a dictionary
    // (a page the host gives as another object, such as a page-tree kid
    // that is a number, has no keys, and is passed over).
    CosObj first = pageDict(pdDoc, 0);
    ASInt32 firstNumber = 0;
    CosDoc cosDoc = PDDocGetCosDoc(pdDoc);
    writeDoc = pdDoc;
    ASErrorCode failed = 0;
    bool stored = false;
    DURING {
        const ASAtom key = spotStoredDefsKey();
        const ASInt32 pages = PDDocGetNumPages(pdDoc);
        while (!isDict(first) && ++firstNumber < pages) first = pageDict(pdDoc, firstNumber);
        // The old dictionary stays on the first page until the new one is
        // whole and every other page holds it: a write that stops early
        // leaves the document reading as it did.
        const CosObj old =
            isDict(first) && CosDictKnown(first, key) ? CosDictGet(first, key) : CosNewNull();

        spotDefsDict = CosNewDict(cosDoc, true, ASInt32{sepList.count} + processList.count);
        if (isNull(spotDefsDict)) {
            writeDoc = nullptr;
            spotDefsDict = CosObj{};
            ASPopExceptionFrame();
            return hostErrNoMemory;
        }
        bool everyEntry = true;
        for (const SpotList_t* list : {&sepList, &processList})
            for (const SpotNode_t* n = list->head; n; n = n->next)
                if (!spotDefsWriteEntry(cosDoc, &n->rec)) everyEntry = false;
        if (!everyEntry) {
            // Part of the table would replace the whole old arrangement.
            writeDoc = nullptr;
            spotDefsDict = CosObj{};
            ASPopExceptionFrame();
            return hostErrNoMemory;
        }

        // Every page dictionary gets the key, found page by page rather than
        // through the root's /Kids: those are the pages themselves only in a
        // flat page tree, and in any other the first page would go without.
        // The first page comes last.
        for (ASInt32 i = pages - 1; i > firstNumber; --i) {
            const CosObj page = pageDict(pdDoc, i);
            if (isDict(page)) CosDictPut(page, key, spotDefsDict);
        }
        if (isDict(first)) CosDictPut(first, key, spotDefsDict);
        stored = true;

        // The old dictionary is no longer read; destroying it only keeps it
        // out of memory (a save leaves an unreferenced object out anyway).
        if (replaceMade(old, spotDefsDict) && !CosObjEqual(old, spotDefsDict)) {
            DURING { CosObjDestroy(old); }
            HANDLER {}
            END_HANDLER;
        }
    }
    HANDLER {
        // The write stops where the error met it; once every page holds the
        // new dictionary, only the old one's destruction was left.
        if (!stored) failed = ERRORCODE;
    }
    END_HANDLER;
    // The null object is all zero: asking the host for it could fail here,
    // after the write.
    spotDefsDict = CosObj{};
    writeDoc = nullptr;
    // Only a complete write clears the mark: otherwise the document does not
    // hold the arrangement, and the mark is what makes the next save try
    // again.
    if (!failed) tableModified = false;
    return failed;
}

bool spotDefsWriteEntry(CosDoc cosDoc, const SpotColor_t* rec) {
    if (!rec || isNull(spotDefsDict)) return true;
    if (rec->code == spotCodePlate && rec->number <= 4 && !rec->merged) return true;

    const ASAtom key = ASAtomFromString(rec->name);
    CosObj old = CosDictGet(spotDefsDict, key);
    if (!isNull(old)) {
        CosDictRemove(spotDefsDict, key);
        if (CosObjIsIndirect(old)) CosObjDestroy(old);
    }
    SpotStoredEntry_t stored;
    if (rec->code != spotCodePlate) {
        char text[kSpotLayerTextSize];
        spotFormatLayer(rec, text);
        stored.layer = SpotStoredEntry_t::Layer::text;
        stored.text = text;
    } else {
        stored.layer = SpotStoredEntry_t::Layer::number;
        stored.number = rec->number;
    }
    stored.opacity = spotFixedFromFloat(rec->opacity);
    stored.overprint = rec->overprint != 0;
    stored.merged = rec->merged != 0;
    stored.spotDef = spotDefOf(rec);
    const std::optional<CosObj> entry = spotStoredEntryMake(cosDoc, stored);
    if (!entry) return false;
    CosDictPut(spotDefsDict, key, *entry);
    return true;
}

bool spotDefsApply(SpotColor_t* rec) {
    if (!rec || !isDict(spotDefsDict)) return false;
    const ASAtom key = ASAtomFromString(rec->name);
    if (!CosDictKnown(spotDefsDict, key)) return false;
    CosObj entry = CosDictGet(spotDefsDict, key);
    if (!isDict(entry)) return false;
    // A colour on several pages is offered once per page; its first offer
    // holds.
    if (!pendingNames.insert(std::string(rec->name, ::strnlen(rec->name, kSpotNameSize))).second)
        return true;

    SpotStoredEntry_t stored;
    spotStoredEntryRead(entry, &stored);
    bool usable = false;
    switch (stored.layer) {
        case SpotStoredEntry_t::Layer::number:
            // Plates count from 1; anything below is no plate at all.
            if (stored.number >= 1) {
                rec->number = clampNumber(stored.number);
                rec->code = spotCodePlate;
                usable = true;
            }
            break;
        case SpotStoredEntry_t::Layer::text: {
            // Parsed into a copy: a text the parser refuses would leave its
            // letter as the code.
            SpotColor_t parsed = *rec;
            if (spotParseLayer(stored.text.c_str(), &parsed)) {
                *rec = parsed;
                usable = true;
            }
            break;
        }
        case SpotStoredEntry_t::Layer::none:
            break;
    }
    // A negative opacity is no ink density, and would not even come back
    // as itself: the stored value rounds half up, which below zero moves it
    // by one at every save.
    if (stored.opacity && *stored.opacity >= 0)
        rec->opacity = static_cast<float>(*stored.opacity / 65536.0);
    if (stored.overprint) rec->overprint = *stored.overprint ? 1 : 0;
    if (usable && stored.merged) rec->merged = *stored.merged ? 1 : 0;

    if (!usable) {
        // Without a plate it could stand on, the stored entry says nothing
        // about where the colour goes: it is numbered as a new one.
        rec->code = spotCodePlate;
        rec->number = -1;
        rec->merged = 0;
        spotAdd(kSpotIndexEnd, rec, &sepList);
    } else if (rec->code == spotCodeProcess) {
        spotAdd(kSpotIndexEnd, rec, &processList);
    } else {
        pending.push_back(*rec);
    }
    return true;
}

void spotDefsPlaceStored() {
    std::vector<SpotColor_t> stored = std::move(pending);
    spotDefsDiscardPending();
    if (stored.empty()) return;

    // The stored plate order: plates by number, each merged record below
    // the plate it shares, then the varnishes by number, then the base.
    // The stored form keeps no order of its own among records merged into
    // the same plate; they keep the order they were found in.
    auto group = [](const SpotColor_t& r) {
        return r.code == spotCodePlate ? 0 : r.code == spotCodeVarnish ? 1 : 2;
    };
    std::stable_sort(stored.begin(), stored.end(), [&](const SpotColor_t& a, const SpotColor_t& b) {
        if (group(a) != group(b)) return group(a) < group(b);
        if (a.number != b.number) return a.number < b.number;
        return a.merged < b.merged;
    });
    // A document has one base: the first stored one is it, and every later
    // one is merged onto it, as "Use Base" merges a colour onto an existing
    // base. Taken as stored, a second base would follow the first as a base
    // of its own, numbered 1.
    bool base = false;
    for (SpotColor_t& r : stored) {
        if (r.code != spotCodeBase) continue;
        r.number = 0;
        r.merged = base ? 1 : 0;
        base = true;
    }

    // The colours found without a stored entry were added as they came;
    // they go below the stored ones, as new colours.
    std::vector<SpotColor_t> fresh;
    bool showParents = spotParentsShown();
    for (const SpotNode_t* n = sepList.head; n; n = n->next)
        if (!spotIsCmykParent(&n->rec)) fresh.push_back(n->rec);
    // A record stored on a process plate prints there: on Cyan, Magenta or
    // Yellow, or merged into Black. Unmerged below Black a colour takes the
    // next spot plate (spotAssignNumber), so one stored unmerged on plate 4
    // is placed as a spot plate: standing below Black it would push a
    // colour merged into Black onto its own plate, and leave the parents
    // shown for nothing, to be hidden again at the next open.
    auto onProcessPlate = [](const SpotColor_t& r) {
        return r.code == spotCodePlate &&
               (r.number < kSpotProcessPlates || (r.number == kSpotProcessPlates && r.merged));
    };
    // A colour named as a process colour is never placed (the parents
    // stand for it), so it needs nothing shown either.
    for (const SpotColor_t& r : stored)
        if (onProcessPlate(r) && !spotIsProcessName(r.name)) showParents = true;
    const bool display = displayCmyk;
    spotListFreeAll(&sepList);
    plateCount = kSpotProcessPlates;
    varnishCount = 0;
    hasBase = 0;
    // A colour stored on a process plate needs the plate to stand on.
    if (showParents)
        spotShowProcessParents(true);
    else
        displayCmyk = display;

    // Records on process plates go directly below their parent, those of
    // one plate in order; every other record follows at the end.
    int belowParents = 0;
    for (const SpotColor_t& r : stored) {
        if (spotIsProcessName(r.name) || spotListFind(r.name, &sepList)) continue;
        // Asked before the node is made: the host may raise on the way.
        const bool belowParent = onProcessPlate(r) && spotParentsShown();
        SpotNode_t* node = spotNodeNew(&r);
        if (!node) continue;
        ASInt16 at;
        if (belowParent) {
            const int plate = r.number < 1 ? 1 : r.number;
            at = spotListInsertAt(plate + belowParents, node, &sepList);
            if (at >= 0) ++belowParents;
        } else {
            at = spotListAppend(node, &sepList);
        }
        if (at < 0) {
            spotNodeFree(node);
            if (sepList.count >= kSpotListMaxCount) spotNoteTableFull();
        }
    }
    // Numbers follow from the neighbours; for a stored arrangement they are
    // the stored ones.
    spotRenumberFrom(0);
    spotViewRefillLists(true);

    // As new spot plates, where a colour moved to spot goes: just above
    // the varnishes and the base. Added at the end they would be numbered
    // from the last record, and below a varnish become varnishes.
    for (SpotColor_t& r : fresh) {
        r.code = spotCodePlate;
        r.number = -1;
        r.merged = 0;
        spotAdd(spotCountNumbered(), &r, &sepList);
    }
    spotViewUpdateSepCount();
}

void spotDefsDiscardPending() {
    pending.clear();
    pendingNames.clear();
}

void spotDefsResetState() {
    // writeDoc is null outside spotDefsWrite, whatever way it ends.
    spotDefsDict = CosObj{};
    spotDefsDiscardPending();
    madeHere.clear();
}

void spotDefsInstall() {
    static const SpotStored_t stored = {spotDefsDiscardPending, spotDefsPlaceStored};
    static const SpotStoredReader_t reader = {[](CosObj firstPage) {
                                                  const ASAtom key = spotStoredDefsKey();
                                                  if (!CosDictKnown(firstPage, key)) return false;
                                                  spotDefsDict = CosDictGet(firstPage, key);
                                                  return true;
                                              },
                                              spotDefsApply};
    spotSetStored(&stored);
    spotScanSetStoredReader(&reader);
}
