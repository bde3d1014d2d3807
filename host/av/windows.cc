// Floating windows, page-view handlers and cursors. A window is a record;
// with a desktop installed, the record's shown state and frame follow the
// real window's.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/av/av_internal.h"
#include "host/av/host_av.h"

namespace host::av {
namespace {

struct Handler {
    ASCallback proc;
    void* clientData;
};

struct Cursor {
    ASInt32 id;
    AVCursor handle;
};

// A window's record and its handle.
struct Window {
    AVWindow handle;
    std::unique_ptr<WindowState> state;
};

// The arrow, current until a plug-in sets another.
constexpr ASInt32 kArrowCursor = 0;

struct Screen {
    std::vector<Window> windows;
    std::vector<Handler> clickHandlers;
    std::vector<Handler> cursorHandlers;
    std::map<ASInt32, std::unique_ptr<Cursor>> cursors;
    ASInt32 currentCursor = kArrowCursor;
};

Screen& screen() {
    static Screen& s = *new Screen;  // never destroyed (host_core.h)
    return s;
}

WindowState& windowFromHandle(AVWindow h) {
    for (auto& w : screen().windows)
        if (w.handle == h && h) return *w.state;
    host::raise(hostErrBadParm);
}

ASExtension ownerOf(ASCallback cb) {
    try {
        return host::callbackResolve(cb).owner;
    } catch (const HostError&) {
        return nullptr;  // the call itself will fail and say so
    }
}

void addHandler(std::vector<Handler>& list, ASCallback proc, void* clientData) {
    host::callbackResolve(proc);  // refuse an unknown callback now
    list.push_back({proc, clientData});
}

void removeHandler(std::vector<Handler>& list, ASCallback proc) {
    std::erase_if(list, [&](const Handler& h) { return h.proc == proc; });
}

// Offers an event to each handler in turn until one answers true. The list
// is copied first: a handler may unregister itself or another.
template <class Proc, class... Args>
bool offer(const std::vector<Handler>& list, const char* what, Args... args) {
    const std::vector<Handler> due = list;
    for (const Handler& h : due) {
        ASBool handled = false;
        callPlugin(what, ownerOf(h.proc),
                   [&] { handled = host::callbackProc<Proc>(h.proc)(args..., h.clientData); });
        if (handled) return true;
    }
    return false;
}

}  // namespace

// ---- Floating windows ----------------------------------------------------

AVWindow newWindow(ASInt32 layer, ASUns32 flags, void* handler, ASExtension owner,
                   void* platformThing) {
    if (!platformThing) host::raise(hostErrBadParm);
    auto w = std::make_unique<WindowState>(
        WindowState{layer, flags, handler, owner, platformThing, false, false, AVRect{}, false});
    AVWindow h = host::asHandle<AVWindow>(host::newHandle(host::HandleKind::window));
    screen().windows.push_back(Window{h, std::move(w)});
    if (Desktop* d = desktop()) d->adoptWindow(platformThing);
    return h;
}

void showWindow(AVWindow win, bool shown) {
    WindowState& w = windowFromHandle(win);
    w.shown = shown;
    if (!shown) w.front = false;
    Desktop* d = desktop();
    if (!d) return;
    d->showWindow(w.platformThing, shown);
    if (!shown || !w.framePending) return;
    // The corner set while hidden, now that the border is known; the size
    // is the one the window has, which a hidden window's frame could only
    // give without its border.
    w.framePending = false;
    const AVRect now = d->windowFrame(w.platformThing);
    const AVRect placed{w.frame.left, w.frame.top,
                        static_cast<ASInt16>(w.frame.left + (now.right - now.left)),
                        static_cast<ASInt16>(w.frame.top + (now.bottom - now.top))};
    d->setWindowFrame(w.platformThing, placed);
    w.frame = d->windowFrame(w.platformThing);
}

void bringWindowToFront(AVWindow win) {
    WindowState& w = windowFromHandle(win);
    w.front = true;
    if (Desktop* d = desktop()) d->bringWindowToFront(w.platformThing);
}

void activateWindow(AVWindow win) {
    WindowState& w = windowFromHandle(win);
    w.front = true;
    if (Desktop* d = desktop()) d->activateWindow(w.platformThing);
}

void windowFrame(AVWindow win, AVRect* frame) {
    WindowState& w = windowFromHandle(win);
    if (!frame) host::raise(hostErrBadParm);
    // A hidden window whose frame was set answers that frame, not the
    // desktop's border-less guess.
    if (Desktop* d = desktop(); d && !w.framePending) w.frame = d->windowFrame(w.platformThing);
    *frame = w.frame;
}

void setWindowFrame(AVWindow win, const AVRect* frame) {
    WindowState& w = windowFromHandle(win);
    if (!frame) host::raise(hostErrBadParm);
    w.frame = *frame;
    if (Desktop* d = desktop()) {
        d->setWindowFrame(w.platformThing, *frame);
        w.framePending = !w.shown;
    }
}

void destroyWindow(AVWindow win) {
    if (!win) return;
    WindowState& w = windowFromHandle(win);
    if (Desktop* d = desktop()) d->releaseWindow(w.platformThing);
    std::erase_if(screen().windows, [&](const Window& p) { return p.state.get() == &w; });
}

const WindowState* windowState(AVWindow win) {
    for (auto& w : screen().windows)
        if (w.handle == win && win) return w.state.get();
    return nullptr;
}

// ---- Page-view handlers --------------------------------------------------

void registerClickHandler(ASCallback proc, void* clientData) {
    addHandler(screen().clickHandlers, proc, clientData);
}
void unregisterClickHandler(ASCallback proc) { removeHandler(screen().clickHandlers, proc); }
void registerCursorHandler(ASCallback proc, void* clientData) {
    addHandler(screen().cursorHandlers, proc, clientData);
}
void unregisterCursorHandler(ASCallback proc) { removeHandler(screen().cursorHandlers, proc); }

bool sendPageViewClick(AVPageView view, ASInt16 x, ASInt16 y, ASInt16 flags, ASInt16 clickNo) {
    viewFromHandle(view);
    return offer<AVPageViewClickProc>(screen().clickHandlers, "page-view click handler", view, x, y,
                                      flags, clickNo);
}

bool sendPageViewAdjustCursor(AVPageView view, ASInt16 x, ASInt16 y) {
    viewFromHandle(view);
    return offer<AVPageViewCursorProc>(screen().cursorHandlers, "page-view cursor handler", view, x,
                                       y);
}

// ---- Cursors -------------------------------------------------------------

AVCursor standardCursor(ASInt32 id) {
    auto& slot = screen().cursors[id];
    if (!slot)
        slot = std::make_unique<Cursor>(
            Cursor{id, host::asHandle<AVCursor>(host::newHandle(host::HandleKind::cursor))});
    return slot->handle;
}

AVCursor currentCursor() { return standardCursor(screen().currentCursor); }

void setCursor(AVCursor cursor) {
    if (!cursor) {
        screen().currentCursor = kArrowCursor;
        return;
    }
    for (auto& [id, c] : screen().cursors) {
        if (c->handle == cursor) {
            screen().currentCursor = id;
            return;
        }
    }
    host::raise(hostErrBadParm);
}

ASInt32 currentCursorId() { return screen().currentCursor; }

void resetWindows() { screen() = Screen{}; }

}  // namespace host::av
