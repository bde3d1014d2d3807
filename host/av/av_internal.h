// What the pieces of host/av share and nobody else sees: the records behind
// the view handles and the guard around calls into plug-ins.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "api/av_hft.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/pd/host_pd.h"

namespace host::av {

struct Doc;

struct PageView {
    Doc* doc;
    AVPageView handle = nullptr;
    ASInt32 current = 0;
    ASInt32 firstVisible = 0;
    ASInt32 lastVisible = 0;
    ViewPort* port = nullptr;  // the view on screen, if any
};

struct Doc {
    host::pd::Document* pd;
    AVDoc handle = nullptr;
    PageView view;
    bool hasSelection = false;
    ASFixedRect selection{};
    ASInt32 selectionPage = 0;
    bool highlighted = false;
    bool closing = false;               // notification 2 of its closing is under way
    std::vector<AVPlateInk> plateInks;  // as the plug-in last arranged them
};

// AVDocSetPlateInks: checks and keeps the arrangement, tells the listener.
void setPlateInks(AVDoc doc, const AVPlateInk* inks, ASInt32 count);

// Raise hostErrBadParm for a null or unknown handle.
Doc& docFromHandle(AVDoc doc);
PageView& viewFromHandle(AVPageView view);

// Reports a failure of a plug-in's procedure as an error alert: what was
// called, the owning extension's name when known, and why.
void reportPluginFailure(const std::string& what, ASExtension owner, const std::string& why);

// Runs `f`, a call into plug-in code. Nothing it throws leaves here: the
// failure is reported and false returned (the reason in *failure when
// given). Exception frames the plug-in pushed and left behind on the way out
// are popped, so the next call starts with the frames it had before.
template <class F>
bool callPlugin(const std::string& what, ASExtension owner, F&& f, std::string* failure = nullptr) {
    const int depth = host::exceptionFrameDepth();
    std::string why;
    try {
        f();
        return true;
    } catch (const HostError& e) {
        why = host::errorText(e.code);
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unknown exception";
    }
    while (host::exceptionFrameDepth() > depth) host::popExceptionFrame();
    reportPluginFailure(what, owner, why);
    if (failure) *failure = why.empty() ? "unknown failure" : why;
    return false;
}

// Sends notification 32 from every save (host::pd's will-save hook).
void installWillSaveHook();

// The menu operations of the "AppView" table (menus.cc). Handles are
// checked: an unknown one raises hostErrBadParm.
AVMenubar menubar();
AVMenu acquireMenuByName(AVMenubar bar, const char* name);  // null when none
void releaseMenu(AVMenu menu);
AVMenuItem newMenuItem(const char* title, const char* name, AVMenu submenu, ASExtension owner);
void setExecuteProc(AVMenuItem item, ASCallback proc, void* clientData);
void addMenuItem(AVMenu menu, AVMenuItem item, ASInt32 position);
void releaseMenuItem(AVMenuItem item);

// Floating windows, page-view handlers and cursors (windows.cc).
AVWindow newWindow(ASInt32 layer, ASUns32 flags, void* handler, ASExtension owner,
                   void* platformThing);  // raises hostErrBadParm for no platform thing
void showWindow(AVWindow win, bool shown);
void bringWindowToFront(AVWindow win);
void activateWindow(AVWindow win);
void windowFrame(AVWindow win, AVRect* frame);
void setWindowFrame(AVWindow win, const AVRect* frame);
void destroyWindow(AVWindow win);
void registerClickHandler(ASCallback proc, void* clientData);
void unregisterClickHandler(ASCallback proc);
void registerCursorHandler(ASCallback proc, void* clientData);
void unregisterCursorHandler(ASCallback proc);
AVCursor standardCursor(ASInt32 id);
AVCursor currentCursor();
void setCursor(AVCursor cursor);  // null: the arrow

// Rectangle selections (AVGrafSelect) until a document takes one.
struct GrafSelect {
    AVPageView view;
    ASInt32 page;
    ASFixedRect rect;
};
AVGrafSelect newGrafSelect(AVPageView view, ASInt32 page, const ASFixedRect& rect);
// Hands the record over (and forgets it); raises hostErrBadParm for an
// unknown handle.
GrafSelect takeGrafSelect(AVGrafSelect select);
void resetGrafSelects();

void resetMenus();
void resetWindows();

}  // namespace host::av
