// The main window, the page view, plug-in windows and printing to
// PostScript, in process on Qt's offscreen platform, with real documents
// and handlers registered through the "AppView" table as a plug-in
// registers them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QTabWidget>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "api/app_support_hft.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/gui/comments_device.h"
#include "host/gui/host_gui.h"
#include "host/gui/main_window.h"
#include "host/gui/page_view.h"
#include "host/gui/qt_desktop.h"
#include "tests/support/offscreen_app.h"
#include "tests/support/test_support.h"

namespace {

using host::gui::MainWindow;
using host::gui::PageView;
using testing_support::TempDir;

// One application for the whole program, as the host has.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        app = std::make_unique<testing_support::OffscreenApp>("gui_test");
        host::av::installTables();
    }
    void TearDown() override { app.reset(); }

private:
    std::unique_ptr<testing_support::OffscreenApp> app;
};
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

const AppViewHFT& av() { return *host::av::appViewTable(); }

const AppSupportHFT& support() {
    return *static_cast<const AppSupportHFT*>(host::TableRegistry::instance().find(
        host::atomFromString(APP_SUPPORT_HFT_NAME), HFT_VERSION_4_0));
}

std::vector<std::string> fronts;  // what notification 2 reported, in order

void onFrontChanged(AVDoc doc, void*) {
    fronts.push_back(
        doc ? std::to_string(av().AVPageViewGetLastVisiblePageNum(av().AVDocGetPageView(doc)) >= 0)
            : "none");
}

void onWillPrint(PDDoc, ASStm stm, void*) {
    static const char kLine[] = "%TEST\r";
    support().ASStmWrite(kLine, 1, sizeof(kLine) - 1, stm);
}

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::av::resetForTests();
        fronts.clear();
        desktop = std::make_unique<host::gui::QtDesktop>(true);
        window()->resize(900, 700);
        window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    }
    void TearDown() override {
        host::av::resetForTests();
        desktop.reset();
        for (ASCallback cb : callbacks) host::callbackDestroy(cb);
    }

    MainWindow* window() { return desktop->mainWindow(); }
    ASCallback callback(void* proc) {
        return callbacks.emplace_back(host::callbackCreate(nullptr, proc));
    }
    PageView* frontView() { return window()->pageView(host::av::front()); }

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
    EXPECT_EQ(fronts, (std::vector<std::string>{"1", "1", "1", "1", "none"}));
}

TEST_F(GuiTest, ThePageViewKnowsWhatItShowsAndTellsTheTable) {
    AVDoc doc = host::av::openDocument(testing_support::fixture("pages11.pdf"));
    PageView* view = frontView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->pageCount(), 11);
    AVPageView pv = av().AVDocGetPageView(doc);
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
    EXPECT_LT(view->zoom(), 0.25);
    EXPECT_GT(view->lastVisiblePage(), view->firstVisiblePage());
    EXPECT_EQ(table(), widget());

    for (int i = 0; i < 12; ++i) view->zoomIn();
    EXPECT_GT(view->zoom(), 1.0);
    av().AVPageViewGoTo(pv, 6);
    EXPECT_EQ(table()[2], 6);
    EXPECT_EQ(table(), widget());
    EXPECT_EQ(view->firstVisiblePage(), 6);

    // A page point and the device point it lands on map back onto it.
    const ASFixedPoint p{72 * fixedOne, 500 * fixedOne};
    ASInt16 x = 0, y = 0;
    av().AVPageViewPointToDevice(pv, &p, &x, &y);
    ASFixedPoint back{};
    av().AVPageViewDevicePointToPage(pv, x, y, &back);
    EXPECT_NEAR(back.h, p.h, 2 * fixedOne);
    EXPECT_NEAR(back.v, p.v, 2 * fixedOne);
}

TEST_F(GuiTest, APlugInWidgetIsAFloatingHostWindow) {
    QWidget* palette = new QWidget;  // the plug-in's own, deleted by it below
    AVWindow win = av().AVWindowNewFromPlatformThing(2, 0x58000000, nullptr, nullptr, palette);
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(palette->windowFlags().testFlag(Qt::Tool));

    av().AVWindowShow(win);
    EXPECT_TRUE(palette->isVisible());
    av().AVWindowBringToFront(win);
    av().AVWindowBecomeKey(win);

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
        EXPECT_EQ(job.rfind("%!PS-Adobe-", 0), 0u) << name;
        EXPECT_NE(job.find("\n%TEST\r%%EndComments"), std::string::npos) << name;
        EXPECT_EQ(job.find("%TEST"), job.rfind("%TEST")) << name;
        EXPECT_EQ(testing_support::run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " +
                                       testing_support::sh(out))
                      .status,
                  0)
            << name;
    }
}

TEST_F(GuiTest, TheMarkerIsFoundHoweverTheWritesAreSplit) {
    const std::string job = "%!PS-Adobe-3.0\n%%Title: x\r%%EndComments\n%%EndComments\nend\n";
    const std::string want = "%!PS-Adobe-3.0\n%%Title: x\r<>%%EndComments\n%%EndComments\nend\n";
    for (size_t chunk : {1u, 2u, 5u, 13u, 14u, 30u, 100u}) {
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        host::gui::CommentsDevice device(&target, [&] { target.write("<>"); });
        for (size_t at = 0; at < job.size(); at += chunk)
            device.write(job.data() + at, qint64(std::min(chunk, job.size() - at)));
        device.finish();
        EXPECT_EQ(target.data().toStdString(), want) << chunk;
    }
    // "%%EndComments" inside a line is not the header's end.
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    host::gui::CommentsDevice device(&target, [&] { target.write("<>"); });
    device.write("%%Title: %%EndComments\n");
    device.finish();
    EXPECT_FALSE(device.hookRan());
    EXPECT_EQ(target.data(), "%%Title: %%EndComments\n");
}

TEST_F(GuiTest, PrintingADocumentThatCannotBeWrittenLeavesNoFile) {
    AVDoc doc = host::av::openDocument(testing_support::fixture("spots.pdf"));
    const std::string out = dir.file("no/such/folder/out.ps");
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
    QDir().mkpath(PDFHOST_SCREENSHOT_DIR);
    const QString file = QString(PDFHOST_SCREENSHOT_DIR) + "/main_window.png";
    EXPECT_TRUE(window()->grab().save(file));
}

}  // namespace
