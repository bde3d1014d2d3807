// The spot table: keeping the separation list ordered, numbered and
// counted as records come and go.
#include "table/spot_table.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "host_services/host_services.h"
#include "table/spot_undo.h"
#include "table/spot_view.h"

const char kSpotTableFullText[] =
    "This document has more spot colors than the table can hold (32767 in "
    "all). The colors beyond that are not listed, not stored and not "
    "written into print jobs.";

SpotList_t sepList = {};
SpotList_t processList = {};
ASInt16 plateCount = kSpotProcessPlates;
ASInt16 varnishCount = 0;
ASInt16 hasBase = 0;
bool displayCmyk = true;

namespace {

// The stored definitions' side of a table fill; see spotSetStored.
const SpotStored_t* gStored = nullptr;

}  // namespace

namespace {

// A record was refused since the last scan's end (or the last clear)
// because its list was full.
bool refusedFull = false;

// A stored or typed number may already stand at the 16-bit limit; the next
// number, or a counter, stays there instead of wrapping to a negative plate.
ASInt16 plusOne(ASInt16 n) { return n < INT16_MAX ? static_cast<ASInt16>(n + 1) : n; }
ASInt16 minusOne(ASInt16 n) { return n > INT16_MIN ? static_cast<ASInt16>(n - 1) : n; }

bool hasName(const SpotColor_t& rec, const char* name) {
    return std::strncmp(rec.name, name, kSpotNameSize) == 0;
}

const SpotColor_t* recordOf(const SpotNode_t* node) { return node ? &node->rec : nullptr; }

bool endsWithBase() { return sepList.tail && sepList.tail->rec.code == spotCodeBase; }

// The first varnish of another name than `name`, and its index; null when
// there is none.
const SpotNode_t* firstOtherVarnish(const char* name, int* index) {
    int i = 0;
    const SpotNode_t* r = sepList.head;
    while (r && (hasName(r->rec, name) || r->rec.code != spotCodeVarnish)) {
        r = r->next;
        ++i;
    }
    *index = i;
    return r;
}

// Numbers an unnumbered record for the place `index` of the separation list,
// where it will stand below the record now at index-1 (or the last record,
// when index is past the end).
void numberForPlace(SpotColor_t* rec, int index) {
    if (rec->number >= 0) return;
    const SpotNode_t* prev =
        index < sepList.count ? spotListNth(index - 1, &sepList) : sepList.tail;
    spotAssignNumber(rec, recordOf(prev), recordOf(prev ? prev->next : nullptr));
}

}  // namespace

// ---- Filling and emptying --------------------------------------------------

void spotTableClear() {
    if (gStored) gStored->discardPending();
    refusedFull = false;
    spotListFreeAll(&sepList);
    spotListFreeAll(&processList);
    plateCount = kSpotProcessPlates;
    varnishCount = 0;
    hasBase = 0;
    displayCmyk = false;
}

void spotTableReset() {
    const bool show = displayCmyk;
    spotTableClear();
    // Kept should the host fail below: the next reset shows them again.
    displayCmyk = show;
    spotViewRefillLists(false);
    spotShowProcessParents(show);
}

void spotTableResetState() {
    spotTableClear();
    displayCmyk = true;
    spotUndoForgetAll();
    spotSetModified(false);
}

ASInt16 spotAdd(int index, const SpotColor_t* rec, SpotList_t* list) {
    if (!rec) return spotErrNoNode;
    if (!list) list = &sepList;
    // The node holds its own copy, cut to a terminated name, so that a
    // caller's unterminated buffer cannot run into the list.
    SpotColor_t copy = *rec;
    copy.name[kSpotNameSize - 1] = '\0';
    if (spotIsProcessName(copy.name)) return spotOk;
    if (spotListFind(copy.name, list)) return spotErrDuplicate;

    const bool separations = list == &sepList;
    if (separations) {
        const int count = sepList.count;
        if (index < 0) {
            index = spotSortedPosition(&copy);
            // A number below the process plates, or an odd code, sorts
            // before Cyan; nothing may stand there.
            if (index == 0 && spotParentsShown()) index = 1;
        } else if (index == 0 && spotParentsShown()) {
            index = 1;
            numberForPlace(&copy, index);
        } else if (index >= count && !copy.merged && endsWithBase()) {
            if (varnishCount > 0) {
                copy.code = spotCodeVarnish;
                copy.number = plusOne(varnishCount);
            } else {
                copy.code = spotCodePlate;
                copy.number = plusOne(plateCount);
            }
            index = spotSortedPosition(&copy);
        } else {
            numberForPlace(&copy, index);
        }
    }
    if (copy.code == spotCodeBase) copy.overprint = 0;
    if (copy.code == spotCodeVarnish) copy.overprint = 1;

    if (list->count >= kSpotListMaxCount) {
        // A full list refuses the record; it is the same to the caller as no
        // memory for it.
        spotNoteTableFull();
        return spotErrNoMemory;
    }
    SpotNode_t* node = spotNodeNew(&copy);
    if (!node) return spotErrNoMemory;
    const ASInt16 pos = spotListInsertAt(index, node, list);
    if (pos < 0) {
        spotNodeFree(node);
        return spotErrNoMemory;
    }
    if (separations) spotCountRecord(&copy, true);
    spotViewInsertLine(pos, separations);
    if (separations) spotRenumberFrom(pos - 1);
    spotViewUpdateSepCount();
    return spotOk;
}

