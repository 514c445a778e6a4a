// The destination checks of the run: the 8.3 name of its last component, two
// backslashes in a row, and the creation of the last directory level.
#include "install/checks.h"
#include "install/installationrun.h"

#include "fileservices/runstate.h"
#include "platform/base/errors.h"
#include "platform/machine/machine.h"
#include "platform/windows/msgbox.h"

namespace corv {

// Looks only at what follows the last backslash, and tests the extension before the name, so a
// component with both too long is reported as ExtensionTooLong.
std::int16_t dirNameVerdict(const QString& destination)
{
    const qsizetype slash = destination.lastIndexOf('\\');
    if (slash < 0)
        return Valid;
    const QString component = destination.mid(slash + 1);
    QString name = component;
    const qsizetype dot = component.lastIndexOf('.');
    if (dot >= 0) {
        // The extension is counted without its dot: "data.text" has 9 characters with the dot at
        // 4, so 9 - 4 - 1 = 4 is refused.
        if (component.size() - dot - 1 >= 4)
            return ExtensionTooLong;
        // Only the last dot separates, so in "a.b.c" the name is "a.b" and its inner dot counts
        // towards the 8.
        name = component.left(dot);
    }
    return name.size() > 8 ? NameTooLong : Valid;
}

void InstallationRun::CheckDirName(std::int16_t& verdict) { verdict = dirNameVerdict(run_.View().DestinationText()); }

void InstallationRun::RefuseDestination(const QString& text, const QString& title, bool resetDrive)
{
    InstallView& view = run_.View();
    view.Message(text, MB_ICONSTOP, title);
    view.SetDestinationText(run_.DefaultDest.toLower());
    // Trapped on its own, so that a drive that cannot be selected does not turn the refusal into
    // an error.
    if (resetDrive)
        ErrorTrap().step([&] { view.SelectDrive(run_.WinDir.left(1)); });
}

bool InstallationRun::AcceptDestination(const QString& title)
{
    std::int16_t verdict = Valid;
    CheckDirName(verdict);
    if (verdict == NameTooLong) {
        RefuseDestination("Directory's name exceeded 8 characters", title, false);
        return false;
    }
    if (verdict == ExtensionTooLong) {
        RefuseDestination("Directory's extension exceeded 3 characters", title, false);
        return false;
    }

    ErrorTrap trap;
    Err::clear();
    run_.DestDir = run_.View().DestinationText().toLower();
    if (run_.DestDir.contains("\\\\")) {
        RefuseDestination("SubDirectory has 2 (\\\\) backslash! ", title, true);
        return false;
    }
    trap.step([&] { Machine::instance().changeDirectory(run_.DestDir); });
    if (Err::number() == ErrNone || Err::number() == ErrPathNotFound) {
        // Taken before Err is cleared, because both record calls below still need to know whether
        // the directory was absent beforehand.
        const bool missing = Err::number() == ErrPathNotFound;
        Err::clear();
        if (missing && run_.record)
            run_.record->directoryIntent(run_.DestDir);
        // Also tried when the directory was found; of its errors, only path-not-found refuses the
        // destination.
        trap.step([&] { Machine::instance().makeDirectory(run_.DestDir); });
        // Completion is recorded only for a directory that this run created, so one that already
        // existed never enters the record.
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
