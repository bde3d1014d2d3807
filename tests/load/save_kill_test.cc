// Saves killed (SIGKILL) at random moments, over the file itself and onto
// another file that exists: after every kill the target is byte for byte
// the old file or the new one, and nothing else is left in its folder.
//
// The document is large (a 64 MiB content stream, which the save
// compresses), so that most moments of a run fall while the copy is being
// written. Each run first stops the process at its moment to see what it
// holds then: its copy open in the target's folder is a kill mid-write.
// The moments are uniform over the length of one uninterrupted run;
// PDFHOST_KILL_SEED repeats a sequence.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/load/host_process.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::sh;
using testing_support::listing;
using testing_support::TempDir;

constexpr int kRuns = 50;  // for each way of saving
constexpr size_t kContentBytes = 64u << 20;
constexpr std::chrono::seconds kRunBound{120};

// A one-page PDF whose content stream is `size` bytes of plain text, with
// a correct cross-reference table.
void writeBigPdf(const std::string& path, size_t size) {
    std::string content;
    content.reserve(size + 32);
    while (content.size() < size) content += "0 0 m 99 99 l S\n";
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    auto object = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] /Contents 4 0 R >>");
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
           "\nendstream");
    const size_t xref = pdf.size();
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (size_t at : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        pdf += line;
    }
    pdf += "trailer << /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    testing_support::writeFile(path, pdf);
}

// The file's bytes with the identifier that each save makes anew (the
// trailer's /ID, two hexadecimal strings) zeroed.
std::string withoutId(std::string pdf) {
    const size_t id = pdf.rfind("/ID [<");
    if (id == std::string::npos) return pdf;
    for (size_t i = id + 5; i < pdf.size() && pdf[i] != ']'; ++i)
        if (std::isxdigit(static_cast<unsigned char>(pdf[i]))) pdf[i] = '0';
    return pdf;
}

// The whole file in one read (the tests' reader goes through a stream,
// slow for a file this large read a hundred times).
std::string bytesOf(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    struct stat st;
    if (::fstat(::fileno(f), &st) == 0) {
        bytes.resize(static_cast<size_t>(st.st_size));
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    }
    std::fclose(f);
    return bytes;
}

// The inode of the file of `folder` that the process holds open other than
// `old` (the old file, which a save in place reads from): its copy, named
// or not, until the copy is closed after the rename. 0 for none.
ino_t copyHeld(pid_t pid, const std::string& folder, ino_t old) {
    std::error_code ec;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string to = std::filesystem::read_symlink(fd.path(), ec).string();
        struct stat st;
        if (!ec && to.rfind(folder + "/", 0) == 0 && ::stat(fd.path().c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && st.st_ino != old)
            return st.st_ino;
    }
    return 0;
}

ino_t inodeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct Way {
    const char* name;
    bool inPlace;  // --save over the file itself, else --save-as onto another file
};

// Test names then carry the way, not the record's bytes (which change from run to run).
void PrintTo(const Way& way, std::ostream* os) { *os << way.name; }

class SaveKilled : public ::testing::TestWithParam<Way> {};

TEST_P(SaveKilled, LeavesTheOldFileOrTheNewOneAndNothingElse) {
    const bool inPlace = GetParam().inPlace;
    TempDir plugins, source, dir;  // no plug-ins: the save is the host's own
    const std::string big = source.file("big.pdf"), target = dir.file("doc.pdf");
    writeBigPdf(big, kContentBytes);
    const std::string oldFile = inPlace ? big : testing_support::fixture("app_one_page.pdf");
    const std::string old = bytesOf(oldFile);
    auto restore = [&] {
        std::filesystem::copy_file(oldFile, target,
                                   std::filesystem::copy_options::overwrite_existing);
    };
    std::vector<std::string> args = {"--plugins", plugins.path(), "--headless"};
    if (inPlace)
        args.insert(args.end(), {target, "--save"});
    else
        args.insert(args.end(), {big, "--save-as", target});
    const std::vector<std::string> env;

    // One save to its end: the new file, and how long a run takes.
    restore();
    const auto start = std::chrono::steady_clock::now();
    {
        load_support::HostProcess host(args, env);
        ASSERT_TRUE(host.waitWithin(kRunBound));
        ASSERT_EQ(host.exitStatus(), 0);
    }
    const auto length = std::chrono::steady_clock::now() - start;
    const std::string fresh = bytesOf(target);
    ASSERT_NE(fresh, old);
    // A sound file (QPDF opens it without a warning) whose page says what
    // the old one said.
    ASSERT_EQ(testing_support::run("qpdf --show-npages " + sh(target)).out, "1\n");
    const std::string content = "qpdf --show-object=4 --filtered-stream-data ";
    EXPECT_EQ(testing_support::run(content + sh(target) + " >" + sh(source.file("new")) + " && " +
                                   content + sh(big) + " | cmp -s - " + sh(source.file("new")))
                  .status,
              0);
    const std::string expectedNew = withoutId(fresh);

    const std::string seedText = testing_support::env("PDFHOST_KILL_SEED");
    const unsigned seed = seedText.empty() ? std::random_device{}() : std::stoul(seedText);
    SCOPED_TRACE("PDFHOST_KILL_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(length).count());

    int midWrite = 0, beforeCopy = 0, afterRename = 0, finished = 0, named = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        restore();
        const ino_t oldInode = inodeOf(target);
        const auto at = std::chrono::microseconds(moment(rng));
        load_support::HostProcess host(args, env);
        ASSERT_TRUE(host.started());
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + at);
        bool writing = false;
        if (host.stop()) {
            // The copy open and not yet renamed over the target.
            const ino_t copy = copyHeld(host.pid(), dir.path(), oldInode);
            writing = copy != 0 && copy != inodeOf(target);
            host.kill(SIGKILL);
            ASSERT_TRUE(host.killed());
        } else {
            ++finished;
            ASSERT_EQ(host.exitStatus(), 0);
        }

        const std::string now = bytesOf(target);
        const bool isOld = now == old;
        EXPECT_TRUE(isOld || withoutId(now) == expectedNew) << "a damaged target";
        if (writing) {
            ++midWrite;
            EXPECT_TRUE(isOld) << "the new file is in place before the rename";
        } else if (host.killed()) {
            ++(isOld ? beforeCopy : afterRename);
        }
        // The copy gets a name only between its last byte and the rename; a
        // kill there leaves it, complete, for the next save to remove.
        for (const std::string& name : listing(dir.path())) {
            if (name.rfind(".doc.pdf.pdfhost-save-", 0) != 0) continue;
            ++named;
            EXPECT_TRUE(writing && isOld) << name;
            EXPECT_EQ(withoutId(bytesOf(dir.file(name))), expectedNew);
            std::filesystem::remove(dir.file(name));
        }
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"doc.pdf"});
    }
    std::printf(
        "%s: %d runs (one save %.2f s); killed mid-write %d (copy named, before its "
        "rename: %d), before the copy %d, after the rename %d; ended before its moment "
        "%d\n",
        GetParam().name, kRuns, std::chrono::duration<double>(length).count(), midWrite, named,
        beforeCopy, afterRename, finished);
    // Kills mid-write are what this is about: a sequence with few of them
    // would prove little.
    EXPECT_GE(midWrite, kRuns / 4);
}

INSTANTIATE_TEST_SUITE_P(Ways, SaveKilled,
                         ::testing::Values(Way{"save over itself", true},
                                           Way{"save-as onto another file", false}),
                         [](const auto& info) {
                             return std::string(info.param.inPlace ? "InPlace" : "OntoAnother");
                         });

}  // namespace
