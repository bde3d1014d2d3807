// pdfhost's command line: parses the options and actions, loads the
// plug-ins and runs the actions in order, in the window or headless.
//
// The command line is a contract (tests, scripts and users rely on it) and
// is written in one place, docs/command-line.md: the options and actions,
// what --info and --fail-at-call print, the exit status, the headless rules
// and PDFHOST_MEMORY_LOG. kUsage below is its summary, which every usage
// error prints; tests/command_line_doc.py keeps the two naming the same
// options.

#include <QApplication>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/cos/host_cos.h"
#include "host/gui/host_gui.h"
#include "host/gui/ink_coverage.h"
#include "host/gui/main_window.h"
#include "host/gui/qt_desktop.h"
#include "host/gui/render_module.h"
#include "host/pde/host_pde.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitActionFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: pdfhost [--plugins DIR] [--headless] [--answer ok|cancel] [--info] "
    "[--fail-at-call N] [ACTION ...] [FILE.pdf ...]\n"
    "actions: --open FILE, --front N, --menu MENU/ITEM, --save, --save-as FILE, "
    "--print-ps FILE, --ps-level 2|3, --flatten-ppi N, --print-pages FROM-TO|all, "
    "--dump-content PAGE, --ink-report FILE, --coverage PPI, "
    "--close, --quit";

enum class Kind { open, front, menu, save, saveAs, printPS, dumpContent, inkReport, close, quit };

struct Action {
    Kind kind;
    std::string arg;                // the file, or the menu for --menu
    std::string item;               // --menu: the item
    int number = 0;                 // --front
    host::gui::PrintOptions print;  // --print-ps
    int coveragePpi = 0;            // --ink-report: 0 for no coverage
};

struct Options {
    std::string pluginDir;  // empty: plug_ins/ next to the executable
    bool headless = false;
    bool answerOk = true;
    bool info = false;
    long failAtCall = -1;  // -1: the fault setting is off
    std::vector<Action> actions;
};

struct UsageError {
    std::string why;
};

// A whole decimal number of at least `least`, or a usage error that ends
// in the text given.
template <class T>
T numberArgument(const std::string& n, T least, const std::string& takes) {
    T number = 0;
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), number);
    if (ec != std::errc() || end != n.data() + n.size() || n.empty() || number < least)
        throw UsageError{takes + ", not " + n};
    return number;
}

// The one line an action failure leaves on standard error.
struct ActionFailed {
    std::string line;
};

