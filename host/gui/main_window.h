// pdfhost's main window: a tab per open document (the current tab is the
// front document), the menus "File", "Extensions" and "Help" built from
// host::av's menu model, a "View" menu and tool bar for the zoom, and a
// status bar with the page (a field to go to another) and the zoom.
//
// The window follows host::av: documents opened, closed or brought to the
// front from anywhere (the command line, a plug-in) show here, and what the
// user does here goes through host::av, so notification 2 is sent.
//
// The window's shortcuts work from every window of the program (the
// plug-ins' floating windows too), and each command's enabled state is kept
// right as documents come and go, so a shortcut works before its menu was
// ever opened. The page view's keys (Page Up/Down, Space, the arrows,
// Home/End) work from the plug-ins' windows too: Page Up and Page Down
// always go to the front page view, the others when the window's own
// control leaves them (a text field keeps its Home and End, a list its
// arrows); Ctrl+G makes the main window active, so that the page number is
// typed into its field. Closing a document or quitting with unsaved changes asks
// first: save, discard or cancel. Files opened here are remembered (the
// last ten, for File > Open Recent) in pdfhost's settings under the user's
// configuration folder, with the window's size and place at quit, which
// the next window takes; PDF files dropped on the window are opened.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <string>

#include "api/pi_types.h"
#include "host/gui/host_gui.h"

class QAction;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QTabWidget;
class QTimer;

namespace host::gui {

class PageView;
class SeparationsPanel;

// The property that marks a plug-in's floating window (set when the host
// adopts it): the page keys pressed in it go to the front page view.
inline constexpr char kPlugInWindowProperty[] = "pdfhostPlugInWindow";

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    // A new main window, for the desktop (host/gui/qt_desktop.h).
    static MainWindow* make();

    // host::av's changes, from the desktop. What the desktop and pdfhost's
    // command line call is virtual: pdfhost has the window from its
    // rendering module (host/gui/render_module.h) and calls it through its
    // table.
    virtual void addDocument(AVDoc doc);
    virtual void removeDocument(AVDoc doc);
    virtual void showFront(AVDoc doc);

    // The page view of an open document; null when it has no tab.
    PageView* pageView(AVDoc doc) const;
    QTabWidget* tabs() const { return m_tabs; }
    QLineEdit* pageField() const { return m_pageField; }
    SeparationsPanel* separationsPanel() const { return m_separations; }
    QAction* separationsAction() const { return m_separationsAction; }
    QAction* overprintAction() const { return m_overprintAction; }

    // The remembered files, the latest first; at most ten.
    QStringList recentFiles() const;
    // Puts `path` first among them.
    void remember(const QString& path);
    // The settings file that keeps them.
    static QString settingsPath();

    // Opens `path` as host::av::openDocument does; a file that needs a
    // password is opened once the user has typed it (asked again while it
    // is not the right one). Raises what the open raised, pdErrNeedsPassword
    // when the user cancelled.
    virtual AVDoc openAskingPassword(const std::string& path);

public slots:
    void openFile();
    // Opens `path`, or brings its tab to the front when it is open already.
    void openPath(const QString& path);
    void saveDocument();
    void saveDocumentAs();
    void printToPostScript();
    // Writes the front document's ink report that the plug-ins give: CSV
    // for a name ending in ".csv", else JSON.
    void exportInkReport();
    void closeDocument();
    void quitApplication();
    void zoomIn();
    void zoomOut();
    void actualSize();
    void fitWidth();
    void goToPageField();
    // The next (previous) document's tab, round from the last to the first.
    void nextTab();
    void previousTab();
    // `msg` in the status bar, for as long as the window's own messages.
    virtual void showStatusMessage(const QString& msg);
    // Shows unsaved changes made by a plug-in: the views and the titles.
    void refreshViews();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void bringTabToFront(int index);
    void closeTab(int index);
    void updateStatus();
    void updateTitles();
    void updateActions();
    void goToTypedPage();

private:
    void buildActions();
    void buildMenus();
    void fillMenu(QMenu* menu, const std::string& name);
    void fillRecentMenu();
    void runMenuItem(const std::string& menu, const std::string& item);
    PageView* frontView() const;
    // Asks what to do with the unsaved changes of `doc`, if it has any;
    // true when it may close (saved or discarded), false to keep it.
    bool mayClose(AVDoc doc);
    // Whether `doc` is being printed, which its save, close or print must
    // wait for (then the user is told so).
    bool busyPrinting(AVDoc doc);
    // Closes `doc` once its unsaved changes are dealt with.
    void closeAsked(AVDoc doc);
    // Runs `f`; a host error is reported as an error alert. Returns whether
    // `f` ended without one.
    template <class F>
    bool attempt(const QString& what, F&& f);
    void stepTab(int step);
    // Says that `path` could not be saved (`why`: read-only file or folder)
    // and asks whether to save it elsewhere; true for Save As.
    bool offerSaveAs(const QString& path, ASErrorCode why);
    // A key pressed in a plug-in's window, at `receiver`: true when it went
    // to the front page view instead (see the class comment).
    bool routePlugInKey(QObject* receiver, QKeyEvent* key);

    QStackedWidget* m_stack;
    QLabel* m_empty;
    QTabWidget* m_tabs;
    QLabel* m_pageLabel;
    QLineEdit* m_pageField;
    // The print dialog's last choices (the LanguageLevel; the page range is
    // chosen anew for each document).
    PrintOptions m_printOptions;
    // The document a print job is reading, while it runs: it is neither
    // saved nor closed meanwhile.
    AVDoc m_printing = nullptr;
    QLabel* m_pageCount;
    QLabel* m_zoomLabel;
    QTimer* m_watch;
    QMenu* m_recentMenu = nullptr;
    // The window's own commands; those in `m_needDocument` need a document.
    QList<QAction*> m_fileActions;
    QList<QAction*> m_viewActions;
    QList<QAction*> m_needDocument;
    bool m_following = false;  // host::av's change under way: tab signals are ours
    bool m_quitting = false;   // every document's unsaved changes were dealt with
    SeparationsPanel* m_separations;
    QAction* m_separationsAction;
    QAction* m_overprintAction;
    bool m_overprintBefore = false;  // overprint preview before the panel was shown
    void followSeparations();
};

}  // namespace host::gui
