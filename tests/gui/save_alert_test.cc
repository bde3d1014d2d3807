// The window's File > Save on a document whose file, or whose folder, is
// read-only: the save is refused, the file stays as it was, and the
// window's alert says which.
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
#include <vector>

#include "host/av/host_av.h"
#include "host/gui/main_window.h"
#include "host/gui/qt_desktop.h"
#include "tests/support/offscreen_app.h"
#include "tests/support/test_support.h"

namespace {

TEST(SaveAlert, SavingAReadOnlyFileOrIntoAReadOnlyFolderIsRefusedAndTheAlertSaysWhich) {
    testing_support::OffscreenApp app("save_alert_test");
    host::av::installTables();
    host::gui::QtDesktop desktop(false);
    host::gui::MainWindow* window = desktop.mainWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    testing_support::TempDir dir;
    const std::string readOnly = dir.file("read_only.pdf");
    std::filesystem::copy_file(testing_support::fixture("app_one_page.pdf"), readOnly);
    std::filesystem::permissions(readOnly, std::filesystem::perms(0444));
    const std::string folder = dir.file("locked");
    std::filesystem::create_directory(folder);
    const std::string inFolder = folder + "/doc.pdf";
    std::filesystem::copy_file(testing_support::fixture("app_one_page.pdf"), inFolder);
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
    const struct {
        std::string file;
        QString says;
    } cases[] = {{readOnly, "File is read-only"}, {inFolder, "Folder is read-only"}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string before = testing_support::readFile(c.file);
        host::av::openDocument(c.file);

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
        EXPECT_TRUE(alert.contains(c.says)) << alert.toStdString();
        EXPECT_EQ(testing_support::readFile(c.file), before);
        host::av::closeDocument(host::av::front());
    }
    EXPECT_EQ(testing_support::listing(folder), std::vector<std::string>{"doc.pdf"});
    host::av::resetForTests();
}

}  // namespace
