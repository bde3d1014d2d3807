// Dialog template 105: the spot colour palette, as data.
//
// Positions and sizes are dialog units. A dialog unit is a quarter of the
// dialog font's average character width across and an eighth of its
// height down (palette/palette_look.h converts them), so the template
// keeps its proportions whatever font stands in on a given desktop.
//
// The items are in template order, which is also the tab order.
#pragma once

#include <cstddef>

enum DialogItemKind_t {
    dlgKindStatic,        // static text, left-aligned
    dlgKindStaticNoWrap,  // static text on one line
    dlgKindCombo,         // drop-down list, not sorted, vertical scroll
    dlgKindDragList,      // owner-drawn fixed-height list, border, vertical scroll
    dlgKindSwatch,        // solid-colour picture, sunken
    dlgKindHeading,       // column heading picture
    dlgKindEtchedFrame,   // etched frame, disabled
    dlgKindButton,        // push button
};

struct DialogItem_t {
    int id;  // -1: an item the code never looks up
    DialogItemKind_t kind;
    const char* text;  // text, or the heading word drawn in the picture
    int x, y, w, h;    // dialog units
};

// Item ids of the palette.
enum : int {
    idPaletteModeCombo = 1002,
    idPaletteCyan = 1004,
    idPaletteBlack = 1005,
    idPaletteMagenta = 1006,
    idPaletteYellow = 1007,
    idPaletteProcessList = 1027,
    idPaletteSepList = 1029,
    idPaletteSepCount = 1030,
    idPaletteSepHeading = 1032,
    idPaletteOpacHeading = 1033,
    idPaletteOvpHeading = 1034,
    idPaletteBrowse = 1036,
    idPaletteCountLabel = 1041,
    idPaletteCountFrame = 1042,
    // The in-place edit box of the separation list.
    idPaletteEditBox = 2000,
};

constexpr int kDialog105Width = 236;   // dialog units
constexpr int kDialog105Height = 191;  // dialog units
constexpr char kDialog105Caption[] = "Telva Spot Colors";
constexpr int kDialog105FontPoints = 8;

constexpr DialogItem_t kDialog105Items[] = {
    {-1, dlgKindStatic, "Convert to Process", 64, 97, 69, 10},
    {idPaletteModeCombo, dlgKindCombo, "", 7, 7, 80, 87},
    {idPaletteCountLabel, dlgKindStatic, "Total Seps =", 12, 172, 42, 10},
    {idPaletteSepCount, dlgKindStaticNoWrap, "0", 55, 172, 19, 10},
    {idPaletteProcessList, dlgKindDragList, "", 7, 108, 217, 58},
    {idPaletteSepList, dlgKindDragList, "", 7, 25, 217, 69},
    {idPaletteCyan, dlgKindSwatch, "", 140, 174, 20, 10},
    {idPaletteMagenta, dlgKindSwatch, "", 160, 174, 20, 10},
    {idPaletteYellow, dlgKindSwatch, "", 180, 174, 20, 10},
    {idPaletteBlack, dlgKindSwatch, "", 200, 174, 20, 10},
    {idPaletteSepHeading, dlgKindHeading, "Sep#", 160, 7, 9, 17},
    {idPaletteOpacHeading, dlgKindHeading, "Opac", 180, 7, 9, 17},
    {idPaletteOvpHeading, dlgKindHeading, "Ovp", 201, 7, 9, 17},
    {idPaletteCountFrame, dlgKindEtchedFrame, "", 7, 169, 70, 15},
    {idPaletteBrowse, dlgKindButton, "Browze", 95, 7, 37, 14},
};

// The mode combo's items, in order; item 2 reads "Hide CMYK" while the
// process colours are shown.
constexpr const char* kDialog105ModeItems[] = {
    "All to Process", "All to Spot", "Show CMYK", "Use Base", "Use Varnish",
};
constexpr char kDialog105HideCmyk[] = "Hide CMYK";
constexpr char kDialog105ShowCmyk[] = "Show CMYK";

// The column headings are 14 x 27 pixel pictures, black words on light grey
// turned to read from bottom to top.
constexpr int kHeadingPictureWidth = 14;
constexpr int kHeadingPictureHeight = 27;
