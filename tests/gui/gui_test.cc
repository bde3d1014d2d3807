// The main window, the page view, plug-in windows and printing to
// PostScript, in process on Qt's offscreen platform, with real documents
// and handlers registered through the "AppView" table as a plug-in
// registers them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "api/app_support_hft.h"
#include "api/cos_hft.h"
#include "api/pd_model_hft.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/gui/comments_device.h"
#include "host/gui/host_gui.h"
#include "host/gui/main_window.h"
#include "host/gui/page_view.h"
#include "host/gui/qt_desktop.h"
#include "host/gui/settings_file.h"
#include "host/gui/tile_renderer.h"
#include "host/pd/pd_document.h"
#include "tests/support/combo_choice.h"
#include "tests/support/modal_answers.h"
#include "tests/support/offscreen_app.h"
#include "tests/support/page_view_wait.h"
#include "tests/support/test_support.h"

namespace {

using host::gui::MainWindow;
using host::gui::PageView;
using testing_support::click;
using testing_support::ModalAnswers;
using testing_support::TempDir;

// One application for the whole program, as the host has.
class QtEnvironment : public ::testing::Environment {
public:
    // The application has to exist before a QWidget is created, and the tables before av() or
    // support() is called. gtest runs this once, ahead of the first test, so no fixture has to set
    // up either.
    void SetUp() override {
        app = std::make_unique<testing_support::OffscreenApp>("gui_test");
        host::av::installTables();
    }
    void TearDown() override { app.reset(); }

private:
    // Reset in TearDown, so the application ends after the last test but while the program is
    // still running, not during static destruction.
    std::unique_ptr<testing_support::OffscreenApp> app;
};
// The environment is registered during static initialisation, before the tests are run. gtest
// takes ownership of the object, so it must not be deleted here, and the pointer exists just to
// give the registration call a place at namespace scope.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

const AppViewHFT& av() { return *host::av::appViewTable(); }

// Looks the table up in the registry by name and version on each call and dereferences the result
// directly, so the table must be registered before a handler that uses this can run.
const AppSupportHFT& support() {
    return *static_cast<const AppSupportHFT*>(host::TableRegistry::instance().find(
        host::atomFromString(APP_SUPPORT_HFT_NAME), HFT_VERSION_4_0));
}

// GuiTest::SetUp empties this, so a test reads just its own reports.
std::vector<std::string> fronts;  // what notification 2 reported, in order

void onFrontChanged(AVDoc doc, void*) {
    // Asks the page view of the new front document for its last visible page from inside the
    // notification. "1" therefore means the view already answered with a valid page when the
    // report came, "0" that it showed none yet, and "none" that no document is in front.
    fronts.push_back(
        doc ? std::to_string(av().AVPageViewGetLastVisiblePageNum(av().AVDocGetPageView(doc)) >= 0)
            : "none");
}

void onWillPrint(PDDoc, ASStm stm, void*) {
    // The block is six bytes: the write takes sizeof(kLine) - 1 so that the terminating zero does
    // not reach the PostScript file. It ends in a carriage return, which the print test looks for
    // directly before the marker.
    static const char kLine[] = "%TEST\r";
    support().ASStmWrite(kLine, 1, sizeof(kLine) - 1, stm);
}

// Chooses `path` in each file dialog (replacing the file if asked).
std::function<void(QWidget*)> choose(const std::string& path) {
    return [path](QWidget* w) {
        // The replace question is a message box with a Yes button and is tested for first. A
        // message box without Yes matches neither this branch nor the file dialog's; being a
        // QDialog, it reaches the last branch and is rejected.
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->button(QMessageBox::Yes)) {
            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        } else if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            // Typed into the name field, as a user does, right before
            // accepting as its own button does once this answer is over (it
            // may ask whether to replace the file): the dialog applies its
            // own first suggestion when its folder has loaded, which would
            // replace a name chosen earlier.
            const QString file = QString::fromStdString(path);
            // Queued, so the lambda runs from the dialog's event loop after the timer handler has
            // returned. accept may open the replace question in a nested loop, and the timer must
            // be free by then to answer it. With the dialog as context object, the call is dropped
            // if the dialog is destroyed first.
            QMetaObject::invokeMethod(
                dialog,
                [dialog, file] {
                    // The name field is found by the object name it has in Qt's own file dialog.
                    // Where no such child exists, selectFile is the fallback.
                    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
                        name->setText(file);
                    else
                        dialog->selectFile(file);
                    QMetaObject::invokeMethod(dialog, "accept");  // protected in QFileDialog
                },
                Qt::QueuedConnection);
        } else if (auto* d = qobject_cast<QDialog*>(w)) {
            d->reject();
        }
    };
}

// A change through the "Cos" table, as a plug-in makes one: a key in the
// catalogue. It sets the document's needs-save flag.
void changeDocument(AVDoc doc) {
    // Putting the key again replaces its value, so repeated calls are harmless. The integer is a
    // direct object, so a saved file contains the text "/TestMark 7", which the tests search for
    // to tell whether the change reached the disk.
    const CosHFT& cos = *host::pd::cosTable();
    CosDoc cd = host::pd::pdModelTable()->PDDocGetCosDoc(av().AVDocGetPDDoc(doc));
    cos.CosDictPut(cos.CosDocGetRoot(cd), host::atomFromString("TestMark"),
                   cos.CosNewInteger(cd, false, 7));
}

bool needsSave(AVDoc doc) { return host::pd::flags(host::av::pdDocument(doc)) & PDDocNeedsSave; }

void sendKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The key goes to the widget with the keyboard focus, not to a chosen window, so a shortcut is
    // tried from wherever the user would be typing. A window must be active first, see activate().
    // The ASSERT leaves just this helper: the test is marked failed but runs on.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key(key), modifiers);
}

void sendWheel(QWidget* on, QPointF at, int delta, Qt::KeyboardModifiers modifiers) {
    // The delta is a wheel angle in eighths of a degree, where 120 is one notch of an ordinary
    // wheel. The pixel delta stays null, so the receiver has just the angle to go by.
    QWheelEvent wheel(at, on->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(on, &wheel);
}

// A plug-in's floating window holding a text field, shown, until it goes.
struct FloatingField {
    FloatingField() : widget(new QWidget), field(new QLineEdit(widget)) {
        (new QVBoxLayout(widget))->addWidget(field);
        win = av().AVWindowNewFromPlatformThing(2, 0x58000000, nullptr, nullptr, widget);
        av().AVWindowShow(win);
    }
    ~FloatingField() {
        av().AVWindowDestroy(win);
        delete widget;
    }
    FloatingField(const FloatingField&) = delete;
    FloatingField& operator=(const FloatingField&) = delete;
    QWidget* widget;
    QLineEdit* field;
    AVWindow win = nullptr;
};

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::av::resetForTests();
        fronts.clear();
        // Set before the desktop is built, so the window's settings file lies in this test's own
        // folder and neither reads nor alters the settings of the user running the tests.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        desktop = std::make_unique<host::gui::QtDesktop>(true);
        window()->resize(900, 700);
        window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    }
    void TearDown() override {
        // Documents left modified close without asking.
        for (AVDoc doc : host::av::documents())
            host::pd::pdModelTable()->PDDocSetFlags(av().AVDocGetPDDoc(doc), 0);
        // The order matters: the documents go while the desktop that shows them still exists, then
        // the desktop, and the callbacks last. A callback destroyed earlier could still be called
        // by a notification sent while documents close.
        host::av::resetForTests();
        desktop.reset();
        for (ASCallback cb : callbacks) host::callbackDestroy(cb);
    }

    MainWindow* window() { return desktop->mainWindow(); }
    // Keeps each callback in the list that TearDown destroys, so a test can pass the result
    // straight to a registration and forget it.
    ASCallback callback(void* proc) {
        return callbacks.emplace_back(host::callbackCreate(nullptr, proc));
    }
    PageView* frontView() { return window()->pageView(host::av::front()); }
    // A copy of a fixture in the test's folder, free to be changed.
    std::string copy(const std::string& fixture, const std::string& as = "") {
        // With no second name the copy keeps the fixture's. An existing copy is overwritten, so a
        // test that loops gets the unchanged fixture again even after an earlier round saved into
        // the file.
        const std::string to = dir.file(as.empty() ? fixture : as);
        std::filesystem::copy_file(testing_support::fixture(fixture), to,
                                   std::filesystem::copy_options::overwrite_existing);
        return to;
    }
    void activate(QWidget* w) {
        // Activation is asynchronous, so it is waited for. Until the window is active there may be
        // no focus widget, and sendKey would have nowhere to send its key.
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    QMenu* menu(const char* name) { return window()->menuBar()->findChild<QMenu*>(name); }
    QAction* action(QMenu* m, const QString& text) {
        // text() returns a copy, so stripping the mnemonic marks leaves the action as it is.
        // Matching by prefix tolerates endings such as an ellipsis, but the first match wins:
        // "Save" finds the right item just as long as it stands before "Save As" in the menu.
        for (QAction* a : m->actions())
            if (a->text().remove('&').startsWith(text)) return a;
        return nullptr;
    }
    QString status() { return window()->statusBar()->currentMessage(); }

    // Declared before the desktop, so the folder is removed after it even when a failed SetUp or
    // TearDown leaves the desktop to the fixture's destructor.
    TempDir config;
    std::unique_ptr<host::gui::QtDesktop> desktop;
    std::vector<ASCallback> callbacks;
    TempDir dir;
};

TEST_F(GuiTest, EachDocumentHasATabAndTheCurrentTabIsTheFrontDocument) {
    av().AVAppRegisterNotification(avAppFrontDocDidChange, nullptr,
                                   callback(reinterpret_cast<void*>(&onFrontChanged)), nullptr);
    AVDoc first = host::av::openDocument(testing_support::fixture("spots.pdf"));
    AVDoc second = host::av::openDocument(testing_support::fixture("pages11.pdf"));
    QTabWidget* tabs = window()->tabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->currentWidget(), window()->pageView(second));
    EXPECT_EQ(tabs->tabText(0), "spots.pdf");
    EXPECT_EQ(fronts.size(), 2u);

    tabs->setCurrentIndex(0);  // as a click on the tab does
    EXPECT_EQ(av().AVAppGetActiveDoc(), first);
    EXPECT_EQ(fronts.size(), 3u);

    host::av::closeDocument(first);
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(av().AVAppGetActiveDoc(), second);
    EXPECT_EQ(tabs->currentWidget(), window()->pageView(second));
    window()->closeDocument();  // File > Close
    EXPECT_EQ(tabs->count(), 0);
    // One entry per change of front: opening the first, opening the second, switching back to the
    // first, closing it so that the second comes forward, and closing that one, which leaves no
    // document.
    EXPECT_EQ(fronts, (std::vector<std::string>{"1", "1", "1", "1", "none"}));
}

