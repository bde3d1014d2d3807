// The application in process: real documents opened, switched, saved and
// closed through host/av, with handlers registered through the "AppView"
// table as a plug-in registers them.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/pd/host_pd.h"
#include "host/pde/host_pde.h"
#include "tests/support/raised.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

// Looks the table up in the registry by name and version on each call, as a plug-in would, so the
// tests go through the registered entries. The result is dereferenced at once, so installTables
// must have run before; SetUp does that.
const AppViewHFT& av() {
    return *static_cast<const AppViewHFT*>(host::TableRegistry::instance().find(
        host::atomFromString(APP_VIEW_HFT_NAME), HFT_VERSION_4_0));
}

// The code of the host error `f` raises, or hostErrNone.

std::string fileName(PDDoc doc) {
    // Only the last path component is kept, so the expected events need not know the temporary
    // directory. The path turns into a std::string implicitly, which works where the native path
    // string is a std::string, as on POSIX systems.
    return std::filesystem::path(host::pd::filePath(host::pd::fromHandle(doc))).filename();
}

// What the handlers saw, in order. A handler's client data, when not null,
// is a tag put in front of its entries.
std::vector<std::string> events;
// One variable for every registration of onFrontChanged: when two are subscribed, the second
// already finds the new document here.
AVDoc lastFront = nullptr;

// The client data must point to a std::string that is alive whenever the handler runs. With the
// tag "first" the event "2:a.pdf" becomes "first:2:a.pdf".
std::string tagged(void* clientData, const std::string& event) {
    return clientData ? *static_cast<std::string*>(clientData) + ":" + event : event;
}

// The prefix 2 is the number the host also prints for this notification in its error messages. A
// null document means none is left open and is recorded as "2:none". If the handle in lastFront
// were already refused, the call on it would raise before the event is pushed, and the entry would
// be missing from the list.
void onFrontChanged(AVDoc doc, void* clientData) {
    // As a plug-in does: the document that was in front is still usable,
    // even when it is the one being closed.
    if (lastFront) av().AVDocGetPDDoc(lastFront);
    lastFront = doc;
    std::string name = doc ? fileName(av().AVDocGetPDDoc(doc)) : "none";
    // The host must have switched its active document before it notifies. A mismatch changes the
    // recorded text, so the comparison in the test fails; with no document left, both sides are
    // null.
    if (av().AVAppGetActiveDoc() != doc) name += " (not in front)";
    events.push_back(tagged(clientData, "2:" + name));
}
void onWillSave(PDDoc doc, void* clientData) {
    events.push_back(tagged(clientData, "32:" + fileName(doc)));
}
void onQuit(void* clientData) { events.push_back(tagged(clientData, "1")); }

void raisesHostError(AVDoc, void*) {
    host::pushExceptionFrame();  // left behind: the host must pop it
    // The raise leaves this function without popping the frame pushed above, so the depth is one
    // too high when the host regains control.
    host::raise(cosErrExpectedDict);
}
// The second way a handler can fail: a plain C++ exception, whose what() text the host is expected
// to print.
void throwsStdException(AVDoc, void*) { throw std::runtime_error("handler broke"); }

