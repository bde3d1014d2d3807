// Atoms, callbacks, exception frames, host errors and fixed-number text,
// through the core and "AppSupport" tables as a plug-in sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <set>
#include <stdexcept>
#include <string>

#include "host/core/host_core.h"
#include "tests/support/raised.h"

namespace {

// Both tables are fetched at each call, so nothing at namespace scope here depends on the order in
// which globals are set up.
const CoreHFT& core() { return *host::coreTable(); }
const AppSupportHFT& support() { return *host::appSupportTable(); }

TEST(Atoms, StringsRoundTripAndEqualStringsGiveEqualAtoms) {
    const std::string longName(1000, 'x');
    // The empty string is a valid atom name, and "Cos" and "cos" must stay apart, as lookup heeds
    // case. The space after \xff matters: a hex escape takes every hex digit that follows, so the
    // "b" of "bytes" would be drawn into it.
    const std::string strings[] = {
        "", "Cos", "cos", "TLVA_SpotColors", "\x01\x7f\x80\xff bytes", longName};
    std::set<ASAtom> atoms;
    for (const std::string& s : strings) {
        // Cut to 20 characters so that a failure doesn't print all 1000 of the long name.
        SCOPED_TRACE(s.substr(0, 20));
        ASAtom atom = core().ASAtomFromString(s.c_str());
        EXPECT_NE(atom, ASAtomNull);
        // Passes a copy at another address, so the match has to come from the bytes and not from
        // the pointer.
        EXPECT_EQ(core().ASAtomFromString(std::string(s).c_str()), atom);
        EXPECT_EQ(core().ASAtomGetString(atom), s);
        ASAtom found = ASAtomNull;
        EXPECT_TRUE(core().ASAtomExistsForString(s.c_str(), &found));
        EXPECT_EQ(found, atom);
        atoms.insert(atom);
    }
    // A set drops duplicates, so the sizes agree only if no two of the strings share an atom.
    EXPECT_EQ(atoms.size(), std::size(strings));
}

TEST(Atoms, ExistsDoesNotCreate) {
    // An arbitrary marker: a failed lookup must leave the caller's variable as it was.
    ASAtom atom = 7;
    EXPECT_FALSE(core().ASAtomExistsForString("never made", &atom));
    EXPECT_EQ(atom, 7);
    EXPECT_FALSE(core().ASAtomExistsForString("never made", nullptr));
    // A null string is simply not found here, whereas ASAtomFromString raises hostErrBadParm for
    // it.
    EXPECT_FALSE(host::atomExists(nullptr, nullptr));
}

TEST(Atoms, UnknownAtomsAndNullStringsRaiseBadParm) {
    EXPECT_EQ(raisedBy([] { core().ASAtomGetString(ASAtomNull); }), hostErrBadParm);
    // 0xFFFE is the highest number an atom can have, just below ASAtomNull. It counts as unknown
    // only while the table is not full, so this test can't share a process with one that fills it.
    EXPECT_EQ(raisedBy([] { core().ASAtomGetString(0xFFFE); }), hostErrBadParm);
    EXPECT_EQ(raisedBy([] { core().ASAtomFromString(nullptr); }), hostErrBadParm);
}

void noop() {}

TEST(Callbacks, ResolveUntilDestroyed) {
    // A made-up handle: the test only compares it, so it need not point at a real extension.
    auto owner = reinterpret_cast<ASExtension>(0x10);
    ASCallback cb = core().ASCallbackCreate(owner, reinterpret_cast<void*>(&noop));
    EXPECT_EQ(host::callbackResolve(cb).owner, owner);
    EXPECT_EQ(host::callbackProc<void (*)()>(cb), &noop);
    core().ASCallbackDestroy(cb);
    EXPECT_EQ(raisedBy([&] { host::callbackResolve(cb); }), hostErrBadParm);
    // A second destroy raises instead of passing quietly; only the null handle, below, may be
    // destroyed with no effect.
    EXPECT_EQ(raisedBy([&] { core().ASCallbackDestroy(cb); }), hostErrBadParm);
    core().ASCallbackDestroy(nullptr);
}

TEST(Callbacks, MadeUpHandlesRaiseBadParm) {
    // The second handle points at nothing real, so the host has to check a handle against those it
    // gave out before reading through it.
    for (ASCallback cb : {static_cast<ASCallback>(nullptr), reinterpret_cast<ASCallback>(0x1234)})
        EXPECT_EQ(raisedBy([&] { host::callbackResolve(cb); }), hostErrBadParm);
    EXPECT_EQ(host::extensionFromHandle(nullptr), nullptr);
    EXPECT_EQ(host::extensionFromHandle(reinterpret_cast<ASExtension>(0x1234)), nullptr);
}

TEST(Frames, DepthFollowsPushAndPop) {
    // Measured from the current depth, as frames might already be open when the test starts.
    int base = host::exceptionFrameDepth();
    core().ASPushExceptionFrame();
    core().ASPushExceptionFrame();
    EXPECT_EQ(host::exceptionFrameDepth(), base + 2);
    core().ASPopExceptionFrame();
    core().ASPopExceptionFrame();
    EXPECT_EQ(host::exceptionFrameDepth(), base);
    // Pops base + 1 times. With base 0 that is one pop on an empty stack, after which the depth
    // must read 0 and not -1.
    for (int i = 0; i <= base; ++i) core().ASPopExceptionFrame();  // one too many is ignored
    EXPECT_EQ(host::exceptionFrameDepth(), 0);
}

TEST(Frames, HandlerReadsTheCodeRaisedInside) {
    core().ASPushExceptionFrame();
    ASErrorCode caught = -1;
    try {
        core().ASRaise(cosErrExpectedDict);
    } catch (const HostError& e) {
        // The handler pops the frame it pushed, as the line after the raise is never reached. The
        // error code must still be readable once the frame is gone.
        core().ASPopExceptionFrame();
        caught = e.code;
    }
    EXPECT_EQ(caught, cosErrExpectedDict);
    EXPECT_EQ(core().ASGetExceptionErrorCode(), cosErrExpectedDict);
    // An absolute zero, so this holds only if no earlier test left a frame open.
    EXPECT_EQ(host::exceptionFrameDepth(), 0);
}

// Not derived from std::exception, so only a catch-all handler can stop it.
struct NotAnException {};

TEST(Guarded, OtherExceptionsBecomeHostErrors) {
    struct Case {
        const char* what;
        void (*body)();
        ASErrorCode fallback;
        ASErrorCode expected;
    };
    // A HostError keeps its own code and bad_alloc becomes hostErrNoMemory, whatever the fallback;
    // anything else thrown takes the fallback. The stmErrIO and pdErrDamaged rows show that the
    // fallback passed in is used, not a fixed code.
    const Case cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, hostErrGeneral, hostErrNoMemory},
        {"runtime_error", [] { throw std::runtime_error("x"); }, hostErrGeneral, hostErrGeneral},
        {"fallback", [] { throw std::logic_error("x"); }, stmErrIO, stmErrIO},
        {"not an exception", [] { throw NotAnException{}; }, pdErrDamaged, pdErrDamaged},
        {"host error", [] { host::raise(cosErrBadStream); }, hostErrGeneral, cosErrBadStream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(raisedBy([&] { host::guarded(c.body, c.fallback); }), c.expected);
        // The code is also recorded for ASGetExceptionErrorCode style readers, not just carried by
        // the exception.
        EXPECT_EQ(host::exceptionErrorCode(), c.expected);
    }
    EXPECT_EQ(host::guarded([] { return 5; }), 5);
}

