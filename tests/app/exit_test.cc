// What is left open when the program returns from main: the registries of
// the host must come down in an order that holds whatever was opened,
// closed and opened again. A program of its own, since the point is its
// exit; the test's part ends with documents still open.
#include <gtest/gtest.h>

#include "host/av/host_av.h"
#include "host/core/host_core.h"
#include "host/pd/host_pd.h"
#include "tests/support/test_support.h"

namespace {

TEST(ExitOrder, DocumentsOpenedClosedAndOpenedAgainAreLeftForTheExit) {
    host::av::installTables();
    // Run again in the same process, the documents the last run left are there too.
    const size_t leftBefore = host::av::documents().size();
    const std::string one = testing_support::fixture("app_one_page.pdf");
    const std::string two = testing_support::fixture("app_two_pages.pdf");
    AVDoc first = host::av::openDocument(one);
    host::av::closeDocument(first);
    host::av::openDocument(one);
    host::av::openDocument(two);
    host::pd::Document* bare = host::pd::open(two);  // below the application, too
    host::pd::close(host::pd::open(one));
    ASSERT_EQ(host::pd::pageCount(bare), 2);
    ASSERT_EQ(host::av::documents().size(), leftBefore + 2);
}

}  // namespace
