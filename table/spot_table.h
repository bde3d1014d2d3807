// table/ holds the spot record, its lists, the table operations and
// commands, and the interfaces through which it tells a view (spot_view.h)
// and the stored definitions (SpotStored_t below) of its changes. It uses
// host_services/ only, and no Qt.
//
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
// Numbers are derived from the neighbours, not stored choices: the first
// record is numbered by a fixed rule and every later one from the record
// above it. Nothing stands above the process parents while they are shown.
// Names are unique within a list. "Total Seps =" is plateCount +
// varnishCount + hasBase.
//
// Numbers and counters are signed 16-bit and saturate at 32767 rather than
// wrap: a stored number may already stand there.
//
// After each change the table tells its view (table/spot_view.h; the
// palette while its window exists) to bring its lines and its count up to
// date; without a view those calls do nothing. Everything runs on the host's user-interface thread.
#pragma once

#include "table/spot_color.h"

extern SpotList_t sepList;      // the palette's top list
extern SpotList_t processList;  // the palette's bottom list ("Convert to Process")
// Highest numbered plate. The four process plates always count, shown or
// not, so it is 4 with no spot plate.
extern ASInt16 plateCount;
extern ASInt16 varnishCount;
extern ASInt16 hasBase;   // 0 or 1
extern bool displayCmyk;  // the process parents are shown; true at load

// Plates 1-4 are Cyan, Magenta, Yellow and Black; spot plates start at 5.
constexpr ASInt16 kSpotProcessPlates = 4;
constexpr ASInt16 kSpotFirstSpotPlate = 5;

// ---- Filling and emptying --------------------------------------------------

// Empties both lists (clearing the scan's mark); plateCount 4,
// varnishCount 0, hasBase 0, displayCmyk false.
void spotTableClear();

// The table for a new front document: cleared, the palette's lists
// refilled, and the process parents shown again when displayCmyk was set.
void spotTableReset();

// The table layer's process-wide state as a load of the plug-in has it:
// both lists empty (spotTableClear) with displayCmyk true, the modified
// mark clear (spotSetModified(false), which clears the needs-save flag this
// layer set on the front document), and no undo history. The view and the
// stored definitions installed stay. Not spotTableReset, which keeps the
// histories and the display flag for the next document. Host errors from
// the flag go up to the caller, the table already cleared.
void spotTableResetState();

// Adds a copy of *rec to `list` (null: the separation list). The caller
// keeps rec.
//
// On the process list the copy goes to `index` as it is (out of range:
// the end). On the separation list `index` is where the caller wants it:
//   - negative: the copy's sorted place for the number it carries;
//   - 0 while the process parents are shown: 1, below Cyan;
//   - kSpotIndexEnd or any index past the end: the end, except that behind
//     a base an unmerged copy becomes the next varnish (when varnishes
//     exist) or the next plate, and stands above the base;
// and an unnumbered copy (number -1) is numbered from the records it lands
// between (spotAssignNumber). The records below are renumbered and the
// counters follow.
//
// Returns spotOk when added, and also when rec names a process colour
// (nothing is added: the parents enter only through
// spotShowProcessParents); spotErrDuplicate when the name is in `list`;
// spotErrNoMemory when no node can be had or the list is full (noted for
// spotScanFinished); spotErrNoNode when rec is null. On every refusal
// nothing changes.
ASInt16 spotAdd(int index, const SpotColor_t* rec, SpotList_t* list);

// What the table tells the definitions stored in the document, which stand
// above it (defs/spot_defs.h installs this with spotDefsInstall; the entry
// does at initialisation). With none installed nothing is collected, so
// there is nothing to place or forget.
struct SpotStored_t {
    // Forgets the records collected for placing (spotTableClear).
    void (*discardPending)();
    // Places the collected records in the stored plate order (spotScanFinished).
    void (*placeStored)();
};
void spotSetStored(const SpotStored_t* stored);

