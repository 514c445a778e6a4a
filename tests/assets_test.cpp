// The embedded pictures: present under their resource names, of the sizes
// the windows are laid out for, in the standard 16 colours only, and showing
// the features a user notices first.

#include "assets/assets.h"

#include <QImage>
#include <QList>
#include <QSet>
#include <string>
#include <gtest/gtest.h>

namespace {

const QRgb black = qRgb(0, 0, 0);
const QRgb darkGreen = qRgb(0, 128, 0);
const QRgb lightGrey = qRgb(192, 192, 192);
const QRgb darkGrey = qRgb(128, 128, 128);
const QRgb green = qRgb(0, 255, 0);
const QRgb blue = qRgb(0, 0, 255);
const QRgb white = qRgb(255, 255, 255);

const QSet<QRgb> standardPalette = {
    black,           qRgb(128, 0, 0), darkGreen,       qRgb(128, 128, 0),
    qRgb(0, 0, 128), qRgb(128, 0, 128), qRgb(0, 128, 128), lightGrey,
    darkGrey,        qRgb(255, 0, 0), green,           qRgb(255, 255, 0),
    blue,            qRgb(255, 0, 255), qRgb(0, 255, 255), white,
};

const struct { const char* name; int width; int height; } pictures[] = {
    {"startup", 619, 480},
    {"icon", 32, 32},
    {"banner", 179, 42},
    {"question", 32, 32},
};

QImage picture(const char* name)
{
    corv::initAssets();
    return QImage(QStringLiteral(":/assets/%1.png").arg(QLatin1String(name)));
}

QRgb at(const QImage& image, int x, int y)
{
    return image.pixel(x, y);
}

// Colours print as #rrggbb when a check fails.
std::string name(QRgb colour)
{
    return QColor::fromRgba(colour).name(QColor::HexArgb).toStdString();
}

std::string colourAt(const QImage& image, int x, int y)
{
    return name(at(image, x, y));
}

int count(const QImage& image, const QRect& area, QRgb colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += at(image, x, y) == colour;
    return n;
}

} // namespace

TEST(Assets, EveryPictureLoadsAsAPixmapOfItsSize)
{
    for (const auto& p : pictures) {
        const QPixmap pixmap = corv::assetPixmap(QLatin1String(p.name));
        EXPECT_EQ(pixmap.size(), QSize(p.width, p.height)) << p.name;
    }
}

TEST(Assets, AnUnknownNameGivesANullPixmap)
{
    EXPECT_TRUE(corv::assetPixmap(QStringLiteral("nosuchpicture")).isNull());
}

TEST(Assets, EveryPictureUsesOnlyOpaqueStandardPaletteColours)
{
    for (const auto& p : pictures) {
        const QImage image = picture(p.name);
        ASSERT_FALSE(image.isNull()) << p.name;
        QSet<QRgb> used;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                used.insert(image.pixel(x, y));
        for (QRgb colour : used)
            EXPECT_TRUE(standardPalette.contains(colour))
                << p.name << " uses " << name(colour);
    }
}

// Where raised tiles meet along a line of the picture: each tile starts
// where its white edge follows the dark-grey edge of the one before (or the
// picture's border). The line runs `inset` pixels into the first tiles.
QList<int> tileStarts(const QImage& image, bool across, int inset)
{
    QList<int> starts;
    const int length = across ? image.width() : image.height();
    const auto colour = [&](int i) { return across ? at(image, i, inset) : at(image, inset, i); };
    for (int i = 0; i < length; ++i)
        if (colour(i) == white && (i == 0 || colour(i - 1) == darkGrey))
            starts << i;
    starts << length;
    return starts;
}

TEST(Assets, StartupTilesAreRaisedAndEachBearsTheLogo)
{
    const QImage image = picture("startup");
    // The grid as the picture shows it, three tiles each way.
    const QList<int> columns = tileStarts(image, true, 5);
    const QList<int> rows = tileStarts(image, false, 5);
    ASSERT_EQ(columns.size(), 4) << "three tiles across";
    ASSERT_EQ(rows.size(), 4) << "three tiles down";
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(columns[i + 1] - columns[i], image.width() / 3.0, 1.0) << "column " << i;
        EXPECT_NEAR(rows[i + 1] - rows[i], image.height() / 3.0, 1.0) << "row " << i;
    }
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRect tile(QPoint(columns[column], rows[row]),
                             QPoint(columns[column + 1] - 1, rows[row + 1] - 1));
            const QPoint middle = tile.center();
            SCOPED_TRACE(testing::Message() << "tile at " << tile.left() << "," << tile.top());
            EXPECT_EQ(colourAt(image, middle.x(), tile.top() + 1), name(white));
            EXPECT_EQ(colourAt(image, tile.left() + 1, middle.y()), name(white));
            EXPECT_EQ(colourAt(image, middle.x(), tile.bottom() - 1), name(darkGrey));
            EXPECT_EQ(colourAt(image, tile.right() - 1, middle.y()), name(darkGrey));
            // The large capitals darken the tile's middle band.
            const QRect band = tile.adjusted(20, 40, -20, -60);
            EXPECT_GT(count(image, band, black), band.width() * band.height() / 5);
        }
    }
}

TEST(Assets, IconShowsABlueCrossOnAWhiteScreenBesideAGreenBox)
{
    const QImage image = picture("icon");
    EXPECT_EQ(colourAt(image, 20, 9), name(blue));   // the cross's middle
    EXPECT_EQ(colourAt(image, 16, 6), name(white));  // the screen's top-left
    EXPECT_EQ(colourAt(image, 3, 26), name(green));  // the box's front
}

TEST(Assets, BannerShowsShadowedBlackLetteringOnLightGrey)
{
    const QImage image = picture("banner");
    for (const QPoint corner : {QPoint(0, 0), QPoint(178, 0), QPoint(0, 41), QPoint(178, 41)})
        EXPECT_EQ(colourAt(image, corner.x(), corner.y()), name(lightGrey)) << corner.x() << "," << corner.y();
    EXPECT_EQ(colourAt(image, 1, 20), name(white));      // the raised square's lit edge
    EXPECT_EQ(colourAt(image, 40, 20), name(darkGrey));  // and its shadow
    const QRect lettering(46, 0, 133, 42);
    EXPECT_GT(count(image, lettering, black), 400);
    EXPECT_GT(count(image, lettering, white), 100);
}

TEST(Assets, QuestionMarkIsWhiteOnAGreenDiscOnLightGrey)
{
    const QImage image = picture("question");
    for (const QPoint corner : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)})
        EXPECT_EQ(colourAt(image, corner.x(), corner.y()), name(lightGrey)) << corner.x() << "," << corner.y();
    EXPECT_EQ(colourAt(image, 16, 1), name(black));  // the disc's outline
    const QRect centre(10, 8, 12, 16);
    const int whites = count(image, centre, white);
    const int greens = count(image, centre, darkGreen);
    EXPECT_GT(whites, 40);
    EXPECT_GT(greens, 40);
    EXPECT_EQ(whites + greens, centre.width() * centre.height());
}
