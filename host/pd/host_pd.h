// pdfhost's documents and pages on QPDF, and the "Cos" and "PDModel"
// tables over them.
//
// A document is read with QPDF (damaged files repaired where QPDF can) and
// lives until close(). Its Cos objects are handed out as CosObj values
// (host/cos); they go stale, not dangling, when the document closes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "api/cos_hft.h"
#include "api/pd_model_hft.h"

namespace host::pd {

class Document;

// Opens the PDF at `path`, decrypted with `password` where it needs one.
// Raises pdErrCannotOpen (missing, unreadable, not a regular file),
// pdErrNeedsPassword (encrypted with a password other than the empty one,
// and `password` is not it),
// pdErrNotPDF (no "%PDF-" in the first 1024 bytes), pdErrDamaged (QPDF
// cannot repair it, or it has no page tree or no page that is a dictionary).
Document* open(const std::string& path, const std::string& password = "");
// Closes the document; its handles and objects become invalid.
void close(Document* doc);
// The document is going to be closed: it is still read until close, but a
// full atom table may now give the numbers of its names to other
// documents' (host_core.h, atomDocumentClosing).
void closing(Document* doc);
// Saves in place (path empty) or as `path`, written atomically: a temporary
// file in the target folder, flushed and renamed over the target. Raises
// pdErrWriteFailed, pdErrReadOnly, pdErrNotRegular, pdErrFolderReadOnly or
// pdErrLinkLoop (host/pd/pd_save.cc says what a save refuses) and leaves the target as it was. The
// will-save hook runs first; PDDocNeedsSave is cleared on success, and after a save as `path` the
// document's file is `path` (later saves in place go there). Saving in place works while objects
// are still read lazily from the old file.
void save(Document* doc, const std::string& path = "");
// What a whole-file write does with a target that is, once symbolic links
// are followed, neither a regular file nor absent.
enum class SpecialTarget {
    refuse,            // pdErrNotRegular (a save)
    writeInto,         // a FIFO or character device is written into (a print
                       // job); pdErrNoReader for a FIFO that nobody reads
    writeIntoAndWait,  // the same, waiting for a FIFO's reader as a shell does
};
// Writes a file whole by the rules of a save (host/pd/pd_save.cc): `write`
// puts the bytes into the stream it is given (raising a host error to fail
// the write), into a temporary file beside the target that then replaces
// it, or into a FIFO or a character device itself where `special` says so.
// Raises before anything is written pdErrReadOnly, pdErrNotRegular,
// pdErrFolderReadOnly or pdErrLinkLoop; while writing pdErrWriteFailed or
// what `write` raised. A replaced file is untouched on failure.
void writeTarget(const std::string& path, SpecialTarget special,
                 const std::function<void(FILE*)>& write);
// Called before every save with the document (the application sends its
// will-save notification from here).
void setWillSaveHook(std::function<void(Document*)> hook);

int pageCount(Document* doc);
const std::string& filePath(Document* doc);
// PDDocNeedsSave is set by PDDocSetFlags, and by any change made through
// the "Cos" table, until the next successful save or PDDocClearFlags.
ASInt32 flags(Document* doc);
// Grows with every change made through the "Cos" table: a view that shows
// the document refreshes when it differs from what it last showed.
std::uint64_t revision(Document* doc);
// The file that holds the document exactly as it is now, for readers that
// can take the file itself: its path while nothing changed since it was
// opened or last saved and the file is still the one then read or written.
// Empty otherwise (then currentBytes() is the document).
std::string unchangedFile(Document* doc);

PDDoc handle(Document* doc);
// The document behind a handle; raises hostErrBadParm for an unknown one.
Document* fromHandle(PDDoc doc);

// The document's current state as PDF bytes, for rendering and printing
// unsaved changes: what a save would write, except that no object goes
// into an object stream (every reader reads the result in linear time)
// and streams keep their bytes as they are, decrypted when the document
// was opened with a password. One copy of the bytes, written
// straight into the string.
std::string currentBytes(Document* doc);

const CosHFT* cosTable();
const PDModelHFT* pdModelTable();

}  // namespace host::pd
