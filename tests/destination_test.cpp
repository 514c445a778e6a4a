// The destination steps of the Start button as a user meets them: what is
// accepted, what is refused with which message, what is created, and the
// proposal put back into the destination box after a refusal.
#include "tests/support/cases.h"
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/qtprint.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

using corvtest::AnswersUpToInstall;
using corvtest::boxesAfterDisclaimer;
using corvtest::CancelQuestion;
using corvtest::CancelYes;
using corvtest::runSetup;
using corvtest::SetupRun;
using corvtest::SuccessBox;
using corvtest::TempMachine;

namespace {

using corvtest::PrintTo; // the cases of its tables by name

// Nothing to copy and no group, so an accepted destination ends the run at
// once; the proposal is c:\CorVane, restored as c:\corvane.
const QByteArray Script = "[Def]\r\nprogramcapt=Destination\r\ndefdir=CorVane\r\n"
                          "[SystemFiles]\r\nfile 1=EndMark\r\n[Files]\r\nfile 1=EndMark\r\n";

// Used both as the title the scripted answers wait for and as the second field of the recorded
// box. RefusedThenCancel is built from it, and constants in one source file are initialised from
// top to bottom, so it has to stay above that one.
const QString Title = "Error creating SubDirectory";
// The closing quote matters: it keeps a box that still holds c:\corvane12 from passing as the
// restored c:\corvane.
const QString RestoredProposal = "control Install.Txt_Dest: \"c:\\corvane\"";

using corvtest::treeOf;

// One simulated machine with its setup disk, built afresh for each test or table case, so folders
// made by one run cannot show up in the listing of another. Construct it first, list drive C: with
// treeOf, then call start; the folders added by the constructor are then part of the starting
// state.
class Destination {
public:
    explicit Destination(const QStringList& existingFolders)
    {
        QDir(machine.driveC()).mkpath("WINDOWS/SYSTEM");
        for (const QString& folder : existingFolders)
            QDir(machine.driveC()).mkpath(folder);
        disk = corvtest::oneDisk(machine, {{"install.inf", Script}});
    }

    // Types `destination`, presses Start, then answers `afterStart`.
    SetupRun start(const QString& destination, const QString& afterStart) const
    {
        // The destination goes into its answer line unquoted and ends at the newline, so an empty
        // one leaves just the command and a trailing blank. afterStart has to answer the boxes
        // that follow Start, up to the end of the run.
        return runSetup(machine,
                        "A:\\",
                        AnswersUpToInstall + "form Install click Option2\n" + "form Install type Txt_Dest " +
                            destination + "\n" + "form Install click Cmd_Start\n" + afterStart,
                        disk);
    }

    TempMachine machine;
    QString disk;
};

// After the refusal: look at the destination box, then cancel.
const QString RefusedThenCancel = "msgbox " + Title + " -> OK then\n" +
                                  "form Install log Txt_Dest\n"
                                  "form Install click Cmd_Cancel\n" +
                                  CancelYes;

// One destination that must be refused. Googletest wants the names in a table to be unique and
// made of letters, digits and underscores.
struct RefusalCase {
    const char* name;
    QStringList existingFolders; // below drive C:
    QString typed;
    // Only the text of the box; the test puts 16 and Title in front of it and compares the whole,
    // so blanks and punctuation count.
    QString message;
};

class DestinationRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DestinationRefusal, ShowsItsMessageCreatesNothingAndRestoresTheProposal)
{
    const RefusalCase& c = GetParam();
    const Destination destination(c.existingFolders);
    const QStringList before = treeOf(destination.machine.driveC());

    const SetupRun run = destination.start(c.typed, RefusedThenCancel);

    // An assertion, not an expectation: the checks below mean little for a run that did not come
    // to its end.
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 3) << run.standardError.toStdString();
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces. Comparing the whole list also fails on a missing or surplus box.
    EXPECT_EQ(boxesAfterDisclaimer(run), (QStringList{"16|" + Title + '|' + c.message, CancelQuestion}));
    EXPECT_TRUE(run.logHas(RestoredProposal)) << run.log.join('\n').toStdString();
    EXPECT_FALSE(run.logHas("directory created"));
    // Looks at the disk itself, which catches a folder made without a log line; the log check
    // above catches one made and then removed.
    EXPECT_EQ(treeOf(destination.machine.driveC()), before);
}

const QString NoSuchSubDirectory = "Could not create such SubDirectory!, Check the SubDirectory's name.";
// The four backslashes of the literal are the two that the user sees. The blank at the end belongs
// to the expected text.
const QString TwoBackslashes = "SubDirectory has 2 (\\\\) backslash! ";

