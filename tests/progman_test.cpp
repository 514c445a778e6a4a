// Program Manager's pure layers and its command execution: the command
// parser, the group file format, file names, and commands run against groups
// kept in a temporary machine.
#include "tests/support/qtprint.h"
#include "tests/support/files.h"
#include "tests/support/smallfs.h"

#include "platform/machine/machine.h"
#include "progman/commands.h"
#include "progman/executor.h"
#include "progman/groupfile.h"
#include "progman/groupstore.h"
#include "progman/window.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace corv::progman;

namespace {

struct ParseCase {
    const char* text;
    QList<Command> commands;
};

TEST(ProgmanCommands, ParsesCommandsAndParameters)
{
    // Spaces around names and unquoted values are dropped, those within quotes kept. Quotes count
    // only at the start of a value, so say "hi" (now is plain text. Empty parentheses give no
    // parameters, except that a quoted empty string is one; a single comma gives two empty ones.
    const ParseCase cases[] = {
        {"[CreateGroup(Main)]", {{"CreateGroup", {"Main"}}}},
        {"[CreateGroup(Main)][ShowGroup(Main,1)]", {{"CreateGroup", {"Main"}}, {"ShowGroup", {"Main", "1"}}}},
        {" [ CreateGroup ( Main ) ]\r\n\t[Reload]", {{"CreateGroup", {"Main"}}, {"Reload", {}}}},
        {"[AddItem(c:\\apps\\cal.exe,Calendar,)]", {{"AddItem", {"c:\\apps\\cal.exe", "Calendar", ""}}}},
        {"[AddItem( c:\\my apps\\x.exe ,\tMy App ,c:\\x.ico)]", {{"AddItem", {"c:\\my apps\\x.exe", "My App", "c:\\x.ico"}}}},
        {"[CreateGroup(\"a, (b) [c]\")]", {{"CreateGroup", {"a, (b) [c]"}}}},
        {"[CreateGroup( \" padded \" )]", {{"CreateGroup", {" padded "}}}},
        {"[CreateGroup(\"\")]", {{"CreateGroup", {""}}}},
        {"[Reload()]", {{"Reload", {}}}},
        {"[Reload( )]", {{"Reload", {}}}},
        {"[AddItem(,)]", {{"AddItem", {"", ""}}}},
        {"[CreateGroup(say \"hi\" (now)]", {{"CreateGroup", {"say \"hi\" (now"}}}},
        {"[CreateGroup(Grüße [x])]", {{"CreateGroup", {"Grüße [x]"}}}},
        {"[AddItem(c:\\x.exe,\"x)][DeleteGroup(Main)][AddItem(y\",)]",
         {{"AddItem", {"c:\\x.exe", "x)][DeleteGroup(Main)][AddItem(y", ""}}}},
        // Unquoted, the same text is three commands: quoting is the sender's duty.
        {"[AddItem(c:\\x.exe,x)][DeleteGroup(Main)][AddItem(y,)]",
         {{"AddItem", {"c:\\x.exe", "x"}}, {"DeleteGroup", {"Main"}}, {"AddItem", {"y", ""}}}},
    };
    for (const ParseCase& c : cases) {
        const auto parsed = parseCommands(QString::fromUtf8(c.text));
        // This must stop the test on failure, because the next line reads the parsed value, which
        // exists only after success.
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().toStdString();
        EXPECT_EQ(*parsed, c.commands) << c.text;
    }
}

TEST(ProgmanCommands, RefusesMalformedText)
{
    // An unquoted value ends at the first closing parenthesis, so in "(Main))" the second one
    // stands where a bracket is due. After closing quotes only a comma or parenthesis may follow,
    // which rules out "Ma"in. Text without a command is refused as well.
    const char* const cases[] = {
        "", " \r\n", "CreateGroup(Main)", "[CreateGroup(Main)", "[CreateGroup(Main]", "[(Main)]", "[]",
        "[CreateGroup(Main))]", "[CreateGroup(\"Main)]", "[CreateGroup(\"Ma\"in)]", "[CreateGroup(Main)] x",
        "[Create Group(Main)]", "[CreateGroup(Main)]]", "[AddItem(a,b", "[Reload", "[Reload(", "[Re-load]",
        "[CreateGroup(Main)][", "[CreateGroup(Main) x]",
    };
    for (const char* text : cases) {
        const auto parsed = parseCommands(QString::fromUtf8(text));
        EXPECT_FALSE(parsed.ok()) << text;
        EXPECT_FALSE(parsed.error().isEmpty()) << text;
    }
}

TEST(ProgmanCommands, RefusalSaysWhatWasExpectedWhere)
{
    // Characters are counted from 1. A closing bracket is allowed in an unquoted value, so here
    // the value is "Main]" and the text ends after character 18; the parenthesis is missed at 19.
    // For unterminated quotes the position is that of the opening quote, 14.
    EXPECT_EQ(parseCommands("[CreateGroup(Main]").error(), "')' expected at character 19");
    EXPECT_EQ(parseCommands("[CreateGroup(Main)]x").error(), "'[' expected at character 20");
    EXPECT_EQ(parseCommands("[CreateGroup(\"Main)]").error(), "unterminated quotes at character 14");
}

TEST(ProgmanGroupFile, KeepsAnyTextThroughWriteAndRead)
{
    // The texts are made of what the format itself uses: line ends, equals signs, section headers,
    // and outer spaces that trimming would lose. "%41" would come back as "A" if the percent sign
    // were not escaped. Empty fields and a negative number must survive too.
    const Group group{"..\\/\"%41\r\n\t=[Group]; x ", {},
                      {{"c:\\apps\\cal.exe /x", "Cal = %", "c:\\apps\\cal.ico", 3}, {"", "", "", 0}, {" a ", "[Item]", ";", -1}}};
    const auto read = readGroupFile(writeGroupFile(group));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->name, group.name);
    EXPECT_EQ(read->items, group.items);
}