// Gives each test a freshly reset host and its own directory with a.pdf and c.pdf of one page and
// b.pdf of two. Host state, events and lastFront are global, so a test that bypassed this fixture
// would see what the one before it left.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::av::installTables();
        host::av::resetForTests();
        events.clear();
        // A handle kept from an earlier test would be unknown to the host by now, and
        // onFrontChanged would raise on its first call.
        lastFront = nullptr;
        // The tests work on copies because some of them save, and the fixtures are shared with
        // other tests.
        for (const char* name : {"a.pdf", "c.pdf"})
            std::filesystem::copy_file(testing_support::fixture("app_one_page.pdf"),
                                       dir.file(name));
        std::filesystem::copy_file(testing_support::fixture("app_two_pages.pdf"),
                                   dir.file("b.pdf"));
    }
    // The reset comes before the destruction because registrations and menu items may refer to
    // these callbacks until then.
    void TearDown() override {
        host::av::resetForTests();
        for (ASCallback cb : callbacks) host::callbackDestroy(cb);
    }

    // Each callback is remembered for TearDown, in order of creation, so callbacks[0] belongs to
    // the first subscribe call of a test that creates no others before it.
    ASCallback callback(void* proc) {
        callbacks.push_back(host::callbackCreate(nullptr, proc));
        return callbacks.back();
    }
    // The client data is passed on as a bare pointer, so the caller's object has to outlive the
    // registration's use.
    void subscribe(ASInt32 selector, void* proc, void* clientData = nullptr) {
        av().AVAppRegisterNotification(selector, nullptr, callback(proc), clientData);
    }
    AVDoc open(const char* name) { return host::av::openDocument(dir.file(name)); }

    TempDir dir;
    std::vector<ASCallback> callbacks;
};

TEST_F(AppTest, NotificationsFollowOpeningSwitchingSavingClosingAndQuitting) {
    subscribe(avAppFrontDocDidChange, reinterpret_cast<void*>(&onFrontChanged));
    subscribe(pdDocWillSave, reinterpret_cast<void*>(&onWillSave));
    subscribe(avAppWillQuit, reinterpret_cast<void*>(&onQuit));
    const PDModelHFT* pdModel = static_cast<const PDModelHFT*>(host::TableRegistry::instance().find(
        host::atomFromString(PD_MODEL_HFT_NAME), HFT_VERSION_4_0));
    ASSERT_NE(pdModel, nullptr);

    AVDoc a = open("a.pdf");
    AVDoc b = open("b.pdf");
    host::av::setFront(a);
    host::av::setFront(a);  // already in front: nothing to say
    // The event carries the name a.pdf, not saved.pdf: the handler runs while the document still
    // has its old path.
    host::av::saveDocument(a, dir.file("saved.pdf"));
    pdModel->PDDocSave(av().AVDocGetPDDoc(b), nullptr);  // a plug-in's save is announced too
    AVDoc c = open("c.pdf");
    host::av::closeDocument(a);  // not in front: the front stays
    EXPECT_EQ(host::av::documents(), (std::vector<AVDoc>{b, c}));
    host::av::closeDocument(c);  // the last in line: the one before it comes forward
    host::av::closeDocument(b);
    host::av::quit();
    host::av::quit();

    // Twelve calls give nine events. The second setFront(a), closing a while c is in front, and
    // the second quit are silent.
    EXPECT_EQ(events, (std::vector<std::string>{"2:a.pdf", "2:b.pdf", "2:a.pdf", "32:a.pdf",
                                                "32:b.pdf", "2:c.pdf", "2:b.pdf", "2:none", "1"}));
    EXPECT_EQ(host::av::front(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir.file("saved.pdf")));
}

TEST_F(AppTest, ClosingTheFrontDocumentBringsTheNextInLine) {
    AVDoc a = open("a.pdf");
    AVDoc b = open("b.pdf");
    AVDoc c = open("c.pdf");
    host::av::setFront(b);
    // The closed document stands between two others, so this tells the next in line (c) from the
    // previous one (a). When the last in line closes there is no next, and the one before it is
    // taken.
    host::av::closeDocument(b);
    EXPECT_EQ(host::av::front(), c);
    EXPECT_EQ(raisedBy([&] { host::av::setFront(b); }), hostErrBadParm);
    EXPECT_EQ(raisedBy([&] { av().AVDocGetPDDoc(b); }), hostErrBadParm);
    EXPECT_EQ(host::av::documents(), (std::vector<AVDoc>{a, c}));
}