Options parse(int argc, char** argv) {
    Options o;
    host::gui::PrintOptions print;  // as --ps-level and --flatten-ppi have set it so far
    int coveragePpi = 0;            // as --coverage has set it so far
    auto add = [&](Kind kind, std::string arg = "", std::string item = "") -> Action& {
        return o.actions.emplace_back(
            Action{kind, std::move(arg), std::move(item), 0, print, coveragePpi});
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                throw UsageError{arg + " needs an argument"};
            return argv[++i];
        };
        if (arg == "--plugins") {
            o.pluginDir = value();
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--answer") {
            const std::string a = value();
            if (a != "ok" && a != "cancel")
                throw UsageError{"--answer takes ok or cancel, not " + a};
            o.answerOk = a == "ok";
        } else if (arg == "--info") {
            o.info = true;
        } else if (arg == "--fail-at-call") {
            o.failAtCall = numberArgument(value(), 0L, "--fail-at-call takes a call number from 0");
        } else if (arg == "--open") {
            add(Kind::open, value());
        } else if (arg == "--front") {
            const std::string n = value();
            add(Kind::front, n).number =
                numberArgument(n, std::numeric_limits<int>::min(), "--front takes a number");
        } else if (arg == "--menu") {
            const std::string path = value();
            const size_t slash = path.find('/');
            if (slash == std::string::npos || slash == 0 || slash + 1 == path.size())
                throw UsageError{"--menu takes MENU/ITEM, not " + path};
            add(Kind::menu, path.substr(0, slash), path.substr(slash + 1));
        } else if (arg == "--save") {
            add(Kind::save);
        } else if (arg == "--save-as") {
            add(Kind::saveAs, value());
        } else if (arg == "--print-ps") {
            add(Kind::printPS, value());
        } else if (arg == "--ink-report") {
            add(Kind::inkReport, value());
        } else if (arg == "--coverage") {
            const std::string takes = "--coverage takes a resolution from 1 to " +
                                      std::to_string(host::gui::kCoverageMaxPpi);
            coveragePpi = numberArgument(value(), 1, takes);
            if (coveragePpi > host::gui::kCoverageMaxPpi)
                throw UsageError{takes + ", not " + std::to_string(coveragePpi)};
        } else if (arg == "--ps-level") {
            const std::string n = value();
            if (n != "2" && n != "3") throw UsageError{"--ps-level takes 2 or 3, not " + n};
            print.level = n[0] - '0';
        } else if (arg == "--flatten-ppi") {
            print.flattenPpi =
                numberArgument(value(), 1, "--flatten-ppi takes a resolution from 1 to 2400");
            if (print.flattenPpi > 2400)
                throw UsageError{"--flatten-ppi takes a resolution from 1 to 2400, not " +
                                 std::to_string(print.flattenPpi)};
        } else if (arg == "--print-pages") {
            const std::string range = value();
            const std::string takes = "--print-pages takes FROM-TO (from page 1) or all";
            const std::size_t dash = range.find('-');
            if (range == "all") {
                print.firstPage = print.lastPage = 0;
            } else if (dash == std::string::npos) {
                throw UsageError{takes + ", not " + range};
            } else {
                print.firstPage = numberArgument(range.substr(0, dash), 1, takes);
                print.lastPage = numberArgument(range.substr(dash + 1), 1, takes);
                if (print.lastPage < print.firstPage) throw UsageError{takes + ", not " + range};
            }
        } else if (arg == "--dump-content") {
            const std::string n = value();
            add(Kind::dumpContent, n).number =
                numberArgument(n, 1, "--dump-content takes a page number from 1");
        } else if (arg == "--close") {
            add(Kind::close);
        } else if (arg == "--quit") {
            add(Kind::quit);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"unknown option " + arg};
        } else if (arg.empty()) {
            throw UsageError{"an empty file name"};
        } else {
            add(Kind::open, arg);
        }
    }
    return o;
}

// A leak checker wants to see everything freed at the end; otherwise the
// process ends without freeing what it is about to drop anyway (a large
// document's objects take long to free one at a time).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakCheck = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
constexpr bool kLeakCheck = true;
#else
constexpr bool kLeakCheck = false;
#endif
#else
constexpr bool kLeakCheck = false;
#endif

// plug_ins/ next to the executable (a build folder, or a copy of its own),
// else the plug-in folder of the installed tree the executable belongs to.
std::string defaultPluginDir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path bin = ec ? std::filesystem::current_path(ec) : exe.parent_path();
    const std::filesystem::path beside = bin / "plug_ins";
    if (std::filesystem::is_directory(beside, ec)) return beside.string();
    return (bin / PDFHOST_INSTALLED_PLUGINS).lexically_normal().string();
}

// What renders and prints, loaded when a job first needs it.
const host::gui::RenderModule& render() {
    return host::gui::renderModule(PDFHOST_INSTALLED_RENDER_MODULE);
}

// Why a file operation failed, in the words a user reads.
std::string reason(ASErrorCode code, const std::string& path) {
    switch (code) {
        case pdErrCannotOpen: {
            std::error_code ec;
            return std::filesystem::exists(path, ec) ? "cannot be read" : "file not found";
        }
        case pdErrNotPDF:
            return "not a PDF file";
        case pdErrDamaged:
        case pdErrNoPages:
            return "damaged beyond repair";
        case pdErrWriteFailed:
            return "write failed";
        case pdErrNeedsPassword:
            return "encrypted with a password";
        case pdErrReadOnly:
            return "read-only file";
        case pdErrNotRegular:
            return "not a regular file";
        case pdErrFolderReadOnly:
            return "read-only folder";
        case pdErrLinkLoop:
            return "symbolic link loop";
        case pdErrBadPageNumber:
            return "pages outside the document";
        default:
            return host::errorText(code);
    }
}