ASInt16 spotRemove(int index, SpotList_t* list, SpotNode_t** out) {
    if (out) *out = nullptr;
    if (!list || !list->head) return spotErrNone;
    // Where the node stood: an index out of range took the last one. The
    // palette is told that position, not an index that 16 bits cannot hold.
    const int at = index >= 0 && index < list->count ? index : list->count - 1;
    SpotNode_t* node = spotListRemoveAt(index, list);
    if (!node) return spotErrNone;
    const bool separations = list == &sepList;
    if (separations && !node->rec.merged) {
        spotCountRecord(&node->rec, false);
        spotReleaseFollower(node);
    }
    if (out)
        *out = node;
    else
        spotNodeFree(node);
    spotViewDeleteLine(static_cast<ASInt16>(at), separations);
    if (separations) spotRenumberFrom(index > 0 ? index - 1 : 0);
    spotViewUpdateSepCount();
    return spotOk;
}

void spotNoteTableFull() { refusedFull = true; }

void spotSetStored(const SpotStored_t* stored) { gStored = stored; }

void spotScanFinished() {
    if (gStored) gStored->placeStored();
    if (!refusedFull) return;
    refusedFull = false;
    // The lists' 16-bit counts stay; the operator learns that the document
    // has more colours than the table shows.
    if (gAppViewHFT) AVAlertNote(kSpotTableFullText);
}

// ---- Ordering and numbering ------------------------------------------------

ASInt16 spotSortedPosition(const SpotColor_t* rec) {
    if (!rec) return spotErrNone;
    if (rec->code == spotCodeBase) return sepList.count;
    int p = 0;
    const SpotNode_t* r = sepList.head;
    if (rec->code == spotCodeVarnish) {
        r = firstOtherVarnish(rec->name, &p);
        if (!r) return static_cast<ASInt16>(sepList.count - (endsWithBase() ? 1 : 0));
    }
    for (; r; r = r->next, ++p) {
        if (hasName(r->rec, rec->name)) continue;
        if (r->rec.code != rec->code) break;
        if (r->rec.number == rec->number) return static_cast<ASInt16>(rec->merged ? p + 1 : p);
        if (r->rec.number > rec->number) break;
    }
    return static_cast<ASInt16>(p);
}

void spotAssignNumber(SpotColor_t* rec, const SpotColor_t* prev, const SpotColor_t* next) {
    if (!rec || spotIsCmykParent(rec)) return;
    if (!prev) {
        rec->merged = 0;
        if (rec->code == spotCodeVarnish) {
            rec->number = 1;
        } else if (rec->code == spotCodeBase && !next) {
            rec->number = 0;
        } else {
            rec->code = spotCodePlate;
            rec->number = kSpotFirstSpotPlate;
        }
        return;
    }
    // A plain colour placed among varnishes (or below the base) takes their
    // code; a colour coming from the process list takes its neighbour's.
    if ((rec->code == spotCodePlate && prev->code != spotCodePlate) || rec->code == spotCodeProcess)
        rec->code = prev->code;
    if (rec->code != prev->code) {
        rec->number = rec->code == spotCodeBase ? 0 : 1;
        rec->merged = 0;
        return;
    }
    if (rec->merged) {
        if (rec->number < 0) {
            rec->number = prev->number;
        } else if (rec->number != prev->number) {
            rec->merged = 0;
            rec->number = plusOne(prev->number);
        }
    } else if (next && next->merged && next->number == prev->number) {
        rec->number = prev->number;
        rec->merged = 1;
    } else if (prev->number < kSpotProcessPlates && rec->code == spotCodePlate) {
        // Directly below Cyan, Magenta or Yellow (or a colour merged into
        // them) a plain colour prints on that process plate.
        rec->number = prev->number;
        rec->merged = 1;
    } else {
        rec->number = plusOne(prev->number);
    }
}

void spotRenumberFrom(int index) {
    if (index < 0) index = 0;
    SpotNode_t* node = spotListNth(index, &sepList);
    if (!node) return;
    ASInt16 p = plateCount;
    ASInt16 v = varnishCount;
    ASInt16 b = hasBase;

    SpotColor_t& first = node->rec;
    if (node == sepList.head) {
        first.merged = 0;
        if (first.code == spotCodePlate)
            first.number = spotIsCmykParent(&first) ? 1 : kSpotFirstSpotPlate;
        else if (first.code == spotCodeBase)
            first.number = 0;
        else if (first.code == spotCodeVarnish)
            first.number = 1;
    }
    if (first.code == spotCodePlate)
        p = first.number;
    else if (first.code == spotCodeBase)
        b = 1;
    else if (first.code == spotCodeVarnish)
        v = first.number;

    for (SpotNode_t *prev = node, *r = node->next; r; prev = r, r = r->next) {
        if (r->rec.merged) r->rec.number = -1;
        spotAssignNumber(&r->rec, &prev->rec, nullptr);
        if (r->rec.merged) continue;
        if (r->rec.code == spotCodePlate)
            p = plusOne(p);
        else if (r->rec.code == spotCodeBase)
            b = 1;
        else if (r->rec.code == spotCodeVarnish)
            v = prev->rec.code == spotCodeVarnish ? plusOne(v) : 1;
    }

    if (p == plateCount && v == varnishCount && b == hasBase) return;
    plateCount = p;
    varnishCount = v;
    hasBase = b;
    spotViewUpdateSepCount();
}

