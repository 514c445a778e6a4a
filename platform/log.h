#pragma once
// The installation log: one time-stamped line per event, written and flushed
// as it happens, so a log survives a crash or a kill and shows how far the
// installation got. Off unless a file is given.

#include <QString>

namespace corv::Log {

// Starts writing to `path` (appending). Returns false when it cannot.
bool open(const QString& path);
bool isOpen();
// Writes one line; control characters in `event` are written visibly.
void write(const QString& event);

// Control characters written visibly: \r, \n, \t, \0, and \xNN for the
// others, so that a text is one line whatever it holds.
QString visible(const QString& text);

} // namespace corv::Log
