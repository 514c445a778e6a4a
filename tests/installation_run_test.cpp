// The installation run through its view alone: InstallationRun started in
// the test's own process against a recording stand-in for the install
// window, on a temporary machine of real folders. The order of its steps,
// each check's refusal, a cancel in the middle, the failures counted and the
// group's outcome, each in milliseconds. (The windows and the real Program
// Manager are the end-to-end tests' part.)
#include "install/installationrun.h"

#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"

#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/qtprint.h"
#include "tests/support/recordingview.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using corv::ExitStatus;
using corv::InstallationRun;
using corv::OverwriteAnswer;
using corvtest::RecordingView;
using corvtest::TempMachine;
using Outcome = InstallationRun::Outcome;

namespace {

const QByteArray Def = "[Def]\r\nprogramcapt=Run\r\ndefdir=corvane\r\nneedspace=1000\r\ndefgroup=Corvane\r\n";

// A script of the [Def] section and the lists given, each entry a line
// "file N=value" and each list closed by its end marker.
QByteArray script(const QStringList& systemFiles, const QStringList& files, const QStringList& grpFiles = {},
                  const QByteArray& def = Def)
{
    QByteArray text = def;
    const auto section = [&](const char* name, const QStringList& entries) {
        text += QByteArray("[") + name + "]\r\n";
        for (int i = 0; i < entries.size(); ++i)
            text += "file " + QByteArray::number(i + 1) + "=" + entries[i].toUtf8() + "\r\n";
        text += "file " + QByteArray::number(entries.size() + 1) + "=EndMark\r\n";
    };
    section("SystemFiles", systemFiles);
    section("Files", files);
    section("GrpFiles", grpFiles);
    return text;
}

class RunOfInstallation : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(machine.driveC() + "/WINDOWS/SYSTEM");
        run.SourceDir = "a:\\";
        run.ScriptPath = "a:\\install.inf";
        run.ScriptBufSize = 256;
        run.WinDir = "c:\\windows";
        run.SysDir = "c:\\windows\\system";
        run.DefaultDest = "c:\\corvane";
        run.view = &view;
        view.destination = "c:\\corvane";
        corv::setPlannedExitStatus(ExitStatus::Completed);
        ASSERT_TRUE(corv::Log::open(machine.root() + "/install.log"));
    }

    // Disk 1 holds the script and its files; drive A: holds it.
    void distribution(const QByteArray& installInf, const QMap<QString, QByteArray>& files = {})
    {
        QMap<QString, QByteArray> all = files;
        all["install.inf"] = installInf;
        machine.mapDrive('A', {machine.makeFolder("disk1", all)});
        corv::Machine::instance().changeDrive('A');
    }

    QString c(const QString& path) const { return machine.driveC() + '/' + path; }
    // The log's lines without their time stamps.
    QStringList log() const
    {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(corvtest::readFile(machine.root() + "/install.log")).split('\n', Qt::SkipEmptyParts))
            lines << line.mid(24);
        return lines;
    }

    TempMachine machine;
    corv::RunState run;
    RecordingView view;
    InstallationRun installation{run};
};

TEST_F(RunOfInstallation, GoesThroughItsStepsInOrderAndEndsWithTheGroupsMessage)
{
    distribution(script({"s.dll,s.dll,1"}, {"a.exe,a.exe,1", "b.hlp,b.hlp,1"}, {"a.exe,Corvane;a.ico"}),
                 {{"s.dll", "S"}, {"a.exe", "A"}, {"b.hlp", "B"}});
    view.groupWanted = true;

    EXPECT_EQ(installation.start(), Outcome::Finished);

    EXPECT_EQ(view.events, (QStringList{"refresh before copying",
                                        "copying: Now copying file s.dll,s.dll from disk 1",
                                        "installed: c:\\windows\\system\\s.dll",
                                        "copying: Now copying file a.exe,a.exe from disk 1",
                                        "installed: c:\\corvane\\a.exe",
                                        "copying: Now copying file b.hlp,b.hlp from disk 1",
                                        "installed: c:\\corvane\\b.hlp",
                                        "hidden",
                                        "progman: open",
                                        "progman: [DeleteGroup(Corvane)]",
                                        "progman: [CreateGroup(Corvane)]",
                                        "progman: [AddItem(c:\\corvane\\a.exe,Corvane,c:\\corvane\\a.ico)]",
                                        "progman: end",
                                        "box 64|Corvane|Installation succesfull!"}));
    EXPECT_EQ(machine.readFile(c("WINDOWS/SYSTEM/s.dll")), "S");
    EXPECT_EQ(machine.readFile(c("corvane/a.exe")), "A");
    EXPECT_EQ(corv::plannedExitStatus(), ExitStatus::Completed);
    EXPECT_EQ(run.DestDir, "c:\\corvane");
    EXPECT_EQ(run.DestDrive, "c");
    EXPECT_FALSE(installation.isRunning());
}

