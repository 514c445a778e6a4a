#pragma once
// The general operations that the windows share: walking a script list and
// copying its files disk by disk, adding the Program Manager items, and
// putting one distribution file in place, and the question before a cancel.

#include "fileservices/runstate.h"

#include <QString>
#include <QStringList>

namespace corv {

// Copies every file that list `Section` names into TargetDir; Key holds the
// last key read afterwards. An existing file is asked about through the
// run's view while AskOverwrite is on, and the answer is acted on here.
void CopySection(RunState& run, const QString& Section, QString& Key, const QString& EndDefault,
                 const QString& TargetDir);

// Puts Source in place as Destination, expanding a compressed file. Ends the
// program when Source is missing. Returns false, leaving any existing
// Destination as it was, when the file could not be installed. With
// `appeared` given, Destination is expected to be new: a file that takes the
// name meanwhile is left alone and is no failure: false is returned with
// `appeared` set, and the caller treats it as any existing file.
bool ExpandFile(RunState& run, const QString& Source, const QString& Destination, bool* appeared = nullptr);

// The question both the install window's Cancel and the overwrite window's
// Cancel ask: "Are you sure you want to cancel install?". True on Yes.
bool ConfirmCancelInstall();

// The passes of pending window events before each Program Manager command,
// as the old program yielded ten times: the program's windows process their
// messages, and what one pass posts (a repaint, a deferred delete) runs in
// the next, while Program Manager works.
constexpr int PassesBeforeProgmanCommand = 10;

// Tells the user and the log that a file was not installed, and why, and
// counts it for the end of the run.
void reportFileNotInstalled(RunState& run, const QString& source, const QString& destination, const QString& failure);

// Sends one AddItem command per entry of list `Section` through the install
// window's open conversation with Program Manager, then closes it.
void AddGroupItems(RunState& run, const QString& Section, QString& Key, const QString& EndDefault);

// The AddItem command for one "program,description;icon" entry, split before
// destDir is put in front of the names. 5 when the entry cannot be split or a
// value can be sent neither bare nor quoted.
QString AddItemCommand(const QString& destDir, const QString& entry);

// A command parameter: bare when it reads back unchanged, else in double
// quotes (platform/dde/ddeparameter.h); 5 when neither will do.
QString commandParameter(const QString& value);

} // namespace corv
