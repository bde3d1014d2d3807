// CColorSwatch: a small solid box with a number written on it.
//
// The palette's four swatches (ids 1004, 1006, 1007, 1005) show cyan,
// magenta, yellow and black with the selected record's ink percentage;
// any other id shows gSwatchColor, the colour the colour browser
// describes, without a number.
#pragma once

#include <QFrame>

#include "api/pi_types.h"

// The colour of every swatch that is not one of the palette's four: a
// screen colour value (red in bits 0-7), black at load. The colour browser
// sets it; the swatch only reads it.
extern ASUns32 gSwatchColor;

class CColorSwatch : public QFrame {
public:
    // A sunken box for dialog item `id`.
    CColorSwatch(int id, QWidget* parent);

    int Id() const { return m_nId; }
    // The number written on the box; -1 none.
    ASInt16 Value() const { return m_nValue; }
    void SetValue(ASInt16 value) { m_nValue = value; }
    // Repaints the whole box at once.
    void Refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nId;
    ASInt16 m_nValue = -1;
};
