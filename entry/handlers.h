// entry/ is the top of the plug-in: PlugInMain, the handshake and setup,
// the initialisation, the handlers and the one reset of the process-wide
// state (reset.h). It may use every other folder; none uses it.
//
// The procedures the host calls once the plug-in is initialised: the two
// menu commands and the four notification handlers, and the front document
// they share.
//
// The table is the arrangement of one document, gFrontDoc, and only that
// document ever receives it, whether the palette is open or closed: a
// change of front stores a modified table into the document it leaves,
// before the table is emptied for the new one (rescanned with the palette
// open, left empty by a closed palette), and a save stores it only into
// that document. While the palette is closed, printing and quitting do
// nothing of their own. Every handler runs on the host's user-interface
// thread; host errors go up to the host.
#pragma once

#include "host_services/host_services.h"

// The document the spot table was last filled from: set by the palette
// command and, while the palette is open, by each change of the front
// document; null for none, and after a change of front while the palette
// is closed. Its stored definitions are written when another document
// comes to the front with the table modified.
extern AVDoc gFrontDoc;

// "Extensions" > "Telva Spot Colors": shows the palette, then remembers
// the host's front document.
void PaletteCommand(void* clientData);

// "AboutExtensions" > "Telva Spot Colors...": the about text as a host
// note.
void AboutCommand(void* clientData);

// "Edit" > "Undo Spot Colors" and "Redo Spot Colors": the palette's undo
// and redo (PaletteUndo, PaletteRedo).
void UndoCommand(void* clientData);
void RedoCommand(void* clientData);

// The text AboutCommand shows.
extern const char kAboutText[];

// Notification 2: the front document changed to `newFront` (null: none is
// left). While a palette exists, the table of the old front document is
// stored into it when modified; then, with the palette open, the table is
// emptied and filled from the new one, and a closed palette empties it and
// forgets the front document. Without a palette nothing is stored or
// emptied.
void FrontDocDidChange(AVDoc newFront, void* clientData);

// Notification 55: `doc` is being printed to PostScript; with the palette
// open the spot-colour comment block goes into `stm`.
void WillPrintPSComments(PDDoc doc, ASStm stm, void* clientData);

// Notification 1001: the host asks for the ink report of `doc`, the front
// document (any other raises hostErrBadParm). It is the table as it stands
// while the table is the front document's (the palette open, or closed
// over the same document), filled first when a scan was cut short;
// otherwise a fresh scan of the document with its stored arrangement,
// emptied again after the report. A scan that does not end (declined, cut
// short) raises, and nothing is written.
void WantsInkReport(PDDoc doc, ASStm stm, ASInt32 format, const char* fileName, void* clientData);

// Notification 32: `doc` is about to be saved; when the table is modified
// and belongs to `doc` (gFrontDoc, the front document), the table is
// stored into it, with the palette open or closed. Any other document is
// left as it is.
void WillSave(PDDoc doc, void* clientData);

// Notification 1: the host is about to quit. The preferences are written
// while the palette is open; then the palette and the browser go.
void WillQuit(void* clientData);
