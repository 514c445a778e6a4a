// Unattended installs of the sample distribution through the launcher, as on
// a machine without a display (no DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM in the environment): the files in place byte for byte, the
// group in `progman --list`, the overwrite answers, the questions without an
// answer (exit 6 and the question on standard error) and wrong options
// (exit 2 and the usage).
#include "tests/support/files.h"
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/progmanctl.h"
#include "tests/support/qtprint.h"

#include "platform/machine/machine.h"
#include "platform/machine/runlock.h"

#include <QTemporaryDir>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <gtest/gtest.h>

using corvtest::productFile;
using corvtest::SampleDisk1;
using corvtest::SampleDisk2;
using corvtest::SampleFiles;
using corvtest::SampleProductDir;
using corvtest::TempMachine;

namespace {


const QString SampleGroup = "Group\tCorvane\n"
                            "Item\tc:\\windows\\corvane\\corvane.exe\tCorvane\tc:\\windows\\corvane\\corvane.ico\t0\n"
                            "Item\tc:\\windows\\corvane\\cal.exe\tCalendar\tc:\\windows\\corvane\\cal.ico\t0\n"
                            "Item\tc:\\windows\\corvane\\readme.txt\tRead Me\t\t0\n";

using LauncherRun = corvtest::ProgramRun;

class UnattendedTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(corvtest::stopProgman(machine)); }

    // corvsetup --prefix <prefix> ARGUMENTS, with no display of any kind and
    // no desktop session's runtime folder. Through a pipe: `| cat` when
    // `piped`, which ends only when every holder of the pipe has closed it.
    LauncherRun launch(const QStringList& arguments, bool piped = false)
    {
        corvtest::ProgramOptions options;
        options.environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "CORVANE_PREFIX", "XDG_RUNTIME_DIR",
                                 "CORVANE_QT_MESSAGES"})
            options.environment.remove(name);
        const QStringList command = QStringList{corvtest::binPath("corvsetup"), "--prefix", machine.prefix()} + arguments;
        if (piped)
            return corvtest::runProgram("/bin/sh", QStringList{"-c", "\"$@\" | cat", "sh"} + command, options, 120000);
        return corvtest::runProgram(command.first(), command.mid(1), options, 120000);
    }

    // The host file behind a Windows path of the machine, or "" when none.

    void installTheSample()
    {
        const LauncherRun run = launch({"--unattended", SampleDisk1, SampleDisk2});
        ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    }

    // Gives every installed file bytes of its own, unlike the product's.
    void modifyEveryInstalledFile()
    {
        for (const auto& [installed, product] : SampleFiles)
            ASSERT_NO_FATAL_FAILURE(corvtest::writeFile(machine.hostPath(installed), "modified " + installed.toUtf8()))
                << installed.toStdString();
    }

    TempMachine machine;
};

TEST_F(UnattendedTest, InstallsTheSampleWithNoDisplayAndCreatesItsGroup)
{
    const LauncherRun run = launch({"--unattended", SampleDisk1, SampleDisk2});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    for (const auto& [installed, product] : SampleFiles) {
        const QString host = machine.hostPath(installed);
        ASSERT_FALSE(host.isEmpty()) << installed.toStdString();
        EXPECT_EQ(corvtest::readFile(host), productFile(product)) << installed.toStdString();
    }
    EXPECT_EQ(corvtest::progmanListing(machine), SampleGroup);
    // One line says how it ended and where; Qt's notes stay off the terminal.
    EXPECT_EQ(run.standardOutput, "corvsetup: completed (exit status 0); c:\\windows\\corvane is " +
                                      machine.driveC() + "/WINDOWS/corvane\n");
    EXPECT_EQ(run.standardError, "");
}

TEST_F(UnattendedTest, APipeFromTheLauncherEndsWithTheInstallationThoughProgramManagerStaysRunning)
{
    const LauncherRun run = launch({"--unattended", SampleDisk1, SampleDisk2}, true);
    ASSERT_TRUE(run.finished) << "the pipe stayed open after the installation";
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardOutput.startsWith("corvsetup: completed (exit status 0); ")) << run.standardOutput.toStdString();
    EXPECT_EQ(run.standardOutput.count('\n'), 1);
    EXPECT_EQ(corvtest::progmanListing(machine), SampleGroup); // it did start, and still runs
}

