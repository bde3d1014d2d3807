// The Separations panel over the real host in process, the plug-in linked
// in, on the plates fixture: the rows and their coverage, a plate hidden
// or shown alone in the view, the palette's merges, conversions to process
// and varnish followed at once, and an overprinting varnish over a spot
// patch.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <string>

#include "entry/reset.h"
#include "host/av/host_av.h"
#include "host/gui/main_window.h"
#include "host/gui/page_view.h"
#include "host/gui/qt_desktop.h"
#include "host/gui/separations_panel.h"
#include "palette/palette.h"
#include "table/spot_table.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/plugin_windows_env.h"
#include "tests/support/test_support.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new testing_support::PluginWindowsEnv("separations_panel_test", [] { PaletteDestroy(); }));

// Each patch of the fixture is 100 x 100 points of a page of 500 x 350.
constexpr double kPatch = 100.0 * 100 / (500 * 350) * 100;

class SeparationsPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::connectPluginInProcess());
        PluginResetState();
        m_main = testing_support::PluginWindowsEnv::desktop()->mainWindow();
        m_main->resize(1200, 800);
        m_main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_main));
        m_doc = host::av::openDocument(testing_support::fixture("plates.pdf"));
        m_view = m_main->pageView(m_doc);
        m_view->setZoom(1.0);
        m_panel = m_main->separationsPanel();
        // The panel lives as long as the window: each case starts from what a
        // fresh window shows (the plate alone in grey).
        m_panel->setSoloGrey(true);
        if (!m_main->separationsAction()->isChecked()) m_main->separationsAction()->trigger();
        settle();
    }
    void TearDown() override {
        if (m_main->separationsAction()->isChecked()) m_main->separationsAction()->trigger();
        PaletteDestroy();
        spotSetModified(false);
        for (AVDoc doc : std::vector<AVDoc>(host::av::documents())) host::av::closeDocument(doc);
        PluginResetState();
    }

    // Until the pages in view are rendered as the panel shows them.
    void settle() {
        QApplication::processEvents();
        m_view->viewport()->repaint();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                m_view->viewport()->repaint();
                return m_panel->settled() && m_panel->rowCount() > 0;
            },
            20000));
        QApplication::processEvents();
    }
    int row(const std::string& name) const {
        for (int r = 0; r < m_panel->rowCount(); ++r)
            if (m_panel->rowName(r).toStdString() == name) return r;
        return -1;
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (int r = 0; r < m_panel->rowCount(); ++r)
            out.push_back(m_panel->rowName(r).toStdString());
        return out;
    }
    double coverage(const std::string& name) const { return m_panel->rowCoverage(row(name)); }
    // The colour the view shows at the point (x, y) of the page's space.
    QColor shown(double x, double y) {
        m_view->viewport()->repaint();
        const QImage image = m_view->viewport()->grab().toImage();
        const QPointF at = m_view->pageToView(0, QPointF(x, 350 - y)) * image.devicePixelRatio();
        return image.pixelColor(at.toPoint());
    }
    QPointF device(double x, double y) const { return m_view->pageToView(0, QPointF(x, 350 - y)); }
    // What the palette's edit of the number column does.
    void typeLayer(const char* name, const char* text) {
        const ASInt16 i = spotIndexOfName(name, &sepList);
        ASSERT_GE(i, 0) << name;
        SpotNode_t* node = spotListNth(i, &sepList);
        SpotColor_t copy = node->rec;
        ASSERT_TRUE(spotParseLayer(text, &copy));
        copy.merged = spotLayerTaken(&copy) ? 1 : 0;
        spotUpdate(i, node, &copy);
        PaletteRedrawSeparations(true);
    }

    host::gui::MainWindow* m_main = nullptr;
    host::gui::PageView* m_view = nullptr;
    host::gui::SeparationsPanel* m_panel = nullptr;
    AVDoc m_doc = nullptr;
};

TEST_F(SeparationsPanelTest, ListsThePagesPlatesProcessFirstWithTheirCoverage) {
    EXPECT_EQ(rows(), (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "Gold",
                                                "Silver", "Teal", "Varnish"}));
    for (const char* name : {"Cyan", "Gold", "Silver", "Teal"})
        EXPECT_NEAR(coverage(name), kPatch, 0.3) << name;
    EXPECT_NEAR(coverage("Magenta"), 0, 0.01);
    EXPECT_NEAR(coverage("Varnish"), 100.0 * 40 / 350 * 100 / 500, 0.3);
    // Without the palette's word, the varnish is an ink like any other.
    EXPECT_NEAR(m_panel->pageMaxTac(), 200, 0.5);
    EXPECT_GT(m_panel->coveragePpi(), 0);
    EXPECT_TRUE(m_main->overprintAction()->isChecked());  // on while the panel shows
    QDir().mkpath(PDFHOST_SCREENSHOT_DIR);
    EXPECT_TRUE(m_main->grab().save(QString(PDFHOST_SCREENSHOT_DIR) + "/separations_panel.png"));
}

TEST_F(SeparationsPanelTest, TellsTheTintsUnderThePointerAndFlagsTotalsAboveTheLimit) {
    EXPECT_EQ(m_panel->tacLimit(), 300);  // the setting's default
    QTest::mouseMove(m_view->viewport(), device(120, 100).toPoint());
    const QString text = m_panel->pointerLabel()->text();
    EXPECT_TRUE(text.contains("Gold 100 %")) << text.toStdString();
    EXPECT_TRUE(text.contains("Varnish 100 %")) << text.toStdString();
    EXPECT_TRUE(text.contains("total 200 %")) << text.toStdString();

    const QColor gold = shown(70, 100), both = shown(120, 100);
    m_panel->setTacLimit(150);
    m_panel->setTacHighlight(true);
    EXPECT_EQ(shown(120, 100), QColor(0, 0xd0, 0));  // 200 % flagged
    EXPECT_EQ(shown(70, 100), gold);                 // 100 % as it was
    m_panel->setTacHighlight(false);
    EXPECT_EQ(shown(120, 100), both);
    m_panel->setTacLimit(300);
}

