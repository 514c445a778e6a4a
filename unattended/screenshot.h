#pragma once
// With CORVANE_SCREENSHOTS=DIR, every window and box the driver meets is
// grabbed into DIR before it is answered, as NN-NAME.png: NN counts from 01
// in the order met, NAME is a box's title or a form's name. On a desktop
// the grab is the screen's pixels, with the window manager's frame.

#include <QString>

class QWidget;

namespace corv::Driver {

void saveScreenshot(QWidget* window, const QString& name);

} // namespace corv::Driver
