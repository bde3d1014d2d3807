// Byte streams through the "AcroSupport" table: memory, file and callback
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

const AcroSupportHFT& acro() { return *host::acroSupportTable(); }

std::string readAll(ASStm stm) {
    std::string out;
    char chunk[3];
    while (size_t n = acro().ASStmRead(chunk, 1, sizeof chunk, stm)) out.append(chunk, n);
    return out;
}

TEST(Streams, MemoryReadCountsWholeItems) {
    const char bytes[] = "hello world";
    ASStm stm = acro().ASMemStmRdOpen(bytes, 11);
    char buf[16] = {};
    EXPECT_EQ(acro().ASStmRead(buf, 4, 2, stm), 2u);
    EXPECT_EQ(std::string(buf, 8), "hello wo");
    EXPECT_EQ(acro().ASStmRead(buf, 0, 5, stm), 0u);
    EXPECT_EQ(acro().ASStmRead(buf, 2, 2, stm), 1u);  // "rld": one whole item of two bytes
    EXPECT_EQ(std::string(buf, 3), "rld");
    EXPECT_EQ(acro().ASStmRead(buf, 1, 4, stm), 0u);
    EXPECT_EQ(raisedBy([&] { acro().ASStmWrite("x", 1, 1, stm); }), stmErrNotWritable);
    acro().ASStmClose(stm);
}

TEST(Streams, MemoryReadKeepsItsOwnCopy) {
    std::string bytes = "abc";
    ASStm stm = acro().ASMemStmRdOpen(bytes.data(), bytes.size());
    bytes = "xyz";
    EXPECT_EQ(readAll(stm), "abc");
    acro().ASStmClose(stm);
    ASStm empty = acro().ASMemStmRdOpen(nullptr, 0);
    EXPECT_EQ(readAll(empty), "");
    acro().ASStmClose(empty);
}

TEST(Streams, FileWriteThenRead) {
    TempDir dir;
    std::string path = dir.file("out.bin");
    const std::string bytes("line one\r\0line two\r", 19);
    ASStm out = acro().ASFileStmWrOpen(path.c_str());
    EXPECT_EQ(acro().ASStmWrite(bytes.data(), 1, 10, out), 10u);
    EXPECT_EQ(acro().ASStmWrite(bytes.data() + 10, 9, 1, out), 1u);
    char buf[4];
    EXPECT_EQ(raisedBy([&] { acro().ASStmRead(buf, 1, 1, out); }), stmErrNotReadable);
    acro().ASStmClose(out);
    EXPECT_EQ(testing_support::readFile(path), bytes);

    ASStm in = acro().ASFileStmRdOpen(path.c_str());
    EXPECT_EQ(readAll(in), bytes);
    EXPECT_EQ(raisedBy([&] { acro().ASStmWrite("x", 1, 1, in); }), stmErrNotWritable);
    acro().ASStmClose(in);
}

TEST(Streams, FilesThatCannotBeOpenedRaise) {
    TempDir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO with nobody at the other end must fail, not wait.
    for (const std::string& path : {dir.file("missing"), dir.path(), fifo})
        EXPECT_EQ(raisedBy([&] { acro().ASFileStmRdOpen(path.c_str()); }), pdErrCannotOpen) << path;
    for (const std::string& path : {dir.file("no/such/folder"), dir.path(), fifo})
        EXPECT_EQ(raisedBy([&] { acro().ASFileStmWrOpen(path.c_str()); }), pdErrWriteFailed)
            << path;
    EXPECT_EQ(raisedBy([] { acro().ASFileStmRdOpen(nullptr); }), hostErrBadParm);
    EXPECT_EQ(raisedBy([] { acro().ASMemStmRdOpen(nullptr, 4); }), hostErrBadParm);
}

TEST(Streams, CallbackWriteHandsOnEveryWrite) {
    std::string sink;
    ASStm stm = host::streamHandle(
        host::callbackWriteStream([&](const char* p, size_t n) { sink.append(p, n); }));
    EXPECT_EQ(acro().ASStmWrite("%%Spot\r", 7, 1, stm), 1u);
    EXPECT_EQ(acro().ASStmWrite("abcdef", 2, 3, stm), 3u);
    EXPECT_EQ(acro().ASStmWrite(nullptr, 0, 3, stm), 0u);
    EXPECT_EQ(sink, "%%Spot\rabcdef");
    char buf[1];
    EXPECT_EQ(raisedBy([&] { acro().ASStmRead(buf, 1, 1, stm); }), stmErrNotReadable);
    acro().ASStmClose(stm);
}

TEST(Streams, FailingSinkRaisesIOError) {
    ASStm stm = host::streamHandle(host::callbackWriteStream(
        [](const char*, size_t) { throw std::runtime_error("device gone"); }));
    EXPECT_EQ(raisedBy([&] { acro().ASStmWrite("x", 1, 1, stm); }), stmErrIO);
    acro().ASStmClose(stm);
}

TEST(Streams, ClosedAndMadeUpHandlesRaiseClosed) {
    ASStm stm = acro().ASMemStmRdOpen("abc", 3);
    acro().ASStmClose(stm);
    ASStm madeUp = reinterpret_cast<ASStm>(uintptr_t{0xdead0});
    char buf[4];
    for (ASStm bad : {stm, madeUp}) {
        EXPECT_EQ(raisedBy([&] { acro().ASStmRead(buf, 1, 1, bad); }), stmErrClosed);
        EXPECT_EQ(raisedBy([&] { acro().ASStmWrite("x", 1, 1, bad); }), stmErrClosed);
        EXPECT_EQ(raisedBy([&] { acro().ASStmClose(bad); }), stmErrClosed);
    }
    acro().ASStmClose(nullptr);
    // A new stream never takes over the number of a closed one.
    ASStm next = acro().ASMemStmRdOpen("abc", 3);
    EXPECT_NE(next, stm);
    acro().ASStmClose(next);
}

TEST(Streams, OverflowingItemCountsRaiseBadParm) {
    ASStm stm = acro().ASMemStmRdOpen("abc", 3);
    char buf[4];
    EXPECT_EQ(raisedBy([&] { acro().ASStmRead(buf, SIZE_MAX, 2, stm); }), hostErrBadParm);
    EXPECT_EQ(raisedBy([&] { acro().ASStmRead(nullptr, 1, 1, stm); }), hostErrBadParm);
    acro().ASStmClose(stm);
}

}  // namespace
