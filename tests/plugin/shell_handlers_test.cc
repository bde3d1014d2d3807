// The initialisation, the menu commands and the notification handlers in
// the real host, with real documents: what the initialisation registers
// and when it refuses, and what switching, saving, printing and quitting
// do to the table, the documents and the preferences with the palette
// closed and open.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/doc_scan.h"
#include "browser/browser.h"
#include "defs/spot_defs.h"
#include "dsc/spot_dsc.h"
#include "entry/handlers.h"
#include "entry/init.h"
#include "entry/reset.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/pd/host_pd.h"
#include "host_services/host_services.h"
#include "palette/color_swatch.h"
#include "palette/palette.h"
#include "palette/spot_palette_dlg.h"
#include "prefs/prefs.h"
#include "table/spot_table.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/offscreen_app.h"
#include "tests/support/test_support.h"

namespace ts = testing_support;

namespace {

// The palette is a Qt window: it needs an application object.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        app = std::make_unique<testing_support::OffscreenApp>("shell_handlers_test");
    }
    void TearDown() override { app.reset(); }

private:
    std::unique_ptr<testing_support::OffscreenApp> app;
};
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// ---- The host's tables as the initialisation sees them ---------------------
//
// Copies of the real host's core and "AppView" tables whose entries pass
// every call on to the host, with three changes a test can ask for: a
// host without a menu bar, without the menu of a given name, or one that
// makes no item of a given title. Along the way they note what the
// plug-in asked for.

struct Registration {
    ASInt32 selector;
    ASExtension owner;
    ASCallback proc;
    void* clientData;
};

// What the host lacks; "" for a name: nothing.
struct HostQuirks {
    bool noMenubar;
    std::string missingMenu;
    std::string failedItem;
};

struct HostWatch {
    HostQuirks quirks{false, "", ""};
    // What the plug-in asked for.
    std::vector<Registration> registrations;
    int callbacksMade = 0;
    int itemsMade = 0;
    int menusAcquired = 0;
    int menusReleased = 0;
};
HostWatch watch;

const AppViewHFT* realAV() { return host::av::appViewTable(); }

AppViewHFT watchedAppView() {
    AppViewHFT t = *realAV();
    t.AVAppGetMenubar = [] {
        return watch.quirks.noMenubar ? nullptr : realAV()->AVAppGetMenubar();
    };
    t.AVMenubarAcquireMenuByName = [](AVMenubar bar, const char* name) -> AVMenu {
        if (name && watch.quirks.missingMenu == name) return nullptr;
        AVMenu menu = realAV()->AVMenubarAcquireMenuByName(bar, name);
        if (menu) ++watch.menusAcquired;
        return menu;
    };
    t.AVMenuRelease = [](AVMenu menu) {
        ++watch.menusReleased;
        realAV()->AVMenuRelease(menu);
    };
    t.AVMenuItemNew = [](const char* title, const char* name, AVMenu submenu, ASBool longOnly,
                         char shortcut, ASUns8 flags, void* icon, ASExtension owner) -> AVMenuItem {
        if (title && watch.quirks.failedItem == title) return nullptr;
        ++watch.itemsMade;
        return realAV()->AVMenuItemNew(title, name, submenu, longOnly, shortcut, flags, icon,
                                       owner);
    };
    t.AVAppRegisterNotification = [](ASInt32 selector, ASExtension owner, ASCallback proc,
                                     void* clientData) {
        watch.registrations.push_back({selector, owner, proc, clientData});
        realAV()->AVAppRegisterNotification(selector, owner, proc, clientData);
    };
    return t;
}

CoreHFT watchedCore() {
    CoreHFT t = *host::coreTable();
    t.ASCallbackCreate = [](ASExtension owner, void* proc) {
        ++watch.callbacksMade;
        return host::coreTable()->ASCallbackCreate(owner, proc);
    };
    return t;
}

// Runs the initialisation through the watched tables.
ASBool initWatched(const HostQuirks& quirks) {
    watch = HostWatch{};
    watch.quirks = quirks;
    static const AppViewHFT av = watchedAppView();
    static const CoreHFT core = watchedCore();
    const AppViewHFT* const savedAV = gAppViewHFT;
    const CoreHFT* const savedCore = gCoreHFT;
    gAppViewHFT = &av;
    gCoreHFT = &core;
    const ASBool ok = PluginInit();
    gAppViewHFT = savedAV;
    gCoreHFT = savedCore;
    return ok;
}

