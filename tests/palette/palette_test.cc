// The palette window over the real host in-process and real documents, on
// Qt's offscreen platform: opened from the front document, driven with the
// mouse and the keyboard as a person would, and photographed.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "entry/handlers.h"
#include "entry/reset.h"
#include "host/av/host_av.h"
#include "host/gui/main_window.h"
#include "host/gui/page_view.h"
#include "host/gui/qt_desktop.h"
#include "host/pd/host_pd.h"
#include "palette/color_swatch.h"
#include "palette/palette.h"
#include "palette/separation_list_box.h"
#include "palette/spot_list_box.h"
#include "palette/spot_palette_dlg.h"
#include "prefs/prefs.h"
#include "table/spot_table.h"
#include "table/spot_undo.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/combo_choice.h"
#include "tests/support/offscreen_app.h"
#include "tests/support/page_view_wait.h"
#include "tests/support/plugin_windows_env.h"
#include "tests/support/test_support.h"
#include "tests/table/spot_notation.h"

namespace {

using spot_notation::describeTable;

using QtEnvironment = testing_support::PluginWindowsEnv;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new QtEnvironment("palette_test", [] { PaletteDestroy(); }));

// Lines are 16 pixels; points are taken in the middle of one.
constexpr int kLine = CSpotListBox::kLineHeight;

class PaletteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::connectPluginInProcess());
        PluginResetState();
        // Each case starts from the default preferences: the file a case's
        // palette wrote at its close is not the next one's (nor, run twice in
        // one process, the first case's).
        std::filesystem::remove(std::string(std::getenv("XDG_CONFIG_HOME")) +
                                "/Telva/ZuruDivuPrefs.ini");
        m_doc = host::av::openDocument(testing_support::fixture("spots.pdf"));
        PaletteShow();
        ASSERT_NE(gPalette, nullptr);
        m_pal = gPalette;
        m_pal->activateWindow();
        QApplication::processEvents();
    }
    void TearDown() override {
        PaletteDestroy();
        spotSetModified(false);
        for (AVDoc doc : std::vector<AVDoc>(host::av::documents())) host::av::closeDocument(doc);
        PluginResetState();
    }

    CSeparationListBox* top() const { return m_pal->TopList(); }
    CSpotListBox* bottom() const { return m_pal->BottomList(); }
    CSpotListBox* list(bool isTop) const { return isTop ? top() : bottom(); }

    // Replaces the table and shows it.
    void setTable(const std::string& text) {
        spot_notation::setTable(text);
        PaletteRefillLists(false);
        PaletteUpdateSepCount();
        m_pal->ClearSelection();
    }

    // A point on the swatch and name of `line`, in the list's viewport.
    static QPoint nameAt(int line) { return QPoint(40, line * kLine + kLine / 2); }
    // A point in value column `column` of `line` of the top list.
    QPoint cellAt(int column, int line) const {
        const int x[] = {top()->SepColumn(), top()->OpacityColumn(), top()->OverprintColumn()};
        return QPoint(x[column] + 6, line * kLine + kLine / 2);
    }

    static void click(CSpotListBox* l, QPoint p) {
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, p);
    }
    // What a person's double-click sends: a click, then the second press
    // as a double-click, then its release.
    static void doubleClick(CSpotListBox* l, QPoint p) {
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseRelease(l->viewport(), Qt::LeftButton, {}, p);
    }
    // Presses at `from` of `source`, moves to `to` of `target` (both
    // viewport points) and releases there. The events go to the source, as
    // the mouse grab sends them. Answers the insertion mark that the target
    // showed before the release.
    static int drag(CSpotListBox* source, QPoint from, CSpotListBox* target, QPoint to) {
        QWidget* vp = source->viewport();
        const QPoint there = vp->mapFromGlobal(target->viewport()->mapToGlobal(to));
        // Past the platform's drag distance sideways, staying on the line.
        const QPoint aside(QApplication::startDragDistance() + 1, 0);
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        QTest::mouseMove(vp, from + aside / 2);
        QTest::mouseMove(vp, from + aside);
        QTest::mouseMove(vp, there);
        const int mark = target->InsertMark();
        QTest::mouseRelease(vp, Qt::LeftButton, {}, there);
        return mark;
    }

    // Chooses item `index` of the mode combo: a click opens its drop-down
    // list, the arrow keys go to the item and Enter takes it.
    void chooseMode(int index) {
        testing_support::chooseComboItem(m_pal->ModeCombo(), index);
        ASSERT_FALSE(m_pal->ModeCombo()->view()->isVisible());
    }

    // One notch of the mouse wheel over `w` at `p` (w's coordinates); down
    // turns the wheel toward the user.
    static void wheel(QWidget* w, QPoint p, bool down) {
        QWheelEvent event(p, w->mapToGlobal(p), QPoint(), QPoint(0, down ? -120 : 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &event);
    }

    // The selection is the one line highlighted, with its inks on the
    // swatches, or there is none: nothing highlighted, no numbers.
    void expectSelectionShown(const char* name) {
        CSpotListBox* held = m_pal->SelectedList();
        if (!name) {
            EXPECT_EQ(held, nullptr);
            EXPECT_EQ(top()->GetCurSel(), -1);
            EXPECT_EQ(bottom()->GetCurSel(), -1);
            for (int ink = 0; ink < 4; ++ink) EXPECT_EQ(m_pal->Swatch(ink)->Value(), -1);
            return;
        }
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->GetCurSel(), m_pal->SelectedIndex());
        EXPECT_EQ(m_pal->OtherList(held)->GetCurSel(), -1);
        const SpotNode_t* node = spotListNth(m_pal->SelectedIndex(), held->List());
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->rec.name, name);
        for (int ink = 0; ink < 4; ++ink)
            EXPECT_EQ(m_pal->Swatch(ink)->Value(),
                      (node->rec.cmykEquiv[ink] * 100 + 0x8000) / 0x10000);
    }

    // Line `line` of `l` lies wholly in its viewport.
    static bool inView(const CSpotListBox* l, int line) {
        return l->viewport()->rect().contains(l->LineRect(line));
    }

    void screenshot(const std::string& name) {
        // The main window with the palette floating over it, as on screen.
        host::gui::MainWindow* main = QtEnvironment::desktop()->mainWindow();
        if (host::gui::PageView* view = main->pageView(host::av::front())) {
            EXPECT_TRUE(testing_support::waitForPages(view));
        }
        QImage picture = main->grab().toImage();
        if (picture.isNull() || picture.width() < m_pal->frameGeometry().right()) {
            picture = m_pal->grab().toImage();
        } else {
            QPainter painter(&picture);
            painter.drawPixmap(m_pal->geometry().topLeft() - main->geometry().topLeft(),
                               m_pal->grab());
        }
        picture.save(QString::fromStdString("palette_" + name + ".png"));
        m_pal->grab().save(QString::fromStdString("palette_" + name + "_window.png"));
    }

    AVDoc m_doc = nullptr;
    CSpotPaletteDlg* m_pal = nullptr;
};

// ---- Opening -----------------------------------------------------------------

TEST_F(PaletteTest, OpensOverTheFrontDocumentWithItsLinesAndCount) {
    const host::av::WindowState* state = host::av::windowState(PaletteGetHostWindow());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->layer, 2);
    EXPECT_EQ(state->flags, 0x58000000u);
    EXPECT_EQ(state->platformThing, static_cast<void*>(m_pal));
    EXPECT_TRUE(m_pal->isVisible());
    EXPECT_TRUE(PaletteIsOpen());
    EXPECT_EQ(m_pal->windowTitle(), "Telva Spot Colors");

    EXPECT_EQ(describeTable(), "CMYK, Gold 5, Teal 6, Spot1 7, Spot2 8 | 8 0 0 cmyk");
    EXPECT_EQ(top()->GetCount(), sepList.count);
    EXPECT_EQ(bottom()->GetCount(), 0);
    EXPECT_EQ(m_pal->CountText()->text(), "8");
    EXPECT_EQ(m_pal->ModeCombo()->currentIndex(), 2);
    EXPECT_EQ(m_pal->ModeCombo()->itemText(2), "Hide CMYK");
    screenshot("opened");
}

TEST_F(PaletteTest, ShowingAgainNeitherRescansNorRebuilds) {
    spotMoveToProcess(4, kSpotIndexEnd);
    const std::string before = describeTable();
    PaletteShow();
    EXPECT_EQ(gPalette, m_pal);
    EXPECT_EQ(describeTable(), before);
    EXPECT_EQ(bottom()->GetCount(), 1);
}

TEST_F(PaletteTest, ControlsStandWhereTheTemplatePutsThem) {
    // Every control of the template is there, in the order of its table.
    for (int id :
         {1002, 1041, 1030, 1027, 1029, 1004, 1006, 1007, 1005, 1032, 1033, 1034, 1042, 1036})
        EXPECT_NE(m_pal->Item(id), nullptr) << id;
    // The lists share their left edge and width; the top list is above.
    EXPECT_EQ(top()->x(), bottom()->x());
    EXPECT_EQ(top()->width(), bottom()->width());
    EXPECT_LT(top()->geometry().bottom(), bottom()->y());
    // The "Sep#" column stands under its heading.
    EXPECT_EQ(top()->SepColumn(), m_pal->Item(1032)->x() - top()->x() - 4);
    EXPECT_EQ(top()->OpacityColumn(), top()->SepColumn() + 24);
    EXPECT_EQ(top()->OverprintColumn(), top()->SepColumn() + 64);
}

