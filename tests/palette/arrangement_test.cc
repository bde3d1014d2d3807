// Where an arrangement made in the palette goes: the main window and the
// palette on Qt's offscreen platform over the real host in-process, with
// copies of real documents saved to disk and read back. Each document's
// arrangement stays its own, however it is saved (in front, from behind
// when its tab closes, at quit), and closing the palette loses none.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "entry/reset.h"
#include "host/av/host_av.h"
#include "host/gui/main_window.h"
#include "host/gui/qt_desktop.h"
#include "host/pd/host_pd.h"
#include "host_services/host_services.h"
#include "palette/palette.h"
#include "palette/spot_palette_dlg.h"
#include "table/spot_table.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/combo_choice.h"
#include "tests/support/modal_answers.h"
#include "tests/support/plugin_windows_env.h"
#include "tests/support/test_support.h"

namespace {

namespace ts = testing_support;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new ts::PluginWindowsEnv("arrangement_test", [] { PaletteDestroy(); }));

// The mode combo's items.
constexpr int kAllToProcess = 0;
constexpr int kAllToSpot = 1;

// What the first page of the PDF file `path` stores, one "Name Layer" per
// colour in name order (Layer: the plate number or the layer's name);
// empty when nothing is stored.
std::vector<std::string> storedInFile(const std::string& path) {
    host::pd::Document* doc = host::pd::open(path);
    PDPage page = PDDocAcquirePage(host::pd::handle(doc), 0);
    const CosObj defs = CosDictGet(PDPageGetCosObj(page), ASAtomFromString("TLVA_SpotColor"));
    PDPageRelease(page);
    std::vector<std::string> lines;
    if (CosObjGetType(defs) == CosDict) {
        const ASCallback collect = ASCallbackCreateProto<CosObjEnumProc>(
            [](CosObj key, CosObj entry, void* clientData) -> ASBool {
                const CosObj layer = CosDictGet(entry, ASAtomFromString("Layer"));
                std::string line = ASAtomGetString(CosNameValue(key));
                line += " ";
                line += CosObjGetType(layer) == CosName ? ASAtomGetString(CosNameValue(layer))
                                                        : std::to_string(CosIntegerValue(layer));
                static_cast<std::vector<std::string>*>(clientData)->push_back(line);
                return true;
            });
        CosObjEnum(defs, collect, &lines);
    }
    host::pd::close(doc);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Each colour of the two fixtures converted to process, as stored.
const std::vector<std::string> kSpotsToProcess = {"Gold Process", "Spot1 Process", "Spot2 Process",
                                                  "Teal Process"};
const std::vector<std::string> kTintsToProcess = {"Gold Process", "Half Process", "Mint Process",
                                                  "Rose Process", "Sampled Process"};

class ArrangementTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts::connectPluginInProcess());
        PluginResetState();
        // A window of the test's own: quitting ends a window for good.
        m_desktop = std::make_unique<host::gui::QtDesktop>(true);
        window()->resize(900, 700);
        window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    }
    void TearDown() override {
        PaletteDestroy();
        for (AVDoc doc : std::vector<AVDoc>(host::av::documents())) {
            PDDocClearFlags(AVDocGetPDDoc(doc), PDDocNeedsSave);
            host::av::closeDocument(doc);
        }
        m_desktop.reset();
        host::av::setDesktop(ts::PluginWindowsEnv::desktop());
        PluginResetState();
    }

    host::gui::MainWindow* window() const { return m_desktop->mainWindow(); }

    // A copy of the fixture `name`.pdf in the test's folder, opened in the
    // window; it comes to the front.
    AVDoc open(const std::string& name) {
        std::filesystem::copy_file(ts::fixture(name + ".pdf"), file(name),
                                   std::filesystem::copy_options::overwrite_existing);
        return host::av::openDocument(file(name));
    }
    std::string file(const std::string& name) const { return m_dir.file(name + ".pdf"); }

    // Extensions > Telva Spot Colors, then `mode` chosen in the palette's
    // combo as a person chooses it.
    static void arrange(int mode) {
        std::string why;
        ASSERT_TRUE(host::av::runMenuItem("Extensions", "TLVA:SpotColor", &why)) << why;
        ASSERT_TRUE(PaletteIsOpen());
        ts::chooseComboItem(gPalette->ModeCombo(), mode);
    }

    void activateWindow() {
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }
    // A key with Ctrl, pressed in the main window.
    void ctrlKey(Qt::Key key) {
        activateWindow();
        // The palette closed took the focus with it; the window is active.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window(), key, Qt::ControlModifier);
    }
    static bool needsSave(AVDoc doc) {
        return host::pd::flags(host::av::pdDocument(doc)) & PDDocNeedsSave;
    }

    ts::TempDir m_dir;
    std::unique_ptr<host::gui::QtDesktop> m_desktop;
};