// Notes that a record was refused because its list was full.
void spotNoteTableFull();

// The end of a document scan: places the stored records the scan collected
// (through the installed SpotStored_t), then, when a record was refused since the last
// scan's end or the last clear because its list was full, says so once in
// the host's alert (kSpotTableFullText).
void spotScanFinished();

// What that alert says.
extern const char kSpotTableFullText[];

// Removes the record at `index` of `list` (the last one when out of
// range). With `out` the node is handed to the caller, who frees it or
// links it again; otherwise it is freed. On the separation list the
// counters drop what the record held, a record merged into it takes over
// its plate (spotReleaseFollower), and the records below are renumbered.
// Returns spotOk, or spotErrNone (and *out null) when the list is empty or
// null.
ASInt16 spotRemove(int index, SpotList_t* list, SpotNode_t** out);

// ---- Ordering and numbering ------------------------------------------------

// The index at which *rec belongs in the separation list, for its code,
// number and merge: a base at the end, a varnish among the varnishes, a
// plate among the plates. A record of the same name (rec itself, being
// repositioned) is counted but otherwise passed over. -1 for a null rec.
ASInt16 spotSortedPosition(const SpotColor_t* rec);

// Sets number, merged and possibly code of *rec for a place directly below
// `prev` and above `next` (either may be null): a plain colour among
// varnishes becomes a varnish; one directly below Cyan, Magenta or Yellow
// (or a colour merged into them) is merged into that process plate; one
// above a record merged into prev joins that plate; otherwise it takes the
// next number. A process parent is left as it is.
void spotAssignNumber(SpotColor_t* rec, const SpotColor_t* prev, const SpotColor_t* next);

// Renumbers the separation list from `index` (negative: 0) to the end: the
// record at index keeps its number (the head gets its fixed first number),
// every later one is numbered from the one above it. Then recomputes the
// counters and tells the palette when they changed. Nothing without a
// record at index.
void spotRenumberFrom(int index);

// After an unmerged record has been taken out of the separation list: the
// record that was merged into it takes over the plate (merged 0), unless
// it was merged into a process plate, which stays. Only the first follower
// is looked at.
// REQUIRES: node was unlinked just now, so that its next still points at
// its former follower, which is alive.
void spotReleaseFollower(SpotNode_t* node);

// Adds (add) or drops what *rec holds in the counters as an unmerged
// separation-list record: a varnish, the base, or a plate above the
// process plates. Nothing for a merged or null rec.
void spotCountRecord(const SpotColor_t* rec, bool add);

// show: puts Cyan 1, Magenta 2, Yellow 3, Black 4 (csName "CMYKParent")
// at the top of the separation list, sets displayCmyk and refills the
// palette's top list; nothing when they are already shown, or when the
// list has no room for all four. The records below keep their numbers and
// the counters stay (the process plates always count).
// hide: takes them away again and clears displayCmyk; while a colour is
// merged into a process plate (spotHideBlocked) only the system beep
// sounds and nothing changes.
void spotShowProcessParents(bool show);

// ---- Queries ---------------------------------------------------------------

// Index of the record named `name` in `list`, comparing the whole name byte
// for byte; -1 when absent or when name or list is null.
ASInt16 spotIndexOfName(const char* name, const SpotList_t* list);

// Copies the four cmykEquiv values of the record named `name`, looked for
// in the separation list and then the process list. False, with out
// unchanged, when neither holds it or name or out is null.
bool spotFindCmyk(const char* name, ASFixed out[4]);

// The separation-list records that are neither varnish nor base: also the
// index just above the first varnish or base.
int spotCountNumbered();

// Another separation-list record already has the plate *rec asks for: for
// a base, the list ends with a base; for a varnish, another varnish has its
// number; otherwise another record, from the head on, has its number.
// False for a null rec. The palette's edit merges a record into that plate.
bool spotLayerTaken(const SpotColor_t* rec);

// The separation list starts with a process parent.
bool spotParentsShown();

