// The prefix as every program finds it and trusts it: the folders above it,
// the symbolic links on the way, an environment that names none, a run lock
// that cannot be taken, a launcher killed while its setup program runs, and
// a prefix too long for a socket's address.
#include "tests/support/cases.h"
#include "tests/support/e2e.h"
#include "tests/support/errors.h"
#include "tests/support/files.h"
#include "tests/support/otheruser.h"
#include "tests/support/progmanctl.h"
#include "tests/support/qtprint.h"
#include "tests/support/program.h"
#include "tests/support/wait.h"

#include "platform/base/errors.h"
#include "platform/machine/machine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

using corv::Machine;
using corvtest::binPath;
using corvtest::OtherUser;
using corvtest::ProgramOptions;
using corvtest::ProgramRun;
using corvtest::readFile;
using corvtest::runProgram;
using corvtest::TempMachine;

namespace {

using corvtest::PrintTo; // the cases of its tables by name

// System calls take bytes, not QString, so the path goes through Qt's file name encoding. The
// callers take constData() of the temporary within the same call, which is as long as those bytes
// live.
QByteArray host(const QString& path) { return QFile::encodeName(path); }

bool makeFolder(const QString& path, mode_t mode)
{
    // The umask takes bits away from the mode given to mkdir but not from that given to chmod,
    // hence the two steps. With a umask of 022 a plain mkdir with 0777 would give 0755, and the
    // group-writable and world-writable cases would test nothing. A folder that already exists
    // makes mkdir fail and gives false.
    return ::mkdir(host(path).constData(), 0700) == 0 && ::chmod(host(path).constData(), mode) == 0;
}

bool makeLink(const QString& target, const QString& link)
{
    // symlink stores the target as text and does not look whether it exists. A relative target is
    // later resolved from the folder that holds the link, so "real" in root leads to root/real.
    return ::symlink(host(target).constData(), host(link).constData()) == 0;
}

// A distribution of one disk: one file, one group item.
QString writeDistribution(const TempMachine& machine, const QString& folder = "disk1")
{
    // Later checks rest on these values: cal.exe is looked for below drive C, while Corvane and
    // Calendar must turn up as group and item in Program Manager's listing.
    const QByteArray script = "[Def]\r\nprogramcapt=Prefix\r\ndefdir=apps\r\nneedspace=0\r\ndefgroup=Corvane\r\n"
                              "[SystemFiles]\r\nfile 1=EndMark\r\n[Files]\r\nfile 1=cal.exe,cal.exe,1\r\nfile 2=EndMark\r\n"
                              "[GrpFiles]\r\nfile 1=cal.exe,Calendar;\r\nfile 2=EndMark\r\n";
    return machine.makeFolder(folder, {{"install.inf", script}, {"cal.exe", "calendar program"}});
}

QStringList unattended(const QString& disk) { return {"--unattended", "--dest", "c:\\apps", disk}; }

// The message that Machine::boot raises for `prefix`, "" when it boots.
QString bootRefusal(const QString& prefix)
{
    // The machine is one object for the whole process, so after a successful boot it stays on
    // `prefix`, and the callers read its state through Machine::instance(). Only
    // corv::RuntimeError becomes text here; another exception goes through and fails the test.
    try {
        Machine::instance().boot(prefix);
        return {};
    } catch (const corv::RuntimeError& e) {
        return e.detail();
    }
}

// --- the folders above the prefix and the links on the way --------------------------

struct TrustCase {
    const char* name;
    // Builds the case under `root` (the test's own 0700 folder) and returns
    // the prefix to name; `fault` is set to the folder or link at fault.
    std::function<QString(const QString& root, const OtherUser& other, QString& fault)> make;
    const char* refusal; // after the folder at fault in the message; nullptr: trusted
    // True for the cases that give a folder or link away. They are skipped where the second user
    // is not available.
    bool needsOtherUser = false;
};

class PrefixTrust : public ::testing::TestWithParam<TrustCase> {
protected:
    // GoogleTest calls this once before the first case of the suite, so the cases share one
    // OtherUser instead of setting it up each time.
    static void SetUpTestSuite() { other = new OtherUser; }
    static void TearDownTestSuite() { delete other; }
    static OtherUser* other;
};
OtherUser* PrefixTrust::other = nullptr;

TEST_P(PrefixTrust, EveryProgramRefusesAnUntrustedOneNamingTheFolderAtFault)
{
    const TrustCase& c = GetParam();
    if (c.needsOtherUser && !other->available())
        GTEST_SKIP() << other->reason().toStdString();
    TempMachine machine;
    const QString disk = writeDistribution(machine);
    QString fault;
    const QString prefix = c.make(machine.root(), *other, fault);
    // The lambdas return an empty path when a step of building the case fails. Stopping here keeps
    // such a failure from being taken for a refusal by the programs.
    ASSERT_FALSE(prefix.isEmpty());

    // The boot inside the test process comes first. For a trusted prefix it is the whole test; for
    // a refused one the same message is then expected from the three programs.
    const QString refused = bootRefusal(prefix);
    if (!c.refusal) {
        EXPECT_EQ(refused, "");
        // In the case of two links, root/second leads to root/first/p and root/first to real, so
        // the machine must report root/real/p and not the name it was given.
        EXPECT_EQ(Machine::instance().prefix(), QFileInfo(prefix).canonicalFilePath()) << "links resolved once";
        return;
    }
    // The folder at fault stands directly before the fixed text, as in root/shared followed by "
    // above the prefix ". Looking for the two as one string shows that the right folder is named,
    // not merely that something was refused.
    EXPECT_TRUE(refused.contains(fault + c.refusal)) << refused.toStdString();
    ProgramOptions withPrefix;
    withPrefix.environment.insert("CORVANE_PREFIX", prefix);
    for (const auto& [program, arguments] : std::initializer_list<std::pair<QString, QStringList>>{
             {"corvsetup", unattended(disk)}, {"corv_ins", {"A:\\"}}, {"progman", {"--list"}}}) {
        const ProgramRun run = runProgram(binPath(program), arguments, withPrefix, 30000);
        EXPECT_EQ(run.exitCode, 1) << program.toStdString() << ": " << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.contains(fault + c.refusal))
            << program.toStdString() << ": " << run.standardError.toStdString();
    }
    // A refusal must come before anything is written. The path is resolved first because the
    // prefix may be a link; it exists in these cases, which matters since canonicalFilePath gives
    // an empty string for a missing path.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(prefix).canonicalFilePath() + "/drives.ini"));
}

