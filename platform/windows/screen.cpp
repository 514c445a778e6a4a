/*
 * Holds the pointer shape and the event-pass clock for the whole program, and offers screen size,
 * window activation and control messages as free functions. The pointer shape mirrors Qt's stack
 * of override cursors, so it has to be changed through setMousePointer to stay in step with it.
 */
#include "platform/windows/screen.h"

#include "platform/windows/controls.h"
#include "platform/base/errors.h"
#include "platform/windows/dispatch.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace corv {

namespace {
int g_mousePointer = 0;

QSize screenPixels()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the size falls back to 640 by 480 pixels, which width() and height() report
    // as 9600 by 7200 twips.
    return screen ? screen->geometry().size() : QSize(640, 480);
}
} // namespace

int Screen::width() { return screenPixels().width() * TwipsPerPixel; }
int Screen::height() { return screenPixels().height() * TwipsPerPixel; }
int Screen::twipsPerPixelX() { return TwipsPerPixel; }
int Screen::twipsPerPixelY() { return TwipsPerPixel; }

int Screen::mousePointer() { return g_mousePointer; }

void Screen::setMousePointer(int pointer)
{
    if (pointer == g_mousePointer)
        return;
    // Qt stacks override cursors, so each one set needs one restore. A shape other than the
    // default means one entry was pushed here; it is popped before the next is pushed, and the
    // stack never grows by more than one from this function.
    if (g_mousePointer != vbDefault)
        QApplication::restoreOverrideCursor();
    g_mousePointer = pointer;
    if (pointer == vbHourglass)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (pointer != vbDefault)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
}

bool frameDue(QElapsedTimer& clock)
{
    if (clock.isValid() && !clock.hasExpired(FrameMilliseconds))
        return false;
    clock.start();
    return true;
}

void DoEvents(int passes)
{
    static QElapsedTimer lastPass;
    // A single pass that comes too early returns before userActed() as well. Two or more passes
    // are not held back.
    if (passes == 1 && !frameDue(lastPass))
        return;
    for (int i = 0; i < passes; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    userActed();
    // Restarted after the pass, so that the time spent handling events does not count towards the
    // next interval.
    lastPass.start();
}

void AppActivate(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == title) {
            w->raise();
            w->activateWindow();
            return;
        }
    }
    raise(ErrInvalidCall, "no window titled " + title);
}

long SendMessage(int hwnd, int message, int wParam, long /*lParam*/)
{
    TextBox* box = TextBox::fromHandle(hwnd);
    // A handle whose window is gone names nothing: using it is a fault of
    // the caller, never a write into freed memory.
    if (!box)
        raise(ErrInvalidCall, QString("SendMessage to the handle %1, whose window no longer exists").arg(hwnd));
    // The result is 1 for the message handled here; any other leaves the box untouched and gives
    // 0.
    if (message == EM_SETREADONLY) {
        box->setReadOnly(wParam != 0);
        return 1;
    }
    return 0;
}

} // namespace corv
