#include "entry/handlers.h"

#include "analysis/doc_scan.h"
#include "browser/browser.h"
#include "defs/spot_defs.h"
#include "dsc/spot_dsc.h"
#include "palette/palette.h"
#include "prefs/prefs.h"
#include "report/ink_report.h"
#include "table/spot_table.h"

AVDoc gFrontDoc = nullptr;

const char kAboutText[] =
    "Telva Spot Colors\n\n"
    "Lists the spot colours of the document in front, lets you arrange their "
    "plates, stores the arrangement in the PDF and writes it into PostScript "
    "print jobs.";

void PaletteCommand(void* /*clientData*/) {
    // Asked first: a palette left open without its document would not
    // store its table at the next change of front.
    const AVDoc front = AVAppGetActiveDoc();
    // Asked for by the user: a long document's declined question is asked
    // again.
    if (front) spotScanAskAgain(front);
    PaletteShow();
    gFrontDoc = front;
}

void AboutCommand(void* /*clientData*/) { AVAlertNote(kAboutText); }

void UndoCommand(void* /*clientData*/) { PaletteUndo(); }

void RedoCommand(void* /*clientData*/) { PaletteRedo(); }

namespace {

// Runs one step of the change of front document; answers the code of the
// host error that ended it, or 0. The step's frame may be refused by the
// host too: that also ends only the step.
template <class Step>
ASErrorCode frontChangeStep(Step step) {
    try {
        DURING { step(); }
        HANDLER { return ERRORCODE; }
        END_HANDLER;
    } catch (const HostError& e) {
        return e.code;
    }
    return 0;
}

}  // namespace

void FrontDocDidChange(AVDoc newFront, void* /*clientData*/) {
    // Whatever the store or the scan below raises, the table ends up
    // belonging to newFront: remembering the front only after a scan that
    // returned would let the next switch write this table into the old
    // document.
    ASErrorCode failed = 0;
    const AVDoc oldFront = gFrontDoc;
    // The arrangement made for the old front stays its own whether the
    // palette is open or closed: it goes into that document before the
    // table is emptied, by the rescan below or by the closed palette's
    // reset. Without a palette the table stays as it is, still the old
    // front's, and nothing is emptied.
    if (gPalette && oldFront && spotIsModified())
        failed = frontChangeStep([&] {
            if (const ASErrorCode e = spotDefsWrite(AVDocGetPDDoc(oldFront))) ASRaise(e);
        });
    if (PaletteIsOpen()) {
        gFrontDoc = newFront;
        // The emptied table has nothing the new front has not stored; a
        // failed store above is the host's alert to report. Cleared first,
        // so that a reset the host cuts short cannot leave the old table's
        // mark over an empty one, which a save would store.
        tableModified = false;
        spotTableReset();
        // spotScanDocument would take a null document for the host's front
        // one; with none left only the emptied count is shown.
        const ASErrorCode scanFailed = frontChangeStep([&] {
            if (newFront) spotScanDocument(newFront);
            // Also when the user declined the scan: the count is the
            // emptied table's, the process rows shown.
            PaletteUpdateSepCount();
        });
        if (scanFailed) {
            // Part of a table would pass for the new front's whole one:
            // the palette shows none, and the next scan starts again.
            spotTableReset();
            if (!failed) failed = scanFailed;
        }
    } else if (gPalette) {
        // The closed palette empties the table below: it belongs to no
        // document until the palette shows again over the front one.
        gFrontDoc = nullptr;
    }
    PaletteResetIfHidden();
    BrowserClose();
    if (failed) ASRaise(failed);
}

namespace {

// Empties the table and fills it from `front`; a scan the host cuts short
// leaves it empty.
void rescan(AVDoc front) {
    DURING {
        spotTableReset();
        spotScanDocument(front);
    }
    HANDLER {
        spotTableReset();
        ASRaise(ERRORCODE);
    }
    END_HANDLER;
}

}  // namespace

void WillPrintPSComments(PDDoc doc, ASStm stm, void* /*clientData*/) {
    if (!PaletteIsOpen()) return;
    // A table emptied by a scan cut short is filled first: a job without
    // the front document's inks would pass for a whole one.
    if (!sepList.scanned) {
        const AVDoc front = AVAppGetActiveDoc();
        if (front && AVDocGetPDDoc(front) == doc) rescan(front);
    }
    spotWriteDsc(doc, stm);
}

void WantsInkReport(PDDoc doc, ASStm stm, ASInt32 format, const char* fileName,
                    void* /*clientData*/) {
    const AVDoc front = AVAppGetActiveDoc();
    if (!front || AVDocGetPDDoc(front) != doc) ASRaise(hostErrBadParm);
    if (PaletteIsOpen() || (gFrontDoc == front && sepList.scanned)) {
        // A report without the front document's inks would pass for a
        // whole one, as a print job would.
        if (!sepList.scanned) rescan(front);
        if (!sepList.scanned) ASRaise(hostErrGeneral);
        spotWriteInkReport(doc, stm, format, fileName);
        return;
    }
    // The table belongs to no document here; an arrangement not yet stored
    // is never emptied for a report.
    if (spotIsModified()) ASRaise(hostErrGeneral);
    // Left as it was found: empty (a closed palette's), or the process
    // parents alone.
    const bool wasEmpty = !sepList.head && !processList.head;
    const bool shown = displayCmyk;
    auto restore = [&] {
        if (!wasEmpty) return spotTableReset();
        spotTableClear();
        displayCmyk = shown;
    };
    DURING {
        rescan(front);
        if (!sepList.scanned) ASRaise(hostErrGeneral);
        spotWriteInkReport(doc, stm, format, fileName);
    }
    HANDLER {
        restore();
        ASRaise(ERRORCODE);
    }
    END_HANDLER;
    restore();
}

void WillSave(PDDoc doc, void* /*clientData*/) {
    // Only the document the table belongs to gets it, with the palette open
    // or closed. A modified table is the front document's (a change of
    // front stores it into the old front and empties it); a document saved
    // from behind the front one (its tab closed, or at quit) got its own
    // arrangement when it left the front. gFrontDoc is asked about only
    // once it is known to be the front one, alive.
    // A save without the arrangement would pass for a saved one: the
    // handler fails, and the host does not save.
    if (!spotIsModified() || !gFrontDoc || gFrontDoc != AVAppGetActiveDoc()) return;
    if (AVDocGetPDDoc(gFrontDoc) != doc) return;
    if (const ASErrorCode e = spotDefsWrite(doc)) ASRaise(e);
}

void WillQuit(void* /*clientData*/) {
    if (PaletteIsOpen()) PrefsSave();
    PaletteDestroy();
    BrowserClose();
}
