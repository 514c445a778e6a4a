#include "platform/windows/modal.h"

#include "platform/windows/dispatch.h"
#include "platform/windows/screen.h"

#include <QTimer>
#include <QWidget>

namespace corv {

ModalPause::ModalPause() : pointer_(Screen::mousePointer()) { Screen::setMousePointer(0); }

ModalPause::~ModalPause()
{
    userActed();
    Screen::setMousePointer(pointer_);
}

bool keepUpWhenMinimized(QWidget& window)
{
    if (!window.isMinimized())
        return false;
    QTimer::singleShot(0, &window, [&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
    return true;
}

} // namespace corv
