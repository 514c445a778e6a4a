// The Program Manager group of the installed product.
#include "install/install.h"

#include "fileservices/fileservices.h"
#include "fileservices/globals.h"
#include "platform/basic.h"
#include "platform/errors.h"
#include "platform/msgbox.h"
#include "platform/screen.h"
#include "script/script.h"

namespace corv {

bool InstallWindow::CreateProgramGroup(bool reportSuccess)
{
    const int n = ReadScript("Def", "defgroup", "");
    const QString GroupName = RTrim(ScriptValue(n));
    Err::clear();

    ErrorTrap trap;
    trap.step([&] { Lbl_List->LinkTopic = "PROGMAN|PROGMAN"; });
    trap.step([&] { Lbl_List->setLinkMode(2); });
    DoEvents(10);
    trap.step([&] { Lbl_List->LinkExecute("[DeleteGroup(" + commandParameter(GroupName) + ")]"); });
    Err::clear(); // no such group yet, most often
    DoEvents(10);
    trap.step([&] { Lbl_List->LinkExecute("[CreateGroup(" + commandParameter(GroupName) + ")]"); });
    // Items go to the group Program Manager has active: when the group was
    // not created, that is another group, which must not receive them.
    if (Err::number() == ErrNone || Err::number() == ErrDdeTimeout) {
        trap.step([&] {
            QString key = "file";
            AddGroupItems("GrpFiles", key, "EndMark");
        });
    }

    // A time-out means Program Manager was still busy: the commands reached it.
    const bool failed = Err::number() != ErrNone && Err::number() != ErrDdeTimeout;
    if (failed)
        MsgBox("Installation Error on creating Program Manager Group!", 16, GroupName);
    else if (reportSuccess)
        MsgBox("Installation succesfull!", 64, GroupName);
    return !failed && groupItemsRefused().isEmpty();
}

} // namespace corv
