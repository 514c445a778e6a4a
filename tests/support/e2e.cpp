/*
 * Ties a temporary prefix to two users of it: the Machine inside the test process, and the
 * programs run as children. A test fills folders and maps drives first, then starts a program,
 * which gets the prefix and a log path through its environment or arguments. finish() waits for it
 * and turns the log into a SetupRun, whose queries all work on those log lines. The log is deleted
 * before each start, so a run never reads the lines of the one before.
 */
#include "tests/support/e2e.h"

#include "platform/machine/machine.h"
#include "tests/support/boxes.h"
#include "tests/support/files.h"

#include <QDir>
#include <sys/stat.h>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <unistd.h>

namespace corvtest {

TempMachine::TempMachine()
{
    // Inside the temporary folder (0700, the test's own), made 0700 itself
    // whatever the umask, so that the prefix is trusted.
    const QByteArray prefixPath = QFile::encodeName(prefix());
    ::mkdir(prefixPath.constData(), 0700);
    ::chmod(prefixPath.constData(), 0700);
    corv::Machine::instance().boot(prefix());
}

QString TempMachine::makeFolder(const QString& folder, const QMap<QString, QByteArray>& files) const
{
    const QString path = root() + '/' + folder;
    QDir().mkpath(path);
    for (auto it = files.begin(); it != files.end(); ++it) {
        QFile file(path + '/' + it.key());
        // A name may hold folders: for "sub/a.txt" the folder "sub" is made here, as opening a
        // file for writing does not make it.
        QDir().mkpath(QFileInfo(file).path());
        if (file.open(QIODevice::WriteOnly))
            file.write(it.value());
    }
    return path;
}

void TempMachine::mapDrive(QChar letter, const QStringList& hostFolders) const
{
    // Machine is one instance for the whole process, and a test may have made another TempMachine
    // since, so this one's prefix is booted again before use.
    corv::Machine::instance().boot(prefix());
    corv::Machine::instance().mapDrive(letter, hostFolders);
}

QByteArray TempMachine::readFile(const QString& hostPath) const { return corvtest::readFile(hostPath); }

QString TempMachine::hostPath(const QString& windowsPath) const
{
    corv::Machine::instance().boot(prefix());
    return corv::Machine::instance().find(windowsPath).value_or(QString());
}

namespace {

SetupRun finish(QProcess& process, const QString& logPath, int timeoutMs)
{
    const ProgramRun finished = finishProgram(process, timeoutMs);
    SetupRun run;
    run.finished = finished.finished;
    run.exitCode = finished.exitCode;
    run.standardError = finished.standardError;
    QFile log(logPath);
    // Without a log file `log` stays empty. The stamp takes 23 characters and a space, hence 24; a
    // shorter line becomes an empty entry.
    if (log.open(QIODevice::ReadOnly))
        for (const QString& line : QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts))
            run.log << line.mid(24); // "yyyy-MM-dd hh:mm:ss.zzz "
    return run;
}

} // namespace

QString setupLogPath(const TempMachine& machine) { return machine.root() + "/setup.log"; }

namespace {

// Null and empty differ here. Null `answers` leaves the driver off, while empty ones give it an
// empty script; a null `commandLine` passes no argument, while an empty one passes an empty
// argument. The command line goes over as one argument, spaces included.
std::unique_ptr<QProcess> startSetupWith(const TempMachine& machine, const QString& commandLine,
                                         const QString& answers, const QString& workingDir,
                                         const QStringList& wrapper, const QString& display)
{
    QFile::remove(setupLogPath(machine));
    ProgramOptions options;
    QProcessEnvironment& env = options.environment;
    env.insert("CORVANE_PREFIX", machine.prefix());
    env.insert("CORVANE_LOG", setupLogPath(machine));
    // A driver set in the test's own environment must not answer the windows when `answers` is
    // null.
    env.remove("CORVANE_DRIVER");
    if (!answers.isNull()) {
        const QString answersPath = machine.root() + "/answers.txt";
        QFile file(answersPath);
        if (file.open(QIODevice::WriteOnly))
            file.write(answers.toUtf8());
        env.insert("CORVANE_DRIVER", answersPath);
    }
    if (display.isEmpty()) {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display);
    }
    options.workingDir = workingDir;
    // The wrapper's command comes first and is what gets started; corv_ins and its command line
    // follow as its last arguments. With no wrapper, corv_ins itself is first.
    QStringList command = wrapper;
    command << binPath("corv_ins");
    if (!commandLine.isNull())
        command << commandLine;
    return startProgram(command.first(), command.mid(1), options);
}

} // namespace

std::unique_ptr<QProcess> startSetup(const TempMachine& machine, const QString& commandLine, const QString& answers,
                                     const QString& workingDir, const QStringList& wrapper)
{
    return startSetupWith(machine, commandLine, answers, workingDir, wrapper, {});
}

