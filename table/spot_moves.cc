// The palette's moves and commands, built from the table operations so
// that positions, numbers, merges and counters stay consistent.
#include <algorithm>
#include <cstring>

#include "table/spot_table.h"
#include "table/spot_view.h"

namespace {

// A record a move has taken out of its list, with what its removal changed,
// so that a refused add can put it back exactly as it stood.
struct TakenOut_t {
    SpotList_t* list;
    int index;  // where it stood
    SpotNode_t* node;
    SpotColor_t original;
    // Its removal may have released the record merged into it.
    SpotNode_t* follower;
    ASInt16 followerMerged;
    ASInt16 plates, varnishes, base;
};

// Takes the record at `index` of `list` out (out of range: the last one).
// False when the list is empty.
bool takeOut(SpotList_t* list, int index, TakenOut_t* t) {
    *t = TakenOut_t{};
    if (!list->head) return false;
    t->list = list;
    t->index = index >= 0 && index < list->count ? index : list->count - 1;
    const SpotNode_t* node = spotListNth(t->index, list);
    t->original = node->rec;
    t->follower = node->next;
    t->followerMerged = node->next ? node->next->rec.merged : 0;
    t->plates = plateCount;
    t->varnishes = varnishCount;
    t->base = hasBase;
    spotRemove(index, list, &t->node);
    return t->node != nullptr;
}

void putBack(TakenOut_t* t) {
    SpotNode_t* node = t->node;
    node->rec = t->original;
    node->next = node->prev = nullptr;
    // The node's own place was freed just now, so the list has room.
    if (spotListInsertAt(t->index, node, t->list) < 0) {
        spotNodeFree(node);
        return;
    }
    if (t->follower) t->follower->rec.merged = t->followerMerged;
    plateCount = t->plates;
    varnishCount = t->varnishes;
    hasBase = t->base;
    const bool separations = t->list == &sepList;
    spotViewInsertLine(static_cast<ASInt16>(t->index), separations);
    if (separations) spotRenumberFrom(t->index - 1);
    spotViewUpdateSepCount();
}

// Adds *rec at `index` of `list` in place of the taken-out record, whose
// node is freed; when `list` refuses it (a name already there, no memory,
// a process name skipped), the taken-out record goes back instead. True
// when the record arrived.
bool placeOrPutBack(TakenOut_t* t, int index, const SpotColor_t* rec, SpotList_t* list) {
    if (spotAdd(index, rec, list) == spotOk && spotListFind(rec->name, list)) {
        spotNodeFree(t->node);
        return true;
    }
    putBack(t);
    return false;
}

// "Use Base" and "Use Varnish" never make a process plate into one.
bool mayBecomeSpecial(int index, const SpotNode_t* node, char code) {
    return node && index >= 0 && node->rec.code != code && !spotIsCmykParent(&node->rec);
}

}  // namespace

void spotMoveWithin(SpotList_t* list, int from, int to, const SpotColor_t* rec) {
    if (!list || from < 0 || from >= list->count) return;
    to = std::clamp(to, 0, static_cast<int>(list->count));
    if (to == from) return;
    // Taking the record out moves the later ones up.
    if (to > from) --to;
    if (spotIsCmykParent(&spotListNth(from, list)->rec)) return;

    TakenOut_t t;
    if (!takeOut(list, from, &t)) return;
    SpotColor_t moved = rec ? *rec : t.original;
    // Only separation numbers are derived; a process record keeps its 0.
    if (list == &sepList) moved.number = -1;
    if (!rec) moved.merged = 0;
    if (!placeOrPutBack(&t, to, &moved, list)) return;
    spotRenumberFrom(std::min(from, to));
    spotSetModified(true);
}

void spotMoveToProcess(int from, int to) {
    const bool inRange = from >= 0 && from < sepList.count;
    if (displayCmyk && !inRange) return;
    // Out of range spotRemove takes the last record; that one is checked.
    const SpotNode_t* node = inRange ? spotListNth(from, &sepList) : sepList.tail;
    if (!node || spotIsCmykParent(&node->rec)) return;

    TakenOut_t t;
    if (!takeOut(&sepList, from, &t)) return;
    SpotColor_t moved = t.original;
    moved.merged = 0;
    moved.number = 0;
    moved.code = spotCodeProcess;
    if (!placeOrPutBack(&t, to, &moved, &processList)) return;
    spotSetModified(true);
}

