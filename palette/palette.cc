// The palette's operations as the rest of the plug-in sees them. Each one
// first asks whether a palette exists. The window class that sets gPalette
// comes with the palette window itself; until then no palette can exist,
// and every operation ends at that test with an empty answer.
#include "palette/palette.h"

CSpotPaletteDlg* gPalette = nullptr;

bool PaletteIsOpen() {
    if (!gPalette) return false;
    return false;
}

void PaletteInsertLine(ASInt16 /*index*/, bool /*top*/) {
    if (!gPalette) return;
}

void PaletteDeleteLine(ASInt16 /*index*/, bool /*top*/) {
    if (!gPalette) return;
}

void PaletteRefillLists(bool /*topOnly*/) {
    if (!gPalette) return;
}

bool PaletteUpdateSepCount() {
    if (!gPalette) return false;
    return false;
}

void PaletteRedrawSeparations(bool /*setModified*/) {
    if (!gPalette) return;
}

void PaletteResetIfHidden() {
    if (!gPalette) return;
}

SpotNode_t* PaletteGetSelection(bool /*top*/, ASInt16* index) {
    if (index) *index = -1;
    if (!gPalette) return nullptr;
    return nullptr;
}

// The palette window comes with its own change; until then there is none
// to show, destroy or frame.
void PaletteShow() {}

void PaletteDestroy() {}

AVWindow PaletteGetHostWindow() { return nullptr; }
