// The start-up sequence as a user meets it: the checks of the command line
// and of install.inf, the disclaimer, the readme and the start-up window.
#include "tests/support/cases.h"
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/progmanctl.h"

#include "platform/windows/screen.h"
#include "startup/wait.h"

#include <QFile>
#include <gtest/gtest.h>

using corvtest::CancelYes;
using corvtest::runSetup;
using corvtest::TempMachine;

namespace {

using corvtest::PrintTo; // the cases of its tables by name

// Must stand before the messages built from it, as the constants of a file are initialized in the
// order they are written.
const QString UpdateSource = "the Corvane update area of your nearest bulletin board";
// Boxes are compared as whole strings of number, title and text joined by bars. The wording,
// including "uncomplete" and the double blanks, must therefore match the program's to the
// character.
const QString LoadSetupFirst =
    "16|Corvane.EXE Setup|In order to install Corvane.Exe, you must load Setup.exe first.  If you can not locate this "
    "file, your copy of Corvane may be uncomplete or been modified.  Please get the latest update from " +
    UpdateSource;
const QString NoScript =
    "16|Corvane.EXE Setup|Warning, can not find install.inf!  If you can not locate this file, your copy of Corvane may "
    "be uncomplete or have been modified.  Please get the most recent copy of Corvane.Exe from " +
    UpdateSource + ", Thank you.";

// The least that the program accepts: one of the sections it reads, with entries in it. The
// caption is looked for again in the title of the start-up window.
const QByteArray Script = "[Def]\r\nprogramcapt=Corvane Setup\r\ndefdir=corvane\r\n";

struct RefusalCase {
    const char* name;
    const char* commandLine;
    const char* scriptName; // file written on drive A:, or nullptr
    QString expectedBox;
};

class StartupRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(StartupRefusal, ShowsItsMessageAndEndsBeforeTheDisclaimer)
{
    const RefusalCase& c = GetParam();
    TempMachine machine;
    QMap<QString, QByteArray> files;
    // Without a name the disk stays empty, which is how the case of the missing script is made.
    if (c.scriptName)
        files[c.scriptName] = Script;
    const QString disk = corvtest::oneDisk(machine, files);

    // The standing answer serves any box, so an unexpected second one does not stall the run but
    // turns up in boxes() and fails the comparison.
    const auto run = runSetup(machine, c.commandLine, "always msgbox * -> OK\n", disk);

