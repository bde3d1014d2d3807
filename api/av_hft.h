// The "AppView" table: the viewer's documents, page views, menus,
// notifications, alerts, floating windows and cursors. "PDSysFont" and
// "Win" are fetched at setup but serve nothing a plug-in here uses.
#pragma once

#include "pi_types.h"

#define APP_VIEW_HFT_NAME "AppView"
#define PD_SYS_FONT_HFT_NAME "PDSysFont"
#define WIN_HFT_NAME "Win"

// Notification numbers, and the procedure each one is called through.
enum : ASInt32 {
    avAppWillQuit = 1,                   // void (*)(void* clientData)
    avAppFrontDocDidChange = 2,          // void (*)(AVDoc newFront, void* clientData)
    pdDocWillSave = 32,                  // void (*)(PDDoc doc, void* clientData)
    pdDocWillPrintDocInPSComments = 55,  // void (*)(PDDoc doc, ASStm stm, void* clientData)
    // The host asks for the ink report of `doc` (pdfhost's own number).
    pdDocWantsInkReport = 1001,  // PDDocWantsInkReportProc
};
typedef void (*AVAppWillQuitProc)(void* clientData);
typedef void (*AVAppFrontDocDidChangeProc)(AVDoc doc, void* clientData);
typedef void (*PDDocWillSaveProc)(PDDoc doc, void* clientData);
typedef void (*PDDocWillPrintPSCommentsProc)(PDDoc doc, ASStm stm, void* clientData);
// The report goes into `stm` in `format`; `fileName` is the document's file
// name as opened, without its folder. A handler that cannot give the whole
// report raises.
enum : ASInt32 {
    inkReportJSON = 0,
    inkReportCSV = 1,  // one row per ink
};
typedef void (*PDDocWantsInkReportProc)(PDDoc doc, ASStm stm, ASInt32 format, const char* fileName,
                                        void* clientData);

// A menu item's execute procedure.
typedef void (*AVExecuteProc)(void* clientData);

// Page-view handlers: a click (answer true when handled, so the host does
// nothing more) and the cursor (answer true when the handler set it).
typedef ASBool (*AVPageViewClickProc)(AVPageView view, ASInt16 x, ASInt16 y, ASInt16 flags,
                                      ASInt16 clickNo, void* clientData);
typedef ASBool (*AVPageViewCursorProc)(AVPageView view, ASInt16 x, ASInt16 y, void* clientData);

// A rectangle selection on a page view (AVGrafSelectCreate), made the
// document's selection by AVDocSetSelection with the type "Bitmap".
typedef struct _t_AVGrafSelect* AVGrafSelect;

// Window layers of AVWindowNewFromPlatformThing.
enum : ASInt32 {
    AVWLfloating = 2,
};

// One ink of a document as the plug-in arranges its plates for print
// (AVDocSetPlateInks): which plate the ink prints on, and what kind of
// plate that is.
enum : ASInt16 {
    AVPlateProcess = 0,    // one of Cyan, Magenta, Yellow, Black
    AVPlateSpot = 1,       // a spot plate
    AVPlateVarnish = 2,    // a varnish plate
    AVPlateBase = 3,       // the base plate
    AVPlateToProcess = 4,  // no plate of its own: printed by its CMYK equivalent
};
typedef struct _t_AVPlateInk {
    char name[128];  // the ink's name as the document spells it, NUL-terminated
    ASInt16 kind;    // one of the AVPlate kinds above
    // The index, in the same array, of the ink whose plate this one prints
    // on: its own index for a plate of its own, an earlier index for an
    // ink merged into that one's plate, -1 for AVPlateToProcess.
    ASInt16 plate;
    float cmyk[4];  // the ink's CMYK equivalent, 0..1
} AVPlateInk;

struct AppViewHFT {
    size_t size;

    // The host's version.
    void (*AVAppGetVersion)(ASInt16* major, ASInt16* minor);
    // The front document, or null when none is open.
    AVDoc (*AVAppGetActiveDoc)();
    PDDoc (*AVDocGetPDDoc)(AVDoc doc);
    AVPageView (*AVDocGetPageView)(AVDoc doc);
    void (*AVDocClearSelection)(AVDoc doc);

