#pragma once
// One way to run the project's programs (corv_ins, corvsetup, progman,
// mkdist, szdd) or any other command as a child process: started, waited
// for, killed should it outlast its time, and read back.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace corvtest {

QString binPath(const QString& program); // build/bin/<program>

// The test's own environment with QT_QPA_PLATFORM=offscreen.
QProcessEnvironment offscreenEnvironment();

struct ProgramRun {
    bool finished = false; // ended within its time (else it was killed)
    int exitCode = -1;     // -1 when it crashed or was killed
    QString standardOutput; // with merged channels, everything it wrote
    QString standardError;
};

struct ProgramOptions {
    QProcessEnvironment environment = offscreenEnvironment();
    QString workingDir; // "" for the test's own
    QProcess::ProcessChannelMode channels = QProcess::SeparateChannels;
    std::optional<QByteArray> input; // written to its standard input, which is then closed
};

// Starts `program` and returns once it has started (or failed to).
std::unique_ptr<QProcess> startProgram(const QString& program, const QStringList& arguments,
                                       const ProgramOptions& options = {});

// Waits up to `timeoutMs` for a started program, kills it after that, and
// reads what it wrote.
ProgramRun finishProgram(QProcess& process, int timeoutMs);

ProgramRun runProgram(const QString& program, const QStringList& arguments, const ProgramOptions& options = {},
                      int timeoutMs = 120000);

} // namespace corvtest
