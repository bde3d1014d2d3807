#include "host/gui/report_amend.h"

#include <QByteArray>
#include <cstddef>
#include <cstring>
#include <utility>

#include "host/gui/ink_coverage.h"

namespace host::gui {
namespace {

constexpr std::size_t kNone = std::string::npos;

// The text after `key` (say `"kind": "`) from `at` on, up to the next
// quote; kNone in *at when there is none.
std::string valueAfter(const std::string& report, const char* key, std::size_t* at) {
    std::size_t from = report.find(key, *at);
    if (from == kNone) return *at = kNone, std::string();
    from += std::strlen(key);
    const std::size_t end = report.find('"', from);
    if (end == kNone) return *at = kNone, std::string();
    *at = end;
    return report.substr(from, end - from);
}

// The inks `report` lists, the process plates left out: the names a print
// job's comment block announces, in its order. False when `report` is not
// a JSON object. Each ink's "name_hex" comes before its "kind" (the
// plug-in's fixed form); a quote inside a JSON string is escaped, so these
// keys with their quotes are met nowhere but as keys.
bool listedInks(const std::string& report, std::vector<std::string>* names) {
    const std::size_t first = report.find_first_not_of(" \t\r\n");
    if (first == kNone || report[first] != '{') return false;
    for (std::size_t at = 0;;) {
        const std::string hex = valueAfter(report, "\"name_hex\": \"", &at);
        if (at == kNone) break;
        const std::string kind = valueAfter(report, "\"kind\": \"", &at);
        if (at == kNone) break;
        if (kind == "process") continue;
        const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(hex));
        if (!bytes.isEmpty()) names->emplace_back(bytes.constData(), std::size_t(bytes.size()));
    }
    return true;
}

// Where the value of the top-level key "warnings" of `json` opens ('[')
// and closes (']'); kNone for both when it has none.
std::pair<std::size_t, std::size_t> warningsArray(const std::string& json) {
    int depth = 0;
    std::string lastString;      // the last string met in the top-level object
    bool warningsValue = false;  // after the key "warnings" and its colon
    std::size_t open = kNone;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
            if (end >= json.size()) break;
            if (depth == 1) lastString = json.substr(i + 1, end - i - 1);
            i = end;
        } else if (depth == 1 && c == ':') {
            warningsValue = lastString == "warnings";
        } else if (depth == 1 && c == ',') {
            warningsValue = false;
        } else if (c == '[' || c == '{') {
            if (depth == 1 && warningsValue && c == '[') open = i;
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
            if (open != kNone && depth == 1) return {open, i};
            if (depth < 1) break;
        }
    }
    return {kNone, kNone};
}

}  // namespace

std::string level2Warning(const InkInProcess& ink) {
    return "The ink \"" + ink.name + "\" on page " + std::to_string(ink.page) +
           " would print in process colors in a LanguageLevel 2 job, not on its own plate.";
}

std::string withWarnings(const std::string& report, const std::vector<std::string>& sentences) {
    if (sentences.empty()) return report;
    const auto [open, close] = warningsArray(report);
    if (open == kNone) return report;
    // The plug-in writes "[]", or one warning a line: "[\n    ...,\n    ...\n  ]".
    std::size_t last = close;
    while (last > open + 1 && (report[last - 1] == '\n' || report[last - 1] == ' ')) --last;
    std::string out = report.substr(0, last);
    const char* sep = last == open + 1 ? "\n    " : ",\n    ";
    for (const std::string& sentence : sentences) {
        out += sep + reportString(sentence);
        sep = ",\n    ";
    }
    return out + "\n  " + report.substr(close);
}

InkReportAmendment::InkReportAmendment(AVDoc doc, ASInt32 format, int coveragePpi, bool headless)
    : m_doc(doc), m_format(format), m_coveragePpi(coveragePpi) {
    if (format != inkReportJSON) return;
    try {
        m_level2 = std::make_unique<Level2Query>(doc, headless);
    } catch (const HostError&) {
        // Told in the report's warnings.
    }
}

std::string InkReportAmendment::operator()(const std::string& report) {
    if (m_format != inkReportJSON) return report;
    std::vector<std::string> inks;
    if (!listedInks(report, &inks)) return report;
    std::vector<std::string> sentences;
    if (m_level2) {
        for (const InkInProcess& ink : m_level2->of(inks)) sentences.push_back(level2Warning(ink));
    } else {
        sentences.emplace_back(
            "The print path cannot read this document: which inks a LanguageLevel 2 job would "
            "print in process colors is not known.");
    }
    std::string amended = withWarnings(report, sentences);
    if (m_coveragePpi > 0) amended = withMember(amended, coverageMember(m_doc, m_coveragePpi));
    return amended;
}

}  // namespace host::gui
