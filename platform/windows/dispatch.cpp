#include "platform/windows/dispatch.h"

#include "platform/base/errors.h"
#include "platform/windows/msgbox.h"

namespace corv {

namespace {
std::function<void()>& userActedHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void setUserActedHook(std::function<void()> hook) { userActedHook() = std::move(hook); }

void userActed()
{
    if (userActedHook())
        userActedHook()();
}

void dispatch(const std::function<void()>& handler)
{
    // An event is the user acting: a handler run in the middle of a step
    // (an answer given in a modal window) looks at the machine afresh.
    userActed();
    try {
        handler();
    } catch (const RuntimeError& e) {
        MsgBox(e.text(), MB_ICONSTOP, AppTitle);
        endProgramNow(ExitStatus::RuntimeFailure);
    } catch (const std::exception& e) {
        MsgBox(QString::fromLocal8Bit(e.what()), MB_ICONSTOP, AppTitle);
        endProgramNow(ExitStatus::RuntimeFailure);
    }
}

} // namespace corv
