// The preferences: the parser's rules as one table, load and save through
// real files under a temporary configuration directory, what a damaged,
// missing or oversized file and a failed save leave behind, and the
// palette frame moved through the real host's windows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host_services/host_services.h"
#include "prefs/prefs.h"
#include "prefs/prefs_file.h"
#include "table/spot_table.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Sets an environment variable for the life of the object (null: unset).
class ScopedEnv {
public:
    // The old value is copied before the change, because the pointer from getenv need not survive
    // setenv. The name is kept as a bare pointer, so it must outlive the object; the tests pass
    // literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    // Puts back the value found at construction. Nested objects for the same variable unwind from
    // the inside out, so each finds what it replaced.
    ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const char* value) {
        if (value)
            setenv(name_, value, 1);
        else
            unsetenv(name_);
    }
    const char* name_;
    // Empty when the variable was unset, which keeps that case apart from one that was set to an
    // empty string.
    std::optional<std::string> old_;
};

bool operator==(const AVRect& a, const AVRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Comparing this text instead of the fields lets a failure show the whole record. The order is
// left, top, right, bottom, not that of the file: kOtherPrefs gives "bounds 60,50,400,450 split
// 11/12 cmyk 0".
std::string describe(const Prefs_t& p) {
    return "bounds " + std::to_string(p.bounds.left) + "," + std::to_string(p.bounds.top) + "," +
           std::to_string(p.bounds.right) + "," + std::to_string(p.bounds.bottom) + " split " +
           std::to_string(p.hSplit) + "/" + std::to_string(p.vSplit) + " cmyk " +
           std::to_string(p.displayCmyk);
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    return names;
}

// A valid file whose values all differ from the defaults.
const std::string kOtherFile =
    "Lumora Spot Colors API version: 1.000000  \r\n"
    "Window Bounds (T L B R): 50,60,450,400  \r\n"
    "Horizontal Split Distance: 11  \r\n"
    "Vertical Split Distance: 12  \r\n"
    "Display CMYK values [1 or 0]: 0  \r\n";
// The same values as in the text above, but AVRect starts with left: T L B R 50,60,450,400 becomes
// 60, 50, 400, 450.
constexpr Prefs_t kOtherPrefs = {{60, 50, 400, 450}, 11, 12, 0};

// Each test works in its own configuration directory, from the start values.
class PrefsTest : public ::testing::Test {
protected:
    // Resets the spot table as well, because the display flag that is loaded and saved lives there
    // and not just in gPrefs.
    void SetUp() override {
        ASSERT_TRUE(testing_support::connectPluginInProcess());
        PrefsResetState();
        spotTableResetState();
    }
    void TearDown() override {
        PrefsResetState();
        spotTableResetState();
    }
    std::string folder() const { return config_.path() + "/Telva"; }
    std::string file() const { return folder() + "/" + kPrefsFileName; }
    // Writes the bytes as given, so a test can store damaged text, and creates the folder first,
    // as a fresh configuration directory is empty.
    void writePrefs(const std::string& bytes) {
        fs::create_directories(folder());
        writeFile(file(), bytes);
    }
    // A load has to set two places, gPrefs and the table's displayCmyk, so both are compared.
    void expectPrefs(const Prefs_t& want) {
        EXPECT_EQ(describe(gPrefs), describe(want));
        EXPECT_EQ(displayCmyk, want.displayCmyk != 0);
    }

    // Must stay declared before xdg_, whose initializer reads its path. Members are destroyed in
    // reverse, so the variable is restored before the directory object goes.
    TempDir config_;
    ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path().c_str()};
};

// ---- The parser ------------------------------------------------------------

