// Dialog template 111: the colour browser, as data.
//
// Positions and sizes are dialog units of the dialog font, converted as
// the palette's template 105 is (palette/palette_look.h). Items are in
// template order, which is also the tab order.
#pragma once

enum Dialog111ItemKind_t {
    dlg111Static,         // static text, left-aligned
    dlg111Radio,          // auto radio button
    dlg111Check,          // auto check box
    dlg111EtchedFrame,    // etched frame, disabled
    dlg111Combo,          // extended combo box, drop-down list, vertical scroll
    dlg111Button,         // push button
    dlg111DefaultButton,  // default push button, text centred on several lines
    dlg111Swatch,         // picture, sunken
};

struct Dialog111Item_t {
    int id;  // -1: an item the code never looks up
    Dialog111ItemKind_t kind;
    const char* text;
    int x, y, w, h;  // dialog units
    bool hidden;     // never shown
};

// Item ids of the browser.
enum : int {
    idBrowserVisiblePages = 1006,
    idBrowserAllPages = 1007,
    idBrowserWrap = 1008,
    idBrowserNameList = 1015,
    idBrowserFind = 1017,
    idBrowserPick = 1018,
    idBrowserNameText = 1039,
    idBrowserValueText = 1040,
    idBrowserSwatch = 1046,
};

constexpr int kDialog111Width = 266;   // dialog units
constexpr int kDialog111Height = 134;  // dialog units
constexpr char kDialog111Caption[] = "Color Browser";
constexpr int kDialog111FontPoints = 8;

constexpr Dialog111Item_t kDialog111Items[] = {
    {idBrowserVisiblePages, dlg111Radio, "Visible Page(s)", 20, 53, 62, 10, true},
    {-1, dlg111Static, "Browse Criteria", 8, 8, 48, 8, false},
    {idBrowserAllPages, dlg111Radio, "All Pages", 98, 53, 45, 10, true},
    {idBrowserWrap, dlg111Check, "Wrap", 151, 52, 33, 10, true},
    {-1, dlg111EtchedFrame, "", 7, 7, 253, 68, false},
    {-1, dlg111Static, "Color Name:", 22, 27, 40, 8, false},
    {idBrowserNameList, dlg111Combo, "", 71, 25, 108, 75, false},
    {idBrowserFind, dlg111Button, "Find", 203, 50, 40, 14, false},
    {idBrowserPick, dlg111DefaultButton, "Pick Color", 211, 20, 24, 20, false},
    {-1, dlg111Static, "Color Information", 11, 75, 54, 8, false},
    {-1, dlg111EtchedFrame, "", 6, 74, 253, 53, false},
    {-1, dlg111Static, "Color Name :", 45, 88, 42, 8, false},
    {idBrowserNameText, dlg111Static, "Process", 94, 88, 123, 8, false},
    {-1, dlg111Static, "Color Value  :", 46, 108, 43, 8, false},
    {idBrowserValueText, dlg111Static, "C = 0.00  M = 0.00  Y = 0.00  K = 0.00", 95, 108, 158, 8,
     false},
    {idBrowserSwatch, dlg111Swatch, "", 15, 92, 14, 17, false},
};

// The name list's items in the template; the browser keeps only the first.
constexpr const char* kDialog111NameItems[] = {"Any Spot color", "-", "Spot 1"};

// Bitmap 142, the swatch picture: 26 x 28 pixels.
constexpr int kSwatchBitmapWidth = 26;
constexpr int kSwatchBitmapHeight = 28;