TEST_F(RunOfInstallation, WithoutTheGroupEndsWithTheInstallWindowsMessageAndSpeaksToNoProgramManager)
{
    distribution(script({}, {"a.exe,a.exe,1"}, {"a.exe,Corvane;"}), {{"a.exe", "A"}});
    view.groupWanted = false;

    EXPECT_EQ(installation.start(), Outcome::Finished);

    EXPECT_TRUE(view.only("progman").isEmpty());
    EXPECT_EQ(view.events.mid(view.events.indexOf("hidden")), (QStringList{"hidden", "box 64|Install|Installation succesfull!"}));
}

// Each check refuses before anything is copied or created; the destination
// checks put the proposal back, and the later ones set the drive back too.
TEST_F(RunOfInstallation, EachCheckRefusesWithItsMessageAndTheRunReturnsToTheWindow)
{
    const QString title = "Error creating SubDirectory";
    const struct {
        const char* name;
        QString typed;
        QString needspace;
        QStringList events;
    } cases[] = {
        {"nothing typed", "  ", "1000", {"box 16|" + title + "|Please type the directory to install into."}},
        {"needspace too large a number", "c:\\corvane", "99999999999",
         {"box 16|WARNING!|The space this installation needs (\"needspace\" in install.inf) is too large a number: "
          "99999999999"}},
        {"a drive without its disk has no free space", "d:\\corvane", "0",
         {"box 16|WARNING!|Not enough free DiskSpace in specified drive!\r\nDiskSpace available: -1 Bytes\r\n"
          "DiskSpace needed   :  0 Bytes\r\n1. Try another drive\r\n          OR\r\n2. Cancel install and free some DiskSpace"}},
        // The free space is checked before the name.
        {"free space before the name", "d:\\corvanexxx", "0",
         {"box 16|WARNING!|Not enough free DiskSpace in specified drive!\r\nDiskSpace available: -1 Bytes\r\n"
          "DiskSpace needed   :  0 Bytes\r\n1. Try another drive\r\n          OR\r\n2. Cancel install and free some DiskSpace"}},
        {"name longer than 8", "c:\\corvanexxx", "1000",
         {"box 16|" + title + "|Directory's name exceeded 8 characters", "destination: c:\\corvane"}},
        {"extension longer than 3", "c:\\corvane.long", "1000",
         {"box 16|" + title + "|Directory's extension exceeded 3 characters", "destination: c:\\corvane"}},
        {"two backslashes", "c:\\\\corvane", "1000",
         {"box 16|" + title + "|SubDirectory has 2 (\\\\) backslash! ", "destination: c:\\corvane", "drive: c"}},
        {"parent missing", "c:\\missing\\corvane", "1000",
         {"box 16|" + title + "|Could not create such SubDirectory!, Check the SubDirectory's name.",
          "destination: c:\\corvane", "drive: c"}},
    };
    machine.mapDrive('D', {machine.root() + "/no-disk"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        distribution(script({"s.dll,s.dll,1"}, {"a.exe,a.exe,1"}, {},
                            "[Def]\r\ndefdir=corvane\r\nneedspace=" + c.needspace.toUtf8() + "\r\n"),
                     {{"s.dll", "S"}, {"a.exe", "A"}});
        const QStringList before = corvtest::treeOf(machine.driveC());
        view.events.clear();
        view.destination = c.typed;

        EXPECT_EQ(installation.start(), Outcome::Refused);

        EXPECT_EQ(view.events, c.events);
        EXPECT_EQ(corvtest::treeOf(machine.driveC()), before);
        EXPECT_EQ(run.AskOverwrite, corv::True);
        EXPECT_FALSE(installation.isRunning());
    }
}

// A refused run can be started again; the second asks about existing files
// again, whatever the first left behind.
TEST_F(RunOfInstallation, AfterARefusalTheNextStartRunsWithTheQuestionsOn)
{
    distribution(script({}, {"a.exe,a.exe,1"}), {{"a.exe", "new"}});
    corvtest::writeFile(c("corvane/a.exe"), "old");
    view.destination = "c:\\corvanexxx";
    ASSERT_EQ(installation.start(), Outcome::Refused);
    run.AskOverwrite = corv::False;
    view.onAskOverwrite = [](const QString&) { return OverwriteAnswer::Yes; };

    EXPECT_EQ(view.destination, "c:\\corvane");
    EXPECT_EQ(installation.start(), Outcome::Finished);

    EXPECT_EQ(view.only("ask"), QStringList{"ask: File already exist!, would you like to overwrite it? c:\\corvane\\a.exe"});
    EXPECT_EQ(machine.readFile(c("corvane/a.exe")), "new");
}

// Start pressed again while the run waits at a box of its own does nothing.
TEST_F(RunOfInstallation, AStartDuringTheRunIsIgnored)
{
    QMap<QString, QByteArray> files{{"a.exe", "A"}};
    distribution(script({}, {"a.exe,a.exe,1", "b.exe,b.exe,2"}), files);
    const QString disk2 = machine.makeFolder("disk2", {{"2", ""}, {"b.exe", "B"}});
    QList<Outcome> inner;
    view.onMessage = [&](const QString& text, int, const QString&) {
        if (text.startsWith("Insert disk number")) {
            inner << installation.start();
            corv::Machine::instance().mapDrive('A', {disk2});
        }
        return 1;
    };

    EXPECT_EQ(installation.start(), Outcome::Finished);

    EXPECT_EQ(inner, QList<Outcome>{Outcome::Busy});
    EXPECT_EQ(view.only("refresh before copying").size(), 1);
    EXPECT_EQ(view.only("installed"), (QStringList{"installed: c:\\corvane\\a.exe", "installed: c:\\corvane\\b.exe"}));
}

// A cancel confirmed at an overwrite question of the second list ends the
// program at once: the first list's files stay, the window is never hidden,
// no group is made and no final box is shown. The program's end (in a child
// process) tells what the run showed and what is on disk.
TEST_F(RunOfInstallation, ACancelInTheMiddleEndsTheProgramAtOnceKeepingWhatWasCopied)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    distribution(script({"s.dll,s.dll,1"}, {"a.exe,a.exe,1", "b.exe,b.exe,1"}, {"a.exe,A;"}),
                 {{"s.dll", "S"}, {"a.exe", "new"}, {"b.exe", "B"}});
    corvtest::writeFile(c("corvane/a.exe"), "old");
    view.groupWanted = true;
    view.onAskOverwrite = [](const QString&) { return OverwriteAnswer::CancelConfirmed; };

    EXPECT_EXIT(
        {
            corv::atProgramEnd([this](ExitStatus) {
                std::fprintf(stderr, "%s\n%s,%s,%s\n", qPrintable(view.events.join('|')),
                             machine.readFile(c("WINDOWS/SYSTEM/s.dll")).constData(),
                             machine.readFile(c("corvane/a.exe")).constData(),
                             machine.readFile(c("corvane/b.exe")).constData());
            });
            installation.start();
        },
        ::testing::ExitedWithCode(int(ExitStatus::Cancelled)),
        "installed: c:.windows.system.s.dll\\|ask: [^|]*a.exe\\|box 64\\|Install\\|Installation aborted\n"
        "S,old,<missing>\n");
}

