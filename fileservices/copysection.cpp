// Walking one list of the setup script and installing its files disk by disk.
#include "fileservices/fileservices.h"

#include "platform/base/basic.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "platform/windows/msgbox.h"
#include "platform/windows/screen.h"
#include "script/script.h"

namespace corv {

namespace {

// One call of CopySection. Before the first disk prompt a run-time error
// ends the walk and passes to the caller; from the prompt on, a failing step
// is skipped and the walk goes on with the next entry. Either way the user
// is told which entry failed and why, and the run counts it.
class SectionCopy {
public:
    SectionCopy(RunState& run, const QString& section, QString& key, const QString& endDefault,
                const QString& targetDir)
        : run_(run), section_(section), key_(key), endDefault_(endDefault), targetDir_(targetDir)
    {
    }

    void run()
    {
        Screen::setMousePointer(vbHourglass);
        ListWalk walk(run_, section_, endDefault_);
        walk_ = &walk;
        for (;;) {
            Screen::setMousePointer(vbHourglass);
            run_.View().PendingEvents();
            // One look-up for the entry: its line of the script, the
            // existence test and the copy check drives.ini and each folder
            // once; a prompt or a pass of events looks again.
            Machine::LookupScope oneLookup;
            if (!walk.next(key_))
                break;
            installEntry(walk.value());
        }
        Screen::setMousePointer(vbDefault);
    }

private:
    // Runs one step of an entry; false when it failed. Once trapping, the
    // failure is reported as a file not installed; before, it passes on.
    template <class F> bool step(F&& statement)
    {
        ErrorTrap trap;
        if (trap.step(statement))
            return true;
        const RuntimeError& e = *trap.lastError();
        failEntry(e.text(), e.detail());
        return false;
    }

    // An entry that failed: before the first disk prompt it ends the list
    // and the error passes on; from the prompt on it counts as not installed.
    // The box names the failing path or call either way.
    void failEntry(const QString& reason, const QString& detail)
    {
        const QString named = reason + (detail.isEmpty() ? "" : " (" + detail + ")");
        if (!trapping_)
            endListAt(named);
        notInstalled(" could not be installed: " + named, reason, detail);
    }

    QString entryName() const { return "The entry " + key_ + " of [" + section_ + "]"; }
    QString entryLogName() const { return key_ + " of [" + section_ + "]"; }

    void installEntry(const QString& value)
    {
        const CopyListEntry entry = splitCopyEntry(value);
        if (entry.disk > currentDisk_) {
            currentDisk_ = entry.disk;
            askForDisk();
        }
        // A control character would cut the name short or break a line of
        // the log; the entry is refused, and the walk goes on.
        if (hasControlCharacter(value)) {
            notInstalled(" holds a control character, so it is not installed", "its names hold a control character");
            return;
        }
        // A value that cannot be split names no file: it must not act as the
        // entry before it, whose paths SrcFile and DstFile still hold.
        if (!entry.malformed.isEmpty()) {
            if (!trapping_)
                endListAt(entry.malformed);
            const QString reason = "it cannot be read: " + entry.malformed;
            notInstalled(" could not be installed: " + reason, reason, value);
            return;
        }
        entryText_ = entry.names;
        const QString& sourceName = entry.source;
        const QString& destinationName = entry.destination;
        if (!isNameInsideFolder(sourceName) || !isNameInsideFolder(destinationName)) {
            const QString name = !isNameInsideFolder(sourceName) ? sourceName : destinationName;
            notInstalled(" names the file \"" + name + "\": its file name is not allowed, so it is not installed",
                         "file name not allowed: " + name);
            return;
        }
        run_.SrcFile = run_.SourceDir + sourceName;
        run_.DstFile = targetDir_ + "\\" + destinationName;

        bool exists = false;
        if (!step([&] { exists = !Machine::instance().findFile(run_.DstFile).isEmpty(); }))
            return;
        // A file that appears under the name while the new one is copied
        // is an existing file like any other.
        if (!exists && !copyAndReport(walkCopy(), true))
            return;
        Screen::setMousePointer(vbDefault);
        if (!run_.AskOverwrite) {
            copyAndReport(walkCopy());
            return;
        }
        OverwriteAnswer answer = OverwriteAnswer::No;
        if (step([&] { answer = run_.View().AskOverwrite("File already exist!, would you like to overwrite it? " + run_.DstFile); }))
            actOnAnswer(answer);
    }

    // The user's answer to the overwrite question about SrcFile and DstFile.
    void actOnAnswer(OverwriteAnswer answer)
    {
        switch (answer) {
        case OverwriteAnswer::Yes:
            copyAndReport(answeredCopy(true));
            break;
        case OverwriteAnswer::YesToAll:
            copyAndReport(answeredCopy(true));
            run_.AskOverwrite = False;
            break;
        case OverwriteAnswer::No:
            Log::write("file kept: " + run_.DstFile + " is left as it was (the overwrite question was answered No)");
            ++run_.filesKept;
            if (run_.record)
                run_.record->leftAlone(run_.DstFile);
            break;
        case OverwriteAnswer::CancelConfirmed:
            run_.View().Message("Installation aborted", MB_ICONINFORMATION, "Install");
            endProgramNow(ExitStatus::Cancelled);
        case OverwriteAnswer::CancelWithdrawn:
            copyAndReport(answeredCopy(false));
            break;
        }
    }

