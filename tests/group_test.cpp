// The Program Manager group as a user gets it: corv_ins installs a tiny
// distribution through its windows with the group choice left on "Yes",
// against a real progman child in the test's prefix (or none at all, or a
// server that never answers), and the groups are read back with
// `progman --list`.
#include "tests/support/qtprint.h"
#include "tests/support/cases.h"
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/fakeprogman.h"
#include "tests/support/progmanctl.h"

#include "platform/dde/dde.h"
#include "platform/base/errors.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using corvtest::AnswersUpToInstall;
using corvtest::boxesAfterDisclaimer;
using corvtest::FakeProgman;
using corvtest::insertDisk;
using corvtest::ProgmanChild;
using corvtest::runSetup;
using corvtest::sendToProgman;
using corvtest::SetupRun;
using corvtest::SuccessText;
using corvtest::TempMachine;

namespace {

using corvtest::PrintTo; // the cases of its tables by name

// The expected log lines take their wording from errorText(), so they follow a change of the
// texts. A refusal reads the same whatever its cause: the reason Program Manager gives is a log
// line of its own and not part of the "DDE execute" line.
const QString Refused = corv::errorText(corv::ErrDdeRefused);
const QString NoAnswer = corv::errorText(corv::ErrDdeNoAnswer);
const QString TimedOut = corv::errorText(corv::ErrDdeTimeout);
const QString GroupError = "Installation Error on creating Program Manager Group!";

// Through the windows to Start, the destination typed, "Yes" left for the
// group; every box with one button answered OK.
const QString InstallToApps = AnswersUpToInstall +
                              "form Install type Txt_Dest c:\\apps\n"
                              "form Install click Cmd_Start\n"
                              "always msgbox * -> OK\n";

// One string for each line of the listing, groups and items in the order progman prints them. The
// empty part after the last line break is skipped, so a prefix without groups gives an empty list,
// which the case without a defgroup expects.
QStringList progmanList(const TempMachine& machine)
{
    return corvtest::progmanListing(machine).split('\n', Qt::SkipEmptyParts);
}

// A distribution of one disk holding only install.inf: empty file lists,
// the [Def] lines given, and the [GrpFiles] lines given.
QString writeDistribution(const TempMachine& machine, const QByteArray& defLines, const QByteArray& grpFilesLines)
{
    // Both arguments are pasted in as they are, so each line in them has to bring its own \r\n:
    // without it the header [SystemFiles] would become the tail of the last [Def] value. A key
    // left out of defLines, such as defgroup, is missing from the script altogether.
    const QByteArray script = "[Def]\r\nprogramcapt=Group Test\r\ndefdir=apps\r\n" + defLines +
                              "[SystemFiles]\r\n[Files]\r\n[GrpFiles]\r\n" + grpFilesLines;
    const QString disk = corvtest::oneDisk(machine, {{"install.inf", script}});
    return disk;
}

// The log line of one command: dde("[CreateGroup()]", Refused) gives "DDE execute [CreateGroup()]:
// " and the refusal's text. The command appears as the log shows it, so an undefined byte is
// written here as \x81 in plain characters.
QString dde(const QString& command, const QString& answer) { return "DDE execute " + command + ": " + answer; }

struct GroupCase {
    const char* name;
    QByteArray def;      // [Def] lines after programcapt and defdir
    QByteArray grpFiles; // [GrpFiles] lines
    // Uses the same command syntax as the setup program and may hold several commands in one
    // string, such as a CreateGroup followed by the AddItem commands that fill the new group.
    QString before;      // sent to progman before the run, or ""
    // Compared as a whole list, so a command too many, one missing or two exchanged fail the case.
    // A row that expects no AddItem thereby checks that none was sent.
    QStringList executes; // the run's "DDE execute" log lines
    QStringList listing;  // progman --list afterwards
    // Each box reads number|title|text. In these rows 64 goes with the success text and 16 with
    // error messages; the closing box has the group name as its title, which leaves "16||" when
    // the name is empty.
    QStringList boxes;    // the boxes after the disclaimer
    // 0 in the rows that close with the success text, 5 in those that close with the group error.
    int exitCode;
};

// Each case gets a fixture of its own, so no group is left from the case before. progman is
// declared after machine because it is built from it; members are destroyed in reverse order, so
// the child goes before the machine it runs on.
class GroupCreation : public ::testing::TestWithParam<GroupCase> {
protected:
    TempMachine machine;
    ProgmanChild progman{machine};
};

TEST_P(GroupCreation, SendsTheCommandsAndLeavesTheGroupsAndTheMessage)
{
    const GroupCase& c = GetParam();
    // Checked before anything is sent: if the child did not answer, the case would exercise the
    // path without a Program Manager and fail with misleading differences.
    ASSERT_TRUE(progman.answers());
    if (!c.before.isEmpty()) {
        // A failed preparation stops the case, since the group to be replaced or kept would not be
        // there and the listing at the end would prove nothing.
        ASSERT_EQ(sendToProgman(c.before), 0);
    }
    const QString disk = writeDistribution(machine, c.def, c.grpFiles);

    const SetupRun run = runSetup(machine, "A:\\", InstallToApps, disk);

    // The exit code, boxes and log of a run that did not finish say nothing, so the test stops
    // here and shows what the program wrote to standard error.
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.linesStartingWith("DDE execute "), c.executes);
    EXPECT_EQ(boxesAfterDisclaimer(run), c.boxes);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.standardError.toStdString();
    // Expected in the failing rows as well: an error while the group is made must not leave the
    // Wait window open.
    EXPECT_TRUE(run.logHas("window unloaded: Wait"));
    // The server is stopped before the listing is taken, so the rows also check that the groups
    // outlast the process that created them.
    progman.stop();
    EXPECT_EQ(progmanList(machine), c.listing);
}

