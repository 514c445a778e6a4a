#include "assets/assets.h"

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
    return QPixmap(QStringLiteral(":/assets/%1.png").arg(name));
}

} // namespace corv
