// The mouse pointer over every question window and message box of an
// installation is the default one, read from the program's own pointer
// stack as each window appears: the disk prompt and the overwrite question
// come in the middle of the copying, under the hourglass.
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/qtprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using corvtest::runSetup;
using corvtest::SetupRun;
using corvtest::StartWithoutGroup;
using corvtest::TempMachine;

namespace {

// "pointer over NAME: default" lines, by window.
QStringList pointerLines(const SetupRun& run) { return run.linesStartingWith("pointer over "); }

TEST(Pointer, IsTheDefaultOverEveryQuestionOfAnInstallation)
{
    TempMachine machine;
    const auto [disk1, disk2] = corvtest::copySample(machine);
    // A file already there: the overwrite question comes during the copy.
    machine.makeFolder("prefix/drive_c/WINDOWS/corvane", {{"corvane.exe", "old"}});

    const SetupRun run = runSetup(machine, "A:\\",
                                  StartWithoutGroup + "form Warn click Cmd_Warn(2)\n" + corvtest::insertDisk(disk2) +
                                      "msgbox Install -> OK\n",
                                  disk1);
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    const QStringList lines = pointerLines(run);
    for (const char* window : {"QUOL Disclaimer", "Form1", "Warn", "Another disk required!", "Install"})
        EXPECT_TRUE(lines.contains(QString("pointer over ") + window + ": default")) << window << '\n' << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.join('\n').contains("hourglass")) << lines.join('\n').toStdString();
}

TEST(Pointer, IsTheDefaultOverTheMessageOfAMissingSourceFile)
{
    TempMachine machine;
    const QString disk1 = machine.root() + "/disk1";
    corvtest::copyFolder(corvtest::SampleDisk1, disk1, {"corvane.hl_"});
    machine.mapDrive('A', {disk1});
    const SetupRun run = runSetup(machine, "A:\\",
                                  StartWithoutGroup + "always msgbox * -> OK\n",
                                  disk1);
    ASSERT_TRUE(run.finished);
    const QStringList lines = pointerLines(run);
    ASSERT_TRUE(run.logHas("Warning, can not find a:\\corvane.hl_")) << run.log.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("pointer over Corvane.EXE Setup: default")) << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.join('\n').contains("hourglass")) << lines.join('\n').toStdString();
}

} // namespace