// A run that finds no Program Manager starts one beside the setup program,
// which waits for it only at the group: the run still records the group as
// it was before it (here the first run's group), so its uninstall makes that
// group again.
TEST_F(UnattendedTest, ARunThatStartsProgramManagerRecordsTheGroupItFoundBeforeTheRun)
{
    ASSERT_NO_FATAL_FAILURE(installTheSample());
    ASSERT_TRUE(corvtest::stopProgman(machine));
    const LauncherRun second = launch({"--unattended", "--overwrite", "all", SampleDisk1, SampleDisk2});
    ASSERT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    EXPECT_EQ(second.standardError, "");
    EXPECT_EQ(corvtest::progmanListing(machine), SampleGroup);

    corvtest::ProgramOptions options;
    const LauncherRun shown = corvtest::runProgram(corvtest::binPath("corvsetup"),
                                                   {"show", "2", "--json", "--prefix", machine.prefix()}, options);
    ASSERT_EQ(shown.exitCode, 0) << shown.standardError.toStdString();
    const QJsonObject record = QJsonDocument::fromJson(shown.standardOutput.toUtf8()).object();
    EXPECT_EQ(record["group_deleted"].toArray().size(), 3) << shown.standardOutput.toStdString();

    // The group goes while it is undone, then comes back as it was.
    ASSERT_EQ(corvtest::sendToProgman("[DeleteGroup(Corvane)]"), 0);
    const LauncherRun undone = corvtest::runProgram(corvtest::binPath("corvsetup"),
                                                    {"uninstall", "2", "--yes", "--prefix", machine.prefix()}, options);
    EXPECT_EQ(undone.exitCode, 0) << undone.standardOutput.toStdString() << undone.standardError.toStdString();
    EXPECT_EQ(corvtest::progmanListing(machine), SampleGroup);
}

// A Program Manager that cannot start (another holds its lock) is waited
// for, then the run says so and installs the files without the group, as
// with the launcher waiting before the setup program; a run that needs no
// group ends well, though its setup program ended before the launcher gave up.
TEST_F(UnattendedTest, AProgramManagerThatCannotStartIsNamedAndTheGroupFails)
{
    const QString notAnswering = "corvsetup: Program Manager does not answer; the group cannot be created\n";
    const struct {
        QStringList options;
        int status;
        QString standardError;
        QString outcome;
    } cases[] = {
        {{}, 5, notAnswering + "corv_ins: Installation Error on creating Program Manager Group!\n",
         "corvsetup: completed with errors (exit status 5)"},
        {{"--group", "no", "--overwrite", "all"}, 0, notAnswering, "corvsetup: completed (exit status 0)"},
    };
    QLockFile held(machine.prefix() + "/progman.lock");
    ASSERT_TRUE(held.tryLock(0));
    for (const auto& c : cases) {
        const LauncherRun run = launch(QStringList{"--unattended"} + c.options + QStringList{SampleDisk1, SampleDisk2});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.status) << run.standardError.toStdString();
        EXPECT_EQ(run.standardError, c.standardError);
        EXPECT_TRUE(run.standardOutput.startsWith(c.outcome)) << run.standardOutput.toStdString();
        for (const auto& [installed, product] : SampleFiles)
            EXPECT_EQ(corvtest::readFile(machine.hostPath(installed)), productFile(product)) << installed.toStdString();
    }
    held.unlock();
}

// A destination holding a terminal sequence (ESC [2J would clear the
// screen) and a right-to-left override is refused by the machine as DOS
// refused it, and every line the programs print shows both escaped.
TEST_F(UnattendedTest, ControlCharactersOfADestinationArePrintedEscaped)
{
    const QString dest = QString("c:\\a") + QChar(0x1b) + "[2J" + QChar(0x202e) + "b";
    const LauncherRun run = launch({"--unattended", "--dest", dest, SampleDisk1, SampleDisk2});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 6) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardOutput.startsWith("corvsetup: unanswered question (exit status 6); c:\\a\\x1b[2J\\u202eb"))
        << run.standardOutput.toStdString();
    for (const QString& printed : {run.standardOutput, run.standardError}) {
        EXPECT_FALSE(printed.contains(QChar(0x1b))) << printed.toStdString();
        EXPECT_FALSE(printed.contains(QChar(0x202e))) << printed.toStdString();
    }
}