void spotReleaseFollower(SpotNode_t* node) {
    if (!node) return;
    SpotNode_t* follower = node->next;
    if (!follower || !follower->rec.merged) return;
    // A colour merged into a process plate keeps printing there: the
    // process plate outlives any record.
    if (follower->rec.number > kSpotProcessPlates || follower->rec.code != spotCodePlate)
        follower->rec.merged = 0;
}

void spotCountRecord(const SpotColor_t* rec, bool add) {
    if (!rec || rec->merged) return;
    if (rec->code == spotCodeVarnish)
        varnishCount = add ? plusOne(varnishCount) : minusOne(varnishCount);
    else if (rec->code == spotCodeBase)
        hasBase = add ? 1 : 0;
    else if (rec->number > kSpotProcessPlates)
        plateCount = add ? plusOne(plateCount) : minusOne(plateCount);
}

void spotShowProcessParents(bool show) {
    // Only the host's atom marks a parent; without it none could be told
    // from a colour, and none is made.
    if (!gCoreHFT) return;
    if (show) {
        if (spotParentsShown()) return;
        // All four or none: a list that held only some of them would lose
        // real colours to the next hide.
        if (sepList.count > kSpotListMaxCount - kSpotProcessPlates) return;
        static const char* const kNames[kSpotProcessPlates] = {"Cyan", "Magenta", "Yellow",
                                                               "Black"};
        const ASAtom parentAtom = ASAtomFromString("CMYKParent");
        for (int i = kSpotProcessPlates - 1; i >= 0; --i) {
            SpotNode_t* node = spotNodeNew(nullptr);
            if (!node) return;
            SpotColor_t& rec = node->rec;
            spotSetName(&rec, kNames[i]);
            rec.cmykEquiv[i] = kSpotFullInk;
            rec.number = static_cast<ASInt16>(i + 1);
            rec.code = spotCodePlate;
            rec.merged = 0;
            rec.overprint = 1;
            rec.csName = parentAtom;
            rec.page = 0;
            spotComputeOpacity(&rec);
            spotListInsertAt(0, node, &sepList);
        }
        spotViewRefillLists(true);
        displayCmyk = true;
    } else {
        if (!spotParentsShown()) return;
        if (spotHideBlocked()) {
            if (gAppViewHFT) AVSysBeep(1);
            return;
        }
        // Only parents go: should fewer than four head the list, the
        // colours below them stay.
        for (int i = 0; i < kSpotProcessPlates && spotParentsShown(); ++i)
            spotNodeFree(spotListRemoveAt(0, &sepList));
        spotViewRefillLists(true);
        displayCmyk = false;
    }
}

// ---- Queries ---------------------------------------------------------------

ASInt16 spotIndexOfName(const char* name, const SpotList_t* list) {
    const SpotNode_t* node = spotListFind(name, list);
    if (!node) return spotErrNone;
    ASInt16 i = 0;
    for (const SpotNode_t* r = list->head; r && r != node; r = r->next) ++i;
    return i;
}

bool spotFindCmyk(const char* name, ASFixed out[4]) {
    if (!name || !out) return false;
    for (const SpotList_t* list : {&sepList, &processList}) {
        const SpotNode_t* node = spotListFind(name, list);
        if (!node) continue;
        std::memcpy(out, node->rec.cmykEquiv, sizeof node->rec.cmykEquiv);
        return true;
    }
    return false;
}

int spotCountNumbered() {
    int n = 0;
    for (const SpotNode_t* r = sepList.head; r; r = r->next)
        if (r->rec.code != spotCodeVarnish && r->rec.code != spotCodeBase) ++n;
    return n;
}

bool spotLayerTaken(const SpotColor_t* rec) {
    if (!rec) return false;
    if (rec->code == spotCodeBase) return endsWithBase();
    const SpotNode_t* r = sepList.head;
    if (rec->code == spotCodeVarnish) {
        int unused;
        r = firstOtherVarnish(rec->name, &unused);
    }
    for (; r; r = r->next)
        if (!hasName(r->rec, rec->name) && r->rec.number == rec->number) return true;
    return false;
}

bool spotParentsShown() { return sepList.head && spotIsCmykParent(&sepList.head->rec); }

bool spotHideBlocked() {
    if (!spotParentsShown()) return false;
    const SpotNode_t* fifth = spotListNth(kSpotProcessPlates, &sepList);
    return fifth && fifth->rec.code == spotCodePlate && fifth->rec.number <= kSpotProcessPlates;
}
