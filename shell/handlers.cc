/*
 * Answers the host's commands and notifications for the one spot table. While the palette is open,
 * a change of front document stores the old one's edits and rescans, and saving or printing writes
 * the table out.
 */
#include "shell/handlers.h"

#include "analysis/doc_scan.h"
#include "browser/browser.h"
#include "dsc/spot_dsc.h"
#include "palette/palette.h"
#include "prefs/prefs.h"
#include "table/spot_defs.h"
#include "table/spot_table.h"

AVDoc gFrontDoc = nullptr;

const char kAboutText[] =
    "Telva Spot Colors\n\n"
    "Lists the spot colours of the document in front, lets you arrange their "
    "plates, stores the arrangement in the PDF and writes it into PostScript "
    "print jobs.";

void PaletteCommand(void* /*clientData*/) {
    PaletteShow();
    gFrontDoc = AVAppGetActiveDoc();
}

void AboutCommand(void* /*clientData*/) { AVAlertNote(kAboutText); }

void FrontDocDidChange(AVDoc newFront, void* /*clientData*/) {
    if (PaletteIsOpen()) {
        // Must precede the reset, which empties the table holding these edits; gFrontDoc still
        // names the outgoing document here.
        if (gFrontDoc && spotIsModified()) spotDefsWrite(AVDocGetPDDoc(gFrontDoc));
        spotTableReset();
        // spotScanDocument would take a null document for the host's front
        // one; with none left only the emptied count is shown.
        if (newFront)
            spotScanDocument(newFront);
        else
            PaletteUpdateSepCount();
        gFrontDoc = newFront;
    }
    PaletteResetIfHidden();
    BrowserClose();
}

void WillPrintPSComments(PDDoc doc, ASStm stm, void* /*clientData*/) {
    if (PaletteIsOpen()) spotWriteDsc(doc, stm);
}

void WillSave(PDDoc doc, void* /*clientData*/) {
    // Writing clears the modified mark, so a second save without new edits writes nothing.
    if (PaletteIsOpen() && spotIsModified()) spotDefsWrite(doc);
}

void WillQuit(void* /*clientData*/) {
    // Comes before PaletteDestroy because the test needs the palette still open.
    if (PaletteIsOpen()) PrefsSave();
    PaletteDestroy();
    BrowserClose();
}