// Each lambda builds its folders in a chain of && that ends at the first failure. The cases differ
// from a trusted prefix in one point, so the refusal can be put down to that point.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, PrefixTrust,
    ::testing::Values(
        TrustCase{"UnderAGroupWritableFolder",
                  [](const QString& root, const OtherUser&, QString& fault) {
                      fault = root + "/shared";
                      return makeFolder(fault, 0770) && makeFolder(fault + "/p", 0700) ? fault + "/p" : QString();
                  },
                  " above the prefix "},
        TrustCase{"UnderAWorldWritableFolderNotSticky",
                  [](const QString& root, const OtherUser&, QString& fault) {
                      // The open folder is two levels above the prefix, with a private one
                      // between. Looking at the direct parent alone would miss it.
                      fault = root + "/open";
                      return makeFolder(fault, 0777) && makeFolder(fault + "/deeper", 0700) &&
                                     makeFolder(fault + "/deeper/p", 0700)
                                 ? fault + "/deeper/p"
                                 : QString();
                  },
                  " above the prefix "},
        TrustCase{"UnderAFolderOfAnotherUser",
                  [](const QString& root, const OtherUser& other, QString& fault) {
                      // The inner folder is made while the outer one still belongs to the test's
                      // user. The mode is set once more after the change of owner, so that 0755
                      // holds and the owner is the only thing wrong.
                      fault = root + "/theirs";
                      return makeFolder(fault, 0755) && makeFolder(fault + "/p", 0700) && other.give(fault) &&
                                     ::chmod(host(fault).constData(), 0755) == 0
                                 ? fault + "/p"
                                 : QString();
                  },
                  " above the prefix ", true},
        TrustCase{"ThroughALinkOfAnotherUser",
                  [](const QString& root, const OtherUser& other, QString& fault) {
                      // lchown changes the owner of the link itself, where chown would follow it
                      // and change the folder "mine". That folder stays private and owned by the
                      // test's user, so the refusal can only come from the link.
                      fault = root + "/link";
                      return makeFolder(root + "/mine", 0700) && makeLink(root + "/mine", fault) &&
                                     ::lchown(host(fault).constData(), other.uid(), other.gid()) == 0
                                 ? fault
                                 : QString();
                  },
                  ", which belongs to another user", true},
        TrustCase{"ThroughAnOwnLinkIntoAGroupWritableFolder",
                  [](const QString& root, const OtherUser&, QString& fault) {
                      // The link and the folder it lies in are in order; the group-writable folder
                      // is met only on the way the link leads to. The folders above the resolved
                      // path therefore count as well.
                      fault = root + "/shared";
                      return makeFolder(fault, 0770) && makeFolder(fault + "/p", 0700) &&
                                     makeLink(fault + "/p", root + "/link")
                                 ? root + "/link"
                                 : QString();
                  },
                  " above the prefix "},
        TrustCase{"UnderAStickyWorldWritableFolder",
                  [](const QString& root, const OtherUser&, QString&) {
                      // In a sticky folder, as /tmp is, users cannot rename or remove entries of
                      // others although they may write there. That is why 01777 is accepted where
                      // 0777 is refused.
                      return makeFolder(root + "/tmp", 01777) && makeFolder(root + "/tmp/p", 0700) ? root + "/tmp/p"
                                                                                                  : QString();
                  },
                  nullptr},
        TrustCase{"ThroughOwnLinksResolvedOnce",
                  [](const QString& root, const OtherUser&, QString&) {
                      // One link has a relative target and the other an absolute target that
                      // passes through the first, so resolving the prefix takes both kinds and a
                      // link within a link.
                      return makeFolder(root + "/real", 0700) && makeFolder(root + "/real/p", 0700) &&
                                     makeLink("real", root + "/first") && makeLink(root + "/first/p", root + "/second")
                                 ? root + "/second"
                                 : QString();
                  },
                  nullptr}),
    corvtest::CaseName());