// Kept by hand: a new error code goes unchecked until it is added here, and one listed twice fails
// the count below.
const ASErrorCode kAllCodes[] = {
    hostErrNone,
    hostErrGeneral,
    hostErrNoMemory,
    hostErrBadParm,
    hostErrNotAvailable,
    hostErrAtomTableFull,
    cosErrExpectedInteger,
    cosErrExpectedFixed,
    cosErrExpectedBoolean,
    cosErrExpectedName,
    cosErrExpectedString,
    cosErrExpectedDict,
    cosErrExpectedArray,
    cosErrExpectedStream,
    cosErrArrayBounds,
    cosErrDocMismatch,
    cosErrStaleObject,
    cosErrDirectDestroy,
    cosErrBadStream,
    pdErrBadPageNumber,
    pdErrCannotOpen,
    pdErrNotPDF,
    pdErrDamaged,
    pdErrWriteFailed,
    pdErrNoPages,
    pdErrReadOnly,
    pdErrNotRegular,
    pdErrNeedsPassword,
    pdErrFolderReadOnly,
    pdErrLinkLoop,
    pdErrNoReader,
    stmErrClosed,
    stmErrNotWritable,
    stmErrNotReadable,
    stmErrIO,
};

TEST(ErrorText, EveryCodeHasItsOwnText) {
    std::set<std::string> texts;
    for (ASErrorCode code : kAllCodes) {
        std::string text = host::errorText(code);
        EXPECT_FALSE(text.empty()) << code;
        // The fallback text contains the number, so codes without a text of their own would still
        // differ from one another; only this check catches them.
        EXPECT_EQ(text.find("Unknown"), std::string::npos) << code;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(kAllCodes));
    EXPECT_EQ(host::errorText(9999), "Unknown error 9999");
    EXPECT_EQ(host::errorText(-3), "Unknown error -3");
}

