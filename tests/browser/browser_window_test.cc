// The colour browser as a person meets it, over the real host in-process
// on Qt's offscreen platform: the palette's "Browze" button, Find with the
// mouse, names chosen from the list, pick mode with real clicks and
// pointer moves over pages Poppler painted, and the selection drawn over
// the object found on a rotated page.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/color_browser_dlg.h"
#include "entry/reset.h"
#include "host/av/host_av.h"
#include "host/gui/main_window.h"
#include "host/gui/page_view.h"
#include "host/gui/qt_desktop.h"
#include "host_services/host_services.h"
#include "palette/palette.h"
#include "palette/spot_palette_dlg.h"
#include "prefs/prefs.h"
#include "table/spot_table.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/combo_choice.h"
#include "tests/support/offscreen_app.h"
#include "tests/support/page_pixels.h"
#include "tests/support/page_view_wait.h"
#include "tests/support/plugin_windows_env.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::isGold;
using testing_support::isTeal;
using testing_support::pixels;

using QtEnvironment = testing_support::PluginWindowsEnv;
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment("browser_window_test", [] {
        BrowserClose();
        PaletteDestroy();
    }));

class BrowserWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::connectPluginInProcess());
        PluginResetState();
        m_main = QtEnvironment::desktop()->mainWindow();
        m_main->resize(1000, 800);
        m_main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_main));
    }
    void TearDown() override {
        BrowserClose();
        PickModeSet(false);
        PaletteDestroy();
        spotSetModified(false);
        for (AVDoc doc : std::vector<AVDoc>(host::av::documents())) host::av::closeDocument(doc);
        PluginResetState();
    }

    // Opens `name` at `zoom` on page `page`, then the palette.
    void open(const std::string& name, double zoom, int page = 0) {
        m_doc = host::av::openDocument(testing_support::fixture(name));
        m_view = AVDocGetPageView(m_doc);
        m_page = m_main->pageView(m_doc);
        m_page->setZoom(zoom);
        QApplication::processEvents();
        AVPageViewGoTo(m_view, page);
        QApplication::processEvents();
        PaletteShow();
        ASSERT_NE(gPalette, nullptr);
    }
    // What a person does to open the browser.
    CColorBrowserDlg* browze() {
        QTest::mouseClick(gPalette->Item(idPaletteBrowse), Qt::LeftButton);
        QApplication::processEvents();
        return gBrowserDlg;
    }
    void find() {
        QTest::mouseClick(gBrowserDlg->FindButton(), Qt::LeftButton);
        QApplication::processEvents();
    }
    void pick() {
        QTest::mouseClick(gBrowserDlg->PickButton(), Qt::LeftButton);
        QApplication::processEvents();
    }
    // Chooses item `index` of the name list as a person does.
    void chooseName(int index) { testing_support::chooseComboItem(gBrowserDlg->NameList(), index); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (int i = 0; i < gBrowserDlg->NameList()->count(); ++i)
            out.push_back(gBrowserDlg->NameList()->itemText(i).toStdString());
        return out;
    }
    std::string text(int id) const {
        return static_cast<QLabel*>(gBrowserDlg->Item(id))->text().toStdString();
    }
    QImage shot() {
        QApplication::processEvents();
        EXPECT_TRUE(testing_support::waitForPages(m_page));
        return m_page->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    ASFixedRect selected() {
        ASFixedRect r{};
        EXPECT_TRUE(host::av::selection(m_doc, &r));
        return r;
    }

    host::gui::MainWindow* m_main = nullptr;
    AVDoc m_doc = nullptr;
    AVPageView m_view = nullptr;
    host::gui::PageView* m_page = nullptr;
};

TEST_F(BrowserWindow, AFreshBrowserShowsNothingYetAndListsTheSpotNames) {
    open("spots.pdf", 1.0);
    CColorBrowserDlg* dlg = browze();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), "Color Browser");
    EXPECT_EQ(text(idBrowserNameText), " ??? ");
    EXPECT_EQ(text(idBrowserValueText), "None");
    EXPECT_EQ(names(),
              (std::vector<std::string>{"Any Spot color", "Gold", "Teal", "Spot1", "Spot2"}));
    EXPECT_EQ(dlg->NameList()->currentIndex(), 0);
    EXPECT_FALSE(gPickMode);
    // The template's hidden items stay hidden.
    for (int id : {idBrowserVisiblePages, idBrowserAllPages, idBrowserWrap})
        EXPECT_FALSE(dlg->Item(id)->isVisible()) << id;
}

