#pragma once
// Support for end-to-end tests: a temporary emulated machine made of real
// folders, distributions written into it, and the setup program run as a
// child process whose windows are answered by a driver script
// (unattended/driver.h) and whose log is read back.

#include "tests/support/boxes.h"
#include "tests/support/program.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QProcess;

namespace corvtest {

// A prefix in a temporary folder, with drive C: and drives.ini.
class TempMachine {
public:
    TempMachine();
    QString root() const { return dir_.path(); }  // the temporary folder
    QString prefix() const { return dir_.path() + "/prefix"; }
    QString driveC() const { return prefix() + "/drive_c"; }
    // Writes files (name -> bytes) into root()/folder and returns its path.
    QString makeFolder(const QString& folder, const QMap<QString, QByteArray>& files) const;
    void mapDrive(QChar letter, const QStringList& hostFolders) const;
    QByteArray readFile(const QString& hostPath) const;
    // The host file or folder that a Windows path names on this machine, or
    // empty when there is none.
    QString hostPath(const QString& windowsPath) const;

private:
    QTemporaryDir dir_;
};

struct SetupRun {
    int exitCode = -1;
    bool finished = false;
    QStringList log;     // log lines without their time stamps
    QString standardError;
    // The boxes shown, as "type|title|text" with control characters as \r \n \t.
    QStringList boxes() const;
    // The last box shown; a test failure, and "", when none was.
    QString lastBox() const;
    QStringList linesStartingWith(const QString& prefix) const;
    bool logHas(const QString& text) const;
};

// The boxes after the first, which must be the disclaimer (a test failure
// where it is not).
QStringList boxesAfterDisclaimer(const SetupRun& run);

// The lines of the install window's List1 that "form Install log List1"
// wrote into the log.
QStringList listLines(const SetupRun& run);

// The log file that startSetup and runSetup have the program write.
QString setupLogPath(const TempMachine& machine);

// Starts corv_ins as runSetup does and returns at once, for a test that acts
// on the running program itself (kills it, say).
// `wrapper`, when given, is a command (and its arguments) that runs corv_ins.
std::unique_ptr<QProcess> startSetup(const TempMachine& machine, const QString& commandLine, const QString& answers,
                                     const QString& workingDir, const QStringList& wrapper = {});

// Runs corv_ins with `commandLine` in `workingDir` (a host folder; it sets the
// current drive) on the offscreen platform, answered by `answers`.
SetupRun runSetup(const TempMachine& machine, const QString& commandLine, const QString& answers,
                  const QString& workingDir, int timeoutMs = 60000, const QStringList& wrapper = {});

// A wrapper for startSetup that runs the program as root without the rights
// to read or write files regardless of their modes, so that a file of mode
// 000 is unreadable to it; empty when setpriv(1) is missing.
QStringList withoutFileAccessOverride();

// The setup program's windows on an X display (DISPLAY given) rather than
// offscreen, for tests that act through the window manager; with null
// `answers`, no driver answers them and the test does, as a user would.
std::unique_ptr<QProcess> startSetupOnDisplay(const TempMachine& machine, const QString& commandLine,
                                              const QString& answers, const QString& workingDir,
                                              const QString& display);

// True when process `pid` holds a file open below `folder` (a copy being
// written there), read from /proc.
bool isWritingInto(qint64 pid, const QString& folder);

// A process of its own (one, so that killing it frees the lock) that holds
// the prefix's run lock as an installation does, until it is killed.
std::unique_ptr<QProcess> holdRunLock(const TempMachine& machine);

// Runs corvsetup with `arguments` against the machine's prefix.
SetupRun runLauncher(const TempMachine& machine, const QStringList& arguments, int timeoutMs = 120000);

} // namespace corvtest
