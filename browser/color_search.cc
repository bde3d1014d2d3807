// The search for the next element painted in a spot colour: a Separation
// of that name, or a DeviceN colour one of whose inks has it.
//
// Containers are walked with an explicit stack, so nesting costs no
// recursion; lists deeper than kBrowserMaxNesting are passed over.
//
// Where a search resumes: a hit inside a container records its whole
// position (SearchPosition_t), and the next Find starts after it in that
// container's own list, then goes on in the enclosing lists. A search
// given a single element index (FindColor, FindInContent) starts there in
// the outermost list and enters every container from its first element.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "browser/browser.h"
#include "host_services/host_services.h"
#include "table/spot_color.h"

namespace {

constexpr std::size_t kColorantMemo = 4096;

// The name FindColor is looking for, read by the searches below it.
const char* sFindName = gSearchName;

struct Level {
    PDEContent content;
    ASInt32 count;
    ASInt32 next;  // the element tested next
    bool onStart;  // still at the start position's element of this list
};

// The search of one page's content from `at`; on a hit `at` holds its
// position, on a miss the start of the page.
bool SearchContent(PDEContent content, ASInt32 page, SearchPosition_t* at, ColorInfo_t* rec) {
    const ASInt32 n = PDEContentGetNumElems(content);
    const std::vector<ASInt32> start = at->path.empty() ? std::vector<ASInt32>{0} : at->path;
    if (n < 1) {
        at->path = {-1};
        return false;
    }
    ASInt32 run = at->run;
    std::vector<Level> stack{{content, n, std::max<ASInt32>(start[0], 0), true}};
    while (!stack.empty()) {
        Level& level = stack.back();
        const size_t depth = stack.size() - 1;
        if (level.onStart && level.next != start[depth]) level.onStart = false;
        if (level.next >= level.count) {
            stack.pop_back();
            if (!stack.empty()) ++stack.back().next;
            run = 0;
            continue;
        }
        const PDEObject e = PDEContentGetElem(level.content, level.next);
        const ASInt32 kind = PDEObjectGetType(e);
        if (kind == kPDEContainer || kind == kPDEForm) {
            // A form is searched as a container: its elements, in page space.
            if (stack.size() < size_t(kBrowserMaxNesting)) {
                const PDEContent inner =
                    kind == kPDEForm ? PDEFormGetContent(e) : PDEContainerGetContent(e);
                const ASInt32 count = PDEContentGetNumElems(inner);
                if (count > 0) {
                    // Inside the start element, the start goes on one list down.
                    const bool onStart = level.onStart && depth + 1 < start.size();
                    if (!onStart) run = 0;
                    const ASInt32 from = onStart ? std::max<ASInt32>(start[depth + 1], 0) : 0;
                    stack.push_back({inner, count, from, onStart});
                    continue;
                }
            }
            ++level.next;
            run = 0;
            continue;
        }
        ASInt32 runs = 0;
        if (kind == kPDEText) {
            runs = PDETextGetNumRuns(e);
            if (runs < 1) {
                ++level.next;
                run = 0;
                continue;
            }
            run = std::max<ASInt32>(run, 0);
        } else {
            run = -1;
        }
        for (ASInt32 j = run; kind == kPDEText ? j < runs : j == -1; ++j) {
            const ColorSpec_t spec = ElementColor(e, kind, j);
            if (!ColorMatches(sFindName, spec)) {
                if (kind != kPDEText) break;
                continue;
            }
            *rec = ColorInfo_t{};
            rec->element = e;
            rec->color = spec;
            rec->pageNum = page;
            rec->elemIndex = level.next;
            rec->runIndex = j;
            rec->elemType = 0;
            at->path.clear();
            for (const Level& l : stack) at->path.push_back(l.next);
            at->run = j;
            return true;
        }
        ++level.next;
        run = 0;
    }
    at->path = {0};
    at->run = 0;
    return false;
}

bool SearchPage(ASInt32 page, SearchPosition_t* at, ColorInfo_t* rec) {
    PDPage p = PDDocAcquirePage(gViewSnapshot.pdDoc, page);
    PDEContent content = nullptr;
    bool found = false;
    try {
        content = PDPageAcquirePDEContent(p, gExtensionID);
        found = SearchContent(content, page, at, rec);
    } catch (const HostError&) {
        if (content) PDPageReleasePDEContent(p, gExtensionID);
        PDPageRelease(p);
        throw;
    }
    PDPageReleasePDEContent(p, gExtensionID);
    PDPageRelease(p);
    if (!found) {
        at->path = {0};
        at->run = 0;
    }
    return found;
}

}  // namespace