// ---- The mode combo ------------------------------------------------------------

TEST_F(PaletteTest, ModeCommandsRunOrAreRefusedWithABeep) {
    struct Case {
        const char* table;
        int selectTop;  // line of the top list to select first, -1 none
        int mode;
        bool refused;
        const char* after;
        int comboAfter;
    } cases[] = {
        {"CMYK", -1, 0, true, "CMYK | 4 0 0 cmyk", 2},
        {"CMYK, Red 5, Blue 6", -1, 0, false, "CMYK / Blue P, Red P | 4 0 0 cmyk", 0},
        {"Red 5 | 5 0 0 nocmyk", -1, 0, false, "/ Red P | 4 0 0", 0},
        {"| 4 0 0 nocmyk", -1, 0, true, "| 4 0 0", 2},
        {"CMYK", -1, 1, true, "CMYK | 4 0 0 cmyk", 2},
        {"CMYK / Blue P, Red P", -1, 1, false, "CMYK, Red 5, Blue 6 | 6 0 0 cmyk", 1},
        {"Red 5 | 5 0 0 nocmyk", -1, 2, false, "CMYK, Red 5 | 5 0 0 cmyk", 2},
        {"CMYK, Red 5", -1, 2, false, "Red 5 | 5 0 0", 2},
        {"CMYK, Red 4m", -1, 2, true, "CMYK, Red 4m | 4 0 0 cmyk", 2},
        {"CMYK, Red 5, Blue 6", -1, 3, true, "CMYK, Red 5, Blue 6 | 6 0 0 cmyk", 2},
        {"CMYK, Red 5, Blue 6", 4, 3, false, "CMYK, Blue 5, Red B | 5 0 1 cmyk", 3},
        {"CMYK, Red 5, Blue 6", -1, 4, true, "CMYK, Red 5, Blue 6 | 6 0 0 cmyk", 2},
        {"CMYK, Red 5, Blue 6", 5, 4, false, "CMYK, Red 5, Blue V1o | 5 1 0 cmyk", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " mode " + std::to_string(c.mode));
        setTable(c.table);
        if (c.selectTop >= 0) click(top(), nameAt(c.selectTop));
        const int beeps = host::av::beepCount();
        chooseMode(c.mode);
        EXPECT_EQ(host::av::beepCount() - beeps, c.refused ? 1 : 0);
        EXPECT_EQ(describeTable(), c.after);
        EXPECT_EQ(m_pal->ModeCombo()->currentIndex(), c.comboAfter);
        if (c.mode == 2 && !c.refused) {
            EXPECT_EQ(m_pal->ModeCombo()->itemText(2), displayCmyk ? "Hide CMYK" : "Show CMYK");
        }
        EXPECT_EQ(top()->GetCount(), sepList.count);
        EXPECT_EQ(bottom()->GetCount(), processList.count);
        EXPECT_EQ(m_pal->CountText()->text().toInt(), plateCount + varnishCount + hasBase);
    }
}

TEST_F(PaletteTest, UseBaseIsRefusedForASelectionInTheBottomList) {
    setTable("CMYK, Red 5 / Blue P");
    click(bottom(), nameAt(0));
    const int beeps = host::av::beepCount();
    chooseMode(3);
    EXPECT_EQ(host::av::beepCount() - beeps, 1);
    EXPECT_EQ(describeTable(), "CMYK, Red 5 / Blue P | 5 0 0 cmyk");
}

TEST_F(PaletteTest, TheClosedComboRunsNothingOnTheWheelOrTheKeys) {
    setTable("CMYK, Red 5, Blue 6 / Gold P");
    const std::string before = describeTable();
    QComboBox* combo = m_pal->ModeCombo();
    const QPoint middle = combo->rect().center();
    for (bool down : {false, false, true, true, true, true}) {
        wheel(combo, middle, down);
        EXPECT_EQ(describeTable(), before);
        EXPECT_EQ(combo->currentIndex(), 2);
    }
    combo->setFocus(Qt::TabFocusReason);
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,
                        Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_A}) {
        SCOPED_TRACE(key);
        QTest::keyClick(combo, key);
        EXPECT_FALSE(combo->view()->isVisible());
        EXPECT_EQ(describeTable(), before);
        EXPECT_EQ(combo->currentIndex(), 2);
    }
    EXPECT_EQ(m_pal->Mode(), 2);
    // Enter on an item of the open list still runs it.
    QTest::keyClick(combo, Qt::Key_Space);
    ASSERT_TRUE(combo->view()->isVisible());
    QTest::keyClick(combo->view(), Qt::Key_Up);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    EXPECT_EQ(describeTable(), "CMYK, Red 5, Blue 6, Gold 7 | 7 0 0 cmyk");
}

// ---- Selection and swatches ------------------------------------------------------

