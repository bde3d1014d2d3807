#include "entry/reset.h"

#include "analysis/doc_scan.h"
#include "browser/browser.h"
#include "defs/spot_defs.h"
#include "entry/handlers.h"
#include "palette/palette.h"
#include "prefs/prefs.h"
#include "table/spot_table.h"

void PluginResetState() {
    // From the top down: the windows go first, so that destroying them
    // does not find a table that is already half gone.
    BrowserResetState();
    PaletteResetState();
    gFrontDoc = nullptr;
    PrefsResetState();
    spotDefsResetState();
    spotScanResetState();
    spotTableResetState();
}