    ASSERT_TRUE(run.finished);
    // 2 stands for a refusal by the program; a user who declines or cancels gets 3 in the tests
    // further down.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.boxes(), QStringList{c.expectedBox});
    EXPECT_FALSE(run.logHas("window shown"));
}

// Blanks alone count as an empty command line. In the last case DIST does hold a script, but the
// backslash is not supplied for the user, so it is not found.
INSTANTIATE_TEST_SUITE_P(CommandLines, StartupRefusal,
                         ::testing::Values(RefusalCase{"Empty", "", "install.inf", LoadSetupFirst},
                                           RefusalCase{"OnlyBlanks", "   ", "install.inf", LoadSetupFirst},
                                           RefusalCase{"NoScript", "A:\\", nullptr, NoScript},
                                           RefusalCase{"NoTrailingBackslash", "A:\\DIST", "DIST/install.inf", NoScript}),
                         corvtest::CaseName());

// A script that is there but cannot serve the run: unreadable (to a root
// without its right to read any file), empty, without any section the run
// reads, or with those sections but no key in any of them.
TEST(Startup, AScriptThatCannotServeTheRunIsRefusedWithItsReason)
{
    // %1 takes the reason of each case, and the log must give that same reason.
    const QString refused = "16|Corvane.EXE Setup|Warning, can not use install.inf: %1!  Your copy of Corvane may be "
                            "uncomplete or have been modified.  Please get the most recent copy of Corvane.Exe from " +
                            UpdateSource + ", Thank you.";
    const QString noSections = "it holds none of the sections [Def], [SystemFiles], [Files] and [GrpFiles]";
    // The last case has a key, but under [Other], which does not count. Its [Def] and [files] are
    // recognized, the second despite its small letter, so the complaint is about entries and not
    // about sections.
    const struct {
        const char* name;
        QByteArray script;
        bool unreadable;
        QString reason;
    } cases[] = {{"unreadable", Script, true, "it cannot be read (Permission denied)"},
                 {"empty", "", false, noSections},
                 {"other sections only", "[Other]\r\ndefdir=x\r\n", false, noSections},
                 {"its sections without keys", "[Other]\r\ndefdir=x\r\n[Def]\r\n[files]\r\n", false,
                  "it holds no entries"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList wrapper;
        if (c.unreadable) {
            // Root may read a file whatever its permission bits say, so the program is started
            // through a wrapper that takes this right away.
            wrapper = corvtest::withoutFileAccessOverride();
            if (wrapper.isEmpty()) {
                // Recorded as a failure, not a skip, so that the missing tool is noticed; the
                // other cases still run.
                ADD_FAILURE() << "needs setpriv(1) to make a file unreadable to root";
                continue;
            }
        }
        TempMachine machine;
        const QString disk = machine.makeFolder("disk1", {{"install.inf", c.script}});
        if (c.unreadable) {
            // An empty set of permissions is mode 000. It comes after the file has been written,
            // as a process without root's rights could not write to it afterwards.
            ASSERT_TRUE(QFile::setPermissions(disk + "/install.inf", {}));
        }
        machine.mapDrive('A', {disk});

        const auto run = runSetup(machine, "A:\\", "always msgbox * -> OK\n", disk, 60000, wrapper);

        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2) << run.standardError.toStdString();
        EXPECT_EQ(run.boxes(), QStringList{refused.arg(c.reason)});
        EXPECT_TRUE(run.logHas("install.inf refused: " + c.reason));
        EXPECT_FALSE(run.logHas("window shown"));
    }
}

// A wildcard in the command line would let the search find the script that
// no read of it could then open: refused at once, with its own message.
TEST(Startup, AWildcardInTheCommandLineIsRefusedWithItsOwnMessage)
{
    // The three put the wildcard in the place of a file name, inside a directory name and as a
    // whole directory name. DIS? would match the DIST folder on the disk.
    for (const char* commandLine : {"A:\\*", "A:\\DIS?\\", "A:\\*\\"}) {
        SCOPED_TRACE(commandLine);
        TempMachine machine;
        // Scripts lie both in the root and in DIST, so a search with the wildcard would have
        // something to find, and the refusal cannot come from a missing script.
        const QString disk = corvtest::oneDisk(machine, {{"install.inf", Script}, {"DIST/install.inf", Script}});

        const auto run = runSetup(machine, commandLine, "always msgbox * -> OK\n", disk);

        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.boxes(), QStringList{QString("16|Corvane.EXE Setup|Warning, can not use %1 as the source directory: "
                                                   "it holds a wildcard (* or ?)!  Please start Setup.exe from the disk "
                                                   "or the directory of your copy of Corvane.")
                                               .arg(commandLine)});
        EXPECT_TRUE(run.logHas(QString("source directory refused: %1 holds a wildcard").arg(commandLine)));
        EXPECT_FALSE(run.logHas("window shown"));
    }
}

TEST(Startup, TheLauncherGivenAFolderWithoutAScriptRefusesThroughDriveA)
{
    TempMachine machine;
    const QString folder = machine.makeFolder("product", {{"readme.txt", "no script here"}});

    const auto run = corvtest::runLauncher(machine, {"--unattended", folder});
    // Called while the machine still exists, so that a program manager started during the run does
    // not outlive the test.
    corvtest::stopProgman(machine);

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.boxes(), QStringList{NoScript});
    // The launcher got a folder of the host, yet the setup program is started with A:\, so the
    // message comes from the program's own check of the drive.
    EXPECT_TRUE(run.logHas("start: corv_ins A:\\"));
}

