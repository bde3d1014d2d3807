/*
 * Runs a window that keeps its tabs, titles, menus and status bar in step with the documents
 * host::av holds. Which document is in front is decided there: a tab the user picks becomes a
 * request to host::av, while addDocument, showFront and removeDocument change the tabs with
 * m_following set, so that their own changes are not sent back as requests. Commands that can fail
 * run through attempt, which turns exceptions into alerts. While a job prints, m_printing names
 * its document, and saving or closing that one is refused. An application-wide event filter hands
 * some keys from plug-in windows to the front page view.
 */
#include "host/gui/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <set>

#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/gui/host_gui.h"
#include "host/gui/page_view.h"
#include "host/gui/report_amend.h"
#include "host/gui/separations_panel.h"
#include "host/gui/settings_file.h"
#include "host/pd/host_pd.h"

namespace host::gui {
namespace {

// The window's panel, for the plug-ins' arrangements of plates.
QPointer<SeparationsPanel> gSeparations;

constexpr int kInitialWidth = 1000;
constexpr int kInitialHeight = 760;
// With ten at most, each entry of the Open Recent menu has a digit of its own as mnemonic.
constexpr int kRecentFiles = 10;
constexpr int kMessageMs = 15000;  // how long a status message stays
// How often the titles look at the documents' needs-save flags, which
// plug-ins set without telling the window.
constexpr int kWatchMs = 250;
const char kRecentKey[] = "recent/files";
// The window's size and place, as QWidget::saveGeometry gives them.
const char kGeometryKey[] = "window/geometry";

// A print job of this many pages or more shows its progress, with Cancel,
// from its start; a shorter one is over before a dialog could be read (at
// well under a millisecond a page, unless pages are flattened).
constexpr int kProgressPages = 100;

QString filePath(AVDoc doc) {
    return QString::fromStdString(host::pd::filePath(host::av::pdDocument(doc)));
}

QString fileName(AVDoc doc) { return QFileInfo(filePath(doc)).fileName(); }

// Read by the title timer as well as before a close. A document whose flags cannot be read counts
// as unmodified, so mayClose then asks nothing.
bool isModified(AVDoc doc) {
    try {
        return host::pd::flags(host::av::pdDocument(doc)) & PDDocNeedsSave;
    } catch (const HostError&) {
        return false;  // the document is going away
    }
}

// The name as titles show it: with a mark while there are unsaved changes.
QString title(AVDoc doc) { return fileName(doc) + (isModified(doc) ? "*" : ""); }

// Menu titles are shown as given: an ampersand is not a mnemonic.
QString menuText(const std::string& title) {
    // Qt shows a doubled ampersand as one: "Dots & Lines" is passed as "Dots && Lines".
    return QString::fromStdString(title).replace('&', "&&");
}

// The form in which two paths are compared. The canonical path resolves links, so a link and its
// target come out equal; it is empty for a file that does not exist, and the absolute path then
// stands in.
QString samePath(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// Addresses that are not local files are dropped, and null data gives an empty list, so callers
// need only test for emptiness.
QStringList localFiles(const QMimeData* data) {
    QStringList files;
    if (data && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

}  // namespace

// The order of the steps matters. buildActions fills the lists the toolbar and menus draw on, the
// separations panel must exist before its toggle action can be put in the View menu, and both page
// field and actions must be there before updateActions and updateStatus touch them.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      m_stack(new QStackedWidget(this)),
      m_empty(new QLabel(tr("No document is open.\nChoose File \u2192 Open\u2026 to open a PDF, "
                            "or drop one here."),
                         m_stack)),
      m_tabs(new QTabWidget(m_stack)),
      m_pageLabel(new QLabel(tr("Page"), this)),
      m_pageField(new QLineEdit(this)),
      m_pageCount(new QLabel(this)),
      m_zoomLabel(new QLabel(this)),
      m_watch(new QTimer(this)) {
    setWindowTitle(tr("pdfhost"));
    resize(kInitialWidth, kInitialHeight);
    // Where the last run left it; what is not a geometry Qt wrote leaves
    // the first size (Qt also brings a place on no screen back onto one).
    const QVariant geometry = readSetting(settingsPath(), kGeometryKey);
    if (geometry.typeId() == QMetaType::QByteArray) restoreGeometry(geometry.toByteArray());
    setAcceptDrops(true);

    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setAutoFillBackground(true);
    QPalette pal = m_empty->palette();
    pal.setColor(QPalette::Window, QColor(0x52, 0x56, 0x5c));
    pal.setColor(QPalette::WindowText, QColor(0xe6, 0xe8, 0xeb));
    m_empty->setPalette(pal);
    m_tabs->setDocumentMode(true);
    m_tabs->setTabsClosable(true);
    m_tabs->setMovable(false);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_tabs);
    setCentralWidget(m_stack);
    // Sent for changes the program makes as well as for the user's clicks; bringTabToFront tells
    // them apart by m_following.
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindow::bringTabToFront);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &MainWindow::closeTab);