    // Page views. Page numbers are 0-based.
    ASInt32 (*AVPageViewGetPageNum)(AVPageView view);
    void (*AVPageViewGoTo)(AVPageView view, ASInt32 pageNum);
    ASInt32 (*AVPageViewGetFirstVisiblePageNum)(AVPageView view);
    ASInt32 (*AVPageViewGetLastVisiblePageNum)(AVPageView view);
    // Scrolls so that the device rectangle is in view with `margin` device
    // units around it; where it does not fit, its left (top) edge is kept
    // in view when favorLeft (favorTop). Nothing without a view on screen.
    void (*AVPageViewScrollToRect)(AVPageView view, const AVRect* rect, ASBool favorLeft,
                                   ASBool favorTop, ASInt16 margin);
    void (*AVPageViewDrawNow)(AVPageView view);
    // Device points are pixels of the view's visible area; page points the
    // current page's user space (its rotation and crop box honoured).
    // Both raise hostErrNotAvailable without a view on screen.
    void (*AVPageViewDevicePointToPage)(AVPageView view, ASInt16 x, ASInt16 y, ASFixedPoint* p);
    void (*AVPageViewPointToDevice)(AVPageView view, const ASFixedPoint* p, ASInt16* x, ASInt16* y);
    // A page rectangle of the current page to the device rectangle that
    // shows it (left <= right, top <= bottom).
    void (*AVPageViewRectToDevice)(AVPageView view, const ASFixedRect* rect, AVRect* device);
    // Makes `pageNum` the current page without scrolling.
    void (*AVPageViewSetPageNum)(AVPageView view, ASInt32 pageNum);
    // A rectangle selection of the view's current page; the document owns
    // it once AVDocSetSelection took it.
    AVGrafSelect (*AVGrafSelectCreate)(AVPageView view, const ASFixedRect* rect);
    // Makes `data` the document's selection. The type "Bitmap" takes an
    // AVGrafSelect; with `highlight` the view draws it over the page until
    // the selection changes. Answers false for a type the host does not
    // know, or a selection of another document.
    ASBool (*AVDocSetSelection)(AVDoc doc, ASAtom type, void* data, ASBool highlight);

    // Menus.
    AVMenubar (*AVAppGetMenubar)();
    // The menu of language-independent name `name` ("Extensions",
    // "AboutExtensions", ...), or null; release it with AVMenuRelease.
    AVMenu (*AVMenubarAcquireMenuByName)(AVMenubar bar, const char* name);
    void (*AVMenuRelease)(AVMenu menu);
    AVMenuItem (*AVMenuItemNew)(const char* title, const char* name, AVMenu submenu,
                                ASBool longMenusOnly, char shortcut, ASUns8 flags, void* icon,
                                ASExtension owner);
    void (*AVMenuItemSetExecuteProc)(AVMenuItem item, ASCallback proc, void* clientData);
    // Adds `item` at `position` (9999 or past the end: at the end).
    void (*AVMenuAddMenuItem)(AVMenu menu, AVMenuItem item, ASInt32 position);
    void (*AVMenuItemRelease)(AVMenuItem item);

    // Notifications by number; `proc` wraps the procedure type listed above.
    void (*AVAppRegisterNotification)(ASInt32 selector, ASExtension owner, ASCallback proc,
                                      void* clientData);
    void (*AVAppUnregisterNotification)(ASInt32 selector, ASExtension owner, ASCallback proc,
                                        void* clientData);

    // Alerts. AVAlertConfirm answers true on OK.
    void (*AVAlertNote)(const char* msg);
    ASBool (*AVAlertConfirm)(const char* msg);
    // The system beep.
    void (*AVSysBeep)(ASInt32 type);

    // Floating windows around a plug-in's own top-level window (a QWidget*
    // on this host). Frames are screen pixels.
    AVWindow (*AVWindowNewFromPlatformThing)(ASInt32 layer, ASUns32 flags, void* handler,
                                             ASExtension owner, void* platformThing);
    void (*AVWindowShow)(AVWindow win);
    void (*AVWindowHide)(AVWindow win);
    void (*AVWindowBringToFront)(AVWindow win);
    void (*AVWindowBecomeKey)(AVWindow win);
    void (*AVWindowGetFrame)(AVWindow win, AVRect* frame);
    void (*AVWindowSetFrame)(AVWindow win, const AVRect* frame);
    void (*AVWindowDestroy)(AVWindow win);

    // Page-view click and cursor handlers (AVPageViewClickProc and
    // AVPageViewCursorProc wrapped as callbacks).
    void (*AVAppRegisterForPageViewClicks)(ASCallback proc, void* clientData);
    void (*AVAppUnregisterForPageViewClicks)(ASCallback proc);
    void (*AVAppRegisterForPageViewAdjustCursor)(ASCallback proc, void* clientData);
    void (*AVAppUnregisterForPageViewAdjustCursor)(ASCallback proc);

    // Cursors by number.
    AVCursor (*AVSysGetCursor)();
    AVCursor (*AVSysGetStandardCursor)(ASInt32 cursorID);
    void (*AVSysSetCursor)(AVCursor cursor);

    // The plates of `doc` as the plug-in arranges them, in plate order: the
    // host keeps a copy (the separations preview shows the page as these
    // plates print it) until the next call; `count` 0 forgets them. A plate
    // index that names no earlier ink counts as the ink's own plate. Raises
    // hostErrBadParm for a count below 0 or above 32,767, or no inks. Later
    // in the table than the rest: a plug-in checks `size` first.
    void (*AVDocSetPlateInks)(AVDoc doc, const AVPlateInk* inks, ASInt32 count);
    // A short message in the host's status bar, where it stays a while;
    // nothing on a host without one (headless). Later in the table than the
    // rest: a plug-in checks `size` first.
    void (*AVAppShowStatus)(const char* msg);
};

struct PDSysFontHFT {
    size_t size;
};
struct WinHFT {
    size_t size;
};
