// The installation run: its checks, then the copies and the group, in order.
#include "install/checks.h"
#include "install/installationrun.h"

#include "fileservices/fileservices.h"
#include "fileservices/runstate.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "platform/windows/msgbox.h"
#include "platform/windows/screen.h"

namespace corv {

QString incompleteInstallationText(int failures)
{
    if (failures <= 0)
        return "The installation is incomplete: not every file could be installed.";
    return QString("The installation is incomplete: %1 %2 could not be installed.")
        .arg(failures)
        .arg(failures == 1 ? "file" : "files");
}

InstallationRun::Outcome InstallationRun::start()
{
    // A press while a run yields to pending events would start a second run
    // inside the first, over the same shared values.
    if (running_)
        return Outcome::Busy;
    running_ = true;
    struct Idle {
        bool& running;
        ~Idle() { running = false; }
    } idle{running_};

    InstallView& view = run_.View();
    const QString title = "Error creating SubDirectory";
    run_.AskOverwrite = True;
    run_.DestDrive = view.DestinationText().left(1).toLower();
    if (view.DestinationText().trimmed().isEmpty()) {
        view.Message("Please type the directory to install into.", MB_ICONSTOP, title);
        return Outcome::Refused;
    }
    std::int16_t fits = True;
    CheckDiskSpace(fits);
    if (!fits)
        return Outcome::Refused;
    if (!AcceptDestination(title))
        return Outcome::Refused;
    if (run_.record)
        run_.record->destination(run_.DestDir);
    InstallFiles();
    return Outcome::Finished;
}

// From here the run does not return to the window; a failing step is
// skipped and the run goes on with the next one.
void InstallationRun::InstallFiles()
{
    InstallView& view = run_.View();
    ErrorTrap trap;
    run_.filesNotInstalled.clear();
    run_.groupItemsRefused.clear();
    trap.step([&] {
        Machine::instance().changeDirectory(run_.SourceDir.size() < 4 ? run_.SourceDir : run_.SourceDir.left(run_.SourceDir.size() - 1));
    });
    trap.step([&] { view.RefreshBeforeCopying(); });
    QString key = "file";
    bool listsComplete = trap.step([&] { CopySection(run_, "SystemFiles", key, "EndMark", run_.SysDir); });
    listsComplete = trap.step([&] { CopySection(run_, "Files", key, "EndMark", run_.DestDir); }) && listsComplete;
    trap.step([&] { view.HideWindow(); });

    // What the group will name is on disk before the group is, and so is
    // the record that describes it.
    trap.step([&] {
        if (const QString error = Machine::instance().syncInstalledFiles(); !error.isEmpty())
            Log::write(error);
    });
    if (run_.record)
        run_.record->sync();
    const bool complete = listsComplete && run_.filesNotInstalled.isEmpty();
    bool groupFailed = false;
    if (view.GroupWanted())
        trap.step([&] { groupFailed = !CreateProgramGroup(complete); });
    else if (complete)
        view.Message("Installation succesfull!", MB_ICONINFORMATION, "Install");
    if (!complete)
        view.Message(incompleteInstallationText(int(run_.filesNotInstalled.size())), MB_ICONSTOP, "Install");
    setPlannedExitStatus(complete && !groupFailed ? ExitStatus::Completed : ExitStatus::CompletedWithErrors);

    trap.step([&] { AppActivate("Install"); });
}

} // namespace corv
