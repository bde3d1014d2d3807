// The command line, through the real pdfhost on real files. Runs that are
// not about plug-ins use an empty plug-in folder, so that standard error
// holds only what the host itself says.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testing_support::CommandResult;
using testing_support::listing;
using testing_support::sh;
using testing_support::TempDir;

// Joins the words into one shell command line, each passed through sh() on its own, so a path or
// an empty argument stays one argument. Adds no options itself: the plug-in folder and --headless
// are the caller's business.
CommandResult pdfhost(const std::vector<std::string>& args) {
    std::string command = sh(testing_support::pdfhostExe());
    for (const std::string& a : args) {
        command += ' ';
        command += sh(a);
    }
    return testing_support::run(command);
}

// The argument string goes to the shell as it is, so callers wrap file names in sh() themselves.
CommandResult qpdf(const std::string& args) { return testing_support::run("qpdf " + args); }

// Follows symbolic links, so a link counts as existing only if its target does.
bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Actions that fail, and the one line that says why.
struct FailedRun {
    // What bare() gets after its own options. A word without an option before it is a document to
    // open.
    std::vector<std::string> actions;
    // Without the final newline, which the check adds. It also labels the case when an expectation
    // fails.
    std::string err;
};

// GoogleTest builds the fixture anew for each test, so files that one test leaves in its folders
// are not seen by the next.
class CliTest : public ::testing::Test {
protected:
    // pdfhost without plug-ins, headless, then `args`.
    CommandResult bare(std::vector<std::string> args) {
        // The options go in front, so they are read ahead of the actions: {"--info"} becomes
        // --plugins, the folder, --headless, --info. The list is taken by value, so the caller's
        // copy stays as it was.
        args.insert(args.begin(), {"--plugins", plugins.path(), "--headless"});
        return pdfhost(args);
    }
    // Each run ends with status 1 and its one line, and the save placed
    // after its actions does not run.
    void expectEachFailsAndStops(const std::vector<FailedRun>& cases) {
        // One path serves all the cases. That works because a passing case never creates it; once
        // one does, the cases after it fail too.
        const std::string out = dir.file("out.pdf");
        for (const auto& c : cases) {
            std::vector<std::string> args = c.actions;
            args.insert(args.end(), {"--save-as", out});  // must not run
            CommandResult r = bare(args);
            // EXPECT rather than ASSERT, so one wrong case does not hide the results of those
            // after it.
            EXPECT_EQ(r.status, 1) << c.err;
            // Compared whole, so a second line on standard error fails the case as much as a wrong
            // one.
            EXPECT_EQ(r.err, c.err + "\n");
            EXPECT_FALSE(exists(out)) << c.err;
        }
    }

    TempDir plugins;  // empty
    TempDir dir;
    // The page counts tell the two documents apart after a save: one page here, two in the next.
    // Tests that need a file to overwrite or to change the mode of work on a copy in dir.
    const std::string one = testing_support::fixture("app_one_page.pdf");
    const std::string two = testing_support::fixture("app_two_pages.pdf");
};

