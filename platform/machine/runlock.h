#pragma once
// One installation per prefix at a time. A run takes the lock on
// <prefix>/setup.lock (flock) and holds it until the process ends; the file
// names the holder, so that a second run can say which one is running.
// corvsetup takes it and hands it to the corv_ins it starts (the open file
// stays open across exec, and its number is passed in CORVANE_RUN_LOCK_FD);
// corv_ins started by hand takes it itself. Program Manager, started
// detached, never receives it.

#include <QProcessEnvironment>
#include <QString>

class QProcess;

namespace corv {

// Takes the run lock of the booted machine's prefix for the rest of the
// process. Returns an empty text when this process holds it (or inherited
// it from its launcher), else why not, naming the run that holds it.
QString lockPrefixForRun(const QString& programName);

// True while some process holds the run lock of the booted machine's prefix.
// Looks without taking the lock (in /proc/locks), so that a run starting at
// that moment is never refused because of the look.
bool prefixRunLockHeld();

// Lets `child`, once started, share the lock this process holds.
void passRunLockTo(QProcess& child, QProcessEnvironment& env);

} // namespace corv
