// prefs/ holds the preferences record, its text and its file. It uses
// table/ and host_services/; the palette gives it its window
// (PrefsSetPaletteWindow).
//
// The user's preferences: the palette's place on the screen, two split
// distances and whether the four process colours are shown, kept in the
// small text file "ZuruDivuPrefs.ini" (prefs_file.h says where).
//
// The file is plain 8-bit text of at most kPrefsTextSize bytes, lines ended
// by CR LF, each value line the key, one blank, the value, two blanks:
//
//   #=== Lumora Spot Colors Plug-In for pdfhost - Preferences ===*
//   (empty line)
//   Lumora Spot Colors API version: 1.000000
//   Window Bounds (T L B R): 223,372,533,651
//   Horizontal Split Distance: 10
//   Vertical Split Distance: 10
//   Display CMYK values [1 or 0]: 1
//
// The bounds line lists top, left, bottom, right. Numbers are written and
// read the same in every locale.
//
// Reading never trusts the file: a file that is missing, unreadable, larger
// than kPrefsTextSize or without a valid version line changes nothing.
// Saving replaces the file whole or not at all: a save that fails leaves
// the old file as it was.
//
// Everything runs on the host's user-interface thread.
#pragma once

#include <cstddef>
#include <string>

#include "api/pi_types.h"

struct Prefs_t {
    AVRect bounds;  // the palette host window's frame, screen pixels
    ASInt16 hSplit;
    ASInt16 vSplit;
    // 0 or 1. In gPrefs this is what the last load found: the live flag is
    // the spot table's displayCmyk (table/spot_table.h), which PrefsLoad sets
    // and PrefsFormat writes.
    ASUns8 displayCmyk;
};

// The values at start, and what a load falls back on for a missing key.
constexpr Prefs_t kPrefsDefaults = {{372, 223, 651, 533}, 10, 10, 1};

// The smallest palette frame; a stored rectangle below it is not used.
constexpr int kPrefsMinFrameWidth = 250;
constexpr int kPrefsMinFrameHeight = 300;

// The longest preferences text; the file written is far shorter, and a
// longer file is not read.
constexpr size_t kPrefsTextSize = 5120;

// The preferences file's name (string resource 4).
constexpr char kPrefsFileName[] = "ZuruDivuPrefs.ini";

// The preferences in memory; kPrefsDefaults at start. The palette keeps
// bounds up to date as it moves; the split distances only travel from the
// file back into the file.
extern Prefs_t gPrefs;

// The preferences' process-wide state as a load of the plug-in has it:
// gPrefs at kPrefsDefaults, no rectangle loaded (PrefsApplyStoredFrame
// then leaves the palette its own size) and no palette standing aside
// (PrefsNoteFrame takes every frame). Writes no file; the palette window
// installed stays (the palette takes it back when it is destroyed).
void PrefsResetState();

// Reads the file. When it is read and PrefsParse accepts it, all four
// fields take the file's values (keys it lacks: their defaults; a
// rectangle PrefsBoundsUsable refuses, too small for the palette: the
// default one; one off this run's screens is kept), and the spot
// table's displayCmyk follows; otherwise nothing changes. Then
// PrefsApplyBounds.
void PrefsLoad();

// Writes gPrefs and the spot table's displayCmyk to the file, replacing it.
// A failure is not reported; memory and the old file stay as they were.
void PrefsSave();

// A frame the palette can be shown in: at least the smallest frame. Where
// it lies is PrefsApplyBounds's concern.
bool PrefsBoundsUsable(const AVRect& r);

// The palette's host window, whose frame the preferences move, as the
// palette gives it: the palette installs `window` while it exists (null:
// none installed, no window to move).
void PrefsSetPaletteWindow(AVWindow (*window)());

// Moves the palette's host window, if there is one, to the top-left corner
// of gPrefs.bounds, keeping its present size; from the default corner when
// the frame would not fit the 16-bit coordinates there, or would lie on no
// screen of this run (when the application knows its screens). gPrefs
// keeps the stored rectangle all the same: see PrefsNoteFrame.
void PrefsApplyBounds();

// PrefsApplyBounds for a given host window. REQUIRES: win is a live host
// window.
void PrefsApplyBoundsToWindow(AVWindow win);

// Gives the palette's host window, where it stands, the size of the
// rectangle the last PrefsLoad read, so that the palette comes back at the
// size it was left at; nothing for the default rectangle (no size was ever
// stored: the palette keeps its own), one too small for the palette, or
// one whose edges would pass the 16-bit coordinates. Called once the
// window is on the screen, where its border is known.
void PrefsApplyStoredFrame();

// The palette's frame is now `frame` (it moved or took a new size): it
// becomes gPrefs.bounds, unless the palette still stands at the corner
// PrefsApplyBounds chose in place of a stored one on no screen. That
// stored rectangle is kept until the palette goes elsewhere, so that a run
// that never moved the palette writes back what it read.
void PrefsNoteFrame(const AVRect& frame);

// Reads preferences text (a C string) into *rec. Each key's value is found
// after the key's first occurrence anywhere in the text, past blanks and
// tabs. Returns false, *rec unchanged, unless the version is a decimal
// number above 0.99 and below 15.01. Otherwise each key present and
// readable sets its field (numbers keep their low 16 bits); the others
// keep what *rec held; returns true.
bool PrefsParse(const char* text, Prefs_t* rec);

// The text of the file for gPrefs and the spot table's displayCmyk.
// Returns false (text empty) when memory runs out.
bool PrefsFormat(std::string* text);

// The whole file as text. Returns false (text empty) when the file is
// missing, not a regular file, larger than kPrefsTextSize, or unreadable.
bool PrefsReadFile(std::string* text);

// Replaces the file by `text`, creating the folder when it is missing.
// Returns false when the text could not be written whole; the old file is
// then untouched and no temporary file is left behind.
bool PrefsWriteFile(const std::string& text);
