#include "fileservices/runstate.h"

#include "platform/base/errors.h"

namespace corv {

InstallView& RunState::View() const
{
    // A run that goes on after its window is gone must stop, not bring one back.
    if (!view)
        raise(ErrInvalidCall, "the install window is not loaded");
    return *view;
}

} // namespace corv
