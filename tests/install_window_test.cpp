// The install window as a user meets it: focus, Tab, Enter and Escape, access
// keys, the read-only source path, minimising, the destination it proposes,
// the group choice, and the ways out (cancel, close from the control menu).
#include "tests/support/cases.h"
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/qtprint.h"

#include "install/install.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using corvtest::AnswersUpToInstall;
using corvtest::CancelQuestion;
using corvtest::CancelYes;
using corvtest::runSetup;
using corvtest::SetupRun;
using corvtest::SuccessBox;
using corvtest::TempMachine;

namespace {

using corvtest::PrintTo; // the cases of its tables by name

// All files are on disk 1, so a started run needs no disk prompt among its answers. defdir
// supplies the last part of the proposed destination, c:\windows\corvane when started from drive
// A:.
const QByteArray Script = "[Def]\r\nprogramcapt=Corvane Setup\r\ndefdir=corvane\r\nneedspace=1000\r\n"
                          "defgroup=Corvane\r\n[SystemFiles]\r\nfile 1=EndMark\r\n"
                          "[Files]\r\nfile 1=readme.txt,readme.txt,1\r\nfile 2=EndMark\r\n";

// Past the disclaimer and the readme, up to the install window.
const QString Installed = "file installed: a:\\readme.txt -> c:\\windows\\corvane\\readme.txt";

// A one-disk distribution on drive A:, started as the launcher does: from
// the disk's folder with A:\ on the command line.
struct OneDisk {
    // Must stay above disk: members are initialised in the order of their declaration, and the
    // initialiser of disk writes into this machine.
    TempMachine machine;
    QString disk = corvtest::oneDisk(machine, {{"install.inf", Script}, {"readme.txt", "Read me.\r\n"}});
    // The steps begin with the install window open, since AnswersUpToInstall is put before them.
    // They also have to bring the program to its end, by a cancel, a close or a finished
    // installation.
    SetupRun run(const QString& installSteps, const QString& commandLine = "A:\\")
    {
        return runSetup(machine, commandLine, AnswersUpToInstall + installSteps, disk, 20000);
    }
};

// Picks out what the expect-focus steps wrote to the log, in the order of the steps, so a test can
// compare the whole walk through the controls at once.
QStringList focusLines(const SetupRun& run) { return run.linesStartingWith("focus Install."); }

// Four presses of Tab between five looks at the focus: the fourth returns to the destination and
// closes the circle. The two options count as one stop, and the source path and the list are
// passed over.
TEST(InstallWindow, OpensWithTheFocusInTheDestinationAndTabWalksOptionsStartCancel)
{
    OneDisk dist;
    const auto run = dist.run("form Install expect-focus\n"
                              "form Install key Tab\nform Install expect-focus\n"
                              "form Install key Tab\nform Install expect-focus\n"
                              "form Install key Tab\nform Install expect-focus\n"
                              "form Install key Tab\nform Install expect-focus\n"
                              "form Install click Cmd_Cancel\n" + CancelYes);

    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(focusLines(run), (QStringList{"focus Install.Txt_Dest", "focus Install.Option1", "focus Install.Cmd_Start",
                                            "focus Install.Cmd_Cancel", "focus Install.Txt_Dest"}))
        << run.log.join('\n').toStdString();
}

// One key press, and whether it acts as Start or as Cancel. The name becomes part of the test's
// name through CaseName, so it has to be unique in the table and made of letters and digits.
struct KeyCase {
    const char* name;
    int tabs;        // Tab presses before the key: 1 the option group, 2 Start, 3 Cancel
    const char* key;
    bool starts;     // true: the run starts; false: the cancel question
};

// Needs no members: every case builds its own machine and distribution in the test body, so
// nothing carries over from one key to the next.
class InstallKeys : public ::testing::TestWithParam<KeyCase> {};

// "No" for the group first, so that a started run needs no Program Manager.
TEST_P(InstallKeys, StartOrAskToCancel)
{
    const KeyCase& c = GetParam();
    OneDisk dist;
    QString steps = "form Install click Option2\n";
    // For ReturnOnCancel, with tabs = 3, this adds three Tab steps before the Return, moving from
    // the destination over the option group and Start to Cancel.
    for (int i = 0; i < c.tabs; ++i)
        steps += "form Install key Tab\n";
    steps += QString("form Install key %1\n").arg(c.key);
    // The two outcomes need different answers: a started run ends with its success box, the other
    // branch with Yes to the cancel question. A key with the wrong effect meets a box the steps
    // have no answer for.
    steps += c.starts ? "msgbox Install -> OK\n" : CancelYes;

    const auto run = dist.run(steps);

    ASSERT_TRUE(run.finished);
    if (c.starts) {
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        EXPECT_TRUE(run.logHas(Installed)) << run.log.join('\n').toStdString();
        EXPECT_EQ(run.lastBox(), SuccessBox);
    } else {
        EXPECT_EQ(run.exitCode, 3) << run.standardError.toStdString();
        EXPECT_EQ(run.lastBox(), CancelQuestion);
        // The cancel question alone would not rule out that the key had also started the copying.
        EXPECT_FALSE(run.logHas("file installed"));
    }
}

// Return starts the installation from the destination, the option group and Start, but on Cancel
// it presses that button. Escape and Alt+C ask to cancel wherever the focus is, and Alt+S starts
// without moving to the button first.
INSTANTIATE_TEST_SUITE_P(
    FocusAndKey, InstallKeys,
    ::testing::Values(KeyCase{"ReturnInTheDestination", 0, "Return", true},
                      KeyCase{"ReturnOnTheOptionGroup", 1, "Return", true},
                      KeyCase{"ReturnOnStart", 2, "Return", true},
                      KeyCase{"ReturnOnCancel", 3, "Return", false},
                      KeyCase{"EscapeInTheDestination", 0, "Escape", false},
                      KeyCase{"EscapeOnTheOptionGroup", 1, "Escape", false},
                      KeyCase{"EscapeOnStart", 2, "Escape", false},
                      KeyCase{"AltSInTheDestination", 0, "Alt+S", true},
                      KeyCase{"AltCInTheDestination", 0, "Alt+C", false},
                      KeyCase{"AltCOnStart", 2, "Alt+C", false}),
    corvtest::CaseName());

// The focus is moved away to Start beforehand, and the log confirms it. In a freshly opened window
// the destination has the focus anyway, and Alt+E could do nothing unnoticed.
TEST(InstallWindow, AltEPutsTheFocusInTheDestination)
{
    OneDisk dist;
    const auto run = dist.run("form Install key Tab\nform Install key Tab\nform Install expect-focus\n"
                              "form Install key Alt+E\nform Install expect-focus\n"
                              "form Install click Cmd_Cancel\n" + CancelYes);

    EXPECT_EQ(focusLines(run), (QStringList{"focus Install.Cmd_Start", "focus Install.Txt_Dest"}));
}

TEST(InstallWindow, TheSourcePathCannotBeEdited)
{
    OneDisk dist;
    // The accented letter arrives as an input method commits it: refused too.
    const auto run = dist.run("form Install type Text1 c:\\elsewhere\u00e9\n"
                              "form Install key Backspace\n"
                              "form Install log Text1\n"
                              "form Install click Cmd_Cancel\n" + CancelYes);

    // The drive's path is shown without its backslash, so "A:" is the untouched value. Typed text
    // would make it longer and the Backspace would shorten it; either one fails the exact
    // comparison.
    EXPECT_TRUE(run.logHas("control Install.Text1: \"A:\""));
    EXPECT_EQ(run.linesStartingWith("control Install.Text1").size(), 1);
}

// A click into the read-only source path gives it the focus, as a read-only
// edit box takes it on Windows: what is typed next goes nowhere, and the
// destination stays as proposed.
TEST(InstallWindow, AClickIntoTheSourcePathTakesTheFocus)
{
    OneDisk dist;
    const auto run = dist.run("form Install click Text1\nform Install expect-focus\n"
                              "form Install key X\nform Install log Txt_Dest\n"
                              "form Install click Cmd_Cancel\n" + CancelYes);

    // The destination starts with the focus, so without this check the X could have been typed
    // into it, or the click could have been ignored altogether.
    EXPECT_EQ(focusLines(run), QStringList{"focus Install.Text1"}) << run.log.join('\n').toStdString();
    EXPECT_TRUE(run.logHas("control Install.Txt_Dest: \"c:\\windows\\corvane\"")) << run.log.join('\n').toStdString();
}

// Wait is the start-up window. It follows the install window in both directions, and the compared
// order requires the install window to change first each time.
TEST(InstallWindow, MinimisingTakesTheStartupWindowAlongAndRestoringBringsItBack)
{
    OneDisk dist;
    const auto run = dist.run("form Install state minimized\nform Install state normal\n"
                              "form Install click Cmd_Cancel\n" + CancelYes);

    EXPECT_EQ(run.linesStartingWith("window state:"),
              (QStringList{"window state: Install minimized", "window state: Wait minimized",
                           "window state: Install normal", "window state: Wait normal"}));
}

// The title bar offers the control menu and the minimize button only, and
// the frame does not resize: the window cannot be maximised.
TEST(InstallWindow, HasAMinimizeButtonAndNoMaximizeButton)
{
    // Builds the window in the test's own process instead of driving a child, because the window
    // flags can be read directly. The run state is declared first so that it outlives the window,
    // which is given it by name.
    corv::RunState run;
    corv::InstallWindow window(run);
    const Qt::WindowFlags flags = window.windowFlags();
    // This hint switches off the default title bar buttons of Qt, so that the separate hints
    // decide which ones are offered.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Equal limits leave the frame a single possible size.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
}

struct ProposalCase {
    const char* name;
    bool fromDriveC; // started with the Windows drive current
    const char* proposal;
};

class Proposal : public ::testing::TestWithParam<ProposalCase> {};

TEST_P(Proposal, DependsOnTheDriveTheProgramWasStartedFrom)
{
    const ProposalCase& c = GetParam();
    OneDisk dist;
    const auto run = runSetup(dist.machine, "A:\\",
                              AnswersUpToInstall + "form Install log Txt_Dest\n"
                                          "form Install click Cmd_Cancel\n" + CancelYes,
                              c.fromDriveC ? dist.machine.driveC() : dist.disk, 20000);

    EXPECT_EQ(run.linesStartingWith("control Install.Txt_Dest"),
              QStringList{QString("control Install.Txt_Dest: \"%1\"").arg(c.proposal)});
}

INSTANTIATE_TEST_SUITE_P(StartingDrive, Proposal,
                         ::testing::Values(ProposalCase{"TheWindowsDrive", true, "c:\\corvane"},
                                           ProposalCase{"AnotherDrive", false, "c:\\windows\\corvane"}),
                         corvtest::CaseName());

// The case of the letters matters here: the window shows the command line as it was typed,
// "a:\Dist" and not a lower-case or upper-case form.
struct SourcePathCase {
    const char* name;
    const char* commandLine;
    const char* scriptName; // where install.inf lies on the disk
    const char* shown;
};

class SourcePath : public ::testing::TestWithParam<SourcePathCase> {};

TEST_P(SourcePath, ShowsTheCommandLineWithoutItsLastBackslash)
{
    const SourcePathCase& c = GetParam();
    TempMachine machine;
    // The disk holds the script alone. readme.txt is not needed, since the run is cancelled before
    // anything is copied.
    const QString disk = corvtest::oneDisk(machine, {{c.scriptName, Script}});

    const auto run = runSetup(machine, c.commandLine,
                              AnswersUpToInstall + "form Install log Text1\n"
                                          "form Install click Cmd_Cancel\n" + CancelYes,
                              disk, 20000);

    // The whole line is compared, closing quote included, so a remaining backslash at the end
    // would be noticed.
    EXPECT_EQ(run.linesStartingWith("control Install.Text1"),
              QStringList{QString("control Install.Text1: \"%1\"").arg(c.shown)})
        << run.log.join('\n').toStdString();
}

// The start-up check looks for the command line followed directly by
// "install.inf": "a:" passes, as a:install.inf names the file in the current
// directory of drive A:.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SourcePath,
    ::testing::Values(SourcePathCase{"DriveRoot", "A:\\", "install.inf", "A:"},
                      SourcePathCase{"FolderInMixedCase", "a:\\Dist\\", "Dist/install.inf", "a:\\Dist"},
                      SourcePathCase{"NoTrailingBackslash", "a:", "install.inf", "a:"}),
    corvtest::CaseName());

