// What the palette's windows share in how they look: the dialog font and
// its dialog units, the solid colours the controls paint with, and the
// screen colour of a record's process equivalent.
//
// REQUIRES for everything here: a QApplication exists.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>

#include "api/pi_types.h"

// The palette's dialog font: an 8-point sans serif with the proportions of
// the classic dialog font the templates were drawn for.
QFont PaletteFont();

// The dialog base units of a font: the average width of the Latin letters
// (rounded as desktop dialog managers round it) and the line height, in
// pixels.
struct DialogBaseUnits_t {
    int avgCharWidth;
    int height;
};
DialogBaseUnits_t PaletteBaseUnits(const QFont& font);

// A rectangle in dialog units as pixels:
//   x pixels = du * avgCharWidth / 4,  y pixels = du * height / 8,
// each rounded to the nearest pixel; sizes are converted from the two
// converted edges, so adjacent items stay adjacent.
QRect PaletteDialogRect(const DialogBaseUnits_t& units, int x, int y, int w, int h);

// Solid colours (red, green, blue).
inline const QColor kPaletteCyan{0, 255, 255};
inline const QColor kPaletteMagenta{255, 0, 255};
inline const QColor kPaletteYellow{255, 255, 0};
inline const QColor kPaletteBlack{0, 0, 0};
inline const QColor kPaletteWhite{255, 255, 255};
// The desktop's colour for grey (disabled) text, read once and kept dark
// enough to read on white.
QColor PaletteGreyText();

// A screen colour value (red in bits 0-7, green 8-15, blue 16-23) as a Qt
// colour.
QColor PaletteColorFromValue(ASUns32 value);

// The screen colour of the process equivalent cmyk[0..3] (16.16 ink
// amounts, 0x10000 = 100 %; amounts above are full ink, below 0 none).
QColor PaletteScreenColor(const ASFixed cmyk[4]);

// A rectangle given by its edges, right and bottom one past the last
// pixel, as the drawing code measures them.
inline QRect PaletteEdges(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}
