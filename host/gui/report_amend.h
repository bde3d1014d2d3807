// What the host adds to the plug-ins' ink report before it is written: the
// warnings only the print path can give (the inks a LanguageLevel 2 job
// would paint in process colours) and, when asked, each page's coverage
// (host/gui/ink_coverage.h). Both go into the JSON form only; the CSV has
// one row per ink and no warnings.
#pragma once

#include <string>
#include <vector>

#include "api/av_hft.h"
#include "host/core/host_core.h"
#include "host/gui/host_gui.h"

namespace host::gui {

// `report` (in `format`, inkReportJSON or inkReportCSV) as the host writes
// it: a JSON report gets one warning per ink it lists (the process plates
// left out) that a LanguageLevel 2 job of the whole document would paint in
// process colours, after the plug-ins' warnings, and with `coveragePpi` > 0
// its coverage at that resolution. A report that is not a JSON object is
// left as it is.
std::string amendInkReport(AVDoc doc, const std::string& report, ASInt32 format, int coveragePpi);

// The warning for `ink`, one sentence.
std::string level2Warning(const InkInProcess& ink);

// `report` (one JSON object) with `sentences` added at the end of its
// "warnings" array, one a line as the plug-in writes them; as it is when
// there are none or it has no such array.
std::string withWarnings(const std::string& report, const std::vector<std::string>& sentences);

}  // namespace host::gui
