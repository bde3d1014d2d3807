// pdfhost's application: the open documents and the front one, menus,
// notifications, alerts and the beep, and the "AppView" table. Also where
// every table of the host is put into the registry.
//
// Headless and windowed hosts share all of this; the windows (host/gui)
// sit on top of it through two interfaces: a Desktop (plug-in windows,
// alerts, the beep, and the documents' tabs) and a ViewPort per page view
// on screen. Without them, what only a window can answer is modelled here
// without a screen:
//   - a page view shows exactly one page, its current one (first and last
//     visible page are both the current page);
//   - floating windows are records: shown or hidden, frames kept as given;
//   - page-view click and cursor handlers are kept in registration order and
//     run by sendPageViewClick / sendPageViewAdjustCursor;
//   - cursors are numbered records, the current one remembered;
//   - device and page coordinates raise hostErrNotAvailable, since without a
//     view on screen there is no mapping between them;
//   - scrolling and drawing do nothing.
// With a Desktop, a window's record still keeps layer, flags and owner,
// but shown state and frame are the real window's.
//
// Every call into a plug-in (notification handlers, menu execute procedures,
// page-view handlers) is guarded: a host error or any other exception is
// caught and reported as an error alert, and the host goes on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "api/av_hft.h"
#include "host/pd/host_pd.h"

namespace host::av {

// Puts the ten tables (core, AppSupport, Cos, PDModel, PDFEditWrite,
// PDFEditRead, PDSysFont, PagePDEContent, AppView, Win) into the registry
// at version 0x40000, and installs the will-save hook of host::pd so that
// every save sends notification 32. Idempotent.
void installTables();
const AppViewHFT* appViewTable();

// ---- Documents -----------------------------------------------------------

// Documents, in opening order. Opening makes the new document the front one
// and sends the front-document notification (2); raises the host error of
// host::pd::open on failure (pdErrNeedsPassword: open it again with the
// password).
AVDoc openDocument(const std::string& path, const std::string& password = "");
// Closes a document; the next one in line (or none) comes to the front and
// notification 2 is sent. The notification runs while the closed document
// is still valid, so a handler may still read or write it.
void closeDocument(AVDoc doc);
// Brings the document to the front (notification 2 when it changes).
void setFront(AVDoc doc);
AVDoc front();  // null when none is open
const std::vector<AVDoc>& documents();
// Raises hostErrBadParm for a null or unknown handle.
host::pd::Document* pdDocument(AVDoc doc);
// Whether the document has changes that no save has written yet.
// Raises hostErrBadParm for a null or unknown handle.
bool needsSave(AVDoc doc);
// Saves `doc` in place or as `path` (notification 32 first, through the
// will-save hook). Raises the host error of host::pd::save.
void saveDocument(AVDoc doc, const std::string& path = "");

// The page view of a document. Raises hostErrBadParm for an unknown handle.
AVPageView pageView(AVDoc doc);
// What a window shows of the view; 0-based, clamped to the document.
void setVisiblePages(AVPageView view, ASInt32 first, ASInt32 last);
// The page the window counts as current; 0-based, clamped to the document.
void setCurrentPage(AVPageView view, ASInt32 page);

// The document's inks as a plug-in last arranged them on plates
// (AVDocSetPlateInks); empty when none did. Raises hostErrBadParm for an
// unknown handle.
std::vector<AVPlateInk> plateInks(AVDoc doc);
// Called (on the user-interface thread) after each new arrangement of a
// document's plates; one listener, null for none.
void setPlateInksListener(void (*listener)(AVDoc doc));

// A page view on screen. The table's page-view entries that need a screen
// (go to, scroll, draw, device and page points) ask it. Device points are
// pixels of the view's visible area, page points the current page's user
// space. Its methods may raise host errors.
class ViewPort {
public:
    virtual ~ViewPort() = default;
    virtual void goToPage(ASInt32 page) = 0;  // REQUIRES: a page of the document
    virtual void drawNow() = 0;
    virtual ASFixedPoint devicePointToPage(ASInt16 x, ASInt16 y) = 0;
    virtual void pointToDevice(const ASFixedPoint& p, ASInt16* x, ASInt16* y) = 0;
    // The rectangle in view with `margin` pixels around it; where it does
    // not fit, its left (top) edge stays in view when favorLeft (favorTop).
    virtual void scrollToDeviceRect(const AVRect& rect, bool favorLeft, bool favorTop,
                                    int margin) = 0;
    // The page counted as current, without scrolling.
    // REQUIRES: a page of the document.
    virtual void setCurrentPage(ASInt32 page) = 0;
    // The document's selection changed (redraw its highlight).
    virtual void selectionChanged() = 0;
};
// Attaches `port` (not owned) to the view, or detaches with null. Does
// nothing for a view that no longer exists, so a window may detach late.
void attachViewPort(AVPageView view, ViewPort* port);
// The page rectangle selected in the document, if any.
bool selection(AVDoc doc, ASFixedRect* rect);
// The selection to draw over the page: its page and rectangle, when the
// document has one made with highlighting.
bool highlightedSelection(AVDoc doc, ASInt32* page, ASFixedRect* rect);

// ---- Notifications -------------------------------------------------------

// Handlers run in registration order. Unregistering removes every
// registration with the same number, owner, callback and client data.
void registerNotification(ASInt32 selector, ASExtension owner, ASCallback proc, void* clientData);
void unregisterNotification(ASInt32 selector, ASExtension owner, ASCallback proc, void* clientData);
// Notification 55, for the print job: `stm` writes into the job.
// False when a handler failed.
bool sendWillPrintPSComments(PDDoc doc, ASStm stm);
// Writes the ink report of `doc` (format inkReportJSON or inkReportCSV) that
// the plug-ins give through notification 1001 into `path` ("-": standard
// output), by the rules of a print's target (host::pd::writeTarget). The
// report is gathered whole first: nothing is written when no plug-in
// answers (hostErrNotAvailable) or a handler fails (pdErrWriteFailed). A
// FIFO that no program reads is waited for only when `waitForReader`.
// `amend`, when given, turns the plug-ins' report into what is written.
void writeInkReport(AVDoc doc, const std::string& path, ASInt32 format, bool waitForReader = true,
                    const std::function<std::string(const std::string&)>& amend = {});
// inkReportCSV for a path ending in ".csv" (any case), else inkReportJSON.
ASInt32 inkReportFormatFor(const std::string& path);

// Sends notification 1 (quit) once; later calls do nothing.
void quit();
// After quit: closes every document without notifications (the plug-ins
// have said goodbye) so that the host ends with nothing open.
void shutdown();

// ---- Menus ---------------------------------------------------------------

// The menu bar holds "File", "Edit" (the host has no items of its own
// there), "Extensions" and "Help"; "Help" holds an item
// whose submenu is "AboutExtensions". Menus are found by their
// language-independent name at any depth.
struct MenuItemInfo {
    std::string name;
    std::string title;
    std::string submenu;  // the submenu's name, or empty
};
struct MenuInfo {
    std::string name;
    std::string title;
    std::vector<MenuItemInfo> items;
};
// Every menu, depth first: a menu, then the submenus of its items in order.
std::vector<MenuInfo> menus();

// Runs the execute procedure of the item named `item` in the menu named
// `menu` (guarded: a failure in it is reported as an error alert, and its
// reason goes to *failure when given; *failure stays empty when the
// procedure succeeded). Returns false, with the reason in *why, when there
// is no such menu or item; an item without a procedure does nothing.
bool runMenuItem(const std::string& menu, const std::string& item, std::string* why,
                 std::string* failure = nullptr);

// ---- Page-view handlers, windows and cursors -----------------------------

// Offers a click to the registered handlers in order until one answers true;
// returns whether one did.
bool sendPageViewClick(AVPageView view, ASInt16 x, ASInt16 y, ASInt16 flags, ASInt16 clickNo);
// Likewise for the cursor over the view.
bool sendPageViewAdjustCursor(AVPageView view, ASInt16 x, ASInt16 y);

struct WindowState {
    ASInt32 layer;
    ASUns32 flags;
    void* handler;
    ASExtension owner;
    void* platformThing;  // the plug-in's top-level QWidget
    bool shown;
    bool front;  // brought to front or made key since it was last shown
    AVRect frame;
    // The frame was set while the window was hidden: a window manager
    // knows its border only once the window is shown, so until then the
    // frame is this record's, and showing places the window by it.
    bool framePending = false;
};
// The record of a floating window; null for an unknown or destroyed one.
const WindowState* windowState(AVWindow win);

// The number of the current cursor (0: the arrow).
ASInt32 currentCursorId();

// ---- The desktop ---------------------------------------------------------

// The screen side of the application (host/gui). Window methods get the
// plug-in's platform thing; alert methods are used only while
// presentsAlerts() is true, else alerts go to standard error.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual void adoptWindow(void* thing) = 0;
    virtual void showWindow(void* thing, bool shown) = 0;
    virtual void bringWindowToFront(void* thing) = 0;
    virtual void activateWindow(void* thing) = 0;
    virtual AVRect windowFrame(void* thing) = 0;
    virtual void setWindowFrame(void* thing, const AVRect& frame) = 0;
    virtual void releaseWindow(void* thing) = 0;  // the plug-in destroys its window itself