// Letters beyond ASCII reach the destination box as an input method
// commits them; the files and the group's items use the path as given.
TEST_F(UnattendedTest, DestinationWithLettersBeyondAsciiIsTypedAndInstalled)
{
    const QString dest = QString::fromUtf8("c:\\\u00fcmlaut");
    const LauncherRun run = launch({"--unattended", "--dest", dest, SampleDisk1, SampleDisk2});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    for (const auto& [installed, product] : SampleFiles) {
        QString path = installed;
        path.replace("c:\\windows\\corvane", dest);
        const QString host = machine.hostPath(path);
        ASSERT_FALSE(host.isEmpty()) << path.toStdString();
        EXPECT_EQ(corvtest::readFile(host), productFile(product)) << path.toStdString();
    }
    QString group = SampleGroup;
    EXPECT_EQ(corvtest::progmanListing(machine), group.replace("c:\\windows\\corvane", dest));
}

TEST_F(UnattendedTest, OverwriteNoneLeavesEveryExistingFileAsItWas)
{
    installTheSample();
    modifyEveryInstalledFile();
    // A file gone since is installed again: only existing files are kept.
    const QString removed = SampleFiles[4].first;
    ASSERT_TRUE(QFile::remove(machine.hostPath(removed)));

    const QString log = machine.root() + "/none.log";
    const LauncherRun run = launch({"--unattended", "--overwrite", "none", "--log=" + log, SampleDisk1, SampleDisk2});
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    // The outcome line says that files were kept, and how many.
    EXPECT_TRUE(run.standardOutput.startsWith(
        QString("corvsetup: completed (exit status 0), %1 files kept; ").arg(SampleFiles.size() - 1)))
        << run.standardOutput.toStdString();
    // The log lists each file kept, and only those.
    QStringList kept;
    for (const QString& line : QString::fromUtf8(corvtest::readFile(log)).split('\n'))
        if (line.contains(" file kept: "))
            kept << line.section(" file kept: ", 1).section(' ', 0, 0);
    QStringList expectedKept;
    for (const auto& [installed, product] : SampleFiles) {
        const QByteArray expected =
            installed == removed ? productFile(product) : "modified " + installed.toUtf8();
        EXPECT_EQ(corvtest::readFile(machine.hostPath(installed)), expected) << installed.toStdString();
        if (installed != removed)
            expectedKept << installed;
    }
    EXPECT_EQ(kept, expectedKept);

    // Nothing left to keep: the line names no count.
    modifyEveryInstalledFile();
    for (const auto& [installed, product] : SampleFiles)
        ASSERT_TRUE(QFile::remove(machine.hostPath(installed)));
    const LauncherRun fresh = launch({"--unattended", "--overwrite", "none", SampleDisk1, SampleDisk2});
    EXPECT_EQ(fresh.exitCode, 0) << fresh.standardError.toStdString();
    EXPECT_FALSE(fresh.standardOutput.contains("kept")) << fresh.standardOutput.toStdString();
}

TEST_F(UnattendedTest, OverwriteAllReplacesEveryExistingFile)
{
    installTheSample();
    modifyEveryInstalledFile();

    const LauncherRun run = launch({"--unattended", "--overwrite", "all", SampleDisk1, SampleDisk2});
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    for (const auto& [installed, product] : SampleFiles)
        EXPECT_EQ(corvtest::readFile(machine.hostPath(installed)), productFile(product)) << installed.toStdString();
    EXPECT_EQ(corvtest::progmanListing(machine), SampleGroup);
}

TEST_F(UnattendedTest, OverwriteAskMeetingAnExistingFileEndsUnansweredNamingTheQuestion)
{
    installTheSample();
    modifyEveryInstalledFile();

    const LauncherRun run = launch({"--unattended", "--overwrite", "ask", SampleDisk1, SampleDisk2});
    EXPECT_EQ(run.exitCode, 6);
    EXPECT_TRUE(run.standardError.contains("unattended: no answer for the window Warn \"Overwrite Warning!\": "
                                           "File already exist!, would you like to overwrite it? "
                                           "c:\\windows\\system\\corvrt.dll"))
        << run.standardError.toStdString();
    EXPECT_TRUE(run.standardOutput.startsWith("corvsetup: unanswered question (exit status 6); c:\\windows\\corvane is "))
        << run.standardOutput.toStdString();
    for (const auto& [installed, product] : SampleFiles)
        EXPECT_EQ(corvtest::readFile(machine.hostPath(installed)), "modified " + installed.toUtf8()) << installed.toStdString();
}

