// mkassets OUTDIR: writes startup.png, icon.png, banner.png and question.png,
// the same bytes on every run. Needs no display.

#include "tools/mkassets/pictures.h"
#include "tools/mkassets/vga16.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSaveFile>
#include <cstdio>

// Names each missing family before returning, so one run reports both. Needs the application
// object to exist already, since QFontDatabase depends on it. Without this check Qt would quietly
// substitute another font and the pictures would change.
static bool fontsInstalled()
{
    bool ok = true;
    for (const char* family : {"DejaVu Sans", "DejaVu Serif"}) {
        if (!QFontDatabase::families().contains(QString::fromLatin1(family))) {
            std::fprintf(stderr, "mkassets: font family \"%s\" is not installed (fonts-dejavu-core)\n", family);
            ok = false;
        }
    }
    return ok;
}

// Written through QSaveFile so that a reader never sees a half-written picture.
static bool writePicture(const QDir& dir, const char* name, const QImage& drawn)
{
    QSaveFile file(dir.filePath(QString::fromLatin1(name)));
    // The order matters: commit() runs only after a successful save, and otherwise the file's
    // destructor drops the temporary data and leaves an existing picture as it was.
    if (file.open(QIODevice::WriteOnly) && vga::toPalette(drawn).save(&file, "PNG") && file.commit())
        return true;
    std::fprintf(stderr, "mkassets: cannot write %s\n", qPrintable(file.fileName()));
    return false;
}

int main(int argc, char** argv)
{
    // Must precede the QGuiApplication constructor, which picks the platform plugin. A value
    // already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkassets OUTDIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "mkassets: cannot create %s\n", argv[1]);
        return 1;
    }
    if (!fontsInstalled())
        return 1;

    const struct { const char* name; QImage (*draw)(); } pictures[] = {
        {"startup.png", drawStartupPicture},
        {"icon.png", drawProgramIcon},
        {"banner.png", drawBanner},
        {"question.png", drawQuestionMark},
    };
    bool ok = true;
    // writePicture() stands left of &&, so the remaining pictures are still written after one
    // fails, and the exit status is then 1.
    for (const auto& picture : pictures)
        ok = writePicture(dir, picture.name, picture.draw()) && ok;
    return ok ? 0 : 1;
}
