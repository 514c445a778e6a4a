// The count of files not installed, as the user meets it at the end of an
// unattended installation: the last box, one log line per file, one line
// per file on standard error and the outcome line on standard output, which
// must all tell the same figure.
#include "tests/support/cases.h"
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/progmanctl.h"
#include "tests/support/qtprint.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using corvtest::TempMachine;

namespace {

QByteArray script(const QStringList& systemFiles, const QStringList& files)
{
    QByteArray text = "[Def]\r\nprogramcapt=Counts\r\ndefdir=counts\r\nneedspace=0\r\ndefgroup=Counts\r\n";
    const auto section = [&](const char* name, const QStringList& entries) {
        text += QByteArray("[") + name + "]\r\n";
        for (int i = 0; i < entries.size(); ++i)
            text += "file " + QByteArray::number(i + 1) + "=" + entries[i].toUtf8() + "\r\n";
    };
    section("SystemFiles", systemFiles);
    section("Files", files);
    return text;
}

struct CountCase {
    const char* name;
    QStringList systemFiles, files;
    int exitCode;
    QString outcome;          // the line on standard output, up to its detail
    QStringList notInstalled; // what each "file not installed" line of the log names, in order
    QString lastBox;      // "type|title|text"
};

class NotInstalledCount : public ::testing::TestWithParam<CountCase> {
protected:
    void TearDown() override { EXPECT_TRUE(corvtest::stopProgman(machine)); }
    TempMachine machine;
};

TEST_P(NotInstalledCount, IsTheSameInTheLastBoxTheLogAndTheOutcomeLine)
{
    const CountCase& c = GetParam();
    const QString disk = corvtest::oneDisk(machine, {{"install.inf", script(c.systemFiles, c.files)},
                                                     {"a.txt", "a"},
                                                     {"b.txt", "b"},
                                                     {"s.dll", "s"}});
    const QString logPath = machine.root() + "/install.log";

    const corvtest::ProgramRun run =
        corvtest::runProgram(corvtest::binPath("corvsetup"),
                             {"--prefix", machine.prefix(), "--unattended", "--group", "no", "--log", logPath, disk});

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.standardError.toStdString();
    EXPECT_EQ(run.standardOutput.trimmed().section("; ", 0, 0), c.outcome);
    EXPECT_EQ(run.standardError.count("corvsetup: not installed: "), c.notInstalled.size()) << run.standardError.toStdString();
    corvtest::SetupRun logged;
    QStringList named;
    static const QRegularExpression notInstalled("^file not installed: (.*?): ");
    for (const QString& stamped : QString::fromUtf8(machine.readFile(logPath)).split('\n', Qt::SkipEmptyParts)) {
        logged.log << stamped.mid(24);
        if (const auto m = notInstalled.match(logged.log.last()); m.hasMatch())
            named << m.captured(1);
    }
    EXPECT_EQ(named, c.notInstalled);
    ASSERT_FALSE(logged.boxes().isEmpty());
    EXPECT_EQ(logged.boxes().last(), c.lastBox);
}

const QString Completed = "corvsetup: completed (exit status 0)";
const QString WithErrors = "corvsetup: completed with errors (exit status 5), %1 not installed";
const QString Incomplete = "16|Install|The installation is incomplete: %1 could not be installed.";

INSTANTIATE_TEST_SUITE_P(
    Runs, NotInstalledCount,
    ::testing::Values(
        CountCase{"NothingFails", {"s.dll,s.dll,1"}, {"a.txt,a.txt,1"}, 0, Completed, {},
                  "64|Install|Installation succesfull!"},
        // The list ends at its second entry: it and the two after it are not installed.
        CountCase{"AListOfFourEndsAtItsSecond", {}, {"a.txt,a.txt,1", "nocomma 1", "b.txt,b.txt,1", "c.txt,c.txt,1"}, 5,
                  WithErrors.arg("3 files"), {"file 2 of [Files]", "file 3 of [Files]", "file 4 of [Files]"},
                  Incomplete.arg("3 files")},
        CountCase{"AListEndsAtItsLast", {}, {"a.txt,a.txt,1", "b.txt,b.txt,1", "x"}, 5, WithErrors.arg("1 file"),
                  {"file 3 of [Files]"}, Incomplete.arg("1 file")},
        CountCase{"TheFirstListEndsAtOnceAndTheSecondGoesOn", {"nocomma 1", "s.dll,s.dll,1"}, {"a.txt,a.txt,1"}, 5,
                  WithErrors.arg("2 files"), {"file 1 of [SystemFiles]", "file 2 of [SystemFiles]"}, Incomplete.arg("2 files")},
        CountCase{"RefusedNamesLeaveTheRest", {}, {"..\\a.txt,a.txt,1", "a.txt,a.txt,1", "b.txt,sub/b.txt,1"}, 5,
                  WithErrors.arg("2 files"), {"file 1 of [Files]", "file 3 of [Files]"}, Incomplete.arg("2 files")},
        // A missing source ends the program: it is counted with the two before it.
        CountCase{"AMissingSourceAfterTwoRefused", {}, {"..\\a.txt,a.txt,1", "b.txt,sub/b.txt,1", "gone.txt,gone.txt,1",
                                                         "a.txt,a.txt,1"},
                  4, "corvsetup: incomplete distribution (exit status 4), 3 files not installed",
                  {"file 1 of [Files]", "file 2 of [Files]", "a:\\gone.txt -> c:\\windows\\counts\\gone.txt"},
                  "16|Corvane.EXE Setup|Warning, can not find a:\\gone.txt\\r\\rYour copy of Corvane may be uncomplete "
                  "or been modified.  Please get the latest update of this software from the Corvane update area of "
                  "your nearest bulletin board."}),
    corvtest::CaseName());

} // namespace

namespace {

// Without a person at the screen, standard error says what the box that
// ends the run says, once, line by line as the box shows it.
TEST(NotInstalledMessage, AMissingSourceIsSaidOnceOnStandardErrorAsTheBoxShowsIt)
{
    TempMachine machine;
    const QString disk = corvtest::oneDisk(machine, {{"install.inf", script({}, {"gone.txt,gone.txt,1"})}});
    const corvtest::ProgramRun run = corvtest::runProgram(
        corvtest::binPath("corvsetup"), {"--prefix", machine.prefix(), "--unattended", "--group", "no", disk});
    EXPECT_TRUE(corvtest::stopProgman(machine));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 4) << run.standardError.toStdString();
    const QString said = "Warning, can not find a:\\gone.txt / Your copy of Corvane may be uncomplete or been "
                         "modified.  Please get the latest update";
    EXPECT_EQ(run.standardError.count(said), 1) << run.standardError.toStdString();
    EXPECT_FALSE(run.standardError.contains("\\r")) << run.standardError.toStdString();
}

} // namespace
