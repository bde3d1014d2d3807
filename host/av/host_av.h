// pdfhost's application: the open documents and the front one, menus,
// notifications, alerts and the beep, and the "AcroView" table. Also where
// every table of the host is put into the registry.
//
// Headless and windowed hosts share all of this; the windows (host/gui)
// sit on top of it.
#pragma once

#include <string>
#include <vector>

#include "api/av_hft.h"
#include "host/pd/host_pd.h"

namespace host::av {

// Puts the ten tables (core, AcroSupport, Cos, PDModel, PDFEditWrite,
// PDFEditRead, PDSysFont, PagePDEContent, AcroView, Win) into the registry
// at version 0x40000. Idempotent.
void installTables();

// Documents, in opening order. Opening makes the new document the front one
// and sends the front-document notification (2); raises the host error of
// host::pd::open on failure.
AVDoc openDocument(const std::string& path);
// Closes a document; the next one in line (or none) comes to the front and
// notification 2 is sent.
void closeDocument(AVDoc doc);
// Brings the document to the front (notification 2 when it changes).
void setFront(AVDoc doc);
AVDoc front();                   // null when none is open
const std::vector<AVDoc>& documents();
host::pd::Document* pdDocument(AVDoc doc);
// Saves the front document in place or as `path` (notification 32 first).
void saveDocument(AVDoc doc, const std::string& path = "");

// Sends notification 1 (quit) once.
void quit();

// Alerts and the beep. Without a person to answer (headless), alerts go to
// standard error and confirmations take the preset answer.
void setConfirmAnswer(bool ok);
int beepCount();

// Drops every document, menu item and notification (for tests).
void resetForTests();

}  // namespace host::av