TEST(ProgmanGroupFile, RefusesIncompleteOrMalformedFiles)
{
    // The last case is this file cut before its second item. Its item count still says two, which
    // is how a file that lost its end is told from a whole one.
    const QByteArray whole = writeGroupFile({"Main", {}, {{"a.exe", "A", "", 0}, {"b.exe", "B", "", 0}}});
    const QByteArray cases[] = {
        "",
        "garbage",
        "[Group]\r\nName=Main\r\n",
        "Name=Main\r\nItems=0\r\n",
        "[Group]\r\nName=Main\r\nItems=x\r\n",
        "[Group]\r\nName=%4\r\nItems=0\r\n",
        "[Group]\r\nName=%G1\r\nItems=0\r\n",
        "[Group]\r\nName=Main\r\nItems=0\r\n[Other]\r\n",
        "[Group]\r\nName=Main\r\nItems=0\r\n[Group]\r\nName=Two\r\nItems=0\r\n",
        "[Group]\r\nName=Main\r\nItems=0\r\njust words\r\n",
        whole.left(whole.lastIndexOf("[Item]")),
    };
    // If the uncut file were refused as well, the refusal of the cut one would prove nothing.
    ASSERT_TRUE(readGroupFile(whole).has_value());
    for (const QByteArray& bytes : cases)
        EXPECT_FALSE(readGroupFile(bytes).has_value()) << bytes.toStdString();
}

TEST(ProgmanGroupFile, NamesNewFilesInEightDotThreeWithoutPathCharacters)
{
    // Only ASCII letters and digits are kept, in capitals and at most eight; with none left the
    // name is GROUP. A number for a taken name replaces letters when there is no room: ACCESSOR
    // and ACCESSO1 are taken, so ACCESSO2 follows.
    const struct {
        const char* group;
        QStringList taken;
        const char* file;
    } cases[] = {
        {"Corvane", {}, "CORVANE.GRP"},
        {"Corvane Tools 2", {}, "CORVANET.GRP"},
        {"..\\..\\/\"*?", {}, "GROUP.GRP"},
        {"", {"GROUP.GRP"}, "GROUP1.GRP"},
        {"main", {"MAIN.GRP"}, "MAIN1.GRP"},
        {"Accessories", {"ACCESSOR.GRP", "ACCESSO1.GRP"}, "ACCESSO2.GRP"},
        {"Grüße", {}, "GRE.GRP"},
    };
    for (const auto& c : cases) {
        const QString name = groupFileName(QString::fromUtf8(c.group), [&](const QString& f) { return c.taken.contains(f); });
        EXPECT_EQ(name, c.file) << c.group;
    }
}