std::unique_ptr<QProcess> startSetupOnDisplay(const TempMachine& machine, const QString& commandLine,
                                              const QString& answers, const QString& workingDir,
                                              const QString& display)
{
    return startSetupWith(machine, commandLine, answers, workingDir, {}, display);
}

QStringList withoutFileAccessOverride()
{
    const QString setpriv = "/usr/bin/setpriv";
    if (!QFile::exists(setpriv))
        return {};
    // A program started by root gains only capabilities in the bounding set, so dropping these two
    // before setpriv executes corv_ins keeps them from it. An empty wrapper runs corv_ins with its
    // rights unchanged, so a test relying on mode 000 has to check for that.
    return {setpriv, "--bounding-set=-dac_override,-dac_read_search", "--"};
}

SetupRun runSetup(const TempMachine& machine, const QString& commandLine, const QString& answers,
                  const QString& workingDir, int timeoutMs, const QStringList& wrapper)
{
    const auto process = startSetup(machine, commandLine, answers, workingDir, wrapper);
    return finish(*process, setupLogPath(machine), timeoutMs);
}

bool isWritingInto(qint64 pid, const QString& folder)
{
    const QString fds = QString("/proc/%1/fd/").arg(pid);
    // The closing slash keeps a folder "/tmp/a" from matching "/tmp/ab/x". The links in /proc show
    // resolved absolute paths, so `folder` must be one too.
    const QByteArray inFolder = QFile::encodeName(folder) + '/';
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        // readlink adds no NUL, so the length comes from `n`. A descriptor closed since the
        // listing gives -1 and is passed over.
        const ssize_t n = ::readlink(QFile::encodeName(fds + fd).constData(), target, sizeof target);
        if (n > 0 && QByteArray(target, int(n)).startsWith(inFolder))
            return true;
    }
    return false;
}

std::unique_ptr<QProcess> holdRunLock(const TempMachine& machine)
{
    // Here "sh" is $0 and the lock file is $1. Opening with >> creates the file without emptying
    // it, and descriptor 9 stays open across the exec, so sleep goes on holding the lock. Nothing
    // here waits for flock to succeed, and the lock is freed after 600 seconds at the latest.
    return startProgram("/bin/sh", {"-c", "exec 9>>\"$1\" && flock 9 && exec sleep 600", "sh",
                                    machine.prefix() + "/setup.lock"});
}

SetupRun runLauncher(const TempMachine& machine, const QStringList& arguments, int timeoutMs)
{
    const QString logPath = machine.root() + "/launcher.log";
    QFile::remove(logPath);
    const auto process =
        startProgram(binPath("corvsetup"), QStringList{"--prefix", machine.prefix(), "--log", logPath} + arguments);
    return finish(*process, logPath, timeoutMs);
}

QStringList SetupRun::boxes() const
{
    // A line ending in title "Install", text "Done" (type 0: OK) after "msgbox shown: type 64, "
    // gives "64|Install|Done". The text group is greedy and the bracketed part is tied to the
    // line's end, so quotes and brackets inside the text are kept.
    static const QRegularExpression shown(R"re(^msgbox shown: type (\d+), title "(.*)", text "(.*)" \(type \d+: [^()]*\)$)re");
    QStringList out;
    for (const QString& line : log) {
        const auto m = shown.match(line);
        if (m.hasMatch())
            out << m.captured(1) + '|' + m.captured(2) + '|' + m.captured(3);
    }
    return out;
}

QString SetupRun::lastBox() const
{
    const QStringList shown = boxes();
    if (shown.isEmpty()) {
        ADD_FAILURE() << "no box was shown; the log:\n" << log.join('\n').toStdString();
        return {};
    }
    return shown.last();
}

QStringList SetupRun::linesStartingWith(const QString& prefix) const
{
    QStringList out;
    for (const QString& line : log)
        if (line.startsWith(prefix))
            out << line;
    return out;
}

QStringList boxesAfterDisclaimer(const SetupRun& run)
{
    const QStringList boxes = run.boxes();
    EXPECT_FALSE(boxes.isEmpty());
    // EXPECT_FALSE records a failure but does not return, so first() needs this guard. A first box
    // that is not the disclaimer also fails the test, yet is still dropped from the result.
    if (boxes.isEmpty())
        return {};
    EXPECT_TRUE(boxes.first().startsWith("20|" + DisclaimerTitle + "|")) << boxes.first().toStdString();
    return boxes.mid(1);
}

QStringList listLines(const SetupRun& run)
{
    QStringList out;
    // Takes what lies between the first and the last quote, so quotes within an entry survive: 1
    // "a "b" c" gives a "b" c.
    for (const QString& line : run.linesStartingWith("control Install.List1 line "))
        out << line.section('"', 1, -2);
    return out;
}

bool SetupRun::logHas(const QString& text) const
{
    for (const QString& line : log)
        if (line.contains(text))
            return true;
    return false;
}

} // namespace corvtest