TEST_F(GuiTest, ThePageViewKnowsWhatItShowsAndTellsTheTable) {
    AVDoc doc = host::av::openDocument(testing_support::fixture("pages11.pdf"));
    PageView* view = frontView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->pageCount(), 11);
    AVPageView pv = av().AVDocGetPageView(doc);
    // The same three numbers, first, last and current page, are read once through the table as a
    // plug-in does and once from the widget. Comparing them after each change shows that the table
    // does not answer from an outdated state.
    auto table = [&] {
        return std::vector<ASInt32>{av().AVPageViewGetFirstVisiblePageNum(pv),
                                    av().AVPageViewGetLastVisiblePageNum(pv),
                                    av().AVPageViewGetPageNum(pv)};
    };
    auto widget = [&] {
        return std::vector<ASInt32>{view->firstVisiblePage(), view->lastVisiblePage(),
                                    view->currentPage()};
    };

    view->fitWidth();
    EXPECT_EQ(view->firstVisiblePage(), 0);
    EXPECT_EQ(table(), widget());

    // Zoomed out far enough, several pages show at once.
    for (int i = 0; i < 8; ++i) view->zoomOut();
    // With the factor of 1.25 that the zoom keys use, eight steps out leave about 0.168 of the
    // fitted zoom, so the result is under 0.25 for a fitted zoom up to about 1.49.
    EXPECT_LT(view->zoom(), 0.25);
    EXPECT_GT(view->lastVisiblePage(), view->firstVisiblePage());
    EXPECT_EQ(table(), widget());

    for (int i = 0; i < 12; ++i) view->zoomIn();
    EXPECT_GT(view->zoom(), 1.0);
    av().AVPageViewGoTo(pv, 6);
    // Page numbers count from zero, so 6 is the seventh of the eleven pages.
    EXPECT_EQ(table()[2], 6);
    EXPECT_EQ(table(), widget());
    EXPECT_EQ(view->firstVisiblePage(), 6);

    // A page point and the device point it lands on map back onto it.
    const ASFixedPoint p{72 * fixedOne, 500 * fixedOne};
    ASInt16 x = 0, y = 0;
    av().AVPageViewPointToDevice(pv, &p, &x, &y);
    ASFixedPoint back{};
    av().AVPageViewDevicePointToPage(pv, x, y, &back);
    // The device point is in whole pixels, so the way back cannot be exact. Two points, written in
    // fixed-point units, leave room for that rounding.
    EXPECT_NEAR(back.h, p.h, 2 * fixedOne);
    EXPECT_NEAR(back.v, p.v, 2 * fixedOne);
}

TEST_F(GuiTest, APlugInWidgetIsAFloatingHostWindow) {
    QWidget* palette = new QWidget;  // the plug-in's own, deleted by it below
    AVWindow win = av().AVWindowNewFromPlatformThing(2, 0x58000000, nullptr, nullptr, palette);
    ASSERT_NE(win, nullptr);
    // A QWidget created without a parent or flags is a plain window, so the Tool type can just
    // have come from the host when it took the widget over.
    EXPECT_TRUE(palette->windowFlags().testFlag(Qt::Tool));

    av().AVWindowShow(win);
    EXPECT_TRUE(palette->isVisible());
    av().AVWindowBringToFront(win);
    av().AVWindowBecomeKey(win);

    // The second frame has a negative coordinate: a window partly off the screen must keep the
    // place it was given and not be moved into view.
    const AVRect frames[] = {{100, 120, 400, 520}, {-50, 10, 250, 330}, {300, 200, 900, 1000}};
    for (const AVRect& set : frames) {
        av().AVWindowSetFrame(win, &set);
        AVRect got{};
        av().AVWindowGetFrame(win, &got);
        EXPECT_EQ(got.left, set.left);
        EXPECT_EQ(got.top, set.top);
        EXPECT_EQ(got.right, set.right);
        EXPECT_EQ(got.bottom, set.bottom);
        EXPECT_EQ(palette->frameGeometry().topLeft(), QPoint(set.left, set.top));
    }

    av().AVWindowHide(win);
    EXPECT_FALSE(palette->isVisible());
    av().AVWindowDestroy(win);
    // Destroying the window drops the host's state for it but leaves the widget, which is the
    // plug-in's to delete. It is done in that order, so the host never holds a window whose widget
    // is already gone.
    EXPECT_EQ(host::av::windowState(win), nullptr);
    delete palette;
}

TEST_F(GuiTest, ABlockWrittenAtNotification55LandsRightBeforeEndComments) {
    av().AVAppRegisterNotification(pdDocWillPrintDocInPSComments, nullptr,
                                   callback(reinterpret_cast<void*>(&onWillPrint)), nullptr);
    for (const char* name : {"spots.pdf", "pages11.pdf"}) {
        AVDoc doc = host::av::openDocument(testing_support::fixture(name));
        const std::string out = dir.file(std::string(name) + ".ps");
        host::gui::printPostScript(doc, out);
        const std::string job = testing_support::readFile(out);
        // rfind with position 0 can match just at the start, so this tests that the job begins
        // with the header.
        EXPECT_EQ(job.rfind("%!PS-Adobe-", 0), 0u) << name;
        EXPECT_NE(job.find("\n%TEST\r%%EndComments"), std::string::npos) << name;
        // The first and last occurrence are the same, so the block was written exactly once.
        EXPECT_EQ(job.find("%TEST"), job.rfind("%TEST")) << name;
        // Ghostscript interprets the whole job and the nullpage device throws the pages away. Exit
        // status 0 shows that the inserted block has not broken the PostScript. The gs program
        // must be on the path.
        EXPECT_EQ(testing_support::run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " +
                                       testing_support::sh(out))
                      .status,
                  0)
            << name;
    }
}

// A document in reading mode shown and printed: the view opens QPDF for
// the pages' crop boxes, and the print job is the one QPDF alone gives.
TEST_F(GuiTest, AViewAndAPrintInReadingModeWorkAsWithQpdfAlone) {
    const auto job = [&](bool reader, bool* opened) -> std::string {
        host::pd::setFileReaderEnabled(reader);
        AVDoc doc = host::av::openDocument(testing_support::fixture("spots.pdf"));
        QTest::qWait(50);  // the view lays out and measures its pages
        EXPECT_EQ(frontView()->pageCount(), 3);
        const std::string out = dir.file(reader ? "reader.ps" : "qpdf.ps");
        host::gui::printPostScript(doc, out);
        *opened = host::pd::qpdfOpened(host::av::pdDocument(doc));
        host::av::closeDocument(doc);
        host::pd::setFileReaderEnabled(true);
        std::string text = testing_support::readFile(out);
        const size_t date = text.find("%%CreationDate:");
        if (date != std::string::npos) text.erase(date, text.find_first_of("\r\n", date) - date);
        return text;
    };
    bool openedWithReader = true, openedAlone = false;
    const std::string withReader = job(true, &openedWithReader);
    EXPECT_EQ(withReader, job(false, &openedAlone));
    EXPECT_NE(withReader.find("%%EndComments"), std::string::npos);
    EXPECT_TRUE(openedWithReader);
    EXPECT_TRUE(openedAlone);
}

TEST_F(GuiTest, TheMarkerIsFoundHoweverTheWritesAreSplit) {
    const std::string job = "%!PS-Adobe-3.0\n%%Title: x\r%%EndComments\n%%EndComments\nend\n";
    const std::string want = "%!PS-Adobe-3.0\n%%Title: x\r<>%%EndComments\n%%EndComments\nend\n";
    std::string target;
    auto into = [&target](const char* data, size_t n) {
        target.append(data, n);
        return true;
    };
    for (size_t chunk : {1u, 2u, 5u, 13u, 14u, 30u, 100u}) {
        target.clear();
        host::gui::CommentsDevice device(into, [&] { target += "<>"; });
        for (size_t at = 0; at < job.size(); at += chunk)
            device.write(job.data() + at, std::min(chunk, job.size() - at));
        device.finish();
        EXPECT_EQ(target, want) << chunk;
        EXPECT_TRUE(device.ok());
    }
    // "%%EndComments" inside a line is not the header's end.
    target.clear();
    host::gui::CommentsDevice device(into, [&] { target += "<>"; });
    const std::string_view line = "%%Title: %%EndComments\n";
    device.write(line.data(), line.size());
    device.finish();
    EXPECT_FALSE(device.hookRan());
    EXPECT_EQ(target, line);
    // A target that fails a write: the job is not whole.
    host::gui::CommentsDevice failing([](const char*, size_t) { return false; }, [] {});
    failing.write(job.data(), job.size());
    failing.finish();
    EXPECT_FALSE(failing.ok());
}

TEST_F(GuiTest, TheJobsTitleIsTheFilesName) {
    // An ASCII name, one in UTF-8, and one with a byte that is not UTF-8,
    // which the title gives as the replacement character.
    const std::pair<std::string, std::string> cases[] = {
        {"spots.pdf", "spots.pdf"},
        {"sp\xc3\xb6ts.pdf", "sp\xc3\xb6ts.pdf"},
        {"sp\xfft.pdf", "sp\xef\xbf\xbdt.pdf"},
    };
    for (const auto& [name, title] : cases) {
        const std::string file = dir.file(name);
        std::filesystem::copy_file(testing_support::fixture("spots.pdf"), file);
        AVDoc doc = host::av::openDocument(file);
        const std::string out = dir.file("job.ps");
        host::gui::printPostScript(doc, out);
        EXPECT_NE(testing_support::readFile(out).find("\n%%Title: " + title + "\n"),
                  std::string::npos)
            << title;
        host::av::closeDocument(doc);
    }
}

