// Byte streams through the "AppSupport" table: memory, file and callback
// streams, whole-item counts, and handles that are closed or made up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/core/host_core.h"
#include "tests/support/raised.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

const AppSupportHFT& support() { return *host::appSupportTable(); }

// Reads until a count of zero. The chunk is smaller than the test data, so the stream must keep
// its place between calls: 19 bytes come as six reads of three, one of one, then zero. Items of
// one byte mean that no part item can be missing from the count.
std::string readAll(ASStm stm) {
    std::string out;
    char chunk[3];
    while (size_t n = support().ASStmRead(chunk, 1, sizeof chunk, stm)) out.append(chunk, n);
    return out;
}

TEST(Streams, MemoryReadCountsWholeItems) {
    const char bytes[] = "hello world";
    // The length 11 leaves out the literal's closing zero byte.
    ASStm stm = support().ASMemStmRdOpen(bytes, 11);
    char buf[16] = {};
    EXPECT_EQ(support().ASStmRead(buf, 4, 2, stm), 2u);
    EXPECT_EQ(std::string(buf, 8), "hello wo");
    // An item size of zero gives a count of zero and must not move the position, since the next
    // read still finds "rld".
    EXPECT_EQ(support().ASStmRead(buf, 0, 5, stm), 0u);
    EXPECT_EQ(support().ASStmRead(buf, 2, 2, stm), 1u);  // "rld": one whole item of two bytes
    EXPECT_EQ(std::string(buf, 3), "rld");
    // The odd third byte was used up with the part item, although the count did not show it, so
    // nothing is left.
    EXPECT_EQ(support().ASStmRead(buf, 1, 4, stm), 0u);
    EXPECT_EQ(raisedBy([&] { support().ASStmWrite("x", 1, 1, stm); }), stmErrNotWritable);
    support().ASStmClose(stm);
}

TEST(Streams, MemoryReadKeepsItsOwnCopy) {
    std::string bytes = "abc";
    ASStm stm = support().ASMemStmRdOpen(bytes.data(), bytes.size());
    // A stream that had kept the caller's pointer could give the new letters here.
    bytes = "xyz";
    EXPECT_EQ(readAll(stm), "abc");
    support().ASStmClose(stm);
    // Null is accepted only because the length is zero; with a length of 4 it raises
    // hostErrBadParm.
    ASStm empty = support().ASMemStmRdOpen(nullptr, 0);
    EXPECT_EQ(readAll(empty), "");
    support().ASStmClose(empty);
}

TEST(Streams, FileWriteThenRead) {
    TempDir dir;
    std::string path = dir.file("out.bin");
    // The explicit length keeps the zero byte inside the literal, which would otherwise end the
    // string after nine bytes.
    const std::string bytes("line one\r\0line two\r", 19);
    ASStm out = support().ASFileStmWrOpen(path.c_str());
    EXPECT_EQ(support().ASStmWrite(bytes.data(), 1, 10, out), 10u);
    EXPECT_EQ(support().ASStmWrite(bytes.data() + 10, 9, 1, out), 1u);
    char buf[4];
    EXPECT_EQ(raisedBy([&] { support().ASStmRead(buf, 1, 1, out); }), stmErrNotReadable);
    support().ASStmClose(out);
    EXPECT_EQ(testing_support::readFile(path), bytes);

    ASStm in = support().ASFileStmRdOpen(path.c_str());
    EXPECT_EQ(readAll(in), bytes);
    EXPECT_EQ(raisedBy([&] { support().ASStmWrite("x", 1, 1, in); }), stmErrNotWritable);
    support().ASStmClose(in);
}

