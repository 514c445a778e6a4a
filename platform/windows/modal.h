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

// Raises the window just shown and makes it active. A window hidden and
// shown again within one pass of events (the overwrite question for the
// next file) is still the window system's focus window: it gets no new
// activation, and Qt's widgets would take it as inactive, with no focus
// shown and no keys taken. It is made active as that activation would.
void activateShown(QWidget& window);

// Call it at an activation change of a shown modal window: when the window
// manager has made active a window of the program that `modal` blocks (the
// owner, as the modal window was hidden and shown again), it is given back
// to `modal`, as a click on a blocked window activated its dialog on the old
// platform. Another program made active keeps it.
void takeActivationFromBlocked(QWidget& modal);

} // namespace corv
