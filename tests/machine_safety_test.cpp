// The emulated machine as an unlucky or a hostile local user meets it: a full
// drive C:, prefixes that are a file, world-writable or another user's,
// folder names that would rewrite drives.ini, two installations at once, a
// pipe reading the launcher's output, and a log that cannot be written.
#include "tests/support/cases.h"
#include "tests/support/e2e.h"
#include "tests/support/otheruser.h"
#include "tests/support/errors.h"
#include "tests/support/files.h"
#include "tests/support/progmanctl.h"
#include "tests/support/smallfs.h"
#include "tests/support/wait.h"

#include "platform/machine/replacefile.h"
#include "platform/dde/dde.h"
#include "platform/base/errors.h"
#include "platform/machine/machine.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <functional>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

using corv::Machine;
using corvtest::AnswersUpToInstall;
using corvtest::binPath;
using corvtest::ProgramRun;
using corvtest::readFile;
using corvtest::runProgram;
using corvtest::SetupRun;
using corvtest::SmallFileSystem;
using corvtest::TempMachine;
using corvtest::writeFile;

namespace {

using corvtest::PrintTo; // the cases of its tables by name

// Writes zeros into `folder`/filler until the file system refuses more.
void fillUp(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder + "/filler").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed assertion leaves only this function, not the test that called it. Google Test's
    // fatal assertions also need a function returning void, which is why the filler is checked
    // here and nothing is returned.
    ASSERT_GE(fd, 0);
    // The big chunks take up nearly all the room quickly. A write may be short when space runs
    // out: it still counts as progress, and the call after it ends the loop with an error.
    const QByteArray chunk(64 * 1024, '\0');
    while (::write(fd, chunk.constData(), size_t(chunk.size())) > 0) {
    }
    // Single bytes then use up what a whole chunk could not, such as the rest of the last block.
    // Without this pass a small file might still fit, and the tests need the very next write to
    // fail.
    const QByteArray one(1, '\0');
    while (::write(fd, one.constData(), 1) > 0) {
    }
    ::close(fd);
}

// Permission bits of what `path` names, with the set-id and sticky bits but without the file type:
// a regular file's 0100640 gives 0640, a folder's 041777 gives 01777. A path that cannot be
// examined gives 0, so a missing file fails a comparison with any real mode.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A distribution of one disk: one file into the destination, one group item.
QString writeDistribution(const TempMachine& machine, const QString& folder = "disk1")
{
    // Each list is numbered from 1 and closed by EndMark, so [SystemFiles] is empty. Tests below
    // depend on these strings: the group is Corvane, its one item is Calendar, and the installed
    // file is cal.exe. Change one here and the expected Program Manager listing and the paths
    // checked after a run must change too.
    const QByteArray script = "[Def]\r\nprogramcapt=Safety\r\ndefdir=apps\r\nneedspace=0\r\ndefgroup=Corvane\r\n"
                              "[SystemFiles]\r\nfile 1=EndMark\r\n[Files]\r\nfile 1=cal.exe,cal.exe,1\r\nfile 2=EndMark\r\n"
                              "[GrpFiles]\r\nfile 1=cal.exe,Calendar;\r\nfile 2=EndMark\r\n";
    // The caller picks the folder's name, so that one test can lay out two separate disks in the
    // same temporary machine.
    return machine.makeFolder(folder, {{"install.inf", script}, {"cal.exe", "calendar program"}});
}

// Arguments for a run that asks nothing. `dest` takes the place of the script's own defdir, and
// the disk stays last because callers put further options in front of this list.
QStringList unattended(const QString& dest, const QString& disk)
{
    return {"--unattended", "--dest", dest, "--overwrite", "all", disk};
}

// Stops the Program Manager a launcher started for the machine, whatever the
// test's outcome.
struct ProgmanGuard {
    // Held by reference, so the guard must be declared after its machine. Locals are destroyed in
    // reverse order: the Program Manager is stopped while the machine's folders still exist.
    const TempMachine& machine;
    // Runs on an early return from a failed ASSERT too. EXPECT is used because Google Test's fatal
    // assertions cannot stand in a destructor.
    ~ProgmanGuard() { EXPECT_TRUE(corvtest::stopProgman(machine)); }
};

