/*
 * Draws the four setup pictures with QPainter, each on its own canvas filled with light grey.
 * Small helpers paint filled rectangles in palette colours at fixed pixel offsets, and later ones
 * cover earlier ones, so the order of calls is part of each drawing. Text is placed by its
 * measured ink rather than by its font metrics, after being shrunk to the room it has. The marble
 * is computed from pixel coordinates alone, without a random generator, so it comes out the same
 * on every run.
 */
#include "tools/mkassets/pictures.h"

#include "tools/mkassets/vga16.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>
#include <cstdint>

using namespace vga;

namespace {

QImage canvas(int width, int height, Colour background)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so this must come before any drawing.
    image.fill(colour(background));
    return image;
}

void fill(QPainter& p, int x, int y, int width, int height, Colour c)
{
    p.fillRect(x, y, width, height, colour(c));
}

// Two pixels of white along the top and left, two of dark grey along the
// bottom and right: the raised look of the old 3-D controls.
void drawRaisedEdge(QPainter& p, const QRect& r)
{
    // The grey lines come after the white ones and so own the top-right and bottom-left corners.
    // QRect's right() and bottom() are the last pixels inside, so nothing falls outside r.
    for (int i = 0; i < 2; ++i) {
        fill(p, r.left() + i, r.top() + i, r.width() - 2 * i, 1, White);
        fill(p, r.left() + i, r.top() + i, 1, r.height() - 2 * i, White);
        fill(p, r.left() + i, r.bottom() - i, r.width() - 2 * i, 1, DarkGrey);
        fill(p, r.right() - i, r.top() + i, 1, r.height() - 2 * i, DarkGrey);
    }
}

QFont font(const char* family, int pixelSize, QFont::Weight weight, bool smooth = true)
{
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    // Without smoothing, glyph pixels are either fully painted or untouched, leaving no blended
    // shades for toPalette() to round.
    f.setStyleStrategy(smooth ? QFont::PreferAntialias : QFont::NoAntialias);
    return f;
}

QRect inkOf(const QFont& f, const QString& text)
{
    // The rectangle is relative to the start of the baseline, so its top is negative for ink above
    // the baseline.
    return QFontMetrics(f).tightBoundingRect(text);
}

// f at the largest size, up to its own, at which text is at most maxWidth wide.
QFont fitted(QFont f, const QString& text, int maxWidth)
{
    // Stops at 6 pixels even if the text is still too wide, so callers get no guarantee on the
    // width.
    while (f.pixelSize() > 6 && inkOf(f, text).width() > maxWidth)
        f.setPixelSize(f.pixelSize() - 1);
    return f;
}

// Draws text so that its ink's top-left corner lies at inkTopLeft.
void drawText(QPainter& p, const QFont& f, const QString& text, QPoint inkTopLeft, Colour c)
{
    p.setFont(f);
    p.setPen(colour(c));
    // Turns the wanted ink corner into a baseline start. Ink measured from (1, -16) and wanted at
    // (46, 5) puts the start at (45, 21).
    p.drawText(inkTopLeft - inkOf(f, text).topLeft(), text);
}

// ---- marble ---------------------------------------------------------------

double hashToUnit(int x, int y)
{
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the same coordinates give the same
    // hash on every platform.
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Keeps 24 bits and divides by 2^24, so the result is at least 0 and below 1.
    return double((h ^ (h >> 16)) & 0xffffff) / double(0x1000000);
}

