// Installed files are on disk before the group that names them, and a kill
// at any moment of a write leaves a final name either as it was or complete:
// the system calls of a real run read with strace, processes killed with
// SIGKILL in the middle of a write, and the temporary names a killed run
// could leave removed by the next one.
#include "tests/support/boxes.h"
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/progmanctl.h"

#include "platform/dde/dde.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

using corvtest::AnswersUpToInstall;
using corvtest::readFile;
using corvtest::TempMachine;
using corvtest::writeFile;

namespace {

const QString InstallWithGroup = AnswersUpToInstall + "form Install type Txt_Dest c:\\apps\n"
                                                      "form Install click Cmd_Start\nalways msgbox * -> OK\n";

// Why strace cannot trace a child here, or "".
QString straceProblem()
{
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty())
        return "strace is not installed";
    const corvtest::ProgramRun probe = corvtest::runProgram(strace, {"-qq", "-o", "/dev/null", "true"});
    if (probe.exitCode != 0)
        return "strace cannot trace here (ptrace denied?): " + probe.standardError.trimmed();
    return {};
}

// The names of the files under `folder`, relative, that are temporary names.
QStringList temporaryNamesBelow(const QString& folder)
{
    static const QRegularExpression temporary(R"((^|/)(~CV[0-9a-f]{4}\.TMP|\..+\.[A-Za-z0-9]{6})$)");
    return corvtest::treeOf(folder).filter(temporary);
}

TEST(Durability, EveryInstalledFileIsSyncedBeforeTheFirstGroupCommand)
{
    if (const QString problem = straceProblem(); !problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    TempMachine machine;
    corvtest::ProgmanChild progman(machine);
    ASSERT_TRUE(progman.answers());
    const QString disk = corvtest::oneDiskOfBigFiles(machine, 3, 64 * 1024, 7, "file 1=big1.dat,Big;\r\n");
    const QString trace = machine.root() + "/strace.out";

    const corvtest::SetupRun run =
        corvtest::runSetup(machine, "A:\\", InstallWithGroup, disk, 60000,
                           {"strace", "-f", "-qq", "-s", "200", "-o", trace, "-e",
                            "trace=syncfs,fsync,fdatasync,linkat,renameat,renameat2,connect,write,sendto,sendmsg", "--"});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString() << run.log.join('\n').toStdString();
    ASSERT_FALSE(run.linesStartingWith("DDE execute ").isEmpty());

    const QStringList lines = QString::fromUtf8(readFile(trace)).split('\n');
    // The socket to Program Manager, and the first command sent on it.
    static const QRegularExpression connected(R"(^(\d+)\s+connect\((\d+), \{sa_family=AF_UNIX, sun_path=".*progman\.sock")");
    QSet<QString> sockets;
    qsizetype firstCommand = -1;
    for (qsizetype i = 0; i < lines.size() && firstCommand < 0; ++i) {
        if (const auto m = connected.match(lines[i]); m.hasMatch())
            sockets.insert(m.captured(1) + ':' + m.captured(2));
        static const QRegularExpression sent(R"(^(\d+)\s+(?:write|sendto|sendmsg)\((\d+), .*Group\()");
        if (const auto m = sent.match(lines[i]); m.hasMatch() && sockets.contains(m.captured(1) + ':' + m.captured(2)))
            firstCommand = i;
    }
    ASSERT_GE(firstCommand, 0) << "no group command on the socket:\n" << lines.join('\n').toStdString();
    const QStringList before = lines.mid(0, firstCommand);

    // Each installed file took its name (link or rename) before a sync of the
    // file system that came before the command.
    qsizetype lastSync = -1;
    for (qsizetype i = 0; i < before.size(); ++i)
        if (before[i].contains(QRegularExpression(R"(\s(syncfs|fsync)\(\d+\)\s+= 0)")))
            lastSync = i;
    for (int n = 1; n <= 3; ++n) {
        const QString name = QString("big%1.dat").arg(n);
        qsizetype placed = -1;
        for (qsizetype i = 0; i < before.size(); ++i)
            if (before[i].contains(QRegularExpression(R"(\s(linkat|renameat2?)\(.*")" + name + R"(".*\)\s+= 0)")))
                placed = i;
        ASSERT_GE(placed, 0) << name.toStdString() << " was not placed before the group command";
        EXPECT_GT(lastSync, placed) << name.toStdString() << " is not synced before the group command";
    }
    const qsizetype syncs = before.filter(QRegularExpression(R"(\ssyncfs\()")).size();
    EXPECT_EQ(syncs, 1) << "one syncfs for the one destination file system";
}

// The Program Manager child of `launcher` (strace), or 0.
qint64 childOf(qint64 parent)
{
    bool ok = false;
    const qint64 child =
        readFile(QString("/proc/%1/task/%1/children").arg(parent)).trimmed().split(' ').value(0).toLongLong(&ok);
    return ok ? child : 0;
}

// True when `pid` holds an unnamed file of `folder` open (O_TMPFILE: "#inode (deleted)").
bool holdsUnnamedFileIn(qint64 pid, const QString& folder)
{
    const QString fds = QString("/proc/%1/fd/").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(fds + fd).constData(), target, sizeof target);
        const QString name = n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QString();
        if (name.startsWith(folder + "/#") && name.endsWith(" (deleted)"))
            return true;
    }
    return false;
}

