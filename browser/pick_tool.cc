// The pick tool: page-view click and cursor handlers registered while pick
// mode is on, and the hit test of the current page.

#include <vector>

#include "browser/browser.h"
#include "host_services/host_services.h"

// Turns a click in the page view into a colour record. The device point is converted to page
// coordinates and tested against the front document's current page, topmost element first,
// descending into containers. A hit yields a path of indices, innermost last, from which the
// record and the position in gPickedAt are filled; the cursor handler runs the same test just to
// choose a shape. PickToolInit has to run before pick mode is switched on, since PickModeSet
// registers the callbacks it creates.
bool gPickMode = false;

namespace {

constexpr ASInt32 kCursorOverElement = 1005;
constexpr ASInt32 kCursorOverNothing = 1118;

AVCursor sSavedCursor = nullptr;
ASCallback sClickCallback = nullptr;
ASCallback sCursorCallback = nullptr;
void (*sPicked)(const ColorInfo_t& rec) = nullptr;

struct Level {
    PDEContent content;
    ASInt32 next;  // tested next, counting down: the last painted lies on top
};

// Converts a device point of `view`; false when the host cannot.
bool PagePoint(AVPageView view, ASInt16 x, ASInt16 y, ASFixedPoint* point) {
    DURING { AVPageViewDevicePointToPage(view, x, y, point); }
    HANDLER { return false; }
    END_HANDLER;
    return true;
}

}  // namespace

// The hit test with the whole position of the hit (the index in each list
// from the page's down), for the next Find to start after it.
bool HitTestContentAt(PDEContent content, ASFixedPoint point, PDEObject* element,
                      std::vector<ASInt32>* path) {
    std::vector<Level> stack;
    DURING { stack.push_back({content, PDEContentGetNumElems(content) - 1}); }
    HANDLER { return false; }
    END_HANDLER;
    while (!stack.empty()) {
        bool failed = false, hit = false;
        Level& level = stack.back();
        if (level.next < 0) {
            stack.pop_back();
            continue;
        }
        const ASInt32 i = level.next--;
        PDEContent inner = nullptr;
        DURING {
            const PDEObject e = PDEContentGetElem(level.content, i);
            const ASInt32 kind = PDEObjectGetType(e);
            if (kind == kPDEContainer || kind == kPDEForm) {
                // A form, like a container, holds what it paints: the hit
                // is the element inside it.
                if (stack.size() < size_t(kBrowserMaxNesting))
                    inner = kind == kPDEForm ? PDEFormGetContent(e) : PDEContainerGetContent(e);
            } else if (PDEElementIsAtPoint(e, point)) {
                if (element) *element = e;
                hit = true;
            }
        }
        HANDLER { failed = true; }
        END_HANDLER;
        if (hit) {
            if (path) {
                path->clear();
                for (const Level& l : stack) path->push_back(l.next + 1);
            }
            return true;
        }
        // A host error in a list: that list has no hit; its enclosing list goes on.
        if (failed) {
            stack.pop_back();
        } else if (inner) {
            DURING { stack.push_back({inner, PDEContentGetNumElems(inner) - 1}); }
            HANDLER {}
            END_HANDLER;
        }
    }
    return false;
}

bool HitTestContent(PDEContent content, ASFixedPoint point, PDEObject* element, ASInt32* index) {
    std::vector<ASInt32> path;
    const bool found = HitTestContentAt(content, point, element, &path);
    if (found && index) *index = path.back();
    return found;
}

namespace {

// The hit test of the front document's current page; `path` as above.
bool HitTestPageAt(ASFixedPoint point, PDEObject* element, std::vector<ASInt32>* path) {
    AVDoc doc = AVAppGetActiveDoc();
    if (!doc) return false;
    PDDoc pd = AVDocGetPDDoc(doc);
    PDPage page = PDDocAcquirePage(pd, AVPageViewGetPageNum(AVDocGetPageView(doc)));
    bool found = false;
    DURING {
        PDEContent content = PDPageAcquirePDEContent(page, gExtensionID);
        found = HitTestContentAt(content, point, element, path);
        PDPageReleasePDEContent(page, gExtensionID);
    }
    HANDLER { found = false; }
    END_HANDLER;
    // Stands after the handler so that the page is released on a host error too.
    PDPageRelease(page);
    return found;
}

}  // namespace

