// The table registry and the plug-in loader, with the fake plug-in of
// plugins/ copied under the names of the behaviours each test wants.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/core/host_core.h"
#include "tests/core/plugins/probe.h"
#include "tests/support/raised.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

// Runs the table registry and the plug-in loader against real shared objects, each copied under a
// file name that selects how it behaves. The fixture registers a probe table, through which a
// plug-in reports its init call into gInitCalls. A refusal shows as a null result and a line in
// the error stream, which errLines reads back. The registry, gInitCalls and the list of loaded
// plug-ins last for the whole process, so SetUp resets the first two and tests compare the list
// with its earlier size.
const CoreHFT& core() { return *host::coreTable(); }

// What the fake plug-in reported through the probe table.
struct InitCall {
    // A copy, because the characters passed in may lie in the plug-in's own memory, which goes
    // away when a refused plug-in is unloaded.
    std::string mode;
    ASCallback callback;
};
// Global because the probe function is a lambda turned into a plain function pointer, which cannot
// capture the fixture.
std::vector<InitCall> gInitCalls;

// The registry hands out the very address it was given, so this table has to outlive the plug-ins
// that look it up.
const ProbeHFT kProbe = {
    sizeof(ProbeHFT),
    [](const char* mode, ASCallback cb) {
        gInitCalls.push_back({mode, cb});
    },
};

class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        host::TableRegistry::instance().clear();
        host::TableRegistry::instance().add(PROBE_HFT_NAME, kProbeHftVersion, &kProbe);
        gInitCalls.clear();
        err_ = std::tmpfile();
        ASSERT_NE(err_, nullptr);
    }
    void TearDown() override {
        std::fclose(err_);
        host::TableRegistry::instance().clear();
    }

    // The fake plug-in copied into the test's folder as `name`.
    std::string plugin(const std::string& name, const char* module = FAKE_PLUGIN) {
        std::string path = dir_.file(name);
        // Fails if the name is already taken, so a test can use each name once. Each copy is a
        // separate file, which lets dlopen load it as a module of its own and not as another
        // reference to an earlier one.
        std::filesystem::copy_file(module, path);
        return path;
    }
    std::vector<std::string> errLines() {
        // The loader writes to this same stream, so its output is flushed and the position moved
        // back to the start before reading. Lines keep their newline.
        std::fflush(err_);
        std::rewind(err_);
        std::vector<std::string> lines;
        char line[4096];
        while (std::fgets(line, sizeof line, err_)) lines.push_back(line);
        return lines;
    }
    static bool stillLoaded(const std::string& path) {
        // RTLD_NOLOAD loads nothing: it gives a handle only if the module is already in the
        // process. That handle counts as a new reference, so it has to be closed again, or the
        // check itself would keep the module loaded.
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) dlclose(h);
        return h != nullptr;
    }

    TempDir dir_;
    FILE* err_ = nullptr;
};

TEST(Registry, FindsTablesByNameAndExactVersion) {
    auto& registry = host::TableRegistry::instance();
    registry.clear();
    // Plain ints can stand for tables, since only their addresses are compared.
    int a = 0, b = 0;
    registry.add("Cos", HFT_VERSION_4_0, &a);
    registry.add("PDModel", 0x50000, &b);
    ASAtom cos = core().ASAtomFromString("Cos");
    ASAtom pdModel = core().ASAtomFromString("PDModel");
    ASAtom missing = core().ASAtomFromString("NoSuchTable");
    EXPECT_EQ(core().ASExtensionMgrGetHFT(cos, HFT_VERSION_4_0), &a);
    EXPECT_EQ(core().ASExtensionMgrGetHFT(cos, 0x30000), nullptr);
    EXPECT_EQ(core().ASExtensionMgrGetHFT(pdModel, HFT_VERSION_4_0), nullptr);
    EXPECT_EQ(core().ASExtensionMgrGetHFT(missing, HFT_VERSION_4_0), nullptr);
    EXPECT_EQ(core().ASExtensionMgrGetHFT(ASAtomNull, HFT_VERSION_4_0), nullptr);
    // Five lookups leave four entries: a request is noted even when the version or the table is
    // missing, but the one for ASAtomNull is not.
    EXPECT_EQ(registry.requests(),
              (std::vector<std::string>{"Cos", "Cos", "PDModel", "NoSuchTable"}));

    registry.add("Cos", HFT_VERSION_4_0, &b);  // replaces
    EXPECT_EQ(registry.find(cos, HFT_VERSION_4_0), &b);
    registry.remove("Cos");
    EXPECT_EQ(registry.find(cos, HFT_VERSION_4_0), nullptr);
    registry.clear();
    EXPECT_TRUE(registry.requests().empty());
    EXPECT_EQ(registry.find(pdModel, 0x50000), nullptr);
}

TEST_F(Loader, GoodPluginLoads) {
    std::string path = plugin("good.so");
    size_t before = host::loadedPlugins().size();
    // A host offering a newer handshake is answered with the one it speaks.
    host::Extension* ext = host::loadPlugin(path, err_, {.handshakeVersion = 0x30000});
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->name, "Fake_good");
    EXPECT_EQ(ext->file, path);
    EXPECT_NE(ext->module, nullptr);
    EXPECT_EQ(host::extensionFromHandle(host::extensionHandle(ext)), ext);
    ASSERT_EQ(host::loadedPlugins().size(), before + 1);
    // The list owns the extension; loadPlugin returns a borrowed pointer to the same object.
    EXPECT_EQ(host::loadedPlugins().back().get(), ext);
    EXPECT_TRUE(errLines().empty());
    ASSERT_EQ(gInitCalls.size(), 1u);
    // The callback was created during init, and must already belong to the extension that was
    // being loaded.
    EXPECT_EQ(host::callbackResolve(gInitCalls[0].callback).owner, host::extensionHandle(ext));
}

