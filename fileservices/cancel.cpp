// The question before the installation is cancelled.
#include "fileservices/fileservices.h"

#include "platform/windows/msgbox.h"

namespace corv {

bool ConfirmCancelInstall()
{
    return MsgBox("Are you sure you want to cancel install?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "CANCEL???") == IDYES;
}

} // namespace corv
