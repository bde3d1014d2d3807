#include "analysis/doc_scan.h"

#include <cstdio>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "table/spot_table.h"
#include "table/spot_view.h"

namespace {

// The question's longest text, with a page count of ten digits.
constexpr size_t kQuestionSize = 96;
constexpr char kQuestion[] = "Go through all %d pages for spot colors?\r(It may take a while).";
// The first page's key of the stored definitions.
constexpr char kStoredDefsKey[] = "TLVA_SpotColor";

// The stored definitions' reader; see spotScanSetStoredReader.
const SpotStoredReader_t* gReader = nullptr;

SpotScanNotes_t& notes() {
    static SpotScanNotes_t& n = *new SpotScanNotes_t;
    return n;
}

// Inks met only with an alternate space that does not convert, each with
// the first page it was met on, in the order met.
struct Unusable {
    std::unordered_set<std::string> names;
    std::vector<std::pair<std::string, ASInt32>> met;
};

// The warnings of the bounds that cut a page's collection short, once
// each; the inks without a usable alternate are kept for the end.
void noteWarnings(const PageInfo_t& info, ASUns32* boundsSeen, Unusable* unusable) {
    for (const std::string& name : info.noAlternate)
        if (unusable->names.insert(name).second) unusable->met.emplace_back(name, info.page);
    struct Bound {
        ASUns32 bit;
        const char* sentence;
    };
    static const Bound kBounds[] = {
        {boundDepth,
         "Forms, patterns or appearances nested too deep were not entered; inks "
         "inside them may be missing."},
        {boundVisits,
         "The document has more resource objects than one scan visits; inks of "
         "the objects left over may be missing."},
        {boundAnnotations,
         "A page has more annotations than one scan reads; inks of the "
         "annotations left over may be missing."},
        {boundColorants,
         "DeviceN colorants nested too deep were not decoded; inks inside them "
         "may be missing."},
    };
    for (const Bound& b : kBounds)
        if ((info.boundsHit & b.bit) && !(*boundsSeen & b.bit)) {
            *boundsSeen |= b.bit;
            spotScanAddWarning(b.sentence);
        }
}

ASFixed fixedFromFraction(float f) {
    const double v = static_cast<double>(f) * 65536.0 + 0.5;
    if (!(v > std::numeric_limits<ASFixed>::min())) return std::numeric_limits<ASFixed>::min();
    if (!(v < std::numeric_limits<ASFixed>::max())) return std::numeric_limits<ASFixed>::max();
    return static_cast<ASFixed>(v);
}

}  // namespace

void spotScanSetStoredReader(const SpotStoredReader_t* reader) { gReader = reader; }

const SpotScanNotes_t& spotScanNotes() { return notes(); }

void spotScanAddWarning(std::string sentence) { notes().warnings.push_back(std::move(sentence)); }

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
        char question[kQuestionSize];
        std::snprintf(question, sizeof question, kQuestion, static_cast<int>(pages));
        if (!AVAlertConfirm(question)) return;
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
    SpotScanNotes_t& n = notes();
    n.foundIn.clear();
    n.warnings.clear();
    ASUns32 boundsSeen = 0;
    Unusable unusable;
    for (ASInt32 p = 0; p < pages; ++p) {
        PageInfo_t info(pdDoc, p);
        info.cache = &cache;
        for (const auto& sep : pageInfoCollect(&info)) {
            // The first offer of a name decides all (later ones are refused
            // as already there), so each name is offered to the table once;
            // every page adds where it met the name.
            auto [at, first] = n.foundIn.try_emplace(sep->name, 0);
            at->second |= sep->foundIn;
            if (!first) continue;
            SpotColor_t rec;
            spotRecordFromSep(sep.get(), p, &rec);
            if (stored && gReader && gReader->apply(&rec)) continue;
            // Refusals (a process name, a name already listed) are how a
            // colour on several pages stays one record.
            spotAdd(kSpotIndexEnd, &rec, &sepList);
        }
        noteWarnings(info, &boundsSeen, &unusable);
    }
    for (const auto& [name, page] : unusable.met)
        if (!n.foundIn.count(name))
            spotScanAddWarning("The ink \"" + name + "\" on page " + std::to_string(page + 1) +
                               " has no alternate colour space that converts to CMYK and is "
                               "left out.");
    spotScanFinished();
    sepList.scanned = 1;
}