TEST_F(AppTest, FailingHandlersAreReportedAndTheOthersStillRun) {
    std::string first = "first", last = "last";
    subscribe(avAppFrontDocDidChange, reinterpret_cast<void*>(&onFrontChanged), &first);
    subscribe(avAppFrontDocDidChange, reinterpret_cast<void*>(&raisesHostError));
    subscribe(avAppFrontDocDidChange, reinterpret_cast<void*>(&throwsStdException));
    // Registered after both failing handlers, so its entry shows that neither kind of failure ends
    // the round.
    subscribe(avAppFrontDocDidChange, reinterpret_cast<void*>(&onFrontChanged), &last);

    ::testing::internal::CaptureStderr();
    open("a.pdf");
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(events, (std::vector<std::string>{"first:2:a.pdf", "last:2:a.pdf"}));
    // One line per failure, in order of registration: the host error by its error text, the C++
    // exception by its what() text.
    EXPECT_EQ(err,
              "pdfhost: error: notification 2 handler: " + host::errorText(cosErrExpectedDict) +
                  "\npdfhost: error: notification 2 handler: handler broke\n");
    // The frame raisesHostError left behind would show here as a depth of 1.
    EXPECT_EQ(host::exceptionFrameDepth(), 0);

    // Unregistering needs the same number, owner, callback and client data.
    av().AVAppUnregisterNotification(avAppFrontDocDidChange, nullptr, callbacks[0], &first);
    ::testing::internal::CaptureStderr();
    // The two failing handlers are still registered and report again; the capture keeps that out
    // of the test's output.
    open("b.pdf");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(events.back(), "last:2:b.pdf");
    // Two entries from opening a.pdf and one from b.pdf; a fourth would mean the handler tagged
    // "first" was still called.
    EXPECT_EQ(events.size(), 3u);
}

int executed = 0;
// Adds the number behind the client data, so one check covers both that the procedure ran once and
// that it got the right pointer.
void countExecution(void* clientData) { executed += *static_cast<int*>(clientData); }
void raiseFromMenu(void*) { host::raise(pdErrWriteFailed); }

TEST_F(AppTest, MenusAreFoundByNameAndTakeItemsAtAPosition) {
    AVMenubar bar = av().AVAppGetMenubar();
    ASSERT_NE(bar, nullptr);
    for (const char* name : {"File", "Edit", "Extensions", "Help", "AboutExtensions"}) {
        AVMenu menu = av().AVMenubarAcquireMenuByName(bar, name);
        EXPECT_NE(menu, nullptr) << name;
        av().AVMenuRelease(menu);
    }
    EXPECT_EQ(av().AVMenubarAcquireMenuByName(bar, "Tools"), nullptr);
    EXPECT_EQ(av().AVMenubarAcquireMenuByName(bar, nullptr), nullptr);

    AVMenu ext = av().AVMenubarAcquireMenuByName(bar, "Extensions");
    const struct {
        const char* name;
        ASInt32 position;
    } adds[] = {{"x", 9999}, {"y", 0}, {"z", 1}, {"w", 500}, {"v", -3}};
    for (const auto& add : adds) {
        AVMenuItem item = av().AVMenuItemNew((std::string("Item ") + add.name).c_str(), add.name,
                                             nullptr, false, 0, 0, nullptr, nullptr);
        av().AVMenuAddMenuItem(ext, item, add.position);
        if (add.name == std::string("x")) {
            EXPECT_EQ(raisedBy([&] { av().AVMenuAddMenuItem(ext, item, 0); }), hostErrBadParm);
            static int by = 5;
            av().AVMenuItemSetExecuteProc(item, callback(reinterpret_cast<void*>(&countExecution)),
                                          &by);
        }
        if (add.name == std::string("w"))
            av().AVMenuItemSetExecuteProc(item, callback(reinterpret_cast<void*>(&raiseFromMenu)),
                                          nullptr);
        av().AVMenuItemRelease(item);  // the menu keeps it
    }
    av().AVMenuRelease(ext);

    std::vector<std::string> names;
    for (const auto& menu : host::av::menus())
        if (menu.name == "Extensions")
            for (const auto& item : menu.items) names.push_back(item.name + "=" + item.title);
    EXPECT_EQ(names, (std::vector<std::string>{"v=Item v", "y=Item y", "z=Item z", "x=Item x",
                                               "w=Item w"}));

    std::string why;
    executed = 0;
    EXPECT_TRUE(host::av::runMenuItem("Extensions", "x", &why));
    EXPECT_EQ(executed, 5);
    EXPECT_TRUE(host::av::runMenuItem("Extensions", "y", &why));  // no procedure: nothing
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(host::av::runMenuItem("Extensions", "w", &why));
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "pdfhost: error: menu item Extensions/w: " + host::errorText(pdErrWriteFailed) + "\n");
    EXPECT_FALSE(host::av::runMenuItem("Extensions", "q", &why));
    EXPECT_EQ(why, "no item named q in menu Extensions");
    EXPECT_FALSE(host::av::runMenuItem("Tools", "x", &why));
    EXPECT_EQ(why, "no menu named Tools");
}