// The items of the menu named `menu`, as "name title" lines.
std::vector<std::string> itemsOf(const std::string& menu) {
    std::vector<std::string> lines;
    for (const host::av::MenuInfo& m : host::av::menus())
        if (m.name == menu)
            for (const host::av::MenuItemInfo& item : m.items)
                lines.push_back(item.name + " " + item.title);
    return lines;
}

// Every menu and its items, for "nothing changed".
std::string allMenus() {
    std::string text;
    for (const host::av::MenuInfo& m : host::av::menus()) {
        text += m.name + ":";
        for (const host::av::MenuItemInfo& item : m.items) text += " " + item.name;
        text += "\n";
    }
    return text;
}

// ---- The table and the documents -------------------------------------------

// The table as one line: the separation list, then the process list.
std::string tableText() {
    std::string text;
    for (const SpotNode_t* p = sepList.head; p; p = p->next) text += std::string(p->rec.name) + ",";
    text += " | ";
    for (const SpotNode_t* p = processList.head; p; p = p->next)
        text += std::string(p->rec.name) + ",";
    return text;
}

// The tables the fixtures give with the process parents shown.
const std::string kParentsOnly = "Cyan,Magenta,Yellow,Black, | ";
const std::string kSpotsTable = "Cyan,Magenta,Yellow,Black,Gold,Teal,Spot1,Spot2, | ";

// The names stored on the first page of `doc`, in the dictionary's order.
std::vector<std::string> storedNames(CosObj defs) {
    std::vector<std::string> names;
    if (CosObjGetType(defs) != CosDict) return names;
    const ASCallback collect =
        ASCallbackCreateProto<CosObjEnumProc>([](CosObj key, CosObj, void* clientData) -> ASBool {
            static_cast<std::vector<std::string>*>(clientData)
                ->push_back(ASAtomGetString(CosNameValue(key)));
            return true;
        });
    CosObjEnum(defs, collect, &names);
    return names;
}

// The stored definitions on the first page of `doc`, or null.
CosObj storedDefs(AVDoc doc) {
    PDPage page = PDDocAcquirePage(AVDocGetPDDoc(doc), 0);
    CosObj dict = PDPageGetCosObj(page);
    PDPageRelease(page);
    return CosDictGet(dict, ASAtomFromString("TLVA_SpotColor"));
}
bool hasStoredDefs(AVDoc doc) { return !CosObjEqual(storedDefs(doc), CosNewNull()); }

// What `write` puts into a host stream.
std::string streamed(const std::function<void(ASStm)>& write) {
    std::string bytes;
    ASStm stm = host::streamHandle(
        host::callbackWriteStream([&](const char* p, size_t n) { bytes.append(p, n); }));
    write(stm);
    host::streamClose(stm);
    return bytes;
}

// What notification 55 of `doc` writes into the print job.
std::string printComments(AVDoc doc) {
    return streamed([&](ASStm stm) { host::av::sendWillPrintPSComments(AVDocGetPDDoc(doc), stm); });
}

class ShellHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts::connectPluginInProcess());
        // The preferences live below the test's own folder.
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        host::av::resetForTests();
        forgetPluginState();
        ASSERT_TRUE(PluginInit());
    }
    void TearDown() override {
        PaletteDestroy();
        host::av::resetForTests();
        forgetPluginState();
    }
    static void forgetPluginState() { PluginResetState(); }

    // A copy of the fixture `name`.pdf in the test's folder, opened; it
    // comes to the front.
    AVDoc open(const std::string& name) {
        const std::string path = docs_.file(name + ".pdf");
        std::filesystem::copy_file(ts::fixture(name + ".pdf"), path,
                                   std::filesystem::copy_options::overwrite_existing);
        return host::av::openDocument(path);
    }
    std::string prefsFile() const { return config_.file("Telva/ZuruDivuPrefs.ini"); }
    std::string docFile(const std::string& name) const { return docs_.file(name); }

private:
    ts::TempDir config_;
    ts::TempDir docs_;
};

