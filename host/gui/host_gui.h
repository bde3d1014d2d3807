// pdfhost's windows on Qt 6 Widgets and Poppler-Qt6: the main window with
// a tab and a page view per open document, the desktop that host::av talks
// to (plug-in windows, alerts, the beep), and printing to PostScript.
//
// REQUIRES for everything here: a QApplication exists.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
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
    // The pages printed, 1-based and inclusive; 0 stands for the first
    // page and the last page of the document. A range outside the document
    // raises pdErrBadPageNumber. The job's comments are the same whatever
    // the range; its paper is the first printed page's size.
    int firstPage = 0;
    int lastPage = 0;
    // When set, called after each page with the pages printed so far and
    // the job's page count; false cancels the job (PrintCancelled). The job
    // runs on the calling thread, so this is where a window processes its
    // events meanwhile.
    std::function<bool(int done, int total)> progress;
};

// Raised by a print that its progress callback cancelled. Into a file, the
// target is left as it was; a FIFO or a device has what was written.
class PrintCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "print cancelled"; }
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

// Which inks a LanguageLevel 2 job of the whole of a document would paint
// in process colours, each with the first page that does: what such a
// print gives as PrintResult::inProcess when its comments announce them.
// The pages are interpreted as the print interprets them, without writing
// PostScript: when asked, or, `meanwhile`, on a thread of the query's own
// that starts at construction, so that it reads while the caller does other
// work (the ink report's scan). Meanwhile the caller's thread must use no
// Poppler (Poppler's complaints go to one place for every thread): a
// headless run, where no window draws. A query is asked and destroyed on
// the thread that made it.
class Level2Query {
public:
    // Takes what Poppler reads from `doc` as it stands. Raises pdErrDamaged
    // when Poppler cannot read the document.
    Level2Query(AVDoc doc, bool meanwhile);
    ~Level2Query();  // waits for the reading to end
    Level2Query(const Level2Query&) = delete;
    Level2Query& operator=(const Level2Query&) = delete;
    // Those of `inks`, in their order; waits for the reading to end.
    std::vector<InkInProcess> of(const std::vector<std::string>& inks);

private:
    struct State;
    std::unique_ptr<State> m_state;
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
