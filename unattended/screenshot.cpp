#include "unattended/screenshot.h"

#include "unattended/input.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace corv::Driver {

namespace {

// The window as shown: on a desktop, the screen's pixels under the window
// and the title bar and frame the window manager put around it, once the
// window is framed, exposed and its drawing is on the screen.
QImage framedShot(QWidget& window)
{
    if (QGuiApplication::platformName() != "xcb" || !window.windowHandle())
        return window.grab().toImage();
    QWindow* handle = window.windowHandle();
    if (!runEventsUntil([&] { return handle->isExposed() && !handle->frameMargins().isNull(); }, 3000))
        return window.grab().toImage(); // no window manager frames it
    window.repaint();
    QGuiApplication::sync();
    const QRect frame = window.frameGeometry();
    return window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

} // namespace

void saveScreenshot(QWidget* window, const QString& name)
{
    static int count = 0;
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QString file = name;
    file.replace(QRegularExpression("[^A-Za-z0-9 _.!-]"), "_");
    framedShot(*window).save(QString("%1/%2-%3.png").arg(folder).arg(++count, 2, 10, QChar('0')).arg(file));
}

} // namespace corv::Driver
