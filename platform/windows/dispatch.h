#pragma once
// The boundary between Qt's event loop and the program's handlers: no
// exception crosses it. A run-time error that a handler leaves unhandled is
// shown in a message box titled with the application title, and the program
// ends, as the old platform did.
//
// Wherever the user may have acted (an event handled, a question answered,
// a pass of pending events), the layer calls userActed(): the program sets
// what that means for it once (the machine looks at its drives again, so a
// disk inserted meanwhile is seen).

#include <functional>

namespace corv {

void dispatch(const std::function<void()>& handler);

// Sets the function userActed() calls; none by default.
void setUserActedHook(std::function<void()> hook);
void userActed();

} // namespace corv
