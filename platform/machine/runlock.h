#pragma once
// One installation per prefix at a time. A run takes the lock on
// <prefix>/setup.lock (flock) and holds it until the process ends; the file
// names the holder, so that a second run can say which one is running.
// corvsetup takes it and hands it to the corv_ins it starts (the open file
// stays open across exec, and its number is passed in CORVANE_RUN_LOCK_FD);
// corv_ins started by hand takes it itself. corv_ins writes its own name
// into the file when it inherits the lock, so that a launcher killed
// meanwhile is not named as the holder. Program Manager, started
// detached, never receives it.

#include <QList>
#include <QProcessEnvironment>
#include <QString>

namespace corv {

// Takes the run lock of the booted machine's prefix for the rest of the
// process. Returns an empty text when this process holds it (or inherited
// it from its launcher, and now names itself as the holder), else why not,
// naming the process that holds it. A lock file that cannot be opened (a
// symbolic link, a folder, no permission) raises 70 with the reason.
QString lockPrefixForRun(const QString& programName);

// True while some process holds the run lock of the booted machine's prefix.
// Looks without taking the lock (in /proc/locks), so that a run starting at
// that moment is never refused because of the look.
bool prefixRunLockHeld();

// Lets a child started with `env` share the lock this process holds: the
// child must inherit the descriptors added to `inherited`.
void passRunLockTo(QProcessEnvironment& env, QList<int>& inherited);

} // namespace corv
