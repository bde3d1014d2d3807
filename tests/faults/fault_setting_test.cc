// The host's fault setting itself: off, plug-ins get the real tables and
// nothing is counted; on, every entry of every table is a counting one, and
// the armed call raises a host error once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/app_support_hft.h"
#include "api/av_hft.h"
#include "api/cos_hft.h"
#include "api/pd_model_hft.h"
#include "api/pde_hft.h"
#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "tests/support/raised.h"

namespace {

// Fetched as a plug-in fetches it, through the core table it was handed.
const void* fetch(const char* name) {
    const CoreHFT* core = host::pluginCoreTable();
    return core->ASExtensionMgrGetHFT(core->ASAtomFromString(name), HFT_VERSION_4_0);
}
const void* registered(const char* name) {
    return host::TableRegistry::instance().find(host::atomFromString(name), HFT_VERSION_4_0);
}

// How many entries of `copy` are the real table's own.
template <class Table>
int realEntries(const void* copy, const void* real) {
    constexpr size_t n = (sizeof(Table) - sizeof(size_t)) / sizeof(void (*)());
    void (*a[n])();
    void (*b[n])();
    std::memcpy(a, static_cast<const char*>(copy) + sizeof(size_t), sizeof a);
    std::memcpy(b, static_cast<const char*>(real) + sizeof(size_t), sizeof b);
    int same = 0;
    for (size_t i = 0; i < n; ++i) same += a[i] == b[i];
    return same;
}

struct Probe {
    size_t size;
    int (*answer)();
};
const Probe kProbe = {sizeof(Probe), [] { return 42; }};

TEST(FaultSetting, OffPlugInsGetTheRealTables) {
    host::av::installTables();
    host::faultsArm(1);
    EXPECT_EQ(host::pluginCoreTable(), host::coreTable());
    for (const char* name : {APP_SUPPORT_HFT_NAME, COS_HFT_NAME, PD_MODEL_HFT_NAME,
                             PAGE_PDE_CONTENT_HFT_NAME, PDF_EDIT_READ_HFT_NAME, APP_VIEW_HFT_NAME})
        EXPECT_EQ(fetch(name), registered(name)) << name;
    EXPECT_EQ(host::faultsCalls(), 0);
    EXPECT_FALSE(host::faultsStruck());
}

TEST(FaultSetting, OnEveryEntryCountsAndTheArmedCallRaisesOnce) {
    host::av::installTables();
    host::faultsEnable();
    host::faultsArm(0);
    struct Case {
        const char* name;
        int (*realEntries)(const void*, const void*);
        int uncounted;
    } cases[] = {
        {"Core", realEntries<CoreHFT>, 3},  // leaving a frame, its code, ASRaise
        {APP_SUPPORT_HFT_NAME, realEntries<AppSupportHFT>, 0},
        {COS_HFT_NAME, realEntries<CosHFT>, 0},
        {PD_MODEL_HFT_NAME, realEntries<PDModelHFT>, 0},
        {PAGE_PDE_CONTENT_HFT_NAME, realEntries<PagePDEContentHFT>, 0},
        {PDF_EDIT_READ_HFT_NAME, realEntries<PDFEditReadHFT>, 0},
        {APP_VIEW_HFT_NAME, realEntries<AppViewHFT>, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const void* copy = fetch(c.name);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, registered(c.name));
        EXPECT_EQ(c.realEntries(copy, registered(c.name)), c.uncounted);
        EXPECT_EQ(fetch(c.name), copy) << "one copy, handed out again";
    }
    EXPECT_EQ(host::pluginCoreTable(), fetch("Core"));

    const CoreHFT* core = host::pluginCoreTable();
    host::faultsArm(2);
    EXPECT_NE(core->ASAtomFromString("first"), ASAtomNull);
    EXPECT_EQ(raisedBy([&] { core->ASAtomFromString("second"); }), hostErrGeneral);
    EXPECT_TRUE(host::faultsStruck());
    EXPECT_EQ(core->ASGetExceptionErrorCode(), hostErrGeneral);
    EXPECT_NE(core->ASAtomFromString("third"), ASAtomNull);
    const int depth = host::exceptionFrameDepth();
    core->ASPushExceptionFrame();
    core->ASPopExceptionFrame();
    EXPECT_EQ(host::exceptionFrameDepth(), depth);
    EXPECT_EQ(host::faultsCalls(), 4) << "three atoms and the push";
    EXPECT_STREQ(core->ASAtomGetString(core->ASAtomFromString("first")), "first");

    // A table of a layout the setting does not know goes out as it is.
    host::TableRegistry::instance().add("Probe", HFT_VERSION_4_0, &kProbe);
    EXPECT_EQ(fetch("Probe"), &kProbe);

    // Off again, the real tables go out and nothing is counted.
    host::faultsDisable();
    EXPECT_FALSE(host::faultsEnabled());
    EXPECT_EQ(fetch(COS_HFT_NAME), registered(COS_HFT_NAME));
    EXPECT_EQ(host::pluginCoreTable(), host::coreTable());
}

}  // namespace