TEST_F(GuiTest, PrintingADocumentThatCannotBeWrittenLeavesNoFile) {
    AVDoc doc = host::av::openDocument(testing_support::fixture("spots.pdf"));
    const std::string out = dir.file("no/such/folder/out.ps");
    // The parent folders do not exist, so the output cannot be created. Reaching the line after
    // the call is a failure, and an exception of another type is not caught here and fails the
    // test as well.
    try {
        host::gui::printPostScript(doc, out);
        ADD_FAILURE() << "printed into a missing folder";
    } catch (const HostError& e) {
        EXPECT_EQ(e.code, pdErrWriteFailed);
    }
}

TEST_F(GuiTest, TheMainWindowWithADocumentOpen) {
    host::av::openDocument(testing_support::fixture("spots.pdf"));
    frontView()->setZoom(0.75);         // the whole first page in view
    QCoreApplication::processEvents();  // the pending layout of the status bar
    ASSERT_TRUE(testing_support::waitForPages(frontView()));
    QDir().mkpath(PDFHOST_SCREENSHOT_DIR);
    const QString file = QString(PDFHOST_SCREENSHOT_DIR) + "/main_window.png";
    EXPECT_TRUE(window()->grab().save(file));
}

// A headless run's desktop builds no main window; one asked for later
// shows every document open by then, the front one current, and follows
// the documents from there.
TEST_F(GuiTest, AWindowOnDemandIsBuiltWhenAskedAndCatchesUp) {
    desktop.reset();
    auto mainWindows = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<MainWindow*>(w) != nullptr;
        return n;
    };
    ASSERT_EQ(mainWindows(), 0);
    desktop = std::make_unique<host::gui::QtDesktop>(true, true);
    AVDoc first = host::av::openDocument(testing_support::fixture("spots.pdf"));
    AVDoc second = host::av::openDocument(testing_support::fixture("tints.pdf"));
    host::av::setFront(first);
    EXPECT_EQ(mainWindows(), 0);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(mainWindows(), 1);
    ASSERT_EQ(window()->tabs()->count(), 2);
    ASSERT_NE(window()->pageView(first), nullptr);
    ASSERT_NE(window()->pageView(second), nullptr);
    EXPECT_EQ(window()->tabs()->currentWidget(), window()->pageView(first));
    EXPECT_EQ(window()->tabs()->tabText(1), "tints.pdf");
    host::av::closeDocument(first);
    EXPECT_EQ(window()->tabs()->count(), 1);
    EXPECT_EQ(window()->tabs()->currentWidget(), window()->pageView(second));
}

int willQuit = 0;
void onWillQuit(void*) { ++willQuit; }

// Each way of closing a document or the program, with each answer to the
// question about unsaved changes.
TEST_F(GuiTest, UnsavedChangesAreSavedDiscardedOrKeptAsTheUserAnswers) {
    av().AVAppRegisterNotification(avAppWillQuit, nullptr,
                                   callback(reinterpret_cast<void*>(&onWillQuit)), nullptr);
    // One way of closing. quits tells whether it ends the whole program or just closes the
    // document, which decides what is expected after an answer other than Cancel.
    struct Way {
        const char* name;
        bool quits;
        std::function<void()> run;
    };
    // The lambdas capture the fixture and ask for the window when they run. A case that quits
    // replaces the desktop, so a window pointer stored here would dangle in the next one.
    const Way ways[] = {
        {"the tab's close button", false,
         [this] {
             QTabBar* bar = window()->tabs()->tabBar();
             QWidget* button = bar->tabButton(0, QTabBar::RightSide);
             ASSERT_NE(button, nullptr);
             QTest::mouseClick(button, Qt::LeftButton);
         }},
        {"Ctrl+W", false, [] { sendKey(Qt::Key_W, Qt::ControlModifier); }},
        {"File > Close", false,
         [this] {
             QAction* close = action(menu("File"), "Close");
             ASSERT_NE(close, nullptr);
             close->trigger();
         }},
        {"the window's close box", true, [this] { window()->close(); }},
        {"Ctrl+Q", true, [] { sendKey(Qt::Key_Q, Qt::ControlModifier); }},
    };
    const QMessageBox::StandardButton answers[] = {QMessageBox::Save, QMessageBox::Discard,
                                                   QMessageBox::Cancel};
    for (const Way& way : ways)
        for (QMessageBox::StandardButton answer : answers) {
            SCOPED_TRACE(std::string(way.name) + " answered " + std::to_string(int(answer)));
            // A case that quit leaves a newly built desktop whose window has been resized but not
            // shown, so it is shown here before the next case uses it.
            if (!window()->isVisible()) {
                window()->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
            }
            willQuit = 0;
            // A fresh copy each time, since an earlier case answered with Save has written the
            // mark into the file, and the search below would then find it whatever the answer.
            const std::string path = copy("spots.pdf");
            AVDoc doc = host::av::openDocument(path);
            activate(window());
            changeDocument(doc);
            // Waits while events are processed, because the star in the title need not appear
            // within the call that changed the document.
            QTRY_COMPARE(window()->tabs()->tabText(0), QString("spots.pdf*"));
            EXPECT_EQ(window()->windowTitle(), QString("spots.pdf* \u2014 pdfhost"));
            {
                // Lives just as long as the closing, so it counts the dialogs of this one case.
                // The name hides the array of answers from here to the end of the block; the loop
                // variable has already been read from it.
                ModalAnswers answers(click(answer));
                way.run();
                ASSERT_EQ(answers.texts.size(), 1u);
                EXPECT_NE(answers.texts[0].find("spots.pdf"), std::string::npos);
            }
            // The proof is taken from the file on disk and not from the document's flag, so a save
            // that merely cleared the flag would be noticed.
            const bool saved =
                testing_support::readFile(path).find("/TestMark 7") != std::string::npos;
            EXPECT_EQ(saved, answer == QMessageBox::Save);
            if (answer == QMessageBox::Cancel) {
                EXPECT_EQ(host::av::documents().size(), 1u);
                EXPECT_TRUE(needsSave(doc));
                EXPECT_TRUE(window()->isVisible());
                EXPECT_EQ(willQuit, 0);
                // Cancel leaves the document open and modified. Its flag is cleared before it is
                // closed, so the next case starts with no document and with no question left over
                // from this one.
                host::pd::pdModelTable()->PDDocSetFlags(av().AVDocGetPDDoc(doc), 0);
                host::av::closeDocument(doc);
            } else if (way.quits) {
                EXPECT_FALSE(window()->isVisible());
                EXPECT_EQ(willQuit, 1);
                // The program has ended: the next case is a new run.
                host::av::resetForTests();
                // Assigning the new desktop destroys the old one. The reset before it also ends
                // the notification set up at the top, so that is registered again here, or
                // willQuit would stay 0 in the later cases.
                desktop = std::make_unique<host::gui::QtDesktop>(true);
                window()->resize(900, 700);
                av().AVAppRegisterNotification(avAppWillQuit, nullptr,
                                               callback(reinterpret_cast<void*>(&onWillQuit)),
                                               nullptr);
            } else {
                EXPECT_TRUE(host::av::documents().empty());
            }
        }
}

// Save was chosen but the save failed: nothing is closed, nothing is lost.
TEST_F(GuiTest, AFailedSaveOnClosingKeepsTheDocumentOpen) {
    std::filesystem::create_directory(dir.file("gone"));
    const std::string path = dir.file("gone/spots.pdf");
    std::filesystem::copy_file(testing_support::fixture("spots.pdf"), path);
    AVDoc doc = host::av::openDocument(path);
    // The change is made while the folder still exists. Afterwards the document holds unsaved
    // changes in memory but has no folder to be saved to, which is what makes the save fail.
    changeDocument(doc);
    std::filesystem::remove_all(dir.file("gone"));  // the folder went away
    activate(window());
    {
        ModalAnswers answers(click(QMessageBox::Save));
        sendKey(Qt::Key_W, Qt::ControlModifier);
        // Exactly one dialog: the question about the changes. The failed save must not bring up a
        // second modal one.
        ASSERT_EQ(answers.texts.size(), 1u);
    }
    ASSERT_EQ(host::av::documents().size(), 1u);
    EXPECT_TRUE(needsSave(doc));
    EXPECT_EQ(window()->tabs()->tabText(0), QString("spots.pdf*"));
    {
        ModalAnswers answers(click(QMessageBox::Save));
        // The same failure, reached by closing the window: the failed save has to stop the closing
        // as Cancel would, so window and document both stay.
        window()->close();
    }
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(host::av::documents().size(), 1u);
}

TEST_F(GuiTest, TheTitlesNameTheDocumentAndMarkUnsavedChanges) {
    host::av::openDocument(copy("pages11.pdf"));
    // Opened second, so this is the front document and the window title follows it, while the
    // other tab must stay without a star when this one is changed.
    AVDoc doc = host::av::openDocument(copy("spots.pdf"));
    EXPECT_EQ(window()->windowTitle(), QString("spots.pdf \u2014 pdfhost"));
    changeDocument(doc);
    QTRY_COMPARE(window()->tabs()->tabText(1), QString("spots.pdf*"));
    EXPECT_EQ(window()->tabs()->tabText(0), QString("pages11.pdf"));
    EXPECT_EQ(window()->windowTitle(), QString("spots.pdf* \u2014 pdfhost"));
    activate(window());
    sendKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(needsSave(doc));
    EXPECT_EQ(window()->tabs()->tabText(1), QString("spots.pdf"));
    EXPECT_EQ(window()->windowTitle(), QString("spots.pdf \u2014 pdfhost"));
    EXPECT_EQ(status(), QString("Saved %1").arg(QString::fromStdString(dir.file("spots.pdf"))));
}

