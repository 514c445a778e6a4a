// The copy walk through its interface alone: CopySection run in the test's
// own process against a recording stand-in for the windows, on a temporary
// machine of real folders. Disk prompts, malformed entries before and after
// the first prompt, and the overwrite answers, each in milliseconds.
#include "fileservices/fileservices.h"
#include "platform/base/errors.h"
#include "platform/machine/machine.h"

#include "tests/support/e2e.h"
#include "tests/support/errors.h"
#include "tests/support/files.h"
#include "tests/support/qtprint.h"
#include "tests/support/recordingview.h"

#include <QDir>
#include <QRegularExpression>

#include <QFileInfo>
#include <gtest/gtest.h>

using corv::OverwriteAnswer;
using corvtest::RecordingView;
using corvtest::TempMachine;

namespace {

class CopyWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(machine.driveC() + "/dest");
        run.SourceDir = "a:\\";
        run.ScriptPath = "a:\\install.inf";
        run.ScriptBufSize = 256;
        run.view = &view;
    }

    // Disk 1 holds the script and `disk1Files`; disk 2, with its marker, the
    // rest. Only disk 1 is in drive A: at first.
    void distribution(const QStringList& entries, const QMap<QString, QByteArray>& disk1Files,
                      const QMap<QString, QByteArray>& disk2Files = {})
    {
        QByteArray script = "[Files]\r\n";
        for (int i = 0; i < entries.size(); ++i)
            script += "file " + QByteArray::number(i + 1) + "=" + entries[i].toLatin1() + "\r\n";
        QMap<QString, QByteArray> files = disk1Files;
        files["install.inf"] = script;
        disk1 = machine.makeFolder("disk1", files);
        QMap<QString, QByteArray> second = disk2Files;
        second["2"] = "";
        disk2 = machine.makeFolder("disk2", second);
        machine.mapDrive('A', {disk1});
        corv::Machine::instance().changeDrive('A');
    }

    // The disk prompt is answered by putting disk 2 into drive A:.
    void insertDiskTwoAtThePrompt()
    {
        view.onMessage = [this](const QString& text, int, const QString&) {
            if (text.startsWith("Insert disk number"))
                corv::Machine::instance().mapDrive('A', {disk2});
            return 1;
        };
    }

    void copyFiles() { corv::CopySection(run, "Files", key, "EndMark", "c:\\dest"); }
    QString installed(const QString& name) const { return corvtest::readFile(machine.driveC() + "/dest/" + name); }

    TempMachine machine;
    corv::RunState run;
    RecordingView view;
    QString disk1, disk2, key = "file";
};

TEST_F(CopyWalk, AsksForEachHigherDiskOnceAndInstallsFromIt)
{
    distribution({"a.txt,a.txt 1", "b.txt,b.txt 2", "c.txt,c.txt 2"}, {{"a.txt", "A"}}, {{"b.txt", "B"}, {"c.txt", "C"}});
    insertDiskTwoAtThePrompt();

    copyFiles();

    EXPECT_EQ(view.only("box"), QStringList{"box 64|Another disk required!|Insert disk number  2"});
    EXPECT_EQ(view.only("installed"), (QStringList{"installed: c:\\dest\\a.txt", "installed: c:\\dest\\b.txt",
                                                   "installed: c:\\dest\\c.txt"}));
    EXPECT_EQ(view.only("copying"), (QStringList{"copying: Now copying file a.txt,a.txt from disk 1",
                                                 "copying: Now copying file b.txt,b.txt from disk 2",
                                                 "copying: Now copying file c.txt,c.txt from disk 2"}));
    EXPECT_EQ(installed("b.txt"), "B");
    EXPECT_TRUE(run.filesNotInstalled.isEmpty());
    EXPECT_EQ(key, "file 4");
}

TEST_F(CopyWalk, ADriveWithoutItsDiskIsSaidAndThePromptComesAgain)
{
    distribution({"a.txt,a.txt 1", "b.txt,b.txt 2"}, {{"a.txt", "A"}}, {{"b.txt", "B"}});
    int prompts = 0;
    view.onMessage = [&](const QString& text, int, const QString&) {
        if (text.startsWith("Insert disk number")) {
            // First the drive is left empty, then the disk goes in.
            ++prompts;
            corv::Machine::instance().mapDrive('A', {prompts == 1 ? machine.root() + "/no-disk" : disk2});
        }
        return 1;
    };

    copyFiles();

    EXPECT_EQ(view.only("box"), (QStringList{"box 64|Another disk required!|Insert disk number  2",
                                             "box 48|Device error|There is no disk in drive a:",
                                             "box 64|Another disk required!|Insert disk number  2"}));
    EXPECT_EQ(installed("b.txt"), "B");
}