// --- writing machine files -----------------------------------------------------------

TEST(AtomicFile, AFullDiskLeavesTheOldFileWholeAndNoTemporaryFile)
{
    // A file system of its own gives a real "disk full" without touching the host's disk. Where it
    // cannot be mounted the test is skipped, not failed.
    SmallFileSystem fs(256 * 1024);
    if (!fs.mounted())
        GTEST_SKIP() << fs.reason().toStdString();
    const QString path = fs.path() + "/drives.ini";
    writeFile(path, "[Drives]\nc=/old\n");
    // Mode 0640 is neither 0600 nor 0644, the modes a newly made file commonly gets, so the check
    // at the end tells a kept mode from a default one.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    fillUp(fs.path());

    // The new content is far longer than the old and there is no room left for it, so the call has
    // to fail while the old file is still in place. It reports by its return value: the system's
    // reason on failure, an empty string on success.
    const QString error = corv::writeFileAtomically(path, QByteArray(8192, 'x'));

    EXPECT_TRUE(error.contains("No space left on device")) << error.toStdString();
    EXPECT_EQ(readFile(path), "[Drives]\nc=/old\n");
    // Hidden files are listed as well, so a leftover temporary file whose name starts with a dot
    // would show up as a third entry.
    EXPECT_EQ(QDir(fs.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"drives.ini", "filler"}));

    // With the filler gone the same call must succeed, which shows that the failed attempt left
    // nothing that blocks the next one.
    QFile::remove(fs.path() + "/filler");
    EXPECT_EQ(corv::writeFileAtomically(path, "[Drives]\nc=/new\n"), "");
    EXPECT_EQ(readFile(path), "[Drives]\nc=/new\n");
    EXPECT_EQ(modeOf(path), mode_t(0640)) << "the file keeps its permissions";
}

TEST(AtomicFile, AFileThatCannotBeWrittenIsRefusedWithTheReason)
{
    TempMachine machine;
    // Several levels are missing. The function reports this and does not create the parent folders
    // for the caller.
    const QString missingFolder = machine.root() + "/no/such/folder/x.ini";
    EXPECT_TRUE(corv::writeFileAtomically(missingFolder, "x").contains("No such file or directory"));
    EXPECT_FALSE(QFileInfo::exists(missingFolder));
}

TEST(FullDriveC, TheGroupIsRefusedAndEveryOtherGroupStaysWhole)
{
    SmallFileSystem fs(512 * 1024);
    if (!fs.mounted())
        GTEST_SKIP() << fs.reason().toStdString();
    TempMachine machine;
    // Only C: lies on the small file system. The program is installed to D:, which has room, so
    // copying cal.exe succeeds and the run first fails where the group has to be stored under
    // C:\WINDOWS.
    machine.mapDrive('C', {fs.path()});
    machine.mapDrive('D', {machine.makeFolder("drive_d", {})});
    ProgmanGuard guard{machine};
    // Started while there is still room, so that it can write its own files and the Main group
    // before the disk fills up.
    ASSERT_TRUE(corv::ensureProgmanRunning(binPath("progman")));
    {
        // The block ends this conversation before the launcher opens its own.
        corv::DdeConversation conversation;
        conversation.open("PROGMAN", "PROGMAN", 50);
        // The second item gives no title. The listing at the end shows it as "x", the file's name
        // without its extension.
        conversation.execute("[CreateGroup(Main)][AddItem(c:\\dos\\edit.exe,Editor)][AddItem(c:\\dos\\x.exe)]", 50);
    }
    const QString windows = fs.path() + "/WINDOWS";
    // Both files are read before the disk is filled and compared byte for byte after the failed
    // run. The check for "Editor" makes sure the snapshot holds real content; two missing files
    // would otherwise compare equal.
    const QByteArray progmanIni = readFile(windows + "/PROGMAN.INI");
    const QByteArray mainGroup = readFile(windows + "/MAIN.GRP");
    ASSERT_TRUE(mainGroup.contains("Editor"));
    fillUp(fs.path());

    const SetupRun run = corvtest::runLauncher(machine, unattended("d:\\apps", writeDistribution(machine)));

    EXPECT_EQ(run.exitCode, 5) << run.standardError.toStdString();
    EXPECT_TRUE(run.boxes().contains("16|Corvane|Installation Error on creating Program Manager Group!"))
        << run.boxes().join('\n').toStdString();
    EXPECT_FALSE(run.boxes().contains("64|Corvane|Installation succesfull!"));
    // The box carries only a general message, so the log has to hold the system's own reason for
    // whoever looks into the failure.
    EXPECT_FALSE(run.linesStartingWith("Program Manager's reason: ").filter("No space left on device").isEmpty())
        << run.log.join('\n').toStdString();
    EXPECT_EQ(readFile(windows + "/PROGMAN.INI"), progmanIni);
    EXPECT_EQ(readFile(windows + "/MAIN.GRP"), mainGroup);
    // Main still has its two items and no Corvane group is listed, so the refused group leaves no
    // half-made entry behind.
    EXPECT_EQ(corvtest::progmanListing(machine), "Group\tMain\nItem\tc:\\dos\\edit.exe\tEditor\t\t0\n"
                                                 "Item\tc:\\dos\\x.exe\tx\t\t0\n");
}

