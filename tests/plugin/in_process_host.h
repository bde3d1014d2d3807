// The plug-in linked into a test program, connected to the real host in the
// same process (tests/support/connect_plugin.h), as a gtest assertion.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/connect_plugin.h"

namespace testing_support {

inline ::testing::AssertionResult connectPluginInProcess() {
    std::string why;
    if (connectPlugin(&why)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

}  // namespace testing_support
