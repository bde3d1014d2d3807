#include "entry/reset.h"

#include "analysis/alternate.h"
#include "analysis/doc_scan.h"
#include "browser/browser.h"
#include "entry/handlers.h"
#include "palette/color_swatch.h"
#include "palette/palette.h"
#include "prefs/prefs.h"
#include "table/spot_table.h"
#include "table/spot_undo.h"

void PluginResetState() {
    // The windows go first: destroying them must not find a table that is
    // already half gone.
    BrowserClose();
    PickModeSet(false);
    PaletteDestroy();
    gBrowserColor = ColorInfo_t{};
    gSearchName[0] = '\0';
    gViewSnapshot = ViewSnapshot_t{};
    gSelectionBox = ASFixedRect{};
    gPickedAt = SearchPosition_t{};
    gPickedElement = nullptr;
    gSwatchColor = 0;
    gFrontDoc = nullptr;
    spotTableClear();
    spotUndoForgetAll();
    spotScanForgetAnswers();
    displayCmyk = true;
    spotSetModified(false);
    gPrefs = kPrefsDefaults;
    alternateSetDefaultCmykProfile(nullptr);
}
