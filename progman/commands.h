#pragma once
// Program Manager's DDE command strings, taken apart: "[CreateGroup(Main)]
// [ShowGroup(Main,1)]" becomes two commands with their parameters. A pure
// function over the text; what the commands do is the executor's business.
//
// Syntax: one or more commands, blanks and line breaks between them. A
// command is '[', a name of letters, digits and '_', an optional parameter
// list in parentheses, then ']'; blanks may stand around the name and the
// list. Parameters are separated by commas; "()" holds none, "(,)" two empty
// ones. A parameter is bare (everything up to the next ',' or ')', blanks
// around it trimmed) or in double quotes, where commas, parentheses, brackets
// and blanks are ordinary characters and the next '"' ends the parameter.

#include "platform/base/result.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace corv::progman {

struct Command {
    QString name; // as written; compared without regard to case
    QStringList parameters;
    bool operator==(const Command&) const = default;
};

// The commands, or why the text was refused.
Result<QList<Command>> parseCommands(const QString& text);

} // namespace corv::progman
