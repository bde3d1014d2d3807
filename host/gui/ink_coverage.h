// The ink report's coverage: every page of a document rendered as its
// separations (overprint honoured, as it prints) and measured per ink and
// per plate of the arrangement the plug-in last published.
#pragma once

#include <string>
#include <vector>

#include "host/core/host_core.h"
#include "host/sep/plates.h"

namespace host::gui {

// The most pixels per inch --coverage takes: a whole page's planes are
// held in memory at once.
constexpr int kCoverageMaxPpi = 600;

// The arrangement the plug-in last published for `doc`, as the separation
// renderer takes it.
std::vector<host::sep::ArrangedInk> arrangedInks(AVDoc doc);

// The report's "coverage" member (`"coverage": {...}`, indented as a member
// of the report's object) for every page of `doc` at `ppi`. A page that
// cannot be rendered is left out. Raises host::sep::Error when the
// document cannot be read at all.
std::string coverageMember(AVDoc doc, double ppi);

// A JSON string (quoted) of `text` as the report writes an ink's name: as
// UTF-8 where its bytes are valid UTF-8, else byte by byte as
// U+0000..U+00FF.
std::string reportString(const std::string& text);

// `report` (one JSON object) with `member` added as its last member.
std::string withMember(const std::string& report, const std::string& member);

}  // namespace host::gui