TEST_F(PaletteTest, ASelectionIsTheHighlightedRecordOrNoneAfterACommand) {
    struct Case {
        const char* table;
        int selectTop;  // the line clicked in the top list
        int mode;
        const char* after;
        const char* selected;  // the record highlighted after, null: none
    } cases[] = {
        // "All to Spot" puts Red above the selected base.
        {"CMYK, Gold 5, Teal B / Red P", 5, 1, "CMYK, Gold 5, Red 6, Teal B", "Teal"},
        // "Use Varnish" moves the selected record below the others.
        {"CMYK, Red 5, Blue 6, Gold 7", 4, 4, "CMYK, Blue 5, Gold 6, Red V1o", nullptr},
        // "Show CMYK" refills the list.
        {"Gold 5, Teal 6 | 6 0 0 nocmyk", 1, 2, "CMYK, Gold 5, Teal 6", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        setTable(c.table);
        click(top(), nameAt(c.selectTop));
        chooseMode(c.mode);
        const std::string table = describeTable();
        EXPECT_EQ(table.substr(0, table.find(" |")), c.after);
        if (c.selected) {
            expectSelectionShown(c.selected);
        } else {
            expectSelectionShown(nullptr);
        }
        // "Use Base" acts on what is highlighted, or is refused.
        const int beeps = host::av::beepCount();
        const std::string before = describeTable();
        chooseMode(3);
        if (!c.selected) {
            EXPECT_EQ(host::av::beepCount() - beeps, 1);
            EXPECT_EQ(describeTable(), before);
        }
    }
}

TEST_F(PaletteTest, ADocumentChangeLeavesNoSelectionBehind) {
    setTable("CMYK, Red 5, Blue 6");
    click(top(), nameAt(5));
    expectSelectionShown("Blue");
    AVDoc other = host::av::openDocument(testing_support::fixture("spots.pdf"));
    ASSERT_NE(other, nullptr);
    QApplication::processEvents();
    expectSelectionShown(nullptr);
    const int beeps = host::av::beepCount();
    chooseMode(3);
    EXPECT_EQ(host::av::beepCount() - beeps, 1);
}

TEST_F(PaletteTest, AScanSetsTheScrollRangeOnceForAllItsLines) {
    // The scan adds its colours one line at a time; the scroll bar learns
    // the new count once, when the scan ends (the refill before it leaves
    // the range of five lines, which all fit, as it was).
    QScrollBar* bar = top()->verticalScrollBar();
    ASSERT_EQ(bar->maximum(), 0);
    QSignalSpy ranges(bar, &QScrollBar::rangeChanged);
    AVDoc other = host::av::openDocument(testing_support::fixture("many_spots.pdf"));
    ASSERT_NE(other, nullptr);
    QApplication::processEvents();
    // The four process plates under CMYK, then Ink01 to Ink24.
    EXPECT_EQ(top()->GetCount(), 28);
    const int visible = top()->viewport()->height() / kLine;
    ASSERT_GT(visible, 1);
    ASSERT_LT(visible, 28);
    EXPECT_EQ(ranges.count(), 1);
    EXPECT_EQ(bar->maximum(), 28 - visible);
    EXPECT_EQ(bar->pageStep(), visible);
    // Scrolled to the end, the last colour is the last line in view.
    bar->setValue(bar->maximum());
    EXPECT_TRUE(inView(top(), 27));
    EXPECT_STREQ(spotListNth(27, &sepList)->rec.name, "Ink24");
}

TEST_F(PaletteTest, TheTotalIsRightWithoutADocument) {
    EXPECT_EQ(m_pal->CountText()->text(), "8");
    host::av::closeDocument(m_doc);
    QApplication::processEvents();
    EXPECT_EQ(describeTable().substr(describeTable().find('|')), "| 4 0 0 cmyk");
    EXPECT_EQ(m_pal->CountText()->text(), "4");

    PaletteDestroy();
    for (AVDoc doc : std::vector<AVDoc>(host::av::documents())) host::av::closeDocument(doc);
    spotTableClear();
    displayCmyk = true;
    PaletteShow();
    ASSERT_NE(gPalette, nullptr);
    m_pal = gPalette;
    EXPECT_EQ(describeTable(), "CMYK | 4 0 0 cmyk");
    EXPECT_EQ(m_pal->CountText()->text(), "4");
}

TEST_F(PaletteTest, TheSelectionShowsItsInksOnTheSwatches) {
    setTable("CMYK, Red 5 / Blue P");
    auto values = [&] {
        std::string s;
        for (int i = 0; i < 4; ++i) s += std::to_string(m_pal->Swatch(i)->Value()) + " ";
        return s;
    };
    EXPECT_EQ(values(), "-1 -1 -1 -1 ");
    sepList.head->next->next->next->next->rec.cmykEquiv[0] = 0x8000;
    sepList.head->next->next->next->next->rec.cmykEquiv[1] = 0x10000;
    sepList.head->next->next->next->next->rec.cmykEquiv[2] = 0;
    sepList.head->next->next->next->next->rec.cmykEquiv[3] = 0x4000;
    click(top(), nameAt(4));
    EXPECT_EQ(values(), "50 100 0 25 ");
    EXPECT_EQ(top()->GetCurSel(), 4);
    processList.head->rec.cmykEquiv[0] = 0x10000;
    click(bottom(), nameAt(0));
    EXPECT_EQ(values().substr(0, 4), "100 ");
    EXPECT_EQ(top()->GetCurSel(), -1);
    EXPECT_EQ(bottom()->GetCurSel(), 0);
    ASSERT_EQ(PaletteGetSelection(false, nullptr), processList.head);
    ASSERT_EQ(PaletteGetSelection(true, nullptr), nullptr);
    screenshot("selection");
}

// ---- Dragging -----------------------------------------------------------------

TEST_F(PaletteTest, DragsMoveRecordsWithinAndBetweenTheLists) {
    struct Case {
        const char* table;
        bool fromTop;
        int from;
        bool toTop;
        int to;
        const char* after;
    } cases[] = {
        // Within the top list, down and up.
        {"CMYK, Red 5, Blue 6, Gold 7", true, 4, true, 7, "CMYK, Blue 5, Gold 6, Red 7"},
        {"CMYK, Red 5, Blue 6, Gold 7", true, 6, true, 4, "CMYK, Gold 5, Red 6, Blue 7"},
        // Within the bottom list, line 2 to line 0.
        {"CMYK / Red P, Blue P, Gold P", false, 2, false, 0, "CMYK / Gold P, Red P, Blue P"},
        // From the top onto the bottom list, at the line dropped on.
        {"CMYK, Red 5, Blue 6 / Gold P", true, 5, false, 0, "CMYK, Red 5 / Blue P, Gold P"},
        // From the bottom onto the top list.
        {"CMYK, Red 5 / Blue P, Gold P", false, 1, true, 5, "CMYK, Red 5, Gold 6 / Blue P"},
        // Onto itself or just below itself: nothing moves.
        {"CMYK, Red 5, Blue 6", true, 4, true, 4, "CMYK, Red 5, Blue 6"},
        {"CMYK, Red 5, Blue 6", true, 4, true, 5, "CMYK, Red 5, Blue 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " from " + std::to_string(c.from) + " to " +
                     std::to_string(c.to));
        setTable(c.table);
        const int mark = drag(list(c.fromTop), nameAt(c.from), list(c.toTop), nameAt(c.to));
        EXPECT_EQ(mark, c.to);
        const std::string table = describeTable();
        EXPECT_EQ(table.substr(0, table.find(" |")), c.after);
        EXPECT_EQ(top()->InsertMark(), -1);
        EXPECT_EQ(bottom()->InsertMark(), -1);
        EXPECT_EQ(top()->GetCount(), sepList.count);
        EXPECT_EQ(bottom()->GetCount(), processList.count);
    }
}

// Every operation of the operator is a step that Ctrl+Z takes back and
// Ctrl+Shift+Z (or the Edit menu's items) does again; a merge says so in
// the status bar when it happens.
TEST_F(PaletteTest, EveryTableOperationCanBeUndoneAndRedone) {
    const std::string scanned = describeTable();
    ASSERT_EQ(scanned, "CMYK, Gold 5, Teal 6, Spot1 7, Spot2 8 | 8 0 0 cmyk");
    m_pal->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == m_pal; }));
    auto keys = [](bool redo) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Z,
                        redo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
    };
    // Gold dropped between Cyan and Magenta shares the cyan plate.
    drag(top(), nameAt(4), top(), nameAt(1));
    EXPECT_EQ(
        describeTable(),
        "Cyan 1, Gold 1m, Magenta 2, Yellow 3, Black 4, Teal 5, Spot1 6, Spot2 7 | 7 0 0 cmyk");
    EXPECT_EQ(m_pal->CountText()->text(), "7");
    EXPECT_EQ(host::av::lastStatus(), "Gold merged into plate 1 (Cyan)");
    EXPECT_EQ(QtEnvironment::desktop()->mainWindow()->statusBar()->currentMessage(),
              "Gold merged into plate 1 (Cyan)");
    keys(false);
    EXPECT_EQ(describeTable(), scanned);
    EXPECT_EQ(m_pal->CountText()->text(), "8");
    EXPECT_EQ(top()->GetCount(), sepList.count);
    keys(true);
    EXPECT_EQ(
        describeTable(),
        "Cyan 1, Gold 1m, Magenta 2, Yellow 3, Black 4, Teal 5, Spot1 6, Spot2 7 | 7 0 0 cmyk");
    keys(false);

    // One of each: a double-click, an edit, an overprint toggle, a mode
    // command, a drag between the lists.
    const std::string steps[] = {
        "CMYK, Gold 5, Teal 6, Spot1 7 / Spot2 P | 7 0 0 cmyk",
        "CMYK, Gold 5, Teal 6, Spot1 7 / Spot2 P | 7 0 0 cmyk",
        "CMYK, Gold 5, Teal 6o, Spot1 7 / Spot2 P | 7 0 0 cmyk",
        "CMYK, Teal 5o, Spot1 6, Gold B / Spot2 P | 6 0 1 cmyk",
        "CMYK, Teal 5o, Gold B / Spot1 P, Spot2 P | 5 0 1 cmyk",
    };
    doubleClick(top(), nameAt(7));
    EXPECT_EQ(describeTable(), steps[0]);
    click(top(), nameAt(4));
    doubleClick(top(), cellAt(1, 4));
    ASSERT_NE(top()->EditBox(), nullptr);
    QTest::keyClicks(top()->EditBox(), "2");
    QTest::keyClick(top()->EditBox(), Qt::Key_Return);
    EXPECT_FLOAT_EQ(spotListNth(4, &sepList)->rec.opacity, 2.0f);
    click(top(), cellAt(2, 5));
    EXPECT_EQ(describeTable(), steps[2]);
    click(top(), nameAt(4));
    chooseMode(3);  // Use Base
    EXPECT_EQ(describeTable(), steps[3]);
    drag(top(), nameAt(5), bottom(), nameAt(0));
    EXPECT_EQ(describeTable(), steps[4]);
    for (int i = 3; i >= 1; --i) {
        ASSERT_TRUE(host::av::runMenuItem("Edit", "TLVA:Undo", nullptr));
        EXPECT_EQ(describeTable(), steps[i]) << i;
    }
    EXPECT_FLOAT_EQ(spotListNth(4, &sepList)->rec.opacity, 2.0f);
    keys(false);
    EXPECT_NE(spotListNth(4, &sepList)->rec.opacity, 2.0f);
    keys(false);
    EXPECT_EQ(describeTable(), scanned);
    // Nothing more to undo: a beep. The table stays modified: it differs
    // from what the document holds.
    const int beeps = host::av::beepCount();
    keys(false);
    EXPECT_EQ(host::av::beepCount(), beeps + 1);
    EXPECT_TRUE(spotIsModified());
    for (int i = 0; i < 5; ++i) host::av::runMenuItem("Edit", "TLVA:Redo", nullptr);
    EXPECT_EQ(describeTable(), steps[4]);
    EXPECT_EQ(host::av::beepCount(), beeps + 1);

    // A new step drops what could be redone; the history keeps 100 steps.
    keys(false);
    for (int i = 0; i < 120; ++i) click(top(), cellAt(2, 4));
    EXPECT_EQ(spotUndoDepth(host::av::front()), kSpotUndoSteps);
    keys(true);
    EXPECT_EQ(host::av::beepCount(), beeps + 2);
    for (size_t i = 0; i < kSpotUndoSteps; ++i) keys(false);
    EXPECT_EQ(host::av::beepCount(), beeps + 2);
    EXPECT_EQ(describeTable(), steps[3]);
}