void spotMoveToSpot(int from, int to) {
    TakenOut_t t;
    if (!takeOut(&processList, from, &t)) return;
    SpotColor_t moved = t.original;
    moved.code = spotCodePlate;
    moved.merged = 0;
    moved.number = -1;
    if (to == kSpotIndexEnd) to = spotCountNumbered();
    // A former base or varnish carries no opacity of its own.
    if (moved.opacity == 0) {
        spotComputeOpacity(&moved);
        moved.overprint = 0;
    }
    if (!placeOrPutBack(&t, to, &moved, &sepList)) return;
    spotSetModified(true);
}

void spotUpdate(int index, SpotNode_t* node, SpotColor_t* rec) {
    if (!node || !rec || spotListNth(index, &sepList) != node) return;
    if (rec->code == spotCodeProcess) {
        // "Process" asks for the colour to be converted: it goes to the
        // process list as a move there takes it. Left in the separation
        // list, the code would sort it to the top, where it would be
        // numbered onto the Cyan plate.
        spotMoveToProcess(index, kSpotIndexEnd);
        return;
    }
    const ASInt16 oldNumber = node->rec.number;
    if (rec->code != spotCodePlate) {
        rec->overprint = rec->code == spotCodeVarnish ? 1 : 0;
    } else if (node->rec.code != spotCodePlate && rec->opacity == 0) {
        // A base or varnish made plain again gets an ink opacity back.
        spotComputeOpacity(rec);
        rec->overprint = 0;
    }
    const ASInt16 pos = spotSortedPosition(rec);
    if (pos != index) {
        spotMoveWithin(&sepList, index, pos, rec);
        return;
    }
    // Renumbering counts plates from where it starts, but never takes away
    // a varnish or a base it no longer meets: a code changed in place moves
    // the counters here.
    spotCountRecord(&node->rec, false);
    char oldName[kSpotNameSize];
    std::memcpy(oldName, node->rec.name, sizeof oldName);
    node->rec = *rec;
    spotListRenamed(node, oldName, &sepList);
    // The records merged into it follow it onto its new plate.
    if (node->rec.number != oldNumber)
        for (SpotNode_t* r = node->next; r; r = r->next)
            if (r->rec.number == oldNumber) r->rec.number = node->rec.number;
    if (node->rec.number < 0)
        spotAssignNumber(&node->rec, node->prev ? &node->prev->rec : nullptr,
                         node->next ? &node->next->rec : nullptr);
    spotCountRecord(&node->rec, true);
    spotViewRedrawSeparations(false);
    spotRenumberFrom(index - 1);
}

void spotUseBase(int index, SpotNode_t* node) {
    if (!mayBecomeSpecial(index, node, spotCodeBase)) return;
    SpotColor_t base = node->rec;
    base.opacity = 0;
    base.code = spotCodeBase;
    base.number = 0;
    base.overprint = 0;
    // A second base shares the plate of the first.
    base.merged = sepList.tail && sepList.tail->rec.code == spotCodeBase ? 1 : 0;
    spotUpdate(index, node, &base);
}

void spotUseVarnish(int index, SpotNode_t* node) {
    if (!mayBecomeSpecial(index, node, spotCodeVarnish)) return;
    SpotColor_t varnish = node->rec;
    varnish.opacity = 0;
    varnish.code = spotCodeVarnish;
    // Unnumbered, it sorts before every varnish and becomes V1.
    varnish.number = -1;
    varnish.overprint = 1;
    spotUpdate(index, node, &varnish);
}

void spotApplyMode(int mode) {
    switch (mode) {
        case spotModeAllToProcess:
            for (int i = sepList.count - 1; i >= 0; --i) spotMoveToProcess(i, kSpotIndexEnd);
            plateCount = kSpotProcessPlates;
            hasBase = 0;
            varnishCount = 0;
            // Counts what stayed: the parents, or a record the process list
            // refused.
            spotRenumberFrom(0);
            spotViewUpdateSepCount();
            spotViewRedrawSeparations(true);
            break;
        case spotModeAllToSpot:
            // Each pass takes the last record; by index, so that one the
            // separation list refuses is passed over instead of taken again.
            for (int i = processList.count - 1; i >= 0; --i) spotMoveToSpot(i, kSpotIndexEnd);
            spotViewUpdateSepCount();
            break;
        case spotModeToggleCmyk:
            spotShowProcessParents(!displayCmyk);
            // A blocked hide keeps the parents, and the flag must say so: All
            // to Process leaves the parents alone only while it is set.
            displayCmyk = spotParentsShown();
            break;
        case spotModeUseBase:
        case spotModeUseVarnish: {
            ASInt16 index = -1;
            SpotNode_t* node = spotViewGetSelection(true, &index);
            if (mode == spotModeUseBase)
                spotUseBase(index, node);
            else
                spotUseVarnish(index, node);
            break;
        }
        default:
            break;
    }
}
