#pragma once
// A person's input as the driver plays it back: the ordinary Qt events a
// mouse, a keyboard or an input method sends, to the widgets themselves.

#include <QPoint>
#include <QString>
#include <Qt>
#include <functional>

class QAbstractButton;
class QWidget;

namespace corv::Driver {

// How long a window manager may take to make a window active when asked.
// Offscreen the window becomes active at once.
constexpr int ActivationTimeoutMs = 5000;

// Runs events until `done` holds or `timeoutMs` has passed; returns `done`.
bool runEventsUntil(const std::function<bool()>& done, int timeoutMs);

// Makes the window active as a click on its title bar would; false when it
// is not active within ActivationTimeoutMs (or is gone).
bool activate(QWidget* window);

// A key pressed and released on `target`, with the text it types.
void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text);
// A key named in a step ("c", "Return", "Alt+S") to the window's focused
// control; the window must be active.
void sendKey(QWidget* window, const QString& name);
// Text as a person enters it: keys, and an input method's commit for any
// character a keyboard has no key for.
void typeText(QWidget* target, const QString& text);
// A left click on the button (on an option or check box's indicator).
void clickButton(QAbstractButton* button);
// A left click at `at` (the widget's own coordinates), pressed and released.
void clickAt(QWidget* widget, QPoint at);
// A click into the middle of a control that is no button (a text box, a
// list): it takes the focus as a mouse click gives it, by the control's
// focus policy, which Qt applies only to the mouse's own events.
void clickInto(QWidget* widget);

} // namespace corv::Driver
