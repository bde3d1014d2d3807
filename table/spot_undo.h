// The palette's undo: each document's history of whole tables.
//
// A step is the table as it stood before one of the operator's operations
// (a drag, a double-click, an edit, an overprint toggle, a mode command)
// that changed it. Undo puts the table back as it stood before the last
// step, redo as it stood after it; a new step drops what could be redone.
// Each document has its own history (by a key the caller gives, the
// document the table belongs to), kept while other documents are in front.
// A scan ends a history whose last table is not the one the scan gave
// (spotUndoScanned): the steps would not start from what is shown. A
// history keeps its last kSpotUndoSteps steps, fewer only where they would
// hold more than kSpotUndoMaxBytes of records.
//
// Everything runs on the host's user-interface thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "table/spot_color.h"

// The steps a history keeps at least (unless bounded by the bytes below).
constexpr size_t kSpotUndoSteps = 100;
// The most one history holds in records: a table of thousands of inks
// keeps fewer steps rather than growing without bound.
constexpr size_t kSpotUndoMaxBytes = 64u << 20;

// The whole table as a value: both lists, the counters, displayCmyk.
struct SpotTableState_t {
    std::vector<SpotColor_t> sep;
    std::vector<SpotColor_t> process;
    ASInt16 plateCount = 0;
    ASInt16 varnishCount = 0;
    ASInt16 hasBase = 0;
    bool displayCmyk = false;
};

// The table as it stands. False when there is no memory for it.
bool spotTableCapture(SpotTableState_t* out);
// The same tables, record by record.
bool spotTableStatesEqual(const SpotTableState_t& a, const SpotTableState_t& b);
// Makes the table `state`, keeping the scan's mark, and tells the view
// (lines, count). False, with the table as it was, when there is no
// memory for it.
bool spotTableRestore(const SpotTableState_t& state);

// Records a step of the history of `doc`: `before` is the table before the
// operation; nothing when the table is the same now. Drops the redo steps.
void spotUndoRecord(const void* doc, SpotTableState_t&& before);
// Undo and redo on the history of `doc`: the table goes back (forward) one
// step and is marked modified. False, with nothing changed, when there is
// no step to go to.
bool spotUndo(const void* doc);
bool spotRedo(const void* doc);
bool spotCanUndo(const void* doc);
bool spotCanRedo(const void* doc);
// The steps `doc`'s history could undo now.
size_t spotUndoDepth(const void* doc);
// A scan of `doc` has filled the table: its history goes on only when the
// table is the one the history last left.
void spotUndoScanned(const void* doc);
// Forgets every history (a reset of the plug-in).
void spotUndoForgetAll();

// What the step from `before` to the table as it stands merged: for each
// separation record that is merged now and was not merged onto that plate
// before, "NAME merged into plate N (OWNER)", OWNER the record whose plate
// it is (for plates 1 to 4 without the process rows shown, the process
// colour's name). Several are joined by "; "; empty when none.
std::string spotDescribeMerges(const SpotTableState_t& before);