TEST(FullPrefix, InsertingADiskFailsAndKeepsTheDriveMap)
{
    // Here the prefix itself lies on the small file system, while both disks are in the ordinary
    // temporary folder. Only writing the prefix can run out of room.
    SmallFileSystem fs(256 * 1024);
    if (!fs.mounted())
        GTEST_SKIP() << fs.reason().toStdString();
    TempMachine machine;
    const QString prefix = fs.path() + "/prefix";
    const QString disk1 = machine.makeFolder("disk1", {}), disk2 = machine.makeFolder("disk2", {});
    // The first insert has room: it creates the prefix and maps A: to disk1. This gives the second
    // one an existing map to lose.
    const ProgramRun first = runProgram(binPath("corvsetup"), {"insert", "--prefix", prefix, disk1});
    ASSERT_EQ(first.exitCode, 0) << first.standardError.toStdString();
    const QByteArray drives = readFile(prefix + "/drives.ini");
    ASSERT_TRUE(drives.contains("a=" + disk1.toUtf8()));
    fillUp(fs.path());

    const ProgramRun second = runProgram(binPath("corvsetup"), {"insert", "--prefix", prefix, disk2});

    EXPECT_NE(second.exitCode, 0);
    EXPECT_TRUE(second.standardError.contains("No space left on device")) << second.standardError.toStdString();
    // Equal bytes mean that A: still names disk1: the failed insert neither emptied the map nor
    // switched it halfway.
    EXPECT_EQ(readFile(prefix + "/drives.ini"), drives);
}

// --- prefixes ------------------------------------------------------------------------

// A second local user for the whole suite: a prefix of theirs must be refused.
using corvtest::OtherUser;

// One way a prefix can be unacceptable. `make` builds it at the given path and returns true only
// when every step worked, so a case that could not be set up stops the test instead of passing for
// the wrong reason.
struct PrefixCase {
    const char* name;
    const char* refusal;        // in every program's message
    std::function<bool(const QString& prefix, const OtherUser& other)> make;
    // Compared with modeOf's result after all the runs, in the file case as well, which expects
    // the 0600 it was given.
    mode_t modeAfter;           // 0: not a folder
};

class RefusedPrefix : public ::testing::TestWithParam<PrefixCase> {
protected:
    // Built once before the first case and shared by all of them, hence static; the matching
    // teardown owns the deletion.
    static void SetUpTestSuite() { other = new OtherUser; }
    static void TearDownTestSuite() { delete other; }
    static OtherUser* other;
};
OtherUser* RefusedPrefix::other = nullptr;