// The File menu was never opened: its commands are in the right state and
// their shortcuts work, from the main window and from a plug-in's window.
TEST_F(GuiTest, TheShortcutsWorkBeforeAnyMenuOpensAndFromPlugInWindows) {
    QMenu* file = menu("File");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(action(file, "Save")->isEnabled());
    EXPECT_TRUE(action(file, "Open")->isEnabled());

    AVDoc doc = host::av::openDocument(copy("spots.pdf"));
    for (const char* name : {"Save", "Save As", "Print to PostScript", "Close"})
        EXPECT_TRUE(action(file, name)->isEnabled()) << name;
    activate(window());
    changeDocument(doc);
    sendKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(needsSave(doc));

    // A floating window with a text field, as the palette has.
    FloatingField palette;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(palette.widget));
    activate(palette.widget);
    palette.field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), palette.field);

    sendKey(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(frontView()->zoom(), 1.25);
    changeDocument(doc);
    sendKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(needsSave(doc));
    sendKey(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(host::av::documents().empty());
    EXPECT_FALSE(action(file, "Save")->isEnabled());
}

// Ctrl+Page Down and Ctrl+Page Up step through the tabs, round from the
// last to the first, from the main window and from a plug-in's window, and
// do not page the view.
TEST_F(GuiTest, CtrlPageDownAndUpSwitchTabs) {
    activate(window());
    const AVDoc first = host::av::openDocument(testing_support::fixture("pages11.pdf"));
    const AVDoc second = host::av::openDocument(copy("spots.pdf"));
    const AVDoc third = host::av::openDocument(copy("tints.pdf"));
    ASSERT_EQ(host::av::front(), third);
    sendKey(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(host::av::front(), first);
    EXPECT_EQ(frontView()->verticalScrollBar()->value(), 0);
    sendKey(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(host::av::front(), second);
    sendKey(Qt::Key_PageUp, Qt::ControlModifier);
    sendKey(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(host::av::front(), third);

    FloatingField palette;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(palette.widget));
    activate(palette.widget);
    palette.field->setFocus();
    sendKey(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(host::av::front(), second);
}

// File > Open starts in the front document's folder.
TEST_F(GuiTest, OpenStartsInTheFrontDocumentsFolder) {
    host::av::openDocument(copy("spots.pdf"));
    QString shown;
    {
        ModalAnswers answers([&](QWidget* w) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w))
                shown = dialog->directory().absolutePath();
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        });
        window()->openFile();
    }
    EXPECT_EQ(shown, QDir(QString::fromStdString(dir.path())).absolutePath());
}

// A save refused because the file is read-only offers Save As, which
// saves the changes into the file chosen.
TEST_F(GuiTest, AReadOnlySaveOffersSaveAs) {
    const std::string readOnly = copy("spots.pdf", "read_only.pdf");
    std::filesystem::permissions(readOnly, std::filesystem::perms(0444));
    const std::string before = testing_support::readFile(readOnly);
    AVDoc doc = host::av::openDocument(readOnly);
    changeDocument(doc);
    activate(window());
    const std::string elsewhere = dir.file("elsewhere.pdf");
    std::vector<std::string> asked;
    {
        const auto intoFile = choose(elsewhere);
        ModalAnswers answers([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && w->objectName() == "readOnlySave") {
                asked.push_back(box->text().toStdString());
                QTest::mouseClick(box->button(QMessageBox::Save), Qt::LeftButton);
            } else {
                intoFile(w);
            }
        });
        sendKey(Qt::Key_S, Qt::ControlModifier);
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("File is read-only"), std::string::npos) << asked[0];
    EXPECT_EQ(testing_support::readFile(readOnly), before);
    EXPECT_NE(testing_support::readFile(elsewhere).find("TestMark"), std::string::npos);
    EXPECT_FALSE(needsSave(doc));
    EXPECT_EQ(status(), QString("Saved %1").arg(QString::fromStdString(elsewhere)));
}

TEST_F(GuiTest, ThePageViewHasTheKeysOnceAFileOpens) {
    // The window is active before the file opens, so if the view has the focus afterwards it is
    // the opening that gave it.
    activate(window());
    host::av::openDocument(testing_support::fixture("pages11.pdf"));
    PageView* view = frontView();
    ASSERT_EQ(QApplication::focusWidget(), view);
    QScrollBar* bar = view->verticalScrollBar();
    // A page key scrolls by the height of the view less 40 pixels, the distance of one arrow key,
    // so a strip of the old screen stays in sight. A view 600 pixels high would move by 560.
    const int screen = view->viewport()->height() - 40;

    sendKey(Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), screen);
    sendKey(Qt::Key_Down);
    EXPECT_EQ(bar->value(), screen + 40);
    sendKey(Qt::Key_Up);
    sendKey(Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0);
    sendKey(Qt::Key_End);
    EXPECT_EQ(view->currentPage(), 10);
    EXPECT_EQ(bar->value(), bar->maximum());
    sendKey(Qt::Key_Home);
    EXPECT_EQ(view->currentPage(), 0);
    EXPECT_EQ(bar->value(), 0);

    // Ctrl+G, a page number and Enter; the keys go back to the view.
    sendKey(Qt::Key_G, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), window()->pageField());
    // The field already shows the current page, "1". Typing "7" gives page 7 and not 17, so Ctrl+G
    // must have selected the old text for replacement. The field counts from 1 and the view from
    // 0, hence page 6 below.
    QTest::keyClicks(window()->pageField(), "7");
    sendKey(Qt::Key_Return);
    EXPECT_EQ(view->currentPage(), 6);
    EXPECT_EQ(view->firstVisiblePage(), 6);
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_EQ(window()->pageField()->text(), QString("7"));
    // A page that is not there changes nothing.
    const int beeps = host::av::beepCount();
    sendKey(Qt::Key_G, Qt::ControlModifier);
    // One more than the eleven pages. The view stays where it was, one beep is counted, and Escape
    // puts the field back to "7".
    QTest::keyClicks(window()->pageField(), "12");
    sendKey(Qt::Key_Return);
    EXPECT_EQ(view->currentPage(), 6);
    EXPECT_EQ(host::av::beepCount(), beeps + 1);
    sendKey(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_EQ(window()->pageField()->text(), QString("7"));
}

// A long document paints at once: only its first pages are read before the
// first paint, a page gone to is read when it is gone to, and the rest while
// the event loop is idle, the view staying on the page it shows.
TEST_F(GuiTest, ALongDocumentPaintsBeforeItsPagesAreAllRead) {
    // 300 small pages, then 1,200 larger ones.
    constexpr int kSmall = 300, kPages = 1500;
    std::string text =
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Count " +
        std::to_string(kPages) + " /Kids [";
    for (int i = 0; i < kPages; ++i) text += std::to_string(i + 3) + " 0 R ";
    text += "] >> endobj\n";
    for (int i = 0; i < kPages; ++i)
        text += std::to_string(i + 3) + " 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                (i < kSmall ? "200 200" : "400 300") + "] >> endobj\n";
    text += "trailer << /Root 1 0 R /Size " + std::to_string(kPages + 3) + " >>\n%%EOF\n";
    const std::string source = dir.file("long.txt"), pdf = dir.file("long.pdf");
    testing_support::writeFile(source, text);
    ASSERT_NE(
        testing_support::run("qpdf " + testing_support::sh(source) + " " + testing_support::sh(pdf))
            .status,
        2);

    AVDoc doc = host::av::openDocument(pdf);
    PageView* view = frontView();
    ASSERT_NE(view, nullptr);
    view->viewport()->repaint();
    ASSERT_EQ(view->pageCount(), kPages);
    EXPECT_LT(view->measuredPages(), kSmall);

    av().AVPageViewGoTo(av().AVDocGetPageView(doc), 1200);
    EXPECT_EQ(view->firstVisiblePage(), 1200);
    const double s = view->zoom() * view->logicalDpiY() / 72.0;
    auto top = [&](int page) { return view->pageToView(page, QPointF(0, 0)).y(); };
    EXPECT_DOUBLE_EQ(view->pageToView(1200, QPointF(0, 300)).y() - top(1200), 300 * s);
    const double shown = top(1200);

    ASSERT_TRUE(QTest::qWaitFor([&] { return view->measuredPages() == kPages; }, 20000));
    EXPECT_EQ(view->firstVisiblePage(), 1200);
    EXPECT_EQ(view->currentPage(), 1200);
    EXPECT_NEAR(top(1200), shown, 1.0);
    // Laid out as the pages are: each is as high as it is, 14 pixels apart.
    const double gap = 14;
    EXPECT_DOUBLE_EQ(
        top(kPages - 1) - top(0),
        kSmall * (std::ceil(200 * s) + gap) + (kPages - 1 - kSmall) * (std::ceil(300 * s) + gap));
}