// Goes without bare(), since naming a plug-in folder would replace the default one that is tested
// here.
TEST_F(CliTest, InfoNamesThePlugInFromTheFolderBesideTheExecutable) {
    CommandResult r = pdfhost({"--headless", "--info"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string line =
        "plugin TLVA_SpotColors " +
        (std::filesystem::path(testing_support::pluginDir()) / "TLVA_SpotColors.so").string() +
        "\n";
    // Searched for rather than compared whole, because --info lists the host's menus too.
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out << r.err;
}

TEST_F(CliTest, InfoWithoutPlugInsListsTheHostMenus) {
    CommandResult r = bare({"--info"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "menu File File\n"
              "menu Edit Edit\n"
              "menu Extensions Extensions\n"
              "menu Help Help\n"
              "item Help AboutExtensions About Extensions\n"
              "menu AboutExtensions About Extensions\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, SaveAsWritesAFileThatQpdfAccepts) {
    // A handwritten file and one that Ghostscript made.
    for (const std::string& in : {two, testing_support::fixture("spots.pdf")}) {
        // The same name in both rounds, so the second save also covers writing over an existing
        // file.
        const std::string out = dir.file("out.pdf");
        CommandResult r = bare({"--open", in, "--save-as", out});
        EXPECT_EQ(r.status, 0) << in << r.err;
        EXPECT_EQ(r.err, "");
        // qpdf ends with 0 only if it has neither errors nor warnings, so a file that it merely
        // managed to repair would fail here.
        EXPECT_EQ(qpdf("--check " + sh(out)).status, 0) << in;
        // The input's own count is the measure, so no page number has to be kept in step with the
        // fixtures.
        EXPECT_EQ(qpdf("--show-npages " + sh(out)).out, qpdf("--show-npages " + sh(in)).out);
    }
}

TEST_F(CliTest, SaveRewritesTheFileInPlace) {
    // Offsets and lengths wrong: QPDF repairs it, with warnings, until the
    // host has written it anew.
    const std::string file = dir.file("handwritten.pdf");
    // The text has no cross-reference table and no startxref, so a reader has to find the objects
    // by scanning for them.
    testing_support::writeFile(file,
                               "%PDF-1.4\n"
                               "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                               "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                               "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] >> "
                               "endobj\n"
                               "trailer << /Size 4 /Root 1 0 R >>\n%%EOF\n");
    // Makes sure that the file starts out faulty. Otherwise the last check would pass even if
    // --save did nothing.
    ASSERT_NE(qpdf("--check " + sh(file)).status, 0);
    CommandResult r = bare({file, "--save"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(qpdf("--check " + sh(file)).status, 0);
}

TEST_F(CliTest, FrontChoosesTheDocumentForLaterActions) {
    const std::string first = dir.file("first.pdf"), second = dir.file("second.pdf");
    // Numbers count from 1 in the order of opening and do not shift when another document comes to
    // the front. If they followed the stacking from back to front, --front 1 would turn one, two
    // into two, one, and --front 2 would then pick the one-page document again.
    CommandResult r =
        bare({one, two, "--front", "1", "--save-as", first, "--front", "2", "--save-as", second});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(qpdf("--show-npages " + sh(first)).out, "1\n");
    EXPECT_EQ(qpdf("--show-npages " + sh(second)).out, "2\n");
}

TEST_F(CliTest, AFailedActionSaysWhyInOneLineAndStopsTheRun) {
    const std::string missing = dir.file("missing.pdf");
    const std::string text = dir.file("notes.pdf");
    testing_support::writeFile(text, "these are notes, not a PDF\n");
    const std::string truncated = dir.file("truncated.pdf");
    testing_support::writeFile(truncated, testing_support::readFile(one).substr(0, 60));
    const std::string unwritable = dir.file("no/such/folder/out.pdf");
    const std::string pageNull = testing_support::data("../app/page_null.txt");
    const std::string pageInteger = testing_support::data("../app/page_integer.txt");
    const std::string pageMissing = testing_support::data("../app/page_missing.txt");

    const std::vector<FailedRun> cases = {
        {{one, missing}, "pdfhost: cannot open " + missing + ": file not found"},
        {{one, text}, "pdfhost: cannot open " + text + ": not a PDF file"},
        {{one, "--open", truncated},
         "pdfhost: cannot open " + truncated + ": damaged beyond repair"},
        {{one, "--open", testing_support::data("no_pages.txt")},
         "pdfhost: cannot open " + testing_support::data("no_pages.txt") +
             ": damaged beyond repair"},
        {{one, "--open", pageNull}, "pdfhost: cannot open " + pageNull + ": damaged beyond repair"},
        {{one, "--open", pageInteger},
         "pdfhost: cannot open " + pageInteger + ": damaged beyond repair"},
        {{one, "--open", pageMissing},
         "pdfhost: cannot open " + pageMissing + ": damaged beyond repair"},
        {{one, "--save-as", unwritable}, "pdfhost: cannot save " + unwritable + ": write failed"},
        {{one, "--front", "2"},
         "pdfhost: cannot bring document 2 to the front: 1 document is open"},
        {{one, two, "--front", "0"},
         "pdfhost: cannot bring document 0 to the front: 2 documents are open"},
        {{one, "--close", "--save"}, "pdfhost: cannot save: no document is open"},
        {{"--close"}, "pdfhost: cannot close: no document is open"},
        {{one, "--menu", "Extensions/Nothing"},
         "pdfhost: cannot run menu item Extensions/Nothing: no item named Nothing in menu "
         "Extensions"},
        {{one, "--print-ps", dir.file("no/such/folder/out.ps")},
         "pdfhost: cannot print to " + dir.file("no/such/folder/out.ps") + ": write failed"},
        {{"--print-ps", dir.file("out.ps")},
         "pdfhost: cannot print to " + dir.file("out.ps") + ": no document is open"},
        {{"--ink-report", dir.file("r.json")},
         "pdfhost: cannot write the ink report to " + dir.file("r.json") + ": no document is open"},
        {{one, "--ink-report", dir.file("r.json")},
         "pdfhost: cannot write the ink report to " + dir.file("r.json") +
             ": no plug-in writes ink reports"},
    };
    expectEachFailsAndStops(cases);
    EXPECT_FALSE(exists(dir.file("r.json")));
}

// The plug-in's report, into standard output and into files: JSON, and CSV
// for a name that ends in ".csv"; a target that cannot be written leaves
// nothing and fails with its reason.
TEST_F(CliTest, TheInkReportGoesWhereItIsAsked) {
    TempDir config;
    auto run = [&](const std::string& actions) {
        return testing_support::run("XDG_CONFIG_HOME=" + sh(config.path()) + " " +
                                    sh(testing_support::pdfhostExe()) + " --headless --open " +
                                    sh(testing_support::fixture("spots.pdf")) + " " + actions);
    };
    CommandResult out = run("--ink-report - --ink-report " + sh(dir.file("r.json")) +
                            " --ink-report " + sh(dir.file("r.CSV")));
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out.rfind("{\n  \"file\": \"spots.pdf\",\n  \"pages\": 3,\n", 0), 0u) << out.out;
    EXPECT_EQ(testing_support::readFile(dir.file("r.json")), out.out);
    EXPECT_EQ(testing_support::readFile(dir.file("r.CSV")).rfind("name,name_hex,kind,", 0), 0u);
    const std::string into = dir.file("no/such/folder/r.json");
    CommandResult failed = run("--ink-report " + sh(into) + " --save-as " + sh(dir.file("x.pdf")));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "pdfhost: cannot write the ink report to " + into + ": write failed\n");
    EXPECT_FALSE(exists(dir.file("x.pdf")));
}

// The report warns of each ink a LanguageLevel 2 job would paint in
// process colours, with the first page that does, as such a print names
// them: spots.pdf's DeviceN inks (page 3), every ink of transparent.pdf's
// pages with transparency, DeviceN inks whose names the comment block
// escapes (in the report as JSON escapes them, on standard error as hex);
// Separation spaces on opaque pages give none. A fresh scan's report and
// the palette's say the same.
TEST_F(CliTest, TheInkReportWarnsOfTheInksALevelTwoJobPrintsInProcessColours) {
    struct Ink {
        std::string json, printed;  // the name as each spells it
        int page;
    };
    const struct {
        const char* fixture;
        std::vector<Ink> inks;
    } cases[] = {
        {"spots.pdf", {{"Spot1", "Spot1", 3}, {"Spot2", "Spot2", 3}}},
        {"plates.pdf", {}},
        {"transparent.pdf",
         {{"Spot1", "Spot1", 1},
          {"Spot2", "Spot2", 1},
          {"Gold", "Gold", 1},
          {"Teal", "Teal", 1},
          {"Violet", "Violet", 2}}},
        {"escaped_names.pdf", {{"A\\\\B", "A\\x5CB", 1}, {"Lone(", "Lone(", 1}}},
    };
    const std::string fresh = dir.file("fresh.json"), table = dir.file("table.json"),
                      job = dir.file("job.ps");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        CommandResult r = pdfhost({"--headless", "--open", testing_support::fixture(c.fixture),
                                   "--ink-report", fresh, "--menu", "Extensions/TLVA:SpotColor",
                                   "--ink-report", table, "--ps-level", "2", "--print-ps", job});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string warnings = "\n  \"warnings\": [", printed;
        const char* sep = "\n    ";
        for (const Ink& ink : c.inks) {
            warnings +=
                sep + ("\"The ink \\\"" + ink.json + "\\\" on page " + std::to_string(ink.page) +
                       " would print in process colors in a LanguageLevel 2 job, not on "
                       "its own plate.\"");
            sep = ",\n    ";
            printed += "pdfhost: " + job + ": LanguageLevel 2 prints ink " + ink.printed +
                       " in process colours, not on its own plate (page " +
                       std::to_string(ink.page) + ")\n";
        }
        warnings += c.inks.empty() ? "]\n}\n" : "\n  ]\n}\n";
        EXPECT_EQ(r.err, printed);
        for (const std::string& report : {fresh, table}) {
            const std::string text = testing_support::readFile(report);
            const std::size_t at = text.find("\n  \"warnings\": [");
            ASSERT_NE(at, std::string::npos) << text;
            EXPECT_EQ(text.substr(at), warnings) << report;
        }
    }
}

TEST_F(CliTest, UsageErrorsExitTwoBeforeAnythingRuns) {
    const std::vector<std::string> cases[] = {
        {"--bogus"},
        {"-x"},
        {"--open"},
        {"--front"},
        {"--front", "one"},
        {"--front", "1x"},
        {"--answer", "yes"},
        {"--menu", "Extensions"},
        {"--menu", "/Item"},
        {"--save-as"},
        {"--save-as", ""},  // an unset variable in a script must not mean "in place"
        {"--print-ps", ""},
        {"--ps-level", "1"},
        {"--ps-level", "3.0"},
        {"--flatten-ppi", "0"},
        {"--flatten-ppi", "2401"},
        {"--flatten-ppi"},
        {"--print-pages", "3"},
        {"--print-pages", "0-2"},
        {"--print-pages", "5-2"},
        {"--print-pages", "2-"},
        {"--print-pages", "-2"},
        {"--print-pages", "1-2-3"},
        {"--open", ""},
        {""},
        {"--plugins", dir.file("none")},
    };
    const std::string out = dir.file("out.pdf");
    for (const auto& bad : cases) {
        std::vector<std::string> args = {one, "--save-as", out};
        args.insert(args.end(), bad.begin(), bad.end());
        const std::string before = testing_support::readFile(one);
        CommandResult r = pdfhost(args);
        EXPECT_EQ(r.status, 2) << bad[0];
        EXPECT_EQ(r.err.rfind("pdfhost: ", 0), 0u) << r.err;
        EXPECT_FALSE(exists(out)) << bad[0];
        EXPECT_EQ(testing_support::readFile(one), before) << bad[0];
    }
}

TEST_F(CliTest, ASaveRefusesWhatItWouldDamage) {
    namespace fs = std::filesystem;
    const std::string fifo = dir.file("fifo.pdf");
    // Opening a FIFO for writing waits until a reader comes, so a save that did not look at the
    // file type first could hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string toFifo = dir.file("to_fifo.pdf");
    fs::create_symlink(fifo, toFifo);
    // A device node of our own: a save that wrongly replaced it must not
    // take a system device with it. Without the right to make one, /dev/null
    // itself, which such a process cannot replace.
    const std::string device = dir.file("null_device");
    // Character device 1, 3 is the null device on Linux. In the fallback the name is itself a
    // link, so toDevice then reaches the device through two links.
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        fs::create_symlink("/dev/null", device);
    const std::string toDevice = dir.file("to_null.pdf");
    fs::create_symlink(device, toDevice);
    const std::string folder = dir.file("folder.pdf");
    fs::create_directory(folder);
    const std::string readOnly = dir.file("read_only.pdf");
    fs::copy_file(two, readOnly);
    // The mode alone would not stop a save by rename, which needs write permission on the folder
    // and not on the file, nor would it stop root. The refusal has to come from looking at the
    // mode.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const std::string toReadOnly = dir.file("to_read_only.pdf");
    fs::create_symlink(readOnly, toReadOnly);

    // Directly named targets and links to them must give the same reason, and the message shows
    // the name as given, not the link's target. The last case saves in place a document that was
    // opened from a read-only file.
    const std::vector<FailedRun> cases = {
        {{one, "--save-as", fifo}, "pdfhost: cannot save " + fifo + ": not a regular file"},
        {{one, "--save-as", toFifo}, "pdfhost: cannot save " + toFifo + ": not a regular file"},
        {{one, "--save-as", toDevice}, "pdfhost: cannot save " + toDevice + ": not a regular file"},
        {{one, "--save-as", folder}, "pdfhost: cannot save " + folder + ": not a regular file"},
        {{one, "--save-as", readOnly}, "pdfhost: cannot save " + readOnly + ": read-only file"},
        {{one, "--save-as", toReadOnly}, "pdfhost: cannot save " + toReadOnly + ": read-only file"},
        {{readOnly, "--save"}, "pdfhost: cannot save " + readOnly + ": read-only file"},
    };
    // Taken after the whole set-up and before the first run, so a temporary left behind by a
    // refused save shows as an extra name.
    const std::vector<std::string> before = listing(dir.path());
    const std::string readOnlyBytes = testing_support::readFile(readOnly);
    expectEachFailsAndStops(cases);
    // Everything as it was, and nothing left beside it.
    EXPECT_EQ(listing(dir.path()), before);
    // status() follows links, so the device check below holds for a real node and for the link to
    // /dev/null alike. is_symlink() looks at the link itself and shows that it was not replaced by
    // a file.
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(fs::status(device).type(), fs::file_type::character);
    EXPECT_TRUE(fs::is_symlink(toFifo) && fs::is_symlink(toDevice) && fs::is_symlink(toReadOnly));
    EXPECT_TRUE(fs::is_directory(folder));
    // A save that took the folder for a place to put the file would leave something inside it.
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(testing_support::readFile(readOnly), readOnlyBytes);
    EXPECT_EQ(fs::status(readOnly).permissions(), fs::perms(0444));
}

TEST_F(CliTest, ASaveThroughALinkReplacesTheFileItNamesAndKeepsItsOwnerAndMode) {
    namespace fs = std::filesystem;
    const std::string real = dir.file("real.pdf");
    fs::copy_file(one, real);
    // Not the mode that a new file gets under the common umask of 022, which is 0644, so a save
    // that forgot to copy the mode is noticed.
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    // Root saving a user's file must leave it the user's.
    const bool root = ::geteuid() == 0;
    // Only root can give a file away. For other users the owner checks below still compare with
    // the values from before the save.
    if (root) {
        ASSERT_EQ(::chown(real.c_str(), 1234, 5678), 0);
    }
    struct stat was;
    ASSERT_EQ(::stat(real.c_str(), &was), 0);
    const std::string link = dir.file("link.pdf");
    fs::create_symlink(real, link);

    // The link's document has one page; saving the two-page one through it.
    CommandResult r = bare({two, "--save-as", link});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    // The link must still name the same path; the new content belongs behind it.
    EXPECT_EQ(fs::read_symlink(link), real);
    EXPECT_EQ(qpdf("--show-npages " + sh(real)).out, "2\n");
    struct stat now;
    ASSERT_EQ(::stat(real.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, was.st_ino);  // replaced whole, not written over
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    EXPECT_EQ(now.st_uid, was.st_uid);
    EXPECT_EQ(now.st_gid, was.st_gid);
    if (root) {
        EXPECT_EQ(now.st_uid, 1234u);
    }
    // Nothing but the two names, so the save's temporary is gone.
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"link.pdf", "real.pdf"}));
}

// A link that names no file yet: a save or a print through it makes the
// file it names (from the link's own folder when the link is relative, at
// the end of a chain of links) and the link stays as it was.
TEST_F(CliTest, ASaveOrAPrintThroughADanglingLinkMakesTheFileItNamesAndKeepsTheLink) {
    namespace fs = std::filesystem;
    fs::create_directory(dir.file("links"));
    fs::create_directory(dir.file("files"));
    const struct {
        std::string link;
        std::string to;
        std::string made;  // the file the link leads to
    } links[] = {
        {dir.file("links/relative"), "../files/relative", dir.file("files/relative")},
        {dir.file("links/absolute"), dir.file("files/absolute"), dir.file("files/absolute")},
        {dir.file("links/chain"), "next", dir.file("files/chain")},
        {dir.file("links/next"), "../files/chain", dir.file("files/chain")},
    };
    for (const auto& l : links) fs::create_symlink(l.to, l.link);
    const struct {
        const char* action;
        const char* start;  // what the file made begins with
    } actions[] = {{"--save-as", "%PDF-"}, {"--print-ps", "%!PS-Adobe-"}};
    for (const auto& a : actions)
        for (const auto& l : {links[0], links[1], links[2]}) {
            SCOPED_TRACE(std::string(a.action) + " " + l.link);
            fs::remove_all(dir.file("files"));
            fs::create_directory(dir.file("files"));
            CommandResult r = bare({two, a.action, l.link});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            for (const auto& each : links) {
                EXPECT_TRUE(fs::is_symlink(each.link)) << each.link;
                if (fs::is_symlink(each.link)) {
                    EXPECT_EQ(fs::read_symlink(each.link), each.to);
                }
            }
            EXPECT_EQ(testing_support::readFile(l.made).rfind(a.start, 0), 0u);
            if (a.start == std::string("%PDF-")) {
                EXPECT_EQ(qpdf("--show-npages " + sh(l.made)).out, "2\n");
            }
            EXPECT_EQ(listing(dir.file("files")),
                      std::vector<std::string>{fs::path(l.made).filename()});
        }
}

// Each target a save or a print refuses, and the line that says why;
// nothing there changes and nothing is left beside it.
TEST_F(CliTest, ASaveOrAPrintSaysWhyItsTargetIsRefused) {
    namespace fs = std::filesystem;
    const std::string locked = dir.file("locked");
    fs::create_directory(locked);
    const std::string lockedFile = locked + "/doc.pdf";
    fs::copy_file(one, lockedFile);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const std::string loop = dir.file("loop.pdf");
    fs::create_symlink("loop.pdf", loop);
    const std::string ring = dir.file("ring.pdf");
    fs::create_symlink("round.pdf", ring);
    fs::create_symlink("ring.pdf", dir.file("round.pdf"));
    const std::string loopFolder = dir.file("loop-folder");
    fs::create_symlink("loop-folder", loopFolder);
    const std::string readOnly = dir.file("read_only.ps");
    testing_support::writeFile(readOnly, "%!PS\n");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const std::string toReadOnly = dir.file("to_read_only.ps");
    fs::create_symlink(readOnly, toReadOnly);
    const std::string folder = dir.file("folder.ps");
    fs::create_directory(folder);
    auto save = [&](const std::string& to, const std::string& why) {
        return FailedRun{{one, "--save-as", to}, "pdfhost: cannot save " + to + ": " + why};
    };
    auto print = [&](const std::string& to, const std::string& why) {
        return FailedRun{{one, "--print-ps", to}, "pdfhost: cannot print to " + to + ": " + why};
    };

    const std::vector<FailedRun> cases = {
        save(locked + "/new.pdf", "read-only folder"),
        {{lockedFile, "--save"}, "pdfhost: cannot save " + lockedFile + ": read-only folder"},
        print(locked + "/new.ps", "read-only folder"),
        save(loop, "symbolic link loop"),
        save(ring, "symbolic link loop"),
        save(loopFolder + "/new.pdf", "symbolic link loop"),
        print(loop, "symbolic link loop"),
        print(ring, "symbolic link loop"),
        print(loopFolder + "/new.ps", "symbolic link loop"),
        print(readOnly, "read-only file"),
        print(toReadOnly, "read-only file"),
        print(folder, "not a regular file"),
    };
    const std::vector<std::string> before = listing(dir.path());
    expectEachFailsAndStops(cases);
    EXPECT_EQ(listing(dir.path()), before);
    EXPECT_EQ(listing(locked), (std::vector<std::string>{"doc.pdf"}));
    EXPECT_EQ(testing_support::readFile(lockedFile), testing_support::readFile(one));
    EXPECT_EQ(testing_support::readFile(readOnly), "%!PS\n");
    for (const std::string& link : {loop, ring, loopFolder, toReadOnly})
        EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_TRUE(fs::is_empty(folder));
}

// A file that can be read only with its user's password is refused with
// a line that says so; one with only an owner password opens as any.
TEST_F(CliTest, AFileThatNeedsAPasswordSaysSo) {
    const std::string locked = dir.file("locked.pdf"), owned = dir.file("owned.pdf");
    ASSERT_EQ(qpdf("--encrypt secret owner 256 -- " + sh(one) + " " + sh(locked)).status, 0);
    ASSERT_EQ(qpdf("--encrypt '' owner 256 -- " + sh(one) + " " + sh(owned)).status, 0);
    expectEachFailsAndStops(
        {{{two, locked}, "pdfhost: cannot open " + locked + ": encrypted with a password"}});
    CommandResult r = bare({owned, "--print-ps", dir.file("owned.ps")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// A print job goes straight into a FIFO, a pipe to a spooler: the job
// arrives whole and the FIFO stays.
TEST_F(CliTest, APrintJobGoesStraightIntoAFifo) {
    const std::string fifo = dir.file("spooler");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The FIFO itself, whatever its name comes to hold.
    const int handle = ::open(fifo.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    std::string job;
    std::thread spooler([&] { job = testing_support::readFile(fifo); });
    CommandResult r = bare({one, "--print-ps", fifo});
    // A job that never came must not leave the reader waiting for good.
    const int writer = ::open(("/proc/self/fd/" + std::to_string(handle)).c_str(),
                              O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    spooler.join();
    ::close(handle);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(job.rfind("%!PS-Adobe-", 0), 0u);
    EXPECT_NE(job.find("%%EOF"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"spooler"}));
}

// A character device of the test's own (the numbers of the null device):
// written into, not replaced; one without write permission is refused.
TEST_F(CliTest, APrintJobGoesStraightIntoACharacterDevice) {
    const std::string device = dir.file("null"), locked = dir.file("locked-null");
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(locked.c_str(), S_IFCHR | 0444, makedev(1, 3)) != 0)
        GTEST_SKIP() << "making a device node is not permitted here";
    CommandResult r = bare({one, "--print-ps", device});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expectEachFailsAndStops(
        {{{one, "--print-ps", locked}, "pdfhost: cannot print to " + locked + ": read-only file"}});
    for (const std::string& node : {device, locked}) {
        struct stat st;
        ASSERT_EQ(::stat(node.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << node;
        EXPECT_EQ(st.st_rdev, makedev(1, 3));
    }
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"locked-null", "null"}));
}

TEST_F(CliTest, ASaveSplitsAHardLinkAndTheOtherNameKeepsTheOldFile) {
    const std::string file = dir.file("file.pdf"), other = dir.file("other.pdf");
    std::filesystem::copy_file(one, file);
    // Two names for one inode. The rename gives the first name a new inode and leaves the second
    // on the old one; writing into the file in place would have changed both.
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    CommandResult r = bare({two, "--save-as", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(qpdf("--show-npages " + sh(file)).out, "2\n");
    // The file began as a copy of this fixture, so equal bytes mean that the old content is
    // untouched.
    EXPECT_EQ(testing_support::readFile(other), testing_support::readFile(one));
}

TEST_F(CliTest, ASaveRemovesTheTemporariesOfKilledSavesAndNoOther) {
    // What a save killed between naming its copy and the rename leaves, a
    // temporary that a running save holds, and names that only look alike.
    const std::string stale = dir.file(".doc.pdf.pdfhost-save-Ab12Cd");
    const std::string held = dir.file(".doc.pdf.pdfhost-save-Zz99Yy");
    const std::string keep[] = {dir.file("doc.pdf.pdfhost-save-Ab12Cd"),
                                dir.file(".doc.pdf.pdfhost-save-toolong"),
                                dir.file(".doc.pdf.pdfhost-sav-Ab12Cd")};
    testing_support::writeFile(stale, "partial");
    testing_support::writeFile(held, "being written");
    for (const std::string& k : keep) testing_support::writeFile(k, "mine");
    const int heldFd = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(heldFd, 0);
    // The lock is what separates the two temporaries, as their names have the same form. It
    // belongs to this open file, so it must be taken before the run and the descriptor closed only
    // after it.
    ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);

    CommandResult r = bare({one, "--save-as", dir.file("doc.pdf")});
    ::close(heldFd);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(exists(stale));
    EXPECT_TRUE(exists(held));
    for (const std::string& k : keep) EXPECT_EQ(testing_support::readFile(k), "mine") << k;
    // The held temporary, the three lookalikes and doc.pdf make five, so the run left no temporary
    // of its own.
    EXPECT_EQ(listing(dir.path()).size(), 5u);
}

// The test plug-in whose Extensions/Fail raises a host error and whose
// Extensions/Touch marks the front document as changed.
class CliMenuTest : public CliTest {
protected:
    // A folder that holds only this plug-in, so no other can add menus or messages.
    void SetUp() override { std::filesystem::copy_file(FAKE_PLUGIN, fake.file("menus.so")); }
    // Like bare(), but with the folder of the test plug-in in place of the empty one.
    CommandResult withFake(std::vector<std::string> args) {
        args.insert(args.begin(), {"--plugins", fake.path(), "--headless"});
        return pdfhost(args);
    }
    TempDir fake;
};

TEST_F(CliMenuTest, AMenuProcedureThatRaisedEndsTheRunWithStatusOne) {
    const std::string out = dir.file("out.pdf");
    CommandResult r = withFake({one, "--menu", "Extensions/Fail", "--save-as", out});
    EXPECT_EQ(r.status, 1);
    // The host's alert, then the reason the run ended.
    EXPECT_EQ(r.err,
              "pdfhost: error: menu item Extensions/Fail (Fake_menus): File could not be written\n"
              "pdfhost: menu item Extensions/Fail failed: File could not be written\n");
    EXPECT_FALSE(exists(out));

    // The failed run left no file, so the one found below comes from this run. It also shows that
    // a menu action that succeeds lets the run go on.
    r = withFake({one, "--menu", "Extensions/Touch", "--save-as", out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(exists(out));
}

TEST_F(CliMenuTest, ClosingOrQuittingWithUnsavedChangesSaysWhichDocumentLostThem) {
    const std::string saved = dir.file("saved.pdf");
    // Lost changes are reported, but the status stays 0. Touch marks the front document, the one
    // opened last: with one and two open only two is named, while touching each right after
    // opening names both, in the order of opening. A --save-as clears the mark, so the close after
    // it is silent, as is closing documents that were never changed.
    const struct {
        std::vector<std::string> actions;
        std::string err;
    } cases[] = {
        {{one, "--menu", "Extensions/Touch", "--close"},
         "pdfhost: " + one + ": unsaved changes discarded\n"},
        {{one, two, "--menu", "Extensions/Touch", "--quit"},
         "pdfhost: " + two + ": unsaved changes discarded\n"},
        // The end of a headless run is a quit too.
        {{one, "--menu", "Extensions/Touch", two, "--menu", "Extensions/Touch"},
         "pdfhost: " + one +
             ": unsaved changes discarded\n"
             "pdfhost: " +
             two + ": unsaved changes discarded\n"},
        {{one, "--menu", "Extensions/Touch", "--save-as", saved, "--close"}, ""},
        {{one, two, "--close", "--quit"}, ""},
    };
    for (const auto& c : cases) {
        CommandResult r = withFake(c.actions);
        EXPECT_EQ(r.status, 0) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(CliTest, QuitEndsTheRun) {
    const std::string out = dir.file("out.pdf");
    // The save after --quit is dropped without a message and with status 0, unlike the actions
    // after a failed one, where the status is 1.
    CommandResult r = bare({one, "--quit", "--save-as", out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(exists(out));
}

TEST_F(CliTest, PrintToPostScriptWritesAJobThatGhostscriptRenders) {
    for (const std::string& in : {two, testing_support::fixture("spots.pdf")}) {
        const std::string out = dir.file("out.ps");
        CommandResult r = bare({"--open", in, "--print-ps", out});
        EXPECT_EQ(r.status, 0) << in << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(testing_support::readFile(out).rfind("%!PS-Adobe-", 0), 0u) << in;
        // The nullpage device interprets the job but writes no page, so status 0 means that
        // Ghostscript got through it without an error.
        EXPECT_EQ(
            testing_support::run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + sh(out))
                .status,
            0)
            << in;
    }
    // "-": the job on standard output.
    CommandResult r = bare({"--open", one, "--print-ps", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The job must start at the first byte, so the host may not print anything of its own to
    // standard output before it.
    EXPECT_EQ(r.out.rfind("%!PS-Adobe-", 0), 0u);
    EXPECT_NE(r.out.find("%%EndComments"), std::string::npos);
}

// --print-pages chooses the pages of the later jobs, whose comments stay
// the same; a range outside the document fails the print and leaves no job.
TEST_F(CliTest, PrintPagesChoosesThePagesOfTheLaterJobs) {
    const std::string eleven = testing_support::fixture("pages11.pdf");
    const std::string some = dir.file("some.ps"), all = dir.file("all.ps");
    TempDir config;  // the plug-in writes its preferences at quit
    CommandResult r = testing_support::run(
        "XDG_CONFIG_HOME=" + sh(config.path()) + " " + sh(testing_support::pdfhostExe()) +
        " --headless --open " + sh(eleven) + " --menu Extensions/TLVA:SpotColor --print-pages 4-6" +
        " --print-ps " + sh(some) + " --print-pages all --print-ps " + sh(all));
    ASSERT_EQ(r.status, 0) << r.err;
    auto pages = [](const std::string& job) {
        std::vector<std::string> lines;
        for (std::size_t at = 0; (at = job.find("\n%%Page: ", at)) != std::string::npos; ++at)
            lines.push_back(job.substr(at + 1, job.find('\n', at + 1) - at - 1));
        return lines;
    };
    auto comments = [](const std::string& job) {
        const std::size_t begin = job.find("%%****Begin SpotComments"),
                          end = job.find("%%EndComments");
        return begin < end && end != std::string::npos ? job.substr(begin, end - begin) : "";
    };
    const std::string someJob = testing_support::readFile(some),
                      allJob = testing_support::readFile(all);
    EXPECT_EQ(pages(someJob),
              (std::vector<std::string>{"%%Page: 4 1", "%%Page: 5 2", "%%Page: 6 3"}));
    EXPECT_EQ(pages(allJob).size(), 11u);
    EXPECT_NE(comments(someJob), "");
    EXPECT_EQ(comments(someJob), comments(allJob));

    expectEachFailsAndStops({
        {{"--open", eleven, "--print-pages", "10-12", "--print-ps", some + "x"},
         "pdfhost: cannot print to " + some + "x: pages outside the document"},
    });
    EXPECT_FALSE(exists(some + "x"));
}

TEST_F(CliTest, ThePaletteOpenedFromTheMenuPutsItsBlockIntoThePrintJob) {
    // The document whose whole-document scan gives the golden block of the
    // DSC tests.
    const std::string golden =
        testing_support::readFile(testing_support::data("../dsc/golden/scanned.txt"));
    // With an empty golden block the search below would match a bare "%%EndComments" and prove
    // nothing.
    ASSERT_FALSE(golden.empty());
    TempDir config;  // the plug-in writes its preferences at quit
    const std::string out = dir.file("out.ps");
    // Built by hand because bare() would shut the plug-in out. The settings folder is redirected
    // so that the run neither reads nor writes the user's own preferences. The menu action comes
    // before the print, since the palette has to be open when the job is written.
    CommandResult r = testing_support::run(
        "XDG_CONFIG_HOME=" + sh(config.path()) + " " + sh(testing_support::pdfhostExe()) +
        " --headless --open " + sh(testing_support::fixture("defs_devicen.pdf")) +
        " --menu Extensions/TLVA:SpotColor --print-ps " + sh(out));
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string job = testing_support::readFile(out);
    // Searching for both together requires the block to be the last thing in the header, with
    // nothing between it and the end mark.
    const size_t at = job.find(golden + "%%EndComments");
    ASSERT_NE(at, std::string::npos) << job.substr(0, 2000);
    // On a line of its own, once, and before the header's first "%%EndComments".
    EXPECT_TRUE(at > 0 && job[at - 1] == '\n');
    // The first and the last match are at the same place, so there is no second block.
    EXPECT_EQ(job.find("Begin SpotComments"), job.rfind("Begin SpotComments"));
    // With the block at 300 and 500 bytes long, the first end mark in the whole job must be at
    // 800.
    EXPECT_EQ(job.find("%%EndComments"), at + golden.size());
    EXPECT_TRUE(exists(config.file("Telva/ZuruDivuPrefs.ini")));
    EXPECT_EQ(testing_support::run("gs -q -dNOPAUSE -dBATCH -sDEVICE=nullpage " + sh(out)).status,
              0);
}

// The scan's question, headless, is one line per line of its text on a
// terminal: its own line end (a CR) is printed as a newline.
TEST_F(CliTest, TheHeadlessScanQuestionEndsItsLinesWithNewlines) {
    TempDir config;
    CommandResult r = testing_support::run(
        "XDG_CONFIG_HOME=" + sh(config.path()) + " " + sh(testing_support::pdfhostExe()) +
        " --headless --answer cancel --open " + sh(testing_support::fixture("pages_long.pdf")) +
        " --menu Extensions/TLVA:SpotColor");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "pdfhost: confirm: Go through all 15001 pages for spot colors?\n"
              "(It may take a while). (answered cancel)\n");
}

TEST_F(CliTest, WithoutHeadlessTheActionsRunInTheWindowUntilQuit) {
    // The test's platform is offscreen; --quit ends the run instead of a person.
    const std::string out = dir.file("out.pdf");
    // Not through bare(), which would add --headless. The save has to come before --quit, as later
    // actions are dropped.
    CommandResult r = pdfhost({"--plugins", plugins.path(), one, "--save-as", out, "--quit"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(exists(out));
}

}  // namespace

// The job of a document with transparency: its pages with transparency
// flattened into DeviceN images of their plates at the resolution asked
// (the later --flatten-ppi counts from there on), the page without stays
// vector; at LanguageLevel 2 a line names each announced ink the job paints
// in process colours, and none is flattened.
TEST_F(CliTest, PagesWithTransparencyAreFlattenedWithTheirPlatesAtTheResolutionAsked) {
    const std::string pdf = testing_support::fixture("transparent.pdf");
    const std::string at300 = dir.file("300.ps"), at72 = dir.file("72.ps"),
                      level2 = dir.file("2.ps");
    CommandResult r = pdfhost({"--headless", "--open", pdf, "--menu", "Extensions/TLVA:SpotColor",
                               "--print-ps", at300, "--flatten-ppi", "72", "--print-ps", at72,
                               "--ps-level", "2", "--print-ps", level2});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string plates =
        "[/DeviceN [ (Cyan) cvn (Magenta) cvn (Yellow) cvn (Black) cvn (Gold) cvn (Teal) cvn "
        "(Violet) cvn (Spot1) cvn (Spot2) cvn ]";
    for (const auto& [job, width] : {std::pair{at300, "/Width 1667 "}, {at72, "/Width 400 "}}) {
        const std::string ps = testing_support::readFile(job);
        EXPECT_NE(ps.find("%%LanguageLevel: 3"), std::string::npos);
        // Pages 1 and 2, not page 3.
        const std::size_t first = ps.find("% flattened"),
                          second = ps.find("% flattened", first + 1);
        ASSERT_NE(second, std::string::npos) << job;
        EXPECT_EQ(ps.find("% flattened", second + 1), std::string::npos) << job;
        EXPECT_LT(ps.find("%%Page: 2 2"), second) << job;
        EXPECT_NE(ps.find(plates), std::string::npos) << job;
        EXPECT_NE(ps.find(width), std::string::npos) << job;
        EXPECT_EQ(
            testing_support::run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + sh(job))
                .status,
            0)
            << job;
    }
    EXPECT_EQ(testing_support::readFile(level2).find("% flattened"), std::string::npos);
    // In the comment block's order, each with the first page it goes to
    // process on.
    std::string lines;
    for (const auto& [ink, page] :
         {std::pair{"Spot1", 1}, {"Spot2", 1}, {"Gold", 1}, {"Teal", 1}, {"Violet", 2}})
        lines += "pdfhost: " + level2 + ": LanguageLevel 2 prints ink " + ink +
                 " in process colours, not on its own plate (page " + std::to_string(page) + ")\n";
    EXPECT_EQ(r.err, lines);
}
