// The palette's operations as the rest of the plug-in sees them. Each one
// first asks whether a palette exists, and without one ends there with an
// empty answer.
#include "palette/palette.h"

#include <memory>
#include <new>

#include "analysis/doc_scan.h"
#include "host_services/host_services.h"
#include "palette/color_swatch.h"
#include "palette/spot_palette_dlg.h"
#include "prefs/prefs.h"
#include "table/spot_plates.h"
#include "table/spot_table.h"
#include "table/spot_view.h"

CSpotPaletteDlg* gPalette = nullptr;

namespace {

// The host's wrapper of the palette window; null while there is none.
AVWindow gPaletteWindow = nullptr;

// The "Browze" button's command; see PaletteSetBrowze.
void (*gBrowze)() = nullptr;

// The floating window's flags as the host knows them.
constexpr ASUns32 kPaletteWindowFlags = 0x58000000;

// The palette as the table's view, installed while the window exists.
constexpr SpotView_t kPaletteView = {
    PaletteInsertLine,        PaletteDeleteLine,   PaletteRefillLists, PaletteUpdateSepCount,
    PaletteRedrawSeparations, PaletteGetSelection, PaletteHoldLines,
};

// gPalette and the views the table and the preferences have of it change
// together.
void setPalette(CSpotPaletteDlg* palette) {
    gPalette = palette;
    spotSetView(palette ? &kPaletteView : nullptr);
    PrefsSetPaletteWindow(palette ? PaletteGetHostWindow : nullptr);
}

}  // namespace

void PaletteShow() {
    if (gPalette) {
        if (gPaletteWindow) {
            AVWindowShow(gPaletteWindow);
            AVWindowBringToFront(gPaletteWindow);
        }
        gPalette->SetOpen(true);
        // A table emptied while the palette was closed (the front document
        // changed) or by a scan cut short belongs to no document: shown as
        // it stands it would pass for a document without spot colours. It
        // is filled from the front document, as the first showing does.
        if (!sepList.scanned) {
            DURING {
                // The process colours as the operator last chose, as at
                // the first showing.
                spotShowProcessParents(displayCmyk);
                spotScanDocument(nullptr);
            }
            HANDLER {
                spotTableReset();
                ASRaise(ERRORCODE);
            }
            END_HANDLER;
        }
        gPalette->UpdateSepCount();
        return;
    }
    PrefsLoad();
    auto* palette = new (std::nothrow) CSpotPaletteDlg();
    if (!palette) return;
    // Ours until it is set: the host may refuse the frame below, and a
    // palette set before that would be taken for an open one, empty.
    std::unique_ptr<CSpotPaletteDlg> unset(palette);
    DURING {
        // Set first: the scan in the initialisation fills the lists through it.
        setPalette(unset.release());
        palette->InitDialog();
        gPaletteWindow = AVWindowNewFromPlatformThing(AVWLfloating, kPaletteWindowFlags, nullptr,
                                                      gExtensionID, palette);
        PrefsApplyBounds();
        AVWindowShow(gPaletteWindow);
        // The stored size is the whole frame's: set once the window is on
        // the screen, where its border is known.
        PrefsApplyStoredFrame();
        AVWindowBringToFront(gPaletteWindow);
        AVWindowBecomeKey(gPaletteWindow);
    }
    HANDLER {
        // A half-built palette would be marked open by the next command
        // with no window, and save and print would act on the part of the
        // table the scan reached. Nothing of it is kept: the next command
        // starts again with a whole scan.
        PaletteDestroy();
        const bool show = displayCmyk;
        spotTableClear();
        displayCmyk = show;
        ASRaise(ERRORCODE);
    }
    END_HANDLER;
    palette->SetOpen(true);
}

void PaletteUndo() {
    if (!PaletteIsOpen() || !gPalette->Undo(false)) AVSysBeep(0);
}

void PaletteRedo() {
    if (!PaletteIsOpen() || !gPalette->Undo(true)) AVSysBeep(0);
}

void PaletteDestroy() {
    if (!gPalette) return;
    CSpotPaletteDlg* palette = gPalette;
    AVWindow win = gPaletteWindow;
    delete palette;
    setPalette(nullptr);
    gPaletteWindow = nullptr;
    if (win) AVWindowDestroy(win);
}

void PaletteResetState() {
    PaletteDestroy();
    gSwatchColor = 0;
}

bool PaletteIsOpen() { return gPalette && gPalette->IsOpen(); }

void PaletteInsertLine(ASInt16 index, bool top) {
    if (!gPalette) return;
    gPalette->InsertLine(index, top);
}

void PaletteDeleteLine(ASInt16 index, bool top) {
    if (!gPalette) return;
    gPalette->DeleteLine(index, top);
}

void PaletteHoldLines(bool hold) {
    if (!gPalette) return;
    gPalette->HoldLines(hold);
}

void PaletteRefillLists(bool topOnly) {
    if (!gPalette) return;
    gPalette->RefillLists(topOnly);
}

bool PaletteUpdateSepCount() {
    if (!gPalette) return false;
    return gPalette->UpdateSepCount();
}

void PaletteRedrawSeparations(bool setModified) {
    if (!gPalette) return;
    gPalette->RedrawSeparations();
    if (setModified) spotSetModified(true);
    // An edit in place may change a plate without a move.
    spotPublishPlates();
}

void PaletteResetIfHidden() {
    if (!gPalette || gPalette->IsOpen() || !gPaletteWindow) return;
    PrefsSave();
    // The operator's choice of the process colours outlives the table; the
    // next showing shows them as chosen.
    const bool show = displayCmyk;
    spotTableClear();
    displayCmyk = show;
    // An empty table has nothing to store: the entry stored what was
    // pending into its document before the change.
    tableModified = false;
    PaletteRefillLists(false);
}

SpotNode_t* PaletteGetSelection(bool top, ASInt16* index) {
    if (index) *index = -1;
    if (!gPalette) return nullptr;
    SpotNode_t* node = nullptr;
    const int selected = gPalette->SelectedLineIn(top, &node);
    if (index) *index = static_cast<ASInt16>(selected);
    return node;
}

AVWindow PaletteGetHostWindow() {
    if (!gPalette) return nullptr;
    return gPaletteWindow;
}

void PaletteSetBrowze(void (*browze)()) { gBrowze = browze; }

void PaletteBrowze() {
    if (gBrowze) gBrowze();
}
