// The page view's services for plug-ins in the real window on the
// offscreen platform: page and device points on pages turned by each
// rotation with a crop box off the origin, checked against where Poppler
// paints the objects; the "Bitmap" selection drawn over its rectangle;
// scrolling a rectangle into view; the current page; cursors by number.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <string>

#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/gui/main_window.h"
#include "host/gui/page_view.h"
#include "host/gui/qt_desktop.h"
#include "tests/support/offscreen_app.h"
#include "tests/support/page_pixels.h"
#include "tests/support/page_view_wait.h"
#include "tests/support/test_support.h"

namespace {

// Drives one page view from two sides: through the host's function table, as a plug-in would call
// it, and through the Qt widget that paints it. The fixture opens a fresh desktop and document for
// each test, so view_ and widget_ are two handles on the same view. Boxes go through the table to
// device pixels, shot() grabs what was painted, and the tests compare the two. The conversions
// depend on the current page, zoom and scroll position, so each test sets those first and converts
// afterwards.
const AppViewHFT& av() { return *host::av::appViewTable(); }

double pt(ASFixed f) { return double(f) / fixedOne; }
// The cast drops what is left below the smallest fixed step; whole points such as 180 and 315
// convert exactly.
ASFixed fx(double v) { return ASFixed(v * fixedOne); }

// The two rectangles of the fixture, in user space.
constexpr ASFixedRect kGold{150 * fixedOne, 330 * fixedOne, 210 * fixedOne, 300 * fixedOne};
// User space grows upward, so top (180) is the larger number and bottom (100) the smaller; the
// middle is (320, 140), which the rotation test expects back.
constexpr ASFixedRect kTeal{300 * fixedOne, 180 * fixedOne, 340 * fixedOne, 100 * fixedOne};

using testing_support::isGold;
using testing_support::isTeal;
using testing_support::pixels;

class PageViewServices : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One application for the process, however often the suite runs.
        if (!app_) app_ = new testing_support::OffscreenApp("page_view_services");
    }

    // The host is reset and its tables installed before the desktop exists, and the document is
    // opened only once the window is exposed. A failed wait ends the set-up here, and the test
    // body is then skipped.
    void SetUp() override {
        host::av::resetForTests();
        host::av::installTables();
        desktop_ = std::make_unique<host::gui::QtDesktop>(true);
        main_ = desktop_->mainWindow();
        main_->resize(1000, 800);
        main_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main_));
        doc_ = host::av::openDocument(testing_support::fixture("rotated.pdf"));
        view_ = av().AVDocGetPageView(doc_);
        widget_ = main_->pageView(doc_);
        widget_->setZoom(1.0);
        QCoreApplication::processEvents();
    }
    // The host is reset while the desktop still exists; the window goes last.
    void TearDown() override {
        host::av::resetForTests();
        desktop_.reset();
    }
    // Pending events run first so that a scroll or zoom just made takes effect, then the wait lets
    // the pages finish rendering. The fixed format lets two shots be compared with ==.
    QImage shot() {
        QCoreApplication::processEvents();
        EXPECT_TRUE(testing_support::waitForPages(widget_));
        return widget_->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    ASFixedPoint toPage(QPoint p) {
        ASFixedPoint u;
        av().AVPageViewDevicePointToPage(view_, ASInt16(p.x()), ASInt16(p.y()), &u);
        return u;
    }
    // AVRect's right and bottom lie one past the last pixel, while QRect's corners are inclusive,
    // hence the - 1: left 10 and right 20 become pixels 10 to 19, a width of 10.
    QRect toDevice(const ASFixedRect& r) {
        AVRect d;
        av().AVPageViewRectToDevice(view_, &r, &d);
        return QRect(QPoint(d.left, d.top), QPoint(d.right - 1, d.bottom - 1));
    }

    static testing_support::OffscreenApp* app_;
    std::unique_ptr<host::gui::QtDesktop> desktop_;
    host::gui::MainWindow* main_ = nullptr;
    AVDoc doc_ = nullptr;
    AVPageView view_ = nullptr;
    host::gui::PageView* widget_ = nullptr;
};
testing_support::OffscreenApp* PageViewServices::app_ = nullptr;

// Checks the four edges separately, so a failure tells which edge is off and a box of the wrong
// size fails even if its centre is right.
void expectNear(const QRect& got, const QRect& want, int slack, const std::string& what) {
    EXPECT_NEAR(got.left(), want.left(), slack) << what;
    EXPECT_NEAR(got.top(), want.top(), slack) << what;
    EXPECT_NEAR(got.right(), want.right(), slack) << what;
    EXPECT_NEAR(got.bottom(), want.bottom(), slack) << what;
}

TEST_F(PageViewServices, PointsFollowRotationAndCropBox) {
    for (int page = 0; page < 4; ++page) {
        const std::string what = "page turned " + std::to_string(page * 90);
        av().AVPageViewGoTo(view_, page);
        ASSERT_EQ(av().AVPageViewGetPageNum(view_), page);
        const QImage image = shot();
        // An empty result means the colour was not found, and the comparisons below would then
        // mean nothing.
        const QRect gold = pixels(image, isGold), teal = pixels(image, isTeal);
        ASSERT_FALSE(gold.isEmpty()) << what;
        ASSERT_FALSE(teal.isEmpty()) << what;

        // Where Poppler painted each rectangle is where its box goes.
        expectNear(toDevice(kGold), gold, 2, what + ", gold");
        expectNear(toDevice(kTeal), teal, 2, what + ", teal");
        // And back: the middle of the painted area is the middle of the box.
        const ASFixedPoint g = toPage(gold.center());
        EXPECT_NEAR(pt(g.h), 180, 1.5) << what;
        EXPECT_NEAR(pt(g.v), 315, 1.5) << what;
        const ASFixedPoint t = toPage(teal.center());
        EXPECT_NEAR(pt(t.h), 320, 1.5) << what;
        EXPECT_NEAR(pt(t.v), 140, 1.5) << what;
        ASInt16 x, y;
        const ASFixedPoint middle{fx(180), fx(315)};
        // The point conversion is checked apart from the rectangle one, with gold's middle: (150 +
        // 210) / 2 = 180 and (330 + 300) / 2 = 315.
        av().AVPageViewPointToDevice(view_, &middle, &x, &y);
        EXPECT_NEAR(x, gold.center().x(), 2) << what;
        EXPECT_NEAR(y, gold.center().y(), 2) << what;
    }
}