TEST_P(RefusedPrefix, IsRefusedByEveryProgramAndLeftAsItWas)
{
    TempMachine machine;
    const QString prefix = machine.root() + "/theirs";
    // The case is recognised by its name, so renaming it in the table below means renaming it
    // here. Only this case needs the second user; the others run even where none is available.
    if (QString(GetParam().name) == "OfAnotherUser" && !other->available())
        GTEST_SKIP() << other->reason().toStdString();
    ASSERT_TRUE(GetParam().make(prefix, *other));
    const QString disk = writeDistribution(machine);
    corvtest::ProgramOptions withPrefix;
    // The setup program corv_ins is given no --prefix below and learns of the folder only through
    // this variable. The other programs get the same folder both ways.
    withPrefix.environment.insert("CORVANE_PREFIX", prefix);

    // Each way in that could use the prefix: a whole installation, inserting a disk, the setup
    // program started directly, and the Program Manager both listing and staying open.
    const struct {
        QString program;
        QStringList arguments;
    } runs[] = {
        {"corvsetup", QStringList{"--prefix", prefix} + unattended("c:\\apps", disk)},
        {"corvsetup", {"insert", "--prefix", prefix, disk}},
        {"corv_ins", {"A:\\"}},
        {"progman", {"--prefix", prefix, "--list"}},
        {"progman", {"--prefix", prefix, "--offscreen"}},
    };
    for (const auto& r : runs) {
        // The time limit matters for the programs that would stay open: one that accepted the
        // prefix and kept running shows up as not finished.
        const ProgramRun run = runProgram(binPath(r.program), r.arguments, withPrefix, 30000);
        EXPECT_TRUE(run.finished) << r.program.toStdString();
        EXPECT_EQ(run.exitCode, 1) << r.program.toStdString() << ": " << run.standardError.toStdString();
        // The message has to name the folder and then the reason, for example "<root>/theirs is
        // not a folder".
        EXPECT_TRUE(run.standardError.contains(prefix + ' ' + GetParam().refusal))
            << r.program.toStdString() << ": " << run.standardError.toStdString();
    }
    // A refusal must come before any change: the mode is not corrected, and neither a drive map
    // nor a socket is left in the folder.
    EXPECT_EQ(modeOf(prefix), GetParam().modeAfter);
    EXPECT_FALSE(QFileInfo::exists(prefix + "/drives.ini"));
    EXPECT_FALSE(QFileInfo::exists(prefix + "/progman.sock"));
}

// Makes a folder with exactly `mode`. The umask cuts down what mkdir is asked for, so 0777 under a
// umask of 022 would become 0755; chmod is not subject to it. An existing path makes mkdir fail,
// and the result is then false.
bool makeFolder(const QString& path, mode_t mode)
{
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, RefusedPrefix,
    ::testing::Values(
        PrefixCase{"AFile", "is not a folder",
                   [](const QString& p, const OtherUser&) {
                       // The file belongs to the user and has mode 0600, so neither its owner nor
                       // its permissions can be the ground for refusal, only that it is no folder.
                       QFile f(p);
                       return f.open(QIODevice::WriteOnly) && f.write("x") == 1 &&
                              f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                   },
                   0600},
        PrefixCase{"WorldWritable", "can be written by other users (mode 0777)",
                   [](const QString& p, const OtherUser&) { return makeFolder(p, 0777); }, 0777},
        PrefixCase{"ATmpStandIn", "can be written by other users (mode 1777)",
                   [](const QString& p, const OtherUser&) { return makeFolder(p, 01777); }, 01777},
        PrefixCase{"GroupWritable", "can be written by other users (mode 0770)",
                   [](const QString& p, const OtherUser&) { return makeFolder(p, 0770); }, 0770},
        PrefixCase{"OfAnotherUser", "belongs to another user",
                   [](const QString& p, const OtherUser& other) {
                       // Mode 0755 lets nobody but the owner write. The refusal can then come only
                       // from the owner, not from the rule on folders that others may write.
                       return makeFolder(p, 0755) && other.give(p) &&
                              ::chmod(QFile::encodeName(p).constData(), 0755) == 0;
                   },
                   0755}),
    corvtest::CaseName());