bool ColorMatches(const char* name, const ColorSpec_t& spec) {
    if (!spec.space) return false;
    // Atoms last as long as the host: one look-up serves every element.
    static const ASAtom separation = ASAtomFromString("Separation");
    static const ASAtom deviceN = ASAtomFromString("DeviceN");
    const ASAtom family = PDEColorSpaceGetName(spec.space);
    if (family != separation && family != deviceN) return false;
    if (family == separation && (!name || !name[0])) return true;
    // A colour space handle names one space for as long as the host keeps
    // the page's content, and is never handed out again for another: its
    // inks can be kept. The memo is bounded.
    static std::unordered_map<PDEColorSpace, std::vector<std::string>> inksOf;
    auto it = inksOf.find(spec.space);
    if (it == inksOf.end()) {
        std::vector<std::string> inks;
        if (family == deviceN) {
            // Each ink of a DeviceN colour counts as that ink.
            DeviceNInks(spec.space, &inks);
        } else {
            const CosObj arr = PDEColorSpaceGetCosObj(spec.space);
            if (CosObjGetType(arr) != CosArray) return false;
            char text[kBrowserNameSize] = "Separation";
            if (CosArrayLength(arr) < 2 || !CosValueText(CosArrayGet(arr, 1), text, sizeof text))
                std::snprintf(text, sizeof text, "Separation");
            inks.push_back(text);
        }
        if (inksOf.size() >= kColorantMemo) inksOf.clear();
        it = inksOf.emplace(spec.space, std::move(inks)).first;
    }
    for (const std::string& ink : it->second) {
        // Any spot colour: a DeviceN colour with an ink that is neither a
        // process ink nor None.
        if (!name || !name[0]) {
            if (!spotIsProcessName(ink.c_str()) && ink != "None" && !ink.empty()) return true;
        } else if (ink == name) {
            return true;
        }
    }
    return false;
}

bool FindInContent(PDEContent content, ASInt32 page, ASInt32* element, ASInt32* run,
                   ColorInfo_t* rec) {
    SearchPosition_t at{{*element}, *run};
    const bool found = SearchContent(content, page, &at, rec);
    *element = found ? at.path.back() : at.path.front();
    *run = at.run;
    return found;
}

bool FindInPage(ASInt32 page, ASInt32* element, ASInt32* run, ColorInfo_t* rec) {
    SearchPosition_t at{{*element}, *run};
    const bool found = SearchPage(page, &at, rec);
    *element = found ? at.path.back() : 0;
    *run = at.run;
    return found;
}

bool FindColorFrom(const char* name, SearchPosition_t* at, ColorInfo_t* rec) {
    *rec = ColorInfo_t{};
    if (!gViewSnapshot.pdDoc) return false;
    struct NameScope {
        const char* saved = sFindName;
        explicit NameScope(const char* n) { sFindName = n; }
        ~NameScope() { sFindName = saved; }
    } scope(name);
    const ASInt32 start = std::max(gViewSnapshot.firstVisible, gViewSnapshot.curPage);
    for (ASInt32 p = start; p <= gViewSnapshot.lastVisible; ++p)
        if (SearchPage(p, at, rec)) return true;
    for (ASInt32 p = gViewSnapshot.firstVisible; p <= start; ++p)
        if (SearchPage(p, at, rec)) return true;
    return false;
}

bool FindColor(const char* name, ASInt32* element, ASInt32* run, ColorInfo_t* rec) {
    SearchPosition_t at{{*element}, *run};
    const bool found = FindColorFrom(name, &at, rec);
    *element = found ? at.path.back() : at.path.front();
    *run = at.run;
    return found;
}
