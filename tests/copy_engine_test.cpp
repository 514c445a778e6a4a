// The copy engine and the overwrite window as a user meets them: disk
// prompts and disk changes, the entries' names, the overwrite question and
// its answers, refused and malformed entries, damaged sources, and the
// memory a large compressed file takes.
#include "tests/support/cases.h"
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/qtprint.h"
#include "tests/support/wait.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

using corvtest::AnswersUpToInstall;
using corvtest::CancelQuestion;
using corvtest::FinalAnswerWithList;
using corvtest::insertDisk;
using corvtest::listLines;
using corvtest::runSetup;
using corvtest::SetupRun;
using corvtest::StartWithoutGroup;
using corvtest::SuccessBox;
using corvtest::TempMachine;

namespace {

using corvtest::PrintTo; // the cases of its tables by name

// Builds a setup script and its disk folders in a temporary machine, runs the setup program on
// them with prepared answers, and checks what is left behind. script() makes the install.inf text,
// Distribution writes the disks and starts the run, and walk() reduces the log to prompts and
// installed files. Answers are listed in the order the windows come up, so a change in that order
// breaks the tests that depend on it. The exit status is 0 for a complete run, 3 for an aborted
// one and 5 for an incomplete one.
QByteArray script(const QStringList& systemFiles, const QStringList& files)
{
    QByteArray text = "[Def]\r\nprogramcapt=Corvane Setup\r\ndefdir=corvane\r\nneedspace=1000\r\ndefgroup=Corvane\r\n";
    auto section = [&](const char* name, const QStringList& entries) {
        text += QByteArray("[") + name + "]\r\n";
        // Entries count from 1. The entry text goes in with the last arg call, so a percent sign
        // inside it is not taken for a placeholder.
        for (int i = 0; i < entries.size(); ++i)
            text += QString("file %1=%2\r\n").arg(i + 1).arg(entries[i]).toUtf8();
        // EndMark takes the number after the last entry: two entries give "file 3=EndMark", and an
        // empty list gives "file 1=EndMark".
        text += QString("file %1=EndMark\r\n").arg(entries.size() + 1).toUtf8();
    };
    section("SystemFiles", systemFiles);
    section("Files", files);
    return text;
}

// Up to three disk folders; disk 1 holds install.inf, disks 2 and 3 their
// marker files. Drive A: holds disk 1, and the program starts in its folder.
struct Distribution {
    // The machine is declared before the disks because the constructor writes their folders into
    // it.
    TempMachine machine;
    // Indexed by disk number, so element 0 stays empty and disk[2] is disk 2.
    QString disk[4];
    Distribution(const QByteArray& installInf, const QMap<QString, QByteArray>& disk1 = {},
                 const QMap<QString, QByteArray>& disk2 = {}, const QMap<QString, QByteArray>& disk3 = {})
    {
        // Copies are needed because the arguments are const and each disk gets one more file: the
        // script on disk 1, an empty marker named by its number on disks 2 and 3.
        QMap<QString, QByteArray> first = disk1, second = disk2, third = disk3;
        first["install.inf"] = installInf;
        second["2"] = "";
        third["3"] = "";
        const QStringList written = corvtest::writeDisks(machine, {first, second, third});
        // The three folders come back in disk order and fill elements 1 to 3.
        std::copy(written.begin(), written.end(), disk + 1);
    }
    // The answer line that puts the numbered disk into the drive when the prompt comes.
    QString insert(int number) const { return insertDisk(disk[number]); }
    QString c(const QString& path) const { return machine.driveC() + '/' + path; }
    // Starts the run into `target` with no program group; `answers` follow.
    SetupRun install(const QString& answers, const QString& target = "c:\\apps") const
    {
        // The destination is typed and Option2 chosen before Start is clicked, since the copying
        // begins with that click. What the caller passes therefore answers only the windows that
        // come after it.
        return runSetup(machine, "A:\\",
                        AnswersUpToInstall + "form Install type Txt_Dest " + target +
                            "\nform Install click Option2\nform Install click Cmd_Start\n" + answers,
                        disk[1], 30000);
    }
    void put(const QString& path, const QByteArray& bytes) const { corvtest::writeFile(c(path), bytes); }
    // Packs with the real szdd program, through two scratch files in the machine's root that each
    // call overwrites. It needs a machine, so tests build the Distribution first and add the
    // packed file to a disk afterwards.
    QByteArray compressed(const QByteArray& plain) const
    {
        const QString in = machine.root() + "/plain.tmp", out = machine.root() + "/packed.tmp";
        corvtest::writeFile(in, plain);
        corvtest::runProgram(corvtest::binPath("szdd"), {"compress", in, out});
        return machine.readFile(out);
    }
};

// The walk as the user follows it: "disk N" for each disk prompt, the source
// file's name for each file installed.
QStringList walk(const SetupRun& run)
{
    // Prompts and files keep the order of the log. From "file installed: a:\a.dl_ ->
    // c:\apps\a.dll" the part before the arrow is taken, then the text after its last backslash,
    // giving "a.dl_". The prompt's text gives one digit, which is enough for three disks.
    QStringList out;
    for (const QString& line : run.log) {
        if (line.startsWith("msgbox shown: type 64, title \"Another disk required!\""))
            out << "disk " + line.section("Insert disk number  ", 1).left(1);
        else if (line.startsWith("file installed: "))
            out << line.section(" -> ", 0, 0).section('\\', -1);
    }
    return out;
}

struct DiskCase {
    const char* name;
    QList<int> disks; // the disk digit of each entry of "Files"
    QStringList expectedWalk;
};

class DiskPrompts : public ::testing::TestWithParam<DiskCase> {};

// Each file lies on the disk that is in the drive when its entry comes, so
// its installed bytes say which disk it was read from.
TEST_P(DiskPrompts, AskOnlyForAHigherDisk)
{
    const DiskCase& c = GetParam();
    QStringList entries;
    QMap<QString, QByteArray> onDisk[4];
    // Follows the disk in the drive, which changes only for a higher number. For {2, 1} the first
    // entry brings in disk 2 and the second leaves it there, so f2.txt is written to disk 2
    // although its entry says 1.
    int inDrive = 1;
    for (int i = 0; i < c.disks.size(); ++i) {
        const QString name = QString("f%1.txt").arg(i + 1);
        entries << QString("%1,%1,%2").arg(name).arg(c.disks[i]);
        inDrive = std::max(inDrive, c.disks[i]);
        onDisk[inDrive][name] = QString("%1 from disk %2").arg(name).arg(inDrive).toUtf8();
    }
    const Distribution dist(script({}, entries), onDisk[1], onDisk[2], onDisk[3]);
    // One insert answer for each prompt the case expects, in the same order.
    QString answers;
    for (const QString& step : c.expectedWalk)
        if (step.startsWith("disk "))
            answers += dist.insert(step.mid(5).toInt());

    const auto run = dist.install(answers + "msgbox Install -> OK\n");

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(walk(run), c.expectedWalk);
    // The second loop replays the disk changes from the start, so the count has to go back to 1.
    inDrive = 1;
    for (int i = 0; i < c.disks.size(); ++i) {
        inDrive = std::max(inDrive, c.disks[i]);
        EXPECT_EQ(dist.machine.readFile(dist.c(QString("apps/f%1.txt").arg(i + 1))),
                  QString("f%1.txt from disk %2").arg(i + 1).arg(inDrive).toUtf8());
    }
}

// The cases cover single steps up, a jump from 1 to 3 without asking for disk 2, and a lower
// number after a higher one, which brings no prompt.
INSTANTIATE_TEST_SUITE_P(
    Entries, DiskPrompts,
    ::testing::Values(DiskCase{"OneOneTwoTwoThree", {1, 1, 2, 2, 3},
                               {"f1.txt", "f2.txt", "disk 2", "f3.txt", "f4.txt", "disk 3", "f5.txt"}},
                      DiskCase{"OneThenThree", {1, 3}, {"f1.txt", "disk 3", "f2.txt"}},
                      DiskCase{"TwoThenOne", {2, 1}, {"disk 2", "f1.txt", "f2.txt"}}),
    corvtest::CaseName());

TEST(CopyEngine, FilesStartsAgainAtDiskOneAfterSystemFilesEndedOnDiskTwo)
{
    // s2.dll leaves disk 2 in the drive, and f1.txt is on disk 1 alone. The second list must
    // therefore look for disk 1 again instead of carrying on from the highest disk so far.
    const Distribution dist(script({"s1.dll,s1.dll,1", "s2.dll,s2.dll,2"}, {"f1.txt,f1.txt,1"}),
                            {{"s1.dll", "s1"}, {"f1.txt", "f1"}}, {{"s2.dll", "s2"}});
    // Disk 2 in the drive, disk 1 behind it: "Files" reads f1.txt without a prompt.
    const auto run = dist.install("msgbox Another disk required! -> OK insert a " + dist.disk[2] + ";" + dist.disk[1] +
                                  "\nmsgbox Install -> OK\n");

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(walk(run), (QStringList{"s1.dll", "disk 2", "s2.dll", "f1.txt"}));
    EXPECT_EQ(dist.machine.readFile(dist.c("WINDOWS/SYSTEM/s2.dll")), "s2");
}

TEST(CopyEngine, AnEmptyDriveAndAWrongDiskGiveThePromptAgain)
{
    const Distribution dist(script({}, {"f1.txt,f1.txt,2"}), {}, {{"f1.txt", "f1"}});
    // The first answer points the drive at a folder that does not exist, which brings the device
    // error and then the prompt again. The second puts in disk 3, whose marker is not the one
    // asked for, and leads straight back to the prompt. The third is right, so the prompt is seen
    // three times.
    const auto run = dist.install("msgbox Another disk required! -> OK insert a " + dist.machine.root() + "/no-disk\n"
                                  "msgbox Device error -> OK\n" +
                                  dist.insert(3) + dist.insert(2) + "msgbox Install -> OK\n");

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    // Boxes are compared as type, title and text with bars between them. The two blanks before the
    // disk number belong to the text.
    const QString prompt = "64|Another disk required!|Insert disk number  2";
    EXPECT_EQ(corvtest::boxesAfterDisclaimer(run), (QStringList{prompt, "48|Device error|There is no disk in drive a:", prompt, prompt,
                                               SuccessBox}));
    EXPECT_EQ(dist.machine.readFile(dist.c("apps/f1.txt")), "f1");
}

struct NameCase {
    const char* name;
    const char* entry;
    int disk;            // the disk the source is read from
    const char* listed;  // the line in the install window's list
    const char* hostFile; // where it lands, below drive C:'s folder
};

class EntryNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryNames, GiveTheDestinationListed)
{
    const NameCase& c = GetParam();
    // The disks start without the library, because packing it needs the machine that this object
    // owns.
    const Distribution dist(script({}, {c.entry}));
    const QByteArray plain = "A small library, compressed on its disk.\r\n";
    const QByteArray packed = dist.compressed(plain);
    ASSERT_TRUE(packed.startsWith("SZDD"));
    // The source is put only on the disk the case names, so reading from another disk would fail.
    dist.machine.makeFolder(QString("disk%1").arg(c.disk), {{"a.dl_", packed}});