// Files that cannot be installed, each in its own way, are each counted and
// named; the run goes on to the group, and ends with errors.
TEST_F(RunOfInstallation, FailuresAreCountedAndTheRunEndsWithErrorsAfterTheGroup)
{
    distribution(script({"..\\s.dll,s.dll,1"}, {"a.exe,a.exe,1", "b.exe,b.exe,1", "c.exe,c.exe,1"}, {"a.exe,A;"}),
                 {{"a.exe", "A"}, {"b.exe", "new B"}, {"c.exe", "C"}});
    corvtest::writeFile(c("corvane/b.exe"), "old B");
    QFile::setPermissions(c("corvane/b.exe"), QFile::ReadOwner);
    view.groupWanted = true;
    view.onAskOverwrite = [](const QString&) { return OverwriteAnswer::Yes; };

    EXPECT_EQ(installation.start(), Outcome::Finished);

    EXPECT_EQ(view.only("box"),
              (QStringList{"box 16|Corvane.EXE Setup|The entry file 1 of [SystemFiles] names the file \"..\\s.dll\": its "
                           "file name is not allowed, so it is not installed.",
                           "box 16|Corvane.EXE Setup|The file c:\\corvane\\b.exe could not be installed from a:\\b.exe: "
                           "the existing file is read-only.",
                           "box 16|Install|The installation is incomplete: 2 files could not be installed."}));
    EXPECT_EQ(view.only("installed"), (QStringList{"installed: c:\\corvane\\a.exe", "installed: c:\\corvane\\c.exe"}));
    // The group is made, but its success is not claimed.
    EXPECT_EQ(view.only("progman").size(), 5);
    EXPECT_EQ(log().filter(QRegularExpression("^file not installed: ")).size(), 2);
    EXPECT_EQ(machine.readFile(c("corvane/b.exe")), "old B");
    EXPECT_EQ(corv::plannedExitStatus(), ExitStatus::CompletedWithErrors);
}

