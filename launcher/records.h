#pragma once
// The launcher's side of the installation records (record/record.h): the
// record of each run it starts, and the commands that read and undo them.
//
//   corvsetup list [--prefix DIR] [--json | --tsv]
//   corvsetup show ID [--prefix DIR] [--json | --tsv]
//   corvsetup uninstall ID | --last [--prefix DIR] [--yes]
//   corvsetup forget ID [--prefix DIR]

#include "launcher/options.h"
#include "record/record.h"

#include <QStringList>
#include <optional>

namespace corv {

// The statuses of an uninstall (README, "Undoing an installation").
enum class UninstallExit : int {
    Done = 0,         // everything undone, or nothing was left to undo
    Failed = 1,       // a step failed, or the prefix was refused
    BadCommand = 2,   // a wrong command line, or no such installation
    Declined = 3,     // the user answered No
    Running = 7,      // an installation runs on the prefix
    KeptSome = 8,     // something changed since the installation and was kept
};

// `args` without the program's name.
bool isRecordCommand(const QStringList& args);
// `arguments` with the program's name first, as argv gives them.
int runRecordCommand(const QStringList& arguments);

// The record of one installation run by the launcher.
class LauncherRecord {
public:
    // Creates the record and writes its first line: the distribution, the
    // SHA-256 of its install.inf, the options of an unattended run, and the
    // group the script names with its items as Program Manager has them now.
    // Drive A: must be mapped. Program Manager is asked only when it answers
    // (`progmanRuns`). On a failure the run goes on unrecorded.
    Result<> begin(const LauncherOptions& options, bool progmanRuns);
    // For a run begun while Program Manager was starting, once it answers:
    // the group as it has it, in a line of its own, before the setup program
    // may change it.
    void noteGroupBefore();
    QString folder() const { return writer_.folder(); }
    QString id() const { return writer_.id(); }
    // The group as the run left it, and how the setup program ended.
    void finish(std::optional<int> status);

private:
    RecordWriter writer_;
    QString group_;
    bool askProgman_ = false;
};

// Undoes the record `id` ("last") of the booted machine's prefix, unattended,
// printing what it does, one line each under `heading`; the caller holds the
// run lock and prints the last line.
UninstallExit uninstallNow(const QString& id, const QString& heading);
// uninstallNow() for a run that did not complete, then its last line:
// "corvsetup: rollback ID: NAME (exit status N)".
UninstallExit rollBack(const QString& id);

} // namespace corv
