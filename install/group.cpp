// The Program Manager group of the installed product.
#include "install/installationrun.h"

#include "fileservices/fileservices.h"
#include "fileservices/runstate.h"
#include "platform/base/basic.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/dde/dde.h"
#include "platform/windows/msgbox.h"
#include "platform/windows/screen.h"
#include "script/script.h"

namespace corv {

namespace {

// A first installation has no earlier group to delete; any other refusal
// is an error of Program Manager's, for the log to say.
void logRefusedDeletion(const QString& group, const RuntimeError& error)
{
    if (error.number() == ErrDdeRefused && error.detail().startsWith(NoSuchGroupReason))
        Log::write("no earlier group " + group + " to delete");
    else
        Log::write("error: the earlier group " + group + " was not deleted: " +
                   (error.detail().isEmpty() ? error.text() : error.detail()));
}

} // namespace

bool InstallationRun::CreateProgramGroup(bool reportSuccess)
{
    const int n = run_.ReadScript("Def", "defgroup", "");
    const QString GroupName = RTrim(run_.ScriptValue(n));
    Err::clear();

    InstallView& view = run_.View();
    ErrorTrap trap;
    trap.step([&] { view.OpenProgramManagerConversation(); });
    view.PendingEvents(PassesBeforeProgmanCommand);
    if (run_.record)
        run_.record->groupIntent("delete-group", GroupName);
    if (!trap.step([&] { view.ExecuteInProgramManager("[DeleteGroup(" + commandParameter(GroupName) + ")]"); }))
        logRefusedDeletion(GroupName, *trap.lastError());
    else if (run_.record)
        run_.record->groupDone("delete-group", GroupName);
    Err::clear(); // no such group yet, most often
    view.PendingEvents(PassesBeforeProgmanCommand);
    if (run_.record)
        run_.record->groupIntent("create-group", GroupName);
    trap.step([&] { view.ExecuteInProgramManager("[CreateGroup(" + commandParameter(GroupName) + ")]"); });
    if (run_.record && Err::number() == ErrNone)
        run_.record->groupDone("create-group", GroupName);
    bool unconfirmed = Err::number() == ErrDdeTimeout;
    // Items go to the group Program Manager has active: when the group was
    // not created, that is another group, which must not receive them.
    if (Err::number() == ErrNone || Err::number() == ErrDdeTimeout) {
        trap.step([&] {
            QString key = "file";
            AddGroupItems(run_, "GrpFiles", key, "EndMark");
        });
    }
    unconfirmed = unconfirmed || Err::number() == ErrDdeTimeout;

    // A time-out means Program Manager was still busy: the commands reached it.
    const bool failed = Err::number() != ErrNone && Err::number() != ErrDdeTimeout;
    // A group that lacks an item it should have is no success either.
    if (failed || !run_.groupItemsRefused.isEmpty())
        view.Message("Installation Error on creating Program Manager Group!", MB_ICONSTOP, GroupName);
    else if (reportSuccess)
        view.Message("Installation succesfull!", MB_ICONINFORMATION, GroupName);
    // The box counts a time-out as done; the run does not, since nothing
    // says the group exists.
    if (!failed && unconfirmed)
        Log::write("group not confirmed: Program Manager did not answer in time; the group " + GroupName +
                   " may be missing or incomplete");
    return !failed && !unconfirmed && run_.groupItemsRefused.isEmpty();
}

} // namespace corv
