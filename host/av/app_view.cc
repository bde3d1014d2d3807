// The "AppView" table: each entry checks its handles and runs its body
// through host::guarded, so a plug-in only ever sees host errors.

#include <algorithm>

#include "host/av/av_internal.h"
#include "host/av/host_av.h"

namespace host::av {
namespace {

// The view, made current at `pageNum`; raises for a page the document
// does not have.
PageView& viewAtPage(AVPageView view, ASInt32 pageNum) {
    // The handle is resolved first because the page count comes from the view's own document.
    // Pages count from 0: in a document of 5 pages, 0 to 4 pass, while -1 and 5 raise
    // pdErrBadPageNumber and leave the view as it was.
    PageView& v = viewFromHandle(view);
    if (pageNum < 0 || pageNum >= host::pd::pageCount(v.doc->pd)) host::raise(pdErrBadPageNumber);
    // Set before the caller tells the port, so the record already names the new page while the
    // port's method runs.
    v.current = pageNum;
    return v;
}

// The alert and status functions take a std::string, which must not be built from a null pointer;
// a null message becomes an empty one.
const char* orEmpty(const char* s) { return s ? s : ""; }

// Designated initializers have to follow the order in which AppViewHFT declares its members, so a
// new entry goes at its declared place. The outer lambdas capture nothing, which lets them convert
// to plain function pointers; only the inner ones, run by host::guarded, capture the arguments, by
// reference.
const AppViewHFT kAppView = {
    .size = sizeof(AppViewHFT),

    .AVAppGetVersion =
        [](ASInt16* major, ASInt16* minor) {
            host::guarded([&] {
                // Either pointer may be null, so a caller can ask for just one half of the
                // version.
                if (major) *major = kVersionMajor;
                if (minor) *minor = kVersionMinor;
            });
        },
    .AVAppGetActiveDoc = []() { return host::guarded([] { return front(); }); },
    .AVDocGetPDDoc =
        [](AVDoc doc) { return host::guarded([&] { return host::pd::handle(pdDocument(doc)); }); },
    .AVDocGetPageView = [](AVDoc doc) { return host::guarded([&] { return pageView(doc); }); },
    .AVDocClearSelection =
        [](AVDoc doc) {
            host::guarded([&] {
                Doc& d = docFromHandle(doc);
                // Only the flags are cleared; the old rectangle and page stay in the record, so
                // they mean something only while hasSelection is true.
                d.hasSelection = d.highlighted = false;
                if (d.view.port) d.view.port->selectionChanged();
            });
        },

    .AVPageViewGetPageNum =
        [](AVPageView view) { return host::guarded([&] { return viewFromHandle(view).current; }); },
    .AVPageViewGoTo =
        [](AVPageView view, ASInt32 pageNum) {
            host::guarded([&] {
                // An invalid page raises here, before anything scrolls or the visible range
                // changes.
                PageView& v = viewAtPage(view, pageNum);
                // A port does the moving itself. Without one the view shows a single page, so
                // going to page 3 makes the visible range 3 to 3.
                if (v.port)
                    v.port->goToPage(pageNum);
                else
                    setVisiblePages(view, pageNum, pageNum);
            });
        },
    .AVPageViewGetFirstVisiblePageNum =
        [](AVPageView view) {
            return host::guarded([&] { return viewFromHandle(view).firstVisible; });
        },
    .AVPageViewGetLastVisiblePageNum =
        [](AVPageView view) {
            return host::guarded([&] { return viewFromHandle(view).lastVisible; });
        },
    // Without a view on screen there is nothing to scroll or draw, and no
    // mapping between device and page.
    .AVPageViewScrollToRect =
        [](AVPageView view, const AVRect* rect, ASBool favorLeft, ASBool favorTop, ASInt16 margin) {
            host::guarded([&] {
                PageView& v = viewFromHandle(view);
                // Checked before the port, so a null rectangle raises even when there is no screen
                // and the call would otherwise do nothing.
                if (!rect) host::raise(hostErrBadParm);
                if (v.port) v.port->scrollToDeviceRect(*rect, favorLeft, favorTop, margin);
            });
        },
    .AVPageViewDrawNow =
        [](AVPageView view) {
            host::guarded([&] {
                PageView& v = viewFromHandle(view);
                if (v.port) v.port->drawNow();
            });
        },
    .AVPageViewDevicePointToPage =
        [](AVPageView view, ASInt16 x, ASInt16 y, ASFixedPoint* p) {
            host::guarded([&] {
                PageView& v = viewFromHandle(view);
                // The port is checked before the pointer: without a view on screen the answer is
                // hostErrNotAvailable, even if `p` is null too.
                if (!v.port) host::raise(hostErrNotAvailable);
                if (!p) host::raise(hostErrBadParm);
                *p = v.port->devicePointToPage(x, y);
            });
        },
    .AVPageViewPointToDevice =
        [](AVPageView view, const ASFixedPoint* p, ASInt16* x, ASInt16* y) {
            host::guarded([&] {
                PageView& v = viewFromHandle(view);
                if (!v.port) host::raise(hostErrNotAvailable);
                // Both coordinates are required, unlike the outputs of AVAppGetVersion, because
                // the port is handed the pointers as they are.
                if (!p || !x || !y) host::raise(hostErrBadParm);
                v.port->pointToDevice(*p, x, y);
            });
        },
    .AVPageViewRectToDevice =
        [](AVPageView view, const ASFixedRect* rect, AVRect* device) {
            host::guarded([&] {
                PageView& v = viewFromHandle(view);
                if (!v.port) host::raise(hostErrNotAvailable);
                if (!rect || !device) host::raise(hostErrBadParm);
                // Opposite corners stay opposite under any page rotation.
                ASInt16 x0, y0, x1, y1;
                // Two corners are enough, but either may land on the lower coordinate. If they map
                // to (300, 40) and (100, 200), the minima and maxima below give 100, 40, 300, 200.
                v.port->pointToDevice({rect->left, rect->top}, &x0, &y0);
                v.port->pointToDevice({rect->right, rect->bottom}, &x1, &y1);
                *device = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
            });
        },
    .AVPageViewSetPageNum =
        [](AVPageView view, ASInt32 pageNum) {
            host::guarded([&] {
                // Unlike AVPageViewGoTo, this does not scroll: viewAtPage records the page, and a
                // port is only told which page now counts as current.
                PageView& v = viewAtPage(view, pageNum);
                if (v.port) v.port->setCurrentPage(pageNum);
            });
        },
    .AVGrafSelectCreate =
        [](AVPageView view, const ASFixedRect* rect) {
            return host::guarded([&] {
                PageView& v = viewFromHandle(view);
                if (!rect) host::raise(hostErrBadParm);
                // The selection is tied to the page current at this moment; turning the page later
                // does not move it. The record waits under its handle until AVDocSetSelection
                // takes it.
                return newGrafSelect(view, v.current, *rect);
            });
        },
    .AVDocSetSelection =
        [](AVDoc doc, ASAtom type, void* data, ASBool highlight) {
            return host::guarded([&]() -> ASBool {
                Doc& d = docFromHandle(doc);
                ASAtom bitmap;
                // `data` is an AVGrafSelect only for the type "Bitmap", so the type is settled
                // before the pointer is used. `bitmap` is read only once atomExists has answered
                // true.
                if (!host::atomExists("Bitmap", &bitmap) || type != bitmap) return false;
                // This uses up the handle, even when the view check below refuses the selection;
                // passing it a second time raises hostErrBadParm.
                const GrafSelect g = takeGrafSelect(static_cast<AVGrafSelect>(data));
                // A rectangle made on another document's view is refused, and the selection this
                // document already had stays.
                if (g.view != pageView(doc)) return false;
                d.selection = g.rect;
                d.selectionPage = g.page;
                d.hasSelection = true;
                d.highlighted = highlight != 0;
                // Told last, so a port that redraws at once finds the rectangle, page and flags
                // already in place.
                if (d.view.port) d.view.port->selectionChanged();
                return true;
            });
        },

    .AVAppGetMenubar = []() { return host::guarded([] { return menubar(); }); },
    .AVMenubarAcquireMenuByName =
        [](AVMenubar bar, const char* name) {
            return host::guarded([&] { return acquireMenuByName(bar, name); });
        },
    .AVMenuRelease = [](AVMenu menu) { host::guarded([&] { releaseMenu(menu); }); },
    .AVMenuItemNew =
        [](const char* title, const char* name, AVMenu submenu, ASBool, char, ASUns8, void*,
           ASExtension owner) {
            // The unnamed parameters are accepted but have no effect; the item is made from title,
            // name, submenu and owner alone.
            return host::guarded([&] { return newMenuItem(title, name, submenu, owner); });
        },
    .AVMenuItemSetExecuteProc =
        [](AVMenuItem item, ASCallback proc, void* clientData) {
            host::guarded([&] { setExecuteProc(item, proc, clientData); });
        },
    .AVMenuAddMenuItem =
        [](AVMenu menu, AVMenuItem item, ASInt32 position) {
            host::guarded([&] { addMenuItem(menu, item, position); });
        },
    .AVMenuItemRelease = [](AVMenuItem item) { host::guarded([&] { releaseMenuItem(item); }); },

    .AVAppRegisterNotification =
        [](ASInt32 selector, ASExtension owner, ASCallback proc, void* clientData) {
            host::guarded([&] { registerNotification(selector, owner, proc, clientData); });
        },
    .AVAppUnregisterNotification =
        [](ASInt32 selector, ASExtension owner, ASCallback proc, void* clientData) {
            // All four values must match those given at registration; a different client data
            // pointer, for example, leaves the handler registered.
            host::guarded([&] { unregisterNotification(selector, owner, proc, clientData); });
        },

    .AVAlertNote = [](const char* msg) { host::guarded([&] { alertNote(orEmpty(msg)); }); },
    .AVAlertConfirm =
        [](const char* msg) {
            // The return type is spelled out to turn alertConfirm's bool into the table's ASBool.
            return host::guarded([&]() -> ASBool { return alertConfirm(orEmpty(msg)); });
        },
    .AVSysBeep = [](ASInt32) { host::guarded([] { sysBeep(); }); },

    .AVWindowNewFromPlatformThing =
        [](ASInt32 layer, ASUns32 flags, void* handler, ASExtension owner, void* platformThing) {
            return host::guarded(
                [&] { return newWindow(layer, flags, handler, owner, platformThing); });
        },
    .AVWindowShow = [](AVWindow win) { host::guarded([&] { showWindow(win, true); }); },
    .AVWindowHide = [](AVWindow win) { host::guarded([&] { showWindow(win, false); }); },
    .AVWindowBringToFront = [](AVWindow win) { host::guarded([&] { bringWindowToFront(win); }); },
    .AVWindowBecomeKey = [](AVWindow win) { host::guarded([&] { activateWindow(win); }); },
    .AVWindowGetFrame = [](AVWindow win,
                           AVRect* frame) { host::guarded([&] { windowFrame(win, frame); }); },
    .AVWindowSetFrame =
        [](AVWindow win, const AVRect* frame) {
            host::guarded([&] { setWindowFrame(win, frame); });
        },
    .AVWindowDestroy = [](AVWindow win) { host::guarded([&] { destroyWindow(win); }); },

    .AVAppRegisterForPageViewClicks =
        [](ASCallback proc, void* clientData) {
            // Registration order matters: a click is offered to the handlers in turn until one
            // answers true. Removal goes by the procedure alone, without the client data.
            host::guarded([&] { registerClickHandler(proc, clientData); });
        },
    .AVAppUnregisterForPageViewClicks =
        [](ASCallback proc) { host::guarded([&] { unregisterClickHandler(proc); }); },
    .AVAppRegisterForPageViewAdjustCursor =
        [](ASCallback proc, void* clientData) {
            host::guarded([&] { registerCursorHandler(proc, clientData); });
        },
    .AVAppUnregisterForPageViewAdjustCursor =
        [](ASCallback proc) { host::guarded([&] { unregisterCursorHandler(proc); }); },

    .AVSysGetCursor = []() { return host::guarded([] { return currentCursor(); }); },
    .AVSysGetStandardCursor =
        [](ASInt32 cursorID) { return host::guarded([&] { return standardCursor(cursorID); }); },
    .AVSysSetCursor = [](AVCursor cursor) { host::guarded([&] { setCursor(cursor); }); },

    .AVDocSetPlateInks =
        [](AVDoc doc, const AVPlateInk* inks, ASInt32 count) {
            // The array and its count are passed on unchecked; setPlateInks does the checking
            // before it keeps them.
            host::guarded([&] { setPlateInks(doc, inks, count); });
        },
    .AVAppShowStatus = [](const char* msg) { host::guarded([&] { showStatus(orEmpty(msg)); }); },
};

}  // namespace

// The table is a constant with static lifetime, so the pointer stays valid for the whole run and
// the caller must not free it.
const AppViewHFT* appViewTable() { return &kAppView; }

}  // namespace host::av