bool HitTestPage(ASFixedPoint point, PDEObject* element, ASInt32* index) {
    if (element) *element = nullptr;
    if (index) *index = -1;
    std::vector<ASInt32> path;
    const bool found = HitTestPageAt(point, element, &path);
    if (found && index) *index = path.back();
    return found;
}

bool PickColorAt(ASFixedPoint point, ColorInfo_t* rec) {
    *rec = ColorInfo_t{};
    std::vector<ASInt32> path;
    if (!HitTestPageAt(point, &rec->element, &path)) return false;
    rec->elemIndex = path.back();
    rec->elemType = PDEObjectGetType(rec->element);
    if (rec->elemType == kPDEText) {
        rec->runCount = PDETextGetNumRuns(rec->element);
        for (ASInt32 i = 0; i < rec->runCount; ++i) {
            // The first run under the point wins; if none matches, runIndex keeps its initial
            // value.
            if (PDETextRunIsAtPoint(rec->element, i, point)) {
                rec->runIndex = i;
                break;
            }
        }
    }
    AVDoc doc = AVAppGetActiveDoc();
    rec->pageNum = doc ? AVPageViewGetPageNum(AVDocGetPageView(doc)) : -1;
    rec->color = ElementColor(rec->element, rec->elemType, rec->runIndex, &rec->paintOp);
    if (rec->elemType != kPDEPath) rec->paintOp = 0;
    // The whole path is kept because elemIndex holds just the index in the innermost list, which
    // may occur in several containers.
    gPickedAt = SearchPosition_t{path, rec->runIndex};
    gPickedElement = rec->element;
    return true;
}

void PickToolSetPicked(void (*picked)(const ColorInfo_t& rec)) { sPicked = picked; }

ASBool PickToolInit() {
    // Kept in statics because unregistering needs the same callback that was registered.
    sClickCallback = ASCallbackCreateProto<AVPageViewClickProc>(PickClickHandler);
    sCursorCallback = ASCallbackCreateProto<AVPageViewCursorProc>(PickCursorHandler);
    return true;
}

void PickModeSet(bool on) {
    // A repeated switch-on would register the handlers twice and save the pick cursor over the
    // user's own.
    if (on == gPickMode) return;
    gPickMode = on;
    if (on) {
        sSavedCursor = AVSysGetCursor();
        AVAppRegisterForPageViewClicks(sClickCallback, nullptr);
        AVAppRegisterForPageViewAdjustCursor(sCursorCallback, nullptr);
    } else {
        if (sSavedCursor) AVSysSetCursor(sSavedCursor);
        sSavedCursor = nullptr;
        AVAppUnregisterForPageViewClicks(sClickCallback);
        AVAppUnregisterForPageViewAdjustCursor(sCursorCallback);
    }
}

ASBool PickCursorHandler(AVPageView view, ASInt16 x, ASInt16 y, void*) {
    // Without a saved cursor there would be nothing to put back, so the shape is left to the host.
    if (!gPickMode || !sSavedCursor) return false;
    ASFixedPoint point;
    const bool hit = PagePoint(view, x, y, &point) && HitTestPage(point, nullptr, nullptr);
    AVSysSetCursor(AVSysGetStandardCursor(hit ? kCursorOverElement : kCursorOverNothing));
    return true;
}

ASBool PickClickHandler(AVPageView view, ASInt16 x, ASInt16 y, ASInt16, ASInt16, void*) {
    if (gPickMode) {
        ASFixedPoint point;
        ColorInfo_t rec;
        if (PagePoint(view, x, y, &point) && PickColorAt(point, &rec)) {
            gBrowserColor = rec;
            if (sPicked) sPicked(gBrowserColor);
        }
        PickModeSet(false);
    }
    return true;
}