// A sequence of clicks on Option1 (yes) and Option2 (no), and the value Check1 must have
// afterwards: 1 with a program group, 0 without.
struct GroupChoiceCase {
    const char* name;
    QStringList clicks;
    int check1;
};

class GroupChoice : public ::testing::TestWithParam<GroupChoiceCase> {};

// Check1 cannot be seen by the user, so its value is read through a log step, after all clicks and
// before the window is cancelled.
TEST_P(GroupChoice, KeepsTheHiddenCheckBoxInStep)
{
    const GroupChoiceCase& c = GetParam();
    OneDisk dist;
    QString steps;
    for (const QString& option : c.clicks)
        steps += "form Install click " + option + "\n";
    steps += "form Install log Check1\nform Install click Cmd_Cancel\n" + CancelYes;

    const auto run = dist.run(steps);

    EXPECT_EQ(run.linesStartingWith("control Install.Check1"),
              QStringList{QString("control Install.Check1: value %1").arg(c.check1)});
}

// Repeated clicks separate setting from toggling. If a click merely flipped Check1, NoTwice would
// end at 1 instead of 0, and YesWhileChecked at 0 instead of 1.
INSTANTIATE_TEST_SUITE_P(Clicks, GroupChoice,
                         ::testing::Values(GroupChoiceCase{"NoThenYes", {"Option2", "Option1"}, 1},
                                           GroupChoiceCase{"NoTwice", {"Option2", "Option2"}, 0},
                                           GroupChoiceCase{"YesWhileChecked", {"Option1"}, 1},
                                           GroupChoiceCase{"YesNoYesNo", {"Option1", "Option2", "Option1", "Option2"}, 0}),
                         corvtest::CaseName());

