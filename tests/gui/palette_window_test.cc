// The palette as a person first meets it: the real plug-in module loaded by
// the host's loader from the plug-in folder, a document opened in the main
// window, and the palette opened from the "Extensions" menu. The picture of
// the main window with the palette over it is saved for a person to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/gui/main_window.h"
#include "host/gui/page_view.h"
#include "host/gui/qt_desktop.h"
#include "tests/support/offscreen_app.h"
#include "tests/support/page_view_wait.h"
#include "tests/support/test_support.h"

namespace {

// The floating tool window the plug-in gave the host, or null.
QWidget* findPalette(const QWidget* main) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible() && w->windowFlags().testFlag(Qt::Tool)) return w;
    return nullptr;
}

TEST(PaletteWindow, OpensFromTheMenuOverTheDocument) {
    testing_support::TempDir config;  // the plug-in writes its preferences at quit
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    testing_support::OffscreenApp app("palette_window_test");
    host::gui::QtDesktop desktop(true);
    host::gui::MainWindow* main = desktop.mainWindow();
    main->resize(1000, 760);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));

    host::av::resetForTests();  // as at start, when run again in the same process
    host::av::installTables();
    ASSERT_NE(host::loadPlugin(testing_support::pluginDir() + "/TLVA_SpotColors.so", stderr),
              nullptr);
    AVDoc doc = host::av::openDocument(testing_support::fixture("spots.pdf"));
    main->pageView(doc)->setZoom(0.75);  // the whole first page in view
    std::string why;
    ASSERT_TRUE(host::av::runMenuItem("Extensions", "TLVA:SpotColor", &why)) << why;
    QCoreApplication::processEvents();

    QWidget* palette = findPalette(main);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->windowTitle(), "Telva Spot Colors");
    EXPECT_TRUE(testing_support::waitForPages(main->pageView(doc)));

    // The palette floats over the window, as on screen; the offscreen
    // platform grabs each top-level window alone.
    QImage picture = main->grab().toImage();
    {
        QPainter painter(&picture);
        painter.drawPixmap(palette->geometry().topLeft() - main->geometry().topLeft(),
                           palette->grab());
    }
    QDir().mkpath(PDFHOST_SCREENSHOT_DIR);
    EXPECT_TRUE(picture.save(QString(PDFHOST_SCREENSHOT_DIR) + "/palette_over_document.png"));

    host::av::quit();
    host::av::shutdown();
    EXPECT_EQ(findPalette(main), nullptr);  // gone at quit
}

}  // namespace