// The parents are shown and the fifth record has code 0 and a number of 4
// or less: some colour is merged into a process plate, so the parents
// cannot be hidden.
bool spotHideBlocked();

// ---- Moves and commands of the palette ------------------------------------
// Each move that changes the table sets the modified mark
// (spotSetModified(true)); a move that changes nothing leaves it.
//
// A move takes the record out of one list and adds it to another place or
// list. When the destination refuses it (its name is already there, no
// memory, a full list), the record is put back where it came from, as it
// stood, and the move changes nothing. The process parents never move.

// Moves the record at `from` of `list` to `to`, the index it should have
// before the move takes it out (`to` may be the count: the end). The record
// is unmerged and renumbered for its new neighbours; with `rec` it is
// replaced by a copy of *rec, which keeps its merge. A negative `to`
// counts as 0. Nothing when `from` holds no record, `to` equals `from`, or
// the record is a process parent. On the process list the record keeps
// its number (0).
void spotMoveWithin(SpotList_t* list, int from, int to, const SpotColor_t* rec);

// Moves the separation-list record at `from` to `to` of the process list
// (kSpotIndexEnd: the end), as code 'P', number 0, unmerged. While
// displayCmyk is set, nothing unless a record stands at `from`; otherwise
// an index out of range takes the last record. Never a process parent.
void spotMoveToProcess(int from, int to);

// Moves the process-list record at `from` (out of range: the last one) to
// `to` of the separation list (kSpotIndexEnd: just above the varnishes and
// the base), unnumbered, to be numbered there. A record without opacity (a
// former base or varnish) gets its computed opacity and overprint off.
void spotMoveToSpot(int from, int to);

// Applies *rec, an edited copy of the separation-list record `node` at
// `index`. A copy with code 'P' converts the record to process: it moves
// to the end of the process list (spotMoveToProcess), which may refuse it
// (a name already there), leaving everything as it was. When its code or
// number sorts it elsewhere it is moved there
// (spotMoveWithin, which sets the modified mark); otherwise it is written
// into the node, the records merged into it follow a new number, the
// counters follow a new code, and the list is renumbered. Sets rec's overprint for a base or
// varnish, and its opacity for a record made plain again. Does not set the mark itself. Nothing
// when node or rec is null or node is not the record at index.
void spotUpdate(int index, SpotNode_t* node, SpotColor_t* rec);

// "Use Base" on the separation-list record `node` at `index`: it becomes
// the base (number 0, no opacity, no overprint), merged onto an existing
// base. Nothing for a null node, a negative index, a base, or a process
// parent.
void spotUseBase(int index, SpotNode_t* node);

// "Use Varnish" on the separation-list record `node` at `index`: it goes to
// the top of the varnishes as V1 (no opacity, overprint on) and the older
// varnishes move down one number. Nothing for a null node, a negative
// index, a varnish, or a process parent.
void spotUseVarnish(int index, SpotNode_t* node);

// The mode combo's commands, by the item's position + 1.
enum : int {
    spotModeAllToProcess = 1,
    spotModeAllToSpot = 2,
    spotModeToggleCmyk = 3,  // "Show CMYK" / "Hide CMYK"
    spotModeUseBase = 4,
    spotModeUseVarnish = 5,
};

// Runs command `mode`; other values do nothing.
//   All to Process: every separation-list record but the process parents
//     goes to the end of the process list, last first; the counters fall
//     to the process plates.
//   All to Spot: every process-list record comes back, last first, just
//     above the varnishes and the base, so that All to Process followed by
//     All to Spot restores the plate order.
//   Show / Hide CMYK: spotShowProcessParents(!displayCmyk); displayCmyk
//     then says whether the parents are shown (a blocked hide keeps them).
//   Use Base, Use Varnish: spotUseBase / spotUseVarnish on the palette's
//     selection in the top list; nothing without one.
void spotApplyMode(int mode);