// "then" holds the steps after the No back until the box has closed. The typed destination and the
// untouched list are logged before Return, so they show the state the cancelled question left
// behind, and Return then starts the run from the destination field.
TEST(InstallWindow, CancelAnsweredNoChangesNothingAndStartStillWorks)
{
    OneDisk dist;
    const auto run = dist.run("form Install type Txt_Dest c:\\mine\n"
                              "form Install click Option2\n"
                              "form Install key Escape\n"
                              "msgbox CANCEL??? -> No then\n"
                              "form Install log Txt_Dest\n"
                              "form Install log List1\n"
                              "form Install expect-focus\n"
                              "form Install key Return\n"
                              "msgbox Install -> OK\n");

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(run.linesStartingWith("control Install."),
              (QStringList{"control Install.Txt_Dest: \"c:\\mine\"", "control Install.List1: 0 lines"}));
    EXPECT_TRUE(run.logHas("focus Install.Txt_Dest"));
    // Return went to the install window, active again once the box closed.
    EXPECT_FALSE(run.logHas("is not active"));
    // The file goes to the typed folder and not to the proposed one, so the No kept the user's
    // input for the installation itself as well as on the screen.
    EXPECT_TRUE(run.logHas("file installed: a:\\readme.txt -> c:\\mine\\readme.txt"));
}

