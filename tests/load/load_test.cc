// One pdfhost process through a thousand documents in turn, as an
// operator's long session goes: each is opened, given the palette (whose
// scan reads its colours), printed to PostScript and closed. The host's
// memory log (PDFHOST_MEMORY_LOG) gives the resident memory just after
// every close, the same point of every document, from inside the run.
//
// Under AddressSanitizer resident memory would grow by the sanitizer's own
// keeping: freed memory waits in a quarantine (up to 256 MB) before it is
// used again, and every distinct allocation stack is stored for reports.
// The host runs with neither, so what grows is what the host keeps; the
// leak check at its end still runs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/load/host_process.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

constexpr int kDocuments = 1000;
// After this many documents start-up costs and caches have settled: the
// figure the end is held to.
constexpr int kSettled = 50;
constexpr double kGrowthBound = 0.10;
// A steady growth small beside the whole (a leak of a few hundred bytes a
// document) still shows over the last half of the run: its documents add
// at most this much together.
constexpr int kLastHalf = kDocuments / 2;
constexpr long kLastHalfBoundKiB = 256;
constexpr std::chrono::seconds kRunBound{900};

// Small real files: Ghostscript's Separation and DeviceN spaces with each
// kind of tint transform, forms, images, shadings and patterns, marked
// content, and eleven pages (too few for the scan to ask first).
const std::vector<std::string> kFiles = {"tints.pdf", "sources_gs.pdf", "content.pdf",
                                         "pages11.pdf", "spots.pdf"};

// The spot-comment block of each print job in `out`, in order ("" for a
// job without one).
std::vector<std::string> spotBlocks(const std::string& out) {
    static const std::string kHeader = "%!PS-Adobe-3.0";
    static const std::string kBegin = "%%****Begin SpotComments ****";
    static const std::string kEnd = "%%****End SpotComments ****\r";
    std::vector<std::string> blocks;
    size_t at = out.find(kHeader);
    while (at != std::string::npos) {
        const size_t next = out.find(kHeader, at + kHeader.size());
        const std::string job = out.substr(at, next == std::string::npos ? next : next - at);
        const size_t begin = job.find(kBegin);
        const size_t end = begin == std::string::npos ? begin : job.find(kEnd, begin);
        blocks.push_back(end == std::string::npos ? ""
                                                  : job.substr(begin, end + kEnd.size() - begin));
        at = next;
    }
    return blocks;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

TEST(Load, AThousandDocumentsInOneProcessKeepItsMemory) {
    TempDir dir, config;
    const std::string log = dir.file("memory.log"), out = dir.file("out"), err = dir.file("err");
    std::vector<std::string> args = {"--headless"};
    for (int i = 0; i < kDocuments; ++i)
        args.insert(args.end(),
                    {"--open", testing_support::fixture(kFiles[i % kFiles.size()]), "--menu",
                     "Extensions/TLVA:SpotColor", "--print-ps", "-", "--close"});
    const std::string asan = testing_support::env("ASAN_OPTIONS");
    load_support::HostProcess host(
        args,
        {"PDFHOST_MEMORY_LOG=" + log, "XDG_CONFIG_HOME=" + config.path(),
         "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") +
             "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:malloc_context_size=0"},
        out, err);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.waitWithin(kRunBound)) << "still running after " << kRunBound.count() << " s";
    EXPECT_EQ(host.exitStatus(), 0);
    // Nothing asked, nothing said.
    EXPECT_EQ(lines(testing_support::readFile(err)), std::vector<std::string>());

    // Every document was scanned and printed, the last as the first.
    const std::vector<std::string> blocks = spotBlocks(testing_support::readFile(out));
    ASSERT_EQ(blocks.size(), static_cast<size_t>(kDocuments));
    EXPECT_EQ(blocks[4], testing_support::kSpotsFixtureBlock);
    for (size_t i = kFiles.size(); i < blocks.size(); ++i) {
        ASSERT_EQ(blocks[i], blocks[i % kFiles.size()]) << "document " << i + 1;
        ASSERT_NE(blocks[i], "") << "document " << i + 1;
    }

    // The resident memory after each close.
    std::vector<long> kib;
    for (const std::string& line : lines(testing_support::readFile(log))) {
        long n = 0, k = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "close %ld %ld", &n, &k), 2) << line;
        ASSERT_EQ(n, static_cast<long>(kib.size()) + 1) << line;
        ASSERT_GT(k, 0) << line;
        kib.push_back(k);
    }
    ASSERT_EQ(kib.size(), static_cast<size_t>(kDocuments));
    const long settled = kib[kSettled - 1], end = kib.back(),
               half = kib[kDocuments - kLastHalf - 1];
    std::printf(
        "documents %d; resident after %d: %ld KiB; at the end: %ld KiB (%+.1f %%); "
        "the last %d added %+ld KiB\n",
        kDocuments, kSettled, settled, end, 100.0 * (end - settled) / settled, kLastHalf,
        end - half);
    EXPECT_LE(end, settled * (1 + kGrowthBound));
    EXPECT_LE(end - half, kLastHalfBoundKiB);
}

}  // namespace