// What the entry "cal.exe,Calendar;cal.ico" becomes with the destination c:\apps: the program ends
// at the comma, the description at the semicolon, and the directory is put in front of program and
// icon but not of the description.
const QString Cal = R"([AddItem(c:\apps\cal.exe,Calendar,c:\apps\cal.ico)])";
// The same item as progman lists it, separated by tabs: program, name, icon and a last column that
// is 0 throughout these tests. An item without an icon keeps its empty column, so its line ends in
// "\t\t0".
const QString CalItem = "Item\tc:\\apps\\cal.exe\tCalendar\tc:\\apps\\cal.ico\t0";

// DeleteGroup is acknowledged in the first row alone, where the commands sent beforehand made
// Corvane; elsewhere it is refused and CreateGroup is sent all the same. Keys are read from "file
// 1" upwards until one is missing, so with 1, 2, 3 and 5 the fifth is not reached. Quotes depend
// on the value: x)][DeleteGroup(Main)][AddItem(y holds brackets and travels in quotes as one name,
// which keeps Main in the listing, while Text "quoted" holds nothing that needs them and is sent
// bare.
INSTANTIATE_TEST_SUITE_P(
    Scripts, GroupCreation,
    ::testing::Values(
        GroupCase{"AnExistingGroupIsReplacedWithItsItems",
                  "defgroup=Corvane\r\n",
                  "file 1=cal.exe,Calendar;cal.ico\r\n",
                  R"([CreateGroup(Corvane)][AddItem(c:\old\old.exe,Old,c:\old\old.ico)][AddItem(c:\old\two.exe,Two,)])",
                  {dde(R"([DeleteGroup(Corvane)])", "acknowledged"), dde(R"([CreateGroup(Corvane)])", "acknowledged"),
                   dde(Cal, "acknowledged")},
                  {"Group\tCorvane", CalItem},
                  {"64|Corvane|" + SuccessText},
                  0},
        GroupCase{"ThreeEntriesThenAMissingKeyGiveThreeItemsInKeyOrder",
                  "defgroup=Corvane\r\n",
                  "file 1=cal.exe,Calendar;cal.ico\r\n"
                  "file 2=corvane.exe,Corvane File Manager;corvane.ico\r\n"
                  "file 3=readme.txt,Read Me;readme.ico\r\n"
                  "file 5=late.exe,Late;late.ico\r\n",
                  "",
                  {dde(R"([DeleteGroup(Corvane)])", Refused), dde(R"([CreateGroup(Corvane)])", "acknowledged"),
                   dde(Cal, "acknowledged"),
                   dde(R"([AddItem(c:\apps\corvane.exe,Corvane File Manager,c:\apps\corvane.ico)])", "acknowledged"),
                   dde(R"([AddItem(c:\apps\readme.txt,Read Me,c:\apps\readme.ico)])", "acknowledged")},
                  {"Group\tCorvane", CalItem, "Item\tc:\\apps\\corvane.exe\tCorvane File Manager\tc:\\apps\\corvane.ico\t0",
                   "Item\tc:\\apps\\readme.txt\tRead Me\tc:\\apps\\readme.ico\t0"},
                  {"64|Corvane|" + SuccessText},
                  0},
        // The script is Windows-1252: 0x85 an ellipsis, 0x93 and 0x94
        // quotes, 0xE9 e acute; 0x81 is undefined, a control character shown
        // escaped in the log and the listing.
        GroupCase{"TextsOfTheScriptAreWindows1252AndAnUndefinedByteIsShownEscaped",
                  "defgroup=Caf\xe9 \x85\r\n",
                  "file 1=cal.exe,Cal \x93x\x94 \x81;cal.ico\r\n",
                  "",
                  {dde(QString::fromUtf8("[DeleteGroup(Caf\u00e9 \u2026)]"), Refused),
                   dde(QString::fromUtf8("[CreateGroup(Caf\u00e9 \u2026)]"), "acknowledged"),
                   dde(QString::fromUtf8("[AddItem(c:\\apps\\cal.exe,Cal \u201cx\u201d \\x81,c:\\apps\\cal.ico)]"),
                       "acknowledged")},
                  {QString::fromUtf8("Group\tCaf\u00e9 \u2026"),
                   QString::fromUtf8("Item\tc:\\apps\\cal.exe\tCal \u201cx\u201d \\x81\tc:\\apps\\cal.ico\t0")},
                  {QString::fromUtf8("64|Caf\u00e9 \u2026|") + SuccessText},
                  0},
        // progman would name an item without a name "CAL", without the extension.
        GroupCase{"AnEmptyDescriptionIsTheProgramFileAsWrittenAndNothingAfterTheSemicolonNoIcon",
                  "defgroup=Corvane\r\n",
                  "file 1=CAL.EXE,;\r\n"
                  "file 2=Notes.Exe,;notes.ico\r\n"
                  "file 3=readme.txt,Read Me;\r\n",
                  "",
                  {dde(R"([DeleteGroup(Corvane)])", Refused), dde(R"([CreateGroup(Corvane)])", "acknowledged"),
                   dde(R"([AddItem(c:\apps\CAL.EXE,CAL.EXE,)])", "acknowledged"),
                   dde(R"([AddItem(c:\apps\Notes.Exe,Notes.Exe,c:\apps\notes.ico)])", "acknowledged"),
                   dde(R"([AddItem(c:\apps\readme.txt,Read Me,)])", "acknowledged")},
                  {"Group\tCorvane", "Item\tc:\\apps\\CAL.EXE\tCAL.EXE\t\t0", "Item\tc:\\apps\\Notes.Exe\tNotes.Exe\tc:\\apps\\notes.ico\t0",
                   "Item\tc:\\apps\\readme.txt\tRead Me\t\t0"},
                  {"64|Corvane|" + SuccessText},
                  0},
        GroupCase{"AnEntryWithoutASemicolonEndsTheItemsWithTheErrorMessage",
                  "defgroup=Corvane\r\n",
                  "file 1=cal.exe,Calendar;cal.ico\r\n"
                  "file 2=notes.exe,Notes\r\n"
                  "file 3=late.exe,Late;\r\n",
                  "",
                  {dde(R"([DeleteGroup(Corvane)])", Refused), dde(R"([CreateGroup(Corvane)])", "acknowledged"),
                   dde(Cal, "acknowledged")},
                  {"Group\tCorvane", CalItem},
                  {"16|Corvane.EXE Setup|The entry file 2 of [GrpFiles] (notes.exe,Notes) cannot be read: no semicolon "
                   "after the description. The rest of the list [GrpFiles] was not added.",
                   "16|Corvane|" + GroupError},
                  5},
        // A group that was not created sends no item: it would land in the
        // group Program Manager has active, another one.
        GroupCase{"AMissingDefgroupSendsEmptyNamesAndAnUntitledErrorMessage",
                  "",
                  "file 1=cal.exe,Calendar;cal.ico\r\n",
                  "",
                  {dde("[DeleteGroup()]", Refused), dde("[CreateGroup()]", Refused)},
                  {},
                  {"16||" + GroupError},
                  5},
        GroupCase{"TrailingBlanksOfTheGroupNameGoAndInnerBlanksStay",
                  "defgroup=Corvane  Tools   \r\n",
                  "file 1=cal.exe,Calendar;cal.ico\r\n",
                  "",
                  {dde(R"([DeleteGroup(Corvane  Tools)])", Refused), dde(R"([CreateGroup(Corvane  Tools)])", "acknowledged"),
                   dde(Cal, "acknowledged")},
                  {"Group\tCorvane  Tools", CalItem},
                  {"64|Corvane  Tools|" + SuccessText},
                  0},
        GroupCase{"CommandsInADescriptionMakeOneItemOfThatNameAndDeleteNothing",
                  "defgroup=Corvane\r\n",
                  "file 1=x.exe,x)][DeleteGroup(Main)][AddItem(y;\r\n",
                  R"([CreateGroup(Main)][AddItem(c:\main\m.exe,M,)])",
                  {dde(R"([DeleteGroup(Corvane)])", Refused), dde(R"([CreateGroup(Corvane)])", "acknowledged"),
                   dde(R"([AddItem(c:\apps\x.exe,"x)][DeleteGroup(Main)][AddItem(y",)])", "acknowledged")},
                  {"Group\tMain", "Item\tc:\\main\\m.exe\tM\t\t0", "Group\tCorvane",
                   "Item\tc:\\apps\\x.exe\tx)][DeleteGroup(Main)][AddItem(y\t\t0"},
                  {"64|Corvane|" + SuccessText},
                  0},
        GroupCase{"ADoubleQuoteInADescriptionIsSentBareAndArrivesAsWritten",
                  "defgroup=Corvane\r\n",
                  "file 1=cal.exe,Calendar;cal.ico\r\n"
                  "file 2=say.exe,Text \"quoted\";\r\n"
                  "file 3=late.exe,Late;\r\n",
                  "",
                  {dde(R"([DeleteGroup(Corvane)])", Refused), dde(R"([CreateGroup(Corvane)])", "acknowledged"),
                   dde(Cal, "acknowledged"), dde(R"([AddItem(c:\apps\say.exe,Text "quoted",)])", "acknowledged"),
                   dde(R"([AddItem(c:\apps\late.exe,Late,)])", "acknowledged")},
                  {"Group\tCorvane", CalItem, "Item\tc:\\apps\\say.exe\tText \"quoted\"\t\t0",
                   "Item\tc:\\apps\\late.exe\tLate\t\t0"},
                  {"64|Corvane|" + SuccessText},
                  0},
        GroupCase{"ADoubleQuoteInTheGroupNameIsSentBare",
                  "defgroup=The \"Best\"\r\n",
                  "file 1=cal.exe,Calendar;cal.ico\r\n",
                  "",
                  {dde(R"([DeleteGroup(The "Best")])", Refused), dde(R"([CreateGroup(The "Best")])", "acknowledged"),
                   dde(Cal, "acknowledged")},
                  {"Group\tThe \"Best\"", CalItem},
                  {"64|The \"Best\"|" + SuccessText},
                  0}),
    corvtest::CaseName());

