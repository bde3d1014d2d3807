// pdfhost's window module: the main window and its page views, on
// Poppler-Qt6 (with their own copy of the printing code they call), built
// as a shared module (pdfhost_window.so) beside the rendering module, which
// loads it when the first main window is made. A headless job never maps
// it: a print maps neither Poppler-Qt6 nor the window's code.
#pragma once

namespace host::gui {

class MainWindow;

struct WindowModule {
    // The layout of this table; a module of another layout is refused.
    int version;
    // A new main window (main_window.h).
    MainWindow* (*makeMainWindow)();
};

inline constexpr int kWindowModuleVersion = 1;

// The module's file name, beside the rendering module, and its entry: an
// extern "C" function of no arguments that returns the module's table.
inline constexpr char kWindowModuleFile[] = "pdfhost_window.so";
inline constexpr char kWindowModuleEntry[] = "pdfhostWindowModule";

// In the rendering module: a new main window, the window module loaded on
// the first call. Throws std::runtime_error saying why when it cannot be
// loaded (a failed load is tried again at the next call).
MainWindow* makeMainWindowFromModule();

}  // namespace host::gui