// Runs `f`; any failure becomes ActionFailed with "pdfhost: WHAT: reason".
template <class F>
void attempt(const std::string& what, const std::string& path, F&& f) {
    try {
        f();
    } catch (const HostError& e) {
        throw ActionFailed{"pdfhost: " + what + ": " + reason(e.code, path)};
    } catch (const std::exception& e) {
        throw ActionFailed{"pdfhost: " + what + ": " + e.what()};
    }
}

AVDoc requireFront(const std::string& what) {
    AVDoc doc = host::av::front();
    if (!doc) throw ActionFailed{"pdfhost: " + what + ": no document is open"};
    return doc;
}

std::string openCount(size_t n) {
    if (n == 0) return "no document is open";
    if (n == 1) return "1 document is open";
    return std::to_string(n) + " documents are open";
}

std::string frontPath() {
    AVDoc doc = host::av::front();
    return doc ? host::pd::filePath(host::av::pdDocument(doc)) : "";
}

// Headless, nobody can be asked before unsaved changes go: one line says
// which document lost them.
void warnUnsaved(AVDoc doc) {
    if (host::av::needsSave(doc))
        std::fprintf(stderr, "pdfhost: %s: unsaved changes discarded\n",
                     host::pd::filePath(host::av::pdDocument(doc)).c_str());
}

// VmRSS of /proc/self/status in KiB, or -1.
long residentKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (kib < 0 && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) != 1) kib = -1;
    std::fclose(status);
    return kib;
}

// The line of PDFHOST_MEMORY_LOG for the close just done.
void logMemoryAfterClose() {
    static const char* const path = std::getenv("PDFHOST_MEMORY_LOG");
    static long closes = 0;
    if (!path || !*path) return;
    host::cos::finishReleases();  // what the close frees, freed
    ++closes;
    if (FILE* log = std::fopen(path, closes == 1 ? "w" : "a")) {
        std::fprintf(log, "close %ld %ld\n", closes, residentKiB());
        std::fclose(log);
    }
}

