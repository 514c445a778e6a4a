// The destination checks of the run: the 8.3 name of its last component, two
// backslashes in a row, and the creation of the last directory level.
#include "install/checks.h"
#include "install/install.h"

#include "fileservices/runstate.h"
#include "platform/base/errors.h"
#include "platform/machine/machine.h"
#include "platform/windows/msgbox.h"

namespace corv {

std::int16_t dirNameVerdict(const QString& destination)
{
    const qsizetype slash = destination.lastIndexOf('\\');
    if (slash < 0)
        return 2;
    const QString component = destination.mid(slash + 1);
    QString name = component;
    const qsizetype dot = component.lastIndexOf('.');
    if (dot >= 0) {
        if (component.size() - dot - 1 >= 4)
            return 1;
        name = component.left(dot);
    }
    return name.size() > 8 ? 0 : 2;
}

void InstallWindow::CheckDirName(std::int16_t& verdict) { verdict = dirNameVerdict(Txt_Dest->text()); }

void InstallWindow::RefuseDestination(const QString& text, const QString& title, bool resetDrive)
{
    MsgBox(text, 16, title);
    Txt_Dest->setText(run_.DefaultDest.toLower());
    if (resetDrive)
        ErrorTrap().step([&] { Drive1->setDrive(run_.WinDir.left(1)); });
}

bool InstallWindow::AcceptDestination(const QString& title)
{
    std::int16_t verdict = 2;
    CheckDirName(verdict);
    if (verdict == 0) {
        RefuseDestination("Directory's name exceeded 8 characters", title, false);
        return false;
    }
    if (verdict == 1) {
        RefuseDestination("Directory's extension exceeded 3 characters", title, false);
        return false;
    }

    ErrorTrap trap;
    Err::clear();
    run_.DestDir = Txt_Dest->text().toLower();
    if (run_.DestDir.contains("\\\\")) {
        RefuseDestination("SubDirectory has 2 (\\\\) backslash! ", title, true);
        return false;
    }
    trap.step([&] { Machine::instance().changeDirectory(run_.DestDir); });
    if (Err::number() == ErrNone || Err::number() == ErrPathNotFound) {
        const bool missing = Err::number() == ErrPathNotFound;
        Err::clear();
        if (missing && run_.record)
            run_.record->directoryIntent(run_.DestDir);
        trap.step([&] { Machine::instance().makeDirectory(run_.DestDir); });
        if (missing && run_.record && Err::number() == ErrNone)
            run_.record->directoryDone(run_.DestDir);
        if (Err::number() == ErrPathNotFound) {
            RefuseDestination("Could not create such SubDirectory!, Check the SubDirectory's name.", title, true);
            return false;
        }
    }
    Err::clear();
    return true;
}

} // namespace corv