// Once booted, the prefix is the folder that was opened: a link to it
// pointed elsewhere afterwards changes nothing.
TEST(PrefixTrust, ALinkPointedElsewhereAfterTheStartIsNotFollowed)
{
    // This is a plain TEST without the fixture above. The parameterized cases are registered with
    // the prefix Prefixes/, so the shared suite name does not clash.
    TempMachine machine;
    ASSERT_TRUE(makeFolder(machine.root() + "/one", 0700));
    ASSERT_TRUE(makeFolder(machine.root() + "/two", 0700));
    const QString link = machine.root() + "/link";
    ASSERT_TRUE(makeLink("one", link));
    ASSERT_EQ(bootRefusal(link), "");
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(makeLink("two", link));

    // A drive beside the prefix: one that held it would be refused.
    ASSERT_TRUE(makeFolder(machine.root() + "/disk", 0700));
    // The drive is mapped after the link has been turned to "two". If the machine went through the
    // link again, drives.ini would appear there instead of in "one".
    Machine::instance().mapDrive('D', {machine.root() + "/disk"});

    EXPECT_EQ(Machine::instance().prefix(), machine.root() + "/one");
    EXPECT_TRUE(QFileInfo::exists(machine.root() + "/one/drives.ini"));
    EXPECT_FALSE(QFileInfo::exists(machine.root() + "/two/drives.ini"));
}

// --- an environment that names no prefix -------------------------------------------

struct EnvironmentCase {
    const char* name;
    // A name relative to the test's folder, which the test puts in front: "home" becomes
    // root/home.
    const char* home;    // nullptr: unset
    // A value with a leading slash gets the test's folder in front, so "/data" becomes root/data.
    // Without the slash it is passed on unchanged, to stay a relative path.
    const char* xdg;     // XDG_DATA_HOME, nullptr: unset
    const char* prefix;  // the prefix used, under the test's folder; nullptr: refused
};

class PrefixFromEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(PrefixFromEnvironment, EveryProgramFindsItOrSaysSoWithStatusOne)
{
    const EnvironmentCase& c = GetParam();
    TempMachine machine;
    const QString disk = writeDistribution(machine);
    ProgramOptions options;
    // These are taken out first so that the environment of whoever runs the tests cannot supply a
    // prefix.
    for (const char* variable : {"CORVANE_PREFIX", "HOME", "XDG_DATA_HOME"})
        options.environment.remove(variable);
    if (c.home)
        options.environment.insert("HOME", machine.root() + '/' + c.home);
    if (c.xdg)
        options.environment.insert("XDG_DATA_HOME", QString(c.xdg).startsWith('/') ? machine.root() + c.xdg : c.xdg);
    // A relative XDG_DATA_HOME of "rel" would resolve to root/rel from here. The working folder is
    // set so that the last check knows where to look for it.
    options.workingDir = machine.root();

    // The launcher makes the prefix; progman --list then finds it (it never
    // makes one).
    for (const auto& [program, arguments] : std::initializer_list<std::pair<QString, QStringList>>{
             {"corvsetup", {"insert", disk}}, {"progman", {"--list"}}, {"corv_ins", {}}}) {
        if (c.prefix && program == "corv_ins")
            continue; // it would go on to its first window
        const ProgramRun run = runProgram(binPath(program), arguments, options, 30000);
        if (!c.prefix) {
            EXPECT_EQ(run.exitCode, 1) << program.toStdString() << ": " << run.standardError.toStdString();
            EXPECT_TRUE(run.standardError.contains("no prefix: set CORVANE_PREFIX or HOME"))
                << program.toStdString() << ": " << run.standardError.toStdString();
        } else {
            EXPECT_TRUE(QFileInfo(machine.root() + c.prefix + "/drives.ini").isFile())
                << program.toStdString() << ": " << run.standardError.toStdString();
        }
    }
    // With an unset HOME taken as an empty string, the path would begin at the root of the file
    // system. The second half of the condition limits this check to the cases that expect a
    // refusal.
    EXPECT_FALSE(QFileInfo::exists("/.local/share/corvane/drives.ini") && !c.prefix);
    EXPECT_FALSE(QFileInfo::exists(machine.root() + "/rel")) << "a relative XDG_DATA_HOME is ignored";
}

// A prefix from XDG_DATA_HOME is that folder plus /corvane; one from HOME has .local/share/corvane
// below it. With "rel" and "home" both set, the relative value is passed over and
// root/home/.local/share/corvane is used.
INSTANTIATE_TEST_SUITE_P(
    Environments, PrefixFromEnvironment,
    ::testing::Values(EnvironmentCase{"NothingSet", nullptr, nullptr, nullptr},
                      EnvironmentCase{"OnlyARelativeXdgDataHome", nullptr, "rel", nullptr},
                      EnvironmentCase{"ARelativeXdgDataHomeAndHome", "home", "rel", "/home/.local/share/corvane"},
                      EnvironmentCase{"AnAbsoluteXdgDataHome", nullptr, "/data", "/data/corvane"},
                      EnvironmentCase{"OnlyHome", "home", nullptr, "/home/.local/share/corvane"}),
    corvtest::CaseName());

// --- the run lock ------------------------------------------------------------------

struct LockCase {
    const char* name;
    std::function<bool(const QString& lock)> make;
    const char* reason;
    // Set where the case depends on file permissions, which do not hold back a process with root's
    // right to override them.
    bool withoutFileAccessOverride = false;
};

class UnusableRunLock : public ::testing::TestWithParam<LockCase> {};