// A value that can travel neither bare nor in quotes loses its own item
// alone: the user is told which, the items after it arrive, and the run ends
// with errors.
TEST(GroupItems, AValueThatCannotBeSentLosesThatItemAloneAndEndsWithErrors)
{
    TempMachine machine;
    ProgmanChild progman{machine};
    ASSERT_TRUE(progman.answers());
    // The description of file 2 runs from the first comma to the semicolon: Say "hi", you. Its
    // comma would split a bare argument, so it needs quotes, but its own double quotes would end
    // them early. Files 1 and 3 can be sent and stand on either side of it, to show that the loop
    // goes on.
    const QString disk = writeDistribution(machine, "defgroup=Corvane\r\n",
                                           "file 1=cal.exe,Calendar;cal.ico\r\n"
                                           "file 2=say.exe,Say \"hi\", you;\r\n"
                                           "file 3=late.exe,Late;\r\n");

    const SetupRun run = runSetup(machine, "A:\\", InstallToApps, disk);

    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    // One item lost is enough for 5, although the group and the two other items were acknowledged.
    EXPECT_EQ(run.exitCode, 5) << run.standardError.toStdString();
    // The item is reported when it is met, under the setup program's title and with its key and
    // full entry. The closing box then has the group's title and the error in place of the success
    // text.
    EXPECT_EQ(boxesAfterDisclaimer(run),
              (QStringList{"16|Corvane.EXE Setup|The entry file 2 of [GrpFiles] (say.exe,Say \"hi\", you;) holds a double "
                           "quote where Program Manager needs the value in quotes, so its item is not added.",
                           "16|Corvane|Installation Error on creating Program Manager Group!"}));
    EXPECT_TRUE(run.logHas("group item not added: file 2 of [GrpFiles]"));
    progman.stop();
    // Late is there because this failure skips one entry. An entry without a semicolon, in the
    // table above, ends the list instead, and its Late is never sent.
    EXPECT_EQ(progmanList(machine), (QStringList{"Group\tCorvane", CalItem, "Item\tc:\\apps\\late.exe\tLate\t\t0"}));
}

