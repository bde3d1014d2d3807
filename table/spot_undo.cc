#include "table/spot_undo.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <utility>

#include "table/spot_table.h"
#include "table/spot_view.h"

namespace {

struct History_t {
    std::deque<SpotTableState_t> undo;  // oldest first
    std::deque<SpotTableState_t> redo;  // the next one to redo last
    // The table as the history last left it, for spotUndoScanned.
    SpotTableState_t shown;
    bool hasShown = false;
};

// The histories by document; the map's nodes never move, so a history is
// held by reference across a restore.
std::map<const void*, History_t>& histories() {
    static std::map<const void*, History_t> all;
    return all;
}

History_t* find(const void* doc) {
    auto it = histories().find(doc);
    return it == histories().end() ? nullptr : &it->second;
}

// Opacities as the document stores them, in 16.16: a table read back from
// the document is the same table.
bool sameOpacity(float a, float b) {
    return a == b || std::lround(static_cast<double>(a) * 65536.0) ==
                         std::lround(static_cast<double>(b) * 65536.0);
}

bool sameRecord(const SpotColor_t& a, const SpotColor_t& b) {
    return std::strncmp(a.name, b.name, kSpotNameSize) == 0 &&
           std::memcmp(a.cmykEquiv, b.cmykEquiv, sizeof a.cmykEquiv) == 0 &&
           sameOpacity(a.opacity, b.opacity) && a.overprint == b.overprint &&
           a.number == b.number && a.code == b.code && a.merged == b.merged &&
           a.csName == b.csName && a.page == b.page;
}

bool sameList(const std::vector<SpotColor_t>& a, const std::vector<SpotColor_t>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameRecord(a[i], b[i])) return false;
    return true;
}

size_t bytesOf(const SpotTableState_t& s) {
    return (s.sep.size() + s.process.size()) * sizeof(SpotColor_t) + sizeof s;
}