TEST_F(AppTest, AlertsBeepAndVersion) {
    ::testing::internal::CaptureStderr();
    av().AVAlertNote("About this");
    EXPECT_TRUE(av().AVAlertConfirm("Scan 12 pages?"));
    // The first question was answered ok without any setting, so the test relies on that being the
    // answer after a reset.
    host::av::setConfirmAnswer(false);
    EXPECT_FALSE(av().AVAlertConfirm("Scan 12 pages?"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "pdfhost: note: About this\n"
              "pdfhost: confirm: Scan 12 pages? (answered ok)\n"
              "pdfhost: confirm: Scan 12 pages? (answered cancel)\n");

    for (int i = 0; i < 3; ++i) av().AVSysBeep(0);
    EXPECT_EQ(host::av::beepCount(), 3);

    // The starting values differ from the expected 4 and 0, so a call that wrote nothing would be
    // noticed.
    ASInt16 major = 0, minor = -1;
    av().AVAppGetVersion(&major, &minor);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 0);
}

TEST_F(AppTest, PageViewShowsItsCurrentPage) {
    AVDoc b = open("b.pdf");
    AVPageView view = av().AVDocGetPageView(b);
    EXPECT_EQ(av().AVPageViewGetPageNum(view), 0);
    EXPECT_EQ(av().AVPageViewGetFirstVisiblePageNum(view), 0);
    EXPECT_EQ(av().AVPageViewGetLastVisiblePageNum(view), 0);
    av().AVPageViewGoTo(view, 1);
    EXPECT_EQ(av().AVPageViewGetPageNum(view), 1);
    EXPECT_EQ(av().AVPageViewGetFirstVisiblePageNum(view), 1);
    EXPECT_EQ(av().AVPageViewGetLastVisiblePageNum(view), 1);
    // With two pages the valid numbers are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(raisedBy([&] { av().AVPageViewGoTo(view, 2); }), pdErrBadPageNumber);
    EXPECT_EQ(raisedBy([&] { av().AVPageViewGoTo(view, -1); }), pdErrBadPageNumber);
    // Scrolling and drawing have no result to check; it is enough that neither raises.
    const AVRect nowhere{0, 0, 10, 10};
    av().AVPageViewScrollToRect(view, &nowhere, true, true, 2);
    av().AVPageViewDrawNow(view);
    ASFixedPoint p{};
    EXPECT_EQ(raisedBy([&] { av().AVPageViewDevicePointToPage(view, 1, 1, &p); }),
              hostErrNotAvailable);

    // The members are raw fixed values, so right is 3/65536 of a unit, not 3. The zeroed second
    // rectangle makes sure that the 3 read below comes from the stored selection.
    ASFixedRect rect{1, 2, 3, 4}, got{};
    EXPECT_TRUE(av().AVDocSetSelection(b, host::atomFromString("Bitmap"),
                                       av().AVGrafSelectCreate(view, &rect), true));
    ASSERT_TRUE(host::av::selection(b, &got));
    EXPECT_EQ(got.right, 3);
    av().AVDocClearSelection(b);
    EXPECT_FALSE(host::av::selection(b, &got));
}

