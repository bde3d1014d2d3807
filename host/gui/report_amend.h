// What the host adds to the plug-ins' ink report before it is written: the
// warnings only the print path can give (the inks a LanguageLevel 2 job
// would paint in process colours) and, when asked, each page's coverage
// (host/gui/ink_coverage.h). Both go into the JSON form only; the CSV has
// one row per ink and no warnings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/av_hft.h"
#include "host/core/host_core.h"
#include "host/gui/host_gui.h"

namespace host::gui {

// Turns the plug-ins' report of `doc` (in `format`, inkReportJSON or
// inkReportCSV) into what the host writes: a JSON report gets one warning
// per ink it lists (the process plates left out) that a LanguageLevel 2
// job of the whole document would paint in process colours, after the
// plug-ins' warnings, and with `coveragePpi` > 0 its coverage at that
// resolution. A report that is not a JSON object is left as it is. Made
// before the report is asked for; headless, what a LanguageLevel 2 job does
// is read meanwhile (Level2Query).
class InkReportAmendment {
public:
    InkReportAmendment(AVDoc doc, ASInt32 format, int coveragePpi, bool headless);
    std::string operator()(const std::string& report);

private:
    AVDoc m_doc;
    ASInt32 m_format;
    int m_coveragePpi;
    std::unique_ptr<Level2Query> m_level2;  // null when the document cannot be read
};

// The warning for `ink`, one sentence.
std::string level2Warning(const InkInProcess& ink);

// `report` (one JSON object) with `sentences` added at the end of its
// "warnings" array, one a line as the plug-in writes them; as it is when
// there are none or it has no such array.
std::string withWarnings(const std::string& report, const std::vector<std::string>& sentences);

}  // namespace host::gui
