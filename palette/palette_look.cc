#include "palette/palette_look.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <cmath>

#include "palette/cmyk_to_rgb.h"

QFont PaletteFont() {
    // Nimbus Sans has the narrow letters of the classic dialog font, which
    // keeps the columns' words within the widths the template gives them.
    QFont font(QStringLiteral("Nimbus Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

DialogBaseUnits_t PaletteBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The width of the 52 letters over 26, plus one, halved: the average
    // of a letter rounded up at a half pixel.
    const int avg = (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
    return DialogBaseUnits_t{avg > 0 ? avg : 1, metrics.height() > 0 ? metrics.height() : 1};
}

QRect PaletteDialogRect(const DialogBaseUnits_t& units, int x, int y, int w, int h) {
    auto across = [&](int du) {
        return static_cast<int>(std::lround(du * units.avgCharWidth / 4.0));
    };
    auto down = [&](int du) { return static_cast<int>(std::lround(du * units.height / 8.0)); };
    return PaletteEdges(across(x), down(y), across(x + w), down(y + h));
}

QColor PaletteGreyText() {
    static const QColor grey = [] {
        // The desktop's disabled-text grey, darkened where a style makes it
        // too pale to read on a white list.
        constexpr int kLightest = 128;
        QColor c = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        if (c.lightness() > kLightest) c = c.darker(c.lightness() * 100 / kLightest);
        return c;
    }();
    return grey;
}

QColor PaletteColorFromValue(ASUns32 value) {
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

QColor PaletteScreenColor(const ASFixed cmyk[4]) {
    static const CCmykToRgb converter;
    return PaletteColorFromValue(converter.Convert(CmykInkByte(cmyk[0]), CmykInkByte(cmyk[1]),
                                                   CmykInkByte(cmyk[2]), CmykInkByte(cmyk[3])));
}