// Returning false leaves the click untaken, while the counter still shows that the handler was
// asked.
ASBool declineClick(AVPageView, ASInt16, ASInt16, ASInt16, ASInt16, void* seen) {
    ++*static_cast<int*>(seen);
    return false;
}
ASBool takeClick(AVPageView, ASInt16 x, ASInt16, ASInt16, ASInt16, void* seen) {
    *static_cast<int*>(seen) += x;
    return true;
}

TEST_F(AppTest, WindowsHandlersAndCursorsAreKeptAsGiven) {
    int widget = 0;
    // The host stores the platform pointer and hands it back, so the address of a local int is
    // enough for the comparison.
    AVWindow win = av().AVWindowNewFromPlatformThing(AVWLfloating, 0, nullptr, nullptr, &widget);
    const AVRect frame{10, 20, 300, 400};
    av().AVWindowSetFrame(win, &frame);
    av().AVWindowShow(win);
    AVRect got{};
    av().AVWindowGetFrame(win, &got);
    EXPECT_EQ(got.left, 10);
    EXPECT_EQ(got.bottom, 400);
    ASSERT_NE(host::av::windowState(win), nullptr);
    EXPECT_TRUE(host::av::windowState(win)->shown);
    EXPECT_EQ(host::av::windowState(win)->platformThing, &widget);
    av().AVWindowHide(win);
    EXPECT_FALSE(host::av::windowState(win)->shown);
    av().AVWindowDestroy(win);
    // A destroyed window is no longer known by its handle, and the lookup gives null.
    EXPECT_EQ(host::av::windowState(win), nullptr);

    int declined = 0, taken = 0;
    ASCallback taker = callback(reinterpret_cast<void*>(&takeClick));
    av().AVAppRegisterForPageViewClicks(callback(reinterpret_cast<void*>(&declineClick)),
                                        &declined);
    av().AVAppRegisterForPageViewClicks(taker, &taken);
    AVPageView view = av().AVDocGetPageView(open("a.pdf"));
    EXPECT_TRUE(host::av::sendPageViewClick(view, 7, 0, 0, 1));
    // The callback alone identifies a click handler here, unlike notifications, which also need
    // the number, owner and client data.
    av().AVAppUnregisterForPageViewClicks(taker);
    EXPECT_FALSE(host::av::sendPageViewClick(view, 7, 0, 0, 1));
    // The declining handler saw both clicks. The taker added x = 7 once; 14 would mean it was
    // still called after being unregistered.
    EXPECT_EQ(declined, 2);
    EXPECT_EQ(taken, 7);

    av().AVSysSetCursor(av().AVSysGetStandardCursor(3));
    EXPECT_EQ(host::av::currentCursorId(), 3);
    // Asking twice for the same standard cursor has to give the same handle.
    EXPECT_EQ(av().AVSysGetCursor(), av().AVSysGetStandardCursor(3));
}

TEST_F(AppTest, APlugInsArrangementOfPlatesIsKeptPerDocumentAndChecked) {
    AVDoc doc = open("a.pdf");
    AVPlateInk inks[3] = {{"Gold", AVPlateSpot, 0, {0, 0.2f, 1, 0}},
                          {"Silver", AVPlateSpot, 0, {0, 0, 0, 0.3f}},
                          {"Teal", AVPlateToProcess, 2, {0.8f, 0, 1.5f, -1}}};
    std::memset(inks[1].name, 'x', sizeof inks[1].name);  // no terminator: cut
    av().AVDocSetPlateInks(doc, inks, 3);
    const std::vector<AVPlateInk> kept = host::av::plateInks(doc);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[1].plate, 0);  // merged into Gold's plate
    EXPECT_EQ(std::string(kept[1].name), std::string(sizeof inks[1].name - 1, 'x'));
    EXPECT_EQ(kept[2].plate, -1);  // converted to process: no plate
    EXPECT_EQ(kept[2].cmyk[2], 1);
    EXPECT_EQ(kept[2].cmyk[3], 0);
    inks[0].plate = 2;  // a later ink: its own plate
    av().AVDocSetPlateInks(doc, inks, 1);
    EXPECT_EQ(host::av::plateInks(doc).at(0).plate, 0);
    EXPECT_EQ(raisedBy([&] { av().AVDocSetPlateInks(doc, inks, -1); }), hostErrBadParm);
    EXPECT_EQ(raisedBy([&] { av().AVDocSetPlateInks(doc, inks, 40000); }), hostErrBadParm);
    EXPECT_EQ(raisedBy([&] { av().AVDocSetPlateInks(doc, nullptr, 2); }), hostErrBadParm);
    EXPECT_EQ(host::av::plateInks(doc).size(), 1u);  // as it was
    av().AVDocSetPlateInks(doc, nullptr, 0);
    EXPECT_TRUE(host::av::plateInks(doc).empty());
}

