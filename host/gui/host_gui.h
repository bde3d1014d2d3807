// pdfhost's windows on Qt 6 Widgets and Poppler-Qt6: the main window with
// a tab and a page view per open document, the desktop that host::av talks
// to (plug-in windows, alerts, the beep), and printing to PostScript.
//
// REQUIRES for everything here: a QApplication exists.
#pragma once

#include <cstddef>
#include <string>

#include "api/pi_types.h"

class QIODevice;

namespace host::gui {

// Prints `doc` as host::pd holds it (unsaved changes too) to PostScript
// with Poppler, into `out` (open for writing). Just before the header line
// "%%EndComments" notification 55 is sent with the document and a stream
// whose bytes go into the job at that point, unchanged. Raises
// pdErrDamaged when Poppler cannot read the document, pdErrWriteFailed when
// the job cannot be made or written. Returns the number of bytes the
// notification's handlers wrote (0: no plug-in added comments).
std::size_t printPostScript(AVDoc doc, QIODevice& out);
// The same into the file `path` ("-": standard output), by the rules of a
// save (host::pd::writeTarget): a file is written atomically, and on
// failure the old one is left as it was; a FIFO or a character device is
// written into. A FIFO that no program reads is waited for only when
// `waitForReader` (otherwise pdErrNoReader).
std::size_t printPostScript(AVDoc doc, const std::string& path, bool waitForReader = true);

}  // namespace host::gui