// The palette command; true when the palette is then open.
bool openPalette() {
    std::string why;
    EXPECT_TRUE(host::av::runMenuItem("Extensions", "TLVA:SpotColor", &why)) << why;
    return PaletteIsOpen();
}
// A test about the open palette that cannot open it has not tested
// anything: it fails.
#define REQUIRE_OPEN_PALETTE() ASSERT_TRUE(openPalette()) << "the palette did not open"

// ---- Initialisation --------------------------------------------------------

TEST_F(ShellHandlers, InitialisationAddsBothItems) {
    EXPECT_EQ(itemsOf("Extensions"), std::vector<std::string>{"TLVA:SpotColor Telva Spot Colors"});
    EXPECT_EQ(itemsOf("AboutExtensions"),
              std::vector<std::string>{"TLVA:SpotColor Telva Spot Colors..."});
}

TEST_F(ShellHandlers, AboutItemShowsTheAboutText) {
    std::string why;
    ::testing::internal::CaptureStderr();
    const bool ran = host::av::runMenuItem("AboutExtensions", "TLVA:SpotColor", &why);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran) << why;
    EXPECT_EQ(err, std::string("pdfhost: note: ") + kAboutText + "\n");
}

TEST_F(ShellHandlers, PaletteItemRemembersTheFrontDocument) {
    open("spots");
    const AVDoc front = open("tints");
    openPalette();
    EXPECT_EQ(gFrontDoc, front);
}