TEST(InstallWindow, CancelAnsweredYesEndsTheProgramAtOnce)
{
    OneDisk dist;
    const auto run = dist.run("form Install click Cmd_Cancel\n" + CancelYes);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.lastBox(), CancelQuestion);
    // A confirmed Cancel ends the program without unloading its windows first. Closing from the
    // control menu takes the other way out and logs both unloads, although the exit status is 3 in
    // either case.
    EXPECT_FALSE(run.logHas("window unloaded: Install"));
    EXPECT_FALSE(run.logHas("window unloaded: Wait"));
    EXPECT_FALSE(QFileInfo::exists(dist.machine.driveC() + "/corvane"));
}

TEST(InstallWindow, ClosingFromTheControlMenuEndsTheProgramWithoutTheQuestion)
{
    OneDisk dist;
    // There is deliberately no answer for a cancel question among the steps, so one that appeared
    // would be left standing instead of being clicked away.
    const auto run = dist.run("form Install close\n");

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 3) << run.standardError.toStdString();
    EXPECT_FALSE(run.boxes().contains(CancelQuestion));
    EXPECT_TRUE(run.logHas("window unloaded: Install"));
    EXPECT_TRUE(run.logHas("window unloaded: Wait"));
    EXPECT_FALSE(run.logHas("file installed"));
}

} // namespace