// Each document keeps its own history while another is in front; a scan
// that gives another table than the history left ends it.
TEST_F(PaletteTest, EachDocumentHasItsOwnUndoHistory) {
    PaletteCommand(nullptr);  // the table is the front document's
    doubleClick(top(), nameAt(7));
    const std::string moved = describeTable();
    const AVDoc other = host::av::openDocument(testing_support::fixture("tints.pdf"));
    const std::string tints = describeTable();
    const int beeps = host::av::beepCount();
    PaletteUndo();
    EXPECT_EQ(host::av::beepCount(), beeps + 1);
    doubleClick(top(), nameAt(4));
    host::av::setFront(m_doc);
    EXPECT_EQ(describeTable(), moved);
    PaletteUndo();
    EXPECT_EQ(describeTable(), "CMYK, Gold 5, Teal 6, Spot1 7, Spot2 8 | 8 0 0 cmyk");
    host::av::setFront(other);
    PaletteUndo();
    EXPECT_EQ(describeTable(), tints);

    doubleClick(top(), nameAt(4));
    ASSERT_TRUE(spotCanUndo(other));
    spotMoveToProcess(4, kSpotIndexEnd);  // not the operator's: no step
    spotUndoScanned(other);
    EXPECT_FALSE(spotCanUndo(other));
}

TEST_F(PaletteTest, ADropOntoItselfSelectsTheLineUnderTheDrop) {
    setTable("CMYK, Red 5, Blue 6");
    drag(top(), nameAt(4), top(), nameAt(5));
    EXPECT_EQ(m_pal->SelectedList(), top());
    EXPECT_EQ(m_pal->SelectedIndex(), 5);
    // Below the last line there is no line to select.
    drag(top(), nameAt(5), top(), nameAt(6));
    EXPECT_EQ(describeTable(), "CMYK, Red 5, Blue 6 | 6 0 0 cmyk");
    expectSelectionShown(nullptr);
}

TEST_F(PaletteTest, DragsOfAProcessParentOrFromAValueColumnAreRefused) {
    setTable("CMYK, Red 5, Blue 6");
    const std::string before = describeTable();
    struct Case {
        const char* what;
        QPoint from;
    } cases[] = {
        {"a process parent", nameAt(1)},
        {"the Sep# column", cellAt(0, 4)},
        {"the Opac column", cellAt(1, 4)},
        {"the Ovp column", cellAt(2, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(drag(top(), c.from, bottom(), nameAt(0)), -1);
        EXPECT_EQ(top()->InsertMark(), -1);
        EXPECT_EQ(bottom()->InsertMark(), -1);
    }
    EXPECT_EQ(describeTable(), before);
}

TEST_F(PaletteTest, TheInsertionMarkFollowsTheDragAndShowsOnScreen) {
    setTable("CMYK, Red 5, Blue 6 / Gold P");
    QWidget* vp = top()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, nameAt(4));
    QTest::mouseMove(vp, nameAt(4) + QPoint(QApplication::startDragDistance() + 1, 0));
    QTest::mouseMove(vp, nameAt(6));
    EXPECT_EQ(top()->InsertMark(), 6);
    EXPECT_TRUE(top()->IsDragging());
    const QImage picture = vp->grab().toImage();
    // The band inverts a checkerboard across the white at the top of line 6.
    int dark = 0;
    for (int x = 100; x < 140; ++x)
        if (qGray(picture.pixel(x, 6 * kLine)) < 128) ++dark;
    EXPECT_GT(dark, 10);
    EXPECT_LT(dark, 30);
    screenshot("dragging");
    QTest::keyClick(top(), Qt::Key_Escape);
    EXPECT_EQ(top()->InsertMark(), -1);
    EXPECT_FALSE(top()->IsDragging());
    QTest::mouseRelease(vp, Qt::LeftButton, {}, nameAt(6));
    EXPECT_EQ(describeTable(), "CMYK, Red 5, Blue 6 / Gold P | 6 0 0 cmyk");
}

TEST_F(PaletteTest, KeysMoveTheSelectionIntoViewAndDoNothingInAnEmptyList) {
    setTable("CMYK, A 5, B 6, C 7, D 8, E 9, F 10, G 11, H 12, I 13, J 14 / K P");
    ASSERT_FALSE(inView(top(), 13));
    click(top(), nameAt(0));
    for (int i = 0; i < 13; ++i) QTest::keyClick(top(), Qt::Key_Down);
    expectSelectionShown("J");
    EXPECT_TRUE(inView(top(), 13));
    for (int i = 0; i < 13; ++i) QTest::keyClick(top(), Qt::Key_Up);
    expectSelectionShown("Cyan");
    EXPECT_EQ(top()->GetTopIndex(), 0);

    setTable("| 4 0 0 nocmyk");
    for (CSpotListBox* l : {list(true), list(false)}) {
        l->setFocus();
        QTest::keyClick(l, Qt::Key_Down);
        QTest::keyClick(l, Qt::Key_Up);
        expectSelectionShown(nullptr);
    }
}

TEST_F(PaletteTest, ADroppedColourStaysInView) {
    setTable(
        "CMYK, Red 5 / A P, B P, C P, D P, E P, F P, G P, H P, I P, J P, K P, L P, M P, N P, O "
        "P, Q P, R P, S P, T P, U P, V P, W P");
    // The bottom list scrolled to its end shows a sliver of the line below
    // its last one; Red dropped there is appended.
    QScrollBar* bar = bottom()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_FALSE(inView(bottom(), processList.count));
    drag(top(), nameAt(4), bottom(), QPoint(40, bottom()->viewport()->height() - 1));
    ASSERT_STREQ(spotListNth(22, &processList)->rec.name, "Red");
    EXPECT_TRUE(inView(bottom(), 22));
}

// ---- Double-clicks ---------------------------------------------------------------

TEST_F(PaletteTest, DoubleClicksMoveARecordToTheOtherList) {
    setTable("CMYK, Red 5, Blue 6 / Gold P");
    doubleClick(top(), nameAt(4));
    EXPECT_EQ(describeTable(), "CMYK, Blue 5 / Gold P, Red P | 5 0 0 cmyk");
    EXPECT_EQ(m_pal->SelectedList(), nullptr);
    doubleClick(bottom(), nameAt(0));
    EXPECT_EQ(describeTable(), "CMYK, Blue 5, Gold 6 / Red P | 6 0 0 cmyk");
    // A process parent stays.
    doubleClick(top(), nameAt(0));
    EXPECT_EQ(describeTable(), "CMYK, Blue 5, Gold 6 / Red P | 6 0 0 cmyk");
}

TEST_F(PaletteTest, AListInAPlainWindowSaysWhatTheUserDid) {
    // A list knows nothing of the palette: in any window it shows the
    // table, says through its signals what the user did, and runs each
    // change through the step runner its parent gives it.
    setTable("CMYK, Red 5, Blue 6 / Gold P");
    QWidget window;
    window.resize(240, 160);
    auto* lone = new CSpotListBox(&sepList, 1, &window);
    lone->setGeometry(0, 0, 240, 160);
    window.show();
    QSignalSpy current(lone, &CSpotListBox::CurrentLineChanged);
    QSignalSpy lines(lone, &CSpotListBox::LinesChanged);
    QSignalSpy clear(lone, &CSpotListBox::ClearSelectionRequested);
    int steps = 0;
    lone->SetStepRunner([&](const std::function<void()>& op) {
        ++steps;
        op();
    });
    lone->Rebuild();
    EXPECT_EQ(lines.count(), 1);
    EXPECT_EQ(lone->GetCount(), 6);
    click(lone, nameAt(4));
    QTest::keyClick(lone, Qt::Key_Down);
    EXPECT_EQ(current.count(), 2);
    EXPECT_EQ(lone->GetCurSel(), 5);
    EXPECT_EQ(steps, 1);  // the click's release
    EXPECT_EQ(clear.count(), 0);
    doubleClick(lone, nameAt(4));
    EXPECT_EQ(steps, 4);  // two releases and the double-click
    EXPECT_EQ(clear.count(), 1);
    EXPECT_EQ(describeTable(), "CMYK, Blue 5 / Gold P, Red P | 5 0 0 cmyk");
    // The palette's own lists followed the table; its selection is its own.
    EXPECT_EQ(top()->GetCount(), 5);
    EXPECT_EQ(m_pal->SelectedList(), nullptr);
}

// ---- Editing in place --------------------------------------------------------------

TEST_F(PaletteTest, EditsOfOpacityAndSeparationAreAcceptedOrRefused) {
    enum Commit { kEnter, kFocusLoss };
    struct Case {
        int column;
        int line;
        const char* text;
        Commit commit;
        bool refused;
        const char* after;  // the table, or the opacity drawn
    } cases[] = {
        {1, 4, "5", kEnter, false, "5.00"},
        {1, 4, "5.01", kEnter, true, "0.67"},
        {1, 4, "0", kFocusLoss, false, "0.00"},
        {1, 4, ".5", kEnter, false, "0.50"},
        {1, 4, "-1", kFocusLoss, true, "0.67"},
        {1, 4, "abc", kEnter, true, "0.67"},
        {1, 4, "", kEnter, true, "0.67"},
        {1, 4, "2.5xyz", kFocusLoss, false, "2.50"},
        {1, 4, "3.14159", kEnter, false, "3.14"},
        {0, 4, "7", kEnter, false, "CMYK, Blue 5, Red 6 | 6 0 0 cmyk"},
        {0, 5, "5", kFocusLoss, false, "CMYK, Red 5, Blue 5m | 5 0 0 cmyk"},
        {0, 4, "B", kEnter, false, "CMYK, Blue 5, Red B | 5 0 1 cmyk"},
        {0, 4, "V", kFocusLoss, false, "CMYK, Blue 5, Red V1o | 5 1 0 cmyk"},
        {0, 4, "0", kEnter, true, "CMYK, Red 5, Blue 6 | 6 0 0 cmyk"},
        {0, 4, "Q", kFocusLoss, true, "CMYK, Red 5, Blue 6 | 6 0 0 cmyk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("column ") + std::to_string(c.column) + " \"" + c.text + "\"");
        setTable("CMYK, Red 5, Blue 6");
        sepList.head->next->next->next->next->rec.opacity = 0.67f;
        doubleClick(top(), cellAt(c.column, c.line));
        QLineEdit* edit = top()->EditBox();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->objectName(), "2000");
        EXPECT_EQ(edit->selectedText(), edit->text());
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, c.text);
        const int beeps = host::av::beepCount();
        spotSetModified(false);
        if (c.commit == kEnter)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            QTest::mouseClick(bottom()->viewport(), Qt::LeftButton, {}, nameAt(0));
        EXPECT_EQ(top()->EditBox(), nullptr);
        EXPECT_TRUE(edit->isHidden());
        EXPECT_EQ(host::av::beepCount() - beeps, c.refused ? 1 : 0);
        EXPECT_EQ(spotIsModified(), !c.refused);
        EXPECT_TRUE(m_pal->isVisible());
        if (c.column == 1) {
            char drawn[16];
            std::snprintf(drawn, sizeof drawn, "%.2f",
                          static_cast<double>(spotListNth(c.line, &sepList)->rec.opacity));
            EXPECT_STREQ(drawn, c.after);
        } else {
            EXPECT_EQ(describeTable(), c.after);
        }
    }
}

