// The desktop host::av talks to: the main window (which follows the
// documents), plug-in windows as floating tool windows, alerts as message
// boxes while the main window is on screen, and the system beep.
//
// Headless, the same windows exist on the offscreen platform but alerts go
// to standard error and the beep is only counted. A desktop made with
// windowOnDemand builds its main window only when something asks for it
// (mainWindow()), which then shows the documents open by that time: a
// headless run of the command line never builds one.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

#include "host/av/host_av.h"
#include "host/gui/main_window.h"

namespace host::gui {

class QtDesktop : public host::av::Desktop {
public:
    // Builds the main window. pdfhost takes it from its rendering module
    // (host/gui/render_module.h), which it loads only when a job needs it.
    using MakeWindow = MainWindow* (*)();

    // Installs itself into host::av. REQUIRES: a QApplication exists
    // before a window is built (with !windowOnDemand, here).
    explicit QtDesktop(bool headless, bool windowOnDemand = false,
                       MakeWindow makeWindow = &MainWindow::make);
    ~QtDesktop() override;
    QtDesktop(const QtDesktop&) = delete;
    QtDesktop& operator=(const QtDesktop&) = delete;

    // The main window, built now if it was not yet.
    MainWindow* mainWindow();

    void adoptWindow(void* thing) override;
    void showWindow(void* thing, bool shown) override;
    void bringWindowToFront(void* thing) override;
    void activateWindow(void* thing) override;
    AVRect windowFrame(void* thing) override;
    void setWindowFrame(void* thing, const AVRect& frame) override;
    void releaseWindow(void* thing) override;

    bool presentsAlerts() override;
    void note(const std::string& msg) override;
    bool confirm(const std::string& msg) override;
    void error(const std::string& msg) override;
    void beep() override;
    void status(const std::string& msg) override;

    void documentOpened(AVDoc doc) override;
    void frontChanged(AVDoc doc) override;
    void documentClosing(AVDoc doc) override;

private:
    // The adopted widget; null once the plug-in deleted it.
    QWidget* widget(void* thing) const;

    bool m_headless;
    MakeWindow m_makeWindow;
    std::unique_ptr<MainWindow> m_window;
    std::map<void*, QPointer<QWidget>> m_adopted;
};

}  // namespace host::gui