    // The entry is not installed and the walk goes on: the user is told
    // (`said` follows the entry's name in the box), the log says why, and the
    // run counts it. A name that would read or write outside the source or
    // the target directory comes here too.
    void notInstalled(const QString& said, const QString& reason, const QString& detail = {})
    {
        run_.View().Message(entryName() + said + ".", MB_ICONSTOP);
        countNotInstalled(entryLogName(), reason + (detail.isEmpty() ? "" : " (" + detail + ")"));
    }

    // Before the first disk prompt an entry that cannot be read ends the
    // list, and the error passes to the caller. That entry and every one
    // after it are counted as not installed, each with its own log line.
    [[noreturn]] void endListAt(const QString& reason)
    {
        const QString text = entryName() + " cannot be read: " + reason +
                             ". The rest of the list [" + section_ + "] was not installed.";
        Log::write("list ended: " + entryLogName() + ": " + reason + "; the rest of [" + section_ +
                   "] was not installed");
        run_.View().Message(text, MB_ICONSTOP);
        countNotInstalled(entryLogName(), reason);
        countEntriesNotTried();
        raise(ErrInvalidCall, text);
    }

    // The entries after the one that ended the list, read for the count
    // only: nothing of them is looked up or copied.
    void countEntriesNotTried()
    {
        const QString endedAt = key_;
        QString key;
        while (walk_->next(key))
            countNotInstalled(key + " of [" + section_ + "]", "not tried: the list ended at " + endedAt);
    }

    void countNotInstalled(const QString& entry, const QString& reason)
    {
        run_.filesNotInstalled.append({entry, reason});
        Log::write("file not installed: " + entry + ": " + reason);
    }

    // How a copy of SrcFile to DstFile came about: the walk's own, or one the
    // user allowed at the overwrite question.
    struct Copy {
        QString caption;   // of the hidden label
        bool repaintFirst; // the install window painted again before it
        bool answered;     // allowed at the overwrite question
    };

    Copy walkCopy() const
    {
        return {"Now copying file " + entryText_ + " from disk" + numberText(currentDisk_), false, false};
    }
    // The caption names the whole buffer, which still holds the entry as read.
    Copy answeredCopy(bool repaintFirst) const { return {"Now copying file " + run_.ScriptBuf, repaintFirst, true}; }

    // The one copy of a file: the hidden label's caption, the copy, the line
    // in the list and a pass of events. A walk's copy that raises fails as
    // any step of the walk does. One the user answered is counted as a file
    // not installed, and the walk goes on, also before the first prompt.
    // With `newName`, a name another file took during the copy is reported
    // back (false) instead of installed or failed.
    bool copyAndReport(const Copy& copy, bool newName = false)
    {
        InstallView& view = run_.View();
        bool appeared = false;
        if (copy.repaintFirst)
            view.RefreshWindow();
        step([&] { view.ShowCopying(copy.caption); });
        bool installed = false;
        if (copy.answered) {
            try {
                installed = ExpandFile(run_, run_.SrcFile, run_.DstFile);
            } catch (const RuntimeError& e) {
                // The disk left the drive, say.
                reportFileNotInstalled(run_, run_.SrcFile, run_.DstFile, e.text());
            }
        } else if (!step([&] { installed = ExpandFile(run_, run_.SrcFile, run_.DstFile, newName ? &appeared : nullptr); })) {
            return false;
        }
        if (appeared)
            return true;
        if (installed)
            step([&] { view.ShowInstalled(run_.DstFile); });
        view.PendingEvents();
        return false;
    }

    void askForDisk()
    {
        for (;;) {
            run_.View().Message("Insert disk number " + numberText(currentDisk_), MB_ICONINFORMATION, "Another disk required!");
            trapping_ = true;
            ErrorTrap probeTrap;
            const bool probed = probeTrap.step([&] { probe_ = Machine::instance().findFile(QString::number(currentDisk_)); });
            if (!probed && Err::number() == ErrDiskNotReady) {
                run_.View().Message("There is no disk in drive " + run_.SourceDir.left(2), MB_ICONEXCLAMATION, "Device error");
                Err::clear();
                continue;
            }
            if (probe_.isEmpty())
                continue;
            ErrorTrap().step([&] { run_.View().RefreshWindow(); });
            return;
        }
    }

    RunState& run_;
    const QString& section_;
    QString& key_;
    const QString& endDefault_;
    const QString& targetDir_;
    int currentDisk_ = 1;
    QString entryText_;
    QString probe_;
    bool trapping_ = false;
    ListWalk* walk_ = nullptr;
};

} // namespace

void CopySection(RunState& run, const QString& Section, QString& Key, const QString& EndDefault,
                 const QString& TargetDir)
{
    SectionCopy(run, Section, Key, EndDefault, TargetDir).run();
}

} // namespace corv
