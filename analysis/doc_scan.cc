#include "analysis/doc_scan.h"

#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <unordered_set>

#include "table/spot_table.h"
#include "table/spot_undo.h"
#include "table/spot_view.h"

namespace {

// The question's longest text, with a page count of ten digits.
constexpr size_t kQuestionSize = 96;
constexpr char kQuestion[] = "Go through all %d pages for spot colors?\r(It may take a while).";
// The first page's key of the stored definitions.
constexpr char kStoredDefsKey[] = "TLVA_SpotColor";

// The stored definitions' reader; see spotScanSetStoredReader.
const SpotStoredReader_t* gReader = nullptr;

// The answers to the question, by document, with the page count asked
// about.
struct Answer_t {
    ASInt32 pages;
    bool ok;
};
std::map<AVDoc, Answer_t>& answers() {
    static std::map<AVDoc, Answer_t> all;
    return all;
}

ASFixed fixedFromFraction(float f) {
    const double v = static_cast<double>(f) * 65536.0 + 0.5;
    if (!(v > std::numeric_limits<ASFixed>::min())) return std::numeric_limits<ASFixed>::min();
    if (!(v < std::numeric_limits<ASFixed>::max())) return std::numeric_limits<ASFixed>::max();
    return static_cast<ASFixed>(v);
}

}  // namespace

void spotScanSetStoredReader(const SpotStoredReader_t* reader) { gReader = reader; }

void spotScanAskAgain(AVDoc doc) {
    const auto known = answers().find(doc);
    if (known != answers().end() && !known->second.ok) answers().erase(known);
}

void spotScanForgetAnswers() { answers().clear(); }

void spotRecordFromSep(const SepInfo_t* sep, ASInt32 page, SpotColor_t* rec) {
    *rec = SpotColor_t{};
    spotSetName(rec, sep->name);
    for (int i = 0; i < 4; ++i) rec->cmykEquiv[i] = fixedFromFraction(sep->cmykEquiv[i]);
    rec->opacity = sep->opacity;
    rec->overprint = sep->overprint;
    rec->number = -1;
    rec->code = sep->code;
    rec->merged = sep->merged;
    rec->csName = sep->csName;
    rec->page = page;
}

void spotScanDocument(AVDoc doc) {
    if (sepList.scanned) return;
    if (!doc) doc = AVAppGetActiveDoc();
    if (!doc) return;
    PDDoc pdDoc = AVDocGetPDDoc(doc);
    const ASInt32 pages = PDDocGetNumPages(pdDoc);
    if (pages > kScanAskAbovePages) {
        auto known = answers().find(doc);
        if (known == answers().end() || known->second.pages != pages) {
            char question[kQuestionSize];
            std::snprintf(question, sizeof question, kQuestion, static_cast<int>(pages));
            const bool ok = AVAlertConfirm(question);
            known = answers().insert_or_assign(doc, Answer_t{pages, ok}).first;
        }
        if (!known->second.ok) return;
    }

    // One scroll-range update for the whole scan, not one per record.
    SpotViewHold held;
    bool stored = false;
    if (pages > 0) {
        const CosObj pageDict = pageInfoPageObject(pdDoc, 0, PDPageGetCosObj);
        const ASAtom key = ASAtomFromString(kStoredDefsKey);
        stored = CosDictKnown(pageDict, key);
        if (stored && gReader) gReader->open(CosDictGet(pageDict, key));
    }

    ScanCache_t cache;
    // The first offer of a name decides all (later ones are refused as
    // already there), so each name is offered to the table once.
    std::unordered_set<std::string> offered;
    for (ASInt32 p = 0; p < pages; ++p) {
        PageInfo_t info(pdDoc, p);
        info.cache = &cache;
        for (const auto& sep : pageInfoCollect(&info)) {
            if (!offered.insert(sep->name).second) continue;
            SpotColor_t rec;
            spotRecordFromSep(sep.get(), p, &rec);
            if (stored && gReader && gReader->apply(&rec)) continue;
            // Refusals (a process name, a name already listed) are how a
            // colour on several pages stays one record.
            spotAdd(kSpotIndexEnd, &rec, &sepList);
        }
    }
    spotScanFinished();
    sepList.scanned = 1;
    spotUndoScanned(doc);
}