// A comma and a semicolon in the destination are part of its paths: the
// entry is split before the destination is put in front of its names.
TEST(GroupItems, ADestinationWithACommaAndASemicolonGivesEveryItemItsPaths)
{
    TempMachine machine;
    ProgmanChild progman{machine};
    ASSERT_TRUE(progman.answers());
    // The parent of the destination exists before the run; the directory app below it does not.
    QDir().mkpath(machine.driveC() + "/my,dir;x");
    // In file 2 the path will hold a comma and the description double quotes. Quoting therefore
    // has to be decided for each value by itself: quotes around both would break the description,
    // and none at all would split the path.
    const QString disk = writeDistribution(machine, "defgroup=Corvane\r\n",
                                           "file 1=cal.exe,Calendar;cal.ico\r\n"
                                           "file 2=notes.exe,Text \"quoted\";\r\n");

    const SetupRun run = runSetup(machine, "A:\\",
                                  AnswersUpToInstall + "form Install type Txt_Dest c:\\my,dir;x\\app\n"
                                                       "form Install click Cmd_Start\nalways msgbox * -> OK\n",
                                  disk);

    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(boxesAfterDisclaimer(run), QStringList{"64|Corvane|" + SuccessText});
    progman.stop();
    EXPECT_EQ(progmanList(machine),
              (QStringList{"Group\tCorvane", "Item\tc:\\my,dir;x\\app\\cal.exe\tCalendar\tc:\\my,dir;x\\app\\cal.ico\t0",
                           "Item\tc:\\my,dir;x\\app\\notes.exe\tText \"quoted\"\t\t0"}));
}