TEST_F(UnattendedTest, RefusedDestinationEndsUnansweredWithTheRefusalText)
{
    const LauncherRun run = launch({"--unattended", "--dest", "c:\\toolongname", SampleDisk1, SampleDisk2});
    EXPECT_EQ(run.exitCode, 6);
    EXPECT_TRUE(run.standardError.contains(
        "unattended: no answer for the box \"Error creating SubDirectory\": Directory's name exceeded 8 characters"))
        << run.standardError.toStdString();
    EXPECT_TRUE(machine.hostPath("c:\\toolongname").isEmpty());
    for (const auto& [installed, product] : SampleFiles)
        EXPECT_TRUE(machine.hostPath(installed).isEmpty()) << installed.toStdString();
}

TEST_F(UnattendedTest, DiskThatNeverArrivesEndsUnansweredNamingTheDiskPrompt)
{
    const LauncherRun run = launch({"--unattended", SampleDisk1});
    EXPECT_EQ(run.exitCode, 6);
    EXPECT_TRUE(run.standardError.contains("no answer for the box \"Another disk required!\", asked again: "
                                           "Insert disk number  2"))
        << run.standardError.toStdString();
    // What disk 1 holds is in place; nothing of disk 2.
    EXPECT_EQ(corvtest::readFile(machine.hostPath(SampleFiles[0].first)), productFile(SampleFiles[0].second));
    EXPECT_TRUE(machine.hostPath(SampleFiles[4].first).isEmpty());
}

// Each exit status, provoked by a real cause, ends the launcher's run with
// its one outcome line; the files not installed are named on standard error,
// and the destination's host folder, or why it has none, is on the line.
TEST_F(UnattendedTest, EachExitStatusEndsWithItsOneOutcomeLine)
{
    const QString sampleHost = machine.driveC() + "/WINDOWS/corvane";
    const corvtest::SampleDisks copied = corvtest::copySample(machine);
    const QString empty = machine.makeFolder("empty", {});

    // 0, then 5: the installed cal.exe made read-only.
    LauncherRun run = launch({"--unattended", SampleDisk1, SampleDisk2});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput, "corvsetup: completed (exit status 0); c:\\windows\\corvane is " + sampleHost + "\n");
    ASSERT_TRUE(QFile::setPermissions(machine.hostPath("c:\\windows\\corvane\\cal.exe"), QFileDevice::ReadOwner));
    run = launch({"--unattended", "--overwrite", "all", SampleDisk1, SampleDisk2});
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.standardOutput, "corvsetup: completed with errors (exit status 5), 1 file not installed; "
                                  "c:\\windows\\corvane is " + sampleHost + "\n");
    EXPECT_TRUE(run.standardError.contains("corvsetup: not installed: c:\\windows\\corvane\\cal.exe: "
                                           "the existing file is read-only"))
        << run.standardError.toStdString();

    // 4: a source file gone from the second disk.
    ASSERT_TRUE(QFile::remove(copied.disk2 + "/cal.ex_"));
    run = launch({"--unattended", "--overwrite", "all", "--dest", "c:\\other", copied.disk1, copied.disk2});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.standardOutput, "corvsetup: incomplete distribution (exit status 4), 1 file not installed; "
                                  "c:\\other is " + machine.driveC() + "/other\n");
    EXPECT_TRUE(run.standardError.contains("corvsetup: not installed: ")) << run.standardError.toStdString();

    // 2: no install.inf; and a usage error.
    run = launch({"--unattended", empty});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.standardOutput.startsWith("corvsetup: refused at start-up (exit status 2)"));
    run = launch({"--unattended", "--dest", "/home/me/x", SampleDisk1});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.standardOutput, "corvsetup: refused at start-up (exit status 2)\n");
    EXPECT_TRUE(run.standardError.contains("--dest /home/me/x: use a Windows path such as c:\\dir; drive C: is " +
                                           machine.driveC()))
        << run.standardError.toStdString();

    // 6: a destination on a drive that is not mapped.
    run = launch({"--unattended", "--dest", "q:\\x", SampleDisk1, SampleDisk2});
    EXPECT_EQ(run.exitCode, 6);
    EXPECT_EQ(run.standardOutput,
              "corvsetup: unanswered question (exit status 6); q:\\x: drive Q: is not mapped, so its free space "
              "cannot be read\n");
    EXPECT_TRUE(run.standardError.contains("DiskSpace available: cannot be read")) << run.standardError.toStdString();
    EXPECT_FALSE(run.standardError.contains("-1 Bytes"));
    EXPECT_FALSE(run.standardError.contains("\\r\\n"));

    // 1: a windowed run without a display; 3: No to the disclaimer.
    run = launch({SampleDisk1, SampleDisk2});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardOutput, "corvsetup: run-time error (exit status 1)\n");
    {
        QTemporaryDir answers;
        corvtest::writeFile(answers.filePath("no.txt"), "msgbox QUOL Disclaimer -> No\n");
        corvtest::ProgramOptions options;
        options.environment.insert("CORVANE_DRIVER", answers.filePath("no.txt"));
        const LauncherRun windowed = corvtest::runProgram(
            corvtest::binPath("corvsetup"), {"--prefix", machine.prefix(), SampleDisk1, SampleDisk2}, options);
        EXPECT_EQ(windowed.exitCode, 3);
        EXPECT_TRUE(windowed.standardOutput.startsWith("corvsetup: cancelled (exit status 3)"))
            << windowed.standardOutput.toStdString();
        EXPECT_EQ(windowed.standardOutput.count('\n'), 1);
    }

    // 7: another run holds the prefix.
    corv::Machine::instance().boot(machine.prefix());
    ASSERT_EQ(corv::lockPrefixForRun("unattended_test"), "");
    run = launch({"--unattended", SampleDisk1, SampleDisk2});
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_EQ(run.standardOutput, "corvsetup: another installation is running (exit status 7)\n");
    EXPECT_TRUE(run.standardError.contains("unattended_test")) << run.standardError.toStdString();
}

