// Closing the install window through the window manager while its run copies
// files: the program ends at once as a confirmed Cancel does, with nothing
// written, sent or shown after the close, and nothing left running.
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/qtprint.h"
#include "tests/support/wait.h"
#include "tests/support/xdesktop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

using corvtest::AnswersUpToInstall;
using corvtest::readFile;
using corvtest::writeFile;

namespace {

constexpr int FileSize = 8 * 1024 * 1024, FileCount = 24;

// A distribution of FileCount files of several MiB each, installed into
// c:\apps with a program group.
QString writeDistribution(const corvtest::TempMachine& machine)
{
    return corvtest::oneDiskOfBigFiles(machine, FileCount, FileSize, 7, "[GrpFiles]\r\nfile 1=big1.dat,Big;\r\nfile 2=EndMark\r\n");
}

// Processes whose environment names the machine's prefix: the program and
// anything it started.
QStringList processesOfPrefix(const QString& prefix)
{
    QStringList found;
    const QByteArray needle = "CORVANE_PREFIX=" + QFile::encodeName(prefix) + '\0';
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs))
        if (pid.toInt() > 0 && readFile("/proc/" + pid + "/environ").contains(needle))
            found << pid;
    return found;
}

TEST(InstallWindowClose, DuringTheCopiesEndsTheProgramAsACancelWithNothingAfterIt)
{
    corvtest::XDesktop x;
    if (const QString reason = x.start(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const corvtest::TempMachine machine;
    const QString disk = writeDistribution(machine);
    const QString apps = machine.driveC() + "/apps";

    const auto running = corvtest::startSetupOnDisplay(
        machine, "A:\\",
        AnswersUpToInstall + "form Install type Txt_Dest c:\\apps\nform Install click Cmd_Start\n"
                                       "always msgbox * -> OK\n",
        disk, x.display());
    QProcess& setup = *running;
    const qint64 pid = setup.processId();

    // Held still in the middle of a copy, the program gets the window
    // manager's close request as a user's Alt+F4 makes it.
    const QDeadlineTimer bound(60000);
    while (!corvtest::isWritingInto(pid, apps)) {
        ASSERT_FALSE(setup.waitForFinished(0)) << "the copies ended before the close";
        ASSERT_FALSE(bound.hasExpired());
        QThread::usleep(200);
    }
    ::kill(pid_t(pid), SIGSTOP);
    const xcb_window_t window = x.window("Install");
    bool activated = false, handled = false;
    if (window) {
        activated = x.activate(window);
        x.xdotool({"key", "--clearmodifiers", "alt+F4"});
        // The window manager turns the key into its close request while the
        // program is held: a request that came only after the copies would
        // find no run to end.
        handled = x.syncWindowManager();
    }
    ::kill(pid_t(pid), SIGCONT);
    ASSERT_NE(window, 0u) << "no window titled Install on " << x.display().toStdString();
    ASSERT_TRUE(activated);
    ASSERT_TRUE(handled) << "the window manager did not answer";

    ASSERT_TRUE(setup.waitForFinished(60000)) << readFile(corvtest::setupLogPath(machine)).toStdString();
    EXPECT_EQ(setup.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(setup.exitCode(), 3);
    // Built with the sanitizers, the program reports what they found here.
    const QString errors = QString::fromLocal8Bit(setup.readAllStandardError());
    EXPECT_FALSE(errors.contains("Sanitizer") || errors.contains("runtime error:")) << errors.toStdString();

    QStringList log;
    for (const QString& line : QString::fromUtf8(readFile(corvtest::setupLogPath(machine))).split('\n', Qt::SkipEmptyParts))
        log << line.mid(24);
    const qsizetype closed = log.indexOf("install window closed during the run: the installation is cancelled");
    ASSERT_GE(closed, 0) << log.join('\n').toStdString();
    EXPECT_EQ(log.mid(closed + 1), QStringList{"end: exit status 3 (cancelled)"});
    EXPECT_TRUE(log.filter("DDE").isEmpty());
    EXPECT_TRUE(log.filter("msgbox shown: type 64, title \"Install\"").isEmpty());

    // The files installed are those logged before the close, complete; no
    // temporary file and nothing in the Windows directory.
    const qsizetype installed = log.mid(0, closed).filter("file installed: ").size();
    EXPECT_LT(installed, FileCount);
    const QStringList inApps = QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_EQ(inApps.size(), installed) << inApps.join(' ').toStdString();
    for (const QString& name : inApps)
        EXPECT_EQ(QFileInfo(apps + '/' + name).size(), FileSize) << name.toStdString();
    QDirIterator windows(machine.driveC() + "/WINDOWS", QDir::Files | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    EXPECT_FALSE(windows.hasNext()) << "written into the Windows directory: " << windows.next().toStdString();

    int searched = -1;
    x.xdotool({"search", "--name", "^(Install|Corvane Setup)$"}, &searched);
    EXPECT_NE(searched, 0) << "a window of the program is still there";
    EXPECT_EQ(processesOfPrefix(machine.prefix()), QStringList{});
}

} // namespace