TEST(Prefix, AMissingOneIsCreatedForTheUserOnlyAndAnOwnOneIsLeftAsItIs)
{
    TempMachine machine;
    // Three levels are missing. Each of them must be closed to other users, not just the last.
    const QString fresh = machine.root() + "/new/levels/prefix";
    Machine::instance().boot(fresh);
    EXPECT_EQ(modeOf(machine.root() + "/new"), mode_t(0700));
    EXPECT_EQ(modeOf(machine.root() + "/new/levels"), mode_t(0700));
    EXPECT_EQ(modeOf(fresh), mode_t(0700));
    EXPECT_TRUE(QFileInfo(fresh + "/drives.ini").isFile());

    const QString own = machine.root() + "/own";
    // Others may read this folder but not write to it, which is accepted: only write permission
    // for group or others leads to a refusal, as with 0770 above. The mode is not tightened to
    // 0700 either.
    ASSERT_TRUE(makeFolder(own, 0755));
    Machine::instance().boot(own);
    EXPECT_EQ(modeOf(own), mode_t(0755));
    EXPECT_TRUE(QFileInfo(own + "/drives.ini").isFile());
}

// --- folder names --------------------------------------------------------------------

TEST(FolderNames, ALineBreakOrASemicolonCannotRewriteTheDriveMap)
{
    TempMachine machine;
    const QString real = machine.makeFolder("real", {});
    machine.mapDrive('A', {real});
    // Taken once A: is mapped, so it is the exact content that each refused name below must leave
    // unchanged.
    const QByteArray drives = readFile(machine.prefix() + "/drives.ini");
    const QString evil = machine.makeFolder("escape", {});
    // Written as it stands, "disk\nc=<folder>" would end the line for A: and begin one that maps
    // C: to a folder of the name's choosing. `evil` is a full path, so each name also contains
    // slashes and becomes a chain of nested folders.
    const QStringList names = {"disk\nc=" + evil, "disk\rc=" + evil, "disk;" + evil};
    for (const QString& name : names) {
        const QString folder = machine.makeFolder(name, {{"install.inf", "[Def]\r\n"}});
        // The folder really exists, so a refusal is due to its name and not to a missing disk.
        ASSERT_TRUE(QFileInfo(folder).isDir());
        // The same name goes in by all three ways: the call inside the process, then the insert
        // command, then a full installation.
        EXPECT_EQ(corvtest::errorOf([&] { Machine::instance().mapDrive('A', {folder}); }), corv::ErrBadFileName);
        for (const QStringList& arguments : {QStringList{"insert", "--prefix", machine.prefix(), folder},
                                             QStringList{"--prefix", machine.prefix(), folder}}) {
            const ProgramRun run = runProgram(binPath("corvsetup"), arguments);
            EXPECT_EQ(run.exitCode, 2) << run.standardError.toStdString();
            EXPECT_TRUE(run.standardError.contains("may hold no line break and no ';'")) << run.standardError.toStdString();
        }
        EXPECT_EQ(readFile(machine.prefix() + "/drives.ini"), drives);
    }
    // C: still has its single, original folder, so nothing has been added to it or put in its
    // place.
    EXPECT_EQ(Machine::instance().driveFolders('C'), QStringList{machine.driveC()});
}

// --- one installation at a time ------------------------------------------------------

std::unique_ptr<QProcess> startLauncher(const TempMachine& machine, const QStringList& arguments)
{
    // Returns without waiting, so that the caller can have two programs running at once. The
    // caller owns the process.
    return corvtest::startProgram(binPath("corvsetup"), QStringList{"--prefix", machine.prefix()} + arguments);
}

