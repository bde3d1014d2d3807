// The shipped module against the host's loader and a configurable host:
// the handshake versions, the tables it asks for, what a refusal leaves
// behind, and the module's one export.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "tests/support/test_support.h"

namespace {

std::string modulePath() { return testing_support::pluginDir() + "/TLVA_SpotColors.so"; }

// Standard error of the loader, caught in a temporary file.
class Captured {
public:
    // The temporary file is deleted when it is closed, so nothing stays on disk after the
    // destructor. If it could not be created, file_ is null and the destructor skips the close.
    Captured() : file_(std::tmpfile()) {}
    ~Captured() {
        if (file_) std::fclose(file_);
    }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
    FILE* file() { return file_; }
    // Can be called repeatedly: each call reads again from the start and leaves the position at
    // the end, so later writes by the loader are appended.
    std::string text() {
        std::string out;
        // A stream open for both writing and reading needs a repositioning call between the two;
        // this also flushes what was written.
        std::rewind(file_);
        char buf[256];
        while (size_t n = std::fread(buf, 1, sizeof buf, file_)) out.append(buf, n);
        return out;
    }

private:
    FILE* file_;
};

// Every menu and item the host shows, one line each.
std::string menuLines() {
    // The submenu field is written even when empty, so an item without one ends in a space before
    // the newline. The expected strings below keep that space.
    std::string lines;
    for (const host::av::MenuInfo& menu : host::av::menus()) {
        lines += menu.name + "\n";
        for (const host::av::MenuItemInfo& item : menu.items)
            lines += "  " + item.name + " " + item.title + " " + item.submenu + "\n";
    }
    return lines;
}

// The module opened directly, for what the loader does not show: the
// version PlugInMain chooses, and setup's own refusals.
class DirectModule {
public:
    // RTLD_NOW makes an unresolved symbol fail here, not at some later call.
    DirectModule() : handle_(dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~DirectModule() {
        if (handle_) dlclose(handle_);
    }
    DirectModule(const DirectModule&) = delete;
    DirectModule& operator=(const DirectModule&) = delete;
    // The pointer is good only while this object keeps the module open. Null means that either
    // dlopen or dlsym failed, and the callers print dlerror() to tell which.
    PlugInMainProc entry() const {
        return handle_ ? reinterpret_cast<PlugInMainProc>(dlsym(handle_, PI_ENTRY_NAME)) : nullptr;
    }

private:
    void* handle_;
};

class Handshake : public ::testing::Test {
protected:
    void SetUp() override {
        host::av::installTables();
        host::av::resetForTests();
        // Cleared last, so that the log starts empty for the test body.
        registry().requests().clear();
    }
    // installTables() offers every table at its own version again.
    void TearDown() override { host::av::installTables(); }
    static host::TableRegistry& registry() { return host::TableRegistry::instance(); }