TEST_F(UnattendedTest, WrongOptionsExitWithTwoAndTheUsage)
{
    const struct {
        QStringList arguments;
        QString complaint;
    } cases[] = {
        {{"--bogus", SampleDisk1}, "Unknown option 'bogus'."},
        {{"--unattended"}, "name at least one disk folder"},
        {{"--unattended", "--dest"}, "Missing value after '--dest'."},
        {{"--unattended", "--group=maybe", SampleDisk1}, "--group takes yes or no"},
        {{"--unattended", "--prefix=", SampleDisk1}, "--prefix needs a folder"},
        {{"insert", "--log", "x.log", SampleDisk1}, "insert takes --prefix and disk folders only"},
        {{"--unattended", "--dest", "c:\\corvane\nalways msgbox * -> OK", SampleDisk1}, "--dest takes a path on one line"},
        {{"--unattended", "--group", "maybe", SampleDisk1}, "--group takes yes or no"},
        {{"--unattended", "--overwrite", "some", SampleDisk1}, "--overwrite takes ask, all or none"},
        {{"--unattended", "--on-failure", "undo", SampleDisk1}, "--on-failure takes keep or rollback"},
        {{"--on-failure", "rollback", SampleDisk1}, "--dest, --group, --overwrite and --on-failure go with --unattended"},
        {{"--overwrite", "all", SampleDisk1}, "--dest, --group, --overwrite and --on-failure go with --unattended"},
        {{"--dest", "c:\\corvane", SampleDisk1}, "--dest, --group, --overwrite and --on-failure go with --unattended"},
    };
    for (const auto& c : cases) {
        const LauncherRun run = launch(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << (c.arguments.join(' ')).toStdString();
        EXPECT_TRUE(run.standardError.contains("corvsetup: " + c.complaint)) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.contains("Try 'corvsetup --help' for more information."))
            << run.standardError.toStdString();
    }
    // None of them went as far as the setup program or Program Manager.
    EXPECT_FALSE(QFile::exists(machine.prefix() + "/progman.sock"));
    EXPECT_TRUE(machine.hostPath(SampleFiles[0].first).isEmpty());
}

} // namespace
