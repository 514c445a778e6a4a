// No run without a person waits for ever: the setup program on a platform
// that shows no windows refuses to start without answers, and the answer
// driver gives up with status 6 on a step that cannot act, naming it.
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/program.h"
#include "tests/support/qtprint.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

TEST(NoAnswers, APlatformWithoutWindowsAndNoAnswersEndsAtOnceWithStatusOneNamingTheUnattendedLauncher)
{
    for (const char* platform : {"offscreen", "minimal"}) {
        const corvtest::TempMachine machine;
        corvtest::ProgramOptions options;
        options.environment.insert("QT_QPA_PLATFORM", platform);
        options.environment.insert("CORVANE_PREFIX", machine.prefix());
        options.environment.remove("CORVANE_DRIVER");
        const corvtest::ProgramRun run = corvtest::runProgram(corvtest::binPath("corv_ins"), {"A:\\"}, options, 20000);
        EXPECT_EQ(run.exitCode, 1) << platform << ": " << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.contains("corvsetup --unattended")) << run.standardError.toStdString();
    }
}

TEST(NoAnswers, TheLauncherStillShowsItsUsage)
{
    const corvtest::ProgramRun run = corvtest::runProgram(corvtest::binPath("corvsetup"), {"--help"}, {}, 20000);
    EXPECT_TRUE((run.standardOutput + run.standardError).contains("--unattended")) << run.standardError.toStdString();
}

// A run refused at start-up says why on standard error, not only in its box.
TEST(NoAnswers, ARunRefusedAtStartUpPrintsTheReasonOnStandardError)
{
    const corvtest::TempMachine machine;
    const QString disk = machine.makeFolder("empty", {});
    machine.mapDrive('A', {disk});
    const corvtest::SetupRun blank = corvtest::runSetup(machine, "", "always msgbox * -> OK\n", disk, 30000);
    EXPECT_EQ(blank.exitCode, 2);
    EXPECT_TRUE(blank.standardError.contains("you must load Setup.exe first")) << blank.standardError.toStdString();
    const corvtest::SetupRun missing = corvtest::runSetup(machine, "A:\\", "always msgbox * -> OK\n", disk, 30000);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.standardError.contains("can not find install.inf")) << missing.standardError.toStdString();
}

struct StuckStep {
    const char* name;
    const char* steps; // after the disclaimer's Yes
    const char* named; // the step as standard error names it
};

class StuckSteps : public ::testing::TestWithParam<StuckStep> {};

// The readme window has no control menu: it refuses a close, and a letter
// key does nothing there; after either, a person would be left waiting.
TEST_P(StuckSteps, EndTheRunWithStatusSixNamingTheStep)
{
    const StuckStep& c = GetParam();
    const corvtest::TempMachine machine;
    const QString disk = machine.root() + "/disk1";
    corvtest::copyFolder(corvtest::SampleDisk1, disk);
    machine.mapDrive('A', {disk});

    const corvtest::SetupRun run =
        corvtest::runSetup(machine, "A:\\", "msgbox " + corvtest::DisclaimerTitle + " -> Yes\n" + c.steps, disk, 40000);

    ASSERT_TRUE(run.finished) << "the run hung";
    EXPECT_EQ(run.exitCode, 6);
    EXPECT_TRUE(run.standardError.contains(c.named)) << run.standardError.toStdString();
    EXPECT_FALSE(run.linesStartingWith("unattended: no answer for the window Form1").filter(c.named).isEmpty())
        << run.log.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Driver, StuckSteps,
    ::testing::Values(StuckStep{"RefusedClose", "form Form1 close\n", "after the step \"form Form1 close\""},
                      StuckStep{"KeyThatDoesNothing", "form Form1 key x\n", "after the step \"form Form1 key x\""},
                      StuckStep{"LastOfSeveralSteps", "form Form1 key Tab\nform Form1 close\n",
                                "after the step \"form Form1 close\""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