    buildActions();
    m_separations = new SeparationsPanel(this);
    m_separations->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, m_separations);
    m_separations->hide();
    m_separationsAction = m_separations->toggleViewAction();
    m_separationsAction->setText(tr("&Separations"));
    m_separationsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    m_separationsAction->setShortcutContext(Qt::ApplicationShortcut);
    addAction(m_separationsAction);
    m_overprintAction = new QAction(tr("&Overprint Preview"), this);
    m_overprintAction->setCheckable(true);
    m_overprintAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Y));
    m_overprintAction->setShortcutContext(Qt::ApplicationShortcut);
    addAction(m_overprintAction);
    connect(m_separations, &QDockWidget::visibilityChanged, this, [this] {
        // Overprint preview is on while the panel shows, unless turned off there.
        const bool shown = !m_separations->isHidden();
        // The signal can come without the panel having been opened or closed, for instance when
        // another dock covers it in a tabbed area. isHidden() reports an explicit hide, and the
        // comparison drops calls that change nothing.
        if (shown == m_separations->active()) return;
        if (shown) {
            // The user's own choice is kept while the panel forces the preview on, and is put back
            // when the panel closes: with the preview off before, it goes off again.
            m_overprintBefore = m_overprintAction->isChecked();
            m_overprintAction->setChecked(true);
        } else {
            m_overprintAction->setChecked(m_overprintBefore);
        }
        // setChecked sends toggled only when the state changes. With the preview already on,
        // opening the panel would otherwise not reach followSeparations at all.
        followSeparations();
        if (shown) m_separations->list()->setFocus(Qt::OtherFocusReason);
    });
    connect(m_overprintAction, &QAction::toggled, this, [this] { followSeparations(); });
    // The listener below is a plain function without a window to hold on to, so it finds the panel
    // through this pointer, which turns null when the panel is destroyed.
    gSeparations = m_separations;
    // The panel follows once the plug-in's change is over: one change may
    // publish several times.
    host::av::setPlateInksListener([](AVDoc doc) {
        // Documents whose refresh is queued. Three publishes in one change insert the document
        // once and start one zero-delay timer, which fires when control is back in the event loop.
        // The entry is erased before the panel is told, so that a publish made from then on queues
        // a new refresh.
        static std::set<AVDoc> pending;
        if (!gSeparations || !pending.insert(doc).second) return;
        QPointer<SeparationsPanel> panel = gSeparations;
        QTimer::singleShot(0, panel, [panel, doc] {
            pending.erase(doc);
            if (panel) panel->arrangementChanged(doc);
        });
    });
    QToolBar* view = addToolBar(tr("View"));
    view->setObjectName("viewToolBar");
    view->setMovable(false);
    // Taken by position: Zoom Out, Zoom In, Actual Size and Fit Width are the first four rows for
    // m_viewActions in buildActions. A row put before or among them changes what the toolbar
    // shows.
    view->addActions(m_viewActions.mid(0, 4));

    m_pageField->setObjectName("pageField");
    m_pageField->setAlignment(Qt::AlignRight);
    m_pageField->setFixedWidth(m_pageField->fontMetrics().horizontalAdvance("000000") + 12);
    m_pageField->setToolTip(tr("Go to page (Ctrl+G)"));
    // Keeps letters out and holds back returnPressed for an empty field or a zero. The upper limit
    // is not the document's; goToTypedPage checks the number against the real page count.
    m_pageField->setValidator(new QIntValidator(1, 999999, m_pageField));
    m_pageField->installEventFilter(this);
    connect(m_pageField, &QLineEdit::returnPressed, this, &MainWindow::goToTypedPage);
    m_pageCount->setMinimumWidth(m_pageCount->fontMetrics().horizontalAdvance("of 0000"));
    m_zoomLabel->setMinimumWidth(m_zoomLabel->fontMetrics().horizontalAdvance("0000 %"));
    m_zoomLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusBar()->addPermanentWidget(m_pageLabel);
    statusBar()->addPermanentWidget(m_pageField);
    statusBar()->addPermanentWidget(m_pageCount);
    statusBar()->addPermanentWidget(m_zoomLabel);
    buildMenus();
    updateActions();
    updateStatus();

    connect(m_watch, &QTimer::timeout, this, &MainWindow::updateTitles);
    m_watch->start(kWatchMs);
    // Sees the keys of the plug-ins' windows before and after their
    // controls do (routePlugInKey).
    qApp->installEventFilter(this);
}

// ---- Menus ----------------------------------------------------------------

