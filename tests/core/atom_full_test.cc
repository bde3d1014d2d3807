// The atom table when every atom is taken. A program of its own, since a
// full table stays full for the rest of the process.
#include <gtest/gtest.h>

#include <string>

#include "host/core/host_core.h"

namespace {

TEST(AtomTable, FullTableRaisesAndKeepsWhatItHas) {
    const CoreHFT& core = *host::coreTable();
    ASAtom first = core.ASAtomFromString("first");
    ASErrorCode raised = hostErrNone;
    size_t made = 1;
    try {
        for (;; ++made) core.ASAtomFromString(("atom " + std::to_string(made)).c_str());
    } catch (const HostError& e) {
        raised = e.code;
    }
    EXPECT_EQ(raised, hostErrAtomTableFull);
    EXPECT_EQ(made, size_t{ASAtomNull});  // atoms 0 .. 0xFFFE, none of them ASAtomNull
    EXPECT_EQ(core.ASGetExceptionErrorCode(), hostErrAtomTableFull);

    EXPECT_EQ(core.ASAtomFromString("first"), first);
    EXPECT_STREQ(core.ASAtomGetString(0xFFFE), ("atom " + std::to_string(made - 1)).c_str());
    EXPECT_FALSE(core.ASAtomExistsForString("one more", nullptr));
}

}  // namespace
