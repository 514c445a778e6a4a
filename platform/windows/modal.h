#pragma once
// What every modal window and message box shares while it asks its
// question: the default pointer over it, the user's answer treated as the
// user acting, and staying in sight when the window manager minimizes it.

class QWidget;

namespace corv {

// For the time a question is up: the default pointer; when it ends, the
// user has acted (userActed()) and the pointer of the work before it is
// back.
class ModalPause {
public:
    ModalPause();
    ~ModalPause();
    ModalPause(const ModalPause&) = delete;
    ModalPause& operator=(const ModalPause&) = delete;

private:
    int pointer_;
};

// A question that cannot be minimized comes straight back when the window
// manager minimizes it (alone or with the window it blocks). Call it at a
// window-state change; true when `window` was minimized and comes back.
bool keepUpWhenMinimized(QWidget& window);

} // namespace corv
