/*
 * Runs a command as a child process in two halves, which runProgram() joins: startProgram() sets
 * up the QProcess and feeds its input, finishProgram() waits, kills on timeout and collects the
 * result. A test that must act while the program runs calls the halves itself or keeps the
 * QProcess.
 */
#include "tests/support/program.h"

namespace corvtest {

QString binPath(const QString& program) { return QString(CORV_BIN_DIR) + '/' + program; }

QProcessEnvironment offscreenEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

std::unique_ptr<QProcess> startProgram(const QString& program, const QStringList& arguments,
                                       const ProgramOptions& options)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(options.environment);
    process->setProcessChannelMode(options.channels);
    if (!options.workingDir.isEmpty())
        process->setWorkingDirectory(options.workingDir);
    process->start(program, arguments);
    // Closing the channel gives the child its end of file. An empty but present input closes it
    // too, while an absent one leaves it open.
    if (process->waitForStarted() && options.input) {
        process->write(*options.input);
        process->closeWriteChannel();
    }
    return process;
}

ProgramRun finishProgram(QProcess& process, int timeoutMs)
{
    ProgramRun run;
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        // Without this second wait exitStatus() would not yet show the kill, which is what turns
        // the exit code into -1.
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

ProgramRun runProgram(const QString& program, const QStringList& arguments, const ProgramOptions& options,
                      int timeoutMs)
{
    const auto process = startProgram(program, arguments, options);
    return finishProgram(*process, timeoutMs);
}

} // namespace corvtest
