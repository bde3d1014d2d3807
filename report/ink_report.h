// report/ holds the ink report. It uses analysis/, table/ and
// host_services/.
//
// The ink report: the spot table as it stands, one entry per ink, for
// scripts that check files before anyone opens them. Its JSON form (one
// object, keys in this order: file, pages, inks, warnings) is described by
// report/ink_report.schema.json; the CSV form has one row per ink. Inks
// come in the table's order: the separation list (the process parents
// when shown, the spot plates, the varnishes, the base), then the colours
// converted to process. Leaving out the process parents, they are the
// names of the print job's comment block, in its order.
//
// Names are written as text: UTF-8 when the name's bytes are valid UTF-8,
// otherwise each byte as the character U+0000..U+00FF of its value; the
// bytes themselves always follow in hex. A section that more work adds
// (per-page coverage) goes after "warnings" as one more member of
// InkReport_t and one more writer step.
#pragma once

#include <string>
#include <vector>

#include "host_services/host_services.h"

struct InkReportInk_t {
    std::string name;        // the bytes as the table holds them
    const char* kind;        // "process", "spot", "varnish" or "base"
    int plate;               // as the comment block prints it; kInkReportNone for none
    std::string mergedInto;  // the plate's owner when merged, else empty
    bool toProcess;
    double cmyk[4];  // clipped to 0..1, as the comment block writes them
    double opacity;
    bool overprint;
    int firstPage;    // 1-based; kInkReportNone for the process parents
    ASUns32 foundIn;  // foundIn... bits (analysis/page_info.h)
};

// No plate (a colour converted to process), no page (a process parent).
constexpr int kInkReportNone = -1;

struct InkReport_t {
    std::string file;  // the file's name as opened, without its folder
    ASInt32 pages;
    std::vector<InkReportInk_t> inks;
    std::vector<std::string> warnings;  // one sentence each
};

// The report of the table as it stands, with what the last scan noted
// (where each ink was found, the warnings).
InkReport_t spotInkReportFromTable(const char* fileName, ASInt32 pages);

// The report as JSON (UTF-8, ended by a line feed) and as CSV (a header
// row, then one row per ink; RFC 4180 quoting, CRLF line ends).
std::string spotInkReportJson(const InkReport_t& report);
std::string spotInkReportCsv(const InkReport_t& report);

// `bytes` as text: itself when it is valid UTF-8, else each byte as the
// UTF-8 of U+0000..U+00FF.
std::string inkReportText(const std::string& bytes);

// Writes the report of the table as it stands for `doc` into `stm`, in
// `format` (inkReportJSON or inkReportCSV; any other raises hostErrBadParm).
void spotWriteInkReport(PDDoc doc, ASStm stm, ASInt32 format, const char* fileName);