TEST(ProgmanGroupFile, RewritesOnlyTheGroupsSectionOfProgmanIni)
{
    const QByteArray ini = "[Settings]\r\nWindow=1 2\r\n[Groups]\r\nGroup10=C:\\WINDOWS\\B.GRP\r\nGroup2=C:\\WINDOWS\\A.GRP\r\n"
                           "[groups]\r\nGroup1=C:\\WINDOWS\\C.GRP\r\n[Other]\r\nk=v\r\n";
    // The entries come in the order of their numbers, 1, 2, 10, where sorting as text would put
    // Group10 before Group2. Both sections count, as their names differ only in case.
    EXPECT_EQ(readGroupList(ini), QStringList({"C:\\WINDOWS\\C.GRP", "C:\\WINDOWS\\A.GRP", "C:\\WINDOWS\\B.GRP"}));
    const QByteArray written = writeGroupList(ini, {"C:\\WINDOWS\\X.GRP", "C:\\WINDOWS\\Y.GRP"});
    // The new list takes the place of the first section, numbered from 1, and the second one goes.
    // Leaving it would bring C.GRP back at the next read. The other sections keep their place and
    // text.
    EXPECT_EQ(written, "[Settings]\r\nWindow=1 2\r\n[Groups]\r\nGroup1=C:\\WINDOWS\\X.GRP\r\nGroup2=C:\\WINDOWS\\Y.GRP\r\n"
                       "[Other]\r\nk=v\r\n");
    EXPECT_EQ(writeGroupList("", {"C:\\WINDOWS\\X.GRP"}), "[Groups]\r\nGroup1=C:\\WINDOWS\\X.GRP\r\n");
}

TEST(ProgmanGroupStore, NamesItemsAfterTheirProgram)
{
    // The program is the quoted part or the text up to the first space. The name starts after the
    // last backslash, slash or drive colon and loses only its last extension, so a.b.exe becomes
    // a.b.
    const struct {
        const char* commandLine;
        const char* name;
    } cases[] = {
        {"c:\\apps\\cal.exe", "cal"},     {"c:\\apps\\cal.exe /x", "cal"}, {"\"c:\\my apps\\cal.exe\" /x", "cal"},
        {"c:cal.exe", "cal"},             {"c:/x/a.b.exe", "a.b"},         {"notepad", "notepad"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(defaultItemName(c.commandLine), c.name) << c.commandLine;
}

class ProgmanExecute : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The machine is shared by the whole process, so each test boots it on its own folder.
        // GoogleTest builds the fixture, and with it the store, before this runs.
        corv::Machine::instance().boot(dir.path());
    }
    QTemporaryDir dir;
    GroupStore store;
};

