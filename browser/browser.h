// browser/ holds the colour browser and its pick tool. It stands above
// palette/ and may use it and every folder below; only entry/ uses it.
//
// The colour browser and its pick tool, as far as the rest of the plug-in
// reaches them: the tool's host callbacks, made once at initialisation, and
// the close operation the entry calls when the front document changes and
// at quit.
//
// The browser is a floating window that exists only while the user has it
// open; its operations do nothing while there is none. Everything runs on
// the host's user-interface thread.
#pragma once

#include "api/pi_types.h"

// Wraps the pick tool's page-view click and cursor handlers as host
// callbacks owned by this plug-in and keeps them for the life of the
// process; nothing is registered with the host yet. Answers true.
// REQUIRES: the host's tables were fetched (host_services/host_services.h).
ASBool PickToolInit();

// Destroys the browser's host window and the browser window, if they
// exist, and forgets them. Pick mode, the colour shown and the search name
// stay as they are. Nothing without a browser.
void BrowserClose();