// Escape abandons what was typed, and nothing later writes it; a click on
// the palette's ground (no control there takes the focus) commits, as a
// click on another control or Enter does.
TEST_F(PaletteTest, EscapeAbandonsAnEditAndAClickElsewhereCommitsIt) {
    setTable("CMYK, Red 5, Blue 6");
    spotListNth(4, &sepList)->rec.opacity = 0.67f;
    spotSetModified(false);
    const int beeps = host::av::beepCount();
    auto typeIntoOpacity = [&](const char* text) {
        doubleClick(top(), cellAt(1, 4));
        QLineEdit* edit = top()->EditBox();
        EXPECT_NE(edit, nullptr);
        if (edit) QTest::keyClicks(edit, text);
        return edit;
    };
    QLineEdit* edit = typeIntoOpacity("3");
    ASSERT_NE(edit, nullptr);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(top()->EditBox(), nullptr);
    EXPECT_TRUE(edit->isHidden());
    EXPECT_TRUE(m_pal->isVisible());
    QTest::mouseClick(m_pal->CountText(), Qt::LeftButton);
    QTest::mouseClick(bottom()->viewport(), Qt::LeftButton, {}, nameAt(0));
    EXPECT_FLOAT_EQ(spotListNth(4, &sepList)->rec.opacity, 0.67f);
    EXPECT_FALSE(spotIsModified());
    EXPECT_EQ(host::av::beepCount(), beeps);

    click(top(), nameAt(4));
    edit = typeIntoOpacity("3");
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(m_pal->CountText(), Qt::LeftButton);
    EXPECT_EQ(top()->EditBox(), nullptr);
    EXPECT_FLOAT_EQ(spotListNth(4, &sepList)->rec.opacity, 3.0f);
    EXPECT_TRUE(spotIsModified());
}

// "Process" typed as the separation converts the colour, as a move to the
// bottom list does, from any plate, merged or not, varnish or base; where
// the process list refuses it (its name is there already) the edit is
// refused with a beep and nothing changes. It never lands on a process
// plate.
TEST_F(PaletteTest, ProcessTypedAsTheSeparationConvertsTheColour) {
    struct Case {
        const char* before;
        int line;
        const char* text;
        bool refused;
        const char* after;
    } cases[] = {
        {"CMYK, Red 5, Blue 6", 4, "Process", false, "CMYK, Blue 5 / Red P | 5 0 0 cmyk"},
        {"CMYK, Red 5, Blue 6", 5, "P", false, "CMYK, Red 5 / Blue P | 5 0 0 cmyk"},
        {"Red 5, Blue 5m, Gold V1o", 1, "Process", false, "Red 5, Gold V1o / Blue P | 5 1 0"},
        {"CMYK, Red 5, Gold V1o, Base B", 6, "Process", false,
         "CMYK, Red 5, Gold V1o / Base P | 5 1 0 cmyk"},
        {"CMYK, Red 5, Blue 6 / Red P", 4, "Process", true,
         "CMYK, Red 5, Blue 6 / Red P | 6 0 0 cmyk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + ", line " + std::to_string(c.line));
        setTable(c.before);
        doubleClick(top(), cellAt(0, c.line));
        QLineEdit* edit = top()->EditBox();
        ASSERT_NE(edit, nullptr);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, c.text);
        const int beeps = host::av::beepCount();
        spotSetModified(false);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(host::av::beepCount() - beeps, c.refused ? 1 : 0);
        EXPECT_EQ(spotIsModified(), !c.refused);
        EXPECT_EQ(describeTable(), c.after);
        EXPECT_EQ(top()->GetCount(), sepList.count);
        EXPECT_EQ(bottom()->GetCount(), processList.count);
    }
}

TEST_F(PaletteTest, OpeningAnEditIsRefusedSilentlyWhereTheValueIsNotTheUsers) {
    setTable("CMYK, Red 5, Blue 5m");
    const int beeps = host::av::beepCount();
    doubleClick(top(), cellAt(0, 1));  // a parent's separation
    EXPECT_EQ(top()->EditBox(), nullptr);
    doubleClick(top(), cellAt(1, 5));  // a merged record's opacity
    EXPECT_EQ(top()->EditBox(), nullptr);
    doubleClick(top(), cellAt(1, 2));  // a parent's opacity
    EXPECT_EQ(top()->EditBox(), nullptr);
    EXPECT_EQ(host::av::beepCount(), beeps);
    doubleClick(top(), cellAt(0, 5));  // a merged record's separation
    ASSERT_NE(top()->EditBox(), nullptr);
    EXPECT_EQ(top()->EditBox()->text(), "5");
    screenshot("editing");
}

TEST_F(PaletteTest, AnUnchangedEditClosesWithoutAChange) {
    setTable("CMYK, Red 5, Blue 6");
    doubleClick(top(), cellAt(1, 4));
    ASSERT_NE(top()->EditBox(), nullptr);
    const int beeps = host::av::beepCount();
    spotSetModified(false);
    QTest::keyClick(top()->EditBox(), Qt::Key_Return);
    EXPECT_EQ(top()->EditBox(), nullptr);
    EXPECT_EQ(host::av::beepCount(), beeps);
    EXPECT_FALSE(spotIsModified());
}

// ---- Overprint -------------------------------------------------------------------

TEST_F(PaletteTest, AClickOnOvpFlipsTheOverprintOfPlainRecordsOnly) {
    setTable("CMYK, Red 5, Blue 5m, Gold 6");
    struct Case {
        int line;
        const char* after;
    } cases[] = {
        {4, "CMYK, Red 5o, Blue 5m, Gold 6"}, {4, "CMYK, Red 5, Blue 5m, Gold 6"},
        {6, "CMYK, Red 5, Blue 5m, Gold 6o"}, {5, "CMYK, Red 5, Blue 5m, Gold 6o"},  // merged
        {0, "CMYK, Red 5, Blue 5m, Gold 6o"},  // a process parent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        click(top(), cellAt(2, c.line));
        const std::string table = describeTable();
        EXPECT_EQ(table.substr(0, table.find(" |")), c.after);
    }
    EXPECT_EQ(m_pal->SelectedList(), top());  // a refused flip keeps the selection
    click(top(), cellAt(2, 6));
    EXPECT_EQ(m_pal->SelectedList(), nullptr);
}

TEST_F(PaletteTest, ADoubleClickOnOvpIsTheToggleAlone) {
    setTable("CMYK, Red 5, Blue 6");
    doubleClick(top(), cellAt(2, 4));
    EXPECT_EQ(describeTable(), "CMYK, Red 5o, Blue 6 | 6 0 0 cmyk");
    doubleClick(top(), cellAt(2, 4));
    EXPECT_EQ(describeTable(), "CMYK, Red 5, Blue 6 | 6 0 0 cmyk");
    // Left of the columns a double-click still sends the record away.
    doubleClick(top(), nameAt(5));
    EXPECT_EQ(describeTable(), "CMYK, Red 5 / Blue P | 5 0 0 cmyk");
}

