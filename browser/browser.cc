#include "browser/browser.h"

// The pick tool's handlers and the browser window come with the browser
// itself; until then the tool has no callbacks to make and there is never a
// browser window to close.

ASBool PickToolInit() { return true; }

void BrowserClose() {}
