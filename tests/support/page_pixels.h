// Where a page view shows what Poppler painted: the pixels of a colour on
// the first page shown from the top of a view's picture. Tests compare the
// boxes the host computes with these.
#pragma once

#include <QImage>
#include <QRect>
#include <functional>

namespace testing_support {

// The rows of the first page shown from the top: the first run of rows
// with white paper in them (the next page may show below it).
inline int firstPageEnd(const QImage& image) {
    bool inPage = false;
    for (int y = 0; y < image.height(); ++y) {
        bool paper = false;
        for (int x = 0; x < image.width() && !paper; ++x)
            paper = image.pixel(x, y) == qRgb(255, 255, 255);
        if (paper) inPage = true;
        if (inPage && !paper) return y;
    }
    return image.height();
}

// The rectangle of the pixels `pick` accepts on the first page shown, or an
// empty one.
inline QRect pixels(const QImage& image, const std::function<bool(QRgb)>& pick) {
    QRect r;
    const int end = firstPageEnd(image);
    for (int y = 0; y < end; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (pick(image.pixel(x, y))) r |= QRect(x, y, 1, 1);
    return r;
}

// The rectangle of the pixels that differ between two pictures.
inline QRect changed(const QImage& before, const QImage& after) {
    QRect r;
    for (int y = 0; y < after.height() && y < before.height(); ++y)
        for (int x = 0; x < after.width() && x < before.width(); ++x)
            if (after.pixel(x, y) != before.pixel(x, y)) r |= QRect(x, y, 1, 1);
    return r;
}

// The spot colours of tests/data/rotated.txt as Poppler shows them.
inline bool isGold(QRgb c) {
    return qRed(c) > 200 && qGreen(c) > 150 && qGreen(c) < 235 && qBlue(c) < 90;
}
inline bool isTeal(QRgb c) { return qRed(c) < 110 && qGreen(c) > 110 && qBlue(c) > 90; }

}  // namespace testing_support