TEST_P(UnusableRunLock, IsStatusOneWithTheReasonNotAnotherInstallation)
{
    const LockCase& c = GetParam();
    TempMachine machine;
    const QString disk = writeDistribution(machine);
    const QString lock = machine.prefix() + "/setup.lock";
    ASSERT_TRUE(c.make(lock));
    QStringList wrapper;
    // A lock of mode 0 can still be opened by root, so the program is started through a wrapper
    // command that gives up this right. An empty wrapper means that no such command is to be had.
    if (c.withoutFileAccessOverride) {
        wrapper = corvtest::withoutFileAccessOverride();
        if (wrapper.isEmpty())
            GTEST_SKIP() << "needs setpriv(1) to run without the right to open any file";
    }
    ProgramOptions withPrefix;
    withPrefix.environment.insert("CORVANE_PREFIX", machine.prefix());
    for (const auto& [program, arguments] : std::initializer_list<std::pair<QString, QStringList>>{
             {"corvsetup", unattended(disk)}, {"corv_ins", {"A:\\"}}}) {
        // The wrapper, if there is one, has to be the program started, with the real program and
        // its arguments behind it. With an empty wrapper, takeFirst() yields the program itself
        // and leaves its arguments.
        QStringList command = wrapper + QStringList{binPath(program)} + arguments;
        const QString first = command.takeFirst();
        const ProgramRun run = runProgram(first, command, withPrefix, 30000);
        EXPECT_EQ(run.exitCode, 1) << program.toStdString() << ": " << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.contains("cannot open the run lock " + lock + ": " + c.reason))
            << program.toStdString() << ": " << run.standardError.toStdString();
        // A lock that cannot be opened says nothing about a second installation. The two are kept
        // apart by text and status: 1 here, 7 in the test below where the lock is held.
        EXPECT_FALSE(run.standardError.contains("another installation")) << run.standardError.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(machine.driveC() + "/apps/cal.exe"));
}

// The target "elsewhere" is not created, so the first case is a link that leads nowhere; it must
// be refused for being a link. The other two reasons are the system's own error texts.
INSTANTIATE_TEST_SUITE_P(
    Locks, UnusableRunLock,
    ::testing::Values(
        LockCase{"ASymbolicLink",
                 [](const QString& lock) { return makeLink(QFileInfo(lock).path() + "/elsewhere", lock); },
                 "it is a symbolic link"},
        LockCase{"AFolder", [](const QString& lock) { return makeFolder(lock, 0700); }, "Is a directory"},
        LockCase{"PermissionDenied",
                 [](const QString& lock) {
                     corvtest::writeFile(lock, "");
                     return ::chmod(host(lock).constData(), 0) == 0;
                 },
                 "Permission denied", true}),
    corvtest::CaseName());

// The process whose id /proc says is the first child of `pid`, or 0.
qint64 childOf(qint64 pid)
{
    // The main thread has the same id as its process, so %1 fills both places, and the file lists
    // the children that thread started. "4711 4712 " gives 4711; an empty or unreadable file gives
    // an empty first part and so 0.
    return readFile(QString("/proc/%1/task/%1/children").arg(pid)).trimmed().split(' ').value(0).toLongLong();
}

// What the descriptors of process `pid` lead to, as /proc shows them.
QStringList openFiles(qint64 pid)
{
    QStringList out;
    const QString folder = QString("/proc/%1/fd").arg(pid);
    // Without QDir::System, Qt leaves out links whose target is not a file it can find, such as
    // those of sockets, pipes and files without a name.
    for (const QString& fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[512] = {};
        // readlink gives the raw text, which for a socket or pipe is not a path at all. It adds no
        // terminating zero, hence the length n. A descriptor closed since the listing gives -1 and
        // is left out.
        const ssize_t n = ::readlink(host(folder + '/' + fd).constData(), target, sizeof target - 1);
        if (n > 0)
            out << QString::fromLocal8Bit(target, n);
    }
    return out;
}