TEST(GroupWithoutProgman, TheRunEndsNormallyAfterTheErrorMessage)
{
    TempMachine machine;
    // The precondition of this test: no socket in the prefix, hence no server to connect to.
    // Without it a server left running could answer and hide the case.
    ASSERT_FALSE(QFile::exists(machine.prefix() + "/progman.sock"));
    const QString disk = writeDistribution(machine, "defgroup=Corvane\r\n", "file 1=cal.exe,Calendar;cal.ico\r\n");

    const SetupRun run = runSetup(machine, "A:\\", InstallToApps, disk);

    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_TRUE(run.logHas("DDE open PROGMAN|PROGMAN: " + NoAnswer));
    // A failed open does not end the work: both group commands are still tried and logged, each
    // with the same error. The entry file 1 is not sent, because its group was not created.
    EXPECT_EQ(run.linesStartingWith("DDE execute "),
              (QStringList{dde(R"([DeleteGroup(Corvane)])", NoAnswer), dde(R"([CreateGroup(Corvane)])", NoAnswer)}));
    EXPECT_EQ(boxesAfterDisclaimer(run), QStringList{"16|Corvane|" + GroupError});
    EXPECT_TRUE(run.logHas("window unloaded: Wait"));
    EXPECT_EQ(run.exitCode, int(corv::ExitStatus::CompletedWithErrors)) << run.standardError.toStdString();
}

TEST(GroupWithSilentProgman, ATimeOutShowsSuccessButEndsCompletedWithErrors)
{
    TempMachine machine;
    // This server takes the connection and the commands but sends no reply, so the commands end in
    // a time-out and not in the "no answer" of a missing server.
    FakeProgman silent(corv::progmanSocketPath(), FakeProgman::acceptingOnly());
    // No entries: only the delete and the create wait, each for its link
    // time-out, shortened from ten seconds to half a second for the test.
    const QString disk = writeDistribution(machine, "defgroup=Corvane\r\n", "");

    // The value counts tenths of a second, so 5 is the half second. It is set in this process for
    // the setup program to inherit, and removed right after the run, before a failing assertion
    // could leave the test and shorten the time-outs of later ones.
    qputenv("CORVANE_TEST_LINK_TIMEOUT", "5");
    const SetupRun run = runSetup(machine, "A:\\", InstallToApps, disk);
    qunsetenv("CORVANE_TEST_LINK_TIMEOUT");
    silent.stop();

    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(silent.received(),
              (QStringList{"IPROGMAN|PROGMAN", R"(X[DeleteGroup(Corvane)])", R"(X[CreateGroup(Corvane)])"}));
    EXPECT_EQ(run.linesStartingWith("DDE execute "),
              (QStringList{dde(R"([DeleteGroup(Corvane)])", TimedOut), dde(R"([CreateGroup(Corvane)])", TimedOut)}));
    // After a time-out it is unknown whether the group was made, so the user sees the success
    // text. The doubt shows in the log and the exit code instead: one "group not confirmed" line,
    // though two commands timed out, and 5.
    EXPECT_EQ(boxesAfterDisclaimer(run), QStringList{"64|Corvane|" + SuccessText});
    EXPECT_EQ(run.linesStartingWith("group not confirmed").size(), 1);
    EXPECT_EQ(run.exitCode, 5) << run.standardError.toStdString();
}