    virtual bool presentsAlerts() = 0;
    virtual void note(const std::string& msg) = 0;
    virtual bool confirm(const std::string& msg) = 0;
    virtual void error(const std::string& msg) = 0;
    virtual void beep() = 0;
    // A message in the status bar; none by default.
    virtual void status(const std::string& /*msg*/) {}

    // A document was opened (before it comes to the front); the front
    // document changes (before notification 2; null: none); a document is
    // going away (after notification 2, while it is still valid).
    virtual void documentOpened(AVDoc doc) = 0;
    virtual void frontChanged(AVDoc doc) = 0;
    virtual void documentClosing(AVDoc doc) = 0;
};
// Installs the desktop (not owned); null removes it.
void setDesktop(Desktop* desktop);
Desktop* desktop();

// ---- Alerts and the beep -------------------------------------------------

// With a desktop that presents them, alerts are message boxes. Without a
// person to answer (headless), alerts go to standard error, one
// "pdfhost: note: ", "pdfhost: confirm: " or "pdfhost: error: " line each
// (a lone CR in the text, a line end of the plug-ins' own, printed as a
// newline), and confirmations take the preset answer (true = OK, the
// default).
void alertNote(const std::string& msg);
bool alertConfirm(const std::string& msg);
void alertError(const std::string& msg);
void setConfirmAnswer(bool ok);
void sysBeep();
int beepCount();
// The desktop's status bar shows `msg`; the last one is kept for tests.
void showStatus(const std::string& msg);
const std::string& lastStatus();

// The host's version, 4.0.
constexpr ASInt16 kVersionMajor = 4;
constexpr ASInt16 kVersionMinor = 0;

// Drops every document, menu item, notification, window and handler, and
// restores the start values (for tests).
void resetForTests();

}  // namespace host::av