TEST_F(CopyWalk, AMalformedEntryBeforeThePromptEndsTheListAndPassesTheErrorOn)
{
    distribution({"a.txt,a.txt 1", "nocomma.txt 1", "c.txt,c.txt 1"}, {{"a.txt", "A"}, {"c.txt", "C"}});

    EXPECT_EQ(corvtest::errorOf([&] { copyFiles(); }), corv::ErrInvalidCall);

    EXPECT_EQ(view.only("box"),
              QStringList{"box 16|Corvane.EXE Setup|The entry file 2 of [Files] cannot be read: it has no comma between "
                          "the source and the destination name. The rest of the list [Files] was not installed."});
    EXPECT_EQ(view.only("installed"), QStringList{"installed: c:\\dest\\a.txt"});
    EXPECT_EQ(installed("c.txt"), "<missing>");
}

TEST_F(CopyWalk, AMalformedEntryAfterThePromptIsCountedAndNeverActsAsTheEntryBefore)
{
    for (const bool yesToAll : {false, true}) {
        SCOPED_TRACE(yesToAll ? "Yes to All in force" : "asking");
        distribution({"b.txt,b.txt 2", "x 2", "c.txt,c.txt 2"}, {}, {{"b.txt", "new B"}, {"c.txt", "C"}});
        corvtest::writeFile(machine.driveC() + "/dest/b.txt", "old B");
        QFile::remove(machine.driveC() + "/dest/c.txt");
        insertDiskTwoAtThePrompt();
        run.AskOverwrite = yesToAll ? corv::False : corv::True;
        run.filesNotInstalled.clear();
        view.events.clear();
        key = "file";

        copyFiles();

        // b.txt is asked about (or, with Yes to All, copied) once: never again for the short entry.
        EXPECT_EQ(view.only("ask").size(), yesToAll ? 0 : 1);
        EXPECT_EQ(view.only("installed").filter("b.txt").size(), yesToAll ? 1 : 0);
        EXPECT_EQ(view.only("box 16"),
                  QStringList{"box 16|Corvane.EXE Setup|The entry file 2 of [Files] could not be installed: it cannot "
                              "be read: it has no comma between the source and the destination name."});
        ASSERT_EQ(run.filesNotInstalled.size(), 1);
        EXPECT_EQ(run.filesNotInstalled[0].file, "file 2 of [Files]");
        EXPECT_EQ(installed("c.txt"), "C");
    }
}

// A step that fails with Path not found (the target folder is a link that
// leads out of drive C:) names the same path in its box before the first
// disk prompt, where it ends the list, and after it, where the walk goes on.
TEST_F(CopyWalk, APathNotFoundBoxGivesTheSameDetailBeforeAndAfterThePrompt)
{
    const QRegularExpression detail(R"(: Path not found \((.+)\)\.)");
    QDir().mkpath(machine.root() + "/outside");
    ASSERT_TRUE(QFile::link(machine.root() + "/outside", machine.driveC() + "/nodir"));
    distribution({"b.txt,b.txt 1"}, {{"b.txt", "B"}});
    EXPECT_EQ(corvtest::errorOf([&] { corv::CopySection(run, "Files", key, "EndMark", "c:\\nodir"); }), corv::ErrInvalidCall);
    const QStringList before = view.only("box");
    ASSERT_EQ(before.size(), 1);
    EXPECT_TRUE(before[0].startsWith("box 16|Corvane.EXE Setup|The entry file 1 of [Files] cannot be read: Path not found ("))
        << before[0].toStdString();

    distribution({"b.txt,b.txt 2"}, {}, {{"b.txt", "B"}});
    insertDiskTwoAtThePrompt();
    view.events.clear();
    key = "file";
    EXPECT_EQ(corvtest::errorOf([&] { corv::CopySection(run, "Files", key, "EndMark", "c:\\nodir"); }), 0);
    const QStringList after = view.only("box 16");
    ASSERT_EQ(after.size(), 1);
    EXPECT_TRUE(after[0].startsWith("box 16|Corvane.EXE Setup|The entry file 1 of [Files] could not be installed: Path not found ("))
        << after[0].toStdString();

    const QString beforeDetail = detail.match(before[0]).captured(1);
    EXPECT_FALSE(beforeDetail.isEmpty());
    EXPECT_EQ(detail.match(after[0]).captured(1), beforeDetail);
}