// ---- The edit box and the list under it ---------------------------------------------

TEST_F(PaletteTest, AnEditEndsBeforeTheListScrollsResizesOrRefills) {
    enum Event { kWheel, kResize, kRefill };
    struct Case {
        Event event;
        const char* opacity;  // of record 4 after
    } cases[] = {{kWheel, "1.50"}, {kResize, "1.50"}, {kRefill, "0.67"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        setTable("CMYK, A 5, B 6, C 7, D 8, E 9, F 10, G 11, H 12, I 13, J 14");
        spotListNth(4, &sepList)->rec.opacity = 0.67f;
        top()->verticalScrollBar()->setValue(0);
        doubleClick(top(), cellAt(1, 4));
        QLineEdit* edit = top()->EditBox();
        ASSERT_NE(edit, nullptr);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, "1.5");
        const int beeps = host::av::beepCount();
        switch (c.event) {
            case kWheel:
                wheel(top()->viewport(), cellAt(1, 4), true);
                EXPECT_GT(top()->GetTopIndex(), 0);
                break;
            case kResize:
                m_pal->resize(m_pal->size() + QSize(20, 10));
                break;
            case kRefill:
                PaletteRefillLists(false);
                break;
        }
        EXPECT_EQ(top()->EditBox(), nullptr);
        EXPECT_TRUE(edit->isHidden());
        EXPECT_EQ(host::av::beepCount(), beeps);
        char drawn[16];
        std::snprintf(drawn, sizeof drawn, "%.2f",
                      static_cast<double>(spotListNth(4, &sepList)->rec.opacity));
        EXPECT_STREQ(drawn, c.opacity);
        m_pal->resize(m_pal->size() - (c.event == kResize ? QSize(20, 10) : QSize()));
    }
}

// A locale that writes numbers with a decimal comma, made for the test.
class CommaLocale {
public:
    CommaLocale() {
        const std::string command =
            "localedef -i de_DE -f UTF-8 " + m_dir.path() + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        setenv("LOCPATH", m_dir.path().c_str(), 1);
        m_kept = std::setlocale(LC_ALL, nullptr);
        m_ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, m_kept.c_str());
        unsetenv("LOCPATH");
    }
    bool ok() const { return m_ok; }

private:
    testing_support::TempDir m_dir;
    std::string m_kept = "C";
    bool m_ok = false;
};

TEST_F(PaletteTest, NumbersAreWrittenAndReadWithThePointInEveryLocale) {
    setTable("CMYK, Red 5, Blue 6");
    spotListNth(4, &sepList)->rec.opacity = 0.43f;
    top()->RedrawNow();
    const QImage pointed = top()->viewport()->grab().toImage();
    CommaLocale comma;
    ASSERT_TRUE(comma.ok());
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 0.43);
    ASSERT_STREQ(probe, "0,43");  // the locale is in force
    top()->RedrawNow();
    EXPECT_TRUE(top()->viewport()->grab().toImage() == pointed);

    struct Case {
        const char* text;
        bool refused;
        const char* after;
    } cases[] = {{"0,6", true, "0.43"}, {"0.6", false, "0.60"}, {"0x2", false, "2.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        spotListNth(4, &sepList)->rec.opacity = 0.43f;
        click(top(), nameAt(4));
        doubleClick(top(), cellAt(1, 4));
        QLineEdit* edit = top()->EditBox();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), "0.43");
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, c.text);
        const int beeps = host::av::beepCount();
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(host::av::beepCount() - beeps, c.refused ? 1 : 0);
        const float v = spotListNth(4, &sepList)->rec.opacity;
        EXPECT_EQ(QString::number(v, 'f', 2).toStdString(), c.after);
    }
}

// ---- Resize, move, close ---------------------------------------------------------

TEST_F(PaletteTest, ResizingWidensTheListsAndMovesTheBoxesDownAndRight) {
    const QRect topBefore = top()->geometry(), bottomBefore = bottom()->geometry();
    const QPoint swatchBefore = m_pal->Swatch(0)->pos(), countBefore = m_pal->CountText()->pos();
    const AVRect boundsBefore = gPrefs.bounds;
    m_pal->resize(m_pal->size() + QSize(30, 20));
    EXPECT_EQ(top()->width(), topBefore.width() + 30);
    EXPECT_EQ(bottom()->width(), bottomBefore.width() + 30);
    // The lists share the 20 pixels more; the bottom one stays below the
    // top one by its title's gap.
    EXPECT_EQ(top()->height() + bottom()->height(),
              topBefore.height() + bottomBefore.height() + 20);
    EXPECT_EQ(top()->pos(), topBefore.topLeft());
    EXPECT_EQ(bottom()->y() - top()->geometry().bottom(), bottomBefore.y() - topBefore.bottom());
    EXPECT_EQ(m_pal->Swatch(0)->pos(), swatchBefore + QPoint(30, 20));
    EXPECT_EQ(m_pal->CountText()->pos(), countBefore + QPoint(0, 20));
    EXPECT_EQ(gPrefs.bounds.right, boundsBefore.right + 30);
    EXPECT_EQ(gPrefs.bounds.bottom, boundsBefore.bottom + 20);
    screenshot("resized");

    // Too narrow: nothing moves and bounds keeps the last accepted frame;
    // the next accepted size is measured from that frame.
    const AVRect accepted = gPrefs.bounds;
    const int border = m_pal->frameGeometry().width() - m_pal->width();
    m_pal->resize(249 - border, m_pal->height());
    EXPECT_EQ(bottom()->width(), bottomBefore.width() + 30);
    EXPECT_EQ(gPrefs.bounds.right, accepted.right);
    m_pal->resize(accepted.right - accepted.left - border + 10, m_pal->height());
    EXPECT_EQ(bottom()->width(), bottomBefore.width() + 40);
}

TEST_F(PaletteTest, MovingKeepsTheFrameInBounds) {
    m_pal->move(m_pal->pos() + QPoint(17, 9));
    AVRect frame;
    AVWindowGetFrame(PaletteGetHostWindow(), &frame);
    EXPECT_EQ(gPrefs.bounds.left, frame.left);
    EXPECT_EQ(gPrefs.bounds.top, frame.top);
    EXPECT_EQ(gPrefs.bounds.right, frame.right);
    EXPECT_EQ(gPrefs.bounds.bottom, frame.bottom);
}

// The desktop under a window manager that puts a 1-pixel border and a
// 20-pixel title bar round each window, and knows them only once the window
// is on the screen: until then a frame is the window's own rectangle, and
// a frame set places the window's own rectangle.
class WindowManagerDesktop : public host::gui::QtDesktop {
public:
    static constexpr QMargins kBorder{1, 20, 1, 1};
    WindowManagerDesktop() : QtDesktop(true) {}
    void showWindow(void* thing, bool shown) override {
        QtDesktop::showWindow(thing, shown);
        m_mapped = shown;
    }
    AVRect windowFrame(void* thing) override {
        const QRect r = border(static_cast<QWidget*>(thing)->geometry());
        return AVRect{static_cast<ASInt16>(r.left()), static_cast<ASInt16>(r.top()),
                      static_cast<ASInt16>(r.right() + 1), static_cast<ASInt16>(r.bottom() + 1)};
    }
    void setWindowFrame(void* thing, const AVRect& f) override {
        QRect r(f.left, f.top, f.right - f.left, f.bottom - f.top);
        if (m_mapped) r = r.marginsRemoved(kBorder);
        static_cast<QWidget*>(thing)->setGeometry(r);
    }

private:
    QRect border(const QRect& r) const { return m_mapped ? r.marginsAdded(kBorder) : r; }
    bool m_mapped = false;
};

TEST_F(PaletteTest, TheFrameIsOneRectangleThroughTheFileAndBack) {
    PaletteDestroy();
    auto frameNow = [] {
        AVRect f;
        AVWindowGetFrame(PaletteGetHostWindow(), &f);
        return f;
    };
    auto text = [](const AVRect& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," +
               std::to_string(r.right) + "," + std::to_string(r.bottom);
    };
    {
        WindowManagerDesktop wm;
        PaletteShow();
        m_pal = gPalette;
        ASSERT_NE(m_pal, nullptr);
        const AVRect first = frameNow();
        EXPECT_EQ(first.left, 372);
        EXPECT_EQ(first.top, 223);
        EXPECT_EQ(m_pal->geometry().topLeft(), QPoint(373, 243));  // inside the border
        EXPECT_EQ(text(gPrefs.bounds), text(first));

        // A refused size keeps the window where it is.
        const QSize own = m_pal->size();
        m_pal->resize(200, own.height());
        EXPECT_EQ(frameNow().left, 372);
        EXPECT_EQ(frameNow().top, 223);
        m_pal->resize(own);

        // Made larger, moved, closed (which saves), and opened after a
        // restart: all of the frame is the same, its size too.
        m_pal->resize(own + QSize(40, 60));
        m_pal->move(m_pal->pos() + QPoint(30, 40));
        const AVRect moved = frameNow();
        EXPECT_EQ(text(gPrefs.bounds), text(moved));
        m_pal->close();
        PaletteDestroy();
        gPrefs = kPrefsDefaults;
        PaletteShow();
        m_pal = gPalette;
        ASSERT_NE(m_pal, nullptr);
        EXPECT_EQ(text(frameNow()), text(moved));
        EXPECT_EQ(text(gPrefs.bounds), text(moved));
        EXPECT_EQ(m_pal->size(), own + QSize(40, 60));
        PaletteDestroy();
        m_pal = nullptr;
    }
    host::av::setDesktop(QtEnvironment::desktop());
}