// B arranged, then A in front arranged: B saved from behind its tab as it
// closes, or both at quit. Each file holds its own colours as arranged,
// and A keeps its mark until its own save.
TEST_F(ArrangementTest, ADocumentSavedFromBehindTheFrontKeepsItsOwnArrangement) {
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "at quit" : "closing the background tab");
        if (quit) {
            TearDown();
            SetUp();
        }
        const AVDoc b = open("tints");
        arrange(kAllToProcess);
        const AVDoc a = open("spots");
        arrange(kAllToProcess);
        ASSERT_TRUE(spotIsModified());
        ASSERT_TRUE(needsSave(a));
        ASSERT_TRUE(needsSave(b));
        {
            ts::ModalAnswers answers(ts::click(QMessageBox::Save));
            if (quit) {
                ctrlKey(Qt::Key_Q);
                ASSERT_EQ(answers.texts.size(), 2u);
            } else {
                QTabBar* bar = window()->tabs()->tabBar();
                QTest::mouseClick(bar->tabButton(0, QTabBar::RightSide), Qt::LeftButton);
                ASSERT_EQ(answers.texts.size(), 1u);
                EXPECT_NE(answers.texts[0].find("tints.pdf"), std::string::npos);
            }
        }
        EXPECT_EQ(storedInFile(file("tints")), kTintsToProcess);
        if (quit) {
            EXPECT_EQ(storedInFile(file("spots")), kSpotsToProcess);
            continue;
        }
        ASSERT_EQ(host::av::documents(), std::vector<AVDoc>{a});
        EXPECT_TRUE(spotIsModified());
        EXPECT_TRUE(needsSave(a));
        QTRY_COMPARE(window()->tabs()->tabText(0), QString("spots.pdf*"));
        ctrlKey(Qt::Key_S);
        EXPECT_EQ(storedInFile(file("spots")), kSpotsToProcess);
    }
}

// Arranged, then the palette closed: the document stays modified, Ctrl+S
// stores the arrangement (also after another document came to the front
// meanwhile), and Ctrl+W asks before an arrangement not saved is lost.
TEST_F(ArrangementTest, ClosingThePaletteKeepsTheArrangementPending) {
    for (const bool switched : {false, true}) {
        SCOPED_TRACE(switched ? "another document in front meanwhile" : "saved at once");
        const AVDoc a = open("spots");
        arrange(kAllToProcess);
        gPalette->close();
        ASSERT_FALSE(PaletteIsOpen());
        EXPECT_TRUE(needsSave(a));
        QTRY_COMPARE(window()->tabs()->tabText(0), QString("spots.pdf*"));
        if (switched) {
            const AVDoc other = open("plain");
            host::av::setFront(a);
            host::av::closeDocument(other);
            EXPECT_TRUE(needsSave(a));
        }
        ctrlKey(Qt::Key_S);
        EXPECT_EQ(window()->statusBar()->currentMessage(),
                  QString("Saved %1").arg(QString::fromStdString(file("spots"))));
        EXPECT_EQ(storedInFile(file("spots")), kSpotsToProcess);
        EXPECT_FALSE(needsSave(a));

        // Arranged again and closed: closing the document asks.
        arrange(kAllToSpot);
        gPalette->close();
        {
            ts::ModalAnswers answers(ts::click(QMessageBox::Cancel));
            ctrlKey(Qt::Key_W);
            EXPECT_EQ(answers.texts.size(), 1u);
        }
        ASSERT_EQ(host::av::documents(), std::vector<AVDoc>{a});
        {
            ts::ModalAnswers answers(ts::click(QMessageBox::Save));
            ctrlKey(Qt::Key_W);
            EXPECT_EQ(answers.texts.size(), 1u);
        }
        EXPECT_TRUE(host::av::documents().empty());
        // Every colour back on a spot plate of its own.
        std::vector<std::string> plates;
        for (const std::string& line : storedInFile(file("spots")))
            if (line.find_first_of("5678") == line.size() - 1) plates.push_back(line);
        EXPECT_EQ(plates.size(), 4u);
    }
}

}  // namespace
