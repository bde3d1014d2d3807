// The spot table: the separation list in plate order, the process list,
// the plate counters and the process-parent display flag.
//
// Order of the separation list, kept by these operations (the list itself
// does not enforce it):
//   1. the process parents Cyan 1, Magenta 2, Yellow 3, Black 4 when shown,
//      and the numbered plates (code 0) by ascending number; a merged record
//      stands directly below the record whose plate it shares, with the
//      same number;
//   2. the varnishes (code 'V') by ascending number 1, 2, ...;
//   3. the base (code 'B', number 0), last.
// Numbers are derived from the neighbours, not stored choices. Names are
// unique within a list. "Total Seps =" is plateCount + varnishCount +
// hasBase.
//
// After each change the table tells the palette (palette/palette.h) to
// bring its lines and its count up to date; without a palette those calls
// do nothing. Everything runs on the host's user-interface thread.
#pragma once

#include "table/spot_color.h"

extern SpotList_t sepList;      // the palette's top list
extern SpotList_t processList;  // the palette's bottom list ("Convert to Process")
extern ASInt16 plateCount;      // highest numbered plate; 4 with the process plates only
extern ASInt16 varnishCount;
extern ASInt16 hasBase;         // 0 or 1
extern bool displayCmyk;        // the process parents are shown; true at load

// Empties both lists; plateCount 4, varnishCount 0, hasBase 0, displayCmyk
// false.
void spotTableClear();
// The table for a new front document: cleared, the palette's lists
// refilled, the process parents shown again when displayCmyk was set.
void spotTableReset();

// Adds a copy of *rec to `list` (null: the separation list) at `index`
// (kSpotIndexEnd: the end; negative: the sorted position), finding its
// number from its neighbours. Returns spotOk when added or when rec names a
// process colour (nothing added), spotErrDuplicate when the name is in the
// list, spotErrNoMemory when no node can be had. The caller keeps rec.
ASInt16 spotAdd(int index, const SpotColor_t* rec, SpotList_t* list);
// Removes the record at `index` (the last one when out of range). With
// `out` the node is handed to the caller, else freed. spotOk, or
// spotErrNone when the list is empty.
ASInt16 spotRemove(int index, SpotList_t* list, SpotNode_t** out);

ASInt16 spotSortedPosition(const SpotColor_t* rec);
void spotAssignNumber(SpotColor_t* rec, const SpotColor_t* prev, const SpotColor_t* next);
void spotRenumberFrom(int index);
void spotReleaseFollower(SpotNode_t* node);
void spotShowProcessParents(bool show);

ASInt16 spotIndexOfName(const char* name, const SpotList_t* list);
bool spotFindCmyk(const char* name, ASFixed out[4]);
int spotCountNumbered();
bool spotLayerTaken(const SpotColor_t* rec);
bool spotParentsShown();
bool spotHideBlocked();

// ---- Moves and commands of the palette ------------------------------------
// Each move sets the modified mark (spotSetModified(true)).

void spotMoveWithin(SpotList_t* list, int from, int to, const SpotColor_t* rec);
void spotMoveToProcess(int from, int to);
void spotMoveToSpot(int from, int to);
void spotUpdate(int index, SpotNode_t* node, SpotColor_t* rec);
// Mode-combo commands 1-5: "All to Process", "All to Spot", "Show CMYK" /
// "Hide CMYK", "Use Base", "Use Varnish"; other values do nothing.
void spotApplyMode(int mode);
