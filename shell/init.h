// The plug-in's initialisation procedure: the host calls it once, after
// the handshake, through the callback the handshake hands over.
#pragma once

#include "api/pi_core.h"

// Registers the plug-in's menu items and notifications with the host.
// Answers true when the plug-in is ready; false ends the load.
ASBool PluginInit();