// Zooming keeps a point in place: the middle of the view for the keys, the
// point under the pointer for Ctrl+wheel.
TEST_F(GuiTest, ZoomingKeepsThePointUnderThePointerOrTheMiddleInPlace) {
    activate(window());
    host::av::openDocument(testing_support::fixture("pages11.pdf"));
    PageView* view = frontView();
    view->goToPage(3);
    const QPointF middle = QRectF(view->viewport()->rect()).center();
    // Gives the page under a point of the view and the place on that page. If both are the same
    // before and after a zoom, the point has stayed put.
    auto pageUnder = [&](QPointF at) {
        const int page = view->pageAtView(at.y());
        return std::make_pair(page, view->viewToPage(page, at));
    };
    // One over the zoom is the size of a pixel in page points at 72 dots per inch, and an upper
    // bound at higher resolutions. At a zoom of 1.25 the tolerance is 0.8 points.
    auto expectStill = [&](const std::pair<int, QPointF>& before, QPointF at) {
        const auto now = pageUnder(at);
        EXPECT_EQ(now.first, before.first);
        // Within a scrolled pixel.
        EXPECT_NEAR(now.second.x(), before.second.x(), 1.0 / view->zoom());
        EXPECT_NEAR(now.second.y(), before.second.y(), 1.0 / view->zoom());
    };

    // Taken once and compared after each of the key zooms below, so rounding that added up from
    // step to step would show as well.
    auto before = pageUnder(middle);
    sendKey(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.25);
    expectStill(before, middle);
    sendKey(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.25 * 1.25);
    expectStill(before, middle);
    sendKey(Qt::Key_Minus, Qt::ControlModifier);
    sendKey(Qt::Key_Minus, Qt::ControlModifier);
    sendKey(Qt::Key_Minus, Qt::ControlModifier);
    // Two steps in gave 1.5625; three steps out divide that by 1.25 three times, which is 0.8.
    EXPECT_DOUBLE_EQ(view->zoom(), 0.8);
    expectStill(before, middle);
    sendKey(Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
    expectStill(before, middle);

    // A corner of the page, off the middle.
    const QPointF at = view->pageToView(view->currentPage(), QPointF(100, 150));
    before = pageUnder(at);
    // Each 120 of wheel movement is one zoom step of 1.25. So 120 gives 1.25, a further 240 adds
    // two steps for about 1.95, and -360 takes all three back to exactly 1.0.
    sendWheel(view->viewport(), at, 120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.25);
    expectStill(before, at);
    sendWheel(view->viewport(), at, 240, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.25 * 1.25 * 1.25);
    expectStill(before, at);
    sendWheel(view->viewport(), at, -360, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
    expectStill(before, at);
    // Without Ctrl the wheel scrolls.
    const int top = view->verticalScrollBar()->value();
    sendWheel(view->viewport(), at, -120, Qt::NoModifier);
    EXPECT_GT(view->verticalScrollBar()->value(), top);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
}

// At the largest zoom only what is in view is rendered, and the rendered
// tiles kept stay within their bound while paging through the document.
TEST_F(GuiTest, RenderingAtTheLargestZoomKeepsMemoryBounded) {
    AVDoc doc = host::av::openDocument(testing_support::fixture("pages11.pdf"));
    PageView* view = frontView();
    view->setZoom(16.0);
    EXPECT_DOUBLE_EQ(view->zoom(), 16.0);
    // One whole page at this zoom, in bytes.
    const double page =
        612 * 16.0 * view->logicalDpiY() / 72 * 792 * 16.0 * view->logicalDpiY() / 72 * 4;
    const QSize shown = view->viewport()->size();
    for (int i = 0; i < 11; ++i) {
        av().AVPageViewGoTo(av().AVDocGetPageView(doc), i);
        view->viewport()->repaint();
        ASSERT_TRUE(testing_support::waitForPages(view)) << i;
        EXPECT_GT(view->cacheBytes(), 0u);
        EXPECT_LE(view->cacheBytes(), PageView::cacheLimit()) << i;
    }
    EXPECT_LT(double(PageView::cacheLimit()), page / 4);
    // What one screen needs: the tiles it meets, 256 pixels square.
    const double tiles =
        std::ceil(shown.width() / 256.0 + 1) * std::ceil(shown.height() / 256.0 + 1);
    view->viewport()->repaint();
    EXPECT_LE(double(view->cacheBytes()),
              std::max(tiles * 256 * 256 * 4, double(PageView::cacheLimit())));
}

// Tiles meet without a seam: the view shows what Poppler renders of the
// whole page at the same resolution.
TEST_F(GuiTest, TiledPagesLookLikeTheWholePage) {
    host::av::openDocument(testing_support::fixture("spots.pdf"));
    PageView* view = frontView();
    view->setZoom(1.5);
    view->goToPage(0);
    view->horizontalScrollBar()->setValue(300);
    view->verticalScrollBar()->setValue(400);  // a tile corner in view
    ASSERT_TRUE(testing_support::waitForPages(view));
    const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);

    const std::string bytes = host::pd::currentBytes(host::av::pdDocument(host::av::front()));
    auto pdf = Poppler::Document::loadFromData(QByteArray(bytes.data(), qsizetype(bytes.size())));
    pdf->setRenderHint(Poppler::Document::Antialiasing);
    pdf->setRenderHint(Poppler::Document::TextAntialiasing);
    pdf->setRenderHint(Poppler::Document::TextHinting);
    const double dpi = 72.0 * 1.5 * view->logicalDpiY() / 72.0;
    const QImage whole =
        pdf->page(0)->renderToImage(dpi, dpi).convertToFormat(QImage::Format_RGB32);
    const QPoint origin = view->pageToView(0, QPointF(0, 0)).toPoint();
    int compared = 0, differ = 0;
    for (int y = 0; y < shown.height(); y += 3)
        for (int x = 0; x < shown.width(); x += 3) {
            const QPoint p = QPoint(x, y) - origin;
            if (!whole.rect().contains(p)) continue;
            ++compared;
            const QColor a = shown.pixelColor(x, y), b = whole.pixelColor(p);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                    std::abs(a.blue() - b.blue()) >
                24)
                ++differ;
        }
    EXPECT_GT(compared, 10000);
    EXPECT_LT(differ, compared / 200);
}

// A document of letter pages with these contents, made by QPDF from text.
std::string pagesPdf(const TempDir& dir, const std::string& name,
                     const std::vector<std::string>& contents) {
    const int n = int(contents.size());
    std::string text =
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Count " +
        std::to_string(n) + " /Kids [";
    for (int i = 0; i < n; ++i) text += std::to_string(3 + 2 * i) + " 0 R ";
    text += "] >> endobj\n";
    for (int i = 0; i < n; ++i) {
        const std::string& c = contents[size_t(i)];
        text += std::to_string(3 + 2 * i) +
                " 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                std::to_string(4 + 2 * i) + " 0 R >> endobj\n" + std::to_string(4 + 2 * i) +
                " 0 obj << /Length " + std::to_string(c.size()) + " >> stream\n" + c +
                "\nendstream endobj\n";
    }
    text += "trailer << /Root 1 0 R /Size " + std::to_string(3 + 2 * n) + " >>\n%%EOF\n";
    const std::string source = dir.file(name + ".txt"), pdf = dir.file(name + ".pdf");
    testing_support::writeFile(source, text);
    EXPECT_NE(
        testing_support::run("qpdf " + testing_support::sh(source) + " " + testing_support::sh(pdf))
            .status,
        2);
    return pdf;
}

// A page of `count` small grey squares: many operators for Poppler.
std::string manySquares(int count) {
    std::string c = "0.5 g\n";
    for (int i = 0; i < count; ++i)
        c += std::to_string(10 + (i * 7) % 590) + " " + std::to_string(10 + (i * 13) % 770) +
             " 3 3 re f\n";
    return c;
}

// What the renderer's probe saw: the threads that rendered, the checks of
// each page's render, and a page whose render it holds at its first check
// until let go.
struct RenderProbe {
    std::mutex mutex;
    std::condition_variable wake;
    std::set<std::thread::id> threads;
    std::map<int, int> checks;
    int hold = -1;
    bool held = false;
} gProbe;

void probeRender(int page) {
    std::unique_lock<std::mutex> lock(gProbe.mutex);
    gProbe.threads.insert(std::this_thread::get_id());
    ++gProbe.checks[page];
    if (page != gProbe.hold) return;
    gProbe.held = true;
    // Bounded, so that a fault here fails the test rather than hangs it.
    gProbe.wake.wait_for(lock, std::chrono::seconds(60), [] { return gProbe.hold < 0; });
}

void hold(int page) {
    {
        std::lock_guard<std::mutex> lock(gProbe.mutex);
        gProbe.hold = page;
    }
    gProbe.wake.notify_all();
}

void letGo() { hold(-1); }

class RenderingTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(gProbe.mutex);
            gProbe.threads.clear();
            gProbe.checks.clear();
            gProbe.hold = -1;
            gProbe.held = false;
        }
        host::gui::TileRenderer::setProbe(&probeRender);
    }
    void TearDown() override {
        letGo();
        GuiTest::TearDown();  // closes what is still open, a render under way or not
        host::gui::TileRenderer::setProbe(nullptr);
    }
    bool held() {
        return QTest::qWaitFor(
            [] {
                std::lock_guard<std::mutex> lock(gProbe.mutex);
                return gProbe.held;
            },
            60000);
    }
    int checks(int page) {
        std::lock_guard<std::mutex> lock(gProbe.mutex);
        return gProbe.checks[page];
    }
};

// Pages render on the renderer's thread: while a heavy page renders, the
// window keeps painting (the page shown as being rendered) and goes to
// another page at once; the render of the page left stops there, and the
// page gone to shows finished once its tiles are in.
TEST_F(RenderingTest, PagesRenderOffTheWindowsThreadAndAPageLeftIsNotWaitedFor) {
    const std::string red = "1 0 0 rg 0 0 612 792 re f";
    host::av::openDocument(pagesPdf(dir, "heavy", {manySquares(20000), red, red}));
    PageView* view = frontView();
    view->setZoom(16.0);
    hold(0);
    view->goToPage(0);
    view->viewport()->repaint();
    ASSERT_TRUE(held());  // inside Poppler's render of page 1
    const int checked = checks(0);

    // The window's thread goes on meanwhile: its events, its paints.
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticked; }));
    const QImage waiting = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_FALSE(view->rendered());
    EXPECT_EQ(view->pagesRendering(), std::vector<int>{0});
    // Blank paper with the words in the middle.
    int words = 0, paper = 0;
    const QPoint middle = waiting.rect().center();
    for (int y = middle.y() - 20; y <= middle.y() + 20; ++y)
        for (int x = middle.x() - 150; x <= middle.x() + 150; ++x) {
            const QRgb p = waiting.pixel(x, y);
            if (p == qRgb(255, 255, 255))
                ++paper;
            else if (qGray(p) < 160)
                ++words;
        }
    EXPECT_GT(words, 30);
    EXPECT_GT(paper, words);
    EXPECT_EQ(waiting.pixel(middle.x(), 20), qRgb(255, 255, 255));

    // Page 3, while page 1 is still being rendered.
    view->goToPage(2);
    view->viewport()->repaint();
    EXPECT_EQ(view->currentPage(), 2);
    letGo();
    ASSERT_TRUE(testing_support::waitForPages(view));
    const QImage done = view->viewport()->grab().toImage();
    EXPECT_EQ(done.pixel(done.rect().center()), qRgb(255, 0, 0));
    EXPECT_TRUE(view->pagesRendering().empty());
    EXPECT_GT(view->tilesOf(2), 0);
    // Poppler stopped at the check it was held at (it asks once more on its
    // way out, where a whole render asks about 2,000 times); nothing of
    // page 1 came.
    EXPECT_LE(checks(0), checked + 1);
    EXPECT_EQ(view->tilesOf(0), 0);
    std::lock_guard<std::mutex> lock(gProbe.mutex);
    EXPECT_FALSE(gProbe.threads.empty());
    EXPECT_FALSE(gProbe.threads.count(std::this_thread::get_id()));
}