    const auto run = dist.install((c.disk == 2 ? dist.insert(2) : QString()) + FinalAnswerWithList);

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(listLines(run), QStringList{c.listed});
    // The comma after the destination is part of the search, so a longer name that merely starts
    // the same way does not match.
    EXPECT_TRUE(run.logHas(QString("file installed: a:\\a.dl_ -> %1,").arg(c.listed)));
    // The installed file must hold the plain bytes, which shows that the packed source was
    // expanded and not just copied under a new name.
    EXPECT_EQ(dist.machine.readFile(dist.c(c.hostFile)), plain);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryNames,
    // A blank before the digit leaves a comma in the name, which the
    // machine refuses as DOS did (dosnames_test).
    ::testing::Values(NameCase{"CompressedOnDiskOne", "a.dl_,a.dll,1", 1, "c:\\apps\\a.dll", "apps/a.dll"},
                      NameCase{"OnDiskTwo", "a.dl_,a.dll,2", 2, "c:\\apps\\a.dll", "apps/a.dll"}),
    corvtest::CaseName());

// --- The overwrite window ----------------------------------------------------

const QByteArray OldBytes = "the file as it was before\r\n";
// Differs from OldBytes, so the contents of a.dll tell whether it was replaced.
const QByteArray NewBytes = "the file from the disk\r\n";
// The question names the destination by its DOS path, not by the host path the test reads.
const QString Question = "File already exist!, would you like to overwrite it? c:\\apps\\a.dll";

