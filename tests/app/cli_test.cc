// The command line, through the real pdfhost on real files. Runs that are
// not about plug-ins use an empty plug-in folder, so that standard error
// holds only what the host itself says.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testing_support::CommandResult;
using testing_support::sh;
using testing_support::TempDir;

CommandResult pdfhost(const std::vector<std::string>& args) {
    std::string command = sh(testing_support::pdfhostExe());
    for (const std::string& a : args) {
        command += ' ';
        command += sh(a);
    }
    return testing_support::run(command);
}

CommandResult qpdf(const std::string& args) { return testing_support::run("qpdf " + args); }

bool exists(const std::string& path) { return std::filesystem::exists(path); }

class CliTest : public ::testing::Test {
protected:
    // pdfhost without plug-ins, headless, then `args`.
    CommandResult bare(std::vector<std::string> args) {
        args.insert(args.begin(), {"--plugins", plugins.path(), "--headless"});
        return pdfhost(args);
    }

    TempDir plugins;  // empty
    TempDir dir;
    const std::string one = testing_support::fixture("app_one_page.pdf");
    const std::string two = testing_support::fixture("app_two_pages.pdf");
};

TEST_F(CliTest, InfoNamesThePlugInFromTheFolderBesideTheExecutable) {
    CommandResult r = pdfhost({"--headless", "--info"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string line =
        "plugin TLVA_SpotColors " +
        (std::filesystem::path(testing_support::pluginDir()) / "TLVA_SpotColors.so").string() +
        "\n";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out << r.err;
}

TEST_F(CliTest, InfoWithoutPlugInsListsTheHostMenus) {
    CommandResult r = bare({"--info"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "menu File File\n"
              "menu Extensions Extensions\n"
              "menu Help Help\n"
              "item Help AboutExtensions About Extensions\n"
              "menu AboutExtensions About Extensions\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, SaveAsWritesAFileThatQpdfAccepts) {
    // A handwritten file and one that Ghostscript made.
    for (const std::string& in : {two, testing_support::fixture("spots.pdf")}) {
        const std::string out = dir.file("out.pdf");
        CommandResult r = bare({"--open", in, "--save-as", out});
        EXPECT_EQ(r.status, 0) << in << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(qpdf("--check " + sh(out)).status, 0) << in;
        EXPECT_EQ(qpdf("--show-npages " + sh(out)).out, qpdf("--show-npages " + sh(in)).out);
    }
}

TEST_F(CliTest, SaveRewritesTheFileInPlace) {
    // Offsets and lengths wrong: QPDF repairs it, with warnings, until the
    // host has written it anew.
    const std::string file = dir.file("handwritten.pdf");
    testing_support::writeFile(file,
                               "%PDF-1.4\n"
                               "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                               "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                               "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] >> "
                               "endobj\n"
                               "trailer << /Size 4 /Root 1 0 R >>\n%%EOF\n");
    ASSERT_NE(qpdf("--check " + sh(file)).status, 0);
    CommandResult r = bare({file, "--save"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(qpdf("--check " + sh(file)).status, 0);
}

TEST_F(CliTest, FrontChoosesTheDocumentForLaterActions) {
    const std::string first = dir.file("first.pdf"), second = dir.file("second.pdf");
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

    const struct {
        std::vector<std::string> actions;
        std::string err;
    } cases[] = {
        {{one, missing}, "pdfhost: cannot open " + missing + ": file not found"},
        {{one, text}, "pdfhost: cannot open " + text + ": not a PDF file"},
        {{one, "--open", truncated},
         "pdfhost: cannot open " + truncated + ": damaged beyond repair"},
        {{one, "--open", testing_support::data("no_pages.txt")},
         "pdfhost: cannot open " + testing_support::data("no_pages.txt") +
             ": damaged beyond repair"},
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
    };
    const std::string out = dir.file("out.pdf");
    for (const auto& c : cases) {
        std::vector<std::string> args = c.actions;
        args.insert(args.end(), {"--save-as", out});  // must not run
        CommandResult r = bare(args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err + "\n");
        EXPECT_FALSE(exists(out)) << c.err;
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
        {"--plugins", dir.file("none")},
    };
    const std::string out = dir.file("out.pdf");
    for (const auto& bad : cases) {
        std::vector<std::string> args = {one, "--save-as", out};
        args.insert(args.end(), bad.begin(), bad.end());
        CommandResult r = pdfhost(args);
        EXPECT_EQ(r.status, 2) << bad[0];
        EXPECT_EQ(r.err.rfind("pdfhost: ", 0), 0u) << r.err;
        EXPECT_FALSE(exists(out)) << bad[0];
    }
}

TEST_F(CliTest, QuitEndsTheRun) {
    const std::string out = dir.file("out.pdf");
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
        EXPECT_EQ(
            testing_support::run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + sh(out))
                .status,
            0)
            << in;
    }
    // "-": the job on standard output.
    CommandResult r = bare({"--open", one, "--print-ps", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("%!PS-Adobe-", 0), 0u);
    EXPECT_NE(r.out.find("%%EndComments"), std::string::npos);
}

TEST_F(CliTest, ThePaletteOpenedFromTheMenuPutsItsBlockIntoThePrintJob) {
    // The document whose whole-document scan gives the golden block of the
    // DSC tests.
    const std::string golden =
        testing_support::readFile(testing_support::data("../dsc/golden/scanned.txt"));
    ASSERT_FALSE(golden.empty());
    TempDir config;  // the plug-in writes its preferences at quit
    const std::string out = dir.file("out.ps");
    CommandResult r = testing_support::run(
        "XDG_CONFIG_HOME=" + sh(config.path()) + " " + sh(testing_support::pdfhostExe()) +
        " --headless --open " + sh(testing_support::fixture("defs_devicen.pdf")) +
        " --menu Extensions/TLVA:SpotColor --print-ps " + sh(out));
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string job = testing_support::readFile(out);
    const size_t at = job.find(golden + "%%EndComments");
    ASSERT_NE(at, std::string::npos) << job.substr(0, 2000);
    // On a line of its own, once, and before the header's first "%%EndComments".
    EXPECT_TRUE(at > 0 && job[at - 1] == '\n');
    EXPECT_EQ(job.find("Begin SpotComments"), job.rfind("Begin SpotComments"));
    EXPECT_EQ(job.find("%%EndComments"), at + golden.size());
    EXPECT_TRUE(exists(config.file("Telva/ZuruDivuPrefs.ini")));
    EXPECT_EQ(testing_support::run("gs -q -dNOPAUSE -dBATCH -sDEVICE=nullpage " + sh(out)).status,
              0);
}

TEST_F(CliTest, WithoutHeadlessTheActionsRunInTheWindowUntilQuit) {
    // The test's platform is offscreen; --quit ends the run instead of a person.
    const std::string out = dir.file("out.pdf");
    CommandResult r = pdfhost({"--plugins", plugins.path(), one, "--save-as", out, "--quit"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(exists(out));
}

}  // namespace