TEST_F(BrowserWindow, FindTwiceThenAThirdTimeWraps) {
    open("rotated.pdf", 2.0);  // one page in view
    browze();
    ASSERT_EQ(AVPageViewGetLastVisiblePageNum(m_view), 0);
    const ASFixedRect gold{150 * fixedOne, 330 * fixedOne, 210 * fixedOne, 300 * fixedOne};
    const ASFixedRect teal{300 * fixedOne, 180 * fixedOne, 340 * fixedOne, 100 * fixedOne};
    // The palette's scan put both colours in the table, with their
    // process equivalents.
    const struct {
        const char* name;
        const char* value;
        ASFixedRect box;
    } seen[] = {{"Gold", "   0%,  20%, 100%,   0%", gold},
                {"Teal", "  80%,   0%,  40%,  10%", teal},
                {"Gold", "   0%,  20%, 100%,   0%", gold}};
    const int beeps = host::av::beepCount();
    for (const auto& s : seen) {
        find();
        EXPECT_EQ(text(idBrowserNameText), s.name);
        EXPECT_EQ(text(idBrowserValueText), s.value);
        const ASFixedRect r = selected();
        EXPECT_EQ(r.left, s.box.left) << s.name;
        EXPECT_EQ(r.top, s.box.top) << s.name;
        EXPECT_EQ(r.right, s.box.right) << s.name;
        EXPECT_EQ(r.bottom, s.box.bottom) << s.name;
    }
    EXPECT_EQ(host::av::beepCount(), beeps);
}

TEST_F(BrowserWindow, AMissBeepsAndKeepsWhatWasShown) {
    open("spots.pdf", 2.0);  // page 1 alone: Gold, no Teal
    browze();
    find();
    ASSERT_EQ(text(idBrowserNameText), "Gold");
    const std::string value = text(idBrowserValueText);
    chooseName(2);  // Teal
    ASSERT_STREQ(gSearchName, "Teal");
    const int beeps = host::av::beepCount();
    find();
    EXPECT_EQ(host::av::beepCount(), beeps + 1);
    EXPECT_EQ(text(idBrowserNameText), "Gold");
    EXPECT_EQ(text(idBrowserValueText), value);
    // "Any Spot color" again empties the name.
    chooseName(0);
    EXPECT_STREQ(gSearchName, "");
}

TEST_F(BrowserWindow, BrowzeAgainGivesAFreshBrowserWithPickModeOff) {
    open("rotated.pdf", 1.0);
    browze();
    find();
    ASSERT_EQ(text(idBrowserNameText), "Gold");
    pick();
    ASSERT_TRUE(gPickMode);
    CColorBrowserDlg* second = browze();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(gPickMode);
    EXPECT_EQ(host::av::currentCursorId(), 0);
    EXPECT_EQ(text(idBrowserNameText), " ??? ");
    EXPECT_EQ(text(idBrowserValueText), "None");
    // Page clicks are the host's again.
    EXPECT_FALSE(host::av::sendPageViewClick(m_view, 10, 10, 0, 1));
}

TEST_F(BrowserWindow, AFrontDocumentChangeClosesIt) {
    open("rotated.pdf", 1.0);
    browze();
    ASSERT_NE(gBrowserDlg, nullptr);
    pick();
    host::av::openDocument(testing_support::fixture("spots.pdf"));
    QApplication::processEvents();
    EXPECT_EQ(gBrowserDlg, nullptr);
    // Pick mode outlives the browser: the next page click still ends it.
    ASSERT_TRUE(gPickMode);
    AVPageView front = AVDocGetPageView(AVAppGetActiveDoc());
    EXPECT_TRUE(host::av::sendPageViewClick(front, 5, 5, 0, 1));
    EXPECT_FALSE(gPickMode);
}

TEST_F(BrowserWindow, TurningToAnotherPageThenFindResetsIt) {
    open("spots.pdf", 2.0);  // one page at a time
    browze();
    chooseName(1);  // Gold: the rectangle, then the text in Gold, on page 1
    find();
    ASSERT_EQ(text(idBrowserNameText), "Gold");
    AVPageViewGoTo(m_view, 1);
    QApplication::processEvents();
    find();  // finds the text on page 1 again: the view is elsewhere, so a reset
    EXPECT_EQ(gBrowserColor.element, nullptr);
    EXPECT_STREQ(gSearchName, "");
    EXPECT_EQ(gBrowserDlg->NameList()->currentIndex(), 0);
    EXPECT_EQ(gViewSnapshot.curPage, 1);
    // No colour is shown: a fresh browser's texts, not the last colour's name.
    EXPECT_EQ(text(idBrowserNameText), " ??? ");
    EXPECT_EQ(text(idBrowserValueText), "None");
    // After the reset, Find works from the page in view.
    chooseName(2);  // Teal
    find();
    EXPECT_EQ(text(idBrowserNameText), "Teal");
}