TEST(PrefsParse, ReadsEachKeyByItsRules) {
    const std::string v = "Lumora Spot Colors API version: 1.0\r\n";
    const Prefs_t d = kPrefsDefaults;
    // Builds an expected record from the four values. The rectangle is in AVRect order, so the
    // file's 5,6,7,8 is expected as {6, 5, 8, 7}.
    auto with = [&](AVRect b, ASInt16 h, ASInt16 vs, ASUns8 c) { return Prefs_t{b, h, vs, c}; };
    struct Case {
        const char* what;
        std::string text;
        // Depends on the version line alone. A malformed rectangle or flag still counts as
        // accepted and leaves the default of that key.
        bool accepted;
        // Numbers beyond 16 bits keep their low 16 bits: 65541 becomes 5, 40000 becomes 40000 -
        // 65536 = -25536, and 70000 becomes 4464.
        Prefs_t after;  // the working record starts as the defaults
    } cases[] = {
        {"the file a save writes", readFile(PREFS_GOLDEN_DEFAULT), true, d},
        {"version 1.0", v, true, d},
        {"version 15.0", "Lumora Spot Colors API version: 15.0", true, d},
        {"version with sign and exponent", "Lumora Spot Colors API version: +1e1", true, d},
        {"version 0.99", "Lumora Spot Colors API version: 0.99", false, d},
        {"version 15.01", "Lumora Spot Colors API version: 15.01", false, d},
        {"version 0", "Lumora Spot Colors API version: 0", false, d},
        {"version not a number", "Lumora Spot Colors API version: one", false, d},
        {"version in hexadecimal", "Lumora Spot Colors API version: 0x1", false, d},
        {"version nan", "Lumora Spot Colors API version: nan", false, d},
        {"version on the next line", "Lumora Spot Colors API version:\r\n1.0", false, d},
        {"no version line", "Window Bounds (T L B R): 5,6,7,8\r\n", false, d},
        {"empty text", "", false, d},
        {"bounds in T L B R order", v + "Window Bounds (T L B R): 5,6,7,8", true,
         with({6, 5, 8, 7}, 10, 10, 1)},
        {"bounds with blanks and line breaks after the commas",
         v + "Window Bounds (T L B R):\t5,\r\n6,  7,\t-8", true, with({6, 5, -8, 7}, 10, 10, 1)},
        {"bounds with a blank before a comma", v + "Window Bounds (T L B R): 5 ,6,7,8", true, d},
        {"bounds with a tab before the last comma", v + "Window Bounds (T L B R): 5,6,7\t,8", true,
         d},
        {"bounds with three numbers", v + "Window Bounds (T L B R): 5,6,7", true, d},
        {"bounds with a letter", v + "Window Bounds (T L B R): 5,6,x,8", true, d},
        {"bounds cut to 16 bits", v + "Window Bounds (T L B R): 65541,-65530,32768,99999999999",
         true, with({6, 5, -6145, -32768}, 10, 10, 1)},
        {"split distances", v + "Horizontal Split Distance: -3\r\nVertical Split Distance:\t+7",
         true, with(d.bounds, -3, 7, 1)},
        {"split above 32767", v + "Horizontal Split Distance: 40000", true,
         with(d.bounds, -25536, 10, 1)},
        {"split of 70000", v + "Vertical Split Distance: 70000", true, with(d.bounds, 10, 4464, 1)},
        {"split not a number", v + "Horizontal Split Distance: ten", true,
         with(d.bounds, 0, 10, 1)},
        {"split with trailing text", v + "Vertical Split Distance: 12px", true,
         with(d.bounds, 10, 12, 1)},
        {"display 0", v + "Display CMYK values [1 or 0]: 0", true, with(d.bounds, 10, 10, 0)},
        {"display 00", v + "Display CMYK values [1 or 0]: 00", true, with(d.bounds, 10, 10, 0)},
        {"display 1", v + "Display CMYK values [1 or 0]: 1", true, d},
        {"display 2", v + "Display CMYK values [1 or 0]: 2", true, d},
        {"display a letter", v + "Display CMYK values [1 or 0]: n", true, d},
        {"display empty at the end", v + "Display CMYK values [1 or 0]:", true, d},
        {"display empty line", v + "Display CMYK values [1 or 0]:\r\n0", true, d},
        {"other text first, keys in any order",
         "junk\r\nDisplay CMYK values [1 or 0]: 0\r\nVertical Split Distance: 3\r\n" + v +
             "Window Bounds (T L B R): 1,2,3,4",
         true, with({2, 1, 4, 3}, 10, 3, 0)},
        {"the first occurrence of a key counts",
         v + "Horizontal Split Distance: 1\r\nHorizontal Split Distance: 2", true,
         with(d.bounds, 1, 10, 1)},
        {"text after a NUL is not read", v + std::string("\0Horizontal Split Distance: 1", 29),
         true, d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Started afresh for each row, so a key that the text lacks must show its default and not
        // a value from the row before.
        Prefs_t rec = kPrefsDefaults;
        EXPECT_EQ(PrefsParse(c.text.c_str(), &rec), c.accepted);
        EXPECT_EQ(describe(rec), describe(c.after));
    }
}

TEST(PrefsParse, RefusalLeavesTheRecordAsItWas) {
    // Starts from values other than the defaults, and the text holds a well-formed rectangle but
    // no version. A parser that stored keys before checking the version, or that reset the record
    // first, would be caught.
    Prefs_t rec = kOtherPrefs;
    EXPECT_FALSE(PrefsParse("Window Bounds (T L B R): 1,2,3,4", &rec));
    EXPECT_EQ(describe(rec), describe(kOtherPrefs));
}

// ---- Load and save ---------------------------------------------------------

TEST_F(PrefsTest, SaveOfTheDefaultsWritesTheGoldenFile) {
    PrefsSave();
    // Compares bytes, so blanks and line ends count too.
    EXPECT_EQ(readFile(file()), readFile(PREFS_GOLDEN_DEFAULT));
    // The preferences file must be the sole entry, so a save may not leave a helper file beside
    // it.
    EXPECT_EQ(entries(folder()), std::vector<std::string>{kPrefsFileName});
}

TEST_F(PrefsTest, AFileWrittenUnderAnEarlierHeaderLineStillLoads) {
    writePrefs("#=== Lumora Spot Colors Plug-In for an earlier host - Preferences ===*\r\n" +
               kOtherFile);
    // The older header does not matter, because the parser looks for its keys wherever they stand
    // in the text.
    PrefsLoad();
    expectPrefs(kOtherPrefs);
}

TEST_F(PrefsTest, SaveAndLoadRoundTrip) {
    // The height is 400 + 32768 = 33168, which does not fit in 16 bits. Computed in 16 bits it
    // would come out as -32368, and the load would reject the rectangle as too small.
    gPrefs = {{-20, -32768, 300, 400}, -3, 32000, 1};
    displayCmyk = false;  // the spot table's flag is what is saved
    PrefsSave();
    // The last value is 0 although gPrefs was given 1, because the save takes the flag from
    // displayCmyk.
    const Prefs_t saved = {gPrefs.bounds, gPrefs.hSplit, gPrefs.vSplit, 0};
    EXPECT_NE(readFile(file()).find("Window Bounds (T L B R): -32768,-20,400,300  \r\n"),
              std::string::npos);

    // Both places are overwritten, so the values checked below must have come from the file.
    gPrefs = kPrefsDefaults;
    displayCmyk = true;
    PrefsLoad();
    expectPrefs(saved);
}

TEST_F(PrefsTest, ARectangleTooSmallForThePaletteLoadsAsTheDefault) {
    const std::string v = "Lumora Spot Colors API version: 1.000000\r\n";
    // In T L B R order: 5 by 5; a width and height of -65236, which cut to 16 bits would pass as
    // 300; 249 by 299; and 249 by 310, where the width alone falls short by one.
    for (const char* bounds :
         {"223,372,228,377", "32600,32600,-32636,-32636", "223,372,522,621", "223,372,533,621"}) {
        SCOPED_TRACE(bounds);
        writePrefs(v + "Window Bounds (T L B R): " + bounds + "\r\n");
        // Other values in memory show that the default is really put in place, not just left
        // there.
        gPrefs = kOtherPrefs;
        PrefsLoad();
        EXPECT_TRUE(gPrefs.bounds == kPrefsDefaults.bounds);
        // The save after such a load writes the default rectangle, so the rejected one does not
        // return at the next start.
        PrefsSave();
        EXPECT_NE(readFile(file()).find("Window Bounds (T L B R): 223,372,533,651  \r\n"),
                  std::string::npos);
    }
    // 250 x 300 is the smallest taken.
    writePrefs(v + "Window Bounds (T L B R): 10,20,310,270\r\n");
    PrefsLoad();
    EXPECT_TRUE(gPrefs.bounds == (AVRect{20, 10, 270, 310}));
}

TEST_F(PrefsTest, SaveReplacesAnOlderFile) {
    // Longer than what a save writes, so overwriting without cutting the old length would leave a
    // tail of x's.
    writePrefs(std::string(3000, 'x'));
    PrefsSave();
    EXPECT_EQ(readFile(file()), readFile(PREFS_GOLDEN_DEFAULT));
}

TEST_F(PrefsTest, LoadTakesTheDefaultOfAMissingKeyNotThePreviousValue) {
    writePrefs(kOtherFile);
    PrefsLoad();
    expectPrefs(kOtherPrefs);
    // Holds nothing but the version, so the rectangle, both split distances and the flag must all
    // return to their defaults, although the load before had changed them.
    writePrefs("Lumora Spot Colors API version: 1.000000  \r\n");
    PrefsLoad();
    expectPrefs(kPrefsDefaults);
}

TEST_F(PrefsTest, UnusableFilesKeepTheValuesInMemory) {
    struct Case {
        const char* what;
        // The optional keeps an absent file apart from an empty one; both are cases here.
        std::optional<std::string> bytes;  // none: no file
    } cases[] = {
        {"no file", std::nullopt},
        {"empty file", ""},
        {"no version line", "Window Bounds (T L B R): 1,2,3,4\r\n"},
        {"version out of range", "Lumora Spot Colors API version: 15.01\r\n"},
        {"binary junk", std::string("\xff\0\x01Lumora\x80", 10)},
        {"larger than the text limit", kOtherFile + std::string(kPrefsTextSize, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the file of the previous row, which the row without a file would otherwise still
        // find.
        fs::remove_all(folder());
        if (c.bytes) writePrefs(*c.bytes);
        gPrefs = kOtherPrefs;
        displayCmyk = false;
        PrefsLoad();
        expectPrefs(kOtherPrefs);
        // The second round is needed for the oversized file: it begins with kOtherFile, so if it
        // were read by mistake, the first round would find the very values it expects. Starting
        // from the defaults exposes that.
        gPrefs = kPrefsDefaults;
        displayCmyk = true;
        PrefsLoad();
        expectPrefs(kPrefsDefaults);
    }
}

TEST_F(PrefsTest, AFileOfExactlyTheTextLimitIsRead) {
    std::string bytes = kOtherFile;
    // Padded with blanks up to the limit itself, which is still accepted. The blanks follow the
    // last line and change no value.
    bytes.resize(kPrefsTextSize, ' ');
    writePrefs(bytes);
    PrefsLoad();
    expectPrefs(kOtherPrefs);
}

TEST_F(PrefsTest, NoRegularFileAtThePathKeepsTheDefaults) {
    // Makes the preferences path itself a directory, and one that is not empty.
    fs::create_directories(file() + "/inside");
    PrefsLoad();
    expectPrefs(kPrefsDefaults);

    // A FIFO would block a plain open until a writer came.
    fs::remove_all(file());
    ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
    // The check is as much that this returns at all as that the values stay.
    PrefsLoad();
    expectPrefs(kPrefsDefaults);
}

TEST_F(PrefsTest, SaveCreatesTheMissingFolders) {
    const std::string deeper = config_.path() + "/not/yet";
    // The trailing slash must not disturb the path, and two levels of folders have to be made
    // above the plug-in's own. On leaving, the fixture's value is put back.
    ScopedEnv xdg("XDG_CONFIG_HOME", (deeper + "/").c_str());
    PrefsSave();
    EXPECT_EQ(readFile(deeper + "/Telva/" + kPrefsFileName), readFile(PREFS_GOLDEN_DEFAULT));
}

TEST_F(PrefsTest, WithoutAnAbsoluteConfigDirectoryTheHomeFolderServes) {
    // Unset, empty and relative are treated alike. The cast gives the list one element type, as a
    // bare nullptr beside string literals would not compile here.
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        SCOPED_TRACE(xdg ? xdg : "unset");
        // A new home for each round, so a file saved in one cannot satisfy the check of the next.
        TempDir home;
        ScopedEnv homeEnv("HOME", home.path().c_str());
        ScopedEnv xdgEnv("XDG_CONFIG_HOME", xdg);
        PrefsSave();
        EXPECT_EQ(readFile(home.path() + "/.config/Telva/" + kPrefsFileName),
                  readFile(PREFS_GOLDEN_DEFAULT));
    }
}

TEST_F(PrefsTest, AFolderPathTooLongIsNeitherReadNorWritten) {
    // The last part alone is as long as the folder buffer, so the path cannot fit, whatever the
    // temporary directory is called.
    const std::string tooLong = config_.path() + "/" + std::string(kFileFolderSize, 'd');
    ScopedEnv xdg("XDG_CONFIG_HOME", tooLong.c_str());
    PrefsSave();
    // The save has to give up before it creates anything, not even a folder under a shortened
    // name.
    EXPECT_TRUE(entries(config_.path()).empty());
    PrefsLoad();
    expectPrefs(kPrefsDefaults);
}

// ---- Failed saves ------------------------------------------------------------

TEST_F(PrefsTest, SaveIntoAFolderThatIsAFileChangesNothing) {
    // A regular file stands where the folder should be, so the folder cannot be made. The save
    // must not clear the file out of the way.
    writeFile(folder(), kOtherFile);
    PrefsSave();
    EXPECT_EQ(readFile(folder()), kOtherFile);
}

TEST_F(PrefsTest, SaveOverADirectoryChangesNothing) {
    fs::create_directories(file());
    // Something inside the directory that would be lost if the save removed it to make room.
    writeFile(file() + "/kept", kOtherFile);
    PrefsSave();
    EXPECT_EQ(readFile(file() + "/kept"), kOtherFile);
    EXPECT_EQ(entries(folder()), std::vector<std::string>{kPrefsFileName});
}

TEST_F(PrefsTest, AWriteThatFailsKeepsTheOldFile) {
    writePrefs(kOtherFile);
    // The system refuses to let any file grow past a few bytes.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tiny = old;
    // Lowers the soft limit alone. The hard limit stays, so an ordinary user may raise the soft
    // one again afterwards.
    tiny.rlim_cur = 16;
    // By default this signal ends the process. Once it is ignored, the write fails with an error
    // that the code can handle, so it has to be ignored before the limit is set.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    gPrefs.hSplit = 99;
    std::string text;
    ASSERT_TRUE(PrefsFormat(&text));
    // The result is kept and checked later, because the limit holds for the whole process, and a
    // failure message written to a file would run into it as well.
    const bool written = PrefsWriteFile(text);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(file()), kOtherFile);
    // A half-written file must not stay behind in the folder.
    EXPECT_EQ(entries(folder()), std::vector<std::string>{kPrefsFileName});
    // The failed write costs nothing in memory, so a later save can still store the value.
    EXPECT_EQ(gPrefs.hSplit, 99);
}

// ---- A headless run -------------------------------------------------------------

// A headless run of the host opens the palette and quits, which writes the
// preferences. Its offscreen screen is small: a palette stored beyond it is
// shown elsewhere, but the stored place is what the run writes back, and
// so is every other value. The file comes back byte for byte.
TEST_F(PrefsTest, AHeadlessRunWritesBackWhatItRead) {
    using testing_support::sh;
    // The rectangle is 330 wide and 440 high, above the smallest size a load accepts, so its place
    // alone is what makes it unusual.
    const std::string stored =
        "#=== Lumora Spot Colors Plug-In for pdfhost - Preferences ===*\r\n\r\n"
        "Lumora Spot Colors API version: 1.000000  \r\n"
        "Window Bounds (T L B R): 900,1500,1340,1830  \r\n"
        "Horizontal Split Distance: 11  \r\n"
        "Vertical Split Distance: 12  \r\n";
    // Run with both values, so that one of them differs from the default of 1 and cannot come out
    // right by chance.
    for (const char* display : {"0", "1"}) {
        SCOPED_TRACE(std::string("Display CMYK ") + display);
        const std::string bytes = stored + "Display CMYK values [1 or 0]: " + display + "  \r\n";
        writePrefs(bytes);
        // Runs the host as a process of its own, and names the configuration directory on the
        // command line.
        const testing_support::CommandResult r = testing_support::run(
            "XDG_CONFIG_HOME=" + sh(config_.path()) + " " + sh(testing_support::pdfhostExe()) +
            " --headless --open " + sh(testing_support::fixture("spots.pdf")) +
            " --menu Extensions/TLVA:SpotColor --quit");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(file()), bytes);
    }
}

