#pragma once
// The boundary between Qt's event loop and the program's handlers: no
// exception crosses it. A run-time error that a handler leaves unhandled is
// shown in a message box titled with the application title, and the program
// ends, as the old platform did.

#include <functional>

namespace corv {

void dispatch(const std::function<void()>& handler);

} // namespace corv