TEST_F(ProgmanExecute, RunsCommandsInOrderAndStopsAtTheFirstRefused)
{
    // A refused command leaves the work of those before it in place, while a syntax error anywhere
    // means that none is run. AddItem goes to the current group: ShowGroup(a,1) makes A current
    // again after B was created, and deleting the current group leaves none, so the next AddItem
    // is refused.
    const struct {
        const char* text;
        bool refused;
        const char* listing;
    } cases[] = {
        {"[CreateGroup(A)][AddItem(a.exe)][CreateGroup(B)]", false, "Group\tA\nItem\ta.exe\ta\t\t0\nGroup\tB\n"},
        {"[CreateGroup(A)][DeleteGroup(Nope)][CreateGroup(B)]", true, "Group\tA\n"},
        {"[AddItem(a.exe)]", true, ""},
        {"[CreateGroup(A)][DeleteGroup(a)][AddItem(a.exe)]", true, ""},
        {"[CreateGroup(A)][CreateGroup(B)][ShowGroup(a,1)][AddItem(x.exe,X,x.ico,2,10,10)]", false,
         "Group\tA\nItem\tx.exe\tX\tx.ico\t2\nGroup\tB\n"},
        {"[CreateGroup(A)][CREATEGROUP(a)][additem(x.exe,,,junk)]", false, "Group\tA\nItem\tx.exe\tx\t\t0\n"},
        {"[CreateGroup(A)][ShowGroup(B)]", true, "Group\tA\n"},
        {"[CreateGroup(A)][Explode(A)]", true, "Group\tA\n"},
        {"[CreateGroup()]", true, ""},
        {"[CreateGroup(A,B,C)]", true, ""},
        {"[CreateGroup(A)][AddItem(1,2,3,4,5,6,7,8,9,10,11)]", true, "Group\tA\n"},
        {"[CreateGroup(A)][AddItem(a.exe]", true, ""},
        {"[CreateGroup(A)][Reload()][Reload(A)][AddItem(a.exe)]", false, "Group\tA\nItem\ta.exe\ta\t\t0\n"},
        {"[Reload(A)]", true, ""},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty prefix. The folder itself is removed as well, so the
        // machine has to boot again, and load() then drops the groups the store still has from the
        // case before.
        QDir(dir.path()).removeRecursively();
        corv::Machine::instance().boot(dir.path());
        store.load();
        const ExecuteResult result = executeCommands(store, c.text);
        EXPECT_EQ(!result.outcome.error().isEmpty(), c.refused) << c.text << ": " << result.outcome.error().toStdString();
        EXPECT_EQ(listing(store.groups()), c.listing) << c.text;
        // A second store knows only what is in the files. Comparing it with the same listing shows
        // that changes are saved even when the execute ends in a refusal.
        GroupStore fromDisk;
        EXPECT_TRUE(fromDisk.load().isEmpty()) << c.text;
        EXPECT_EQ(listing(fromDisk.groups()), c.listing) << c.text;
    }
}

TEST_F(ProgmanExecute, KeepsEveryGroupFileInTheWindowsDirectory)
{
    const QStringList names = {"..\\..\\evil", "/etc/passwd", "\"q\"", "..", "Main", "MAIN", "a:b*c?", "a\r\nb"};
    // No saveChanges() follows, yet the second store finds the groups below: creating a group
    // writes it at once.
    for (const QString& name : names)
        ASSERT_TRUE(store.createGroup(name).ok()) << name.toStdString();
    const QString windows = dir.path() + "/drive_c/WINDOWS";
    const QStringList files = QDir(windows).entryList(QDir::Files, QDir::Name);
    // Eight names give seven group files, since MAIN is the existing group Main. The eighth file
    // is the list in PROGMAN.INI. The files are sorted by name; the loaded groups further down
    // keep the order of their creation.
    EXPECT_EQ(files, QStringList({"AB.GRP", "ABC.GRP", "ETCPASSW.GRP", "EVIL.GRP", "GROUP.GRP", "MAIN.GRP",
                                  "PROGMAN.INI", "Q.GRP"}));
    GroupStore fromDisk;
    fromDisk.load();
    QStringList loaded;
    for (const Group& group : fromDisk.groups())
        loaded << group.name;
    EXPECT_EQ(loaded, QStringList({"..\\..\\evil", "/etc/passwd", "\"q\"", "..", "Main", "a:b*c?", "a\r\nb"}));
}

