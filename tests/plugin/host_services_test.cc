// The plug-in's exception frames against the real host: every way out of a
// frame leaves the host's frame stack as it found it, and the handler sees
// the error's code however it reads it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/core/host_core.h"
#include "host_services/host_services.h"
#include "tests/plugin/in_process_host.h"

namespace {

// What one guarded run saw.
struct Seen {
    bool handled = false;
    ASErrorCode errorCode = 0;  // ERRORCODE in the handler
    ASErrorCode hostCode = 0;   // ASGetExceptionErrorCode() in the handler
    int depthInWork = -1;       // frames pushed, relative to the start
    int depthInHandler = -1;
};

int depth(int base) { return host::exceptionFrameDepth() - base; }

// The handler as the page inventory writes it: pop the frame, then ask the
// host for the code. A macro, because ASPopExceptionFrame() must stand
// lexically inside the handler.
#define RECORD_HANDLER(seen, base)                 \
    do {                                           \
        seen.handled = true;                       \
        ASPopExceptionFrame();                     \
        seen.hostCode = ASGetExceptionErrorCode(); \
        seen.errorCode = ERRORCODE;                \
        seen.depthInHandler = depth(base);         \
    } while (0)

Seen completes(int base) {
    Seen seen;
    DURING { seen.depthInWork = depth(base); }
    HANDLER { RECORD_HANDLER(seen, base); }
    END_HANDLER;
    return seen;
}

Seen raisesThroughASRaise(int base) {
    Seen seen;
    DURING {
        seen.depthInWork = depth(base);
        ASRaise(cosErrExpectedDict);
    }
    HANDLER { RECORD_HANDLER(seen, base); }
    END_HANDLER;
    return seen;
}

// A real host operation failing: an atom the host never made.
Seen hostOperationRaises(int base) {
    Seen seen;
    DURING {
        seen.depthInWork = depth(base);
        ASAtomGetString(static_cast<ASAtom>(0xFFFE));
    }
    HANDLER { RECORD_HANDLER(seen, base); }
    END_HANDLER;
    return seen;
}

Seen leavesAndReturns(int base) {
    Seen seen;
    DURING {
        seen.depthInWork = depth(base);
        ASPopExceptionFrame();
        ASPopExceptionFrame();  // a second leave does nothing
        return seen;
    }
    HANDLER { RECORD_HANDLER(seen, base); }
    END_HANDLER;
    return seen;
}

Seen returnsWithoutLeaving(int base) {
    Seen seen;
    DURING {
        seen.depthInWork = depth(base);
        return seen;
    }
    HANDLER { RECORD_HANDLER(seen, base); }
    END_HANDLER;
    return seen;
}

// A frame inside a frame, as a recursive hit test has them: the inner
// handler's pop must not reach the outer frame.
void innerHandles(int base, int* depthInInnerHandler) {
    DURING { ASRaise(pdErrBadPageNumber); }
    HANDLER {
        ASPopExceptionFrame();
        *depthInInnerHandler = depth(base);
    }
    END_HANDLER;
}

void innerRaisesAgain() {
    DURING { ASRaise(pdErrDamaged); }
    HANDLER { ASRaise(ERRORCODE); }
    END_HANDLER;
}

Seen nestedRaiseAgain(int base) {
    Seen seen;
    DURING {
        innerHandles(base, &seen.depthInWork);
        innerRaisesAgain();
    }
    HANDLER { RECORD_HANDLER(seen, base); }
    END_HANDLER;
    return seen;
}

TEST(ExceptionFrame, EveryPathLeavesTheFrameStackBalanced) {
    ASSERT_TRUE(testing_support::connectPluginInProcess());
    struct Case {
        const char* name;
        Seen (*run)(int base);
        bool handled;
        ASErrorCode code;
    } cases[] = {
        {"completes", completes, false, 0},
        {"ASRaise", raisesThroughASRaise, true, cosErrExpectedDict},
        {"host operation", hostOperationRaises, true, hostErrBadParm},
        {"leaves and returns", leavesAndReturns, false, 0},
        {"returns without leaving", returnsWithoutLeaving, false, 0},
        {"nested, raised again", nestedRaiseAgain, true, pdErrDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int base = host::exceptionFrameDepth();
        Seen seen = c.run(base);
        EXPECT_EQ(depth(base), 0);
        EXPECT_EQ(seen.depthInWork, 1);
        EXPECT_EQ(seen.handled, c.handled);
        if (c.handled) {
            EXPECT_EQ(seen.errorCode, c.code);
            EXPECT_EQ(seen.hostCode, c.code);
            EXPECT_EQ(seen.depthInHandler, 0);
        }
    }
}

// Only host errors are the plug-in's to handle; anything else goes up to
// the host, the frame left on the way.
TEST(ExceptionFrame, OtherExceptionsPassThrough) {
    ASSERT_TRUE(testing_support::connectPluginInProcess());
    const int base = host::exceptionFrameDepth();
    bool handled = false;
    auto guarded = [&handled] {
        DURING { throw std::runtime_error("not a host error"); }
        HANDLER { handled = true; }
        END_HANDLER;
    };
    EXPECT_THROW(guarded(), std::runtime_error);
    EXPECT_FALSE(handled);
    EXPECT_EQ(depth(base), 0);
}

}  // namespace