// ---- The palette frame --------------------------------------------------------

TEST_F(PrefsTest, ApplyBoundsMovesTheFrameAndKeepsItsSize) {
    // Called before a window exists.
    PrefsApplyBounds();  // no palette: nothing to move, nothing raised

    // Its address serves as the platform handle, so it has to live as long as the window.
    int widget = 0;  // the host keeps the platform thing without a desktop
    AVWindow win = AVWindowNewFromPlatformThing(2, 0x58000000, nullptr, gExtensionID, &widget);
    ASSERT_NE(win, nullptr);
    struct Case {
        const char* what;
        // Left and top alone decide the place. In the second row a 50 by 20 frame moves to -10, 5
        // and so ends at 40, 25, whatever the stored right and bottom say.
        AVRect bounds;
        // Supplies the size. The stored corner is taken if right and bottom still fit 16 bits:
        // 31767 + 1000 = 32767 does, while 32000 + 1000 = 33000 does not, and the frame goes to
        // 372, 223 instead.
        AVRect frame;
        AVRect after;
    } cases[] = {
        {"defaults", kPrefsDefaults.bounds, {0, 0, 300, 400}, {372, 223, 672, 623}},
        {"stored right and bottom play no part",
         {-10, 5, 0, 0},
         {100, 100, 150, 120},
         {-10, 5, 40, 25}},
        {"no 16-bit wrap: from the default corner",
         {32000, 32000, 0, 0},
         {0, 0, 1000, 1000},
         {372, 223, 1372, 1223}},
        {"the last corner that fits",
         {31767, 100, 0, 0},
         {0, 0, 1000, 1000},
         {31767, 100, 32767, 1100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gPrefs.bounds = c.bounds;
        // The frame is set before the bounds are applied, since its size is what the move has to
        // keep.
        AVWindowSetFrame(win, &c.frame);
        PrefsApplyBoundsToWindow(win);
        AVRect now;
        AVWindowGetFrame(win, &now);
        EXPECT_TRUE(now == c.after)
            << now.left << "," << now.top << "," << now.right << "," << now.bottom;
    }
    AVWindowDestroy(win);
}

// ---- The layer's reset ------------------------------------------------------

// What the preferences keep beside gPrefs: the rectangle a load read, whose
// size the palette is given, and the palette standing aside from a stored
// place on no screen. The reset leaves what a load has.
TEST_F(PrefsTest, ResetStateLeavesThePreferencesOfALoad) {
    int widget = 0;
    // Static, because the function handed over below captures nothing and can reach the window in
    // no other way.
    static AVWindow win = nullptr;
    win = AVWindowNewFromPlatformThing(2, 0x58000000, nullptr, gExtensionID, &widget);
    ASSERT_NE(win, nullptr);
    writePrefs(kOtherFile);
    // Gives the module a loaded rectangle of 340 by 400, which the reset has to forget.
    PrefsLoad();
    ASSERT_EQ(describe(gPrefs), describe(kOtherPrefs));
    // A place the frame cannot have: the palette stands aside, at the
    // default corner.
    gPrefs.bounds = {32700, 32700, 32767, 32767};
    const AVRect small = {0, 0, 260, 310};
    AVWindowSetFrame(win, &small);
    PrefsApplyBoundsToWindow(win);
    AVRect now;
    AVWindowGetFrame(win, &now);
    // Confirms that the palette really stands aside; without that state the reset would have
    // nothing to undo.
    ASSERT_EQ(now.left, kPrefsDefaults.bounds.left);

    PrefsResetState();

    EXPECT_EQ(describe(gPrefs), describe(kPrefsDefaults));
    // A frame at the corner it was put aside at is the palette's own now.
    const AVRect atCorner = {kPrefsDefaults.bounds.left, kPrefsDefaults.bounds.top, 700, 700};
    PrefsNoteFrame(atCorner);
    EXPECT_TRUE(gPrefs.bounds == atCorner);
    // No rectangle was loaded: the palette keeps its size.
    PrefsSetPaletteWindow([] { return win; });
    AVWindowSetFrame(win, &small);
    // The frame must keep its place as well as its size: 260 by 310 at 0, 0, not the loaded 340 by
    // 400 and not the corner just noted.
    PrefsApplyStoredFrame();
    AVWindowGetFrame(win, &now);
    EXPECT_TRUE(now == small) << now.left << "," << now.top << "," << now.right << ","
                              << now.bottom;
    // Withdrawn before the window is destroyed, so that the preferences cannot be handed a window
    // that no longer exists.
    PrefsSetPaletteWindow(nullptr);
    AVWindowDestroy(win);
}

}  // namespace
