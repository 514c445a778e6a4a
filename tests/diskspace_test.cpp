// The free-space check of the Start button, on a drive whose free space is
// known: drive D: is a small tmpfs that nothing else writes to, so the
// figure the test reads is the figure the program reads.
#include "tests/support/cases.h"
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/qtprint.h"
#include "tests/support/smallfs.h"

#include "install/checks.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using corvtest::AnswersUpToInstall;
using corvtest::CancelYes;
using corvtest::runSetup;
using corvtest::SetupRun;
using corvtest::SmallFileSystem;
using corvtest::SuccessBox;
using corvtest::TempMachine;

namespace {

using corvtest::PrintTo; // the cases of its tables by name

// Ends a run that the warning has stopped. Tests put the answer to the warning box in front of it,
// since a box has to be answered before the form can be used again.
const QString CancelAnswers = "form Install click Cmd_Cancel\n" + CancelYes;

// The warning as a user reads it, line by line.
QString warningBox(const QString& available, const QString& needed)
{
    // The doubled backslashes put the characters \r\n into the text, not real line breaks, because
    // a recorded box shows its breaks in that written form.
    return "16|WARNING!|Not enough free DiskSpace in specified drive!\\r\\n"
           "DiskSpace available: " + available + " Bytes\\r\\n"
           "DiskSpace needed   :  " + needed + " Bytes\\r\\n"
           "1. Try another drive\\r\\n"
           "          OR\\r\\n"
           "2. Cancel install and free some DiskSpace";
}

// Gives each test its own machine and its own small drive, so a directory created by one test does
// not reduce the free space of the next.
class FreeSpace : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the mount there is no drive of known size to test on. A skip in SetUp also keeps
        // the test body from running, so the tests need no check of their own.
        if (!drive.mounted())
            GTEST_SKIP() << drive.reason().toStdString();
        machine.mapDrive('D', {drive.path()});
    }

    // Runs the setup with `needspace` in its script, the destination typed
    // as `destination`, Start pressed, then `afterStart`.
    SetupRun start(const QString& needspace, const QString& destination, const QString& afterStart)
    {
        // The figure is pasted in as text, without conversion, so spellings such as 1e999 reach
        // the program exactly as the case gives them.
        const QByteArray script = "[Def]\r\nprogramcapt=Space\r\ndefdir=corvane\r\nneedspace=" + needspace.toUtf8() +
                                  "\r\n[SystemFiles]\r\nfile 1=EndMark\r\n[Files]\r\nfile 1=EndMark\r\n";
        const QString disk = corvtest::oneDisk(machine, {{"install.inf", script}});
        return runSetup(machine, "A:\\",
                        AnswersUpToInstall + "form Install click Option2\n" + "form Install type Txt_Dest " +
                            destination + "\n" + "form Install click Cmd_Start\n" + afterStart,
                        disk);
    }

    // Reads the drive anew at each call. Tests that call it, or freePlusOne, again after the run
    // rely on the run having left the drive unchanged.
    QString freeFigure() const { return QString::number(drive.freeBytes()); }
    QString freePlusOne() const { return QString::number(drive.freeBytes() + 1); }

    TempMachine machine;
    SmallFileSystem drive{1024 * 1024};
};

// Fixes the boundary from below: a need equal to the free space passes, so only a greater one may
// be refused. The next test adds a single byte and expects the warning.
TEST_F(FreeSpace, EqualFiguresPassAndTheDestinationIsCreated)
{
    const SetupRun run = start(freeFigure(), "d:\\corvane", "msgbox Install -> OK\n");

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(corvtest::boxesAfterDisclaimer(run), QStringList{SuccessBox});
    EXPECT_TRUE(QFileInfo(drive.path() + "/corvane").isDir());
}

