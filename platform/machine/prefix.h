#pragma once
// The prefix folder of the machine, opened once per process and trusted the
// way OpenSSH trusts a home folder: the prefix must be the user's own and
// writable by nobody else, and every folder above it, up to /, must belong
// to root or the user and be writable by nobody else unless it is sticky
// (as /tmp is). Otherwise another user could replace the prefix, or a
// folder on the way to it, and steer where the installation goes.
//
// A prefix named through symbolic links is resolved once; the rule then
// applies to the folder reached and the folders above it, and a link on the
// way that belongs to anyone but root or the user is refused. The checks
// are made on the opened folder (fstat of it and of each "..", not of a
// name), and the machine reaches everything in the prefix through that
// descriptor from then on, so the name is never looked up again.

#include <QString>

namespace corv {

struct OpenedPrefix {
    int fd = -1;  // O_PATH | O_DIRECTORY, close-on-exec
    QString path; // the folder reached, without symbolic links
};

// The prefix of $CORVANE_PREFIX, else $XDG_DATA_HOME/corvane (only an
// absolute XDG_DATA_HOME counts), else $HOME/.local/share/corvane; raises
// 70 "no prefix: set CORVANE_PREFIX or HOME" when none of them is set.
QString defaultPrefixPath();

// Opens `path` as the prefix, creating it (and missing folders above it,
// each 0700) when it does not exist. Raises 70 with the folder at fault
// named when it cannot be trusted or opened.
OpenedPrefix openPrefix(const QString& path);

} // namespace corv
