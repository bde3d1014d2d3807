#include "host/gui/qt_desktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QWindow>
#include <algorithm>

#include "host/gui/main_window.h"

namespace host::gui {
namespace {

ASInt16 clamp16(int v) { return static_cast<ASInt16>(std::clamp(v, -32768, 32767)); }

// How long a window just shown on X11 may take to get its frame from the
// window manager (none running: the wait ends at this bound).
constexpr int kFrameWaitMs = 300;

// On X11 a window manager frames a window some time after it is mapped;
// until then Qt knows no border, so a frame set or read meanwhile would be
// the client area's. Waits, input events held back, until the border is
// known or the bound has passed.
void waitForFrame(QWidget* w) {
    QWindow* handle = w->windowHandle();
    if (!handle || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    QElapsedTimer clock;
    clock.start();
    while (handle->frameMargins().isNull() && clock.elapsed() < kFrameWaitMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
}

}  // namespace

QtDesktop::QtDesktop(bool headless, bool windowOnDemand, MakeWindow makeWindow)
    : m_headless(headless), m_makeWindow(makeWindow) {
    if (!windowOnDemand) m_window.reset(m_makeWindow());
    host::av::setDesktop(this);
}

QtDesktop::~QtDesktop() {
    if (host::av::desktop() == this) host::av::setDesktop(nullptr);
}

MainWindow* QtDesktop::mainWindow() {
    if (!m_window) {
        m_window.reset(m_makeWindow());
        for (AVDoc doc : host::av::documents()) m_window->addDocument(doc);
        if (AVDoc front = host::av::front()) m_window->showFront(front);
    }
    return m_window.get();
}

QWidget* QtDesktop::widget(void* thing) const {
    auto it = m_adopted.find(thing);
    return it == m_adopted.end() ? nullptr : it->second.data();
}

// ---- Plug-in windows --------------------------------------------------------

void QtDesktop::adoptWindow(void* thing) {
    auto* w = static_cast<QWidget*>(thing);
    m_adopted[thing] = w;
    // The main window sends it the page keys it leaves (main_window.h).
    w->setProperty(kPlugInWindowProperty, true);
    // A tool window floats above the main window and stays out of the task bar.
    w->setWindowFlag(Qt::Tool, true);
    // Without a main window (none built yet, headless) there is nothing
    // for it to stay above.
    if (!w->parentWidget() && m_window) {
        w->winId();
        m_window->winId();
        if (QWindow* handle = w->windowHandle())
            handle->setTransientParent(m_window->windowHandle());
    }
}

void QtDesktop::showWindow(void* thing, bool shown) {
    QWidget* w = widget(thing);
    if (!w) return;
    const bool mapping = shown && !w->isVisible();
    w->setVisible(shown);
    if (mapping) waitForFrame(w);
}

void QtDesktop::bringWindowToFront(void* thing) {
    if (QWidget* w = widget(thing)) w->raise();
}

void QtDesktop::activateWindow(void* thing) {
    if (QWidget* w = widget(thing)) {
        w->raise();
        w->activateWindow();
    }
}

// Frames are the outer edges (title bar and border included), right and
// bottom one past the last pixel.
AVRect QtDesktop::windowFrame(void* thing) {
    QWidget* w = widget(thing);
    if (!w) return AVRect{};
    const QRect f = w->frameGeometry();
    return AVRect{clamp16(f.x()), clamp16(f.y()), clamp16(f.x() + f.width()),
                  clamp16(f.y() + f.height())};
}

void QtDesktop::setWindowFrame(void* thing, const AVRect& frame) {
    QWidget* w = widget(thing);
    if (!w) return;
    const QSize border = w->frameGeometry().size() - w->geometry().size();
    w->move(frame.left, frame.top);
    w->resize(std::max(1, frame.right - frame.left - border.width()),
              std::max(1, frame.bottom - frame.top - border.height()));
}

void QtDesktop::releaseWindow(void* thing) { m_adopted.erase(thing); }

// ---- Alerts and the beep ------------------------------------------------------

bool QtDesktop::presentsAlerts() { return !m_headless && m_window && m_window->isVisible(); }

void QtDesktop::note(const std::string& msg) {
    QMessageBox::information(m_window.get(), QObject::tr("pdfhost"), QString::fromStdString(msg));
}

bool QtDesktop::confirm(const std::string& msg) {
    return QMessageBox::question(m_window.get(), QObject::tr("pdfhost"),
                                 QString::fromStdString(msg), QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

void QtDesktop::error(const std::string& msg) {
    QMessageBox::warning(m_window.get(), QObject::tr("pdfhost"), QString::fromStdString(msg));
}

void QtDesktop::beep() {
    if (!m_headless) QApplication::beep();
}

void QtDesktop::status(const std::string& msg) {
    if (m_window) m_window->showStatusMessage(QString::fromStdString(msg));
}

// ---- Documents ----------------------------------------------------------------

// host::av is in the middle of a change: nothing may escape into it.
void QtDesktop::documentOpened(AVDoc doc) {
    try {
        if (m_window) m_window->addDocument(doc);
    } catch (...) {
    }
}

void QtDesktop::frontChanged(AVDoc doc) {
    try {
        if (m_window) m_window->showFront(doc);
    } catch (...) {
    }
}

void QtDesktop::documentClosing(AVDoc doc) {
    try {
        if (m_window) m_window->removeDocument(doc);
    } catch (...) {
    }
}

}  // namespace host::gui
