// The plug-in's initialisation procedure: the host calls it once, after
// the handshake, through the callback the handshake hands over.
#pragma once

#include "api/pi_core.h"

// Adds "Telva Spot Colors" (the palette) to the host's "Extensions" menu
// and "Telva Spot Colors..." (the about text) to its "AboutExtensions"
// menu, both named "TLVA:SpotColor"; registers the handlers of
// notifications 2, 55, 32 and 1, in this order; installs the colour
// browser as the palette's "Browze" and the stored definitions into the
// table and the scan (spotDefsInstall); makes the pick tool's callbacks.
// Answers true when the plug-in is ready; false, with nothing
// registered, when the host has no menu bar or no "Extensions" menu. A
// missing "AboutExtensions" menu only leaves out the about item.
ASBool PluginInit();