// Some cases break two rules at once and so fix which message wins. c:\new\\corvane has a missing
// level and a double backslash, and the backslash message is expected; corvane12.abcd has nine
// characters and an extension of four, and the extension message is expected. In
// c:\apps\new\corvane only apps exists, so two levels would have to be made.
INSTANTIATE_TEST_SUITE_P(
    Destinations, DestinationRefusal,
    ::testing::Values(
        RefusalCase{"TwoLevelsBelowAnExistingDirectory", {"apps"}, "c:\\apps\\new\\corvane", NoSuchSubDirectory},
        RefusalCase{"TwoBackslashesInTheMiddle", {"apps"}, "c:\\apps\\\\corvane", TwoBackslashes},
        RefusalCase{"TwoBackslashesAtTheStart", {}, "\\\\corvane", TwoBackslashes},
        RefusalCase{"TwoBackslashesAtTheEnd", {"apps"}, "c:\\apps\\\\", TwoBackslashes},
        RefusalCase{"TwoBackslashesBeforeAMissingLevel", {}, "c:\\new\\\\corvane", TwoBackslashes},
        RefusalCase{"NineCharacterName", {}, "c:\\corvane12", "Directory's name exceeded 8 characters"},
        RefusalCase{"FourCharacterExtension", {}, "c:\\corvane.abcd", "Directory's extension exceeded 3 characters"},
        RefusalCase{"LongNameAndLongExtension", {}, "c:\\corvane12.abcd",
                    "Directory's extension exceeded 3 characters"},
        RefusalCase{"NineCharactersTypedInUpperCase", {}, "C:\\CORVANE12", "Directory's name exceeded 8 characters"}),
    corvtest::CaseName());

// One destination that must be accepted. An empty created means that the directory was there
// already, so the test expects no log line and an unchanged tree.
struct AcceptedCase {
    const char* name;
    QStringList existingFolders;
    QString typed;
    QString created; // the log's path of the created directory, or empty
    QString hostFolder; // below drive C:, there after the run
};

class DestinationAccepted : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(DestinationAccepted, EndsTheRunWithSuccessAndCreatesOnlyTheLastLevel)
{
    const AcceptedCase& c = GetParam();
    const Destination destination(c.existingFolders);
    const QStringList before = treeOf(destination.machine.driveC());

    const SetupRun run = destination.start(c.typed, "msgbox Install -> OK\n");

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(boxesAfterDisclaimer(run), QStringList{SuccessBox});
    // The whole list is compared, so a second created directory, such as a parent level, would
    // fail here.
    EXPECT_EQ(run.linesStartingWith("directory created"),
              c.created.isEmpty() ? QStringList() : QStringList{"directory created: " + c.created});
    QStringList expected = before;
    if (!c.created.isEmpty())
        expected << c.hostFolder;
    // The new folder was appended at the end, while list comparison depends on order; sorting puts
    // it where the listing of the drive is expected to have it.
    expected.sort();
    EXPECT_EQ(treeOf(destination.machine.driveC()), expected);
    EXPECT_TRUE(QFileInfo(destination.machine.driveC() + '/' + c.hostFolder).isDir());
}

// corvane1.abc sits exactly on the limits, eight characters and three, next to the refused nine
// and four. With APPS/CorVane on the disk and c:\apps\corvane typed, the unchanged tree shows that
// the existing folder was found regardless of case and no lower-case twin was made.
INSTANTIATE_TEST_SUITE_P(
    Destinations, DestinationAccepted,
    ::testing::Values(
        AcceptedCase{"ExistingDirectoryInSilence", {"apps/corvane/old"}, "c:\\apps\\corvane", "", "apps/corvane"},
        AcceptedCase{"ExistingDirectoryStoredInOtherCase", {"APPS/CorVane"}, "c:\\apps\\corvane", "", "APPS/CorVane"},
        AcceptedCase{"LastLevelBelowAnExistingDirectory", {"apps"}, "c:\\apps\\corvane", "C:\\apps\\corvane",
                     "apps/corvane"},
        AcceptedCase{"EightThreeNameAtTheRoot", {}, "c:\\corvane1.abc", "C:\\corvane1.abc", "corvane1.abc"},
        AcceptedCase{"TypedInUpperCaseIsCreatedInLowerCase", {}, "C:\\CORVANE", "C:\\corvane", "corvane"}),
    corvtest::CaseName());

// A refusal must leave the window usable: the answers go on in the same form without a restart,
// and the second Start runs the checks again on the new text.
TEST(Destination, AfterARefusalASecondAttemptInTheSameWindowInstalls)
{
    const Destination destination({});

    const SetupRun run = destination.start("c:\\corvane12",
                                           "msgbox " + Title + " -> OK then\n" +
                                               "form Install log Txt_Dest\n"
                                               "form Install type Txt_Dest c:\\corv2\n"
                                               "form Install click Cmd_Start\n"
                                               "msgbox Install -> OK\n");

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(boxesAfterDisclaimer(run), (QStringList{"16|" + Title + "|Directory's name exceeded 8 characters", SuccessBox}));
    EXPECT_TRUE(run.logHas(RestoredProposal));
    // Just one line, for corv2: the refused corvane12 left none. It also shows that typing
    // replaces the restored proposal instead of adding to it.
    EXPECT_EQ(run.linesStartingWith("directory created"), QStringList{"directory created: C:\\corv2"});
    EXPECT_TRUE(QFileInfo(destination.machine.driveC() + "/corv2").isDir());
}

TEST(Destination, AnEmptyDestinationIsRefusedBeforeAnythingIsCreated)
{
    const Destination destination({});
    const QStringList before = treeOf(destination.machine.driveC());

    // Unlike RefusedThenCancel, these answers do not log the destination box, so this test says
    // nothing about what the box holds after the refusal.
    const SetupRun run = destination.start("", "msgbox " + Title + " -> OK then\n" +
                                                    "form Install click Cmd_Cancel\n" +
                                                    CancelYes);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 3) << run.standardError.toStdString();
    EXPECT_EQ(boxesAfterDisclaimer(run), (QStringList{"16|" + Title + "|Please type the directory to install into.", CancelQuestion}));
    EXPECT_EQ(treeOf(destination.machine.driveC()), before);
}

} // namespace