    // Offers the table `name` only at `version`, or not at all for 0.
    static void offer(const std::string& name, ASUns32 version) {
        // The pointer has to be fetched before the removal, as the same table is registered again
        // under the new version. A failed assertion here leaves only this helper, not the calling
        // test.
        const void* table = registry().find(host::atomFromString(name.c_str()), HFT_VERSION_4_0);
        ASSERT_NE(table, nullptr) << name;
        registry().remove(name);
        if (version != 0) registry().add(name, version, table);
    }
};

// The choice is the smaller of the offer and 0x20000: 0x30000 comes down to 0x20000, while 0x1FFFF
// passes unchanged. 0xFFFFFFFF would come back as itself if the comparison were signed. Even an
// offer of 0 returns true, so refusing is left to setup.
TEST_F(Handshake, EntryChoosesTheVersion) {
    DirectModule module;
    PlugInMainProc entry = module.entry();
    ASSERT_NE(entry, nullptr) << dlerror();
    struct Case {
        ASUns32 offered;
        ASUns32 chosen;
    } cases[] = {
        {0x30000, 0x20000}, {0x20000, 0x20000},    {0x10000, 0x10000},
        {0x1FFFF, 0x1FFFF}, {0xFFFFFFFF, 0x20000}, {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.offered);
        // A value no case expects, so an entry that leaves it unwritten fails the comparison.
        ASUns32 chosen = 0xDEAD;
        PISetupSDKProc setup = nullptr;
        PIPlatformData platform{nullptr, nullptr};
        EXPECT_TRUE(entry(c.offered, &chosen, &setup, &platform));
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_NE(setup, nullptr);
    }
}

TEST_F(Handshake, SetupRefusesAnyOtherVersion) {
    DirectModule module;
    PlugInMainProc entry = module.entry();
    ASSERT_NE(entry, nullptr) << dlerror();
    ASUns32 chosen = 0;
    PISetupSDKProc setup = nullptr;
    PIPlatformData platform{nullptr, nullptr};
    ASSERT_TRUE(entry(0x10000, &chosen, &setup, &platform));
    ASSERT_EQ(chosen, 0x10000u);

    // Version 2.0 must appear both as the argument and in the record. The middle two cases get one
    // of them right, the outer two agree on a wrong one.
    struct Case {
        ASUns32 argument;
        ASUns32 recordField;
    } cases[] = {
        {chosen, chosen},
        {chosen, HANDSHAKE_V0200},
        {HANDSHAKE_V0200, chosen},
        {0x30000, 0x30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.argument << " " << c.recordField);
        PISDKData_V0200 sdk{c.recordField, nullptr, host::coreTable(), nullptr};
        EXPECT_FALSE(setup(c.argument, &sdk));
        // A refused setup must not have filled in the record.
        EXPECT_EQ(sdk.handshakeCallback, nullptr);
    }
    EXPECT_FALSE(setup(HANDSHAKE_V0200, nullptr));
    // The version is checked before any table is requested, so the log is still empty after all
    // five refusals.
    EXPECT_TRUE(registry().requests().empty());
}

// An offer of 0x10000 passes the entry, which accepts that version, and fails only once setup
// refuses it. 0x30000 loads because the entry brings it down to 0x20000.
TEST_F(Handshake, LoaderLoadsOnlyWhatItCanSpeak) {
    struct Case {
        ASUns32 offered;
        bool loads;
    } cases[] = {{0x30000, true}, {HANDSHAKE_V0200, true}, {0x10000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.offered);
        Captured err;
        // The menus must be back to their initial state each round, since a successful load is
        // compared with the complete menu text.
        host::av::resetForTests();
        const std::string menusBefore = menuLines();
        const size_t loadedBefore = host::loadedPlugins().size();
        host::LoadOptions opts;
        opts.handshakeVersion = c.offered;
        host::Extension* ext = host::loadPlugin(modulePath(), err.file(), opts);
        EXPECT_EQ(ext != nullptr, c.loads) << err.text();
        if (ext) {
            EXPECT_EQ(ext->name, "TLVA_SpotColors");
            EXPECT_EQ(err.text(), "");
            EXPECT_EQ(host::loadedPlugins().size(), loadedBefore + 1);
            // The initialisation has added its two items.
            EXPECT_EQ(menuLines(),
                      "File\nEdit\n  TLVA:Undo Undo Spot Colors \n  TLVA:Redo Redo Spot Colors \n"
                      "Extensions\n  TLVA:SpotColor Telva Spot Colors \nHelp\n"
                      "  AboutExtensions About Extensions AboutExtensions\n"
                      "AboutExtensions\n  TLVA:SpotColor Telva Spot Colors... \n");
        } else {
            EXPECT_NE(err.text().find(modulePath()), std::string::npos) << err.text();
            EXPECT_EQ(host::loadedPlugins().size(), loadedBefore);
            EXPECT_EQ(menuLines(), menusBefore);
        }
    }
}

// The request log must end with the table that could not be had, which shows that setup stops
// there. PDModel is present but only at 0x30000, and that counts as missing too.
TEST_F(Handshake, MissingTableFailsSetupAtOnce) {
    struct Case {
        const char* table;
        ASUns32 offeredAt;  // 0: not offered at all
        std::vector<std::string> requests;
    } cases[] = {
        {"PDModel", 0x30000, {"AppSupport", "Cos", "PDModel"}},
        {"AppSupport", 0, {"AppSupport"}},
        {"Win",
         0,
         {"AppSupport", "Cos", "PDModel", "PDFEditWrite", "PDFEditRead", "PDSysFont",
          "PagePDEContent", "AppView", "Win"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        offer(c.table, c.offeredAt);
        const std::string menusBefore = menuLines();
        const size_t loadedBefore = host::loadedPlugins().size();
        // A setup that fails must leave the host's stack of exception frames as deep as it found
        // it.
        const int framesBefore = host::exceptionFrameDepth();
        // Cleared after offer(), so that the log holds only what the load itself asks for.
        registry().requests().clear();
        Captured err;

        EXPECT_EQ(host::loadPlugin(modulePath(), err.file()), nullptr);
        EXPECT_EQ(registry().requests(), c.requests);
        EXPECT_NE(err.text().find("setup"), std::string::npos) << err.text();
        EXPECT_EQ(host::loadedPlugins().size(), loadedBefore);
        EXPECT_EQ(menuLines(), menusBefore);
        EXPECT_EQ(host::exceptionFrameDepth(), framesBefore);
        // Restores the table this case withheld. Otherwise AppSupport would still be absent in the
        // Win case, and its log would stop at the first request.
        host::av::installTables();
    }
}

// Everything else in the module is hidden: the host can reach nothing but
// the entry.
TEST(Module, ExportsOnlyPlugInMain) {
    // Lists the dynamic symbols the module defines, leaving out those it merely imports.
    testing_support::CommandResult r =
        testing_support::run("nm -D --defined-only " + testing_support::sh(modulePath()));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        // The name follows the last space, after the address and type: "0000000000001139 T
        // PlugInMain" gives "PlugInMain". A line without a space is kept whole, as npos + 1 wraps
        // to 0.
        names.push_back(line.substr(line.find_last_of(' ') + 1));
    }
    EXPECT_EQ(names, std::vector<std::string>{"PlugInMain"}) << r.out;
}

}  // namespace
