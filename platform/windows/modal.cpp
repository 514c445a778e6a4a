/*
 * Keeps a modal window visible and active while it waits for an answer, and puts the mouse pointer
 * aside for that time. The two repairs made in answer to window events are queued with a zero
 * timer, so they run after the event that called for them.
 */
#include "platform/windows/modal.h"

#include "platform/windows/dispatch.h"
#include "platform/windows/screen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <QWidget>

namespace corv {

// The pointer is saved in the initializer, before the body replaces it.
ModalPause::ModalPause() : pointer_(Screen::mousePointer()) { Screen::setMousePointer(vbDefault); }

ModalPause::~ModalPause()
{
    userActed();
    Screen::setMousePointer(pointer_);
}

bool keepUpWhenMinimized(QWidget& window)
{
    if (!window.isMinimized())
        return false;
    // Passing the window as context cancels the call if the window is destroyed before the timer
    // fires, so the captured reference is not used after that.
    QTimer::singleShot(0, &window, [&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
    return true;
}

void activateShown(QWidget& window)
{
    window.raise();
    window.activateWindow();
    if (window.windowHandle() && window.windowHandle() == QGuiApplication::focusWindow() &&
        QApplication::activeWindow() != &window)
        QApplication::setActiveWindow(&window);
}

void takeActivationFromBlocked(QWidget& modal)
{
    const auto blockedIsActive = [&modal] {
        QWidget* active = QApplication::activeWindow();
        return modal.isVisible() && !modal.isActiveWindow() && active && active != &modal &&
               QApplication::activeModalWidget() == &modal;
    };
    if (!blockedIsActive())
        return;
    // Tested again when the timer fires, since the dialog may have closed or another window may
    // have become active in between.
    QTimer::singleShot(0, &modal, [&modal, blockedIsActive] {
        if (blockedIsActive())
            modal.activateWindow();
    });
}

} // namespace corv