TEST_F(ProgmanExecute, WindowShowsGroupsWithTheirItemsAndIcons)
{
    QImage red(32, 32, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    corv::Machine::instance().makeDirectory("C:\\APPS");
    // The file is stored as RED.PNG but the item asks for red.png, so the icon appears only if the
    // path is found regardless of case.
    ASSERT_TRUE(red.save(corv::Machine::instance().hostPathForWrite("C:\\APPS\\RED.PNG")));
    ASSERT_TRUE(executeCommands(store, "[CreateGroup(Corvane)][AddItem(c:\\apps\\cal.exe,Calendar,c:\\apps\\red.png)]"
                                       "[AddItem(c:\\apps\\x.exe,,c:\\apps\\missing.ico)][CreateGroup(Tools)]")
                    .outcome.ok());
    Window window(store);
    window.resize(400, 300);
    window.show();
    // The colours are read from this one picture of the whole window, so positions inside child
    // widgets have to be mapped to the window first.
    const QImage shot = window.grab().toImage();

    EXPECT_EQ(window.windowTitle(), "Program Manager");
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(192, 192, 192));
    auto* corvane = window.findChild<QWidget*>("group:Corvane");
    auto* tools = window.findChild<QWidget*>("group:Tools");
    ASSERT_TRUE(corvane && tools);
    auto* activeTitle = tools->findChild<QLabel*>();
    // Tools was created last and is the current group, so its title bar is the dark blue one and
    // that of Corvane is white. The point 3,3 lies near the corner, away from the text.
    EXPECT_EQ(shot.pixelColor(activeTitle->mapTo(&window, QPoint(3, 3))), QColor(0, 0, 128));
    EXPECT_EQ(shot.pixelColor(corvane->findChild<QLabel*>()->mapTo(&window, QPoint(3, 3))), QColor(Qt::white));

    auto* icons = corvane->findChild<QListWidget*>();
    ASSERT_EQ(icons->count(), 2);
    EXPECT_EQ(icons->item(0)->text(), "Calendar");
    EXPECT_EQ(icons->item(1)->text(), "x");
    const QRect first = icons->visualItemRect(icons->item(0));
    // The icon is 32 pixels high at the top of its entry, so a point 18 pixels down in the middle
    // column falls inside it and not on the text below.
    const QPoint iconCentre = icons->viewport()->mapTo(&window, QPoint(first.center().x(), first.top() + 18));
    EXPECT_EQ(shot.pixelColor(iconCentre), QColor(255, 0, 0));
    const QRect second = icons->visualItemRect(icons->item(1));
    // The second item names an icon file that does not exist. It must still be listed, without
    // taking over the picture of its neighbour.
    EXPECT_NE(shot.pixelColor(icons->viewport()->mapTo(&window, QPoint(second.center().x(), second.top() + 18))),
              QColor(255, 0, 0));
}

TEST_F(ProgmanExecute, ListingShowsEveryControlCharacterEscapedAndKeepsTheRest)
{
    // A CSI (U+009B) would start a terminal sequence, U+202E turn the rest
    // of the line around; a TAB would look like the next field.
    ASSERT_TRUE(store.createGroup(QString("Two\nLines") + QChar(0x9b) + "2J").ok());
    // The percent signs check that texts are not put together with placeholders: "%1" in the icon
    // path would otherwise be replaced by another field. Unlike createGroup, addItem is followed
    // by saveChanges() to write the item.
    ASSERT_TRUE(store.addItem({"c:\\a.exe", QString("50%\tof\rit") + QChar(0x202e) + "txt.exe", "c:\\%1.ico", 3}).ok());
    ASSERT_TRUE(store.saveChanges().ok());
    EXPECT_EQ(listing(store.groups()),
              "Group\tTwo\\nLines\\x9b2J\nItem\tc:\\a.exe\t50%\\tof\\rit\\u202etxt.exe\tc:\\%1.ico\t3\n");
}

