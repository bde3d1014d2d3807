// What the targets that scan through the plug-in do before each input.
#pragma once

#include <cstdlib>

#include "defs/spot_defs.h"
#include "host/av/host_av.h"
#include "tests/support/connect_plugin.h"

namespace fuzz {

// Connects the plug-in to the host once, installs the stored definitions'
// handlers and answers every confirmation yes, so that no input waits on
// a dialog.
inline void prepareScan() {
    static const bool connected = testing_support::connectPlugin();
    if (!connected) std::abort();
    spotDefsInstall();
    host::av::setConfirmAnswer(true);
}

}  // namespace fuzz