struct AnswerCase {
    const char* name;
    const char* warnSteps;  // in the overwrite window
    const char* afterwards; // boxes that follow it
    bool overwritten;
    int exitCode;
};

class OverwriteAnswers : public ::testing::TestWithParam<AnswerCase> {};

// b.txt comes first and is new; a.dll exists.
TEST_P(OverwriteAnswers, ActOnTheExistingFile)
{
    const AnswerCase& c = GetParam();
    const Distribution dist(script({}, {"b.txt,b.txt,1", "a.dll,a.dll,1"}), {{"b.txt", "b"}, {"a.dll", NewBytes}});
    dist.put("apps/a.dll", OldBytes);

    // The label is logged first, while the window is still open; the answer that follows closes
    // it.
    const auto run = dist.install(QString("form Warn log Lbl_Warn\n") + c.warnSteps + c.afterwards);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.standardError.toStdString();
    EXPECT_EQ(run.linesStartingWith("control Warn.Lbl_Warn"), QStringList{"control Warn.Lbl_Warn: \"" + Question + "\""});
    EXPECT_EQ(dist.machine.readFile(dist.c("apps/a.dll")), c.overwritten ? NewBytes : OldBytes);
    // b.txt was copied before the question came up, so it must be there after every answer, the
    // abort included.
    EXPECT_EQ(dist.machine.readFile(dist.c("apps/b.txt")), "b");
    // The list is compared only for runs that end normally, because the aborting case has no step
    // that logs it. A file that was kept is not listed, so answering No leaves b.txt alone in it.
    if (c.exitCode == 0) {
        EXPECT_EQ(listLines(run), c.overwritten ? (QStringList{"c:\\apps\\b.txt", "c:\\apps\\a.dll"})
                                             : QStringList{"c:\\apps\\b.txt"});
    }
}

// The closing steps of a normal run: the final box, then the list. Cases with a cancel question
// spell these lines out again, since a literal cannot be joined to a pointer.
const char* const Listed = "msgbox Install -> OK first\nform Install log List1\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, OverwriteAnswers,
    ::testing::Values(AnswerCase{"YesKey", "form Warn key y\n", Listed, true, 0},
                      AnswerCase{"YesClick", "form Warn click Cmd_Warn(0)\n", Listed, true, 0},
                      AnswerCase{"NoKey", "form Warn key N\n", Listed, false, 0},
                      AnswerCase{"EnterAtOpenAnswersNo", "form Warn key Return\n", Listed, false, 0},
                      AnswerCase{"OtherLettersDoNothing", "form Warn key x\nform Warn key 7\nform Warn key n\n", Listed,
                                 false, 0},
                      AnswerCase{"CancelThenNoOverwrites", "form Warn key c\n", "msgbox CANCEL??? -> No\n"
                                                                                 "msgbox Install -> OK first\n"
                                                                                 "form Install log List1\n",
                                 true, 0},
                      AnswerCase{"EscapeThenNoOverwrites", "form Warn key Escape\n", "msgbox CANCEL??? -> No\n"
                                                                                      "msgbox Install -> OK first\n"
                                                                                      "form Install log List1\n",
                                 true, 0},
                      AnswerCase{"CancelThenYesAborts", "form Warn key C\n",
                                 "msgbox CANCEL??? -> Yes\nmsgbox Install -> OK\n", false, 3}),
    corvtest::CaseName());

TEST(OverwriteWindow, CancelThenYesSaysInstallationAbortedAndKeepsWhatWasCopied)
{
    // One file lies on each side of the question: b.txt must survive the abort, and c.txt must not
    // be reached.
    const Distribution dist(script({}, {"b.txt,b.txt,1", "a.dll,a.dll,1", "c.txt,c.txt,1"}),
                            {{"b.txt", "b"}, {"a.dll", NewBytes}, {"c.txt", "c"}});
    dist.put("apps/a.dll", OldBytes);

    const auto run = dist.install("form Warn key Escape\nmsgbox CANCEL??? -> Yes\nmsgbox Install -> OK\n");

    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(corvtest::boxesAfterDisclaimer(run), (QStringList{CancelQuestion,
                                               "64|Install|Installation aborted"}));
    EXPECT_EQ(dist.machine.readFile(dist.c("apps/b.txt")), "b");
    EXPECT_FALSE(QFileInfo::exists(dist.c("apps/c.txt")));
    // An aborted run ends without logging that the install window was unloaded.
    EXPECT_FALSE(run.logHas("window unloaded: Install"));
}

TEST(OverwriteWindow, YesToAllStopsTheQuestionsAlsoInTheNextSection)
{
    // The first existing file is in [SystemFiles] and two more are in [Files], so the answer has
    // to outlast the change of section.
    const Distribution dist(script({"s.dll,s.dll,1"}, {"a.dll,a.dll,1", "b.dll,b.dll,1"}),
                            {{"s.dll", NewBytes}, {"a.dll", NewBytes}, {"b.dll", NewBytes}});
    dist.put("WINDOWS/SYSTEM/s.dll", OldBytes);
    dist.put("apps/a.dll", OldBytes);
    dist.put("apps/b.dll", OldBytes);

    const auto run = dist.install("form Warn log Lbl_Warn\nform Warn key a\n" + FinalAnswerWithList);

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    // Three files exist already but one window is shown, and its label names s.dll, the first of
    // them.
    EXPECT_EQ(run.linesStartingWith("window shown: Warn").size(), 1);
    EXPECT_EQ(run.linesStartingWith("control Warn.Lbl_Warn"),
              QStringList{"control Warn.Lbl_Warn: \"File already exist!, would you like to overwrite it? "
                          "c:\\windows\\system\\s.dll\""});
    for (const char* path : {"WINDOWS/SYSTEM/s.dll", "apps/a.dll", "apps/b.dll"})
        EXPECT_EQ(dist.machine.readFile(dist.c(path)), NewBytes) << path;
    EXPECT_EQ(listLines(run), (QStringList{"c:\\windows\\system\\s.dll", "c:\\apps\\a.dll", "c:\\apps\\b.dll"}));
}

