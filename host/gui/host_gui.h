// pdfhost's windows on Qt 6 Widgets and Poppler-Qt6: the main window with
// a tab and a page view per open document, the desktop that host::av talks
// to (plug-in windows, alerts, the beep), and printing to PostScript.
//
// REQUIRES for everything here: a QApplication exists.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "api/pi_types.h"

class QIODevice;

namespace host::gui {

// How a job is made.
struct PrintOptions {
    // The PostScript LanguageLevel, 2 or 3. Level 3 keeps Separation and
    // DeviceN spaces as they are; level 2 has no DeviceN, and Poppler
    // rasterises a page with transparency into process colours.
    int level = 3;
    // The resolution of a page flattened for its transparency.
    int flattenPpi = 300;
};

// An ink the job's comments announce that the job paints in process
// colours instead of on its own plate, with the first page it does so on.
struct InkInProcess {
    std::string name;
    int page = 0;
};

struct PrintResult {
    // The number of bytes the comment notification's handlers wrote.
    std::size_t comments = 0;
    // In the order the comments announce them.
    std::vector<InkInProcess> inProcess;
    // The pages flattened for their transparency, with their separations.
    int flattened = 0;
    // The pages with transparency that could not be flattened (the
    // separation renderer cannot read them), printed opaque as Poppler
    // writes them: every plate kept, the transparency lost.
    std::vector<int> unflattened;
};

// Prints `doc` as host::pd holds it (unsaved changes too) to PostScript
// with Poppler, into `out` (open for writing). Just before the header line
// "%%EndComments" notification 55 is sent with the document and a stream
// whose bytes go into the job at that point, unchanged. Raises
// pdErrDamaged when Poppler cannot read the document, pdErrWriteFailed when
// the job cannot be made or written. Returns the number of bytes the
// notification's handlers wrote (0: no plug-in added comments).
std::size_t printPostScript(AVDoc doc, QIODevice& out);
PrintResult printPostScript(AVDoc doc, QIODevice& out, const PrintOptions& options);
// The same into the file `path` ("-": standard output), by the rules of a
// save (host::pd::writeTarget): a file is written atomically, and on
// failure the old one is left as it was; a FIFO or a character device is
// written into. A FIFO that no program reads is waited for only when
// `waitForReader` (otherwise pdErrNoReader).
std::size_t printPostScript(AVDoc doc, const std::string& path, bool waitForReader = true);
PrintResult printPostScript(AVDoc doc, const std::string& path, const PrintOptions& options,
                            bool waitForReader = true);

}  // namespace host::gui
