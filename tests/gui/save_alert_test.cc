// The window's File > Save on a document whose file is read-only: the save
// is refused, the file stays as it was, and the window's alert says why.
// A windowed desktop on the offscreen platform, so that the alert is a real
// message box, read and dismissed as a person would.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>

#include "host/av/host_av.h"
#include "host/gui/main_window.h"
#include "host/gui/qt_desktop.h"
#include "tests/support/offscreen_app.h"
#include "tests/support/test_support.h"

namespace {

TEST(SaveAlert, SavingAReadOnlyFileIsRefusedAndTheAlertSaysSo) {
    testing_support::OffscreenApp app("save_alert_test");
    host::av::installTables();
    host::gui::QtDesktop desktop(false);
    host::gui::MainWindow* window = desktop.mainWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    testing_support::TempDir dir;
    const std::string file = dir.file("read_only.pdf");
    std::filesystem::copy_file(testing_support::fixture("app_one_page.pdf"), file);
    std::filesystem::permissions(file, std::filesystem::perms(0444));
    const std::string before = testing_support::readFile(file);
    host::av::openDocument(file);

    // File > Save, from the menu as it shows with the document open.
    QAction* save = nullptr;
    for (QAction* menu : window->menuBar()->actions()) {
        if (!menu->menu()) continue;
        emit menu->menu()->aboutToShow();
        for (QAction* a : menu->menu()->actions())
            if (a->shortcut() == QKeySequence(QKeySequence::Save)) save = a;
    }
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isEnabled());

    QString alert;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            alert = box->text();
            box->accept();
        }
    });
    reader.start(10);
    save->trigger();
    reader.stop();
    EXPECT_TRUE(alert.contains("read-only", Qt::CaseInsensitive)) << alert.toStdString();
    EXPECT_EQ(testing_support::readFile(file), before);
    host::av::resetForTests();
}

}  // namespace
