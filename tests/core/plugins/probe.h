// A table that the loader tests offer to their fake plug-in, through which
// the plug-in reports what cannot be seen from outside it.
#pragma once

#include "api/pi_types.h"

#define PROBE_HFT_NAME "LoaderTestProbe"
constexpr ASUns32 kProbeHftVersion = 1;

struct ProbeHFT {
    size_t size;
    // Called at the start of the plug-in's initialisation with the mode it
    // runs in and the callback the host called it through.
    void (*initCalled)(const char* mode, ASCallback initCallback);
};