TEST_F(PaletteTest, ARectangleOnNoScreenOpensAtTheDefaultPlace) {
    gPrefs.bounds = {32000, 32000, 32700, 32700};
    m_pal->close();  // saves the damaged rectangle
    PaletteDestroy();
    gPrefs = kPrefsDefaults;
    PaletteShow();
    m_pal = gPalette;
    ASSERT_NE(m_pal, nullptr);
    AVRect f;
    AVWindowGetFrame(PaletteGetHostWindow(), &f);
    EXPECT_EQ(f.left, 372);
    EXPECT_EQ(f.top, 223);
    EXPECT_GE(m_pal->width(), 200);
    // The stored rectangle stays, to be written back, until the palette is
    // put elsewhere.
    EXPECT_EQ(gPrefs.bounds.left, 32000);
    EXPECT_EQ(gPrefs.bounds.bottom, 32700);
    m_pal->move(m_pal->pos() + QPoint(5, 6));
    AVWindowGetFrame(PaletteGetHostWindow(), &f);
    EXPECT_EQ(gPrefs.bounds.left, f.left);
    EXPECT_EQ(gPrefs.bounds.top, f.top);
}

// The two lists share their height by what they hold: a 30-ink job shows
// its inks over all but the empty bottom list's least height, a taller
// palette grows the list that needs it, and a short list keeps what it
// needs. The bottom list's title stays right above it.
TEST_F(PaletteTest, TheListsShareTheHeightByTheirLines) {
    std::string table = "CMYK";
    for (int i = 1; i <= 30; ++i)
        table += ", Ink" + std::to_string(i) + " " + std::to_string(i + 4);
    setTable(table);
    m_pal->resize(320, 420);  // whatever size an earlier test left stored
    QWidget* title = m_pal->findChild<QWidget*>("-1");
    ASSERT_NE(title, nullptr);
    const int titleAbove = bottom()->y() - title->y();
    const int both = top()->height() + bottom()->height();
    EXPECT_EQ(bottom()->height(), 40);
    EXPECT_GT(top()->viewport()->height() / kLine, 10);
    m_pal->resize(m_pal->size() + QSize(0, 200));
    EXPECT_EQ(top()->height() + bottom()->height(), both + 200);
    EXPECT_EQ(bottom()->height(), 40);
    EXPECT_EQ(bottom()->y() - title->y(), titleAbove);
    EXPECT_LT(top()->geometry().bottom(), title->y());

    chooseMode(0);  // All to Process: four lines above, thirty below
    ASSERT_EQ(processList.count, 30);
    EXPECT_EQ(top()->viewport()->height(), 5 * kLine);
    EXPECT_GT(bottom()->height(), (both + 200) / 2);
    EXPECT_EQ(top()->height() + bottom()->height(), both + 200);
    EXPECT_EQ(bottom()->y() - title->y(), titleAbove);
    screenshot("shared_height");
}

// A name the list cuts short shows whole in a tooltip; one that fits shows
// none. The headings read level.
TEST_F(PaletteTest, LongNamesShowWholeInATooltipAndTheHeadingsReadLevel) {
    // Wider than either list, whatever the font.
    const std::string longName = "Wide" + std::string(56, 'W');
    const std::string otherName = "Deep" + std::string(56, 'W');
    setTable("CMYK, Red 5, " + longName + " 6 / " + otherName + " P, Blue P");
    m_pal->resize(320, 420);
    // Names that fit first: a tip once shown stays a moment after it is
    // hidden.
    auto tooltipAt = [](CSpotListBox* l, int line) {
        const QPoint at = nameAt(line);
        QHelpEvent help(QEvent::ToolTip, at, l->viewport()->mapToGlobal(at));
        QApplication::sendEvent(l->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    EXPECT_EQ(tooltipAt(top(), 4), "");
    EXPECT_EQ(tooltipAt(bottom(), 1), "");
    EXPECT_EQ(tooltipAt(top(), 5), longName);
    EXPECT_EQ(tooltipAt(bottom(), 0), otherName);

    for (int id : {1032, 1033, 1034}) {
        const QImage picture = m_pal->Item(id)->grab().toImage();
        QRect ink;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (QColor(picture.pixel(x, y)).lightness() < 96) ink |= QRect(x, y, 1, 1);
        ASSERT_FALSE(ink.isEmpty()) << id;
        EXPECT_GT(ink.width(), ink.height()) << id;
    }
    // Each stands over its own column.
    const int x0 = m_pal->Item(1032)->x() - top()->SepColumn();
    EXPECT_EQ(m_pal->Item(1033)->x(), x0 + top()->OpacityColumn());
    EXPECT_EQ(m_pal->Item(1034)->x(), x0 + top()->OverprintColumn());
    screenshot("headings");
}

TEST_F(PaletteTest, ShrinkingBelowTheSmallestFrameAndBackKeepsTheLayout) {
    auto layout = [&] {
        std::string s;
        for (QWidget* w :
             {static_cast<QWidget*>(top()), static_cast<QWidget*>(bottom()),
              static_cast<QWidget*>(m_pal->Swatch(0)), static_cast<QWidget*>(m_pal->Swatch(3)),
              static_cast<QWidget*>(m_pal->CountText())}) {
            const QRect g = w->geometry();
            s += std::to_string(g.x()) + "," + std::to_string(g.y()) + " " +
                 std::to_string(g.width()) + "x" + std::to_string(g.height()) + "; ";
        }
        return s;
    };
    const QRect g = m_pal->geometry();
    const std::string before = layout();
    const QSize smaller = g.size() - QSize(40, 20);
    m_pal->resize(smaller);
    const std::string atSmaller = layout();
    ASSERT_NE(atSmaller, before);
    m_pal->resize(g.size());
    ASSERT_EQ(layout(), before);

    // Dragged in past the smallest size and out again, by the right edge
    // and by the left one (which moves the window as well).
    m_pal->resize(150, 150);
    m_pal->resize(smaller);
    EXPECT_EQ(layout(), atSmaller);
    m_pal->resize(g.size());
    EXPECT_EQ(layout(), before);
    m_pal->setGeometry(g.right() - 150, g.y(), 150, 150);
    m_pal->setGeometry(g.right() + 1 - smaller.width(), g.y(), smaller.width(), smaller.height());
    EXPECT_EQ(layout(), atSmaller);
    m_pal->setGeometry(g);
    EXPECT_EQ(layout(), before);
}

// The arrangement made stays pending while the palette is away: the table
// and the document stay modified.
TEST_F(PaletteTest, CloseHidesAndKeepsTheModifiedMark) {
    spotMoveToProcess(4, kSpotIndexEnd);
    ASSERT_TRUE(spotIsModified());
    const std::string table = describeTable();
    EXPECT_TRUE(m_pal->close() == false);
    EXPECT_FALSE(m_pal->isVisible());
    EXPECT_FALSE(PaletteIsOpen());
    EXPECT_TRUE(spotIsModified());
    EXPECT_TRUE(host::pd::flags(host::av::pdDocument(m_doc)) & PDDocNeedsSave);
    EXPECT_EQ(gPalette, m_pal);
    PaletteShow();
    EXPECT_TRUE(m_pal->isVisible());
    EXPECT_TRUE(PaletteIsOpen());
    EXPECT_TRUE(spotIsModified());
    EXPECT_EQ(describeTable(), table);
}

TEST_F(PaletteTest, ADocumentChangeWhileClosedClearsTheMarkAndEmptiesTheLists) {
    spotMoveToProcess(4, kSpotIndexEnd);
    m_pal->close();
    PaletteResetIfHidden();
    EXPECT_EQ(sepList.count, 0);
    EXPECT_EQ(top()->GetCount(), 0);
    EXPECT_EQ(bottom()->GetCount(), 0);
    PaletteShow();
    EXPECT_FALSE(spotIsModified());
}

// Closed over one document and shown again over another: the lists are the
// new front document's, not the empty table the change left behind, with
// the process colours as the operator last chose them (shown, then
// hidden), and the combo offers the other choice.
TEST_F(PaletteTest, ShowingAgainAfterADocumentChangeWhileClosedScansTheFrontDocument) {
    m_pal->close();
    const AVDoc other = host::av::openDocument(testing_support::fixture("tints.pdf"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(sepList.count, 0);
    PaletteShow();
    EXPECT_EQ(describeTable(), "CMYK, Sampled 5, Half 6, Gold 7, Mint 8, Rose 9 | 9 0 0 cmyk");
    EXPECT_EQ(top()->GetCount(), 9);
    EXPECT_EQ(m_pal->CountText()->text(), "9");
    EXPECT_EQ(m_pal->ModeCombo()->itemText(2), "Hide CMYK");
    // What the quit writes says so too.
    std::string prefs;
    ASSERT_TRUE(PrefsFormat(&prefs));
    EXPECT_NE(prefs.find("Display CMYK values [1 or 0]: 1  \r\n"), std::string::npos);

    chooseMode(2);  // Hide CMYK
    ASSERT_EQ(m_pal->ModeCombo()->itemText(2), "Show CMYK");
    m_pal->close();
    host::av::setFront(m_doc);
    PaletteShow();
    EXPECT_EQ(describeTable(), "Gold 5, Teal 6, Spot1 7, Spot2 8 | 8 0 0");
    EXPECT_EQ(m_pal->ModeCombo()->itemText(2), "Show CMYK");
    host::av::setFront(other);
    EXPECT_EQ(describeTable(), "Sampled 5, Half 6, Gold 7, Mint 8, Rose 9 | 9 0 0");
    EXPECT_EQ(m_pal->ModeCombo()->itemText(2), "Show CMYK");
    ASSERT_TRUE(PrefsFormat(&prefs));
    EXPECT_NE(prefs.find("Display CMYK values [1 or 0]: 0  \r\n"), std::string::npos);
    EXPECT_FALSE(spotIsModified());
    // Shown again with the table whole, nothing is scanned twice.
    spotMoveToProcess(4, kSpotIndexEnd);
    PaletteShow();
    EXPECT_EQ(bottom()->GetCount(), 1);
}

// The page keys pressed in the palette move the front page view, as they
// do in the main window: Page Up and Down whatever control has the focus
// (a long list would scroll itself), the others where the palette's
// controls leave them; the digits after Ctrl+G go to the page field.
// The edit box keeps its own keys.
TEST_F(PaletteTest, PageKeysPressedInThePaletteMoveThePageView) {
    host::gui::MainWindow* main = QtEnvironment::desktop()->mainWindow();
    main->resize(800, 600);
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    host::av::openDocument(testing_support::fixture("pages11.pdf"));
    host::gui::PageView* view = main->pageView(host::av::front());
    ASSERT_NE(view, nullptr);
    QScrollBar* bar = view->verticalScrollBar();
    setTable("CMYK, A 5, B 6, C 7, D 8, E 9, F 10, G 11, H 12, I 13, J 14");
    m_pal->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == m_pal; }));
    click(top(), nameAt(0));
    auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
    };
    ASSERT_EQ(QApplication::focusWidget(), top());

    press(Qt::Key_PageDown);
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(top()->GetTopIndex(), 0);
    press(Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0);
    // The list keeps its arrows; End and Home it leaves to the pages.
    press(Qt::Key_Down);
    expectSelectionShown("Magenta");
    EXPECT_EQ(bar->value(), 0);
    press(Qt::Key_End);
    EXPECT_EQ(view->currentPage(), 10);
    press(Qt::Key_Home);
    EXPECT_EQ(view->currentPage(), 0);
    // Ctrl+G, the number and Enter, all typed in the palette's window.
    press(Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == main; }));
    ASSERT_EQ(QApplication::focusWidget(), main->pageField());
    press(Qt::Key_7);
    press(Qt::Key_Return);
    EXPECT_EQ(view->currentPage(), 6);

    // The edit box's Home and End move its caret; Page Down still pages.
    m_pal->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == m_pal; }));
    click(top(), nameAt(4));
    doubleClick(top(), cellAt(1, 4));
    QLineEdit* edit = top()->EditBox();
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), edit);
    press(Qt::Key_End);
    EXPECT_EQ(edit->cursorPosition(), edit->text().size());
    press(Qt::Key_Home);
    EXPECT_EQ(edit->cursorPosition(), 0);
    EXPECT_EQ(view->currentPage(), 6);
    const int before = bar->value();
    press(Qt::Key_PageDown);
    EXPECT_GT(bar->value(), before);
    EXPECT_EQ(top()->EditBox(), edit);
}