TEST_F(AppTest, UnknownHandlesRaiseBadParm) {
    AVDoc closed = open("a.pdf");
    host::av::closeDocument(closed);
    int junk = 0;
    void* bogus = &junk;
    const std::function<void()> calls[] = {
        [&] { av().AVDocGetPDDoc(closed); },
        [&] { av().AVDocGetPageView(static_cast<AVDoc>(bogus)); },
        [&] { av().AVPageViewGetPageNum(static_cast<AVPageView>(bogus)); },
        [&] { av().AVPageViewGoTo(nullptr, 0); },
        [&] { av().AVMenubarAcquireMenuByName(static_cast<AVMenubar>(bogus), "File"); },
        [&] { av().AVMenuRelease(static_cast<AVMenu>(bogus)); },
        [&] { av().AVMenuItemSetExecuteProc(static_cast<AVMenuItem>(bogus), nullptr, nullptr); },
        [&] { av().AVWindowShow(static_cast<AVWindow>(bogus)); },
        [&] { av().AVWindowNewFromPlatformThing(AVWLfloating, 0, nullptr, nullptr, nullptr); },
        [&] { av().AVSysSetCursor(static_cast<AVCursor>(bogus)); },
        [&] { av().AVDocSetPlateInks(closed, nullptr, 0); },
        [&] {
            av().AVAppRegisterNotification(1, nullptr, static_cast<ASCallback>(bogus), nullptr);
        },
    };
    for (size_t i = 0; i < std::size(calls); ++i)
        EXPECT_EQ(raisedBy(calls[i]), hostErrBadParm) << "call " << i;
}

TEST_F(AppTest, EveryTableIsRegisteredAndTheContentModelRefusesNoHandle) {
    // The names are listed by hand, so a newly added table is checked only once it is entered
    // here.
    for (const char* name : {"Core", APP_SUPPORT_HFT_NAME, COS_HFT_NAME, PD_MODEL_HFT_NAME,
                             PDF_EDIT_WRITE_HFT_NAME, PDF_EDIT_READ_HFT_NAME, PD_SYS_FONT_HFT_NAME,
                             PAGE_PDE_CONTENT_HFT_NAME, APP_VIEW_HFT_NAME, WIN_HFT_NAME})
        EXPECT_NE(host::TableRegistry::instance().find(host::atomFromString(name), HFT_VERSION_4_0),
                  nullptr)
            << name;
    // These two tables come straight from the host's functions, not through the registry. Null
    // handles must raise a bad-parameter error in both.
    const auto* content = host::pde::pagePDEContentTable();
    const auto* read = host::pde::pdfEditReadTable();
    EXPECT_EQ(raisedBy([&] { content->PDPageAcquirePDEContent(nullptr, nullptr); }),
              hostErrBadParm);
    EXPECT_EQ(raisedBy([&] { read->PDEContentGetNumElems(nullptr); }), hostErrBadParm);
    EXPECT_EQ(raisedBy([&] { read->PDEColorSpaceGetCosObj(nullptr); }), hostErrBadParm);
}

}  // namespace