// A zoom shows what was in view, enlarged, until the tiles at the new zoom
// come; then only those.
TEST_F(RenderingTest, AZoomShowsTheTilesOfTheZoomBeforeUntilTheNewOnesCome) {
    host::av::openDocument(
        pagesPdf(dir, "red", {"1 0 0 rg 0 0 612 792 re f\n" + manySquares(2000)}));
    PageView* view = frontView();
    view->setZoom(1.0);
    ASSERT_TRUE(testing_support::waitForPages(view));
    hold(0);
    view->setZoom(2.0);
    view->viewport()->repaint();
    ASSERT_TRUE(held());
    const QImage waiting = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(view->pagesRendering(), std::vector<int>{0});
    // The page's red all over the view (the page fills it), no blank paper.
    int red = 0, paper = 0;
    for (int y = 0; y < waiting.height(); y += 2)
        for (int x = 0; x < waiting.width(); x += 2) {
            const QRgb p = waiting.pixel(x, y);
            red += p == qRgb(255, 0, 0);
            paper += p == qRgb(255, 255, 255);
        }
    EXPECT_GT(red, waiting.width() * waiting.height() / 8);
    EXPECT_EQ(paper, 0);
    const std::size_t held = view->cacheBytes();
    EXPECT_GT(held, 0u);
    letGo();
    ASSERT_TRUE(testing_support::waitForPages(view));
    view->viewport()->repaint();
    EXPECT_TRUE(view->pagesRendering().empty());
    EXPECT_LE(view->cacheBytes(), PageView::cacheLimit());
}

// Closing a document, or its tab, while its page renders stops the render
// and ends the renderer's thread.
TEST_F(RenderingTest, ClosingADocumentWhileItsPageRendersStopsTheRender) {
    AVDoc doc = host::av::openDocument(pagesPdf(dir, "heavy", {manySquares(20000)}));
    PageView* view = frontView();
    view->setZoom(16.0);
    hold(0);
    view->viewport()->repaint();
    ASSERT_TRUE(held());
    // Let go once the close waits for the renderer (or before: then the
    // render is told to stop as it goes on).
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        letGo();
    });
    host::av::closeDocument(doc);
    later.join();
    EXPECT_EQ(window()->tabs()->count(), 0);
    const int seen = checks(0);
    QTest::qWait(50);
    EXPECT_EQ(checks(0), seen);  // no render goes on
}

int commentWriters = 0;
void onWillPrintSomething(PDDoc, ASStm stm, void*) {
    // With the counter at 0 the handler is registered and called but writes nothing. The message
    // about missing comments therefore has to depend on what was written, not on whether a handler
    // exists.
    if (commentWriters == 0) return;
    support().ASStmWrite("%X\r", 1, 3, stm);
}

TEST_F(GuiTest, TheStatusBarSaysWhatASaveOrAPrintDidAndWhere) {
    av().AVAppRegisterNotification(pdDocWillPrintDocInPSComments, nullptr,
                                   callback(reinterpret_cast<void*>(&onWillPrintSomething)),
                                   nullptr);
    activate(window());
    AVDoc doc = host::av::openDocument(copy("spots.pdf"));
    const QString ps = QString::fromStdString(dir.file("out.ps"));
    {
        commentWriters = 0;
        ModalAnswers answers(choose(ps.toStdString()));
        sendKey(Qt::Key_P, Qt::ControlModifier);
        ASSERT_EQ(answers.texts.size(), 1u);
    }
    activate(window());
    EXPECT_TRUE(QFileInfo::exists(ps));
    EXPECT_EQ(status(), QString("Printed spots.pdf to %1; no spot colour comments were written "
                                "(the spot colour palette is closed)")
                            .arg(ps));
    {
        commentWriters = 1;
        // The file from the first print is there now, so the dialog may ask whether to replace it;
        // choose() answers that with Yes.
        ModalAnswers answers(choose(ps.toStdString()));
        sendKey(Qt::Key_P, Qt::ControlModifier);
    }
    activate(window());
    EXPECT_EQ(status(), QString("Printed spots.pdf to %1").arg(ps));

    const QString as = QString::fromStdString(dir.file("copy.pdf"));
    {
        ModalAnswers answers(choose(as.toStdString()));
        sendKey(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    }
    EXPECT_EQ(status(), QString("Saved %1").arg(as));
    EXPECT_EQ(window()->tabs()->tabText(0), QString("copy.pdf"));
    // After Save As the open document belongs to the new file, so a later plain save would go
    // there and not to the original.
    EXPECT_EQ(host::pd::filePath(host::av::pdDocument(doc)), as.toStdString());
}

void onInkReport(PDDoc, ASStm stm, ASInt32 format, const char* fileName, void*) {
    const std::string text =
        std::string(format == inkReportCSV ? "csv " : "json ") + fileName + "\n";
    support().ASStmWrite(text.data(), 1, text.size(), stm);
}

// File > Export Ink Report writes what the plug-ins give: JSON, or CSV for
// a name ending in ".csv"; without a plug-in that writes reports the alert
// says so and no file is made.
TEST_F(GuiTest, ExportInkReportWritesJsonOrCsvByTheName) {
    activate(window());
    host::av::openDocument(copy("spots.pdf"));
    QAction* exportReport = action(menu("File"), "Export Ink Report");
    ASSERT_NE(exportReport, nullptr);
    const std::string none = dir.file("none.json");
    testing::internal::CaptureStderr();  // this desktop's alerts
    {
        ModalAnswers answers(choose(none));
        exportReport->trigger();
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no plug-in writes ink reports"),
              std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(none)));

    av().AVAppRegisterNotification(pdDocWantsInkReport, nullptr,
                                   callback(reinterpret_cast<void*>(&onInkReport)), nullptr);
    for (const char* name : {"inks.json", "inks.csv"}) {
        const std::string path = dir.file(name);
        {
            ModalAnswers answers(choose(path));
            exportReport->trigger();
        }
        activate(window());
        EXPECT_EQ(testing_support::readFile(path),
                  std::string(name == std::string("inks.csv") ? "csv" : "json") + " spots.pdf\n");
        EXPECT_EQ(
            status(),
            QString("Ink report of spots.pdf written to %1").arg(QString::fromStdString(path)));
    }
}

void onJsonInkReport(PDDoc, ASStm stm, ASInt32, const char*, void*) {
    const char report[] =
        "{\n  \"file\": \"spots.pdf\",\n  \"pages\": 3,\n  \"inks\": [\n"
        "    {\"name\": \"Cyan\", \"name_hex\": \"4379616e\", \"kind\": \"process\"},\n"
        "    {\"name\": \"Gold\", \"name_hex\": \"476f6c64\", \"kind\": \"spot\"},\n"
        "    {\"name\": \"Spot2\", \"name_hex\": \"53706f7432\", \"kind\": \"spot\"}\n"
        "  ],\n  \"warnings\": [\n    \"The plug-in's own.\"\n  ]\n}\n";
    support().ASStmWrite(report, 1, sizeof report - 1, stm);
}

// The window's export adds to a JSON report what the command line adds: a
// warning for each ink it lists that a LanguageLevel 2 job paints in
// process colours (spots.pdf's Spot2, a DeviceN colorant; Gold is a
// Separation on an opaque page), after the plug-ins' own.
TEST_F(GuiTest, ExportInkReportWarnsOfTheInksALevelTwoJobPrintsInProcessColours) {
    activate(window());
    host::av::openDocument(copy("spots.pdf"));
    av().AVAppRegisterNotification(pdDocWantsInkReport, nullptr,
                                   callback(reinterpret_cast<void*>(&onJsonInkReport)), nullptr);
    const std::string path = dir.file("inks.json");
    {
        ModalAnswers answers(choose(path));
        action(menu("File"), "Export Ink Report")->trigger();
    }
    const std::string text = testing_support::readFile(path);
    EXPECT_EQ(
        text.substr(text.find("  \"warnings\"")),
        "  \"warnings\": [\n    \"The plug-in's own.\",\n    \"The ink \\\"Spot2\\\" on page 3 "
        "would print in process colors in a LanguageLevel 2 job, not on its own plate.\"\n  "
        "]\n}\n");
}

void onWillPrintAnnouncing(PDDoc, ASStm stm, void*) {
    const char block[] = "%%DocumentCustomColors: (Gold)\r%%+ (Spot1)\r%%+ (Spot2)\r";
    support().ASStmWrite(block, 1, sizeof block - 1, stm);
}

// The print dialog says what the job does with the palette's arrangement,
// and offers LanguageLevel 2, after which the status bar names the inks the
// job paints in process colours (the DeviceN inks of spots.pdf's page 3);
// the choice stays for the next print.
TEST_F(GuiTest, ThePrintDialogChoosesTheLanguageLevelAndSaysWhatTheJobKeeps) {
    av().AVAppRegisterNotification(pdDocWillPrintDocInPSComments, nullptr,
                                   callback(reinterpret_cast<void*>(&onWillPrintAnnouncing)),
                                   nullptr);
    activate(window());
    host::av::openDocument(copy("spots.pdf"));
    const QString ps = QString::fromStdString(dir.file("out.ps"));
    auto print = [&](int levelItem, QString* note) {
        ModalAnswers answers([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog) return choose(ps.toStdString())(w);  // replace the file: yes
            auto* level = dialog->findChild<QComboBox*>("psLevel");
            ASSERT_NE(level, nullptr);
            if (auto* label = dialog->findChild<QLabel*>("arrangementNote")) *note = label->text();
            if (levelItem >= 0) testing_support::chooseComboItem(level, levelItem);
            choose(ps.toStdString())(w);
        });
        sendKey(Qt::Key_P, Qt::ControlModifier);
        activate(window());
    };
    QString note;
    print(-1, &note);
    EXPECT_EQ(note, QString("The spot colour palette's merges, conversions to process, varnish "
                            "and base go into the job's comments only: the job still paints "
                            "each ink on its own plate."));
    EXPECT_NE(testing_support::readFile(ps.toStdString()).find("%%LanguageLevel: 3"),
              std::string::npos);
    EXPECT_EQ(status(), QString("Printed spots.pdf to %1").arg(ps));

    print(1, &note);
    EXPECT_NE(testing_support::readFile(ps.toStdString()).find("%%LanguageLevel: 2"),
              std::string::npos);
    EXPECT_EQ(status(), QString("Printed spots.pdf to %1; LanguageLevel 2 prints these inks in "
                                "process colours, not on their own plates: Spot1, Spot2")
                            .arg(ps));
    print(-1, &note);  // level 2 still
    EXPECT_NE(testing_support::readFile(ps.toStdString()).find("%%LanguageLevel: 2"),
              std::string::npos);
}