// A long document coming to the front with the palette open is asked
// about once; declined, "Total Seps" counts what is shown: the four process
// plates. The palette's own command asks again.
TEST_F(PaletteTest, ALongDocumentIsAskedAboutOnceAndADeclinedScanCountsWhatIsShown) {
    PaletteCommand(nullptr);
    host::av::setConfirmAnswer(false);
    testing::internal::CaptureStderr();
    const AVDoc longDoc = host::av::openDocument(testing_support::fixture("pages_long.pdf"));
    host::av::setFront(m_doc);
    host::av::setFront(longDoc);
    const std::string asked = testing::internal::GetCapturedStderr();
    host::av::setConfirmAnswer(true);
    EXPECT_EQ(asked,
              "pdfhost: confirm: Go through all 15001 pages for spot colors?\n(It may take a "
              "while). (answered cancel)\n");
    // The process rows as an earlier test's preferences left them.
    const std::string processRows = displayCmyk ? "CMYK " : "";
    EXPECT_EQ(describeTable(), processRows + "| 4 0 0" + (displayCmyk ? " cmyk" : ""));
    EXPECT_EQ(m_pal->CountText()->text(), "4");
    PaletteCommand(nullptr);
    EXPECT_EQ(describeTable(), (displayCmyk ? "CMYK, " : "") +
                                   std::string("Gold 5, Rose 6 | 6 0 0") +
                                   (displayCmyk ? " cmyk" : ""));
    EXPECT_EQ(m_pal->CountText()->text(), "6");
}

TEST_F(PaletteTest, EscapeAndEnterNeverCloseThePalette) {
    QTest::keyClick(m_pal, Qt::Key_Escape);
    QTest::keyClick(m_pal, Qt::Key_Return);
    EXPECT_TRUE(m_pal->isVisible());
    EXPECT_TRUE(PaletteIsOpen());
}

// ---- Drawing -----------------------------------------------------------------------

TEST_F(PaletteTest, LinesShowSwatchesNamesAndTheValueColumns) {
    setTable("CMYK, Red 5o, Blue 5m, Gold 5m, Teal 6");
    for (int i : {4, 5, 6, 7}) spotListNth(i, &sepList)->rec.cmykEquiv[3] = 0;
    for (int k = 0; k < 4; ++k) spotListNth(4, &sepList)->rec.cmykEquiv[k] = 0;
    spotListNth(7, &sepList)->rec.cmykEquiv[3] = 0x10000;
    top()->RedrawNow();
    const QImage p = top()->viewport()->grab().toImage();
    auto rgb = [&](int x, int y) { return QColor(p.pixel(x, y)).name().toStdString(); };
    // Red: no ink, a white box with black right and bottom edges.
    const int y4 = 4 * kLine;
    EXPECT_EQ(rgb(8, y4 + 6), "#ffffff");
    EXPECT_EQ(rgb(17, y4 + 6), "#000000");
    EXPECT_EQ(rgb(8, y4 + 14), "#000000");
    // Teal: full black ink, a black box.
    EXPECT_EQ(rgb(8, 7 * kLine + 6), "#000000");
    // Blue and Gold are merged: their boxes stand 14 pixels right, behind
    // a bracket whose vertical stroke runs through both lines.
    EXPECT_EQ(rgb(8 + 14, 5 * kLine + 14), "#000000");
    for (int y = 5 * kLine - 2; y < 6 * kLine + 7; ++y) EXPECT_EQ(rgb(5, y), "#000000") << y;
    EXPECT_EQ(rgb(10, 5 * kLine + 7), "#000000");
    // The column lines run from top to bottom, below the last line too.
    const int h = top()->viewport()->height();
    for (int x : {top()->SepColumn(), top()->OpacityColumn(), top()->OverprintColumn()}) {
        EXPECT_EQ(rgb(x - 2, 0), "#000000");
        EXPECT_EQ(rgb(x - 2, h - 1), "#000000");
    }
    screenshot("lines");
}

// ---- Without a palette -----------------------------------------------------

class NoPalette : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::connectPluginInProcess());
        PluginResetState();
    }
    void TearDown() override { PluginResetState(); }
};

TEST_F(NoPalette, PaletteCallsAreEmptyWithoutAPalette) {
    ASSERT_EQ(gPalette, nullptr);
    spot_notation::setTable("Red 5, Gold 6");
    EXPECT_FALSE(PaletteIsOpen());
    EXPECT_FALSE(PaletteUpdateSepCount());
    ASInt16 index = 3;
    EXPECT_EQ(PaletteGetSelection(true, &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(PaletteGetSelection(false, nullptr), nullptr);
    PaletteInsertLine(0, true);
    PaletteDeleteLine(0, false);
    PaletteRefillLists(false);
    PaletteRedrawSeparations(true);
    PaletteResetIfHidden();
    EXPECT_FALSE(spotIsModified());
    EXPECT_EQ(describeTable(), "Red 5, Gold 6 | 6 0 0");
}

}  // namespace
