#pragma once
// The installation log: one time-stamped line per event, written and flushed
// as it happens, so a log survives a crash or a kill and shows how far the
// installation got. Off unless a file is given.

#include <QString>

namespace corv::Log {

// Starts writing to `path` (appending). Returns false when it cannot, with
// errno saying why.
bool open(const QString& path);
// Writes one line; control characters in `event` are written visibly. A
// line that cannot be written whole ends the log, with a message on
// standard error; lost() then says so, for the exit status.
void write(const QString& event);
bool lost();
bool isOpen();

// The text as it may be shown to a person: each control character written
// visibly, so that a text is one line whatever it holds and no byte of it
// moves the cursor, changes the colours of a terminal or turns the order of
// the characters around. \r, \n, \t and \0 stand for themselves, the other
// C0 controls, DEL and the C1 controls (0x80-0x9F) are \xNN, and the line
// and paragraph separators and the bidirectional embeddings, overrides and
// isolates (U+2028-U+202E, U+2066-U+2069) are \uNNNN. Every other character,
// a backslash included, stays as it is. The one escaping of the programs:
// the log, Program Manager's listing and every line printed for a person.
QString visible(const QString& text);

} // namespace corv::Log
