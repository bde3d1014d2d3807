/*
 * Paints a framed box in a colour picked by its id, with its number on top. The setters only
 * store, so a change appears at the next paint, which Refresh requests without waiting for the
 * event loop.
 */
#include "palette/color_swatch.h"

#include <QPainter>

#include "palette/palette_look.h"
#include "resources/dialog105.h"

ASUns32 gSwatchColor = 0;

CColorSwatch::CColorSwatch(int id, QWidget* parent) : QFrame(parent), m_nId(id) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
}

void CColorSwatch::Refresh() { repaint(); }

void CColorSwatch::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect r = contentsRect();

    QColor fill;
    switch (m_nId) {
        case idPaletteCyan:
            fill = kPaletteCyan;
            break;
        case idPaletteMagenta:
            fill = kPaletteMagenta;
            break;
        case idPaletteYellow:
            fill = kPaletteYellow;
            break;
        case idPaletteBlack:
            fill = kPaletteBlack;
            break;
        default:
            fill = PaletteColorFromValue(m_nColor);
            // Dropping the number here makes the test after the fill end the paint, so a value set
            // on such a box is not drawn.
            m_nValue = -1;
            break;
    }
    painter.fillRect(r, fill);
    // Zero passes and is drawn as "0"; only negatives stop here.
    if (m_nValue < 0) return;

    // Black digits with a white copy one pixel to their right, so that
    // they read on every ink, black included.
    painter.setFont(PaletteFont());
    const QString text = QString::number(m_nValue);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine;
    // White goes first so that the black digits cover it where the two overlap.
    painter.setPen(kPaletteWhite);
    painter.drawText(r.translated(1, 0), flags, text);
    painter.setPen(kPaletteBlack);
    painter.drawText(r, flags, text);
}
