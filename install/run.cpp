// The installation run: the handler of the Start button.
#include "install/checks.h"
#include "install/install.h"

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

void InstallWindow::Cmd_Start_Click()
{
    // A press while a run yields to pending events would start a second run
    // inside the first, over the same shared values.
    if (running_)
        return;
    running_ = true;
    struct Idle {
        bool& running;
        ~Idle() { running = false; }
    } idle{running_};

    const QString title = "Error creating SubDirectory";
    run_.AskOverwrite = True;
    run_.DestDrive = Txt_Dest->text().left(1).toLower();
    if (Txt_Dest->text().trimmed().isEmpty()) {
        MsgBox("Please type the directory to install into.", 16, title);
        return;
    }
    std::int16_t fits = True;
    CheckDiskSpace(fits);
    if (!fits)
        return;
    if (!AcceptDestination(title))
        return;
    if (run_.record)
        run_.record->destination(run_.DestDir);

    // From here the run does not return to the window; a failing step is
    // skipped and the run goes on with the next one.
    ErrorTrap trap;
    run_.filesNotInstalled.clear();
    run_.groupItemsRefused.clear();
    trap.step([&] {
        Machine::instance().changeDirectory(run_.SourceDir.size() < 4 ? run_.SourceDir : run_.SourceDir.left(run_.SourceDir.size() - 1));
    });
    trap.step([&] {
        Refresh();
        List1->Refresh();
        Lbl_List->Refresh();
    });
    QString key = "file";
    bool listsComplete = trap.step([&] { CopySection(run_, "SystemFiles", key, "EndMark", run_.SysDir); });
    listsComplete = trap.step([&] { CopySection(run_, "Files", key, "EndMark", run_.DestDir); }) && listsComplete;
    trap.step([&] { Hide(); });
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
    if (Check1->value() == 1)
        trap.step([&] { groupFailed = !CreateProgramGroup(complete); });
    else if (complete)
        MsgBox("Installation succesfull!", 64, "Install");
    if (!complete)
        MsgBox(incompleteInstallationText(int(run_.filesNotInstalled.size())), 16, "Install");
    setPlannedExitStatus(complete && !groupFailed ? ExitStatus::Completed : ExitStatus::CompletedWithErrors);

    trap.step([&] { AppActivate("Install"); });
    // The run is over: the end step below unloads this window as planned.
    running_ = false;
    EndWithStartupWindow();
}

} // namespace corv
