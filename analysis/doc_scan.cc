#include "analysis/doc_scan.h"

#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/alternate.h"
#include "table/spot_table.h"
#include "table/spot_undo.h"
#include "table/spot_view.h"

namespace {

// The question's longest text, with a page count of ten digits.
constexpr size_t kQuestionSize = 96;
constexpr char kQuestion[] = "Go through all %d pages for spot colors?\r(It may take a while).";
// The alert after a scan that met pages it could not read, with the
// longest numbers of ten digits.
constexpr size_t kUnreadableTextSize = 160;

// The stored definitions' reader; see spotScanSetStoredReader.
const SpotStoredReader_t* gReader = nullptr;

SpotScanNotes_t& notes() {
    static SpotScanNotes_t& n = *new SpotScanNotes_t;
    return n;
}

// At most this many inks are named in one sentence of the scan's alert.
constexpr size_t kNotedInksShown = 10;

// "A, B and 3 more": each name cut to kNotedNameShown bytes ("[...]").
constexpr size_t kNotedNameShown = 64;
std::string inkList(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < kNotedInksShown; ++i) {
        if (i) out += ", ";
        out += names[i].size() > kNotedNameShown ? names[i].substr(0, kNotedNameShown) + "[...]"
                                                 : names[i];
    }
    if (names.size() > kNotedInksShown)
        out += " and " + std::to_string(names.size() - kNotedInksShown) + " more";
    return out;
}

// What a scan that lost nothing silently tells: one sentence each, in
// the order the alert gives them.
void addScanNotes(const ScanNotes_t& notes, const std::vector<std::string>& noAlternate) {
    auto add = [](std::string sentence) { spotScanAddWarning(std::move(sentence)); };
    if (!noAlternate.empty())
        add("These inks have no usable alternate color (their tint transform cannot be "
            "evaluated); they are shown as 100% black: " +
            inkList(noAlternate) + ".");
    if (!notes.tooLong.empty())
        add("These ink names are longer than " + std::to_string(kSpotNameSize - 1) +
            " bytes and are left out: " + inkList(notes.tooLong) + ".");
    if (!notes.cutByNesting.empty())
        add("Some content is nested more than " + std::to_string(kMaxResourceDepth) +
            " levels deep and was not searched for spot colors.");
    if (notes.colorantsCut)
        add("Some DeviceN colorants are nested more than " + std::to_string(kMaxColorantNesting) +
            " levels deep and were not read.");
    if (notes.annotationsCut)
        add("A page has more than " + std::to_string(kMaxAnnotations) +
            " annotations; the rest were not searched for spot colors.");
    if (notes.budgetCut)
        add("The document has more than " + std::to_string(kMaxVisitedObjects) +
            " objects to search; the search stopped there and may have missed spot colors.");
}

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

}  // namespace

void spotScanSetStoredReader(const SpotStoredReader_t* reader) { gReader = reader; }

const SpotScanNotes_t& spotScanNotes() { return notes(); }

void spotScanAddWarning(std::string sentence) { notes().warnings.push_back(std::move(sentence)); }

void spotScanAskAgain(AVDoc doc) {
    const auto known = answers().find(doc);
    if (known != answers().end() && !known->second.ok) answers().erase(known);
}

void spotScanForgetAnswers() { answers().clear(); }

void spotScanResetState() {
    spotScanForgetAnswers();
    notes() = SpotScanNotes_t{};
    alternateSetDefaultCmykProfile(nullptr);
}

void spotRecordFromSep(const SepInfo_t* sep, ASInt32 page, SpotColor_t* rec) {
    *rec = SpotColor_t{};
    spotSetName(rec, sep->name);
    for (int i = 0; i < 4; ++i) rec->cmykEquiv[i] = spotFixedFromFloat(sep->cmykEquiv[i]);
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
    // The stored definitions are on every page the write reaches; they are
    // read from the first page that is a dictionary (a page the host gives
    // as another object has no keys).
    for (ASInt32 p = 0; p < pages; ++p) {
        const CosObj pageDict = pageInfoPageObject(pdDoc, p, PDPageGetCosObj);
        if (CosObjGetType(pageDict) != CosDict) continue;
        stored = gReader && gReader->open(pageDict);
        break;
    }

    ScanCache_t cache;
    SpotScanNotes_t& n = notes();
    n.foundIn.clear();
    n.warnings.clear();
    // Pages the host could not give as page dictionaries: they count as
    // pages without colours, and the operator is told once, at the end.
    ASInt32 unreadable = 0, firstUnreadable = 0;
    std::vector<std::string> noAlternate;
    // Separation inks met only with an alternate space that converts to no
    // CMYK, each with the first page it was met on, in the order met.
    std::unordered_set<std::string> unusableSeen;
    std::vector<std::pair<std::string, ASInt32>> unusable;
    cache.room = sepList.count < kSpotListMaxCount
                     ? static_cast<size_t>(kSpotListMaxCount - sepList.count)
                     : 0;
    for (ASInt32 p = 0; p < pages; ++p) {
        PageInfo_t info(pdDoc, p);
        info.cache = &cache;
        const auto& found = pageInfoCollect(&info);
        if (info.unreadable && unreadable++ == 0) firstUnreadable = p;
        for (const std::string& name : info.noAlternate)
            if (unusableSeen.insert(name).second) unusable.emplace_back(name, p);
        for (const auto& sep : found) {
            // The first offer of a name decides all (later ones are refused
            // as already there), so each name is offered to the table once;
            // every page adds where it met the name.
            auto [at, first] = n.foundIn.try_emplace(sep->name, 0);
            at->second |= sep->foundIn;
            if (!first) continue;
            if (sep->fallbackCmyk && !spotIsProcessName(sep->name))
                noAlternate.emplace_back(sep->name);
            SpotColor_t rec;
            spotRecordFromSep(sep.get(), p, &rec);
            if (stored && gReader && gReader->apply(&rec)) continue;
            // Refusals (a process name, a name already listed) are how a
            // colour on several pages stays one record.
            spotAdd(kSpotIndexEnd, &rec, &sepList);
        }
        if (cache.full) {
            // The rest of the document could only give colours the table
            // has no room for.
            spotNoteTableFull();
            break;
        }
    }
    spotScanFinished();
    sepList.scanned = 1;
    spotUndoScanned(doc);
    // One alert for all the scan has to tell, the report's warnings too:
    // unreadable pages first.
    if (unreadable > 0) {
        char text[kUnreadableTextSize];
        if (unreadable == 1)
            std::snprintf(text, sizeof text, kUnreadablePageText,
                          static_cast<int>(firstUnreadable + 1));
        else
            std::snprintf(text, sizeof text, kUnreadablePagesText, static_cast<int>(unreadable),
                          static_cast<int>(firstUnreadable + 1));
        spotScanAddWarning(text);
    }
    addScanNotes(cache.notes, noAlternate);
    for (const auto& [name, page] : unusable)
        if (!n.foundIn.count(name))
            spotScanAddWarning("The ink \"" + name + "\" on page " + std::to_string(page + 1) +
                               " has no alternate color space that converts to CMYK and is "
                               "left out.");
    std::string note;
    for (const std::string& sentence : n.warnings) {
        if (!note.empty()) note += '\r';
        note += sentence;
    }
    if (!note.empty() && gAppViewHFT) AVAlertNote(note.c_str());
}

const char kUnreadablePageText[] =
    "Page %d of this document cannot be read: it is taken as a page without spot colors.";
const char kUnreadablePagesText[] =
    "%d pages of this document cannot be read, the first of them page %d: they are taken as "
    "pages without spot colors.";
