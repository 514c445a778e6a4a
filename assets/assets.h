#pragma once
// The setup program's pictures, embedded at build time: startup (619 x 480),
// icon (32 x 32), banner (179 x 42) and question (32 x 32), also reachable as
// ":/assets/<name>.png".

#include <QPixmap>
#include <QString>

namespace corv {

// Registers the embedded pictures; harmless when called again.
void initAssets();

// The picture called name ("startup", "icon", "banner", "question"); a null
// pixmap for any other name. Needs a QGuiApplication.
QPixmap assetPixmap(const QString& name);

} // namespace corv