// A document of `pages` pages sharing one small content stream, written
// with a right cross-reference table.
std::string manyPages(int pages) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "",
        "<< /Length 25 >>\nstream\n0 0 1 rg 9 9 50 50 re f\n\nendstream"};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(4 + i) + " 0 R ";
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t at : offsets) {
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::size_t countLines(const std::string& text, const std::string& head) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find("\n" + head, at)) != std::string::npos; ++at) ++n;
    return n;
}

// Runs `f` with the print's progress dialog once the job has printed
// `pages` pages, from the events the window processes while the job runs.
class AtPrintProgress : public QObject {
public:
    AtPrintProgress(int pages, std::function<void(QProgressDialog*)> f)
        : m_pages(pages), m_f(std::move(f)) {
        qApp->installEventFilter(this);
    }
    ~AtPrintProgress() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QProgressDialog*>(watched);
        if (event->type() == QEvent::Show && dialog && dialog->objectName() == "printProgress") {
            shown = true;
            auto* bar = dialog->findChild<QProgressBar*>();
            connect(bar, &QProgressBar::valueChanged, dialog, [this, dialog](int value) {
                if (value == m_pages)
                    QTimer::singleShot(0, dialog, [this, dialog] { m_f(dialog); });
            });
        }
        return false;
    }
    bool shown = false;

private:
    int m_pages;
    std::function<void(QProgressDialog*)> m_f;
};

// The print dialog prints all pages or a range of them; the job then has
// only those pages, with the same comments.
TEST_F(GuiTest, ThePrintDialogsPageRangePrintsOnlyThosePages) {
    av().AVAppRegisterNotification(pdDocWillPrintDocInPSComments, nullptr,
                                   callback(reinterpret_cast<void*>(&onWillPrintAnnouncing)),
                                   nullptr);
    activate(window());
    host::av::openDocument(copy("pages11.pdf"));
    const std::string ps = dir.file("out.ps");
    auto print = [&](int first, int last) {
        ModalAnswers answers([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog) return choose(ps)(w);  // replace the file: yes
            auto* all = dialog->findChild<QRadioButton*>("allPages");
            auto* range = dialog->findChild<QRadioButton*>("pageRange");
            auto* from = dialog->findChild<QSpinBox*>("firstPage");
            auto* to = dialog->findChild<QSpinBox*>("lastPage");
            if (!(all && range && from && to)) {
                ADD_FAILURE() << "the print dialog has no page range";
                return dialog->reject();
            }
            EXPECT_TRUE(all->isChecked());
            EXPECT_FALSE(from->isEnabled());
            if (first) {
                QTest::mouseClick(range, Qt::LeftButton);
                for (auto [box, value] : {std::pair{from, first}, std::pair{to, last}}) {
                    box->selectAll();
                    QTest::keyClicks(box, QString::number(value));
                }
            }
            choose(ps)(w);
        });
        sendKey(Qt::Key_P, Qt::ControlModifier);
        activate(window());
    };
    const std::string block = "%%DocumentCustomColors: (Gold)\r%%+ (Spot1)\r%%+ (Spot2)\r";
    print(0, 0);
    std::string job = testing_support::readFile(ps);
    EXPECT_EQ(countLines(job, "%%Page: "), 11u);
    EXPECT_NE(job.find(block), std::string::npos);
    print(3, 5);
    job = testing_support::readFile(ps);
    EXPECT_EQ(countLines(job, "%%Page: "), 3u);
    EXPECT_NE(job.find("%%Pages: 3"), std::string::npos);
    EXPECT_NE(job.find("\n%%Page: 3 1\n"), std::string::npos);
    EXPECT_NE(job.find(block), std::string::npos);
    EXPECT_EQ(status(), QString("Printed pages11.pdf to %1").arg(QString::fromStdString(ps)));
}

// A long job shows its progress, the window processes its events while it
// runs (a timer fires), and Cancel leaves the old target as it was.
TEST_F(GuiTest, ALongPrintShowsProgressKeepsTheWindowAliveAndCancelLeavesTheTarget) {
    activate(window());
    const int pages = 3000;
    const std::string pdf = dir.file("long.pdf");
    testing_support::writeFile(pdf, manyPages(pages));
    host::av::openDocument(pdf);
    const std::string ps = dir.file("long.ps");
    const std::string old = "%!PS-Adobe-3.0\n% the job printed yesterday\n";
    testing_support::writeFile(ps, old);
    auto print = [&](AtPrintProgress& at) {
        ModalAnswers answers([&](QWidget* w) {
            if (!qobject_cast<QProgressDialog*>(w)) choose(ps)(w);
        });
        sendKey(Qt::Key_P, Qt::ControlModifier);
        activate(window());
        EXPECT_TRUE(at.shown);
    };

    {
        AtPrintProgress at(10, [](QProgressDialog* dialog) {
            auto* cancel = dialog->findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        print(at);
    }
    // (Not printed on failure: it would be the whole job.)
    EXPECT_TRUE(testing_support::readFile(ps) == old) << "the old target was replaced";
    EXPECT_EQ(status(),
              QString("Print of long.pdf to %1 cancelled").arg(QString::fromStdString(ps)));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"long.pdf", "long.ps"}));

    int printedWhenFired = -1;
    {
        AtPrintProgress at(10, [&](QProgressDialog* dialog) {
            printedWhenFired = dialog->value();
            EXPECT_TRUE(dialog->isVisible());
        });
        print(at);
    }
    EXPECT_GE(printedWhenFired, 10);
    EXPECT_LT(printedWhenFired, pages);
    const std::string job = testing_support::readFile(ps);
    EXPECT_EQ(countLines(job, "%%Page: "), static_cast<std::size_t>(pages));
    EXPECT_EQ(window()->findChild<QProgressDialog*>("printProgress"), nullptr);
}

TEST_F(GuiTest, OpeningAnOpenFileBringsItsTabToTheFront) {
    const std::string spots = copy("spots.pdf");
    // The folder must really exist, because the file system resolves "sub/.." through it.
    std::filesystem::create_directory(dir.file("sub"));
    window()->openPath(QString::fromStdString(spots));
    window()->openPath(QString::fromStdString(copy("pages11.pdf")));
    // Another spelling of the same file.
    window()->openPath(QString::fromStdString(dir.file("sub/../spots.pdf")));
    EXPECT_EQ(window()->tabs()->count(), 2);
    EXPECT_EQ(window()->tabs()->currentIndex(), 0);
    EXPECT_EQ(host::av::front(), host::av::documents()[0]);
    EXPECT_TRUE(status().contains("open already"));

    // Opened from elsewhere (the command line, a plug-in): not the user's
    // choice in the window, so not remembered.
    host::av::openDocument(copy("pages10.pdf"));
    // The two files opened through the window, each listed once although one was asked for twice.
    EXPECT_EQ(window()->recentFiles().size(), 2);
}

TEST_F(GuiTest, DroppedFilesOpenAndRecentFilesAreRemembered) {
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i)
        files.push_back(
            copy("spots.pdf", std::string("f").append(std::to_string(i)).append(".pdf")));

    // A damaged settings file is passed over, and replaced.
    std::filesystem::create_directories(config.file("pdfhost"));
    testing_support::writeFile(config.file("pdfhost/pdfhost.ini"),
                               std::string("[recent]\nfiles=@Variant(\0\xff\x7f junk\n[[\n", 30));
    EXPECT_LE(window()->recentFiles().size(), 10);

    // Dropped on the window, two at a time.
    for (size_t i = 0; i < files.size(); i += 2) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(files[i])),
                      QUrl::fromLocalFile(QString::fromStdString(files[i + 1]))});
        const QPoint at = window()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window(), &drop);
    }
    EXPECT_EQ(window()->tabs()->count(), 12);
    QStringList latest;
    for (int i = 11; i >= 2; --i) latest << QString::fromStdString(files[size_t(i)]);
    EXPECT_EQ(window()->recentFiles(), latest);
    EXPECT_EQ(window()->settingsPath(), QString::fromStdString(config.file("pdfhost/pdfhost.ini")));
    EXPECT_TRUE(QFileInfo::exists(window()->settingsPath()));

    // A plain text drop is not taken.
    QMimeData text;
    text.setText("hello");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window(), &enter);
    EXPECT_FALSE(enter.isAccepted());

    // File > Open Recent in a new window (a new run) opens the file chosen.
    for (AVDoc d : std::vector<AVDoc>(host::av::documents())) host::av::closeDocument(d);
    desktop.reset();
    desktop = std::make_unique<host::gui::QtDesktop>(true);
    window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    QMenu* recent = window()->findChild<QMenu*>("OpenRecent");
    ASSERT_NE(recent, nullptr);
    recent->popup(window()->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(recent));
    ASSERT_EQ(recent->actions().size(), 10);
    QAction* third = recent->actions()[2];
    EXPECT_EQ(third->data().toString(), QString::fromStdString(files[9]));
    QTest::mouseClick(recent, Qt::LeftButton, {}, recent->actionGeometry(third).center());
    ASSERT_EQ(host::av::documents().size(), 1u);
    EXPECT_EQ(host::pd::filePath(host::av::pdDocument(host::av::front())), files[9]);
    EXPECT_EQ(window()->recentFiles().front(), QString::fromStdString(files[9]));
}

