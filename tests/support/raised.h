// What the tests ask of a host call that should fail.
#pragma once

#include "api/pi_types.h"

// Runs `f` and answers the code of the host error it raised, or -1 when it
// raised none.
template <class F>
ASErrorCode raisedBy(F&& f) {
    try {
        f();
    } catch (const HostError& e) {
        return e.code;
    }
    return -1;
}
