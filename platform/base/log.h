#pragma once
// The installation log: one time-stamped line per event, written and flushed
// as it happens, so a log survives a crash or a kill and shows how far the
// installation got. Off unless a file is given.

#include <QString>

namespace corv::Log {

// Starts writing to `path` (appending). Returns false when it cannot.
bool open(const QString& path);
// Writes one line; control characters in `event` are written visibly. A
// line that cannot be written whole ends the log, with a message on
// standard error; lost() then says so, for the exit status.
void write(const QString& event);
bool lost();
bool isOpen();

// Control characters written visibly: \r, \n, \t, \0, and \xNN for the
// others, so that a text is one line whatever it holds.
QString visible(const QString& text);

} // namespace corv::Log