TEST_F(ProgmanExecute, ItemsOfOneExecuteAreSavedTogetherAndAGroupIsCapped)
{
    QString firstHalf, secondHalf;
    // One item fewer than the limit is prepared, in two executes. Neither names a group, so the
    // current one has to last from one execute to the next.
    for (int i = 0; i < GroupStore::kMaxItemsPerGroup - 1; ++i)
        (i < GroupStore::kMaxItemsPerGroup / 2 ? firstHalf : secondHalf) += QString("[AddItem(p%1)]").arg(i);
    EXPECT_EQ(executeCommands(store, "[CreateGroup(Big)]").outcome.error(), "");
    EXPECT_EQ(executeCommands(store, firstHalf).outcome.error(), "");
    EXPECT_EQ(executeCommands(store, secondHalf).outcome.error(), "");
    // With one place left, last.exe fills the group and the second command is refused. The checks
    // on the disk show that the item added before the refusal was saved.
    const ExecuteResult full = executeCommands(store, "[AddItem(last.exe)][AddItem(one.too.many)]");
    EXPECT_EQ(full.outcome.error(), QString("group Big is full: a group holds at most %1 items").arg(GroupStore::kMaxItemsPerGroup));
    GroupStore fromDisk;
    fromDisk.load();
    ASSERT_EQ(fromDisk.groups().size(), 1);
    EXPECT_EQ(fromDisk.groups()[0].items.size(), GroupStore::kMaxItemsPerGroup);
    EXPECT_EQ(fromDisk.groups()[0].items.back().name, "last");

    // CreateGroup and the repeated Reload together make one command more than allowed. The number
    // is checked before the first command runs, so the group Other must not appear.
    const ExecuteResult tooMany = executeCommands(store, "[CreateGroup(Other)]" + QString("[Reload()]").repeated(kMaxCommandsPerExecute));
    EXPECT_EQ(tooMany.outcome.error(), QString("too many commands in one execute: %1 (at most %2)")
                                   .arg(kMaxCommandsPerExecute + 1)
                                   .arg(kMaxCommandsPerExecute));
    EXPECT_FALSE(listing(store.groups()).contains("Group\tOther")) << "nothing of a refused execute is done";
}

// Writes zeros into `folder`/filler until the file system refuses more.
void fillUp(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder + "/filler").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed ASSERT leaves only this function; the test that called it goes on.
    ASSERT_GE(fd, 0);
    const QByteArray chunk(4096, '\0');
    // Whole blocks fill the space quickly; the single bytes after them use up what is left of the
    // last one. Each loop ends when write reports an error.
    while (::write(fd, chunk.constData(), size_t(chunk.size())) > 0) {
    }
    while (::write(fd, chunk.constData(), 1) > 0) {
    }
    ::close(fd);
}

TEST_F(ProgmanExecute, OnAFullDriveEveryCommandThatWritesIsRefusedWithTheReasonAndNoFileIsShortened)
{
    corvtest::SmallFileSystem fs(256 * 1024);
    // Mounting a file system takes rights that not every user has, so the test is skipped without
    // them.
    if (!fs.mounted())
        GTEST_SKIP() << fs.reason().toStdString();
    corv::Machine::instance().mapDrive('C', {fs.path()});
    // Drive C now lies on the small file system, so the store has to read its groups anew from
    // there.
    store.load();
    ASSERT_EQ(executeCommands(store, "[CreateGroup(Main)][AddItem(edit.exe)][CreateGroup(Games)][AddItem(sol.exe)]").outcome.error(), "");
    const QString windows = fs.path() + "/WINDOWS";
    const QStringList files = {"PROGMAN.INI", "MAIN.GRP", "GAMES.GRP"};
    QList<QByteArray> before;
    for (const QString& file : files)
        before << corvtest::readFile(windows + '/' + file);
    const QString listed = listing(store.groups());
    fillUp(fs.path());

    for (const char* text : {"[ShowGroup(Main)][AddItem(new.exe)]", "[CreateGroup(New)]", "[DeleteGroup(Games)]"}) {
        const ExecuteResult result = executeCommands(store, text);
        EXPECT_TRUE(result.outcome.error().contains("No space left on device")) << text << ": " << result.outcome.error().toStdString();
        // A change that could not be saved must be undone in memory as well, or the store would
        // show groups and items that the files do not have.
        EXPECT_EQ(listing(store.groups()), listed) << text;
    }
    for (qsizetype i = 0; i < files.size(); ++i)
        EXPECT_EQ(corvtest::readFile(windows + '/' + files[i]), before[i]) << files[i].toStdString();
    // Hidden files are listed too, so that a half-written file left behind under another name, or
    // a NEW.GRP, would be noticed. The filler lies one folder higher and does not appear here.
    EXPECT_EQ(QDir(windows).entryList(QDir::Files | QDir::Hidden), QStringList({"GAMES.GRP", "MAIN.GRP", "PROGMAN.INI"}));
}

} // namespace