// Watches a FIFO as its writer: counts how often another reader opened it,
// and never leaves that reader, nor itself, waiting for good (the FIFO is
// held by a handle of its own, whatever its name comes to hold).
class FifoWatch {
public:
    explicit FifoWatch(const std::string& path)
        : m_handle(::open(path.c_str(), O_PATH | O_CLOEXEC)),
          m_self("/proc/self/fd/" + std::to_string(m_handle)),
          m_writer([this] {
              while (m_handle >= 0) {
                  const int fd = ::open(m_self.c_str(), O_WRONLY | O_CLOEXEC);
                  if (fd < 0) return;
                  // Another reader until opens() lets the writer go itself;
                  // that reader waits for the close, and reads an empty file.
                  const bool done = m_done;
                  if (!done) ++m_opens;
                  ::close(fd);
                  if (done) return;
              }
          }) {}
    ~FifoWatch() {
        if (m_writer.joinable()) opens();
        if (m_handle >= 0) ::close(m_handle);
    }
    // Ends the watch: the times another reader opened the FIFO.
    int opens() {
        m_done = true;
        const int reader = ::open(m_self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_writer.join();
        if (reader >= 0) ::close(reader);
        return m_opens;
    }

private:
    int m_handle;
    std::string m_self;
    std::atomic<bool> m_done{false};
    std::atomic<int> m_opens{0};
    std::thread m_writer;
};

// The window's own settings are read and written only while they are a
// regular file of bounded size: a FIFO there is never opened (it would
// hang the window), a file too large to be one the host wrote is neither
// read nor replaced.
// The window's size and place at quit are where the next window opens;
// a settings file whose geometry is not one Qt wrote leaves the first size.
TEST_F(GuiTest, TheWindowComesBackAtTheSizeAndPlaceItWasLeftAt) {
    window()->setGeometry(120, 90, 700, 520);
    const QRect left = window()->geometry();
    window()->close();
    desktop.reset();
    desktop = std::make_unique<host::gui::QtDesktop>(true);
    EXPECT_EQ(window()->geometry(), left);

    ASSERT_TRUE(host::gui::writeSetting(MainWindow::settingsPath(), "window/geometry",
                                        QByteArray("not a geometry")));
    desktop.reset();
    desktop = std::make_unique<host::gui::QtDesktop>(true);
    EXPECT_EQ(window()->size(), QSize(1000, 760));
}

TEST_F(GuiTest, TheSettingsFileIsTakenOnlyWhenItIsARegularFileOfBoundedSize) {
    namespace fs = std::filesystem;
    const std::string settings = window()->settingsPath().toStdString();
    fs::create_directories(fs::path(settings).parent_path());
    const std::string spots = copy("spots.pdf");
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    {
        FifoWatch watch(settings);
        window()->openPath(QString::fromStdString(spots));
        EXPECT_TRUE(window()->recentFiles().isEmpty());
        EXPECT_EQ(watch.opens(), 0);
    }
    EXPECT_EQ(fs::status(settings).type(), fs::file_type::fifo);
    EXPECT_TRUE(status().startsWith("Recent files are not kept")) << status().toStdString();
    EXPECT_EQ(host::av::documents().size(), 1u);

    // Settings that name a recent file, then a megabyte of junk.
    fs::remove(settings);
    const std::string large =
        "[recent]\nfiles=" + spots + "\n[junk]\nx=" + std::string(1024 * 1024, 'x') + "\n";
    testing_support::writeFile(settings, large);
    EXPECT_TRUE(window()->recentFiles().isEmpty());
    window()->openPath(QString::fromStdString(copy("pages11.pdf")));
    EXPECT_TRUE(testing_support::readFile(settings) == large) << "the large file was rewritten";
}

// Answers each password dialog with the next of `typed` (an empty optional:
// Cancel), and keeps what each one said; any other dialog is closed and
// kept too.
class PasswordAnswers {
public:
    explicit PasswordAnswers(std::vector<std::optional<QString>> typed)
        : m_typed(std::move(typed)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w->property("answered").toBool()) return;
            w->setProperty("answered", true);
            auto* ask = qobject_cast<QInputDialog*>(w);
            if (!ask || m_typed.empty()) {
                others.push_back(w);
                if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
                return;
            }
            labels.push_back(ask->labelText());
            EXPECT_EQ(ask->textEchoMode(), QLineEdit::Password);
            const std::optional<QString> next = m_typed.front();
            m_typed.erase(m_typed.begin());
            if (!next) return ask->reject();
            ask->setTextValue(*next);
            ask->accept();
        });
        m_timer.start(10);
    }
    QStringList labels;
    std::vector<QWidget*> others;

private:
    std::vector<std::optional<QString>> m_typed;
    QTimer m_timer;
};

// A file that needs its user's password: the window asks for it (again
// when it is not the right one), and the document opens with it; the view
// and the print job show it, and a save keeps it encrypted.
TEST_F(GuiTest, AFileThatNeedsAPasswordAsksForItAndOpensWithIt) {
    const std::string locked = dir.file("locked.pdf");
    ASSERT_EQ(testing_support::run("qpdf --encrypt secret owner 256 -- " +
                                   testing_support::sh(testing_support::fixture("spots.pdf")) +
                                   " " + testing_support::sh(locked))
                  .status,
              0);
    {
        PasswordAnswers answers({std::nullopt});
        window()->openPath(QString::fromStdString(locked));
        ASSERT_EQ(answers.labels.size(), 1);
        EXPECT_TRUE(
            answers.labels[0].contains("\u201clocked.pdf\u201d is encrypted with a password"))
            << answers.labels[0].toStdString();
        EXPECT_TRUE(answers.others.empty());  // cancelled: no alert
    }
    EXPECT_TRUE(host::av::documents().empty());
    {
        PasswordAnswers answers({QString("wrong"), QString("secret")});
        window()->openPath(QString::fromStdString(locked));
        ASSERT_EQ(answers.labels.size(), 2);
        EXPECT_TRUE(answers.labels[1].contains("not the password"))
            << answers.labels[1].toStdString();
        EXPECT_TRUE(answers.others.empty());
    }
    ASSERT_EQ(host::av::documents().size(), 1u);
    AVDoc doc = host::av::front();
    QTRY_COMPARE(frontView()->pageCount(), 3);
    const std::string ps = dir.file("locked.ps");
    host::gui::printPostScript(doc, ps);
    EXPECT_NE(testing_support::readFile(ps).find("(Gold)"), std::string::npos);
    const std::string saved = dir.file("saved.pdf");
    host::av::saveDocument(doc, saved);
    // qpdf's status 0: the file needs a password.
    EXPECT_EQ(testing_support::run("qpdf --requires-password " + testing_support::sh(saved)).status,
              0);
    EXPECT_EQ(window()->recentFiles().front(), QString::fromStdString(locked));
}

// A print into a FIFO that no program reads fails at once, in words, and
// leaves the FIFO: the window does not wait for a reader that may never come.
TEST_F(GuiTest, APrintIntoAFifoNobodyReadsFailsAtOnceAndLeavesIt) {
    activate(window());
    host::av::openDocument(copy("spots.pdf"));
    const std::string fifo = dir.file("spooler.ps");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    testing::internal::CaptureStderr();  // this desktop's alerts
    {
        ModalAnswers answers(choose(fifo));
        sendKey(Qt::Key_P, Qt::ControlModifier);
    }
    const std::string alerts = testing::internal::GetCapturedStderr();
    EXPECT_NE(alerts.find("pdfhost: error: cannot print to " + fifo +
                          ": No program reads from the FIFO\n"),
              std::string::npos)
        << alerts;
    EXPECT_FALSE(status().startsWith("Printed"));
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
}

}  // namespace

namespace {

// The real plug-in, loaded by the host's loader: with its palette closed a
// print carries no spot colour comments and the status bar says so; with
// the palette open the window's shortcuts work from it. Last in this file:
// the module stays loaded for the rest of the program.
TEST_F(GuiTest, WithTheRealPaletteItsPrintsCarryCommentsAndTheShortcutsWorkFromIt) {
    ASSERT_NE(host::loadPlugin(testing_support::pluginDir() + "/TLVA_SpotColors.so", stderr),
              nullptr);
    activate(window());
    host::av::openDocument(copy("spots.pdf"));
    const std::string ps = dir.file("job.ps");
    {
        ModalAnswers answers(choose(ps));
        sendKey(Qt::Key_P, Qt::ControlModifier);
    }
    EXPECT_TRUE(
        status().endsWith("no spot colour comments were written (the spot colour "
                          "palette is closed)"));
    EXPECT_EQ(testing_support::readFile(ps).find("SpotComments"), std::string::npos);

    // Extensions > Telva Spot Colors, clicked.
    QMenu* extensions = menu("Extensions");
    extensions->popup(window()->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(extensions));
    QAction* item = action(extensions, "Telva Spot Colors");
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(extensions, Qt::LeftButton, {}, extensions->actionGeometry(item).center());
    QWidget* palette = nullptr;
    // The palette is found by its window type, since the test holds no pointer to the plug-in's
    // widget. Tool includes the bits of both popup and dialog and testFlag wants all of them, so
    // the menu, a mere popup, does not match.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != window() && w->isVisible() && w->windowFlags().testFlag(Qt::Tool)) palette = w;
    ASSERT_NE(palette, nullptr);
    activate(palette);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Makes sure that the shortcuts below start in the palette. If the main window had kept the
    // focus, they would work and prove nothing.
    ASSERT_EQ(QApplication::focusWidget()->window(), palette);

    {
        ModalAnswers answers(choose(ps));
        sendKey(Qt::Key_P, Qt::ControlModifier);
        ASSERT_FALSE(answers.texts.empty());  // the file dialog, then whether to replace
    }
    EXPECT_EQ(status(), QString("Printed spots.pdf to %1").arg(QString::fromStdString(ps)));
    EXPECT_NE(testing_support::readFile(ps).find("%%****Begin SpotComments ****"),
              std::string::npos);

    activate(palette);
    // The document has not been changed, so it closes without a question and no ModalAnswers is
    // needed.
    sendKey(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(host::av::documents().empty());
    host::av::quit();
}

}  // namespace