// A pick on a page in view that is not the current one, and a pick after
// the view turned to another page: each shows the object under the
// pointer.
TEST_F(BrowserWindow, APickShowsTheObjectOnThePageUnderThePointer) {
    open("picks.pdf", 1.0);  // both pages in view, the first current
    browze();
    ASSERT_EQ(AVPageViewGetLastVisiblePageNum(m_view), 1);
    ASSERT_EQ(AVPageViewGetPageNum(m_view), 0);
    QWidget* port = m_page->viewport();
    // Page 2's Teal square, 0 0 to 50 50: 25 points in, 175 down from the top.
    pick();
    QTest::mouseClick(port, Qt::LeftButton, {}, m_page->pageToView(1, {25, 175}).toPoint());
    EXPECT_FALSE(gPickMode);
    EXPECT_EQ(text(idBrowserNameText), "Teal");
    EXPECT_EQ(gBrowserColor.pageNum, 1);
    EXPECT_EQ(AVPageViewGetPageNum(m_view), 1);

    // The view turned to page 1 since: the pick there is shown too.
    AVPageViewSetPageNum(m_view, 0);
    QApplication::processEvents();
    pick();
    QTest::mouseClick(port, Qt::LeftButton, {}, m_page->pageToView(0, {50, 150}).toPoint());
    EXPECT_EQ(text(idBrowserNameText), "Gold");
    EXPECT_EQ(gBrowserColor.pageNum, 0);
}

// Showing what a Find or a pick found scrolls only when it is not in view:
// going to the page in view does not scroll to its top.
TEST_F(BrowserWindow, ShowingAnObjectInViewKeepsTheView) {
    open("rotated.pdf", 1.95);
    browze();
    const QRect gold = pixels(shot(), isGold);
    ASSERT_FALSE(gold.isEmpty());
    // Down a little, the Gold rectangle still in view.
    const int down = std::max(0, std::min(120, gold.top() - 20));
    ASSERT_GT(down, 0);
    m_page->verticalScrollBar()->setValue(m_page->verticalScrollBar()->value() + down);
    QApplication::processEvents();
    const int before = m_page->verticalScrollBar()->value();
    find();
    ASSERT_EQ(text(idBrowserNameText), "Gold");
    EXPECT_EQ(m_page->verticalScrollBar()->value(), before);
    // Out of view, it is brought in.
    m_page->verticalScrollBar()->setValue(before + gold.bottom() + 40);
    QApplication::processEvents();
    ASSERT_TRUE(pixels(shot(), isGold).isEmpty());
    find();  // Teal
    find();  // Gold again
    ASSERT_EQ(text(idBrowserNameText), "Gold");
    const ASFixedRect box = selected();
    AVRect device;
    AVPageViewRectToDevice(m_view, &box, &device);
    EXPECT_GE(device.top, 0);
    EXPECT_LE(device.bottom, m_page->viewport()->height());
}

// Browze again takes the highlight away; names in UTF-8 show as such and
// are found by their bytes; the window's fixed labels fit their texts.
TEST_F(BrowserWindow, HighlightNamesAndLabels) {
    open("picks.pdf", 1.0);
    browze();
    find();
    ASFixedRect r;
    ASInt32 page = -1;
    ASSERT_TRUE(host::av::highlightedSelection(m_doc, &page, &r));
    browze();
    EXPECT_FALSE(host::av::highlightedSelection(m_doc, &page, &r));

    const std::vector<std::string> listed = names();
    const auto it = std::find(listed.begin(), listed.end(), "Gr\xC3\xBCn");
    ASSERT_NE(it, listed.end());
    chooseName(int(it - listed.begin()));
    EXPECT_STREQ(gSearchName, "Gr\xC3\xBCn");
    find();
    EXPECT_EQ(text(idBrowserNameText), "Gr\xC3\xBCn");
    EXPECT_EQ(gBrowserColor.pageNum, 1);

    const QFontMetrics metrics(gBrowserDlg->font());
    for (QLabel* label : gBrowserDlg->findChildren<QLabel*>()) {
        if (label == gBrowserDlg->Item(idBrowserNameText) ||
            label == gBrowserDlg->Item(idBrowserValueText))
            continue;
        EXPECT_GE(label->width(), metrics.horizontalAdvance(label->text()))
            << label->text().toStdString();
        EXPECT_GE(label->height(), metrics.height()) << label->text().toStdString();
    }
}