// --- Entries that cannot be installed -----------------------------------------

TEST(CopyEngine, AMalformedEntryBeforeTheFirstPromptEndsItsListNamingTheEntryAndTheRest)
{
    // The first value ends in a disk digit and lacks just the comma; the second is too short to be
    // examined for one. Each must give its own reason.
    const struct {
        QString value;
        QString reason;
    } cases[] = {{"nocomma.dll1", "it has no comma between the source and the destination name"},
                 {"x", "it is too short"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // The bad entry stands between two good ones, and every file is on disk 1, so no prompt
        // comes before it. s1.dll installs, s.dll is given up with the rest of its list, and
        // [Files] still runs.
        const Distribution dist(script({"s1.dll,s1.dll,1", c.value, "s.dll,s.dll,1"}, {"f.txt,f.txt,1"}),
                                {{"s1.dll", "1"}, {"s.dll", "s"}, {"f.txt", "f"}});

        const auto run = dist.install("msgbox Corvane.EXE Setup -> OK\nmsgbox Install -> OK\n");

        EXPECT_EQ(run.exitCode, 5) << run.standardError.toStdString();
        EXPECT_EQ(walk(run), (QStringList{"s1.dll", "f.txt"}));
        // Stops here if boxes are missing, because the next check indexes the list. Element 0 is
        // the disclaimer, so element 1 is the first box of the copying.
        ASSERT_GE(run.boxes().size(), 3);
        EXPECT_EQ(run.boxes()[1], "16|Corvane.EXE Setup|The entry file 2 of [SystemFiles] cannot be read: " + c.reason +
                                      ". The rest of the list [SystemFiles] was not installed.");
        EXPECT_TRUE(run.logHas("list ended: file 2 of [SystemFiles]: " + c.reason +
                               "; the rest of [SystemFiles] was not installed"));
        EXPECT_TRUE(run.lastBox().startsWith("16|Install|The installation is incomplete"));
        EXPECT_FALSE(QFile::exists(dist.c("WINDOWS/SYSTEM/s.dll")));
    }
}

// After the first prompt an entry that cannot be read installs nothing, not
// even the previous entry's file again, whether the user is asked about
// existing files or has answered "Yes to All".
TEST(CopyEngine, AMalformedEntryAfterThePromptIsReportedAndNeverActsAsTheEntryBefore)
{
    // Repeating the entry before would show differently in each mode: as a second overwrite
    // question when asking, as a second copy of f1.txt after "Yes to All". Both are therefore run.
    const struct {
        const char* name;
        QString value;
        QString reason;
        bool yesToAll;
    } cases[] = {{"asking", "nocomma.txt2", "it has no comma between the source and the destination name", false},
                 {"yes to all", "nocomma.txt2", "it has no comma between the source and the destination name", true},
                 {"too short after yes to all", "2", "it is too short", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // s.dll exists so that the overwrite window comes up in the first section, where "Yes to
        // All" can be given before the bad entry is reached. f1.txt on disk 2 brings the prompt
        // that has to come first.
        const Distribution dist(script({"s.dll,s.dll,1"}, {"f1.txt,f1.txt,2", c.value, "f3.txt,f3.txt,2"}),
                                {{"s.dll", "new"}}, {{"f1.txt", "1"}, {"f3.txt", "3"}});
        dist.put("WINDOWS/SYSTEM/s.dll", "old");

        const QString warnAnswer = c.yesToAll ? "form Warn key a\n" : "form Warn key n\n";
        const auto run = dist.install(warnAnswer + dist.insert(2) + "msgbox Corvane.EXE Setup -> OK\n" +
                                      FinalAnswerWithList);

        EXPECT_EQ(run.exitCode, 5) << run.standardError.toStdString();
        QStringList expectedWalk = {"disk 2", "f1.txt", "f3.txt"};
        // Only "Yes to All" replaces s.dll; with No it is left out of the walk.
        if (c.yesToAll)
            expectedWalk.prepend("s.dll");
        EXPECT_EQ(walk(run), expectedWalk);
        // The one window is for s.dll. f1.txt exists by the time the bad entry comes, so a second
        // window would mean that it was being copied again.
        EXPECT_EQ(run.linesStartingWith("window shown: Warn").size(), 1);
        EXPECT_EQ(run.boxes().filter("|Corvane.EXE Setup|"),
                  QStringList{"16|Corvane.EXE Setup|The entry file 2 of [Files] could not be installed: it cannot be "
                              "read: " + c.reason + "."});
        EXPECT_TRUE(run.logHas("file not installed: file 2 of [Files]: it cannot be read: " + c.reason));
        // After "Yes to All" a repeated copy would ask nothing and show up here as a second line.
        EXPECT_EQ(listLines(run).filter("f1.txt").size(), 1);
        EXPECT_TRUE(run.lastBox().startsWith("16|Install|The installation is incomplete: 1 file"));
    }
}

// A control character in an entry, before or after the first prompt, refuses
// that entry alone: the list goes on, and the log keeps it on one line. (A
// NUL never reaches the walk: the profile reader ends the value there.)
TEST(CopyEngine, AControlCharacterInAnEntryRefusesItAndTheWalkGoesOn)
{
    // Both ends of the range below the blank, and the delete character above the printable ones.
    const QByteArray controls[] = {"\x01", "\x1f", "\x7f"};
    for (const QByteArray& control : controls) {
        SCOPED_TRACE(int(control[0]));
        // The character is in a source name before the prompt and in a destination name after it,
        // so both names are checked in both phases.
        QByteArray inf = script({"a" + QString::fromLatin1(control) + ".dll,a.dll,1", "s.dll,s.dll,1"},
                                {"f1.txt,f1.txt,2", "b.txt,b" + QString::fromLatin1(control) + ".txt,2",
                                 "f3.txt,f3.txt,2"});
        const Distribution dist(inf, {{"s.dll", "s"}}, {{"f1.txt", "1"}, {"f3.txt", "3"}});

        // One standing answer serves both refusals, whose boxes come on either side of the disk
        // prompt.
        const auto run = dist.install("always msgbox Corvane.EXE Setup -> OK\n" + dist.insert(2) + FinalAnswerWithList);

        EXPECT_EQ(run.exitCode, 5) << run.standardError.toStdString();
        EXPECT_EQ(walk(run), (QStringList{"s.dll", "disk 2", "f1.txt", "f3.txt"}));
        // The first placeholder takes the entry's number and the second its section. The name
        // itself is not shown in the box.
        const QString refused = "16|Corvane.EXE Setup|The entry file %1 of [%2] holds a control character, so it is "
                                "not installed.";
        EXPECT_EQ(run.boxes().filter("|Corvane.EXE Setup|"),
                  (QStringList{refused.arg(1).arg("SystemFiles"), refused.arg(2).arg("Files")}));
        EXPECT_TRUE(run.logHas("file not installed: file 2 of [Files]: its names hold a control character"));
        EXPECT_TRUE(run.lastBox().startsWith("16|Install|The installation is incomplete: 2 files"));
    }
}

// The disk is taken out of drive A: in the middle of the disk-2 files (while
// a box about one of them is shown), and one source cannot be read: each
// file is named, the others are installed, and the run ends incomplete.
TEST(CopyEngine, ADiskTakenOutAndAnUnreadableSourceAreEachNamedAndCounted)
{
    // Root reads a file whatever its permissions, so the program is started through a command that
    // takes this privilege away. Without it locked.txt would install and the test would prove
    // nothing.
    const QStringList wrapper = corvtest::withoutFileAccessOverride();
    if (wrapper.isEmpty())
        GTEST_SKIP() << "needs setpriv(1) (package util-linux) to make a file unreadable to root";
    const Distribution dist(script({}, {"f1.txt,f1.txt,2", "locked.txt,locked.txt,2", "f3.txt,f3.txt,2",
                                        "f4.txt,f4.txt,2"}),
                            {}, {{"f1.txt", "1"}, {"locked.txt", "secret"}, {"f3.txt", "3"}, {"f4.txt", "4"}});
    // An empty set of permissions leaves nobody the right to read the file.
    QFile::setPermissions(dist.disk[2] + "/locked.txt", {});
    const QString emptyDrive = dist.machine.root() + "/no-disk";

    // Started directly because install() takes no wrapper command. The first error box is the one
    // about locked.txt, and its answer also empties the drive; the standing answer after it serves
    // the boxes for the two files that can then no longer be found.
    const auto run = runSetup(dist.machine, "A:\\",
                              AnswersUpToInstall + "form Install type Txt_Dest c:\\apps\nform Install click Option2\n"
                                          "form Install click Cmd_Start\n" +
                                  dist.insert(2) + "msgbox Corvane.EXE Setup -> OK insert a " + emptyDrive +
                                  "\nalways msgbox Corvane.EXE Setup -> OK\n" + FinalAnswerWithList,
                              dist.disk[1], 30000, wrapper);

    EXPECT_EQ(run.exitCode, 5) << run.standardError.toStdString();
    EXPECT_EQ(walk(run), (QStringList{"disk 2", "f1.txt"}));
    const QStringList said = run.boxes().filter("|Corvane.EXE Setup|");
    ASSERT_EQ(said.size(), 3) << said.join('\n').toStdString();
    // The reason is left open here, while the two later boxes must match exactly: they name the
    // entry, since the drive failed before its file was reached.
    EXPECT_TRUE(said[0].contains("c:\\apps\\locked.txt could not be installed")) << said[0].toStdString();
    EXPECT_EQ(said[1], "16|Corvane.EXE Setup|The entry file 3 of [Files] could not be installed: Disk not ready (A:).");
    EXPECT_EQ(said[2], "16|Corvane.EXE Setup|The entry file 4 of [Files] could not be installed: Disk not ready (A:).");
    EXPECT_TRUE(run.logHas("file not installed: file 3 of [Files]: Disk not ready"));
    EXPECT_EQ(listLines(run), QStringList{"c:\\apps\\f1.txt"});
    // Hidden files are listed too, so a partly written or temporary file left behind would be
    // noticed.
    EXPECT_EQ(QDir(dist.c("apps")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"f1.txt"});
    // The three are locked.txt, f3.txt and f4.txt; one unreadable file and a missing disk count
    // alike.
    EXPECT_EQ(run.lastBox(), "16|Install|The installation is incomplete: 3 files could not be installed.");
}

// The disk leaves drive A: while a disk-2 file is being copied (the program
// held still in the middle of the copy while drive A: is emptied): that copy
// completes from the open file, every later disk-2 file is named as not
// installed, and the run ends incomplete.
TEST(CopyEngine, ADiskTakenOutDuringACopyNamesEveryLaterFileOfThatDisk)
{
    // Six files of 8 MiB make the copying last long enough to be caught in the middle. With fewer
    // than ten files one digit is enough in the patterns below.
    constexpr int Size = 8 * 1024 * 1024, Count = 6;
    QStringList entries;
    for (int i = 1; i <= Count; ++i)
        entries << QString("big%1.dat,big%1.dat,2").arg(i);
    QByteArray bytes(Size, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run. The range is filled in units of four
    // bytes, so its length is Size / 4.
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(bytes.data()), Size / 4);
    const Distribution dist(script({}, entries), {}, {{"big1.dat", bytes}});
    // The other names link to the first file, which avoids writing its bytes six times; a copy is
    // made where a link cannot be.
    for (int i = 2; i <= Count; ++i)
        ASSERT_TRUE(QFile::link(dist.disk[2] + "/big1.dat", dist.disk[2] + QString("/big%1.dat").arg(i)) ||
                    QFile::copy(dist.disk[2] + "/big1.dat", dist.disk[2] + QString("/big%1.dat").arg(i)));
    const QString apps = dist.c("apps");

    // Starts the program and returns while it runs, unlike runSetup, because the test has to step
    // in during a copy.
    const auto running = corvtest::startSetup(
        dist.machine, "A:\\",
        AnswersUpToInstall + "form Install type Txt_Dest c:\\apps\nform Install click Option2\nform Install click Cmd_Start\n" +
            dist.insert(2) + "always msgbox Corvane.EXE Setup -> OK\n" + FinalAnswerWithList,
        dist.disk[1]);
    QProcess& setup = *running;
    // The wait also ends when the program does, so a run that finished too early is reported by
    // the next check instead of using up the whole minute. Polling every 200 microseconds keeps
    // the gap between seeing a copy and stopping it short.
    ASSERT_TRUE(corvtest::waitUntil(
        [&] { return corvtest::isWritingInto(setup.processId(), apps) || setup.waitForFinished(0); }, 60s,
        "the setup program writes into c:\\apps", 200us));
    ASSERT_EQ(setup.state(), QProcess::Running) << "the copies ended before the disk was taken out";
    ::kill(pid_t(setup.processId()), SIGSTOP);
    // The program is stopped at this point and cannot move on to the next file, so the drive is
    // emptied while a copy is open and not between two copies.
    dist.machine.mapDrive('A', {dist.machine.root() + "/no-disk"});
    ::kill(pid_t(setup.processId()), SIGCONT);
    ASSERT_TRUE(setup.waitForFinished(60000));
    QStringList log;
    // The first 24 characters of a log line come before its message. They are cut off so that the
    // patterns below can be anchored to the start of the message.
    for (const QString& line : QString::fromUtf8(dist.machine.readFile(corvtest::setupLogPath(dist.machine)))
                                   .split('\n', Qt::SkipEmptyParts))
        log << line.mid(24);

    EXPECT_EQ(setup.exitCode(), 5) << log.join('\n').toStdString();
    const QStringList installed = log.filter(QRegularExpression("^file installed: "));
    const QStringList named = log.filter(QRegularExpression(R"(^file not installed: file \d of \[Files\]: Disk not ready)"));
    // How many copies finish before the stop depends on timing, so no fixed split is expected: at
    // least one on each side, and six together.
    EXPECT_GE(installed.size(), 1);
    EXPECT_GE(named.size(), 1);
    EXPECT_EQ(installed.size() + named.size(), Count) << log.join('\n').toStdString();
    // The failures must follow the successes without a gap. With two files installed, i = 0 gives
    // entry 3 and the last one is entry 6.
    for (qsizetype i = 0; i < named.size(); ++i)
        EXPECT_TRUE(named[i].startsWith(
            QString("file not installed: file %1 of [Files]: Disk not ready").arg(installed.size() + i + 1)))
            << named[i].toStdString();
    // The log line alone is not enough: each file named there must also have had its box.
    EXPECT_EQ(log.filter(QRegularExpression(R"(^msgbox shown: type 16, title "Corvane.EXE Setup", text "The entry file \d of \[Files\] could not be installed: Disk not ready \(A:\)\.")")).size(),
              named.size());
    // As many files on the disk as were reported installed means that the interrupted copy left no
    // fragment and no file went unreported.
    EXPECT_EQ(QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
              installed.size());
    EXPECT_TRUE(log.filter("msgbox shown: type 16, title \"Install\", text \"The installation is incomplete").size() == 1);
}

// The overwrite answer copies the file itself: a disk taken out before it
// counts that file too, and the old file stays.
TEST(OverwriteWindow, YesWithTheDiskTakenOutNamesTheFileAndKeepsTheOldOne)
{
    // The first entry is there for its refused name: its box comes after disk 2 is in and before
    // f2.txt is asked about, which is the moment to empty the drive. f3.txt names disk 1, so it
    // brings no prompt and fails on the empty drive.
    const Distribution dist(script({}, {"x.txt,..\\x.txt,2", "f2.txt,f2.txt,2", "f3.txt,f3.txt,1"}), {},
                            {{"x.txt", "x"}, {"f2.txt", "new"}, {"f3.txt", "3"}});
    dist.put("apps/f2.txt", "old");

    // The order matters: the disk goes in, the first error box takes it out, and then Yes is given
    // to the overwrite question with no disk to read from.
    const auto run = dist.install(dist.insert(2) + "msgbox Corvane.EXE Setup -> OK insert a " + dist.machine.root() +
                                  "/no-disk\nform Warn key y\nalways msgbox Corvane.EXE Setup -> OK\n" +
                                  FinalAnswerWithList);

    EXPECT_EQ(run.exitCode, 5) << run.standardError.toStdString();
    // The first box, about the refused name, is left out. The other two are worded differently
    // because f2.txt fails in the copy that the answer starts, with both its paths known, while
    // f3.txt fails in the walk as a numbered entry.
    EXPECT_EQ(run.boxes().filter("|Corvane.EXE Setup|").mid(1),
              (QStringList{"16|Corvane.EXE Setup|The file c:\\apps\\f2.txt could not be installed from a:\\f2.txt: Disk "
                           "not ready.",
                           "16|Corvane.EXE Setup|The entry file 3 of [Files] could not be installed: Disk not ready (A:)."}));
    EXPECT_EQ(dist.machine.readFile(dist.c("apps/f2.txt")), "old");
    // The refused name, the failed overwrite and the unread entry make three.
    EXPECT_TRUE(run.lastBox().startsWith("16|Install|The installation is incomplete: 3 files"));
}

// The message quotes whichever of the two names is at fault, so a bad source is reported by its
// own name and not by the destination.
struct RefusedCase {
    const char* name;
    const char* entry;
    const char* named; // the name the message gives
};

class RefusedNames : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedNames, AreNotCopiedAndTheRunEndsIncomplete)
{
    const RefusedCase& c = GetParam();
    // x.txt really is on the disk, and below in its sub folder too, so a destination is refused
    // for its name and not because the source is missing. ok.txt shows that the list goes on.
    const Distribution dist(script({}, {c.entry, "ok.txt,ok.txt,1"}), {{"ok.txt", "ok"}, {"x.txt", "x"}});
    dist.machine.makeFolder("disk1/sub", {{"x.txt", "x"}});

    const auto run = dist.install("msgbox Corvane.EXE Setup -> OK\nmsgbox Install -> OK\n");

    EXPECT_EQ(run.exitCode, 5) << run.standardError.toStdString();
    ASSERT_GE(run.boxes().size(), 2);
    EXPECT_EQ(run.boxes()[1], QString("16|Corvane.EXE Setup|The entry file 1 of [Files] names the file \"%1\": its "
                                      "file name is not allowed, so it is not installed.")
                                  .arg(c.named));
    EXPECT_EQ(walk(run), QStringList{"ok.txt"});
    EXPECT_EQ(QDir(dist.c("apps")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"ok.txt"});
    // The root of drive C: is where "..\x.txt" or "\x.txt" would land, so it is compared as a
    // whole. Sorting without regard to case puts "apps" before "WINDOWS".
    QStringList onDriveC = QDir(dist.machine.driveC()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    onDriveC.sort(Qt::CaseInsensitive);
    EXPECT_EQ(onDriveC, (QStringList{"apps", "WINDOWS"}));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, RefusedNames,
    ::testing::Values(RefusedCase{"DestinationClimbsOut", "x.txt,..\\x.txt,1", "..\\x.txt"},
                      RefusedCase{"DestinationWithSlash", "x.txt,sub/x.txt,1", "sub/x.txt"},
                      RefusedCase{"DestinationWithDrive", "x.txt,c:x.txt,1", "c:x.txt"},
                      RefusedCase{"DestinationIsDotDot", "x.txt,..,1", ".."},
                      RefusedCase{"DestinationFromTheRoot", "x.txt,\\x.txt,1", "\\x.txt"},
                      RefusedCase{"DestinationClimbsOutOfASubfolder", "x.txt,sub\\..\\..\\x.txt,1", "sub\\..\\..\\x.txt"},
                      RefusedCase{"SourceClimbsOut", "..\\x.txt,x.txt,1", "..\\x.txt"},
                      RefusedCase{"SourceIsDotDot", "..,x.txt,1", ".."}),
    corvtest::CaseName());

// A name may hold subfolders that stay inside: read from a folder of the
// disk, installed into a folder of the destination that is already there.
// No folder is created for an entry.
TEST(CopyEngine, NamesWithSubfoldersInsideAreInstalledWhereTheFolderExists)
{
    // In order: a plain name, a source in a folder of the disk, a destination in a folder that
    // exists, and one in a folder that does not. The last fails at copying and not for its name,
    // so it gets the box with both paths.
    const Distribution dist(script({}, {"ok.txt,ok.txt,1", "sub\\x.txt,x.txt,1", "ok.txt,there\\y.txt,1",
                                        "ok.txt,gone\\z.txt,1"}),
                            {{"ok.txt", "ok"}});
    dist.machine.makeFolder("disk1/sub", {{"x.txt", "x in sub"}});
    // Writing this file is what makes the folder "there" exist before the run.
    dist.put("apps/there/old.txt", "old");

    const auto run = dist.install("always msgbox Corvane.EXE Setup -> OK\nmsgbox Install -> OK\n");

    EXPECT_EQ(run.exitCode, 5) << run.standardError.toStdString();
    // y.txt appears as a second "ok.txt" because the walk shows the source, not the destination.
    EXPECT_EQ(walk(run), (QStringList{"ok.txt", "x.txt", "ok.txt"})); // by source name
    EXPECT_EQ(dist.machine.readFile(dist.c("apps/x.txt")), "x in sub");
    EXPECT_EQ(dist.machine.readFile(dist.c("apps/there/y.txt")), "ok");
    EXPECT_FALSE(QFileInfo::exists(dist.c("apps/gone")));
    EXPECT_TRUE(run.boxes().contains(
        "16|Corvane.EXE Setup|The file c:\\apps\\gone\\z.txt could not be installed from a:\\ok.txt: Path not found."))
        << run.boxes().join('\n').toStdString();
}

// Every name DOS refused, as a destination between files that install: each
// refused one is named in its box with the error DOS gave, nothing of it
// reaches the disk, the others install, and the run ends incomplete with
// their count. A name DOS shortened ("abc.") installs under its short form.
TEST(CopyEngine, ADistributionWithEveryRefusedNameInstallsTheRestAndNamesEachRefusal)
{
    // Forbidden characters give "Path not found", and device names give the access error with or
    // without an extension.
    const struct {
        const char* name;
        const char* error;
    } refused[] = {
        {"a\"b.txt", "Path not found"}, {"a<b.txt", "Path not found"}, {"a>b.txt", "Path not found"},
        {"a|b.txt", "Path not found"},  {"a+b.txt", "Path not found"}, {"a,b.txt", "Path not found"},
        {"a;b.txt", "Path not found"},  {"a=b.txt", "Path not found"}, {"a[b.txt", "Path not found"},
        {"a]b.txt", "Path not found"},  {"a b.txt", "Path not found"},
        {"con", "Path/File access error"}, {"prn.txt", "Path/File access error"}, {"aux.x", "Path/File access error"},
        {"nul", "Path/File access error"}, {"com1.dat", "Path/File access error"}, {"lpt9", "Path/File access error"},
    };
    QStringList entries;
    QStringList expectedBoxes;
    QStringList expectedOnDisk{"abc"};
    // Every refused name follows a file that installs, so a refusal that stopped the list would
    // leave later files missing. "src.txt,a,b.txt,1" still gives the destination "a,b.txt": the
    // source ends at the first comma and the disk number stands after the last.
    for (int i = 0; i < int(std::size(refused)); ++i) {
        entries << QString("ok%1.txt,ok%1.txt,1").arg(i) << QString("src.txt,%1,1").arg(refused[i].name);
        expectedOnDisk << QString("ok%1.txt").arg(i);
        expectedBoxes << QString("16|Corvane.EXE Setup|The file c:\\apps\\%1 could not be installed from a:\\src.txt: %2.")
                             .arg(refused[i].name, refused[i].error);
    }
    entries << "src.txt,abc.,1";
    QMap<QString, QByteArray> files{{"src.txt", "refused"}};
    // Each good file holds its own number, so a mix-up between entries would show in the contents.
    for (int i = 0; i < int(std::size(refused)); ++i)
        files[QString("ok%1.txt").arg(i)] = QByteArray::number(i);
    const Distribution dist(script({"src.txt,con.dll,1"}, entries), files);
    // Goes to the front because [SystemFiles] is copied first. It also shows that a device name is
    // refused in the system folder as well.
    expectedBoxes.prepend("16|Corvane.EXE Setup|The file c:\\windows\\system\\con.dll could not be installed from "
                          "a:\\src.txt: Path/File access error.");

    const auto run = dist.install("always msgbox Corvane.EXE Setup -> OK\n" + FinalAnswerWithList);

    EXPECT_EQ(run.exitCode, 5) << run.standardError.toStdString();
    EXPECT_EQ(run.boxes().filter("|Corvane.EXE Setup|"), expectedBoxes);
    // Seventeen names in the table and con.dll in the first section make 18; "abc." installs and
    // is not counted.
    EXPECT_EQ(run.boxes().last(), QString("16|Install|The installation is incomplete: %1 files could not be installed.")
                                      .arg(std::size(refused) + 1));
    EXPECT_EQ(run.linesStartingWith("file not installed: ").size(), qsizetype(std::size(refused) + 1));
    QStringList onDisk = QDir(dist.c("apps")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Both lists are sorted in the same way, because numbers in names do not follow the order of
    // the loop: "ok10.txt" comes before "ok2.txt".
    onDisk.sort();
    expectedOnDisk.sort();
    EXPECT_EQ(onDisk, expectedOnDisk);
    for (int i = 0; i < int(std::size(refused)); ++i)
        EXPECT_EQ(dist.machine.readFile(dist.c(QString("apps/ok%1.txt").arg(i))), QByteArray::number(i));
    // The word is simply the contents of src.txt, the source shared with the refused names, and
    // proves that "abc." was copied under its short name.
    EXPECT_EQ(dist.machine.readFile(dist.c("apps/abc")), "refused");
    EXPECT_EQ(QDir(dist.c("WINDOWS/SYSTEM")).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{});
}

TEST(CopyEngine, ADamagedCompressedSourceIsNotListedAndTheOldFileStays)
{
    const Distribution dist(script({}, {"a.dl_,a.dll,1"}));
    QByteArray plain;
    for (int i = 0; i < 2000; ++i)
        plain += QString("line %1 of a file that compresses\r\n").arg(i).toUtf8();
    // The cut keeps the start of the file, so it is still recognised as compressed and fails while
    // being expanded. The two checks that follow make sure of this: without the SZDD start it
    // would count as a plain file, and with less than 600 bytes nothing would have been cut off.
    const QByteArray truncated = dist.compressed(plain).left(600);
    ASSERT_TRUE(truncated.startsWith("SZDD"));
    ASSERT_EQ(truncated.size(), 600);
    dist.machine.makeFolder("disk1", {{"a.dl_", truncated}});
    dist.put("apps/a.dll", OldBytes);

    // Yes is given to the overwrite question, so the old file may be replaced, and it survives
    // only because the expansion fails.
    const auto run = dist.install("form Warn key y\nmsgbox Corvane.EXE Setup -> OK\n" + FinalAnswerWithList);

    EXPECT_EQ(run.exitCode, 5) << run.standardError.toStdString();
    EXPECT_TRUE(listLines(run).isEmpty());
    EXPECT_TRUE(run.boxes().filter("c:\\apps\\a.dll could not be installed").size() == 1);
    EXPECT_EQ(dist.machine.readFile(dist.c("apps/a.dll")), OldBytes);
    EXPECT_TRUE(run.lastBox().startsWith("16|Install|The installation is incomplete"));
}

// --- Memory ---------------------------------------------------------------------

// The peak resident memory of one run, in KiB, measured by time(1).
long peakKiB(const Distribution& dist, const QString& answers)
{
    // time(1) writes to a file of its own, which keeps its figure apart from what the program
    // prints.
    const QString rssPath = dist.machine.root() + "/rss.txt";
    const SetupRun run =
        runSetup(dist.machine, "A:\\", answers, dist.disk[1], 240000, {"/usr/bin/time", "-f", "%M", "-o", rssPath});
    // A failed run gives -1, since its peak would say nothing about the copy; the caller's checks
    // for more than 0 then stop the test.
    if (!run.finished || run.exitCode != 0)
        return -1;
    // The line end is trimmed off. Text that is not a number gives 0, which those checks reject as
    // well.
    return dist.machine.readFile(rssPath).trimmed().toLong();
}

TEST(CopyEngine, ALargeCompressedFileIsCopiedInConstantMemory)
{
    if (!QFileInfo::exists("/usr/bin/time"))
        GTEST_SKIP() << "needs time(1) (package time)";
    constexpr int Size = 64 * 1024 * 1024;
    QByteArray plain;
    plain.reserve(Size);
    // The loop may run past the size by part of a line, and the truncation below makes it exact
    // for the comparison of file sizes. The numbered lines compress well without being identical.
    for (int i = 0; plain.size() < Size; ++i)
        plain += QString("%1 lines of a large file that compresses well\r\n").arg(i).toUtf8();
    plain.truncate(Size);

    // Both runs get the same answers and keep the default folder, so the size of the file is the
    // one difference between them.
    const QString answers = StartWithoutGroup +
                                        "msgbox Install -> OK\n";
    // The run with a tiny file measures what the program needs for itself, its windows included,
    // and serves as the base to compare with.
    Distribution small(script({}, {"big.da_,big.dat,1"}));
    const QByteArray tiny = small.compressed("tiny");
    small.machine.makeFolder("disk1", {{"big.da_", tiny}});
    Distribution large(script({}, {"big.da_,big.dat,1"}));
    large.machine.makeFolder("disk1", {{"big.da_", large.compressed(plain)}});
    plain.clear();

    const long smallPeak = peakKiB(small, answers);
    const long largePeak = peakKiB(large, answers);

    RecordProperty("peak_kib_tiny_file", int(smallPeak));
    RecordProperty("peak_kib_large_file", int(largePeak));
    // Checked before the comparison, because a failed large run would give -1 and pass it easily.
    ASSERT_GT(smallPeak, 0);
    ASSERT_GT(largePeak, 0);
    // The file must have arrived at full length, or a small peak would mean nothing.
    EXPECT_EQ(QFileInfo(large.c("WINDOWS/corvane/big.dat")).size(), Size);
    // The limit is 16384 KiB, a quarter of the file. Holding all of the expanded data would add
    // about 65536 KiB and fail, while fixed buffers and ordinary variation stay below it.
    EXPECT_LT(largePeak - smallPeak, 16 * 1024) << "peak " << smallPeak << " KiB against " << largePeak << " KiB";
}

} // namespace
