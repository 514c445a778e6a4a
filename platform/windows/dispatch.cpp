#include "platform/windows/dispatch.h"

#include "platform/base/errors.h"
#include "platform/windows/msgbox.h"

namespace corv {

void dispatch(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const RuntimeError& e) {
        MsgBox(e.text(), 16, AppTitle);
        endProgramNow(ExitStatus::RuntimeFailure);
    } catch (const std::exception& e) {
        MsgBox(QString::fromLocal8Bit(e.what()), 16, AppTitle);
        endProgramNow(ExitStatus::RuntimeFailure);
    }
}

} // namespace corv