TEST(KilledWhileWriting, ASaveOfProgmanIniLeavesTheOldFileAndNoTemporaryName)
{
    if (const QString problem = straceProblem(); !problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    TempMachine machine;
    {
        corvtest::ProgmanChild first(machine);
        ASSERT_TRUE(first.answers());
        ASSERT_EQ(corvtest::sendToProgman("[CreateGroup(Old)]"), 0);
    }
    const QString windows = machine.driveC() + "/WINDOWS";
    const QByteArray progmanIni = readFile(windows + "/PROGMAN.INI");
    ASSERT_TRUE(progmanIni.contains("OLD.GRP")) << progmanIni.toStdString();

    // Program Manager's saves held in their fsync for long enough to be killed there.
    corvtest::ProgramOptions options;
    options.environment.insert("CORVANE_PREFIX", machine.prefix());
    auto traced = corvtest::startProgram("strace", {"-f", "-qq", "-o", "/dev/null", "-e", "inject=fsync:delay_enter=30000000",
                                                    corvtest::binPath("progman"), "--offscreen"},
                                         options);
    qint64 progman = 0;
    const QDeadlineTimer bound(30000);
    while (!(progman = childOf(traced->processId())) || !corv::progmanAnswers()) {
        ASSERT_FALSE(bound.hasExpired()) << "progman did not start under strace";
        QThread::msleep(20);
    }
    // The command waits for its answer, which never comes: it is sent from a thread of its own.
    std::unique_ptr<QThread> client(QThread::create([] { corvtest::sendToProgman("[CreateGroup(New)]"); }));
    client->start();
    while (!holdsUnnamedFileIn(progman, windows)) {
        ASSERT_FALSE(bound.hasExpired()) << "no save began";
        QThread::msleep(10);
    }
    ::kill(pid_t(progman), SIGKILL);
    traced->waitForFinished(10000);
    client->wait();

    EXPECT_EQ(readFile(windows + "/PROGMAN.INI"), progmanIni);
    EXPECT_EQ(temporaryNamesBelow(machine.prefix()), QStringList());
}

TEST(KilledWhileWriting, ANewInstalledFileIsCompleteOrAbsentAndTheNextRunLeavesNoTemporaryName)
{
    TempMachine machine;
    constexpr int Size = 32 * 1024 * 1024, Files = 8;
    const QString disk = corvtest::oneDiskOfBigFiles(machine, Files, Size, 5);
    const QString apps = machine.driveC() + "/apps";
    const QString start = AnswersUpToInstall + "form Install type Txt_Dest c:\\apps\nform Install click Option2\n"
                                               "form Install click Cmd_Start\n";
    const QString answers = start + "always msgbox * -> OK\n";
    const auto running = corvtest::startSetup(machine, "A:\\", answers, disk);
    const QDeadlineTimer bound(60000);
    while (!holdsUnnamedFileIn(running->processId(), apps)) {
        ASSERT_FALSE(running->waitForFinished(0)) << "the copies ended before the kill";
        ASSERT_FALSE(bound.hasExpired());
        QThread::usleep(200);
    }
    running->kill();
    ASSERT_TRUE(running->waitForFinished());

    QStringList complete;
    for (const QFileInfo& entry : QDir(apps).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                           QDir::NoDotAndDotDot)) {
        EXPECT_TRUE(QRegularExpression(R"(^big\d\.dat$)").match(entry.fileName()).hasMatch())
            << "left behind: " << entry.fileName().toStdString();
        EXPECT_EQ(entry.size(), Size) << entry.fileName().toStdString() << " is partial";
        complete << entry.fileName();
    }
    EXPECT_LT(complete.size(), Files) << "the kill came after the last copy";

    // What a kill between a link and its rename leaves: temporary names of
    // the user's, in the destination and among the machine's own files. One
    // a live writer holds stays.
    for (const QString& stale : {apps + "/~CV0a0a.TMP", machine.driveC() + "/WINDOWS/~CV0b0b.TMP",
                                 machine.driveC() + "/WINDOWS/.PROGMAN.INI.Ab12Cd", machine.prefix() + "/.drives.ini.xY34zW"})
        writeFile(stale, "half");
    writeFile(apps + "/~CV0c0c.TMP", "held");
    const int held = ::open(QFile::encodeName(apps + "/~CV0c0c.TMP").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const corvtest::SetupRun again = corvtest::runSetup(
        machine, "A:\\", start + "always form Warn key a\nalways msgbox * -> OK\n", disk);
    ::close(held);
    EXPECT_EQ(again.exitCode, 0) << again.log.join('\n').toStdString();
    EXPECT_EQ(temporaryNamesBelow(machine.prefix()), QStringList{"drive_c/apps/~CV0c0c.TMP"});
    EXPECT_EQ(QDir(apps).entryList(QDir::Files).size(), Files + 1);
}

} // namespace