bool copyList(const SpotList_t& list, std::vector<SpotColor_t>* out) {
    try {
        out->clear();
        out->reserve(static_cast<size_t>(list.count));
        for (const SpotNode_t* n = list.head; n; n = n->next) out->push_back(n->rec);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// `records` linked into the empty list `out`; false (out emptied) without
// memory for them.
bool buildList(const std::vector<SpotColor_t>& records, SpotList_t* out) {
    for (const SpotColor_t& rec : records) {
        SpotNode_t* node = spotNodeNew(&rec);
        if (!node || spotListAppend(node, out) != spotOk) {
            spotNodeFree(node);
            spotListFreeAll(out);
            return false;
        }
    }
    return true;
}

// Drops the oldest steps beyond the bounds; the newest one always stays.
void trim(History_t& h) {
    size_t bytes = 0;
    for (const SpotTableState_t& s : h.undo) bytes += bytesOf(s);
    while (h.undo.size() > 1 && (h.undo.size() > kSpotUndoSteps || bytes > kSpotUndoMaxBytes)) {
        bytes -= bytesOf(h.undo.front());
        h.undo.pop_front();
    }
}

// Moves the table to `to`, keeping what it was in *from; false, with
// nothing changed, without memory.
bool step(SpotTableState_t&& to, SpotTableState_t* from) {
    if (!spotTableCapture(from) || !spotTableRestore(to)) return false;
    spotSetModified(true);
    return true;
}

// The record whose plate the merged record at `index` of `sep` shares.
const char* ownerOf(const std::vector<SpotColor_t>& sep, size_t index) {
    for (size_t i = index; i-- > 0;)
        if (!sep[i].merged) return sep[i].name;
    static const char* const kProcess[] = {"Cyan", "Magenta", "Yellow", "Black"};
    const ASInt16 n = sep[index].number;
    return sep[index].code == spotCodePlate && n >= 1 && n <= 4 ? kProcess[n - 1] : nullptr;
}

// One step back (forward: again) in the history of `doc`.
bool travel(const void* doc, bool forward) {
    History_t* h = find(doc);
    if (!h) return false;
    std::deque<SpotTableState_t>& from = forward ? h->redo : h->undo;
    std::deque<SpotTableState_t>& to = forward ? h->undo : h->redo;
    if (from.empty()) return false;
    SpotTableState_t was;
    if (!step(std::move(from.back()), &was)) return false;
    from.pop_back();
    try {
        to.push_back(std::move(was));
        trim(*h);
    } catch (const std::bad_alloc&) {
        // The way back is lost, not the table.
    }
    h->hasShown = spotTableCapture(&h->shown);
    return true;
}

}  // namespace

bool spotTableCapture(SpotTableState_t* out) {
    if (!copyList(sepList, &out->sep) || !copyList(processList, &out->process)) return false;
    out->plateCount = plateCount;
    out->varnishCount = varnishCount;
    out->hasBase = hasBase;
    out->displayCmyk = displayCmyk;
    return true;
}

bool spotTableStatesEqual(const SpotTableState_t& a, const SpotTableState_t& b) {
    return a.plateCount == b.plateCount && a.varnishCount == b.varnishCount &&
           a.hasBase == b.hasBase && a.displayCmyk == b.displayCmyk && sameList(a.sep, b.sep) &&
           sameList(a.process, b.process);
}

bool spotTableRestore(const SpotTableState_t& state) {
    // Built aside first: without memory the table stays whole.
    SpotList_t sep{};
    SpotList_t process{};
    if (!buildList(state.sep, &sep)) return false;
    if (!buildList(state.process, &process)) {
        spotListFreeAll(&sep);
        return false;
    }
    const ASInt16 scanned = sepList.scanned;
    spotListFreeAll(&sepList);
    spotListFreeAll(&processList);
    sepList = sep;
    processList = process;
    sepList.scanned = scanned;
    plateCount = state.plateCount;
    varnishCount = state.varnishCount;
    hasBase = state.hasBase;
    displayCmyk = state.displayCmyk;
    spotViewRefillLists(false);
    spotViewUpdateSepCount();
    return true;
}

void spotUndoRecord(const void* doc, SpotTableState_t&& before) {
    SpotTableState_t now;
    if (!spotTableCapture(&now) || spotTableStatesEqual(before, now)) return;
    try {
        History_t& h = histories()[doc];
        h.undo.push_back(std::move(before));
        h.redo.clear();
        trim(h);
        h.shown = std::move(now);
        h.hasShown = true;
    } catch (const std::bad_alloc&) {
        // The step is lost, not the table.
    }
}

bool spotUndo(const void* doc) { return travel(doc, false); }

bool spotRedo(const void* doc) { return travel(doc, true); }

bool spotCanUndo(const void* doc) {
    const History_t* h = find(doc);
    return h && !h->undo.empty();
}

bool spotCanRedo(const void* doc) {
    const History_t* h = find(doc);
    return h && !h->redo.empty();
}

size_t spotUndoDepth(const void* doc) {
    const History_t* h = find(doc);
    return h ? h->undo.size() : 0;
}

void spotUndoScanned(const void* doc) {
    History_t* h = find(doc);
    if (!h) return;
    SpotTableState_t now;
    if (h->hasShown && spotTableCapture(&now) && spotTableStatesEqual(now, h->shown)) return;
    histories().erase(doc);
}

void spotUndoForgetAll() { histories().clear(); }

std::string spotDescribeMerges(const SpotTableState_t& before) {
    SpotTableState_t now;
    if (!spotTableCapture(&now)) return {};
    std::string text;
    for (size_t i = 0; i < now.sep.size(); ++i) {
        const SpotColor_t& rec = now.sep[i];
        if (!rec.merged) continue;
        bool was = false;
        for (const SpotColor_t& old : before.sep)
            if (std::strncmp(old.name, rec.name, kSpotNameSize) == 0)
                was = old.merged && old.number == rec.number && old.code == rec.code;
        if (was) continue;
        char layer[kSpotLayerTextSize];
        spotFormatLayer(&rec, layer);
        if (!text.empty()) text += "; ";
        text += std::string(rec.name) + " merged into plate " + layer;
        if (const char* owner = ownerOf(now.sep, i)) text += std::string(" (") + owner + ")";
    }
    return text;
}
