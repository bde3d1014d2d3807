// The spot colour record, the list that holds it, and the table's modified
// mark.
//
// SpotColor_t is one colour the plug-in manages: a spot colour found on the
// document's pages, one of the four process colours shown as process
// parents, a colour turned into a base or varnish plate, or a colour
// converted to process. It is a plain value, copied whole between lists,
// edit buffers and the stored definitions.
//
// SpotList_t is a doubly linked list of SpotNode_t, each holding one record
// by value. The list operations know nothing of colours; the spot table
// builds its ordering and numbering rules on top of them. Two lists exist
// for the plug-in's lifetime: the separation list and the process list.
//
// Invariants, kept by every spotList operation:
//   - count equals the number of nodes reachable from head, and never
//     exceeds kSpotListMaxCount;
//   - head has no prev, tail has no next; every node's prev is the node
//     whose next it is;
//   - an empty list has count 0 and neither head nor tail.
// Indices are 0-based positions from head.
//
// Ownership: a list owns its nodes from insertion until they are unlinked.
// Only spotListFreeAll frees nodes; a node unlinked or removed otherwise
// belongs to the caller, who frees it (spotNodeFree) or links it again.
// An unlinked node keeps its own next and prev as they were, so the caller
// can still see its former neighbours.
//
// Results are signed 16-bit codes (spotOk and the spotErr values below);
// no operation here stops the program. All of it runs on the host's
// user-interface thread; nothing is locked.
#pragma once

#include <cstddef>

#include "api/pi_types.h"

// A colorant name with its terminator: names are at most 127 bytes, the
// longest name a PDF file may hold.
constexpr size_t kSpotNameSize = 128;
// The longest separation text, "V-32768", with its terminator.
constexpr size_t kSpotLayerTextSize = 8;
// Callers pass this index for "at the end".
constexpr int kSpotIndexEnd = 0x7fff;
// count is signed 16-bit; a full list refuses further nodes.
constexpr ASInt16 kSpotListMaxCount = 0x7fff;
// 16.16 fixed: 0x10000 is 100 % ink.
constexpr ASFixed kSpotFullInk = 0x10000;

enum : ASInt16 {
    spotOk = 0,
    spotErrNone = -1,        // nothing there, empty list, or node not in the list
    spotErrDuplicate = -48,  // name already in the list
    spotErrNoNode = -50,     // no node given
    spotErrNoMemory = -108,
};

// Separation codes (SpotColor_t::code). Parsing typed or stored text may
// leave any other letter there.
constexpr char spotCodePlate = 0;      // a numbered plate
constexpr char spotCodeProcess = 'P';  // converted to process; lives in the process list
constexpr char spotCodeBase = 'B';
constexpr char spotCodeVarnish = 'V';

struct SpotColor_t {
    // The colorant name, NUL-terminated; compared byte for byte. The process
    // parents are "Cyan", "Magenta", "Yellow" and "Black".
    char name[kSpotNameSize];
    // Cyan, magenta, yellow, black equivalent at full tint, 16.16 fixed.
    ASFixed cmykEquiv[4];
    // Ink opacity (neutral density); 0 for base and varnish.
    float opacity;
    ASInt16 overprint;  // 0 or 1
    // Separation number: 1-4 the process plates, 5 and up spot plates,
    // varnishes 1, 2, ... among themselves, 0 for a base and for the process
    // list; -1 until the spot table numbers the record.
    ASInt16 number;
    char code;  // spotCode...
    // 1: shares the plate (and the number) of the record directly above.
    ASInt16 merged;
    // The colour space's key where the scan found it; the atom of
    // "CMYKParent" marks the four process parents.
    ASAtom csName;
    ASInt32 page;  // 0-based page on which the colour was found
};

struct SpotNode_t {
    SpotNode_t* next;
    SpotNode_t* prev;
    SpotColor_t rec;
};

// The nodes of a list by name, kept by the list operations below so that a
// look-up by name costs the same in a list of any length.
struct SpotNameIndex_t;

struct SpotList_t {
    ASInt16 count;
    SpotNode_t* head;
    SpotNode_t* tail;
    // Used on the separation list only: the document scan sets it once the
    // table is filled and does nothing while it is set; emptying the list
    // clears it.
    ASInt16 scanned;
    // Made by the first link, freed when the list is emptied; null while the
    // list is empty. Only the operations below touch it, so a list is
    // linked and unlinked through them alone, and a record's name is
    // changed in place only with spotListRenamed.
    SpotNameIndex_t* names;
};

// ---- Nodes ---------------------------------------------------------------

// A new unlinked node holding a copy of *rec (all zero when rec is null);
// null when out of memory.
SpotNode_t* spotNodeNew(const SpotColor_t* rec);
// Frees an unlinked node; null is ignored.
void spotNodeFree(SpotNode_t* node);

// ---- Lists ---------------------------------------------------------------
// Every operation takes the list explicitly and does nothing (answering
// spotErrNone or null) when it is null.