// Every way the initialisation can meet the host's menus: what it answers,
// which items the two menus end with, and what it registered.
TEST_F(ShellHandlers, InitialisationAgainstTheHostsMenus) {
    struct Case {
        const char* what;
        HostQuirks quirks;
        bool ready;
        std::vector<std::string> extensions;
        std::vector<std::string> about;
    };
    const std::vector<std::string> none;
    const std::vector<std::string> paletteItem{"TLVA:SpotColor Telva Spot Colors"};
    const std::vector<std::string> aboutItem{"TLVA:SpotColor Telva Spot Colors..."};
    const Case cases[] = {
        {"a full host", {false, "", ""}, true, paletteItem, aboutItem},
        {"no menu bar", {true, "", ""}, false, none, none},
        {"no Extensions menu", {false, "Extensions", ""}, false, none, none},
        {"no AboutExtensions menu", {false, "AboutExtensions", ""}, true, paletteItem, none},
        {"the palette item not made", {false, "", "Telva Spot Colors"}, true, none, aboutItem},
        {"the about item not made", {false, "", "Telva Spot Colors..."}, true, paletteItem, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::av::resetForTests();
        const std::string menusBefore = allMenus();

        EXPECT_EQ(initWatched(c.quirks), c.ready);
        EXPECT_EQ(itemsOf("Extensions"), c.extensions);
        EXPECT_EQ(itemsOf("AboutExtensions"), c.about);
        EXPECT_EQ(watch.menusReleased, watch.menusAcquired);
        if (!c.ready) {
            // Nothing of the plug-in is left in the host.
            EXPECT_EQ(allMenus(), menusBefore);
            EXPECT_EQ(watch.itemsMade, 0);
            EXPECT_EQ(watch.callbacksMade, 0);
            EXPECT_TRUE(watch.registrations.empty());
            continue;
        }
        // The four notifications in this order, then the host's ask for
        // an ink report, each under the plug-in's own callback and without
        // client data.
        std::vector<ASInt32> selectors;
        for (const Registration& r : watch.registrations) {
            selectors.push_back(r.selector);
            EXPECT_EQ(r.owner, gExtensionID);
            EXPECT_EQ(host::callbackResolve(r.proc).owner, gExtensionID);
            EXPECT_EQ(r.clientData, nullptr);
        }
        EXPECT_EQ(selectors,
                  (std::vector<ASInt32>{avAppFrontDocDidChange, pdDocWillPrintDocInPSComments,
                                        pdDocWillSave, avAppWillQuit, pdDocWantsInkReport}));
    }
}

// ---- With the palette closed ----------------------------------------------

// A filled, modified table stays as it is through every change of the
// front document, and nothing is written into any document.
TEST_F(ShellHandlers, SwitchingWithThePaletteClosedNeitherScansNorStores) {
    const AVDoc a = open("spots");
    spotScanDocument(a);
    spotSetModified(true);
    gFrontDoc = a;
    const std::string table = tableText();
    ASSERT_NE(table, " | ");
    AVDoc b = nullptr;

    struct Step {
        const char* what;
        std::function<void()> run;
    } steps[] = {
        {"another document opened", [&] { b = open("tints"); }},
        {"the first back to the front", [&] { host::av::setFront(a); }},
        {"the front one closed", [&] { host::av::closeDocument(a); }},
        {"the last one closed", [&] { host::av::closeDocument(b); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_EQ(tableText(), table);
        EXPECT_TRUE(spotIsModified());
        EXPECT_EQ(gFrontDoc, a);
        for (AVDoc doc : host::av::documents()) EXPECT_FALSE(hasStoredDefs(doc));
    }
    EXPECT_EQ(host::av::front(), nullptr);
}

TEST_F(ShellHandlers, SaveWithThePaletteClosedStoresNothing) {
    const AVDoc a = open("spots");
    spotScanDocument(a);
    spotSetModified(true);
    host::av::saveDocument(a, docFile("saved.pdf"));
    EXPECT_FALSE(hasStoredDefs(a));
    EXPECT_TRUE(spotIsModified());
}

TEST_F(ShellHandlers, PrintingWithThePaletteClosedWritesNoComments) {
    const AVDoc a = open("spots");
    spotScanDocument(a);
    EXPECT_EQ(printComments(a), "");
}

TEST_F(ShellHandlers, QuitWithThePaletteClosedWritesNoPreferences) {
    open("spots");
    host::av::quit();
    EXPECT_FALSE(std::filesystem::exists(prefsFile()));
    EXPECT_EQ(gPalette, nullptr);
}

// ---- With the palette open -------------------------------------------------

// From a modified document to another: the old one's definitions are
// stored before the table is emptied, then the new one is scanned.
TEST_F(ShellHandlers, SwitchingFromAModifiedDocumentStoresThenRescans) {
    const AVDoc a = open("tints");
    REQUIRE_OPEN_PALETTE();
    ASSERT_EQ(gFrontDoc, a);
    spotSetModified(true);

    const AVDoc b = open("spots");
    EXPECT_EQ(gFrontDoc, b);
    EXPECT_FALSE(spotIsModified());
    const CosObj stored = storedDefs(a);
    ASSERT_FALSE(CosObjEqual(stored, CosNewNull()));
    for (const char* name : {"Gold", "Sampled", "Half", "Rose", "Mint"})
        EXPECT_TRUE(CosDictKnown(stored, ASAtomFromString(name))) << name;
    EXPECT_FALSE(hasStoredDefs(b));
    EXPECT_EQ(tableText(), kSpotsTable);
}

TEST_F(ShellHandlers, SwitchingFromAnUnmodifiedDocumentStoresNothing) {
    const AVDoc a = open("tints");
    REQUIRE_OPEN_PALETTE();
    const AVDoc b = open("spots");
    EXPECT_FALSE(hasStoredDefs(a));
    EXPECT_EQ(gFrontDoc, b);
    EXPECT_EQ(tableText(), kSpotsTable);
}

TEST_F(ShellHandlers, SwitchingToNoDocumentEmptiesTheTable) {
    const AVDoc a = open("spots");
    REQUIRE_OPEN_PALETTE();
    host::av::closeDocument(a);
    EXPECT_EQ(gFrontDoc, nullptr);
    EXPECT_EQ(tableText(), kParentsOnly);
}

// The host's document table with one fault a test arms: the next page
// taken from any document but `spared` raises, once.
struct PageFault {
    PDDoc spared = nullptr;
    bool armed = false;
};
PageFault pageFault;

const PDModelHFT* faultyPDModel() {
    static const PDModelHFT table = [] {
        PDModelHFT t = *host::pd::pdModelTable();
        t.PDDocAcquirePage = [](PDDoc doc, ASInt32 number) -> PDPage {
            if (pageFault.armed && doc != pageFault.spared) {
                pageFault.armed = false;
                host::raise(pdErrDamaged);
            }
            return host::pd::pdModelTable()->PDDocAcquirePage(doc, number);
        };
        return t;
    }();
    return &table;
}

// While it lives, the plug-in reaches the host's documents through
// faultyPDModel().
struct FaultyPDModel {
    const PDModelHFT* saved = gPDModelHFT;
    FaultyPDModel() { gPDModelHFT = faultyPDModel(); }
    ~FaultyPDModel() {
        gPDModelHFT = saved;
        pageFault = PageFault{};
    }
};

// B's scan raises: the table is B's all the same, so B's changes go into B
// and A, back in front, keeps exactly what it had stored.
TEST_F(ShellHandlers, AScanThatRaisesStillMovesTheTableToTheNewFront) {
    const AVDoc a = open("spots");
    REQUIRE_OPEN_PALETTE();
    spotSetModified(true);
    const AVDoc other = open("plain");
    ASSERT_EQ(gFrontDoc, other);
    const std::vector<std::string> storedInA = storedNames(storedDefs(a));
    ASSERT_EQ(storedInA, (std::vector<std::string>{"Gold", "Spot1", "Spot2", "Teal"}));

    FaultyPDModel faulty;
    pageFault.spared = AVDocGetPDDoc(a);
    pageFault.armed = true;
    ::testing::internal::CaptureStderr();
    const AVDoc b = open("tints");
    const std::string alert = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(pageFault.armed) << "the scan of B did not take a page";
    EXPECT_NE(alert, "") << "the host did not report the scan's error";
    EXPECT_EQ(gFrontDoc, b);
    spotSetModified(true);

    host::av::setFront(a);
    EXPECT_EQ(gFrontDoc, a);
    EXPECT_EQ(storedNames(storedDefs(a)), storedInA);
    EXPECT_EQ(tableText(), kSpotsTable);
    EXPECT_FALSE(spotIsModified());
}

// Storing the old front's table raises: the switch still ends with the new
// front's table, and the old document holds nothing half-written.
TEST_F(ShellHandlers, AStoreThatRaisesStillMovesTheTableToTheNewFront) {
    const AVDoc a = open("tints");
    REQUIRE_OPEN_PALETTE();
    spotSetModified(true);

    FaultyPDModel faulty;
    pageFault.armed = true;  // the first page taken is the store's
    ::testing::internal::CaptureStderr();
    const AVDoc b = open("spots");
    const std::string alert = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(pageFault.armed) << "the store did not take a page";
    EXPECT_NE(alert, "") << "the host did not report the store's error";
    EXPECT_EQ(gFrontDoc, b);
    EXPECT_EQ(tableText(), kSpotsTable);
    EXPECT_FALSE(hasStoredDefs(a));
    EXPECT_FALSE(hasStoredDefs(b));
}

// The first scan raises: no palette is kept, the command fails, and the
// next one builds the palette and scans the whole document again.
TEST_F(ShellHandlers, APaletteWhoseFirstScanRaisesIsNotKept) {
    open("spots");
    {
        FaultyPDModel faulty;
        pageFault.armed = true;
        std::string why;
        ::testing::internal::CaptureStderr();
        host::av::runMenuItem("Extensions", "TLVA:SpotColor", &why);
        const std::string alert = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(pageFault.armed) << "the scan did not take a page";
        EXPECT_NE(alert, "") << "the host did not report the scan's error";
        EXPECT_EQ(gPalette, nullptr);
        EXPECT_FALSE(PaletteIsOpen());
        EXPECT_EQ(tableText(), " | ");
    }
    REQUIRE_OPEN_PALETTE();
    EXPECT_NE(PaletteGetHostWindow(), nullptr);
    EXPECT_EQ(tableText(), kSpotsTable);
}

TEST_F(ShellHandlers, SaveWithThePaletteOpenStoresWhenModified) {
    const AVDoc a = open("spots");
    REQUIRE_OPEN_PALETTE();
    host::av::saveDocument(a, docFile("unmodified.pdf"));
    EXPECT_FALSE(hasStoredDefs(a));

    spotSetModified(true);
    host::av::saveDocument(a, docFile("modified.pdf"));
    EXPECT_TRUE(hasStoredDefs(a));
    EXPECT_FALSE(spotIsModified());
}

// The table is stored only into its own document: a save of another one
// (from behind the front one) leaves both the table's mark and the other
// document's stored definitions as they were; the palette closed, the
// table goes into the document it belongs to when the front changes, and
// into none other.
TEST_F(ShellHandlers, TheTableIsStoredOnlyIntoItsOwnDocument) {
    const AVDoc b = open("tints");
    REQUIRE_OPEN_PALETTE();
    spotSetModified(true);
    const AVDoc a = open("spots");  // stores B's table into B
    const std::vector<std::string> storedInB = storedNames(storedDefs(b));
    ASSERT_EQ(storedInB, (std::vector<std::string>{"Gold", "Half", "Mint", "Rose", "Sampled"}));
    spotSetModified(true);
    host::av::saveDocument(b, docFile("b.pdf"));
    EXPECT_EQ(storedNames(storedDefs(b)), storedInB);
    EXPECT_FALSE(hasStoredDefs(a));
    EXPECT_TRUE(spotIsModified());

    gPalette->close();
    EXPECT_TRUE(spotIsModified());
    host::av::setFront(b);
    EXPECT_EQ(storedNames(storedDefs(a)),
              (std::vector<std::string>{"Gold", "Spot1", "Spot2", "Teal"}));
    EXPECT_EQ(storedNames(storedDefs(b)), storedInB);
    EXPECT_FALSE(spotIsModified());
    EXPECT_EQ(gFrontDoc, nullptr);
    EXPECT_EQ(tableText(), " | ");
}

TEST_F(ShellHandlers, PrintingWithThePaletteOpenWritesTheBlock) {
    const AVDoc a = open("spots");
    REQUIRE_OPEN_PALETTE();
    EXPECT_EQ(printComments(a), testing_support::kSpotsFixtureBlock);
}

// The ink report is the table as it stands while the table is the front
// document's, with the palette open or closed over it; of another document
// it is a fresh scan, and the table is left empty as it was.
TEST_F(ShellHandlers, TheInkReportIsTheTableAsItStandsOrAFreshScan) {
    const AVDoc a = open("spots");
    REQUIRE_OPEN_PALETTE();
    spotMoveToProcess(spotIndexOfName("Teal", &sepList), kSpotIndexEnd);
    const std::string converted =
        "\"name\": \"Teal\", \"name_hex\": \"5465616c\", \"kind\": "
        "\"spot\", \"plate\": null, \"merged_into\": null, "
        "\"to_process\": true";
    auto report = [&](const std::string& name) {
        const std::string path = docFile(name);
        host::av::writeInkReport(host::av::front(), path, inkReportJSON);
        return ts::readFile(path);
    };
    EXPECT_NE(report("open.json").find(converted), std::string::npos);
    gPalette->close();
    EXPECT_NE(report("closed.json").find(converted), std::string::npos);
    const std::string before = tableText();

    open("tints");  // the palette closed: the table stays A's
    EXPECT_EQ(tableText(), " | ");
    const std::string tints = report("tints.json");
    for (const char* ink : {"\"Gold\"", "\"Half\"", "\"Mint\"", "\"Rose\"", "\"Sampled\""})
        EXPECT_NE(tints.find(ink), std::string::npos) << ink;
    EXPECT_EQ(tableText(), " | ");
    EXPECT_EQ(gFrontDoc, nullptr);
    // Of a document that is not the front one there is no report.
    std::string bytes;
    ASStm stm = host::streamHandle(
        host::callbackWriteStream([&](const char* p, size_t n) { bytes.append(p, n); }));
    EXPECT_THROW(WantsInkReport(AVDocGetPDDoc(a), stm, inkReportJSON, "spots.pdf", nullptr),
                 HostError);
    host::streamClose(stm);
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(before.empty());
}

TEST_F(ShellHandlers, QuitWithThePaletteOpenWritesThePreferences) {
    open("spots");
    REQUIRE_OPEN_PALETTE();
    host::av::quit();
    EXPECT_TRUE(std::filesystem::exists(prefsFile()));
    EXPECT_EQ(gPalette, nullptr);
}

// ---- The reset -------------------------------------------------------------

// After a session with the palette open, a modified table, other
// preferences, a browser with a search name and pick mode, the scan's notes
// and the stored dictionary it read, the reset leaves what a fresh load
// has, each layer through its own reset; the menu items stay.
TEST_F(ShellHandlers, ResetLeavesTheStateOfAFreshLoad) {
    open("spots");
    REQUIRE_OPEN_PALETTE();
    ASSERT_GT(sepList.count, 0);
    ASSERT_NE(gFrontDoc, nullptr);
    spotShowProcessParents(false);
    spotSetModified(true);
    gPrefs = {{60, 50, 400, 450}, 11, 12, 0};
    PaletteBrowze();
    ASSERT_TRUE(BrowserExists());
    std::snprintf(gSearchName, sizeof gSearchName, "%s", "Gold");
    PickModeSet(true);
    // What a search and a pick leave behind (values no fresh load has).
    gBrowserColor.element = reinterpret_cast<PDEObject>(&gBrowserColor);
    gBrowserColor.pageNum = 1;
    gViewSnapshot.pageCount = 2;
    gViewSnapshot.curPage = 1;
    gSelectionBox = ASFixedRect{1, 2, 3, 4};
    gPickedAt = SearchPosition_t{{1, 2}, 3};
    gPickedElement = gBrowserColor.element;
    gSwatchColor = 0x00336699;
    spotScanAddWarning("A sentence.");
    spotDefsDict = CosDocGetRoot(PDDocGetCosDoc(AVDocGetPDDoc(gFrontDoc)));
    ASSERT_TRUE(docDirtySet);

    PluginResetState();

    EXPECT_EQ(gPalette, nullptr);
    EXPECT_EQ(PaletteGetHostWindow(), nullptr);
    EXPECT_FALSE(BrowserExists());
    EXPECT_FALSE(gPickMode);
    EXPECT_STREQ(gSearchName, "");
    EXPECT_EQ(gBrowserColor.element, nullptr);
    EXPECT_EQ(gBrowserColor.pageNum, 0);
    EXPECT_EQ(gViewSnapshot.avDoc, nullptr);
    EXPECT_EQ(gViewSnapshot.pageCount, 0);
    EXPECT_EQ(gViewSnapshot.curPage, 0);
    EXPECT_EQ(gSelectionBox.left, 0);
    EXPECT_EQ(gSelectionBox.top, 0);
    EXPECT_EQ(gSelectionBox.right, 0);
    EXPECT_EQ(gSelectionBox.bottom, 0);
    EXPECT_TRUE(gPickedAt.path.empty());
    EXPECT_EQ(gPickedAt.run, 0);
    EXPECT_EQ(gPickedElement, nullptr);
    EXPECT_EQ(gSwatchColor, 0u);
    EXPECT_EQ(gFrontDoc, nullptr);
    EXPECT_EQ(sepList.count, 0);
    EXPECT_EQ(processList.count, 0);
    EXPECT_EQ(plateCount, 4);
    EXPECT_EQ(varnishCount, 0);
    EXPECT_EQ(hasBase, 0);
    EXPECT_TRUE(displayCmyk);
    EXPECT_FALSE(spotIsModified());
    EXPECT_FALSE(docDirtySet);
    EXPECT_EQ(gPrefs.bounds.top, kPrefsDefaults.bounds.top);
    EXPECT_EQ(gPrefs.bounds.left, kPrefsDefaults.bounds.left);
    EXPECT_EQ(gPrefs.bounds.bottom, kPrefsDefaults.bounds.bottom);
    EXPECT_EQ(gPrefs.bounds.right, kPrefsDefaults.bounds.right);
    EXPECT_EQ(gPrefs.hSplit, kPrefsDefaults.hSplit);
    EXPECT_EQ(gPrefs.vSplit, kPrefsDefaults.vSplit);
    EXPECT_EQ(gPrefs.displayCmyk, kPrefsDefaults.displayCmyk);
    EXPECT_TRUE(spotScanNotes().warnings.empty());
    EXPECT_EQ(CosObjGetType(spotDefsDict), CosNull);
    // Nothing was written: the preferences file is not there.
    EXPECT_FALSE(std::filesystem::exists(prefsFile()));
    EXPECT_EQ(itemsOf("Extensions"), std::vector<std::string>{"TLVA:SpotColor Telva Spot Colors"});
}

}  // namespace