TEST(ErrorText, BufferIsBoundedAndTerminated) {
    struct Case {
        ASInt32 bufSize;
        const char* expected;  // null: the buffer is left alone
    };
    // The text has 21 characters, so 22 bytes hold it with its terminator and 21 lose the last
    // letter. Size 1 leaves room for the terminator alone.
    const Case cases[] = {{64, "Expected a dictionary"},
                          {22, "Expected a dictionary"},
                          {21, "Expected a dictionar"},
                          {6, "Expec"},
                          {1, ""},
                          {0, nullptr},
                          {-5, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufSize);
        char buffer[80];  // room past the largest case, to see nothing is written there
        std::memset(buffer, '#', sizeof buffer);
        // Keeps the buffer a valid C string even when the call writes nothing, since a failed
        // check may print it as one.
        buffer[sizeof buffer - 1] = '\0';
        // Compares pointers: the caller's own buffer comes back, even for sizes of zero or less.
        EXPECT_EQ(support().ASGetErrorString(cosErrExpectedDict, buffer, c.bufSize), buffer);
        if (c.expected) {
            EXPECT_STREQ(buffer, c.expected);
            EXPECT_EQ(buffer[c.bufSize], '#');  // nothing written past the buffer
        } else {
            EXPECT_EQ(buffer[0], '#');
        }
    }
    EXPECT_EQ(support().ASGetErrorString(hostErrNone, nullptr, 10), nullptr);
}

TEST(FixedText, Cases) {
    struct Case {
        ASFixed f;
        ASInt16 precision;
        ASInt32 bufSize;
        const char* expected;
    };
    // Values are in units of 1/65536, so 0x14000 is 81920 / 65536 = 1.25. Trailing zeros are
    // dropped, 16 decimals are enough for any value, and a negative precision acts as 0. Short
    // buffers cut the finished text: size 4 leaves "0.3" and its terminator.
    const Case cases[] = {
        {0, 3, 32, "0"},
        {fixedOne, 3, 32, "1"},
        {-fixedOne, 3, 32, "-1"},
        {fixedOne / 2, 3, 32, "0.5"},
        {-fixedOne / 2, 3, 32, "-0.5"},
        {fixedOne / 3, 0, 32, "0"},
        {fixedOne / 3, 2, 32, "0.33"},
        {fixedOne / 3, 5, 32, "0.33333"},
        {fixedOne / 3, 16, 32, "0.3333282470703125"},  // 21845 / 65536 exactly
        {fixedOne / 3, 100, 32, "0.3333282470703125"},
        {fixedOne / 3, -1, 32, "0"},
        {0x14000, 1, 32, "1.3"},  // 1.25: halves round away from zero
        {-0x14000, 1, 32, "-1.3"},
        {0xFFFF, 2, 32, "1"},  // rounding carries into the whole part
        {-0xFFFF, 2, 32, "-1"},
        {-1, 3, 32, "0"},  // rounds to zero: no sign
        {100 * fixedOne + 0xC000, 4, 32, "100.75"},
        {INT32_MAX, 5, 32, "32767.99998"},
        {INT32_MIN, 5, 32, "-32768"},
        {fixedOne / 3, 5, 4, "0.3"},
        {-fixedOne / 3, 5, 2, "-"},
        {fixedOne / 3, 5, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.f << " precision " << c.precision << " buffer " << c.bufSize);
        // Larger than the biggest bufSize, 32, so the byte just past the stated size can be read
        // in every case.
        char buffer[40];
        std::memset(buffer, '#', sizeof buffer);
        support().ASFixedToCString(c.f, buffer, c.bufSize, c.precision);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[c.bufSize], '#');
    }
}

TEST(FixedText, NoRoomMeansNothingWritten) {
    // With no room, not even a terminator may be written.
    for (ASInt32 bufSize : {0, -1}) {
        char buffer[4] = "##";
        support().ASFixedToCString(fixedOne, buffer, bufSize, 3);
        EXPECT_STREQ(buffer, "##");
    }
    // A null buffer with a positive size must be ignored; there is no result to compare, only that
    // the call returns.
    support().ASFixedToCString(fixedOne, nullptr, 10, 3);
}

}  // namespace