// Links `node` so that it stands at `index` and returns the index at which
// it stands. An index that is negative or not below count appends, and the
// result is the new last index. Returns spotErrNone when node is null or
// the list is full; the node then stays the caller's.
// REQUIRES: node is in no list.
ASInt16 spotListInsertAt(int index, SpotNode_t* node, SpotList_t* list);

// Links `node` after the tail. Returns spotOk, or spotErrNone when node is
// null, the list is full or no memory is left for its index entry (nothing
// changes).
// REQUIRES: node is in no list.
ASInt16 spotListAppend(SpotNode_t* node, SpotList_t* list);

// Unlinks `node`, which keeps its own links. Returns spotOk;
// spotErrNoNode when node is null; spotErrNone when the list is empty or
// does not hold node (whatever the node's own links say), and then neither
// the list nor node changes.
ASInt16 spotListUnlink(SpotNode_t* node, SpotList_t* list);

// The node at `index`, or null when index is negative or not below count.
// Walks from the nearer end.
SpotNode_t* spotListNth(int index, const SpotList_t* list);

// The node named `name` (compared whole, byte for byte), the one nearest
// the head when several have it; null when none has, or name is null.
SpotNode_t* spotListFind(const char* name, const SpotList_t* list);

// After the name of `node`, a node of `list`, was changed in place from
// `oldName`: look-ups find it under its new name.
void spotListRenamed(SpotNode_t* node, const char* oldName, SpotList_t* list);

// Unlinks and returns the node at `index`; an index outside 0 .. count-1
// takes the last node. Null when the list is empty. The caller owns the
// node, which keeps its own links.
SpotNode_t* spotListRemoveAt(int index, SpotList_t* list);

// Unlinks and frees every node, then clears `scanned`.
void spotListFreeAll(SpotList_t* list);

// ---- Records -------------------------------------------------------------
// A null record is ignored (predicates answer false).

// Copies `name` into rec->name, cut to kSpotNameSize - 1 bytes.
void spotSetName(SpotColor_t* rec, const char* name);

// The 16.16 value of `v` (an ink fraction or an opacity): v x 65536 + 0.5,
// truncated toward zero, so halves round up and a small negative value
// stays a small negative value. Beyond the 32-bit range, infinities too,
// it is pinned to its end; NaN, which is no amount at all, is 0 (no ink,
// what every reader of an ink clips an out-of-range value to anyway).
ASFixed spotFixedFromFloat(double v);

// Sets rec->opacity from rec->cmykEquiv: the weighted sum
// 0.2 Y + 0.35 M + 0.45 C + K on 16.16 values scaled by 1/65535, so that
// 100 % black gives 1.0000153 and 100 % of all four 2.0000305.
void spotComputeOpacity(SpotColor_t* rec);

// Writes the separation text of `rec` into `text`: the number ("5") for a
// plate, "Process", "V" and the number ("V2") for a varnish, and the code
// letter alone ("B") for any other code; trailing blanks are cut. A null
// rec gives "".
// REQUIRES: text holds kSpotLayerTextSize bytes.
void spotFormatLayer(const SpotColor_t* rec, char* text);

// Sets code and number (and for base and varnish, opacity 0) of `rec` from
// a separation text, typed or stored; answers whether the text names a
// usable plate:
//   "5"             code 0, number 5; true when the number is above 0
//   "Process", "P..." code 'P', number 0; true
//   "B", "b..."       code 'B', number 0, opacity 0; true
//   "V", "V3", "v3" code 'V', number 0 or the digits after the letter,
//                   opacity 0; true for "V" alone or a number above 0
//   anything else   code takes the first character, nothing else changes;
//                   false
// Numbers are read as the C library reads "%d" (leading blanks, a sign, the
// digits; 0 when there are none), except that the value saturates at the
// limits of a signed 16-bit number instead of overflowing: a stored
// "99999999999" is plate 32767. False for a null text or record.
bool spotParseLayer(const char* text, SpotColor_t* rec);

// True for exactly "Cyan", "Magenta", "Yellow" or "Black".
bool spotIsProcessName(const char* name);

// True when rec->csName is the host's atom of "CMYKParent". False without a
// host, or when the host has no such atom yet.
bool spotIsCmykParent(const SpotColor_t* rec);

// True for a process parent, a record with a non-zero code, or a merged
// record: the user may change neither its opacity nor its overprint.
bool spotIsSpecial(const SpotColor_t* rec);

// ---- Modified mark -------------------------------------------------------

// The table has changes not yet stored in the document. Writing the stored
// definitions clears it directly, leaving the document's flags alone.
extern bool tableModified;
// The plug-in has set the front document's needs-save flag since the mark
// was last cleared, and so clears it again with the mark.
extern bool docDirtySet;

// Sets (on) or clears the modified mark, and with it the needs-save flag of
// the host's front document: set with the mark; cleared with it only when
// this plug-in set it on that same document, so another document's unsaved
// work keeps its flag. Without a front document, or before the host's
// tables are there, only the mark changes (docDirtySet becomes false).
// Host errors from the flag operations go up to the caller.
void spotSetModified(bool on);
// tableModified.
bool spotIsModified();
