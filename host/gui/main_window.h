// pdfhost's main window: a tab per open document (the current tab is the
// front document), the menus "File", "Extensions" and "Help" built from
// host::av's menu model each time they open, and a tool bar for the zoom.
//
// The window follows host::av: documents opened, closed or brought to the
// front from anywhere (the command line, a plug-in) show here, and what the
// user does here goes through host::av, so notification 2 is sent.
#pragma once

#include <QMainWindow>
#include <string>

#include "api/pi_types.h"

class QLabel;
class QMenu;
class QStackedWidget;
class QTabWidget;

namespace host::gui {

class PageView;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    // host::av's changes, from the desktop.
    void addDocument(AVDoc doc);
    void removeDocument(AVDoc doc);
    void showFront(AVDoc doc);

    // The page view of an open document; null when it has no tab.
    PageView* pageView(AVDoc doc) const;
    QTabWidget* tabs() const { return m_tabs; }

public slots:
    void openFile();
    void saveDocument();
    void saveDocumentAs();
    void printToPostScript();
    void closeDocument();
    void quitApplication();
    void zoomIn();
    void zoomOut();
    void fitWidth();
    // Shows unsaved changes made by a plug-in in every view.
    void refreshViews();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void bringTabToFront(int index);
    void closeTab(int index);
    void updateStatus();

private:
    void buildMenus();
    void fillMenu(QMenu* menu, const std::string& name);
    void runMenuItem(const std::string& menu, const std::string& item);
    PageView* frontView() const;
    // Runs `f`; a host error is reported as an error alert.
    template <class F>
    void attempt(const QString& what, F&& f);

    QStackedWidget* m_stack;
    QLabel* m_empty;
    QTabWidget* m_tabs;
    QLabel* m_pageLabel;
    QLabel* m_zoomLabel;
    bool m_following = false;  // host::av's change under way: tab signals are ours
};

}  // namespace host::gui
