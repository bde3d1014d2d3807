// pdfhost's rendering module: what renders and prints, on Poppler (printing
// to PostScript, what the host adds to an ink report, and the way to the
// main window), built as a shared module that pdfhost loads the first time
// a job needs it. A headless job that opens, scans or saves a document
// never maps Poppler and the libraries it brings: loading them touched a
// sixth of the memory of a headless run before any document. Two modules
// beside it are loaded when first needed: MuPDF's renderers of separations
// (host/sep/sep_module.h) and the main window (host/gui/window_module.h).
//
// The module's code calls into the rest of the host, which stays in the
// executable (the executable exports its symbols for it); the executable
// calls into the module only through this table. Tests and benchmarks link
// the same code statically (host_gui) and call it directly.
#pragma once

#include <functional>
#include <string>

#include "api/pi_types.h"
#include "host/gui/host_gui.h"

namespace host::gui {

class MainWindow;

struct RenderModule {
    // The layout of this table; a module of another layout is refused.
    int version;
    // host::gui::printPostScript into a path (host_gui.h).
    PrintResult (*printPostScript)(AVDoc doc, const std::string& path, const PrintOptions& options,
                                   bool waitForReader);
    // What the host adds to the plug-ins' ink report of `doc` before it is
    // written (an InkReportAmendment, report_amend.h), made before the
    // report is asked for.
    std::function<std::string(const std::string&)> (*inkReportAmendment)(AVDoc doc, ASInt32 format,
                                                                         int coveragePpi,
                                                                         bool headless);
    // A new main window (main_window.h), from the window module
    // (window_module.h). Throws std::runtime_error when that cannot be loaded.
    MainWindow* (*makeMainWindow)();
};

inline constexpr int kRenderModuleVersion = 2;

// The module's file name, and its entry: an extern "C" function of no
// arguments that returns the module's table.
inline constexpr char kRenderModuleFile[] = "pdfhost_render.so";
inline constexpr char kRenderModuleEntry[] = "pdfhostRenderModule";

// In pdfhost: the module's table, the module loaded on the first call from
// beside the executable (a build folder) or else from the installed tree
// (`installed`: the module's path from the executable's folder). Throws
// std::runtime_error saying why when it cannot be loaded.
const RenderModule& renderModule(const char* installed);

}  // namespace host::gui