// Only "no such group" is a first installation's refusal of DeleteGroup;
// a refusal without that reason, or no answer, is logged as an error.
TEST(GroupDeletion, OnlyNoSuchGroupReadsAsNoEarlierGroup)
{
    TempMachine machine;
    // Without entries the conversation is three messages long: the opening, DeleteGroup and
    // CreateGroup. The scripted server below has just that many replies.
    const QString disk = writeDistribution(machine, "defgroup=Corvane\r\n", "");
    {
        // The replies are used in order: the opening is accepted, DeleteGroup refused without a
        // reason, CreateGroup accepted. The block ends this server's life before the real progman
        // takes its place on the same machine.
        FakeProgman refusing(corv::progmanSocketPath(), FakeProgman::scripted({{corv::ddewire::Ack},
                                                                                {corv::ddewire::Nack},
                                                                                {corv::ddewire::Ack}}));
        const SetupRun run = runSetup(machine, "A:\\", InstallToApps, disk);
        refusing.stop();
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(run.logHas("error: the earlier group Corvane was not deleted: " + Refused));
        EXPECT_FALSE(run.logHas("no earlier group"));
    }
    {
        // A real progman without groups refuses the same command but gives its reason. The
        // DeleteGroup answer is a refusal both times, so the reason alone decides between "no
        // earlier group" and the error line.
        ProgmanChild progman(machine);
        const SetupRun run = runSetup(machine, "A:\\", InstallToApps, disk);
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(run.logHas("Program Manager's reason: no such group: Corvane"));
        EXPECT_TRUE(run.logHas("no earlier group Corvane to delete"));
        EXPECT_FALSE(run.logHas("error: the earlier group"));
    }
}

TEST(GroupOfTheSample, ProgmanShowsItAfterTheInstallation)
{
    TempMachine machine;
    const auto [disk1, disk2] = corvtest::copySample(machine);
    ProgmanChild progman(machine);
    ASSERT_TRUE(progman.answers());

    // Nothing is typed into Txt_Dest, so the proposed directory stands and the items below are
    // expected under it. The run starts with disk1 in the drive; disk2 is put in by the answer
    // insertDisk() adds to the script.
    const SetupRun run = runSetup(machine, "A:\\",
                                  AnswersUpToInstall + "form Install click Cmd_Start\n" +
                                      insertDisk(disk2) +
                                      "always msgbox * -> OK\n",
                                  disk1);
    progman.stop();

    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    // The closing box alone is compared; the test makes no demand on boxes before it.
    EXPECT_EQ(boxesAfterDisclaimer(run).last(), "64|Corvane|" + SuccessText);
    // Started from drive A:, the proposal is under the Windows directory.
    const QString dest = "c:\\windows\\corvane\\";
    EXPECT_EQ(progmanList(machine),
              (QStringList{"Group\tCorvane", "Item\t" + dest + "corvane.exe\tCorvane\t" + dest + "corvane.ico\t0",
                           "Item\t" + dest + "cal.exe\tCalendar\t" + dest + "cal.ico\t0",
                           "Item\t" + dest + "readme.txt\tRead Me\t\t0"}));

    const QString png = machine.root() + "/progman.png";
    // A second progman process on the same prefix, started after the child was stopped, draws the
    // groups the installation left there and writes the picture to png.
    const corvtest::ProgramRun shooter =
        corvtest::runProgram(corvtest::binPath("progman"), {"--prefix", machine.prefix(), "--screenshot", png}, {}, 30000);
    ASSERT_TRUE(shooter.finished);
    EXPECT_EQ(shooter.exitCode, 0) << shooter.standardError.toStdString();
    const QImage shot(png);
    // QImage is null when the file is missing or cannot be read. The size checks after it show
    // that a window of some extent was drawn, not what is in it.
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 100);
    EXPECT_GT(shot.height(), 100);
}

} // namespace
