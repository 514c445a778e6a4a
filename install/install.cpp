// The install window's handlers, and what it shows and reads for the run.
#include "install/install.h"

#include "fileservices/draw3d.h"
#include "fileservices/fileservices.h"
#include "fileservices/runstate.h"
#include "platform/base/basic.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "platform/windows/msgbox.h"
#include "platform/windows/screen.h"
#include "script/script.h"

namespace corv {

void InstallWindow::Form_Load()
{
    const QString command = Machine::instance().commandLine();
    Text1->setText(command.endsWith('\\') ? command.left(command.size() - 1) : command);
    moveTo((Screen::width() - Width()) / 2, (Screen::height() - Height()) / 2);

    run_.WinDir = RTrim(Machine::instance().windowsDirectory().left(128)).toLower();
    run_.SysDir = RTrim(Machine::instance().systemDirectory().left(128)).toLower();
    run_.ScriptPath = run_.SourceDir + "install.inf";

    const int n = run_.ReadScript("Def", "defdir", "");
    Txt_Dest->setText(run_.WinDir.left(2) + "\\" + run_.ScriptValue(n));
    run_.DefaultDest = Txt_Dest->text();
    Drive1->setDrive(run_.WinDir.left(1) + ":");
    Check1->setValue(1);
    SendMessage(Text1->hWnd(), EM_SETREADONLY, True, 0);
}

void InstallWindow::Drive1_Change()
{
    // A drive that cannot be read falls back to the Windows drive, in silence.
    ErrorTrap trap;
    if (!trap.step([&] { Dir1->setPath(Drive1->drive()); })) {
        trap.step([&] { Dir1->setPath(run_.WinDir); });
        trap.step([&] { Drive1->setDrive(run_.WinDir.left(1)); });
    }
}

void InstallWindow::Dir1_Change()
{
    const QString base = Drive1->drive().left(1).toLower() == run_.WinDir.left(1).toLower() ? run_.WinDir.toLower()
                                                                                       : Dir1->path().toLower();
    run_.DestDir = base;
    const int n = run_.ReadScript("Def", "defdir", "");
    Txt_Dest->setText(base.endsWith('\\') ? base + run_.ScriptValue(n) : base + "\\" + run_.ScriptValue(n));
}

void InstallWindow::Option1_Click()
{
    if (Option1->value() && Check1->value() == 0)
        Check1->setValue(1);
}

void InstallWindow::Option2_Click()
{
    if (Option2->value() && Check1->value() == 1)
        Check1->setValue(0);
}

void InstallWindow::Cmd_Start_Click()
{
    if (installation_.start() != InstallationRun::Outcome::Finished)
        return;
    // The run is over: the end step unloads this window as planned.
    EndWithStartupWindow();
}

void InstallWindow::Cmd_Cancel_Click()
{
    if (ConfirmCancelInstall())
        endProgramNow(ExitStatus::Cancelled);
}

void InstallWindow::Form_Resize()
{
    if (!startupWindow)
        return;
    if (windowState() == vbNormal)
        startupWindow->setWindowState(vbNormal);
    else if (windowState() == vbMinimized)
        startupWindow->setWindowState(vbMinimized);
}

void InstallWindow::Form_Unload()
{
    // Closed by the user while its run copies files: the run must not go on
    // without its window, so this ends the program as a confirmed Cancel does.
    if (installation_.isRunning()) {
        Log::write("install window closed during the run: the installation is cancelled");
        endProgramNow(ExitStatus::Cancelled);
    }
    EndWithStartupWindow();
}

// Unloading the start-up window runs its closing step, which closes the
// overwrite window and this one: the program ends when no window is left.
void InstallWindow::EndWithStartupWindow()
{
    if (startupWindow)
        startupWindow->Unload();
}

QString InstallWindow::DestinationText() { return Txt_Dest->text(); }

void InstallWindow::SetDestinationText(const QString& text) { Txt_Dest->setText(text); }

bool InstallWindow::GroupWanted() { return Check1->value() == 1; }

void InstallWindow::SelectDrive(const QString& drive) { Drive1->setDrive(drive); }

void InstallWindow::ShowCopying(const QString& caption) { Lbl_List->setCaption(caption); }

void InstallWindow::ShowInstalled(const QString& path)
{
    List1->AddItem(path);
    List1->Refresh();
}

OverwriteAnswer InstallWindow::AskOverwrite(const QString& question)
{
    if (!overwriteQuestion)
        corv::raise(ErrInvalidCall, "no overwrite window to ask: " + question);
    return overwriteQuestion(question);
}

int InstallWindow::Message(const QString& text, int type, const std::optional<QString>& title)
{
    return MsgBox(text, type, title);
}

void InstallWindow::RefreshWindow() { Refresh(); }

void InstallWindow::RefreshBeforeCopying()
{
    Refresh();
    List1->Refresh();
    Lbl_List->Refresh();
}

void InstallWindow::HideWindow() { Hide(); }

void InstallWindow::OpenProgramManagerConversation()
{
    Lbl_List->LinkTopic = "PROGMAN|PROGMAN";
    Lbl_List->setLinkMode(vbLinkManual);
}

void InstallWindow::ExecuteInProgramManager(const QString& command) { Lbl_List->LinkExecute(command); }

void InstallWindow::EndProgramManagerConversation() { Lbl_List->setLinkMode(vbLinkNone); }

void InstallWindow::PendingEvents(int passes) { DoEvents(passes); }

void InstallWindow::Form_Paint()
{
    Draw3DLine(*Line1);
    Draw3DLine(*Line2);
    Draw3DControls(*this);
    Draw3DBorder(*this, *Picture1, *Text1);
    Draw3DBorder(*this, *Picture2, *Txt_Dest);
}

} // namespace corv
