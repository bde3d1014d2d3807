// pdfhost's documents and pages on QPDF, and the "Cos" and "PDModel"
// tables over them.
//
// A document is read with QPDF (damaged files repaired where QPDF can) and
// lives until close(). Its Cos objects are handed out as CosObj values
// (host/cos); they go stale, not dangling, when the document closes.
#pragma once

#include <functional>
#include <string>

#include "api/cos_hft.h"
#include "api/pd_model_hft.h"

namespace host::pd {

class Document;

// Opens the PDF at `path`. Raises pdErrCannotOpen (missing or unreadable),
// pdErrNotPDF (no PDF header), pdErrDamaged (QPDF cannot repair it, or it
// has no page tree).
Document* open(const std::string& path);
// Closes the document; its handles and objects become invalid.
void close(Document* doc);
// Saves in place (path empty) or as `path`, written atomically: a temporary
// file in the target folder, flushed and renamed over the target. Raises
// pdErrWriteFailed and leaves the target as it was. The will-save hook runs
// first; PDDocNeedsSave is cleared on success.
void save(Document* doc, const std::string& path = "");
// Called before every save with the document (the application sends its
// will-save notification from here).
void setWillSaveHook(std::function<void(Document*)> hook);

int pageCount(Document* doc);
const std::string& filePath(Document* doc);
ASInt32 flags(Document* doc);

PDDoc handle(Document* doc);
// The document behind a handle; raises hostErrBadParm for an unknown one.
Document* fromHandle(PDDoc doc);

// The document's current state as PDF bytes (what a save would write), for
// rendering and printing unsaved changes.
std::string currentBytes(Document* doc);

const CosHFT* cosTable();
const PDModelHFT* pdModelTable();

}  // namespace host::pd