TEST_F(SeparationsPanelTest, HidingAPlateWhitensWhatOnlyItPaintsAndShowOnlyShowsItAlone) {
    const QColor silver = shown(250, 100), gold = shown(70, 100);
    EXPECT_LT(silver.red(), 240);
    EXPECT_LT(gold.blue(), 60);
    m_panel->setRowShown(row("Silver"), false);
    EXPECT_EQ(shown(250, 100), QColor(Qt::white));
    EXPECT_EQ(shown(70, 100), gold);  // Gold's patch as it was
    m_panel->setRowShown(row("Silver"), true);
    EXPECT_EQ(shown(250, 100), silver);

    // Gold alone, in grey: full tint is black, the rest of the page white.
    m_panel->list()->setFocus();
    m_panel->list()->setCurrentItem(m_panel->list()->topLevelItem(row("Gold")));
    QTest::keyClick(m_panel->list(), Qt::Key_Return);
    EXPECT_EQ(m_panel->soloRow(), row("Gold"));
    EXPECT_LT(shown(70, 100).lightness(), 10);
    EXPECT_EQ(shown(250, 100), QColor(Qt::white));
    EXPECT_EQ(shown(100, 250), QColor(Qt::white));  // Cyan's patch
    m_panel->setSoloGrey(false);
    EXPECT_EQ(shown(70, 100), gold);  // in its ink's colour
    QTest::keyClick(m_panel->list(), Qt::Key_Return);
    EXPECT_EQ(m_panel->soloRow(), -1);
    EXPECT_EQ(shown(250, 100), silver);

    // Space hides the current plate, Escape shows every plate again.
    QTest::keyClick(m_panel->list(), Qt::Key_Space);
    EXPECT_FALSE(m_panel->rowShown(row("Gold")));
    QTest::keyClick(m_panel->list(), Qt::Key_Escape);
    EXPECT_TRUE(m_panel->rowShown(row("Gold")));
}

TEST_F(SeparationsPanelTest, FollowsThePalettesMergesConversionsAndVarnish) {
    PaletteShow();
    ASSERT_NE(gPalette, nullptr);
    settle();
    // Gold's plate number, taken by Silver: Silver prints on Gold's plate.
    const ASInt16 gold = spotIndexOfName("Gold", &sepList);
    ASSERT_GE(gold, 0);
    const std::string number = std::to_string(spotListNth(gold, &sepList)->rec.number);
    typeLayer("Silver", number.c_str());
    settle();
    EXPECT_EQ(row("Silver"), -1);
    EXPECT_NEAR(coverage("Gold"), 2 * kPatch, 0.5);
    EXPECT_NE(shown(250, 100), QColor(Qt::white));
    m_panel->setRowShown(row("Gold"), false);
    EXPECT_EQ(shown(250, 100), QColor(Qt::white));  // Silver went with Gold's plate
    m_panel->setRowShown(row("Gold"), true);

    // Teal (0.8 0 0.4 0.1) printed in process colours.
    spotMoveToProcess(spotIndexOfName("Teal", &sepList), kSpotIndexEnd);
    settle();
    EXPECT_EQ(row("Teal"), -1);
    EXPECT_NEAR(coverage("Cyan"), kPatch * 1.8, 0.5);
    EXPECT_NEAR(coverage("Yellow"), kPatch * 0.4, 0.5);
    EXPECT_NEAR(coverage("Black"), kPatch * 0.1, 0.5);

    // Varnish made the varnish plate: marked, and hidden like any plate.
    const ASInt16 v = spotIndexOfName("Varnish", &sepList);
    spotUseVarnish(v, spotListNth(v, &sepList));
    settle();
    ASSERT_GE(row("Varnish"), 0);
    EXPECT_TRUE(m_panel->list()->topLevelItem(row("Varnish"))->text(1).contains("varnish"));
    const QColor over = shown(180, 100);
    EXPECT_NE(over, QColor(Qt::white));
    m_panel->setRowShown(row("Varnish"), false);
    EXPECT_EQ(shown(180, 100), QColor(Qt::white));
}

TEST_F(SeparationsPanelTest, AnOverprintingVarnishShowsThePatchUnderIt) {
    std::vector<double> tints;
    double total = 0;
    ASSERT_TRUE(m_panel->tintsAt(device(120, 100), &tints, &total));
    EXPECT_NEAR(tints[std::size_t(row("Gold"))], 100, 1);
    EXPECT_NEAR(tints[std::size_t(row("Varnish"))], 100, 1);
    const QColor both = shown(120, 100);
    EXPECT_LT(both.blue(), 60);  // Gold's yellow shows through
    EXPECT_GT(both.red(), 150);
    EXPECT_NE(both, shown(70, 100));  // and the varnish over it

    // Without overprint preview the varnish knocks the patch out.
    m_main->overprintAction()->trigger();
    EXPECT_FALSE(m_panel->overprint());
    settle();
    ASSERT_TRUE(m_panel->tintsAt(device(120, 100), &tints, &total));
    EXPECT_NEAR(tints[std::size_t(row("Gold"))], 0, 1);
    EXPECT_NEAR(tints[std::size_t(row("Varnish"))], 100, 1);
    EXPECT_EQ(shown(120, 100), shown(180, 100));  // the varnish alone
    m_main->overprintAction()->trigger();
    settle();
    EXPECT_EQ(shown(120, 100), both);
}

}  // namespace
