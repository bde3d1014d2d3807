// entry/ is the top of the plug-in: PlugInMain, the handshake and setup,
// the initialisation, the handlers and the one reset of the process-wide
// state (reset.h). It may use every other folder; none uses it.
//
// The procedures the host calls once the plug-in is initialised: the two
// menu commands and the four notification handlers, and the front document
// they share.
//
// While the palette is closed the handlers leave the table and the
// documents alone: a change of the front document only lets a hidden
// palette empty its table and closes the colour browser, and printing,
// saving and quitting do nothing of their own. Every handler runs on the
// host's user-interface thread; host errors go up to the host.
#pragma once

#include "host_services/host_services.h"

// The document the spot table was last filled from: set by the palette
// command and, while the palette is open, by each change of the front
// document; null for none. Its stored definitions are written when another
// document comes to the front with the table modified.
extern AVDoc gFrontDoc;

// "Extensions" > "Telva Spot Colors": shows the palette, then remembers
// the host's front document.
void PaletteCommand(void* clientData);

// "AboutExtensions" > "Telva Spot Colors...": the about text as a host
// note.
void AboutCommand(void* clientData);

// The text AboutCommand shows.
extern const char kAboutText[];

// Notification 2: the front document changed to `newFront` (null: none is
// left). With the palette open, the table of the old front document is
// stored into it when modified, then emptied and filled from the new one.
void FrontDocDidChange(AVDoc newFront, void* clientData);

// Notification 55: `doc` is being printed to PostScript; with the palette
// open the spot-colour comment block goes into `stm`.
void WillPrintPSComments(PDDoc doc, ASStm stm, void* clientData);

// Notification 32: `doc` is about to be saved; with the palette open and
// the table modified, the table is stored into it.
void WillSave(PDDoc doc, void* clientData);

// Notification 1: the host is about to quit. The preferences are written
// while the palette is open; then the palette and the browser go.
void WillQuit(void* clientData);
