// CColorSwatch: a small solid box with a number written on it.
//
// The palette's four swatches (ids 1004, 1006, 1007, 1005) show cyan,
// magenta, yellow and black with the selected record's ink percentage;
// any other id shows the colour its window gives it (SetColor), without a
// number.
#pragma once

#include <QFrame>

#include "api/pi_types.h"

// The colour the colour browser describes: a screen colour value (red in
// bits 0-7), black at load. The browser sets it and gives it to its
// swatch.
extern ASUns32 gSwatchColor;

class CColorSwatch : public QFrame {
public:
    // A sunken box for dialog item `id`.
    CColorSwatch(int id, QWidget* parent);

    int Id() const { return m_nId; }
    // The number written on the box; -1 none.
    ASInt16 Value() const { return m_nValue; }
    void SetValue(ASInt16 value) { m_nValue = value; }
    // The screen colour value (red in bits 0-7) a swatch that is not one of
    // the palette's four shows; black until set.
    void SetColor(ASUns32 color) { m_nColor = color; }
    // Repaints the whole box at once.
    void Refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nId;
    ASInt16 m_nValue = -1;
    ASUns32 m_nColor = 0;
};
