// Handles of host objects after the object is gone: callbacks, documents
// and their page views, windows, menu items. Each kind is made and
// destroyed over and over; every handle of a destroyed object must raise
// (or be refused) and never name the object made after it. A program of its
// own, run without the sanitizer's quarantine, so that freed memory comes
// back at once as it does in a release build.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/pd/host_pd.h"
#include "tests/support/raised.h"
#include "tests/support/test_support.h"

extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
}

namespace {

const AppViewHFT& av() {
    return *static_cast<const AppViewHFT*>(host::TableRegistry::instance().find(
        host::atomFromString(APP_VIEW_HFT_NAME), HFT_VERSION_4_0));
}

void nothing(void*) {}
int widget;  // stands for a plug-in's top-level window

constexpr int kRounds = 64;

// Makes an object, runs `use` on its handle (which must work), destroys it;
// kRounds times. Then every handle made must be refused by `use`, with
// none of the objects alive.
struct Kind {
    const char* name;
    std::function<void*()> make;
    std::function<void(void*)> use;
    std::function<void(void*)> destroy;
};

TEST(Handles, AStaleHandleRaisesAndNeverNamesANewerObject) {
    host::av::installTables();
    const std::string pdf = testing_support::fixture("app_one_page.pdf");
    const Kind kinds[] = {
        {"callback",
         [] {
             return static_cast<void*>(
                 host::callbackCreate(nullptr, reinterpret_cast<void*>(&nothing)));
         },
         [](void* h) { host::callbackResolve(static_cast<ASCallback>(h)); },
         [](void* h) { host::callbackDestroy(static_cast<ASCallback>(h)); }},
        {"document", [&] { return static_cast<void*>(host::av::openDocument(pdf)); },
         [](void* h) { av().AVDocGetPDDoc(static_cast<AVDoc>(h)); },
         [](void* h) { host::av::closeDocument(static_cast<AVDoc>(h)); }},
        {"page view",
         [&] { return static_cast<void*>(av().AVDocGetPageView(host::av::openDocument(pdf))); },
         [](void* h) { av().AVPageViewGetPageNum(static_cast<AVPageView>(h)); },
         [](void*) { host::av::closeDocument(host::av::front()); }},
        {"window",
         [] {
             return static_cast<void*>(
                 av().AVWindowNewFromPlatformThing(0, 0, nullptr, nullptr, &widget));
         },
         [](void* h) { av().AVWindowShow(static_cast<AVWindow>(h)); },
         [](void* h) { av().AVWindowDestroy(static_cast<AVWindow>(h)); }},
        {"menu item",
         [] {
             return static_cast<void*>(
                 av().AVMenuItemNew("Item", "item", nullptr, false, 0, 0, nullptr, nullptr));
         },
         [](void* h) {
             av().AVMenuItemSetExecuteProc(static_cast<AVMenuItem>(h), nullptr, nullptr);
         },
         [](void* h) { av().AVMenuItemRelease(static_cast<AVMenuItem>(h)); }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        std::vector<void*> stale;
        for (int round = 0; round < kRounds; ++round) {
            void* h = k.make();
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(raisedBy([&] { k.use(h); }), -1);
            for (void* old : stale) {
                EXPECT_NE(old, h) << "round " << round;
                EXPECT_EQ(raisedBy([&] { k.use(old); }), hostErrBadParm) << "round " << round;
            }
            k.destroy(h);
            stale.push_back(h);
        }
        for (void* old : stale) EXPECT_EQ(raisedBy([&] { k.use(old); }), hostErrBadParm);
    }
    EXPECT_EQ(host::av::windowState(nullptr), nullptr);
    host::av::resetForTests();
}

}  // namespace