TEST(Streams, FilesThatCannotBeOpenedRaise) {
    TempDir dir;
    std::string fifo = dir.file("fifo");
    // Asserted, because without the FIFO its path would be just another missing file, and opening
    // it for writing could succeed.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO with nobody at the other end must fail, not wait.
    for (const std::string& path : {dir.file("missing"), dir.path(), fifo})
        EXPECT_EQ(raisedBy([&] { support().ASFileStmRdOpen(path.c_str()); }), pdErrCannotOpen) << path;
    // A missing file alone would not do here, as writing may create it; the missing parent folders
    // make the open fail.
    for (const std::string& path : {dir.file("no/such/folder"), dir.path(), fifo})
        EXPECT_EQ(raisedBy([&] { support().ASFileStmWrOpen(path.c_str()); }), pdErrWriteFailed)
            << path;
    EXPECT_EQ(raisedBy([] { support().ASFileStmRdOpen(nullptr); }), hostErrBadParm);
    EXPECT_EQ(raisedBy([] { support().ASMemStmRdOpen(nullptr, 4); }), hostErrBadParm);
}

TEST(Streams, CallbackWriteHandsOnEveryWrite) {
    std::string sink;
    // The lambda holds `sink` by reference, so `sink` must outlive the stream.
    ASStm stm = host::streamHandle(
        host::callbackWriteStream([&](const char* p, size_t n) { sink.append(p, n); }));
    EXPECT_EQ(support().ASStmWrite("%%Spot\r", 7, 1, stm), 1u);
    EXPECT_EQ(support().ASStmWrite("abcdef", 2, 3, stm), 3u);
    // Null is fine when the total is zero bytes, and the sink gains nothing.
    EXPECT_EQ(support().ASStmWrite(nullptr, 0, 3, stm), 0u);
    EXPECT_EQ(sink, "%%Spot\rabcdef");
    char buf[1];
    EXPECT_EQ(raisedBy([&] { support().ASStmRead(buf, 1, 1, stm); }), stmErrNotReadable);
    support().ASStmClose(stm);
}

TEST(Streams, FailingSinkRaisesIOError) {
    // The sink's C++ exception must reach the caller as a raised host error.
    ASStm stm = host::streamHandle(host::callbackWriteStream(
        [](const char*, size_t) { throw std::runtime_error("device gone"); }));
    EXPECT_EQ(raisedBy([&] { support().ASStmWrite("x", 1, 1, stm); }), stmErrIO);
    support().ASStmClose(stm);
}

TEST(Streams, ClosedAndMadeUpHandlesRaiseClosed) {
    ASStm stm = support().ASMemStmRdOpen("abc", 3);
    support().ASStmClose(stm);
    // This number points to no stream, so a handle has to be checked before anything is read
    // through it.
    ASStm madeUp = reinterpret_cast<ASStm>(uintptr_t{0xdead0});
    char buf[4];
    for (ASStm bad : {stm, madeUp}) {
        EXPECT_EQ(raisedBy([&] { support().ASStmRead(buf, 1, 1, bad); }), stmErrClosed);
        EXPECT_EQ(raisedBy([&] { support().ASStmWrite("x", 1, 1, bad); }), stmErrClosed);
        EXPECT_EQ(raisedBy([&] { support().ASStmClose(bad); }), stmErrClosed);
    }
    // Closing null raises nothing, unlike closing a stale handle.
    support().ASStmClose(nullptr);
    // A new stream never takes over the number of a closed one.
    ASStm next = support().ASMemStmRdOpen("abc", 3);
    // Otherwise a stale handle could read or close somebody else's stream.
    EXPECT_NE(next, stm);
    support().ASStmClose(next);
}

TEST(Streams, OverflowingItemCountsRaiseBadParm) {
    ASStm stm = support().ASMemStmRdOpen("abc", 3);
    char buf[4];
    // The product SIZE_MAX * 2 wraps round to SIZE_MAX - 1, so the check must come before the
    // multiplication.
    EXPECT_EQ(raisedBy([&] { support().ASStmRead(buf, SIZE_MAX, 2, stm); }), hostErrBadParm);
    EXPECT_EQ(raisedBy([&] { support().ASStmRead(nullptr, 1, 1, stm); }), hostErrBadParm);
    support().ASStmClose(stm);
}

}  // namespace