// A name read from a document, fit for one line of a terminal: bytes that
// are not printable ASCII as \xNN.
std::string printable(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Returns false when the action ends the run (--quit). `window`: the main
// window the actions run in, null when headless. `gui` makes the GUI
// application if there is none yet.
bool run(const Action& a, host::gui::MainWindow* window, const std::function<void()>& gui) {
    const bool headless = !window;
    switch (a.kind) {
        case Kind::open:
            // In the window, a file that needs a password asks for it.
            attempt("cannot open " + a.arg, a.arg, [&] {
                if (window)
                    window->openAskingPassword(a.arg);
                else
                    host::av::openDocument(a.arg);
            });
            return true;
        case Kind::front: {
            const auto& docs = host::av::documents();
            if (a.number < 1 || static_cast<size_t>(a.number) > docs.size())
                throw ActionFailed{"pdfhost: cannot bring document " + a.arg +
                                   " to the front: " + openCount(docs.size())};
            attempt("cannot bring document " + a.arg + " to the front", "",
                    [&] { host::av::setFront(docs[static_cast<size_t>(a.number - 1)]); });
            return true;
        }
        case Kind::menu: {
            // A menu item may open a plug-in's window.
            gui();
            std::string why, failure;
            if (!host::av::runMenuItem(a.arg, a.item, &why, &failure))
                throw ActionFailed{"pdfhost: cannot run menu item " + a.arg + "/" + a.item + ": " +
                                   why};
            // The alert has told what went wrong inside; the run ends here.
            if (!failure.empty())
                throw ActionFailed{"pdfhost: menu item " + a.arg + "/" + a.item +
                                   " failed: " + failure};
            return true;
        }
        case Kind::save: {
            AVDoc doc = requireFront("cannot save");
            const std::string path = frontPath();
            attempt("cannot save " + path, path, [&] { host::av::saveDocument(doc); });
            return true;
        }
        case Kind::saveAs: {
            AVDoc doc = requireFront("cannot save " + a.arg);
            attempt("cannot save " + a.arg, a.arg, [&] { host::av::saveDocument(doc, a.arg); });
            return true;
        }
        case Kind::printPS: {
            AVDoc doc = requireFront("cannot print to " + a.arg);
            host::gui::PrintResult printed;
            attempt("cannot print to " + a.arg, a.arg,
                    [&] { printed = render().printPostScript(doc, a.arg, a.print, true); });
            for (const host::gui::InkInProcess& ink : printed.inProcess)
                std::fprintf(stderr,
                             "pdfhost: %s: LanguageLevel 2 prints ink %s in process colours, "
                             "not on its own plate (page %d)\n",
                             a.arg.c_str(), printable(ink.name).c_str(), ink.page);
            for (int page : printed.unflattened)
                std::fprintf(stderr,
                             "pdfhost: %s: page %d could not be flattened; printed without its "
                             "transparency\n",
                             a.arg.c_str(), page);
            return true;
        }
        case Kind::dumpContent: {
            AVDoc doc = requireFront("cannot dump page " + a.arg);
            attempt("cannot dump page " + a.arg, "", [&] {
                std::ostringstream out;
                const std::string why =
                    host::pde::dumpPage(host::av::pdDocument(doc), a.number - 1, out);
                std::fputs(out.str().c_str(), stdout);
                std::fflush(stdout);
                // The model as far as it goes is printed; where it ends early, why.
                if (!why.empty())
                    std::fprintf(stderr, "pdfhost: page %d: %s\n", a.number, why.c_str());
            });
            return true;
        }
        case Kind::inkReport: {
            const std::string what = "cannot write the ink report to " + a.arg;
            AVDoc doc = requireFront(what);
            attempt(what, a.arg, [&] {
                try {
                    const ASInt32 format = host::av::inkReportFormatFor(a.arg);
                    // Coverage and what a LanguageLevel 2 job does are
                    // the host's to tell: its renderers see the page as
                    // the plates print it.
                    const std::function<std::string(const std::string&)> amend =
                        render().inkReportAmendment(doc, format, a.coveragePpi, headless);
                    host::av::writeInkReport(doc, a.arg, format, true, amend);
                } catch (const HostError& e) {
                    if (e.code != hostErrNotAvailable) throw;
                    throw ActionFailed{"pdfhost: " + what + ": no plug-in writes ink reports"};
                }
            });
            return true;
        }
        case Kind::close: {
            AVDoc doc = requireFront("cannot close");
            if (headless) warnUnsaved(doc);
            attempt("cannot close", "", [&] { host::av::closeDocument(doc); });
            logMemoryAfterClose();
            return true;
        }
        case Kind::quit:
            return false;
    }
    return true;
}

// Headless, the event loop never runs, so what Qt posts for later (a closed
// tab's close button to delete, a list's new range) would pile up for the
// whole run: a run through many documents would grow by each one. They are
// delivered after every action, as the loop would between two user actions.
void deliverPostedEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void printInfo() {
    for (const auto& ext : host::loadedPlugins())
        std::printf("plugin %s %s\n", ext->name.c_str(), ext->file.c_str());
    for (const auto& menu : host::av::menus()) {
        std::printf("menu %s %s\n", menu.name.c_str(), menu.title.c_str());
        for (const auto& item : menu.items)
            std::printf("item %s %s %s\n", menu.name.c_str(),
                        item.name.empty() ? "-" : item.name.c_str(), item.title.c_str());
    }
    std::fflush(stdout);
}

// On the offscreen platform (headless, or chosen for tests) Qt says what it cannot do (raise a
// window, and so on) and where it keeps runtime files; that is no news to
// whoever runs without a screen, so only those messages are dropped.
void quietOffscreenMessages(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtWarningMsg && (msg.startsWith("This plugin does not support") ||
                                 msg.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    if (type == QtFatalMsg) std::abort();
}

int runAll(const Options& o) {
    // Qt's own options are not ours to give: the command line is parsed.
    static int qtArgc = 1;
    static char qtName[] = "pdfhost";
    static char* qtArgv[] = {qtName, nullptr};
    if (o.headless) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const bool platformChosen =
        std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!platformChosen) {
        // Qt would end the process; say so in our words.
        std::fprintf(stderr, "pdfhost: no display is available; use --headless\n");
        return kExitActionFailed;
    }
    if (const char* p = std::getenv("QT_QPA_PLATFORM"); p && std::string(p) == "offscreen")
        qInstallMessageHandler(quietOffscreenMessages);
    // Headless, the GUI application is made only for the first action that
    // may need one (a menu item, which may open a plug-in's window): a job
    // that opens, prints, reports on or saves a document never shows
    // anything, and Qt's GUI start-up (the platform plug-in, and the code
    // of Qt's GUI libraries it runs) would be about a sixth of its memory.
    // Until then Qt's non-GUI parts work without an application.
    std::unique_ptr<QApplication> app;
    const std::function<void()> gui = [&app] {
        if (!app) app = std::make_unique<QApplication>(qtArgc, qtArgv);
    };
    if (!o.headless) gui();
    // Headless, nothing shows a main window: none is built.
    host::gui::QtDesktop desktop(o.headless, o.headless, [] { return render().makeMainWindow(); });
    if (!o.headless) desktop.mainWindow()->show();
    // In the window a closed tab's document is freed behind the user's back;
    // headless, a close waits for it, so the memory log says what stays.
    host::cos::setReleaseInBackground(!o.headless);

    host::av::installTables();
    host::av::setConfirmAnswer(o.answerOk);
    if (o.failAtCall >= 0) {
        host::faultsEnable();
        host::faultsArm(o.failAtCall);
    }
    const std::string dir = o.pluginDir.empty() ? defaultPluginDir() : o.pluginDir;
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) host::loadPlugins(dir, stderr);
    if (o.info) printInfo();

    int status = kExitOk;
    bool quitting = o.headless;
    try {
        for (const Action& a : o.actions) {
            if (!run(a, o.headless ? nullptr : desktop.mainWindow(), gui)) {
                quitting = true;
                break;
            }
            if (o.headless) deliverPostedEvents();
        }
    } catch (const ActionFailed& f) {
        std::fprintf(stderr, "%s\n", f.line.c_str());
        status = kExitActionFailed;
    }
    if (!quitting) {
        // The window's Quit and its close box send notification 1.
        const int ended = QApplication::exec();
        if (status == kExitOk && ended != 0) status = kExitActionFailed;
    }
    if (o.headless)
        for (AVDoc doc : host::av::documents()) warnUnsaved(doc);
    host::av::quit();
    if (o.failAtCall >= 0)
        std::fprintf(stderr, "pdfhost: host calls: %ld, fault at call %ld %s\n",
                     host::faultsCalls(), o.failAtCall,
                     host::faultsStruck() ? "struck" : "not reached");
    if (!kLeakCheck) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    host::av::shutdown();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A print job goes into a pipe too: a reader that goes away fails the
    // write, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    Options o;
    try {
        o = parse(argc, argv);
        std::error_code ec;
        if (!o.pluginDir.empty() && !std::filesystem::is_directory(o.pluginDir, ec))
            throw UsageError{"--plugins: " + o.pluginDir + " is not a folder"};
    } catch (const UsageError& e) {
        std::fprintf(stderr, "pdfhost: %s\n%s\n", e.why.c_str(), kUsage);
        return kExitUsage;
    }
    try {
        return runAll(o);
    } catch (const HostError& e) {
        std::fprintf(stderr, "pdfhost: %s\n", host::errorText(e.code).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pdfhost: %s\n", e.what());
    }
    return kExitActionFailed;
}