TEST_F(FreeSpace, OneByteMoreThanIsFreeShowsTheWarningAndTouchesNothing)
{
    const QString free = freeFigure();
    // The QString around the second literal is needed because two plain literals cannot be joined
    // with +.
    const SetupRun run = start(freePlusOne(), "d:\\corvane", "msgbox WARNING! -> OK then\n" +
                                                                 QString("form Install log Txt_Dest\n") + CancelAnswers);

    EXPECT_EQ(run.exitCode, 3) << run.standardError.toStdString();
    // The three boxes are the disclaimer, the warning and the cancel question. This is an
    // assertion because the index below would be out of range on a shorter list.
    ASSERT_EQ(run.boxes().size(), 3);
    EXPECT_EQ(run.boxes()[1], warningBox(free, freePlusOne()));
    // The typed destination stays for another attempt.
    EXPECT_TRUE(run.logHas("control Install.Txt_Dest: \"d:\\corvane\""));
    // The destination would have been d:\corvane, so an empty drive shows that the check comes
    // before the directory is created.
    EXPECT_TRUE(QDir(drive.path()).isEmpty());
}

TEST_F(FreeSpace, AnUpperCaseDriveLetterIsCheckedOnTheSameDrive)
{
    const QString free = freeFigure();
    const SetupRun run = start(freePlusOne(), "D:\\corvane", "msgbox WARNING! -> OK then\n" + CancelAnswers);

    EXPECT_EQ(run.exitCode, 3) << run.standardError.toStdString();
    ASSERT_EQ(run.boxes().size(), 3);
    EXPECT_EQ(run.boxes()[1], warningBox(free, freePlusOne()));
}

TEST_F(FreeSpace, AfterTheWarningAnotherDriveTypedIsChecked)
{
    // Four times the size of drive D:, so a need of one byte more than D: has free fits here. It
    // must be mapped before start, which runs the whole setup in one call.
    SmallFileSystem bigger(4 * 1024 * 1024);
    machine.mapDrive('E', {bigger.path()});
    const SetupRun run = start(freePlusOne(), "d:\\corvane",
                               "msgbox WARNING! -> OK then\n"
                               "form Install type Txt_Dest e:\\corvane\n"
                               "form Install click Cmd_Start\n"
                               "msgbox Install -> OK\n");

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    ASSERT_EQ(run.boxes().size(), 3);
    // Only the beginning is compared, as the full wording is covered by the tests above.
    EXPECT_TRUE(run.boxes()[1].startsWith("16|WARNING!|"));
    EXPECT_EQ(run.boxes()[2], SuccessBox);
    EXPECT_TRUE(QFileInfo(bigger.path() + "/corvane").isDir());
    // The first attempt must leave nothing behind on D: once the second has gone to E:.
    EXPECT_TRUE(QDir(drive.path()).isEmpty());
}

struct OutOfRangeCase {
    const char* name;
    const char* needspace;
};

// FreeSpace already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in Test a second time.
class NeedspaceOutOfRange : public FreeSpace, public ::testing::WithParamInterface<OutOfRangeCase> {};

TEST_P(NeedspaceOutOfRange, IsRefusedWithAClearMessageBeforeAnythingIsCreated)
{
    const SetupRun run = start(GetParam().needspace, "d:\\corvane", "msgbox WARNING! -> OK then\n" + CancelAnswers);

    EXPECT_EQ(run.exitCode, 3) << run.standardError.toStdString();
    ASSERT_EQ(run.boxes().size(), 3);
    // The message repeats the figure as it is spelled in the script, so 1e308 is expected back as
    // 1e308 and not as a converted number.
    EXPECT_EQ(run.boxes()[1],
              QString("16|WARNING!|The space this installation needs (\"needspace\" in install.inf) is too large a "
                      "number: ") +
                  GetParam().needspace);
    EXPECT_TRUE(QDir(drive.path()).isEmpty());
    EXPECT_FALSE(run.logHas("directory created"));
}

// 2147483648 is one more than 2147483647, the largest signed 32-bit number. 1e308 still fits in a
// double, whose limit is about 1.8e308, while 1e999 does not, so the last two cover both outcomes
// of reading the text as a double.
INSTANTIATE_TEST_SUITE_P(Figures, NeedspaceOutOfRange,
                         ::testing::Values(OutOfRangeCase{"JustAbove32Bits", "2147483648"},
                                           OutOfRangeCase{"FarAbove", "99999999999999"},
                                           OutOfRangeCase{"LargestDouble", "1e308"},
                                           OutOfRangeCase{"BeyondEveryDouble", "1e999"}),
                         corvtest::CaseName());

} // namespace