// The walk asks about each existing file and acts on the answer; once an
// answer has turned AskOverwrite off, it copies without asking.
TEST_F(CopyWalk, AsksAboutEachExistingFileUntilAskOverwriteIsOff)
{
    distribution({"a.txt,a.txt 1", "b.txt,b.txt 1", "c.txt,c.txt 1"}, {{"a.txt", "new A"}, {"b.txt", "new B"}, {"c.txt", "new C"}});
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        corvtest::writeFile(machine.driveC() + "/dest/" + name, "old");
    // No to the first question, Yes to All to the second.
    int asked = 0;
    view.onAskOverwrite = [&](const QString&) {
        EXPECT_EQ(run.SrcFile, asked == 0 ? "a:\\a.txt" : "a:\\b.txt");
        return ++asked == 1 ? OverwriteAnswer::No : OverwriteAnswer::YesToAll;
    };

    copyFiles();

    EXPECT_EQ(view.only("ask"), (QStringList{"ask: File already exist!, would you like to overwrite it? c:\\dest\\a.txt",
                                             "ask: File already exist!, would you like to overwrite it? c:\\dest\\b.txt"}));
    EXPECT_EQ(installed("a.txt"), "old");
    EXPECT_EQ(installed("b.txt"), "new B");
    EXPECT_EQ(installed("c.txt"), "new C");
    EXPECT_EQ(view.only("installed"), (QStringList{"installed: c:\\dest\\b.txt", "installed: c:\\dest\\c.txt"}));
    EXPECT_EQ(run.AskOverwrite, corv::False);
}

// A file that takes a new file's name while it is copied is not replaced:
// the walk asks about it as about any existing file.
TEST_F(CopyWalk, AFileThatAppearsUnderANewNameDuringItsCopyIsAskedAbout)
{
    distribution({"a.txt,a.txt 1", "b.txt,b.txt 1"}, {{"a.txt", "new A"}, {"b.txt", "new B"}});
    view.onShowCopying = [&](const QString& caption) {
        if (caption.contains("a.txt") && !QFileInfo::exists(machine.driveC() + "/dest/a.txt"))
            corvtest::writeFile(machine.driveC() + "/dest/a.txt", "appeared");
    };
    int asked = 0;
    view.onAskOverwrite = [&](const QString&) { return ++asked == 1 ? OverwriteAnswer::No : OverwriteAnswer::Yes; };

    copyFiles();

    EXPECT_EQ(view.only("ask"), QStringList{"ask: File already exist!, would you like to overwrite it? c:\\dest\\a.txt"});
    EXPECT_EQ(installed("a.txt"), "appeared");
    EXPECT_EQ(installed("b.txt"), "new B");
    EXPECT_EQ(view.only("installed"), QStringList{"installed: c:\\dest\\b.txt"});
    EXPECT_TRUE(run.filesNotInstalled.isEmpty());
}

