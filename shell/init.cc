#include "shell/init.h"

// The menu items and the notification handlers register here once their
// commands exist; until then the plug-in loads with nothing registered.
ASBool PluginInit() { return true; }
