#pragma once
// The sixteen colours of the standard VGA / Windows 3.x palette, and the
// conversion of a drawn picture to them. Pictures are drawn in full colour
// with palette colours only; the conversion fixes whatever anti-aliasing
// produced in between by taking the nearest palette colour, without dithering.

#include <QColor>
#include <QImage>
#include <QVector>

namespace vga {

enum Colour {
    Black, DarkRed, DarkGreen, Olive, Navy, Purple, Teal, LightGrey,
    DarkGrey, Red, Green, Yellow, Blue, Magenta, Cyan, White,
};

QVector<QRgb> palette();
QColor colour(Colour c);

// An 8-bit indexed image whose colour table is exactly palette().
QImage toPalette(const QImage& drawn);

} // namespace vga
