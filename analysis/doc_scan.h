// analysis/ holds the page inventory, colour-space decoding and the
// document scan. It uses table/ and host_services/, and no Qt.
//
// The document scan: fills the spot table with the spot colours of every
// page of one document, once per table fill.
//
// Each colour a page inventory finds (analysis/page_info.h) becomes a
// SpotColor_t. When the first page's dictionary carries stored definitions
// (the reader below tells), the colour is offered to the stored definitions'
// reader (SpotStoredReader_t below; defs/spot_defs.h), which adds it
// with its stored settings when it has an entry; every other colour is
// added at the end of the separation list with spotAdd, which numbers it
// and refuses process names and names already there. So a colour several
// pages use keeps the first page it was found on.
//
// The scan reads only: the page count, the first page's dictionary (the
// first that is one) and each page's inventory (its own "ColorSpace" resources first, then the
// colour spaces it reaches; analysis/page_info.h). It lends the pages one
// cache, so that a function, a Separation space or a form shared by many
// pages is evaluated, decoded or walked once. It writes nothing into the
// document.
//
// Nothing is lost without a word: after the last page one alert
// (AVAlertNote) tells the operator, once each, which inks got the fallback
// CMYK (kFallbackCmyk) because their tint transform cannot be evaluated,
// which ink names are too long for a record, which Separation inks have an
// alternate space that converts to no CMYK (they are left out), and which
// bounds of the walk left something unread (analysis/page_info.h,
// ScanNotes_t). A scan that met none of these shows no alert. The same
// sentences are the ink report's warnings (spotScanNotes).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/page_info.h"
#include "host_services/host_services.h"
#include "table/spot_color.h"

// The definitions stored in the document as the scan reads them. They
// stand above the scan and install their reader (spotDefsInstall; the
// entry does at initialisation); with none installed the stored
// definitions are not read and every colour is added as a new one.
struct SpotStoredReader_t {
    // Before the first colour, with the first page's dictionary: true when
    // it holds stored definitions, which the reader then reads from.
    bool (*open)(CosObj firstPage);
    // A colour the scan found: true when its stored entry took it in hand.
    bool (*apply)(SpotColor_t* rec);
};
void spotScanSetStoredReader(const SpotStoredReader_t* reader);

// Documents with more pages than this are scanned only after the user
// agrees. Measured in the Release build on bench/make_big_pdf's pages (four
// Separation spaces each, type 2 and 4 tint transforms): 0.53 s of scan at
// 10,000 pages beside 0.12 s for the open alone, about 0.05 ms a page (and
// 0.03 s for 15,001 pages of one colour, pages_long.pdf). So from here on
// a scan takes the better part of a second or more, pages with more colour
// spaces longer; below, asking costs the user more than the scan does.
constexpr ASInt32 kScanAskAbovePages = 15000;

// Scans `doc`, or the host's front document when doc is null, into the spot
// table, and then sets the separation list's `scanned` flag. Does nothing
// while the flag is set, without a document, or when the user declines the
// question asked for a long document (the flag stays as it was). The
// question is asked once per document: its answer holds for the later
// scans of that document (a document with another page count since is
// asked again), until spotScanAskAgain. A host error ends the scan: the records of the pages before
// stay in the table, the flag stays clear and no alert is shown. A page the host gives as something
// other than a page dictionary (a page-tree kid that is a number) is a page without colours; after
// the scan one alert tells all the scan has to say: first how many such pages there were and the
// first (kUnreadablePageText, kUnreadablePagesText, with 1-based numbers), then the inks without a
// usable alternate, the names too long and the bounds that cut the walk. The stored definitions are
// read from the first page that is a dictionary.
void spotScanDocument(AVDoc doc);

// The alert for one page that cannot be read (its number), and for
// several (their count, the first one's number).
extern const char kUnreadablePageText[];
extern const char kUnreadablePagesText[];

// What the last scan that ran learnt beside the table, for the ink
// report: where each colorant name was met (foundIn... bits, over every
// page), and the warnings, one sentence each, in the order they arose.
struct SpotScanNotes_t {
    std::unordered_map<std::string, ASUns32> foundIn;
    std::vector<std::string> warnings;
};
// Emptied when a scan starts; kept until the next one.
const SpotScanNotes_t& spotScanNotes();
// One more warning sentence for the scan under way (or the last one).
void spotScanAddWarning(std::string sentence);

// When the user declined the scan of `doc`, its next scan asks again (the
// palette's menu command: the user asks for the scan himself); an answer
// OK stands.
void spotScanAskAgain(AVDoc doc);

// Forgets every answer (a reset of the plug-in).
void spotScanForgetAnswers();

// The analysis layer's process-wide state as a load of the plug-in has it:
// no answers (spotScanForgetAnswers), no notes of a last scan, and the
// default CMYK profile kDefaultCmykProfile again, read at its next need
// (alternateSetDefaultCmykProfile(nullptr)). The stored definitions'
// reader installed stays.
void spotScanResetState();

// The table's record for a colour found on page `page` (0-based): the
// colour's fields, each ink as a 16.16 value (spotFixedFromFloat),
// unnumbered.
void spotRecordFromSep(const SepInfo_t* sep, ASInt32 page, SpotColor_t* rec);
