// The install window's handlers, apart from the run of its Start button.
#include "install/install.h"

#include "fileservices/draw3d.h"
#include "fileservices/fileservices.h"
#include "fileservices/globals.h"
#include "overwrite/warn.h"
#include "platform/base/basic.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "platform/windows/msgbox.h"
#include "platform/windows/screen.h"
#include "script/script.h"
#include "startup/wait.h"

namespace corv {

void InstallWindow::Form_Load()
{
    const QString command = Machine::instance().commandLine();
    Text1->setText(command.endsWith('\\') ? command.left(command.size() - 1) : command);
    moveTo((Screen::width() - Width()) / 2, (Screen::height() - Height()) / 2);

    WinDir = RTrim(Machine::instance().windowsDirectory().left(128)).toLower();
    SysDir = RTrim(Machine::instance().systemDirectory().left(128)).toLower();
    ScriptPath = SourceDir + "install.inf";

    const int n = ReadScript("Def", "defdir", "");
    Txt_Dest->setText(WinDir.left(2) + "\\" + ScriptValue(n));
    DefaultDest = Txt_Dest->text();
    Drive1->setDrive(WinDir.left(1) + ":");
    Check1->setValue(1);
    SendMessage(Text1->hWnd(), EM_SETREADONLY, True, 0);
}

void InstallWindow::Drive1_Change()
{
    // A drive that cannot be read falls back to the Windows drive, in silence.
    ErrorTrap trap;
    if (!trap.step([&] { Dir1->setPath(Drive1->drive()); })) {
        trap.step([&] { Dir1->setPath(WinDir); });
        trap.step([&] { Drive1->setDrive(WinDir.left(1)); });
    }
}

void InstallWindow::Dir1_Change()
{
    const QString base = Drive1->drive().left(1).toLower() == WinDir.left(1).toLower() ? WinDir.toLower()
                                                                                       : Dir1->path().toLower();
    DestDir = base;
    const int n = ReadScript("Def", "defdir", "");
    Txt_Dest->setText(base.endsWith('\\') ? base + ScriptValue(n) : base + "\\" + ScriptValue(n));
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

void InstallWindow::Cmd_Cancel_Click()
{
    if (ConfirmCancelInstall())
        endProgramNow(ExitStatus::Cancelled);
}

void InstallWindow::Form_Resize()
{
    WaitWindow* wait = Wait.peek();
    if (!wait)
        return;
    if (windowState() == vbNormal)
        wait->setWindowState(vbNormal);
    else if (windowState() == vbMinimized)
        wait->setWindowState(vbMinimized);
}

void InstallWindow::Form_Unload()
{
    // Closed by the user while its run copies files: the run must not go on
    // without its window, so this ends the program as a confirmed Cancel does.
    if (running_) {
        Log::write("install window closed during the run: the installation is cancelled");
        endProgramNow(ExitStatus::Cancelled);
    }
    Warn.unload();
    Install.unload();
    Wait.unload();
}

void InstallWindow::Form_Paint()
{
    Draw3DLine(*Line1);
    Draw3DLine(*Line2);
    Draw3DControls(*this);
    Draw3DBorder(*this, *Picture1, *Text1);
    Draw3DBorder(*this, *Picture2, *Txt_Dest);
}

} // namespace corv
