#include "host/gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <functional>
#include <set>

#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/gui/host_gui.h"
#include "host/gui/page_view.h"
#include "host/pd/host_pd.h"

namespace host::gui {
namespace {

constexpr int kInitialWidth = 1000;
constexpr int kInitialHeight = 760;

QString fileName(AVDoc doc) {
    return QFileInfo(QString::fromStdString(host::pd::filePath(host::av::pdDocument(doc))))
        .fileName();
}

// Menu titles are shown as given: an ampersand is not a mnemonic.
QString menuText(const std::string& title) {
    return QString::fromStdString(title).replace('&', "&&");
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      m_stack(new QStackedWidget(this)),
      m_empty(new QLabel(tr("No document is open.\nChoose File \u2192 Open\u2026 to open a PDF."),
                         m_stack)),
      m_tabs(new QTabWidget(m_stack)),
      m_pageLabel(new QLabel(this)),
      m_zoomLabel(new QLabel(this)) {
    setWindowTitle(tr("pdfhost"));
    resize(kInitialWidth, kInitialHeight);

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
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindow::bringTabToFront);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &MainWindow::closeTab);

    QToolBar* view = addToolBar(tr("View"));
    view->setObjectName("viewToolBar");
    view->setMovable(false);
    QAction* out = view->addAction(tr("Zoom Out"), this, &MainWindow::zoomOut);
    out->setShortcut(QKeySequence::ZoomOut);
    QAction* in = view->addAction(tr("Zoom In"), this, &MainWindow::zoomIn);
    in->setShortcut(QKeySequence::ZoomIn);
    QAction* fit = view->addAction(tr("Fit Width"), this, &MainWindow::fitWidth);
    fit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));

    m_pageLabel->setMinimumWidth(m_pageLabel->fontMetrics().horizontalAdvance("Page 0000 of 0000"));
    m_pageLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_zoomLabel->setMinimumWidth(m_zoomLabel->fontMetrics().horizontalAdvance("0000 %"));
    m_zoomLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusBar()->addPermanentWidget(m_pageLabel);
    statusBar()->addPermanentWidget(m_zoomLabel);
    buildMenus();
    updateStatus();
}

// ---- Menus ----------------------------------------------------------------

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QMenu* extensions = menuBar()->addMenu(tr("&Extensions"));
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    file->setObjectName("File");
    extensions->setObjectName("Extensions");
    help->setObjectName("Help");
    for (QMenu* menu : {file, extensions, help}) {
        connect(menu, &QMenu::aboutToShow, this,
                [this, menu] { fillMenu(menu, menu->objectName().toStdString()); });
        fillMenu(menu, menu->objectName().toStdString());
    }
}

void MainWindow::fillMenu(QMenu* menu, const std::string& name) {
    menu->clear();
    if (name == "File") {
        struct Command {
            QString title;
            void (MainWindow::*slot)();
            QKeySequence key;
        };
        const Command commands[] = {
            {tr("&Open\u2026"), &MainWindow::openFile, QKeySequence::Open},
            {tr("&Save"), &MainWindow::saveDocument, QKeySequence::Save},
            {tr("Save &As\u2026"), &MainWindow::saveDocumentAs, QKeySequence::SaveAs},
            {tr("&Print to PostScript\u2026"), &MainWindow::printToPostScript, QKeySequence::Print},
            {tr("&Close"), &MainWindow::closeDocument, QKeySequence::Close},
            {tr("&Quit"), &MainWindow::quitApplication, QKeySequence::Quit},
        };
        const bool open = host::av::front() != nullptr;
        for (const Command& c : commands) {
            QAction* a = menu->addAction(c.title, this, c.slot);
            a->setShortcut(c.key);
            if (c.slot != &MainWindow::openFile && c.slot != &MainWindow::quitApplication)
                a->setEnabled(open);
        }
    }
    // The model's items of this menu, submenus filled the same way.
    const std::vector<host::av::MenuInfo> all = host::av::menus();
    std::set<std::string> seen;
    std::function<void(QMenu*, const std::string&)> add = [&](QMenu* into, const std::string& n) {
        if (!seen.insert(n).second) return;
        for (const host::av::MenuInfo& m : all) {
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
                a->setEnabled(!item.name.empty());
                connect(a, &QAction::triggered, this, [this, menuName = n, itemName = item.name] {
                    runMenuItem(menuName, itemName);
                });
            }
        }
    };
    add(menu, name);
    if (menu->isEmpty()) menu->addAction(tr("(none)"))->setEnabled(false);
}

void MainWindow::runMenuItem(const std::string& menu, const std::string& item) {
    std::string why;
    if (!host::av::runMenuItem(menu, item, &why)) host::av::alertError(why);
    refreshViews();
}

// ---- Documents ------------------------------------------------------------