// Each answer to the question about b.txt, which exists: what the walk
// shows, in order, what lands on disk and whether it asks about c.txt, which
// exists too. The caption of a copy the user allowed names the whole script
// buffer (the entry as read and the rest of the buffer), the walk's own the
// entry and its disk.
TEST_F(CopyWalk, ActsOnEachOverwriteAnswerInTheOrderTheWindowShowsIt)
{
    const QString answeredCaption = "copying: Now copying file " + QString("b.txt,b.txt 1").leftJustified(256, QChar(0));
    const QString question = "ask: File already exist!, would you like to overwrite it? c:\\dest\\";
    const struct {
        const char* name;
        OverwriteAnswer answer;
        QStringList events; // after the question about b.txt
        const char* bytes;  // of b.txt afterwards
        bool asksAgain;     // about c.txt
    } cases[] = {
        {"Yes", OverwriteAnswer::Yes, {"refresh", answeredCaption, "installed: c:\\dest\\b.txt"}, "new B", true},
        {"Yes to All", OverwriteAnswer::YesToAll, {"refresh", answeredCaption, "installed: c:\\dest\\b.txt"}, "new B", false},
        {"No", OverwriteAnswer::No, {}, "old", true},
        {"Cancel withdrawn", OverwriteAnswer::CancelWithdrawn, {answeredCaption, "installed: c:\\dest\\b.txt"}, "new B", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        distribution({"b.txt,b.txt 1", "c.txt,c.txt 1"}, {{"b.txt", "new B"}, {"c.txt", "new C"}});
        corvtest::writeFile(machine.driveC() + "/dest/b.txt", "old");
        corvtest::writeFile(machine.driveC() + "/dest/c.txt", "old");
        run.AskOverwrite = corv::True;
        view.events.clear();
        key = "file";
        bool first = true;
        view.onAskOverwrite = [&](const QString&) {
            const OverwriteAnswer answer = first ? c.answer : OverwriteAnswer::No;
            first = false;
            return answer;
        };

        copyFiles();

        QStringList expected = QStringList{question + "b.txt"} + c.events;
        if (c.asksAgain)
            expected << question + "c.txt";
        else
            expected << "copying: Now copying file c.txt,c.txt from disk 1" << "installed: c:\\dest\\c.txt";
        EXPECT_EQ(view.events, expected);
        EXPECT_EQ(installed("b.txt"), c.bytes);
        EXPECT_EQ(installed("c.txt"), c.asksAgain ? "old" : "new C");
        EXPECT_TRUE(run.filesNotInstalled.isEmpty());
    }
}

// A copy the user allowed that raises (the disk left the drive) is counted
// as that file not installed, and the walk goes on, before the first disk
// prompt as after it; the old file stays. (The script is read from drive B:
// here, so that the walk can go on reading it.)
TEST_F(CopyWalk, AnAnsweredCopyThatFailsIsCountedAndTheWalkGoesOnEvenBeforeThePrompt)
{
    distribution({"b.txt,b.txt 1", "c.txt,c.txt 1"}, {{"b.txt", "new B"}, {"c.txt", "new C"}});
    machine.mapDrive('B', {disk1});
    run.ScriptPath = "b:\\install.inf";
    corvtest::writeFile(machine.driveC() + "/dest/b.txt", "old B");
    corvtest::writeFile(machine.driveC() + "/dest/c.txt", "old C");
    view.onAskOverwrite = [&](const QString&) {
        machine.mapDrive('A', {machine.root() + "/no-disk"});
        return OverwriteAnswer::Yes;
    };

    EXPECT_EQ(corvtest::errorOf([&] { copyFiles(); }), 0);

    EXPECT_EQ(view.only("ask").size(), 2);
    EXPECT_EQ(view.only("box"),
              (QStringList{"box 16|Corvane.EXE Setup|The file c:\\dest\\b.txt could not be installed from a:\\b.txt: Disk not ready.",
                           "box 16|Corvane.EXE Setup|The file c:\\dest\\c.txt could not be installed from a:\\c.txt: Disk not ready."}));
    ASSERT_EQ(run.filesNotInstalled.size(), 2);
    EXPECT_EQ(run.filesNotInstalled[1].file, "c:\\dest\\c.txt");
    EXPECT_EQ(installed("b.txt"), "old B");
    EXPECT_EQ(installed("c.txt"), "old C");
    EXPECT_TRUE(view.only("installed").isEmpty());
}

// A confirmed cancel at the question says "Installation aborted" and ends the
// program at once, with what was copied before it kept. The program's end
// (in a child process) tells what the walk showed and what is on disk.
TEST_F(CopyWalk, ACancelConfirmedAtTheQuestionAbortsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    distribution({"a.txt,a.txt 1", "b.txt,b.txt 1", "c.txt,c.txt 1"}, {{"a.txt", "A"}, {"b.txt", "new B"}, {"c.txt", "C"}});
    corvtest::writeFile(machine.driveC() + "/dest/b.txt", "old B");
    view.onAskOverwrite = [](const QString&) { return OverwriteAnswer::CancelConfirmed; };

    EXPECT_EXIT(
        {
            corv::atProgramEnd([this](corv::ExitStatus) {
                const QString files = installed("a.txt") + "," + installed("b.txt") + "," + installed("c.txt");
                std::fprintf(stderr, "%s\n%s\n", qPrintable(view.events.join('|')), qPrintable(files));
            });
            copyFiles();
        },
        ::testing::ExitedWithCode(int(corv::ExitStatus::Cancelled)),
        "installed: c:.dest.a.txt\\|ask: [^|]*b.txt\\|box 64\\|Install\\|Installation aborted\n"
        "A,old B,<missing>\n");
}

TEST_F(CopyWalk, RunCodeWithoutItsWindowIsAClearErrorNotANewWindow)
{
    distribution({"a.txt,a.txt 1"}, {{"a.txt", "A"}});
    run.view = nullptr;

    EXPECT_EQ(corvtest::errorOf([&] { copyFiles(); }), corv::ErrInvalidCall);
    EXPECT_EQ(installed("a.txt"), "<missing>");
}

} // namespace