TEST(RunLock, OfTwoInstallationsStartedTogetherTheSecondIsRefusedNamingTheFirst)
{
    TempMachine machine;
    ProgmanGuard guard{machine};
    const QString one = writeDistribution(machine, "one"), two = writeDistribution(machine, "two");
    auto first = startLauncher(machine, unattended("c:\\one", one));
    auto second = startLauncher(machine, unattended("c:\\two", two));
    ASSERT_TRUE(first->waitForStarted() && second->waitForStarted());
    // Read while both still count as running: QProcess gives 0 as the process id once it has
    // noticed the end.
    const qint64 firstPid = first->processId(), secondPid = second->processId();
    ASSERT_TRUE(first->waitForFinished(120000) && second->waitForFinished(120000));

    // Which of the two gets the lock is up to the scheduler, so the roles are sorted out by exit
    // code. If neither ended with 7, the second is taken as the refused one and the checks below
    // fail.
    QProcess* refused = first->exitCode() == 7 ? first.get() : second.get();
    QProcess* ran = refused == first.get() ? second.get() : first.get();
    EXPECT_EQ(ran->exitCode(), 0) << ran->readAllStandardError().toStdString();
    EXPECT_EQ(refused->exitCode(), 7);
    const QString message = QString::fromLocal8Bit(refused->readAllStandardError());
    // The holder is the launcher that ran, or its setup program once that
    // has taken the lock over.
    const QString holder = QString("(corvsetup process %1|corv_ins process \\d+)")
                               .arg(ran == first.get() ? firstPid : secondPid);
    EXPECT_TRUE(QRegularExpression("another installation is running on the prefix " +
                                   QRegularExpression::escape(machine.prefix()) + " \\(" + holder + "\\)")
                    .match(message)
                    .hasMatch())
        << message.toStdString();
    // Each installation had its own destination, so the files show that exactly one did its work
    // and the refused one copied nothing.
    const bool firstRan = ran == first.get();
    EXPECT_EQ(QFileInfo::exists(machine.driveC() + "/one/cal.exe"), firstRan);
    EXPECT_EQ(QFileInfo::exists(machine.driveC() + "/two/cal.exe"), !firstRan);

    // The Program Manager the first run started holds no lock: the next run goes ahead.
    ASSERT_TRUE(corv::progmanAnswers());
    const SetupRun again = corvtest::runLauncher(machine, unattended("c:\\three", one));
    EXPECT_EQ(again.exitCode, 0) << again.standardError.toStdString();
}

TEST(RunLock, TheSetupProgramStartedByHandIsRefusedWhileALauncherRuns)
{
    TempMachine machine;
    ProgmanGuard guard{machine};
    const QString disk = writeDistribution(machine);
    auto launcher = startLauncher(machine, unattended("c:\\one", disk));
    ASSERT_TRUE(launcher->waitForStarted());
    // The launcher's setup program, which inherited the lock, names itself
    // as the holder; it is then held still, lock and all.
    const QString lockFile = machine.prefix() + "/setup.lock";
    qint64 setup = 0;
    ASSERT_TRUE(corvtest::waitUntil(
        [&] {
            bool ok = false;
            // The kernel lists the children as numbers separated by blanks. The conversion
            // succeeds only for exactly one child; none, or several, gives ok == false and the
            // wait goes on. The pid must also stand in the lock file, which shows that the child
            // has taken the lock over.
            setup = readFile(QString("/proc/%1/task/%1/children").arg(launcher->processId())).trimmed().toLongLong(&ok);
            return ok && setup > 0 && readFile(lockFile) == "corv_ins process " + QByteArray::number(setup) + '\n';
        },
        20s, "the launcher's setup program names itself in the lock"));
    ::kill(pid_t(setup), SIGSTOP);

    // With the holder stopped, the lock cannot be released in the middle of this run, so the
    // result does not depend on timing.
    const SetupRun byHand = corvtest::runSetup(machine, "A:\\", AnswersUpToInstall, disk);

    EXPECT_EQ(byHand.exitCode, 7);
    EXPECT_TRUE(byHand.standardError.contains("(corv_ins process " + QString::number(setup) + ")"))
        << byHand.standardError.toStdString();
    EXPECT_TRUE(byHand.log.isEmpty()) << "refused before anything, its log included";
    // The launcher's setup program first, or it would live on.
    ::kill(pid_t(setup), SIGKILL);
    // The wait collects the launcher before its QProcess object is destroyed and before the guard
    // and the temporary machine follow.
    launcher->kill();
    launcher->waitForFinished();
}