void MainWindow::addDocument(AVDoc doc) {
    m_following = true;
    auto* view = new PageView(doc, m_tabs);
    const int index = m_tabs->addTab(view, fileName(doc));
    m_tabs->setTabToolTip(index,
                          QString::fromStdString(host::pd::filePath(host::av::pdDocument(doc))));
    connect(view, &PageView::viewChanged, this, &MainWindow::updateStatus);
    m_stack->setCurrentWidget(m_tabs);
    m_following = false;
}

void MainWindow::removeDocument(AVDoc doc) {
    PageView* view = pageView(doc);
    if (!view) return;
    m_following = true;
    m_tabs->removeTab(m_tabs->indexOf(view));
    delete view;
    if (m_tabs->count() == 0) m_stack->setCurrentWidget(m_empty);
    m_following = false;
    updateStatus();
}

void MainWindow::showFront(AVDoc doc) {
    m_following = true;
    if (PageView* view = pageView(doc)) m_tabs->setCurrentWidget(view);
    m_following = false;
    setWindowTitle(doc ? tr("%1 \u2014 pdfhost").arg(fileName(doc)) : tr("pdfhost"));
    updateStatus();
}

PageView* MainWindow::pageView(AVDoc doc) const {
    for (int i = 0; i < m_tabs->count(); ++i)
        if (auto* v = qobject_cast<PageView*>(m_tabs->widget(i)); v && v->document() == doc)
            return v;
    return nullptr;
}

PageView* MainWindow::frontView() const { return pageView(host::av::front()); }

void MainWindow::bringTabToFront(int index) {
    if (m_following || index < 0) return;
    if (auto* view = qobject_cast<PageView*>(m_tabs->widget(index)))
        attempt(tr("cannot bring the document to the front"),
                [&] { host::av::setFront(view->document()); });
}

void MainWindow::closeTab(int index) {
    if (auto* view = qobject_cast<PageView*>(m_tabs->widget(index)))
        attempt(tr("cannot close"), [doc = view->document()] { host::av::closeDocument(doc); });
}

template <class F>
void MainWindow::attempt(const QString& what, F&& f) {
    try {
        f();
    } catch (const HostError& e) {
        host::av::alertError(what.toStdString() + ": " + host::errorText(e.code));
    } catch (const std::exception& e) {
        host::av::alertError(what.toStdString() + ": " + e.what());
    }
}

void MainWindow::openFile() {
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Open"), QString(),
                                                            tr("PDF files (*.pdf);;All files (*)"));
    for (const QString& f : files)
        attempt(tr("cannot open %1").arg(f), [&] { host::av::openDocument(f.toStdString()); });
}

void MainWindow::saveDocument() {
    if (AVDoc doc = host::av::front())
        attempt(tr("cannot save"), [&] { host::av::saveDocument(doc); });
}

void MainWindow::saveDocumentAs() {
    AVDoc doc = host::av::front();
    if (!doc) return;
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save As"), QString::fromStdString(host::pd::filePath(host::av::pdDocument(doc))),
        tr("PDF files (*.pdf)"));
    if (!path.isEmpty())
        attempt(tr("cannot save %1").arg(path),
                [&] { host::av::saveDocument(doc, path.toStdString()); });
}

void MainWindow::printToPostScript() {
    AVDoc doc = host::av::front();
    if (!doc) return;
    QFileInfo pdf(QString::fromStdString(host::pd::filePath(host::av::pdDocument(doc))));
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Print to PostScript"), pdf.dir().filePath(pdf.completeBaseName() + ".ps"),
        tr("PostScript files (*.ps)"));
    if (!path.isEmpty())
        attempt(tr("cannot print to %1").arg(path),
                [&] { printPostScript(doc, path.toStdString()); });
}

void MainWindow::closeDocument() {
    if (AVDoc doc = host::av::front())
        attempt(tr("cannot close"), [&] { host::av::closeDocument(doc); });
}

void MainWindow::quitApplication() { close(); }

void MainWindow::closeEvent(QCloseEvent* event) {
    host::av::quit();
    event->accept();
    QApplication::quit();
}

// ---- View -----------------------------------------------------------------

void MainWindow::zoomIn() {
    if (PageView* v = frontView()) v->zoomIn();
}

void MainWindow::zoomOut() {
    if (PageView* v = frontView()) v->zoomOut();
}

void MainWindow::fitWidth() {
    if (PageView* v = frontView()) v->fitWidth();
}

void MainWindow::refreshViews() {
    for (int i = 0; i < m_tabs->count(); ++i)
        if (auto* v = qobject_cast<PageView*>(m_tabs->widget(i))) v->refresh();
}

void MainWindow::updateStatus() {
    PageView* v = frontView();
    m_pageLabel->setText(v && v->pageCount()
                             ? tr("Page %1 of %2").arg(v->currentPage() + 1).arg(v->pageCount())
                             : QString());
    m_zoomLabel->setText(v ? tr("%1 %").arg(qRound(v->zoom() * 100)) : QString());
}

}  // namespace host::gui