// What Program Manager answers decides the group's message and the status:
// a refusal is an error; a time-out shows success, but nothing says the
// group exists, so the run ends with errors and the log says why.
TEST_F(RunOfInstallation, TheGroupsOutcomeFollowsProgramManagersAnswer)
{
    const struct {
        const char* name;
        int createError; // raised by CreateGroup
        QString box;
        ExitStatus status;
        bool logsUnconfirmed;
    } cases[] = {
        {"answered", corv::ErrNone, "box 64|Corvane|Installation succesfull!", ExitStatus::Completed, false},
        {"refused", corv::ErrDdeRefused, "box 16|Corvane|Installation Error on creating Program Manager Group!",
         ExitStatus::CompletedWithErrors, false},
        {"no answer in time", corv::ErrDdeTimeout, "box 64|Corvane|Installation succesfull!",
         ExitStatus::CompletedWithErrors, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        distribution(script({}, {"a.exe,a.exe,1"}, {"a.exe,A;"}), {{"a.exe", "A"}});
        view.events.clear();
        view.groupWanted = true;
        corv::setPlannedExitStatus(ExitStatus::Completed);
        view.onProgramManager = [&](const QString& command) {
            if (c.createError != corv::ErrNone && command.startsWith("[CreateGroup"))
                corv::raise(c.createError);
        };

        EXPECT_EQ(installation.start(), Outcome::Finished);

        EXPECT_EQ(view.only("box"), QStringList{c.box});
        EXPECT_EQ(corv::plannedExitStatus(), c.status);
        EXPECT_EQ(log().filter("group not confirmed: Program Manager did not answer in time").size(), c.logsUnconfirmed ? 1 : 0);
    }
}

// A group entry that cannot be split ends the items: it is named in its box
// and the log, the items before it were sent, and the group's error follows.
TEST_F(RunOfInstallation, AGroupEntryWithoutASemicolonIsNamedBeforeTheGroupsError)
{
    distribution(script({}, {"a.exe,a.exe,1"}, {"a.exe,A;", "b.exe,B", "c.exe,C;"}), {{"a.exe", "A"}});
    view.groupWanted = true;

    EXPECT_EQ(installation.start(), Outcome::Finished);

    EXPECT_EQ(view.only("progman: [AddItem"), QStringList{"progman: [AddItem(c:\\corvane\\a.exe,A,)]"});
    EXPECT_EQ(view.only("box"),
              (QStringList{"box 16|Corvane.EXE Setup|The entry file 2 of [GrpFiles] (b.exe,B) cannot be read: no "
                           "semicolon after the description. The rest of the list [GrpFiles] was not added.",
                           "box 16|Corvane|Installation Error on creating Program Manager Group!"}));
    EXPECT_EQ(log().filter("group item not added: file 2 of [GrpFiles]: b.exe,B: no semicolon after the description; "
                           "the rest of [GrpFiles] was not added").size(), 1);
    EXPECT_EQ(corv::plannedExitStatus(), ExitStatus::CompletedWithErrors);
}

TEST_F(RunOfInstallation, ASourceBelowTheRootBecomesTheCurrentDirectoryOfItsDrive)
{
    QMap<QString, QByteArray> files{{"install.inf", script({}, {})}};
    machine.mapDrive('A', {machine.makeFolder("root", {})});
    machine.makeFolder("root/dist", files);
    run.SourceDir = "a:\\dist\\";
    run.ScriptPath = "a:\\dist\\install.inf";

    EXPECT_EQ(installation.start(), Outcome::Finished);

    EXPECT_EQ(corv::Machine::instance().currentDirectory('A').toLower(), "a:\\dist");
    EXPECT_TRUE(QFileInfo(c("corvane")).isDir());
}

} // namespace