void MainWindow::buildActions() {
    // One row of the table below: what to show, the slot to call, its shortcuts, and where the
    // action is filed.
    struct Command {
        QString title;
        void (MainWindow::*slot)();
        // The first is the one menus show; the others work as well. Zoom In also takes Ctrl with
        // the equals key, which on many keyboards is the plus key without Shift.
        QList<QKeySequence> keys;
        // True puts the action into m_needDocument, which updateActions greys out while no
        // document is in front.
        bool needsDocument;
        // The list the action is appended to, a member of the window, so the pointer outlives the
        // table.
        QList<QAction*>* into;
    };
    // The order of the rows is used elsewhere: fillMenu takes the first file action for Open, puts
    // Open Recent after it and sets a separator before the last one, Quit. The toolbar takes the
    // first four view actions.
    const Command commands[] = {
        {tr("&Open\u2026"),
         &MainWindow::openFile,
         {QKeySequence(Qt::CTRL | Qt::Key_O)},
         false,
         &m_fileActions},
        {tr("&Save"),
         &MainWindow::saveDocument,
         {QKeySequence(Qt::CTRL | Qt::Key_S)},
         true,
         &m_fileActions},
        {tr("Save &As\u2026"),
         &MainWindow::saveDocumentAs,
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
         true,
         &m_fileActions},
        {tr("&Print to PostScript\u2026"),
         &MainWindow::printToPostScript,
         {QKeySequence(Qt::CTRL | Qt::Key_P)},
         true,
         &m_fileActions},
        {tr("Export &Ink Report\u2026"), &MainWindow::exportInkReport, {}, true, &m_fileActions},
        {tr("&Close"),
         &MainWindow::closeDocument,
         {QKeySequence(Qt::CTRL | Qt::Key_W)},
         true,
         &m_fileActions},
        {tr("&Quit"),
         &MainWindow::quitApplication,
         {QKeySequence(Qt::CTRL | Qt::Key_Q)},
         false,
         &m_fileActions},
        {tr("Zoom &Out"),
         &MainWindow::zoomOut,
         {QKeySequence(Qt::CTRL | Qt::Key_Minus)},
         true,
         &m_viewActions},
        {tr("Zoom &In"),
         &MainWindow::zoomIn,
         {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
         true,
         &m_viewActions},
        {tr("&Actual Size"),
         &MainWindow::actualSize,
         {QKeySequence(Qt::CTRL | Qt::Key_0)},
         true,
         &m_viewActions},
        {tr("Fit &Width"),
         &MainWindow::fitWidth,
         {QKeySequence(Qt::CTRL | Qt::Key_2)},
         true,
         &m_viewActions},
        {tr("&Go to Page\u2026"),
         &MainWindow::goToPageField,
         {QKeySequence(Qt::CTRL | Qt::Key_G)},
         true,
         &m_viewActions},
        {tr("&Next Document"),
         &MainWindow::nextTab,
         {QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
         true,
         &m_viewActions},
        {tr("&Previous Document"),
         &MainWindow::previousTab,
         {QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
         true,
         &m_viewActions},
    };
    for (const Command& c : commands) {
        auto* a = new QAction(c.title, this);
        a->setShortcuts(c.keys);
        // The plug-ins' floating windows are windows of their own: the
        // commands work while one of them is active too.
        a->setShortcutContext(Qt::ApplicationShortcut);
        connect(a, &QAction::triggered, this, c.slot);
        // The window holds the action itself, besides any menu. Its shortcut therefore keeps
        // working while fillMenu has the File menu cleared.
        addAction(a);
        c.into->append(a);
        if (c.needsDocument) m_needDocument.append(a);
    }
    // A child of the window and not of the File menu, so it survives each clearing of that menu
    // and can be added again. Its entries are read when it is about to open, so they show the list
    // as it then stands.
    m_recentMenu = new QMenu(tr("Open &Recent"), this);
    m_recentMenu->setObjectName("OpenRecent");
    connect(m_recentMenu, &QMenu::aboutToShow, this, &MainWindow::fillRecentMenu);
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    QMenu* view = menuBar()->addMenu(tr("&View"));
    QMenu* extensions = menuBar()->addMenu(tr("&Extensions"));
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    // The object names are the untranslated keys by which fillMenu finds a menu in the plug-ins'
    // model; the titles above may be translated, these must not be.
    file->setObjectName("File");
    edit->setObjectName("Edit");
    view->setObjectName("View");
    extensions->setObjectName("Extensions");
    help->setObjectName("Help");
    view->addActions(m_viewActions);
    view->addSeparator();
    view->addAction(m_separationsAction);
    view->addAction(m_overprintAction);
    // Filled now and again each time the menu is about to open, so that items plug-ins add, rename
    // or remove later appear. The View menu is left out, as its contents are fixed.
    for (QMenu* menu : {file, edit, extensions, help}) {
        connect(menu, &QMenu::aboutToShow, this,
                [this, menu] { fillMenu(menu, menu->objectName().toStdString()); });
        fillMenu(menu, menu->objectName().toStdString());
    }
}

// Rebuilds a menu from nothing: for File the window's own commands first, then for any menu the
// items the model lists under `name`.
void MainWindow::fillMenu(QMenu* menu, const std::string& name) {
    // Deletes the actions this menu owns, such as the plug-ins' items and separators. The window's
    // commands belong to the window and are merely taken out.
    menu->clear();
    if (name == "File") {
        menu->addAction(m_fileActions[0]);
        menu->addMenu(m_recentMenu);
        for (qsizetype i = 1; i < m_fileActions.size(); ++i) {
            if (i == m_fileActions.size() - 1) menu->addSeparator();
            menu->addAction(m_fileActions[i]);
        }
        updateActions();
    }
    // The model's items of this menu, submenus filled the same way.
    const std::vector<host::av::MenuInfo> all = host::av::menus();
    // Names already filled. A submenu that names itself or a menu above it would recurse without
    // end; here the second visit returns at once. A submenu reached by two items is thus filled at
    // the first and left empty at the second.
    std::set<std::string> seen;
    std::function<void(QMenu*, const std::string&)> add = [&](QMenu* into, const std::string& n) {
        if (!seen.insert(n).second) return;
        for (const host::av::MenuInfo& m : all) {
            // The search does not stop at a match: when several entries of the model share a name,
            // their items are added one after the other.
            if (m.name != n) continue;
            if (n == "File" && !m.items.empty()) into->addSeparator();
            for (const host::av::MenuItemInfo& item : m.items) {
                if (!item.submenu.empty()) {
                    QMenu* sub = into->addMenu(menuText(item.title));
                    sub->setObjectName(QString::fromStdString(item.submenu));
                    add(sub, item.submenu);
                    continue;
                }
                QAction* a = into->addAction(menuText(item.title));
                a->setObjectName(QString::fromStdString(item.name));
                // Items are run by name, so one without a name has nothing to run and is shown
                // greyed.
                a->setEnabled(!item.name.empty());
                // Both names are copied into the handler. The model's list is local to this
                // function and gone by the time the user picks an item.
                connect(a, &QAction::triggered, this, [this, menuName = n, itemName = item.name] {
                    runMenuItem(menuName, itemName);
                });
            }
        }
    };
    add(menu, name);
    if (menu->isEmpty()) menu->addAction(tr("(none)"))->setEnabled(false);
}

void MainWindow::fillRecentMenu() {
    m_recentMenu->clear();
    const QStringList files = recentFiles();
    for (int i = 0; i < files.size(); ++i) {
        const QString& path = files[i];
        // The mnemonic is the last digit of the position: entries one to nine get 1 to 9, and the
        // tenth gets 10 % 10 = 0. Ampersands in the file name are doubled so that they do not
        // become a second mnemonic.
        QAction* a = m_recentMenu->addAction(
            tr("&%1 %2").arg((i + 1) % 10).arg(QFileInfo(path).fileName().replace('&', "&&")));
        a->setToolTip(path);
        a->setStatusTip(path);
        a->setData(path);
        connect(a, &QAction::triggered, this, [this, path] { openPath(path); });
    }
    if (files.isEmpty()) m_recentMenu->addAction(tr("(none)"))->setEnabled(false);
}

void MainWindow::updateActions() {
    const bool open = host::av::front() != nullptr;
    for (QAction* a : m_needDocument) a->setEnabled(open);
    m_pageField->setEnabled(open);
}

// The views are refreshed after a failure too, since a command may have changed a document before
// it gave up.
void MainWindow::runMenuItem(const std::string& menu, const std::string& item) {
    std::string why;
    if (!host::av::runMenuItem(menu, item, &why)) host::av::alertError(why);
    refreshViews();
}

// ---- Documents ------------------------------------------------------------

MainWindow* MainWindow::make() { return new MainWindow; }

// Adding the first tab makes it current and sends currentChanged; m_following keeps that from
// being taken for the user's choice. The tab is shown here, while showFront does the work of
// moving to it.
void MainWindow::addDocument(AVDoc doc) {
    m_following = true;
    auto* view = new PageView(doc, m_tabs);
    const int index = m_tabs->addTab(view, title(doc));
    m_tabs->setTabToolTip(index, filePath(doc));
    connect(view, &PageView::viewChanged, this, &MainWindow::updateStatus);
    m_stack->setCurrentWidget(m_tabs);
    m_following = false;
    updateActions();
}

// Does nothing for a document without a tab, so a repeated call is harmless.
void MainWindow::removeDocument(AVDoc doc) {
    PageView* view = pageView(doc);
    if (!view) return;
    m_following = true;
    // The panel lets go of the view before it is deleted, or it would be left holding a dead
    // pointer.
    if (m_separations->view() == view) m_separations->setView(nullptr);
    // removeTab takes the page out without deleting it, hence the delete after it. It may also
    // make a neighbour current, a change m_following keeps from going to host::av.
    m_tabs->removeTab(m_tabs->indexOf(view));
    delete view;
    if (m_tabs->count() == 0) m_stack->setCurrentWidget(m_empty);
    m_following = false;
    updateActions();
    updateStatus();
}

// Moves the tabs to `doc` without asking host::av again. When no tab shows it, the current tab
// stays, but actions, titles, status and panel are still brought up to date with the document
// host::av has in front.
void MainWindow::showFront(AVDoc doc) {
    m_following = true;
    if (PageView* view = pageView(doc)) {
        m_tabs->setCurrentWidget(view);
        // The keys move through the pages from the start.
        view->setFocus(Qt::OtherFocusReason);
    }
    m_following = false;
    updateActions();
    updateTitles();
    updateStatus();
    followSeparations();
}

// The tabs themselves are the record of which view shows which document; there is no second map to
// keep in step. Null when no tab shows `doc`.
PageView* MainWindow::pageView(AVDoc doc) const {
    for (int i = 0; i < m_tabs->count(); ++i)
        if (auto* v = qobject_cast<PageView*>(m_tabs->widget(i)); v && v->document() == doc)
            return v;
    return nullptr;
}

PageView* MainWindow::frontView() const { return pageView(host::av::front()); }

// Runs four times a second from m_watch, so tab texts and the window title are set only where they
// differ, which spares Qt a new layout at every tick.
void MainWindow::updateTitles() {
    for (int i = 0; i < m_tabs->count(); ++i)
        if (auto* v = qobject_cast<PageView*>(m_tabs->widget(i))) {
            const QString t = title(v->document());
            if (m_tabs->tabText(i) != t) m_tabs->setTabText(i, t);
            m_tabs->setTabToolTip(i, filePath(v->document()));
        }
    AVDoc doc = host::av::front();
    const QString t = doc ? tr("%1 \u2014 pdfhost").arg(title(doc)) : tr("pdfhost");
    if (windowTitle() != t) setWindowTitle(t);
}

// Turns the user's change of tab into a request to host::av. An index of -1 comes when the last
// tab has gone.
void MainWindow::bringTabToFront(int index) {
    if (m_following || index < 0) return;
    if (auto* view = qobject_cast<PageView*>(m_tabs->widget(index)))
        attempt(tr("cannot bring the document to the front"),
                [&] { host::av::setFront(view->document()); });
}

// Runs `f` and returns true when it came back normally. A HostError is shown by the text of its
// code, another standard exception by its own message, each behind `what`. An `f` that catches an
// error itself therefore counts as a success, and several callers keep a flag of their own for
// that case.
template <class F>
bool MainWindow::attempt(const QString& what, F&& f) {
    try {
        f();
        return true;
    } catch (const HostError& e) {
        host::av::alertError(what.toStdString() + ": " + host::errorText(e.code));
    } catch (const std::exception& e) {
        host::av::alertError(what.toStdString() + ": " + e.what());
    }
    return false;
}

// True when closing may go ahead: nothing to save, saved now, or the user gives the changes up. A
// failed save answers false, so that the document stays open with its changes. Nothing is closed
// here.
bool MainWindow::mayClose(AVDoc doc) {
    if (!isModified(doc)) return true;
    QMessageBox box(QMessageBox::Warning, tr("pdfhost"),
                    tr("Save the changes to \u201c%1\u201d before closing?").arg(fileName(doc)),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName("unsavedChanges");
    box.setInformativeText(tr("%1\nChanges that are not saved are lost.").arg(filePath(doc)));
    box.setDefaultButton(QMessageBox::Save);
    // Escape or closing the box counts as Cancel, the answer that loses nothing.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Save: {
            const QString path = filePath(doc);
            if (!attempt(tr("cannot save %1").arg(path), [&] { host::av::saveDocument(doc); }))
                return false;
            statusBar()->showMessage(tr("Saved %1").arg(path), kMessageMs);
            return true;
        }
        case QMessageBox::Discard:
            return true;
        default:
            return false;
    }
}

// True, with a beep and a message, when `doc` is the one being printed. Null is never busy, so
// closeEvent can pass m_printing itself and get false when no job runs.
bool MainWindow::busyPrinting(AVDoc doc) {
    if (!doc || doc != m_printing) return false;
    host::av::sysBeep();
    statusBar()->showMessage(tr("%1 is being printed").arg(fileName(doc)), kMessageMs);
    return true;
}

// The titles are refreshed whatever the outcome: a save may have removed the mark even though the
// close then failed.
void MainWindow::closeAsked(AVDoc doc) {
    if (busyPrinting(doc)) return;
    if (mayClose(doc)) attempt(tr("cannot close"), [&] { host::av::closeDocument(doc); });
    updateTitles();
}

void MainWindow::closeTab(int index) {
    if (auto* view = qobject_cast<PageView*>(m_tabs->widget(index))) closeAsked(view->document());
}

void MainWindow::openFile() {
    // In the front document's folder: the next file is most often beside it.
    const AVDoc front = host::av::front();
    const QString folder = front ? QFileInfo(filePath(front)).absolutePath() : QString();
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Open"), folder,
                                                            tr("PDF files (*.pdf);;All files (*)"));
    for (const QString& f : files) openPath(f);
}

// A file that is open already, perhaps under another path or through a link, is brought to the
// front and not opened twice. Either way it moves to the head of the recent files.
void MainWindow::openPath(const QString& path) {
    const QString same = samePath(path);
    for (AVDoc doc : host::av::documents())
        if (samePath(filePath(doc)) == same) {
            remember(path);
            if (attempt(tr("cannot bring %1 to the front").arg(path),
                        [&] { host::av::setFront(doc); }))
                statusBar()->showMessage(tr("%1 is open already").arg(filePath(doc)), kMessageMs);
            return;
        }
    // The result of attempt will not do here: it is also true when the user cancelled the password
    // question, and such a file must not be remembered.
    bool opened = false;
    attempt(tr("cannot open %1").arg(path), [&] {
        try {
            openAskingPassword(path.toStdString());
            opened = true;
        } catch (const HostError& e) {
            if (e.code != pdErrNeedsPassword) throw;  // else cancelled: the user knows
        }
    });
    if (opened) remember(path);
}

// Tries without a password first and asks only when the document needs one, again and again until
// it opens or the user cancels. Cancelling raises pdErrNeedsPassword, which openPath takes as a
// quiet end; other errors pass through at once.
AVDoc MainWindow::openAskingPassword(const std::string& path) {
    std::string password;
    for (;;) {
        try {
            return host::av::openDocument(path, password);
        } catch (const HostError& e) {
            if (e.code != pdErrNeedsPassword) throw;
        }
        QInputDialog ask(this);
        ask.setObjectName("password");
        ask.setWindowTitle(tr("pdfhost"));
        ask.setInputMode(QInputDialog::TextInput);
        ask.setTextEchoMode(QLineEdit::Password);
        const QString name = QFileInfo(QString::fromStdString(path)).fileName();
        // The first wording also returns after an empty answer, since an empty password is what
        // the first try used.
        ask.setLabelText((password.empty()
                              ? tr("\u201c%1\u201d is encrypted with a password.").arg(name)
                              : tr("That is not the password of \u201c%1\u201d.").arg(name)) +
                         "\n" + tr("Password:"));
        if (ask.exec() != QDialog::Accepted) host::raise(pdErrNeedsPassword);
        password = ask.textValue().toStdString();
    }
}

void MainWindow::saveDocument() {
    AVDoc doc = host::av::front();
    if (!doc || busyPrinting(doc)) return;
    const QString path = filePath(doc);
    // Set when the file or its folder is read-only. The error is caught inside attempt's function,
    // so no alert appears and `saved` is true; both must be tested before the save is reported as
    // done.
    ASErrorCode refused = 0;
    const bool saved = attempt(tr("cannot save %1").arg(path), [&] {
        try {
            host::av::saveDocument(doc);
        } catch (const HostError& e) {
            if (e.code != pdErrReadOnly && e.code != pdErrFolderReadOnly) throw;
            refused = e.code;
        }
    });
    if (saved && !refused) statusBar()->showMessage(tr("Saved %1").arg(path), kMessageMs);
    updateTitles();
    // A file or folder that may not be written: the changes can still go
    // into a copy elsewhere.
    if (refused && offerSaveAs(path, refused)) saveDocumentAs();
}

bool MainWindow::offerSaveAs(const QString& path, ASErrorCode why) {
    QMessageBox box(
        QMessageBox::Warning, tr("pdfhost"),
        tr("cannot save %1: %2").arg(path, QString::fromStdString(host::errorText(why))),
        QMessageBox::Save | QMessageBox::Cancel, this);
    box.setObjectName("readOnlySave");
    box.setInformativeText(tr("Save the document under another name?"));
    // Only the text changes. The button is still the standard Save one, so exec() returns Save for
    // it.
    box.button(QMessageBox::Save)->setText(tr("Save &As\u2026"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Save;
}

void MainWindow::saveDocumentAs() {
    AVDoc doc = host::av::front();
    if (!doc || busyPrinting(doc)) return;
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Save As"), filePath(doc), tr("PDF files (*.pdf)"));
    if (path.isEmpty()) return;
    if (attempt(tr("cannot save %1").arg(path),
                [&] { host::av::saveDocument(doc, path.toStdString()); })) {
        // The path is read from the document after the save and not taken from the dialog, so that
        // message and recent files name what the document now goes by.
        statusBar()->showMessage(tr("Saved %1").arg(filePath(doc)), kMessageMs);
        remember(filePath(doc));
    }
    updateTitles();
}

// Asks for the target, level and pages, prints on this thread with m_printing set, and tells the
// outcome in the status bar. Every way out after the job first clears m_printing and closes the
// progress dialog.
void MainWindow::printToPostScript() {
    AVDoc doc = host::av::front();
    if (!doc || busyPrinting(doc)) return;
    QFileInfo pdf(filePath(doc));
    // The file dialog of Qt's own widgets, with the job's choices below it.
    QFileDialog dialog(this, tr("Print to PostScript"),
                       pdf.dir().filePath(pdf.completeBaseName() + ".ps"),
                       tr("PostScript files (*.ps)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* level = new QComboBox(&dialog);
    level->setObjectName("psLevel");
    level->addItem(tr("LanguageLevel 3: every spot ink on its own plate"), 3);
    level->addItem(tr("LanguageLevel 2: DeviceN inks and pages with transparency in process "
                      "colours"),
                   2);
    // The index follows the order of the two addItem calls; the level itself is each item's data,
    // read back after the dialog.
    level->setCurrentIndex(m_printOptions.level == 2 ? 1 : 0);
    auto* note = new QLabel(tr("The spot colour palette's merges, conversions to process, "
                               "varnish and base go into the job's comments only: the job "
                               "still paints each ink on its own plate."),
                            &dialog);
    note->setObjectName("arrangementNote");
    note->setWordWrap(true);
    // The pages: all of them, or from one to another.
    const int pageCount = host::pd::pageCount(host::av::pdDocument(doc));
    auto* all = new QRadioButton(tr("All %1 pages").arg(pageCount), &dialog);
    all->setObjectName("allPages");
    all->setChecked(true);
    auto* some = new QRadioButton(tr("Pages from"), &dialog);
    some->setObjectName("pageRange");
    auto* from = new QSpinBox(&dialog);
    from->setObjectName("firstPage");
    from->setRange(1, pageCount);
    // Its minimum follows the first box. Qt raises a value that falls below a new minimum, so with
    // 5 here, choosing 7 as the first page makes this 7 as well.
    auto* to = new QSpinBox(&dialog);
    to->setObjectName("lastPage");
    to->setRange(1, pageCount);
    to->setValue(pageCount);
    // The range never runs backwards.
    connect(from, &QSpinBox::valueChanged, to, [to](int v) { to->setMinimum(v); });
    for (QSpinBox* box : {from, to}) {
        // All pages is the choice at the start, so the boxes begin disabled and follow the range
        // button from then on.
        box->setEnabled(false);
        connect(some, &QRadioButton::toggled, box, &QSpinBox::setEnabled);
    }
    auto* range = new QWidget(&dialog);
    auto* rangeRow = new QHBoxLayout(range);
    rangeRow->setContentsMargins(0, 0, 0, 0);
    rangeRow->addWidget(all);
    rangeRow->addSpacing(12);
    rangeRow->addWidget(some);
    rangeRow->addWidget(from);
    rangeRow->addWidget(new QLabel(tr("to"), range));
    rangeRow->addWidget(to);
    rangeRow->addStretch();
    // Works on the grid in which Qt's own dialog is laid out: the rows are added below the last
    // one, and the wide cells span the columns that remain, however many there are.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(tr("Pages:"), &dialog), row, 0);
        grid->addWidget(range, row, 1, 1, grid->columnCount() - 1);
        grid->addWidget(new QLabel(tr("PostScript:"), &dialog), row + 1, 0);
        grid->addWidget(level, row + 1, 1, 1, grid->columnCount() - 1);
        grid->addWidget(note, row + 2, 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // The dialog's own loop may have let the document go.
    if (std::find(host::av::documents().begin(), host::av::documents().end(), doc) ==
        host::av::documents().end())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    // The level is remembered for the next job, while the range goes into the copy alone, so that
    // the next dialog starts with all pages again.
    m_printOptions.level = level->currentData().toInt();
    PrintOptions options = m_printOptions;
    if (some->isChecked()) {
        options.firstPage = from->value();
        options.lastPage = to->value();
    }
    // Both ends count: pages 3 to 7 are 7 - 3 + 1 = 5. A total of 100 gets the progress dialog, 99
    // does not.
    const int total = some->isChecked() ? to->value() - from->value() + 1 : pageCount;

    // The job runs here, on the thread of the window, between whose pages
    // the window processes its events: the documents' QPDF and Poppler
    // objects are never touched by two threads, and the plug-ins' comment
    // handlers run where they always run. A long job's progress dialog is
    // modal to the whole application, so nothing the user does reaches the
    // document meanwhile (and m_printing refuses its save or close from
    // anywhere else); a short job lets the window paint and its timers run,
    // but holds back the user's input until it ends.
    std::unique_ptr<QProgressDialog> progress;
    if (total >= kProgressPages) {
        progress = std::make_unique<QProgressDialog>(
            tr("Printing %1 to %2\u2026").arg(pdf.fileName(), QFileInfo(path).fileName()),
            tr("Cancel"), 0, total, this);
        progress->setObjectName("printProgress");
        progress->setWindowTitle(tr("Print to PostScript"));
        progress->setWindowModality(Qt::ApplicationModal);
        // With these on, the dialog would reset and hide itself when the last page is counted,
        // before printPostScript has returned.
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        // Qt otherwise waits some seconds before it shows a progress dialog.
        progress->setMinimumDuration(0);
        progress->show();
        progress->setValue(0);
    }
    // Called after each page. Returning false makes the job raise PrintCancelled, caught below.
    // The dialog is captured by reference, which holds because it outlives the job.
    options.progress = [&progress](int done, int) {
        if (progress) {
            progress->setValue(done);  // modal: processes the events too
            return !progress->wasCanceled();
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    };
    PrintResult printed;
    bool cancelled = false;
    // Kept and not reported inside the handler, so that m_printing is cleared and the progress
    // dialog gone before an alert opens.
    std::exception_ptr failure;
    // From here busyPrinting refuses to save or close this document, even when such a request
    // arrives through events processed between two pages.
    m_printing = doc;
    try {
        // The last argument keeps a FIFO without a reader from blocking the window: the job fails
        // with pdErrNoReader instead of waiting.
        printed = printPostScript(doc, path.toStdString(), options, false);
    } catch (const PrintCancelled&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    m_printing = nullptr;
    progress.reset();  // before the alert, if any
    // Thrown again inside attempt to get the same alert as other commands. As the function given
    // here does nothing but throw, an alert is followed by the return.
    if (failure && !attempt(tr("cannot print to %1").arg(path),
                            [&failure] { std::rethrow_exception(failure); }))
        return;
    const QString where = QFileInfo(path).absoluteFilePath();
    if (cancelled) {
        statusBar()->showMessage(tr("Print of %1 to %2 cancelled").arg(pdf.fileName(), where),
                                 kMessageMs);
        return;
    }
    // The spot colour comments come only from the palette's plug-in while
    // its palette is open; a job without them prints composite.
    QString message = printed.comments
                          ? tr("Printed %1 to %2").arg(pdf.fileName(), where)
                          : tr("Printed %1 to %2; no spot colour comments were written (the spot "
                               "colour palette is closed)")
                                .arg(pdf.fileName(), where);
    if (!printed.inProcess.empty()) {
        QStringList inks;
        for (const InkInProcess& ink : printed.inProcess)
            inks << QString::fromUtf8(ink.name.data(), static_cast<qsizetype>(ink.name.size()));
        message += tr("; LanguageLevel 2 prints these inks in process colours, not on their own "
                      "plates: %1")
                       .arg(inks.join(", "));
    }
    if (!printed.unflattened.empty()) {
        QStringList pages;
        for (int page : printed.unflattened) pages << QString::number(page);
        message += tr("; pages printed without their transparency (they could not be "
                      "flattened): %1")
                       .arg(pages.join(", "));
    }
    statusBar()->showMessage(message, kMessageMs);
}

// The format follows from the file name the user chose, and the finished report passes through
// `amend` on its way to the file.
void MainWindow::exportInkReport() {
    AVDoc doc = host::av::front();
    if (!doc) return;
    QFileInfo pdf(filePath(doc));
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export Ink Report"), pdf.dir().filePath(pdf.completeBaseName() + ".json"),
        tr("Ink reports (*.json *.csv)"));
    if (path.isEmpty()) return;
    const std::string target = path.toStdString();
    // Goes false when no plug-in provides the report. That error is swallowed inside attempt,
    // which then returns true, so this must be looked at before `written`.
    bool answered = true;
    const bool written = attempt(tr("cannot write the ink report to %1").arg(path), [&] {
        try {
            const ASInt32 format = host::av::inkReportFormatFor(target);
            InkReportAmendment amend(doc, format, 0, false);
            host::av::writeInkReport(doc, target, format, false,
                                     [&amend](const std::string& report) { return amend(report); });
        } catch (const HostError& e) {
            if (e.code != hostErrNotAvailable) throw;
            answered = false;
        }
    });
    if (!answered) {
        host::av::alertError(tr("cannot write the ink report to %1: no plug-in writes ink reports")
                                 .arg(path)
                                 .toStdString());
        return;
    }
    if (written)
        statusBar()->showMessage(tr("Ink report of %1 written to %2")
                                     .arg(pdf.fileName(), QFileInfo(path).absoluteFilePath()),
                                 kMessageMs);
}

void MainWindow::closeDocument() {
    if (AVDoc doc = host::av::front()) closeAsked(doc);
}

void MainWindow::quitApplication() { close(); }

// Asks about every document before any is closed, so that Cancel at the third leaves all of them
// open; those answered with Save have been saved by then.
void MainWindow::closeEvent(QCloseEvent* event) {
    // Quitting closes the windows again: the user has answered already.
    if (m_quitting) return event->accept();
    if (busyPrinting(m_printing)) return event->ignore();
    // Goes through a copy: the list may change while a question is on the screen, and the loop
    // must not depend on it.
    for (AVDoc doc : std::vector<AVDoc>(host::av::documents()))
        if (!mayClose(doc)) {
            event->ignore();
            updateTitles();
            return;
        }
    // Set before host::av::quit(), which may close this window again; that second close event is
    // accepted at the top without new questions.
    m_quitting = true;
    // Not kept when the settings file is not one the host writes; the
    // window closes all the same.
    writeSetting(settingsPath(), kGeometryKey, saveGeometry());
    host::av::quit();
    event->accept();
    QApplication::quit();
}

// ---- Recent files and drops -----------------------------------------------

QString MainWindow::settingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/pdfhost/pdfhost.ini";
}

// Takes the stored list with caution, since the file can be edited by hand: empty and repeated
// entries are skipped, and those past the tenth are dropped. The most recent comes first.
QStringList MainWindow::recentFiles() const {
    QStringList files;
    for (const QString& f : readSetting(settingsPath(), kRecentKey).toStringList())
        if (!f.isEmpty() && !files.contains(f) && files.size() < kRecentFiles) files << f;
    return files;
}

// Moves `path` to the head of the list. It is removed first, so a known file changes place and is
// not listed twice; with ten others stored, the oldest falls off. Links are not resolved here, so
// a link and its target are two entries.
void MainWindow::remember(const QString& path) {
    const QString file = QFileInfo(path).absoluteFilePath();
    QStringList files = recentFiles();
    files.removeAll(file);
    files.prepend(file);
    while (files.size() > kRecentFiles) files.removeLast();
    if (!writeSetting(settingsPath(), kRecentKey, files))
        statusBar()->showMessage(
            tr("Recent files are not kept: %1 is not a settings file that can be written")
                .arg(settingsPath()),
            kMessageMs);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that is not accepted here gets no drop event, and the pointer shows as much.
    if (!localFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList files = localFiles(event->mimeData());
    if (files.isEmpty()) return;
    // Accepted before the files are opened, since openPath may stop at a password question while
    // the program the drag came from waits for its answer.
    event->acceptProposedAction();
    for (const QString& f : files) openPath(f);
}

// ---- View -----------------------------------------------------------------

void MainWindow::zoomIn() {
    if (PageView* v = frontView()) v->zoomIn();
}

void MainWindow::zoomOut() {
    if (PageView* v = frontView()) v->zoomOut();
}

void MainWindow::actualSize() {
    if (PageView* v = frontView()) v->actualSize();
}

void MainWindow::fitWidth() {
    if (PageView* v = frontView()) v->fitWidth();
}

void MainWindow::goToPageField() {
    if (!frontView()) return;
    // Asked from a plug-in's window, the number typed next must come here.
    if (QApplication::activeWindow() != this) activateWindow();
    // Moving the focus and selecting the number lets the next digits replace it; Enter then leads
    // to goToTypedPage.
    m_pageField->setFocus(Qt::ShortcutFocusReason);
    m_pageField->selectAll();
}

void MainWindow::nextTab() { stepTab(1); }

void MainWindow::previousTab() { stepTab(-1); }

// Works through the tab widget, so the change takes the same path as a click on a tab and reaches
// host::av. Adding the count keeps the sum from going negative: back from tab 0 of 3 is (0 - 1 +
// 3) % 3 = 2.
void MainWindow::stepTab(int step) {
    const int count = m_tabs->count();
    if (count < 2) return;
    // Round from the last to the first, as browsers do.
    m_tabs->setCurrentIndex((m_tabs->currentIndex() + step + count) % count);
}

void MainWindow::goToTypedPage() {
    PageView* v = frontView();
    if (!v) return;
    bool ok = false;
    const int page = m_pageField->text().toInt(&ok);
    // The field counts from 1 and the view from 0. A number past the end beeps and stays selected
    // to be typed over.
    if (!ok || page < 1 || page > v->pageCount()) {
        host::av::sysBeep();
        m_pageField->selectAll();
        return;
    }
    v->goToPage(page - 1);
    // Must come before updateStatus, which leaves a focused page field alone.
    v->setFocus(Qt::OtherFocusReason);
    updateStatus();
}

// Escape in the page field leaves it as it was and gives the keys back to
// the page view.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // As a filter on the application this sees events for all its widgets, so the cheap test of
    // the type comes first. Returning true ends the event here.
    if (event->type() == QEvent::KeyPress &&
        routePlugInKey(watched, static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == m_pageField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Once the view has the focus, updateStatus writes the current page over whatever was
        // typed.
        if (PageView* v = frontView()) v->setFocus(Qt::OtherFocusReason);
        updateStatus();
        return true;
    }
    // Put off until the focus change is over. A number typed but not confirmed with Enter then
    // gives way to the current page.
    if (watched == m_pageField && event->type() == QEvent::FocusOut)
        QTimer::singleShot(0, this, &MainWindow::updateStatus);
    return QMainWindow::eventFilter(watched, event);
}

// Lets the user page through the document while a plug-in's window is active. True means the key
// is used up. Keys with Ctrl, Alt or Meta are left alone, as are those not listed below; Shift is
// let through and passed on.
bool MainWindow::routePlugInKey(QObject* receiver, QKeyEvent* key) {
    auto* w = qobject_cast<QWidget*>(receiver);
    if (!w || !w->window()->property(kPlugInWindowProperty).toBool()) return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    PageView* view = frontView();
    if (!view) return false;
    switch (key->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // A list would take them to scroll itself: the pages come first.
            break;
        case Qt::Key_Space:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            // Only what the window's controls leave: the key has passed up
            // from the focus to the window itself, which has its say first.
            if (w != w->window()) return false;
            // Marked accepted first, because a widget that has no use for a key says so by
            // ignoring it. Still accepted after the call means that the window used it.
            key->accept();
            // Called directly, as sendEvent would bring the key back into this filter and round
            // again without end. The cast is needed because event() is protected in QWidget but
            // public in QObject.
            static_cast<QObject*>(w)->event(key);
            if (key->isAccepted()) return true;
            break;
        default:
            return false;
    }
    // A fresh event goes to the view, since the first is still being delivered. It passes through
    // eventFilter too, but its receiver sits in this window and not in a plug-in's, so it is not
    // routed a second time.
    QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                   key->count());
    QApplication::sendEvent(view, &copy);
    return true;
}

void MainWindow::showStatusMessage(const QString& msg) {
    statusBar()->showMessage(msg, kMessageMs);
}

// Refreshes every tab and not just the front one, as a plug-in's command may have changed any of
// the documents.
void MainWindow::refreshViews() {
    for (int i = 0; i < m_tabs->count(); ++i)
        if (auto* v = qobject_cast<PageView*>(m_tabs->widget(i))) v->refresh();
    updateTitles();
    followSeparations();
}

// Brings the panel in line with two switches, its own visibility and the overprint action. Hidden
// with the preview off, it is inactive; hidden with the preview on, it still works, with
// overprint; shown, it is active and overprint follows the action. Mode and view are set before
// the panel is made active.
void MainWindow::followSeparations() {
    const bool shown = !m_separations->isHidden();
    m_separations->setOverprint(m_overprintAction->isChecked() || !shown);
    m_separations->setView(frontView());
    m_separations->setActive(shown || m_overprintAction->isChecked());
}

// A page field that has the focus is left as it is, so that scrolling or a zoom does not wipe out
// a number being typed. Without a view the fields go blank; otherwise page index 0 shows as 1 and
// a zoom of 1.25 as "125 %".
void MainWindow::updateStatus() {
    PageView* v = frontView();
    const bool pages = v && v->pageCount();
    if (!m_pageField->hasFocus())
        m_pageField->setText(pages ? QString::number(v->currentPage() + 1) : QString());
    m_pageCount->setText(pages ? tr("of %1").arg(v->pageCount()) : QString());
    m_zoomLabel->setText(v ? tr("%1 %").arg(qRound(v->zoom() * 100)) : QString());
}

}  // namespace host::gui
