// Walking one list of the setup script and installing its files disk by disk.
#include "fileservices/fileservices.h"

#include "fileservices/globals.h"
#include "install/install.h"
#include "overwrite/warn.h"
#include "platform/base/basic.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "platform/windows/msgbox.h"
#include "platform/windows/screen.h"
#include "script/script.h"

namespace corv {

QString FirstField(const QString& text)
{
    const qsizetype comma = text.indexOf(',');
    if (comma < 0)
        raise(ErrInvalidCall, "no comma in " + text);
    return text.left(comma);
}

bool isPlainFileName(const QString& name)
{
    // A wildcard would make the existence test match other files.
    static const QString notInNames = "\\/:*?";
    for (QChar c : notInNames)
        if (name.contains(c))
            return false;
    return !name.isEmpty() && name != "." && name != "..";
}

namespace {

// Basic's Left$ with a count that must not be negative.
QString leftChars(const QString& text, qsizetype count)
{
    if (count < 0)
        raise(ErrInvalidCall, "entry too short: " + text);
    return text.left(count);
}

// One call of CopySection. Before the first disk prompt a run-time error
// ends the walk and passes to the caller; from the prompt on, a failing step
// is skipped and the walk goes on with the next one.
class SectionCopy {
public:
    SectionCopy(const QString& section, QString& key, const QString& endDefault, const QString& targetDir)
        : section_(section), key_(key), endDefault_(endDefault), targetDir_(targetDir)
    {
    }

    void run()
    {
        Screen::setMousePointer(11);
        int n = 0;
        for (;;) {
            ++n;
            Screen::setMousePointer(11);
            DoEvents();
            key_ = listKey(n);
            const int count = GetEntry();
            if (ScriptBufIsEndMark())
                break;
            installEntry(ScriptValue(count));
        }
        Screen::setMousePointer(0);
    }

private:
    // Runs one statement; false when it failed and was skipped.
    template <class F> bool step(F&& statement)
    {
        if (trapping_)
            return trap_.step(statement);
        statement();
        return true;
    }

    int GetEntry() { return ReadScript(section_, key_, endDefault_); }

    void installEntry(const QString& value)
    {
        const int entryDisk = int(Val(value.right(1)));
        if (entryDisk > currentDisk_) {
            currentDisk_ = entryDisk;
            askForDisk();
        }
        step([&] { entryText_ = RTrim(leftChars(value, value.size() - 2)); });
        // An entry text that cannot be split fails the statements that set
        // SrcFile and DstFile: skipped whole, they keep the previous entry's
        // paths, as the walk then goes on with them.
        QString sourceName, destinationName;
        const bool split = step([&] {
            sourceName = FirstField(entryText_);
            destinationName = entryText_.mid(sourceName.size() + 1);
        });
        if (split) {
            if (!isPlainFileName(sourceName) || !isPlainFileName(destinationName)) {
                refuseEntry(!isPlainFileName(sourceName) ? sourceName : destinationName);
                return;
            }
            SrcFile = SourceDir + sourceName;
            DstFile = targetDir_ + "\\" + destinationName;
        }

        bool exists = false;
        bool searched = false;
        step([&] {
            exists = !Machine::instance().findFile(DstFile).isEmpty();
            searched = true;
        });
        if (!searched)
            return;
        if (!exists) {
            copyAndReport();
            return;
        }
        Screen::setMousePointer(0);
        if (AskOverwrite) {
            step([&] {
                Warn().Lbl_Warn->setCaption("File already exist!, would you like to overwrite it? " + DstFile);
                Warn().ShowModal();
            });
        } else {
            copyAndReport();
        }
    }

    // A name with a path in it would read or write outside the source or
    // the target directory.
    void refuseEntry(const QString& name)
    {
        MsgBox("The entry " + key_ + " of [" + section_ + "] names the file \"" + name +
                   "\": its file name is not allowed, so it is not installed.",
               16);
        noteFileNotInstalled(name, "file name not allowed");
        Log::write("file not installed: " + key_ + " of [" + section_ + "]: file name not allowed: " + name);
    }

    void copyAndReport()
    {
        InstallWindow& install = Install();
        step([&] { install.Lbl_List->setCaption("Now copying file " + entryText_ + " from disk" + numberText(currentDisk_)); });
        bool installed = false;
        step([&] { installed = ExpandFile(SrcFile, DstFile); });
        if (installed) {
            step([&] { install.List1->AddItem(DstFile); });
            step([&] { install.List1->Refresh(); });
        }
        DoEvents();
    }

    void askForDisk()
    {
        for (;;) {
            MsgBox("Insert disk number " + numberText(currentDisk_), 64, "Another disk required!");
            trapping_ = true;
            const bool probed = trap_.step([&] { probe_ = Machine::instance().findFile(QString::number(currentDisk_)); });
            if (!probed && Err::number() == ErrDiskNotReady) {
                MsgBox("There is no disk in drive " + SourceDir.left(2), 48, "Device error");
                Err::clear();
                continue;
            }
            if (probe_.isEmpty())
                continue;
            step([&] { Install().Refresh(); });
            return;
        }
    }

    const QString& section_;
    QString& key_;
    const QString& endDefault_;
    const QString& targetDir_;
    int currentDisk_ = 1;
    QString entryText_;
    QString probe_;
    bool trapping_ = false;
    ErrorTrap trap_;
};

} // namespace

void CopySection(const QString& Section, QString& Key, const QString& EndDefault, const QString& TargetDir)
{
    SectionCopy(Section, Key, EndDefault, TargetDir).run();
}

} // namespace corv
