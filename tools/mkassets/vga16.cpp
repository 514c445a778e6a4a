/*
 * Holds the sixteen colours and reduces a drawn picture to them, pixel by pixel, by the smallest
 * squared distance in red, green and blue.
 */
#include "tools/mkassets/vga16.h"

namespace vga {

// The order must match enum Colour, whose values serve as indexes: LightGrey is 7 and finds (192,
// 192, 192).
QVector<QRgb> palette()
{
    return {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),     qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128),   qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),     qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255),   qRgb(0, 255, 255), qRgb(255, 255, 255),
    };
}

QColor colour(Colour c)
{
    return QColor(palette().at(c));
}

static int nearestIndex(QRgb pixel, const QVector<QRgb>& table)
{
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < table.size(); ++i) {
        const int dr = qRed(pixel) - qRed(table[i]);
        const int dg = qGreen(pixel) - qGreen(table[i]);
        const int db = qBlue(pixel) - qBlue(table[i]);
        const int distance = dr * dr + dg * dg + db * db;
        // The strict comparison gives a tie to the lower index: (64, 0, 0) is 4096 from both Black
        // and DarkRed and becomes Black.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

QImage toPalette(const QImage& drawn)
{
    // Guarantees 32-bit pixels, which the cast of each scan line below relies on.
    const QImage source = drawn.convertToFormat(QImage::Format_RGB32);
    const QVector<QRgb> table = palette();
    QImage indexed(source.size(), QImage::Format_Indexed8);
    indexed.setColorTable(table);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* out = indexed.scanLine(y);
        for (int x = 0; x < source.width(); ++x)
            out[x] = uchar(nearestIndex(in[x], table));
    }
    return indexed;
}

} // namespace vga
