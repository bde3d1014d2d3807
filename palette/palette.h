// palette/ holds the palette window, its lists and swatches and the screen
// colours of inks. It uses prefs/, analysis/, table/ and host_services/,
// and installs itself as the table's view.
//
// The palette's operations that the entry calls, and that the spot table
// reaches through the view the palette installs (table/spot_view.h) and
// the preferences through PrefsSetPaletteWindow. The palette is a floating
// window that exists only once the user has asked for it (PaletteShow),
// reached through one process-wide pointer; while there is none, each of
// these does nothing and answers 0, false or none, so the table, the scan
// and the lists work the same with or without a window.
//
// Everything runs on the host's user-interface thread.
#pragma once

#include "table/spot_color.h"

class CSpotPaletteDlg;

// The palette window, or null while none exists: set when the palette is
// first shown, cleared when it is destroyed.
extern CSpotPaletteDlg* gPalette;

// The palette exists and is shown (not closed since).
bool PaletteIsOpen();

// Inserts one blank line at `index` of the top list (top) or the bottom
// list; an index outside 0 .. count-1 appends.
void PaletteInsertLine(ASInt16 index, bool top);

// Deletes one line; an index outside 0 .. count-1 deletes the last line,
// and an empty list is left alone.
void PaletteDeleteLine(ASInt16 index, bool top);

// Both lists' scroll ranges held from hold(true) and brought up to date at
// hold(false).
void PaletteHoldLines(bool hold);

// Rebuilds the top list's lines from the separation list, and unless
// topOnly the bottom list's from the process list.
void PaletteRefillLists(bool topOnly);

// Shows plateCount + varnishCount + hasBase as "Total Seps =" and reads
// the controls back; answers whether that exchange succeeded, false
// without a palette.
bool PaletteUpdateSepCount();

// Repaints the top list at once; with setModified also sets the table's
// modified mark.
void PaletteRedrawSeparations(bool setModified);

// On a change of the front document: a closed palette writes the
// preferences and empties the table and its lists, keeping displayCmyk,
// and clears the modified mark (the entry has stored what was pending into
// the old front document first).
void PaletteResetIfHidden();

// The palette selection when it is in the asked list (top: the separation
// list): *index gets the selected line, and the node at that line is
// answered (none when the line is negative or past the end). Otherwise
// *index = -1 and none. index may be null.
SpotNode_t* PaletteGetSelection(bool top, ASInt16* index);

// The host's wrapper of the palette window, through which the preferences
// read and set the palette's frame; null while no palette exists.
AVWindow PaletteGetHostWindow();

// The palette menu command. The first time: loads the preferences, builds
// the palette (which shows or hides the process parents and scans the
// front document), wraps it as a floating host window, moves it to the
// stored place at the stored size (a size never stored: its own), and shows, raises and activates it. Later: shows and
// raises the palette as it stands, without a new scan, unless a change of
// front emptied the table while it was closed: then the process parents as
// displayCmyk says and the scan of the front document, as at the first
// showing. The modified mark is left as it is (closing the palette keeps
// it). A palette that cannot be built is not shown; the next call tries
// again.
void PaletteShow();

// What the "Browze" button does: the colour browser, which stands above the
// palette, installs its own command here (entry/ does it at
// initialisation); none installed: the button does nothing.
void PaletteSetBrowze(void (*browze)());
// The button's work: the installed command, if any.
void PaletteBrowze();

// The operator's undo and redo of the front document's table (its history,
// table/spot_undo.h), from the palette's keys or the host's Edit menu:
// only while the palette is open; with nothing to undo or redo, or the
// palette closed, the system beep.
void PaletteUndo();
void PaletteRedo();

// Destroys the palette, if it exists: the dialog window, then its host
// window; the palette pointer and the host window are then null.
void PaletteDestroy();

// The palette layer's process-wide state as a load of the plug-in has it:
// the palette destroyed (PaletteDestroy) and gSwatchColor black (0). The
// "Browze" command installed stays.
void PaletteResetState();