double valueNoise(double x, double y)
{
    const int ix = int(std::floor(x));
    const int iy = int(std::floor(y));
    // Maps 0 to 0, 0.25 to 0.15625 and 1 to 1 with zero slope at both ends, so the blend of the
    // four corner hashes shows no crease where two cells meet.
    const auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    const double fx = smooth(x - ix);
    const double fy = smooth(y - iy);
    const double top = hashToUnit(ix, iy) * (1 - fx) + hashToUnit(ix + 1, iy) * fx;
    const double bottom = hashToUnit(ix, iy + 1) * (1 - fx) + hashToUnit(ix + 1, iy + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

double turbulence(double x, double y)
{
    double sum = 0;
    double weight = 1;
    double total = 0;
    // Each octave doubles the frequency and halves the weight: 1 + 0.5 + 0.25 + 0.125 = 1.875.
    // Dividing by that total keeps the result between 0 and 1.
    for (int octave = 0; octave < 4; ++octave) {
        sum += valueNoise(x, y) * weight;
        total += weight;
        x *= 2;
        y *= 2;
        weight /= 2;
    }
    return sum / total;
}

// Light grey stone with dark grey veins and white clouds, in palette colours
// by ordered (Bayer 4 x 4) dithering.
Colour marbleAt(int x, int y)
{
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // Runs from 0.03125 to 0.96875 over the matrix. x and y must not be negative, or the
    // remainders would index outside it.
    const double threshold = (bayer[y % 4][x % 4] + 0.5) / 16;
    const double swirl = turbulence(x / 56.0, y / 56.0);
    // Peaks at 1 where the sine crosses zero, and the 12th power makes the band narrow: a sine of
    // 0.1 already gives about 0.28. The swirl term bends the otherwise straight bands.
    const double vein = std::pow(1 - std::fabs(std::sin(x * 0.02 + y * 0.04 + 7 * swirl)), 12);
    // The offsets sample another region of the noise, so clouds do not follow the veins.
    const double cloud = turbulence((x + 977) / 30.0, (y + 311) / 30.0);
    // At the heart of a vein 0.55 exceeds 9 of the 16 thresholds, so dark grey never fills it
    // solid. Veins are tested first and win over clouds.
    if (vein * 0.55 > threshold)
        return DarkGrey;
    // A cloud value of 0.7 gives 0.12, which passes 2 of 16 thresholds; values of 0.6 or less give
    // no white.
    if ((cloud - 0.6) * 1.2 > threshold)
        return White;
    return LightGrey;
}

void fillMarble(QPainter& p, const QRect& r)
{
    // Uses picture coordinates, not tile ones, so the pattern runs on from tile to tile and each
    // tile looks different.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            fill(p, x, y, 1, 1, marbleAt(x, y));
}

// The maker's logo, centred in r: QUOL between two rules, the full name below.
void drawLogo(QPainter& p, const QRect& r)
{
    const QString word = QStringLiteral("QUOL");
    QFont wordFont = font("DejaVu Serif", 44, QFont::Bold);
    wordFont.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    const QString name = QStringLiteral("Quol Software Inc.");
    QFont nameFont = font("DejaVu Serif", 13, QFont::Normal);
    nameFont.setCapitalization(QFont::SmallCaps);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    // Fitted only after spacing and capitals are set, because both change the measured width.
    wordFont = fitted(wordFont, word, r.width() - 40);
    nameFont = fitted(nameFont, name, r.width() - 16);

    const QRect wordInk = inkOf(wordFont, word);
    const QRect nameInk = inkOf(nameFont, name);
    const int gap = 6;
    // Ink heights of 32 and 10 would give 1+6+32+6+1+6+10 = 62, so the logo would start 49 pixels
    // down a 160-pixel tile.
    const int height = 1 + gap + wordInk.height() + gap + 1 + gap + nameInk.height();
    const int top = r.top() + (r.height() - height) / 2;
    const int ruleWidth = std::max(wordInk.width(), nameInk.width()) + 12;
    const int ruleLeft = r.left() + (r.width() - ruleWidth) / 2;
    const int lowerRule = top + 1 + gap + wordInk.height() + gap;

    fill(p, ruleLeft, top, ruleWidth, 1, Black);
    drawText(p, wordFont, word, {r.left() + (r.width() - wordInk.width()) / 2, top + 1 + gap}, Black);
    fill(p, ruleLeft, lowerRule, ruleWidth, 1, Black);
    drawText(p, nameFont, name, {r.left() + (r.width() - nameInk.width()) / 2, lowerRule + 1 + gap},
             Black);
}

// ---- the computer shared by the icon and the banner (22 x 29 pixels) -------

void drawMonitor(QPainter& p, int x, int y)
{
    fill(p, x + 2, y, 18, 14, Black);
    fill(p, x + 3, y + 1, 16, 12, LightGrey);
    fill(p, x + 3, y + 12, 16, 1, DarkGrey);
    fill(p, x + 4, y + 2, 14, 10, DarkGrey);
    // One pixel in from the dark grey rectangle's top and left, which leaves a shadow line there
    // and makes the screen look sunken.
    fill(p, x + 5, y + 3, 13, 9, White);
    fill(p, x + 10, y + 4, 2, 7, Blue);
    fill(p, x + 7, y + 6, 9, 2, Blue);
    fill(p, x + 8, y + 14, 6, 1, DarkGrey);
}

void drawSystemUnit(QPainter& p, int x, int y)
{
    fill(p, x, y, 22, 6, Black);
    fill(p, x + 1, y + 1, 20, 4, LightGrey);
    fill(p, x + 1, y + 4, 20, 1, DarkGrey);
    fill(p, x + 12, y + 2, 7, 1, Black);
    fill(p, x + 3, y + 2, 2, 1, Green);
}

void drawKeyboard(QPainter& p, int x, int y)
{
    fill(p, x + 2, y, 18, 1, Black);
    fill(p, x + 1, y + 1, 20, 5, Black);
    fill(p, x, y + 6, 22, 1, Black);
    fill(p, x + 2, y + 1, 18, 4, LightGrey);
    fill(p, x + 1, y + 5, 20, 1, DarkGrey);
    // The second row is shifted right by one pixel, so the keys are staggered.
    for (int row = 0; row < 2; ++row)
        for (int key = 0; key < 8; ++key)
            fill(p, x + 3 + 2 * key + row, y + 2 + 2 * row, 1, 1, DarkGrey);
}

void drawComputer(QPainter& p, int x, int y)
{
    drawMonitor(p, x, y);
    // The monitor with its foot takes rows 0 to 14, the system unit 15 to 20, and row 21 stays
    // free above the keyboard.
    drawSystemUnit(p, x, y + 15);
    drawKeyboard(p, x, y + 22);
}

// A box seen from the front right, 9 x 18 pixels: green front and top,
// dark green side, a white label.
void drawSoftwareBox(QPainter& p, int x, int y)
{
    fill(p, x + 2, y, 7, 1, Black);
    fill(p, x + 1, y + 1, 8, 1, Black);
    fill(p, x + 2, y + 1, 6, 1, Green);         // top face
    fill(p, x, y + 2, 9, 16, Black);
    fill(p, x + 1, y + 3, 5, 14, Green);        // front face
    // Starts one column past the front face's edge, so a black line from the body remains between
    // the two faces.
    fill(p, x + 7, y + 2, 1, 15, DarkGreen);    // side face
    fill(p, x + 2, y + 6, 3, 4, White);         // label
    fill(p, x + 2, y + 7, 3, 1, Black);
}

} // namespace

QImage drawStartupPicture()
{
    QImage image = canvas(619, 480, LightGrey);
    QPainter p(&image);
    // 619 does not divide by 3, so the last column is 207 pixels wide and the others 206.
    const int columns[] = {0, 206, 412, 619};
    const int rows[] = {0, 160, 320, 480};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // This QRect constructor includes both corners, hence the -1: the first tile spans 0
            // to 205.
            const QRect tile(QPoint(columns[column], rows[row]),
                             QPoint(columns[column + 1] - 1, rows[row + 1] - 1));
            fillMarble(p, tile);
            drawRaisedEdge(p, tile);
            drawLogo(p, tile);
        }
    }
    return image;
}