TEST_F(BrowserWindow, TheSelectionIsDrawnOverTheObjectFoundOnARotatedPage) {
    open("rotated.pdf", 1.0, 1);  // turned 90 degrees
    browze();
    const QImage before = shot();
    const QRect gold = pixels(before, isGold);
    ASSERT_FALSE(gold.isEmpty());
    find();
    ASSERT_EQ(text(idBrowserNameText), "Gold");
    const QRect drawn = testing_support::changed(before, shot());
    EXPECT_NEAR(drawn.left(), gold.left(), 2);
    EXPECT_NEAR(drawn.top(), gold.top(), 2);
    EXPECT_NEAR(drawn.right(), gold.right(), 2);
    EXPECT_NEAR(drawn.bottom(), gold.bottom(), 2);
}

TEST_F(BrowserWindow, PickModeWithThePointer) {
    open("rotated.pdf", 1.0);
    browze();
    QWidget* port = m_page->viewport();
    const QImage image = shot();
    const QPoint gold = pixels(image, isGold).center(), teal = pixels(image, isTeal).center();
    const QPoint blank = gold + QPoint(0, 80);
    ASSERT_EQ(image.pixel(blank), qRgb(255, 255, 255));
    // From off the colours, wherever an earlier case left the pointer: a
    // move to where it already is sends nothing.
    QTest::mouseMove(port, blank);

    pick();
    ASSERT_TRUE(gPickMode);
    QTest::mouseMove(port, gold);
    EXPECT_EQ(port->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(host::av::currentCursorId(), 1005);
    QTest::mouseMove(port, blank);
    EXPECT_EQ(host::av::currentCursorId(), 1118);
    QTest::mouseClick(port, Qt::LeftButton, {}, teal);
    EXPECT_FALSE(gPickMode);
    EXPECT_EQ(text(idBrowserNameText), "Teal");
    QDir().mkpath(PDFHOST_SCREENSHOT_DIR);
    EXPECT_TRUE(gBrowserDlg->grab().save(QString(PDFHOST_SCREENSHOT_DIR) + "/browser_picked.png"));
    EXPECT_EQ(gBrowserColor.elemType, kPDEPath);
    EXPECT_EQ(gBrowserColor.elemIndex, 1);
    EXPECT_EQ(gBrowserColor.paintOp, kPDEFill);
    EXPECT_EQ(host::av::currentCursorId(), 0);  // the saved cursor again

    // A click on blank page ends pick mode and changes nothing.
    pick();
    QTest::mouseClick(port, Qt::LeftButton, {}, blank);
    EXPECT_FALSE(gPickMode);
    EXPECT_EQ(text(idBrowserNameText), "Teal");
    EXPECT_EQ(gBrowserColor.elemIndex, 1);

    // Two presses without a click: the handlers are gone, the cursor back.
    pick();
    QTest::mouseMove(port, gold);
    ASSERT_EQ(host::av::currentCursorId(), 1005);
    pick();
    EXPECT_FALSE(gPickMode);
    EXPECT_EQ(host::av::currentCursorId(), 0);
    EXPECT_FALSE(host::av::sendPageViewClick(m_view, ASInt16(gold.x()), ASInt16(gold.y()), 0, 1));
    EXPECT_FALSE(host::av::sendPageViewAdjustCursor(m_view, ASInt16(gold.x()), ASInt16(gold.y())));

    // Find goes on after the picked element.
    pick();
    QTest::mouseClick(port, Qt::LeftButton, {}, gold);
    ASSERT_EQ(text(idBrowserNameText), "Gold");
    find();
    EXPECT_EQ(text(idBrowserNameText), "Teal");

    // With the browser closed, a pick is recorded and shown nowhere.
    pick();
    BrowserClose();
    ASSERT_TRUE(gPickMode);
    const ASFixedRect shown = selected();
    QTest::mouseClick(port, Qt::LeftButton, {}, gold);
    EXPECT_FALSE(gPickMode);
    EXPECT_EQ(gBrowserColor.elemIndex, 0);
    const ASFixedRect after = selected();
    EXPECT_EQ(after.left, shown.left);
    EXPECT_EQ(after.top, shown.top);
}

}  // namespace