TEST_F(Loader, PluginFindsTheTablesTheHostOffers) {
    // SetUp registers the probe table alone. Without this line the same plug-in is refused at
    // setup, as a row of the refusal test shows.
    host::TableRegistry::instance().add(APP_SUPPORT_HFT_NAME, HFT_VERSION_4_0,
                                        host::appSupportTable());
    EXPECT_NE(host::loadPlugin(plugin("needs-support.so"), err_), nullptr);
    auto& requests = host::TableRegistry::instance().requests();
    EXPECT_EQ(requests.front(), APP_SUPPORT_HFT_NAME);
}

TEST_F(Loader, RefusalsUnloadAndNameTheStep) {
    struct Case {
        const char* file;
        ASUns32 offered;
        const char* step;
    };
    // The text after "init:" comes from the exception. The message of init-throws.so is expected
    // on a single line, so that a refusal takes one line of the stream; a thrown int has no text
    // to add.
    const Case cases[] = {
        {"junk.so", HANDSHAKE_V0200, "open"},
        {"no-entry.so", HANDSHAKE_V0200, "entry"},
        {"entry-false.so", HANDSHAKE_V0200, "entry"},
        {"good.so", HANDSHAKE_V0100, "version"},  // the plug-in answers 0x10000
        {"setup-false.so", HANDSHAKE_V0200, "setup"},
        {"needs-support.so", HANDSHAKE_V0200, "setup"},
        {"no-handshake.so", HANDSHAKE_V0200, "handshake"},
        {"handshake-false.so", HANDSHAKE_V0200, "handshake"},
        {"no-name.so", HANDSHAKE_V0200, "handshake"},
        {"init-false.so", HANDSHAKE_V0200, "init"},
        {"init-raises.so", HANDSHAKE_V0200, "init: File is damaged beyond repair"},
        {"init-throws.so", HANDSHAKE_V0200, "init: first line second line"},
        {"init-throws-int.so", HANDSHAKE_V0200, "init"},
    };
    size_t before = host::loadedPlugins().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir caseDir;
        std::string path = caseDir.file(c.file);
        if (std::string(c.file) == "junk.so")
            testing_support::writeFile(path, "not a shared object\n");
        else
            std::filesystem::copy_file(
                std::string(c.file) == "no-entry.so" ? NO_ENTRY_PLUGIN : FAKE_PLUGIN, path);
        // The rows share one stream. Truncating alone would leave the write position at its old
        // offset, and the next message would follow a gap of zero bytes.
        std::rewind(err_);
        ASSERT_EQ(ftruncate(fileno(err_), 0), 0);
        EXPECT_EQ(host::loadPlugin(path, err_, {.handshakeVersion = c.offered}), nullptr);
        std::vector<std::string> lines = errLines();
        ASSERT_EQ(lines.size(), 1u);
        std::string expected = "pdfhost: plug-in " + path + " refused at " + c.step;
        // Compares the beginning only, so the loader may add detail after the step.
        EXPECT_EQ(lines[0].substr(0, expected.size()), expected);
        EXPECT_FALSE(stillLoaded(path));
    }
    EXPECT_EQ(host::loadedPlugins().size(), before);
}

TEST_F(Loader, RefusedPluginLosesItsCallbacks) {
    EXPECT_EQ(host::loadPlugin(plugin("init-false.so"), err_), nullptr);
    ASSERT_EQ(gInitCalls.size(), 1u);
    // The handle outlives the plug-in in gInitCalls. Its procedure lay in a module that is now
    // unloaded, so resolving it must raise instead of giving out a dead address.
    EXPECT_EQ(raisedBy([] { host::callbackResolve(gInitCalls[0].callback); }), hostErrBadParm);
}

TEST_F(Loader, FolderLoadsEverySharedObjectInNameOrder) {
    // Created in the order d, a, c, b, so a loader that kept creation order would fail. The .txt
    // file and the folder named like a plug-in must both be passed over without a message.
    plugin("d_good.so");
    plugin("a_setup-false.so");
    plugin("c_init-throws.so");
    plugin("b_good.so");
    plugin("e_good.so.txt");
    std::filesystem::create_directory(dir_.file("f_good.so"));
    testing_support::writeFile(dir_.file("notes.txt"), "not a plug-in\n");

    // The result holds only the plug-ins that loaded. The refusals of a and c do not stop b and d
    // after them.
    std::vector<host::Extension*> exts = host::loadPlugins(dir_.path(), err_);
    std::vector<std::string> files;
    for (host::Extension* e : exts) files.push_back(e->file);
    EXPECT_EQ(files, (std::vector<std::string>{dir_.file("b_good.so"), dir_.file("d_good.so")}));
    std::vector<std::string> lines = errLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(dir_.file("a_setup-false.so") + " refused at setup"),
              std::string::npos);
    EXPECT_NE(lines[1].find(dir_.file("c_init-throws.so") + " refused at init"), std::string::npos);
}

TEST_F(Loader, MissingFolderIsNoPlugins) {
    EXPECT_TRUE(host::loadPlugins(dir_.file("absent"), err_).empty());
    EXPECT_TRUE(host::loadPlugins(plugin("good.so"), err_).empty());  // a file, not a folder
    EXPECT_TRUE(errLines().empty());
}

}  // namespace