QImage drawProgramIcon()
{
    QImage image = canvas(32, 32, LightGrey);
    QPainter p(&image);
    drawSoftwareBox(p, 0, 12);
    // The computer fills columns 10 to 31, leaving column 9 free beside the box.
    drawComputer(p, 10, 2);
    return image;
}

QImage drawBanner()
{
    QImage image = canvas(179, 42, LightGrey);
    QPainter p(&image);
    const QRect square(1, 1, 40, 40);
    drawRaisedEdge(p, square);
    drawComputer(p, square.left() + 9, square.top() + 6);

    const int left = square.right() + 6;
    // left is 40 + 6 = 46, so the text gets 179 - 46 - 3 = 130 pixels; the white shadow uses one
    // of the 3 spare.
    const int width = image.width() - left - 3;
    const QString product = QStringLiteral("Corvane");
    const QString version = QStringLiteral("Version 1.0");
    const QFont productFont = fitted(font("DejaVu Sans", 22, QFont::Bold), product, width);
    const QFont versionFont = fitted(font("DejaVu Sans", 15, QFont::Bold), version, width);
    const auto drawShadowed = [&](const QFont& f, const QString& text, int top) {
        drawText(p, f, text, {left + 1, top + 1}, White);
        drawText(p, f, text, {left, top}, Black);
    };
    drawShadowed(productFont, product, 5);
    drawShadowed(versionFont, version, 5 + inkOf(productFont, product).height() + 5);
    return image;
}

QImage drawQuestionMark()
{
    QImage image = canvas(32, 32, LightGrey);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour(Black), 1.5));
    p.setBrush(colour(DarkGreen));
    // The pen straddles the path by 0.75 on each side, so the rim runs from 1 to 31 and is not
    // clipped.
    p.drawEllipse(QRectF(1.75, 1.75, 28.5, 28.5));

    const QString mark = QStringLiteral("?");
    const QFont f = font("DejaVu Sans", 24, QFont::Bold, false);
    const QRect ink = inkOf(f, mark);
    drawText(p, f, mark, {(32 - ink.width()) / 2, (32 - ink.height()) / 2}, White);
    return image;
}