TEST_F(PageViewServices, TheBitmapSelectionIsDrawnOverItsRectangle) {
    av().AVPageViewGoTo(view_, 1);  // turned 90 degrees
    const QImage before = shot();
    const QRect teal = pixels(before, isTeal);
    ASSERT_FALSE(teal.isEmpty());

    const ASAtom bitmap = host::atomFromString("Bitmap");
    // The same rectangle under another selection type is refused, so nothing is highlighted before
    // the next call.
    EXPECT_FALSE(av().AVDocSetSelection(doc_, host::atomFromString("Text"),
                                        av().AVGrafSelectCreate(view_, &kTeal), true));
    ASSERT_TRUE(av().AVDocSetSelection(doc_, bitmap, av().AVGrafSelectCreate(view_, &kTeal), true));
    const QImage after = shot();
    expectNear(testing_support::changed(before, after), teal, 2, "highlight");

    // Until the selection changes.
    av().AVDocClearSelection(doc_);
    // The whole image is compared, so a highlight left anywhere in the view fails.
    EXPECT_EQ(shot(), before);
    // A selection that the view does not highlight is not drawn.
    ASSERT_TRUE(
        av().AVDocSetSelection(doc_, bitmap, av().AVGrafSelectCreate(view_, &kTeal), false));
    EXPECT_EQ(shot(), before);
}

TEST_F(PageViewServices, ScrollingBringsARectangleIntoView) {
    widget_->setZoom(4.0);
    QCoreApplication::processEvents();  // the scroll bars come and go
    av().AVPageViewGoTo(view_, 0);
    // Taken after the events have run, since scroll bars that appear change the viewport's size.
    const QRect shown = widget_->viewport()->rect();
    QRect teal = toDevice(kTeal);
    // If teal were already in view, the scroll below would prove nothing.
    ASSERT_FALSE(shown.contains(teal));
    // Back to exclusive edges, undoing the - 1 in toDevice().
    const AVRect d{ASInt16(teal.left()), ASInt16(teal.top()), ASInt16(teal.right() + 1),
                   ASInt16(teal.bottom() + 1)};
    av().AVPageViewScrollToRect(view_, &d, true, true, 2);
    // Converted again because scrolling moved the page under the viewport; the earlier box is
    // stale.
    teal = toDevice(kTeal);
    EXPECT_TRUE(shown.adjusted(2, 2, -2, -2).contains(teal))
        << teal.x() << "," << teal.y() << " " << teal.width() << "x" << teal.height();
    EXPECT_EQ(av().AVPageViewGetPageNum(view_), 0);
    // What is shown is what the box says.
    expectNear(pixels(shot(), isTeal), teal, 3, "scrolled");
}

TEST_F(PageViewServices, SettingThePageNumberDoesNotScroll) {
    av().AVPageViewGoTo(view_, 0);
    const int scrolled = widget_->verticalScrollBar()->value();
    av().AVPageViewSetPageNum(view_, 2);
    EXPECT_EQ(av().AVPageViewGetPageNum(view_), 2);
    EXPECT_EQ(widget_->verticalScrollBar()->value(), scrolled);
    // The current page and the first visible page are separate: here they are 2 and 0.
    EXPECT_EQ(av().AVPageViewGetFirstVisiblePageNum(view_), 0);
}

ASInt32 gCursorToSet = 0;
// Registered through a void pointer, so the compiler cannot check this signature against what the
// host calls; it must be kept in step by hand.
ASBool setCursorByNumber(AVPageView, ASInt16, ASInt16, void*) {
    av().AVSysSetCursor(av().AVSysGetStandardCursor(gCursorToSet));
    return true;
}

TEST_F(PageViewServices, CursorsByNumberOverThePage) {
    ASCallback cb = host::callbackCreate(nullptr, reinterpret_cast<void*>(&setCursorByNumber));
    av().AVAppRegisterForPageViewAdjustCursor(cb, nullptr);
    QWidget* port = widget_->viewport();
    const struct {
        ASInt32 id;
        Qt::CursorShape shape;
    } cases[] = {{1005, Qt::PointingHandCursor}, {1118, Qt::CrossCursor}};
    for (const auto& c : cases) {
        gCursorToSet = c.id;
        // The remainder gives each case its own point, x = 204 for 1005 and 205 for 1118, so the
        // second move is a real one and the callback runs again.
        QTest::mouseMove(port, QPoint(200 + c.id % 7, 200));
        EXPECT_EQ(port->cursor().shape(), c.shape) << c.id;
    }
    av().AVAppUnregisterForPageViewAdjustCursor(cb);
    // Another move to a new point, now with no callback registered, shows that the view goes back
    // to its own arrow.
    QTest::mouseMove(port, QPoint(230, 210));
    EXPECT_EQ(port->cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