// corvsetup killed while its setup program runs: the lock, inherited, names
// the setup program that holds it; the answers, held in a file without a
// name, leave nothing in $TMPDIR.
TEST(RunLock, AfterTheLauncherIsKilledTheRefusalNamesTheSetupProgramAndTmpdirIsEmpty)
{
    TempMachine machine;
    const QString disk = writeDistribution(machine);
    const QString tmp = machine.root() + "/tmp";
    ASSERT_TRUE(makeFolder(tmp, 0700));
    ProgramOptions options;
    options.environment.insert("TMPDIR", tmp);
    // Else Qt makes its runtime folder in $TMPDIR, to stay, as /run/user does.
    ASSERT_TRUE(makeFolder(machine.root() + "/runtime", 0700));
    options.environment.insert("XDG_RUNTIME_DIR", machine.root() + "/runtime");
    auto launcher = corvtest::startProgram(binPath("corvsetup"),
                                           QStringList{"--prefix", machine.prefix()} + unattended(disk), options);
    const QString lock = machine.prefix() + "/setup.lock";
    qint64 setup = 0;
    ASSERT_TRUE(corvtest::waitUntil(
        [&] {
            setup = childOf(launcher->processId());
            // Having a child is not enough, since it exists before it has written its name. Only
            // when the lock holds that very id is the setup program known to have it.
            return setup > 0 && readFile(lock) == "corv_ins process " + QByteArray::number(setup) + '\n';
        },
        20s, "the setup program names itself in the lock"));
    ::kill(pid_t(setup), SIGSTOP); // holds the lock while the launcher goes
    // Read while the process is stopped, so the set of descriptors cannot change, and before it is
    // killed, when /proc would have nothing left to show.
    const QStringList held = openFiles(setup);
    // QProcess::kill sends SIGKILL, so the launcher gets no chance to clean up behind itself.
    // Whatever it had put into $TMPDIR would still be there.
    launcher->kill();
    ASSERT_TRUE(launcher->waitForFinished());

    corvtest::ProgramOptions byHand;
    byHand.environment.insert("CORVANE_PREFIX", machine.prefix());
    // The launcher is gone but the stopped setup program still has the inherited lock, so this
    // second start must be refused. The first one is killed only after it returns.
    const ProgramRun second = runProgram(binPath("corv_ins"), {"A:\\"}, byHand, 30000);
    ::kill(pid_t(setup), SIGKILL);

    EXPECT_EQ(second.exitCode, 7) << second.standardError.toStdString();
    EXPECT_TRUE(second.standardError.contains("(corv_ins process " + QString::number(setup) + ")"))
        << second.standardError.toStdString();
    // Hidden and system entries are asked for too, as a leftover temporary file could have a name
    // that begins with a dot.
    EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_FALSE(held.filter("/memfd:corvsetup-answers").isEmpty())
        << "the answers came in a file without a name: " << held.join(", ").toStdString();
    EXPECT_TRUE(corvtest::stopProgman(machine));
}

// Nothing is written into $TMPDIR, so one that cannot be written to changes
// nothing.
TEST(Tmpdir, AnUnwritableOneDoesNotStopAnUnattendedRun)
{
    TempMachine machine;
    const QString disk = writeDistribution(machine);
    ProgramOptions options;
    // The folder is never made. A folder without write permission would not stop root, while a
    // missing one stops any user.
    options.environment.insert("TMPDIR", machine.root() + "/no-such-folder");
    const ProgramRun run = runProgram(binPath("corvsetup"), QStringList{"--prefix", machine.prefix()} + unattended(disk),
                                      options, 60000);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(machine.driveC() + "/apps/cal.exe"));
    EXPECT_TRUE(corvtest::stopProgman(machine));
}

// --- the socket ---------------------------------------------------------------------

// A socket's address holds about 108 bytes: through the prefix's descriptor
// a prefix of any length gets its Program Manager, and so its group.
TEST(ProgmanSocket, APrefixOfTwoHundredBytesGetsItsGroup)
{
    TempMachine machine;
    const QString disk = writeDistribution(machine);
    // The slash accounts for the 1: with a root of 30 characters, 169 letters follow and the sum
    // is 200. The next line checks the bytes, since size() counts characters.
    const QString prefix = machine.root() + '/' + QString(200 - machine.root().size() - 1, 'p');
    ASSERT_EQ(host(prefix).size(), 200);
    const ProgramRun run = runProgram(binPath("corvsetup"),
                                      {"--prefix", prefix, "--unattended", "--group", "yes", disk}, {}, 60000);
    const QString listing = corvtest::progmanListing(prefix);
    EXPECT_TRUE(corvtest::stopProgman(prefix));

    EXPECT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << run.standardError.toStdString();
    EXPECT_TRUE(listing.contains("Group\tCorvane")) << listing.toStdString();
    // The tabs on both sides make this match a whole field, so a path that contains the word would
    // not do.
    EXPECT_TRUE(listing.contains("\tCalendar\t")) << listing.toStdString();
}

} // namespace
