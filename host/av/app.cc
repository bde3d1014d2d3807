// The application's documents, the front one, notifications and alerts.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/av/av_internal.h"
#include "host/av/host_av.h"
#include "host/cos/host_cos.h"
#include "host/pde/host_pde.h"

namespace host::av {
namespace {

// Keeps one process-wide record of the open documents, their order, the front one and the
// registered handlers, and tells the plug-ins and the desktop when these change. Opening or
// closing a document updates that record, then goes through the front change, which informs the
// desktop first and the handlers after it. Handlers run through one sender that works on a
// snapshot, so they may call back into these functions. Alerts go to a desktop that presents them,
// otherwise to standard error. Handles are looked up in the record on use, and one that is not
// found mostly raises a bad-parameter error.
struct Notification {
    ASInt32 selector;
    ASExtension owner;
    ASCallback proc;
    void* clientData;
    std::uint64_t serial;  // tells a registration apart from a later equal one
};

struct App {
    // Every live document record, including one whose closing is being
    // announced; `order` holds only the open ones, in opening order.
    std::vector<std::unique_ptr<Doc>> docs;
    std::vector<AVDoc> order;
    AVDoc front = nullptr;
    std::vector<Notification> notifications;
    // Only ever counts up, and the reset for tests leaves it alone, so a serial is not given out
    // twice.
    std::uint64_t nextSerial = 1;
    bool quitSent = false;
    bool confirmAnswer = true;
    int beeps = 0;
    std::string status;  // the last status message
    Desktop* desktop = nullptr;
};

// Never destroyed, like every registry of the host (host_core.h).
App& app() {
    static App& a = *new App;
    return a;
}

// The serial is compared, not the fields: a handler that unregisters and registers itself again
// during a send gets a new serial, so its old entry in the snapshot no longer counts.
bool stillRegistered(std::uint64_t serial) {
    const auto& all = app().notifications;
    return std::any_of(all.begin(), all.end(),
                       [&](const Notification& n) { return n.serial == serial; });
}

// Calls every handler of `selector` as Proc(args..., clientData). Handlers
// may register or unregister while this runs: those registered now are not
// called this time, and those unregistered before their turn are skipped.
// Answers false when a handler failed (the alert has said so).
template <class Proc, class... Args>
bool send(ASInt32 selector, Args... args) {
    // Copied out because a handler may grow or shrink the live list, which would invalidate a loop
    // running over it.
    std::vector<Notification> due;
    for (const Notification& n : app().notifications)
        if (n.selector == selector) due.push_back(n);
    const std::string what = "notification " + std::to_string(selector) + " handler";
    bool ok = true;
    for (const Notification& n : due) {
        if (!stillRegistered(n.serial)) continue;
        // A failing handler does not stop the rest; the loop goes on and only the final answer
        // turns false.
        if (!callPlugin(what, n.owner,
                        [&] { host::callbackProc<Proc>(n.proc)(args..., n.clientData); }))
            ok = false;
    }
    return ok;
}

// The new front is stored before anyone is told, so a handler that asks for the front document
// gets the new one. Setting the same document again sends nothing. The document may be null, when
// the last one closes.
void changeFront(AVDoc doc) {
    if (app().front == doc) return;
    app().front = doc;
    if (Desktop* d = desktop()) d->frontChanged(doc);
    send<AVAppFrontDocDidChangeProc>(avAppFrontDocDidChange, doc);
}

// Sends no front-change notification: the front is cleared directly. The desktop hears of each
// document first, from a copy of the order, while the handles still resolve; only then are the
// records taken down.
void dropAllDocuments() {
    App& a = app();
    if (Desktop* d = desktop())
        for (AVDoc doc : std::vector<AVDoc>(a.order)) d->documentClosing(doc);
    a.order.clear();
    a.front = nullptr;
    for (auto& d : a.docs) {
        host::pde::forgetDocument(d->pd);
        host::pd::close(d->pd);
    }
    a.docs.clear();
}

}  // namespace

// The extra test of the handle keeps null from matching any record. A document that is being
// closed is still found, since its record stays until the end of the closing. The reference is
// good only until that record is erased.
Doc& docFromHandle(AVDoc doc) {
    for (auto& d : app().docs)
        if (d->handle == doc && doc) return *d;
    host::raise(hostErrBadParm);
}

PageView& viewFromHandle(AVPageView view) {
    for (auto& d : app().docs)
        if (d->view.handle == view && view) return d->view;
    host::raise(hostErrBadParm);
}

// Builds one line such as "notification 3 handler (Inks): reason"; the bracketed part is left out
// when the owner is unknown or has no name.
void reportPluginFailure(const std::string& what, ASExtension owner, const std::string& why) {
    const Extension* ext = host::extensionFromHandle(owner);
    std::string who = ext && !ext->name.empty() ? " (" + ext->name + ")" : "";
    alertError(what + who + ": " + why);
}

// ---- Documents -----------------------------------------------------------

AVDoc openDocument(const std::string& path, const std::string& password) {
    // Opened before any record exists, so a file that fails to open leaves the application's lists
    // as they were.
    host::pd::Document* pd = host::pd::open(path, password);
    auto d = std::make_unique<Doc>();
    d->pd = pd;
    d->handle = host::asHandle<AVDoc>(host::newHandle(host::HandleKind::document));
    // The view points back at its document by raw pointer. That holds because the record lives on
    // the heap and does not move when the vector of owners grows.
    d->view.doc = d.get();
    d->view.handle = host::asHandle<AVPageView>(host::newHandle(host::HandleKind::pageView));
    AVDoc h = d->handle;
    app().docs.push_back(std::move(d));
    app().order.push_back(h);
    if (Desktop* desk = desktop()) desk->documentOpened(h);
    // Comes after the record is in both lists, so that handlers and the desktop can already
    // resolve the new handle.
    changeFront(h);
    return h;
}

void closeDocument(AVDoc doc) {
    Doc& d = docFromHandle(doc);
    // A handler told of the front change may try to close the same document again; the flag turns
    // that second call into a no-op.
    if (d.closing) return;
    d.closing = true;
    // Told before the front changes: the next front document's scan may
    // need the atoms of this one's names.
    host::pd::closing(d.pd);
    App& a = app();
    auto it = std::find(a.order.begin(), a.order.end(), doc);
    const size_t index = static_cast<size_t>(it - a.order.begin());
    a.order.erase(it);
    if (a.front == doc) {
        // The document that followed it in line, else the one before it.
        AVDoc next = a.order.empty() ? nullptr : a.order[std::min(index, a.order.size() - 1)];
        changeFront(next);
    }
    if (Desktop* desk = desktop()) desk->documentClosing(doc);
    host::pde::forgetDocument(d.pd);
    host::pd::close(d.pd);
    // Last, because this destroys the record that d refers to; nothing may use d after it.
    std::erase_if(a.docs, [&](const std::unique_ptr<Doc>& p) { return p.get() == &d; });
}

void setFront(AVDoc doc) {
    Doc& d = docFromHandle(doc);
    if (d.closing) host::raise(hostErrBadParm);
    changeFront(doc);
}

AVDoc front() { return app().front; }

// A reference to the live list: opening or closing a document changes it, so a caller that does
// either while looping needs a copy.
const std::vector<AVDoc>& documents() { return app().order; }

host::pd::Document* pdDocument(AVDoc doc) { return docFromHandle(doc).pd; }

bool needsSave(AVDoc doc) { return (host::pd::flags(docFromHandle(doc).pd) & PDDocNeedsSave) != 0; }

void saveDocument(AVDoc doc, const std::string& path) {
    host::pd::save(docFromHandle(doc).pd, path);
}

AVPageView pageView(AVDoc doc) { return docFromHandle(doc).view.handle; }

namespace {
void (*gPlateInksListener)(AVDoc) = nullptr;
}  // namespace

std::vector<AVPlateInk> plateInks(AVDoc doc) { return docFromHandle(doc).plateInks; }

void setPlateInksListener(void (*listener)(AVDoc doc)) { gPlateInksListener = listener; }

// Works on a copy and swaps it in only when every ink has been put in order, then tells the
// listener, which therefore sees the finished list. A count of zero clears the inks, and null is
// accepted for them only then.
void setPlateInks(AVDoc doc, const AVPlateInk* inks, ASInt32 count) {
    Doc& d = docFromHandle(doc);
    // Plates are numbered in 16 bits.
    if (count < 0 || count > 0x7fff || (count > 0 && !inks)) host::raise(hostErrBadParm);
    std::vector<AVPlateInk> copy(inks, inks + count);
    for (AVPlateInk& ink : copy) {
        // Ends the name within its array even if the caller filled it to the last byte.
        ink.name[sizeof ink.name - 1] = 0;
        // A plate index that names no earlier ink: a plate of its own.
        const ASInt16 self = static_cast<ASInt16>(&ink - copy.data());
        // A process ink has no plate of its own and gets -1. For others, plates 0, 0, 5 on three
        // inks become 0, 0, 2, as 5 names nothing up to the third ink.
        if (ink.kind == AVPlateToProcess)
            ink.plate = -1;
        else if (ink.plate < 0 || ink.plate > self)
            ink.plate = self;
        // Written so that a NaN, which fails both comparisons, becomes 0 as negative values do.
        for (float& v : ink.cmyk) v = v >= 0 && v <= 1 ? v : (v > 1 ? 1 : 0);
    }
    d.plateInks = std::move(copy);
    if (gPlateInksListener) gPlateInksListener(doc);
}

void setVisiblePages(AVPageView view, ASInt32 first, ASInt32 last) {
    PageView& v = viewFromHandle(view);
    // Kept at 0 or more, since clamp needs its lower bound not to exceed the upper one, even for a
    // document without pages.
    const ASInt32 lastPage = std::max(host::pd::pageCount(v.doc->pd) - 1, 0);
    v.firstVisible = std::clamp(first, 0, lastPage);
    // Clamped from the first visible page, so the range cannot run backwards: in five pages, a
    // request for 3 to 1 becomes 3 to 3, and 7 to 9 becomes 4 to 4.
    v.lastVisible = std::clamp(last, v.firstVisible, lastPage);
}

void setCurrentPage(AVPageView view, ASInt32 page) {
    PageView& v = viewFromHandle(view);
    v.current = std::clamp(page, 0, std::max(host::pd::pageCount(v.doc->pd) - 1, 0));
}

// An unknown or null view is passed over silently here, where the other view functions raise.
void attachViewPort(AVPageView view, ViewPort* port) {
    for (auto& d : app().docs)
        if (d->view.handle == view && view) d->view.port = port;
}

// The rectangle is written only when there is a selection; it may be null when just the answer is
// wanted.
bool selection(AVDoc doc, ASFixedRect* rect) {
    const Doc& d = docFromHandle(doc);
    if (d.hasSelection && rect) *rect = d.selection;
    return d.hasSelection;
}

bool highlightedSelection(AVDoc doc, ASInt32* page, ASFixedRect* rect) {
    const Doc& d = docFromHandle(doc);
    if (!d.hasSelection || !d.highlighted) return false;
    if (page) *page = d.selectionPage;
    if (rect) *rect = d.selection;
    return true;
}

// ---- Rectangle selections ------------------------------------------------

namespace {
std::map<AVGrafSelect, std::unique_ptr<GrafSelect>>& grafSelects() {
    static std::map<AVGrafSelect, std::unique_ptr<GrafSelect>> m;
    return m;
}
}  // namespace

AVGrafSelect newGrafSelect(AVPageView view, ASInt32 page, const ASFixedRect& rect) {
    // The handle is the record's own address, used only as a key into the map, so a stale or
    // made-up one is looked up and not dereferenced.
    auto g = std::make_unique<GrafSelect>(GrafSelect{view, page, rect});
    AVGrafSelect h = reinterpret_cast<AVGrafSelect>(g.get());
    grafSelects().emplace(h, std::move(g));
    return h;
}

// Hands the record over and forgets it: a handle can be taken once, and a second try raises. The
// copy is made before the erase, which destroys the original.
GrafSelect takeGrafSelect(AVGrafSelect select) {
    auto it = grafSelects().find(select);
    if (it == grafSelects().end()) host::raise(hostErrBadParm);
    GrafSelect g = *it->second;
    grafSelects().erase(it);
    return g;
}

void resetGrafSelects() { grafSelects().clear(); }

// ---- Notifications -------------------------------------------------------

void registerNotification(ASInt32 selector, ASExtension owner, ASCallback proc, void* clientData) {
    host::callbackResolve(proc);  // refuse an unknown callback now, not when sending
    App& a = app();
    a.notifications.push_back({selector, owner, proc, clientData, a.nextSerial++});
}

// Removes every registration equal in all four values, so a handler registered twice is gone after
// one call.
void unregisterNotification(ASInt32 selector, ASExtension owner, ASCallback proc,
                            void* clientData) {
    std::erase_if(app().notifications, [&](const Notification& n) {
        return n.selector == selector && n.owner == owner && n.proc == proc &&
               n.clientData == clientData;
    });
}

bool sendWillPrintPSComments(PDDoc doc, ASStm stm) {
    return send<PDDocWillPrintPSCommentsProc>(pdDocWillPrintDocInPSComments, doc, stm);
}

void writeInkReport(AVDoc doc, const std::string& path, ASInt32 format, bool waitForReader,
                    const std::function<std::string(const std::string&)>& amend) {
    // The whole report is gathered in memory before the target is touched, so a missing or failed
    // handler, or an empty report, raises with the output file not yet opened here. If several
    // handlers are registered, their output is joined in the order of registration.
    Doc& d = docFromHandle(doc);
    const auto& all = app().notifications;
    if (std::none_of(all.begin(), all.end(),
                     [](const Notification& n) { return n.selector == pdDocWantsInkReport; }))
        host::raise(hostErrNotAvailable);
    std::string report;
    ASStm stm = host::streamHandle(host::callbackWriteStream(
        [&report](const char* data, size_t n) { report.append(data, n); }));
    const std::string name = std::filesystem::path(host::pd::filePath(d.pd)).filename().string();
    const bool ok = send<PDDocWantsInkReportProc>(pdDocWantsInkReport, host::pd::handle(d.pd), stm,
                                                  format, name.c_str());
    try {
        host::streamClose(stm);
    } catch (const HostError&) {
        // A handler closed it already.
    }
    // A report cut short would pass for a whole one.
    if (!ok || report.empty()) host::raise(pdErrWriteFailed);
    if (amend) report = amend(report);
    // Flushed here so that a write error still held back in the buffer is raised rather than lost.
    auto put = [&report](FILE* file) {
        if (std::fwrite(report.data(), 1, report.size(), file) != report.size() ||
            std::fflush(file) != 0)
            host::raise(pdErrWriteFailed);
    };
    if (path == "-")
        put(stdout);
    else
        host::pd::writeTarget(path,
                              waitForReader ? host::pd::SpecialTarget::writeIntoAndWait
                                            : host::pd::SpecialTarget::writeInto,
                              put);
}

// Case does not matter: "inks.CSV" gives CSV. Everything else gives JSON, including a path without
// extension and "-" for standard output.
ASInt32 inkReportFormatFor(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of non-ASCII names can be.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".csv" ? inkReportCSV : inkReportJSON;
}

void installWillSaveHook() {
    // A handler that failed may have left out what it adds to the file: the
    // save fails rather than pass for a whole one.
    host::pd::setWillSaveHook([](host::pd::Document* doc) {
        if (!send<PDDocWillSaveProc>(pdDocWillSave, host::pd::handle(doc)))
            host::raise(pdErrWriteFailed);
    });
}

void quit() {
    if (app().quitSent) return;
    // Set before sending, so a handler that calls quit again does not start a second round.
    app().quitSent = true;
    send<AVAppWillQuitProc>(avAppWillQuit);
}

void shutdown() {
    dropAllDocuments();
    host::cos::finishReleases();
}

// ---- Alerts and the beep -------------------------------------------------

void setDesktop(Desktop* desktop) { app().desktop = desktop; }

Desktop* desktop() { return app().desktop; }

namespace {
// An alert's text as a line of standard error: a line end of its own (a
// lone CR, as plug-ins' messages have, which would send a terminal's
// cursor back over the line) becomes a newline.
std::string onTerminal(const std::string& msg) {
    std::string text = msg;
    // A CR before a newline is kept: "a", CR, "b", CR LF comes out with only the first CR changed.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) text[i] = '\n';
    return text;
}

// Answers null also for a desktop that does not present alerts; such a desktop still gets beeps
// and status messages, which do not pass through here.
Desktop* presenter() {
    Desktop* d = desktop();
    return d && d->presentsAlerts() ? d : nullptr;
}
}  // namespace

void alertNote(const std::string& msg) {
    if (Desktop* d = presenter()) return d->note(msg);
    std::fprintf(stderr, "pdfhost: note: %s\n", onTerminal(msg).c_str());
}

bool alertConfirm(const std::string& msg) {
    if (Desktop* d = presenter()) return d->confirm(msg);
    // With nobody to ask, the preset answer stands in, and the line printed says which it was.
    const bool ok = app().confirmAnswer;
    std::fprintf(stderr, "pdfhost: confirm: %s (answered %s)\n", onTerminal(msg).c_str(),
                 ok ? "ok" : "cancel");
    return ok;
}

void alertError(const std::string& msg) {
    if (Desktop* d = presenter()) return d->error(msg);
    std::fprintf(stderr, "pdfhost: error: %s\n", onTerminal(msg).c_str());
}

void setConfirmAnswer(bool ok) { app().confirmAnswer = ok; }

void sysBeep() {
    ++app().beeps;
    if (Desktop* d = desktop()) d->beep();
}

int beepCount() { return app().beeps; }

void showStatus(const std::string& msg) {
    app().status = msg;
    if (Desktop* d = desktop()) d->status(msg);
}

const std::string& lastStatus() { return app().status; }

// The desktop, the plate inks listener and the save hook stay as they are. Documents go first,
// while the desktop can still be told of their closing.
void resetForTests() {
    dropAllDocuments();
    host::cos::finishReleases();
    App& a = app();
    a.notifications.clear();
    a.quitSent = false;
    a.confirmAnswer = true;
    a.beeps = 0;
    a.status.clear();
    resetMenus();
    resetWindows();
    resetGrafSelects();
    host::pde::resetForTests();
}

}  // namespace host::av
