#include "assets/assets.h"

#include <QImageReader>
#include <QPixmapCache>

// Q_INIT_RESOURCE must be used outside any namespace.
static bool registerAssetResources()
{
    Q_INIT_RESOURCE(assets);
    return true;
}

namespace corv {

void initAssets()
{
    [[maybe_unused]] static const bool registered = registerAssetResources();
}

QPixmap assetPixmap(const QString& name)
{
    initAssets();
    const QString path = QStringLiteral(":/assets/%1.png").arg(name);
    QPixmap picture;
    if (QPixmapCache::find(path, &picture))
        return picture;
    // Read as PNG by Qt's own reader: guessing the format would load and ask
    // every image format plugin first (GIF, ICO, JPEG and their libraries).
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    picture = QPixmap::fromImageReader(&reader);
    if (!picture.isNull())
        QPixmapCache::insert(path, picture);
    return picture;
}

} // namespace corv