TEST(Startup, FindsAScriptStoredInUpperCaseAndADirectoryWithItsBackslash)
{
    TempMachine machine;
    // Stored in capitals and looked for as install.inf: the emulated drive has to match names
    // without regard to case, as DOS does.
    const QString disk = corvtest::oneDisk(machine, {{"DIST/INSTALL.INF", Script}});

    // The disclaimer comes only after the script has been accepted, so being asked at all proves
    // that it was found. Answering No keeps the run short.
    const auto run = runSetup(machine, "A:\\DIST\\", "msgbox QUOL Disclaimer -> No\n", disk);

    EXPECT_EQ(run.exitCode, 3);
    // Ends the test when there is no box, since the next line takes the first element.
    ASSERT_EQ(run.boxes().size(), 1);
    EXPECT_TRUE(run.boxes()[0].startsWith("20|QUOL Disclaimer|Warning: Under no circumstances"));
}

TEST(Startup, DisclaimerNoEndsWithoutTheReadme)
{
    TempMachine machine;
    const QString disk = corvtest::oneDisk(machine, {{"install.inf", Script}});

    const auto run = runSetup(machine, "A:\\", "msgbox QUOL Disclaimer -> No\n", disk);

    EXPECT_EQ(run.exitCode, 3);
    EXPECT_FALSE(run.logHas("window shown"));
    // The Wait window is loaded before the disclaimer is answered, though it is not shown yet, so
    // this way out has to unload it too.
    EXPECT_TRUE(run.logHas("window unloaded: Wait"));
}

TEST(Startup, DisclaimerTextIsExact)
{
    const QString text = corv::DisclaimerText();
    EXPECT_TRUE(text.startsWith("Warning: Under no circumstances will any members of Q.U.O.L Inc. be liable"));
    // This piece and the next each span a paragraph break, which pins the two carriage returns as
    // well as the words around them.
    EXPECT_TRUE(text.contains("such damages.\r\rThis is the first edition of Corvane.  It is optimized"));
    EXPECT_TRUE(text.contains("higher resolution.\r\rIf you discover bugs"));
    EXPECT_TRUE(text.endsWith("to the author.\r\r\tDo you want to continue?"));
    // Lines end in a carriage return alone; a line feed would mean that the breaks had been
    // converted.
    EXPECT_FALSE(text.contains('\n'));
}

TEST(Startup, YesShowsTheReadmeThenTheCentredStartupWindowWithTheScriptsCaption)
{
    TempMachine machine;
    const QString disk = corvtest::oneDisk(machine, {{"install.inf", Script}});

    // The answers follow the order of the windows: the readme, Form1, must have its focus checked
    // and be closed before the Install form can be cancelled. CancelYes then confirms the
    // cancelling, which gives the exit code 3.
    const auto run = runSetup(machine, "A:\\",
                              "msgbox QUOL Disclaimer -> Yes\n"
                              "form Form1 expect-focus\n"
                              "form Form1 click Command1\n"
                              "form Install click Cmd_Cancel\n" +
                              CancelYes,
                              disk);

    EXPECT_EQ(run.exitCode, 3);
    const QStringList windows = run.linesStartingWith("window shown");
    // The whole list is compared, so an extra window or another order fails. Wait is the one shown
    // without being modal, which lets the Install form open after it.
    EXPECT_EQ(windows, (QStringList{"window shown: Form1 (modal)", "window shown: Wait", "window shown: Install (modal)"}));
    // In the position checked next, screen and window are halved separately in whole numbers. 9285
    // / 2 is 4642, so a screen 12000 wide gives a left edge of 6000 - 4642 = 1358, where halving
    // the difference of 2715 would give 1357.
    EXPECT_TRUE(run.logHas("focus Form1.Command1"));
    // The outer size is the picture's, and the window is centred on the
    // screen (the child's offscreen screen is the same as ours).
    EXPECT_TRUE(run.logHas(QString("window Wait: caption \"Corvane Setup\", left %1, top %2, width 9285, height 7200")
                               .arg(corv::Screen::width() / 2 - 9285 / 2)
                               .arg(corv::Screen::height() / 2 - 7200 / 2)))
        << run.log.join('\n').toStdString();
}

} // namespace
