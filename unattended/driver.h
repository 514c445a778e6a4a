#pragma once
// Answers the program's windows and message boxes as a person would, through
// the same widgets: clicks, typed text and keys, sent as the ordinary Qt
// events a mouse, a keyboard or an input method would send. Used by the
// unattended mode and by the end-to-end tests. Every window and box it meets
// is logged. The script's steps are described in unattended/answers.h.
//
// With CORVANE_SCREENSHOTS=DIR, every window and box the driver meets is
// grabbed into DIR before it is answered, as NN-NAME.png: NN counts from 01
// in the order met, NAME is a box's title or a form's name.

#include <QString>

namespace corv::Driver {

// Starts answering from the script text; returns an error text or "".
QString start(const QString& script);

} // namespace corv::Driver