// --- Program Manager and silent clients ---------------------------------------------

TEST(SilentClients, HoldNoConversationAnInstallationNeeds)
{
    TempMachine machine;
    ProgmanGuard guard{machine};
    ASSERT_TRUE(corv::ensureProgmanRunning(binPath("progman")));
    // Twenty clients that open a conversation and say no more, and five that
    // connect and never name a topic.
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < 25; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(corv::progmanSocketPath());
        ASSERT_TRUE(socket->waitForConnected(5000));
        if (i < 20) {
            // The length is given because the data contains a zero byte, at which a plain C string
            // would end: 7 + 1 + 7 = 15 bytes.
            socket->write(corv::ddewire::encode(corv::ddewire::Initiate, QByteArray("PROGMAN\0PROGMAN", 15)));
            ASSERT_TRUE(socket->waitForBytesWritten(5000));
            // Once the answer is in, the server has dealt with this client, so the twenty
            // conversations are really open when the launcher starts.
            ASSERT_TRUE(socket->waitForReadyRead(5000)) << "client " << i << " got no answer to its Initiate";
        }
        // Keeping the sockets in the vector keeps the connections open until the test ends.
        silent.push_back(std::move(socket));
    }

    const SetupRun run = corvtest::runLauncher(machine, unattended("c:\\apps", writeDistribution(machine)));

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_TRUE(run.boxes().contains("64|Corvane|Installation succesfull!")) << run.log.join('\n').toStdString();
    EXPECT_EQ(run.linesStartingWith("DDE execute ").filter(": acknowledged").size(), 2); // CreateGroup, AddItem
    EXPECT_EQ(corvtest::progmanListing(machine), "Group\tCorvane\nItem\tc:\\apps\\cal.exe\tCalendar\t\t0\n");
    // Clients 20 to 24 sent nothing at all. The server has to close these itself, unlike the
    // twenty that did name a topic.
    for (int i = 20; i < 25; ++i)
        EXPECT_TRUE(silent[i]->waitForDisconnected(10000)) << "a client that never names a topic is dropped";
    // One silent a while after its Initiate is still served when it speaks.
    silent[0]->readAll();
    // The answer to the Initiate has been read off first, so that the next read holds the Ack
    // alone and can be compared as a whole.
    silent[0]->write(corv::ddewire::encode(corv::ddewire::Execute, "[ShowGroup(Corvane)]"));
    ASSERT_TRUE(silent[0]->waitForReadyRead(10000));
    EXPECT_EQ(silent[0]->readAll(), corv::ddewire::encode(corv::ddewire::Ack));
}

// --- the caller's terminal and the log -------------------------------------------------

TEST(Launcher, ALogThatFillsUpIsReportedAndFailsTheRun)
{
    // This device can be opened like any file but refuses each write with "No space left on
    // device", so the failure comes while logging and not on opening.
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "this machine has no /dev/full";
    TempMachine machine;
    ProgmanGuard guard{machine};
    const QString disk = writeDistribution(machine);
    const ProgramRun run = runProgram(binPath("corvsetup"), QStringList{"--prefix", machine.prefix(), "--log", "/dev/full"} +
                                                              unattended("c:\\apps", disk));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.contains("the log /dev/full cannot be written (No space left on device)"))
        << run.standardError.toStdString();

    // The other way for a log to fail: its folder does not exist, so it cannot even be opened. The
    // exit code is the same, the message is another.
    const ProgramRun unwritable = runProgram(
        binPath("corvsetup"), QStringList{"--prefix", machine.prefix(), "--log", machine.root() + "/no/such/folder/log"} +
                                  unattended("c:\\apps", disk));
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.standardError.contains("cannot write the log")) << unwritable.standardError.toStdString();
}

} // namespace
