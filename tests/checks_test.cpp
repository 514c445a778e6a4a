// The pure decisions and texts of the run: the 8.3 verdict on the
// destination, the free-space warning, the split of script entries and the
// Program Manager command built from a group entry.
#include "tests/support/errors.h"
#include "fileservices/fileservices.h"
#include "install/checks.h"
#include "platform/base/errors.h"
#include "script/script.h"

#include <gtest/gtest.h>

namespace {

using corv::ExtensionTooLong;
using corv::NameTooLong;
using corv::Valid;
using corvtest::errorOf;

// Feeds tables of text to functions that decide or format, and compares what they return. Where a
// call must be rejected, errorOf runs it and gives back the error number, which is compared with
// ErrInvalidCall. The cases sit on both sides of each limit, so a change to a rule shows up as the
// one input that moved.
TEST(DirNameVerdict, JudgesTheLastComponent)
{
    // The part after the last backslash is split at its last full stop, with at most 8 characters
    // before it and 3 after. "corvanex" has 8 and passes, "corvanexx" has 9 and fails. When both
    // parts are too long, as in "toolongname.abcd", the extension decides the verdict.
    const struct {
        const char* destination;
        int verdict;
    } cases[] = {
        {"c:\\corvane.abc", Valid},
        {"c:\\corvanex", Valid},
        {"c:\\corvanexx", NameTooLong},
        {"c:\\corvanexx.abc", NameTooLong},
        {"c:\\corvane.abcd", ExtensionTooLong},
        {"c:\\toolongname.abcd", ExtensionTooLong},
        {"c:\\a.b.c", Valid},
        {"c:\\x.abcd.ab", Valid},            // judged by the last full stop
        {"c:\\abcdefg.h.txt", NameTooLong},  // the name part "abcdefg.h" has 9
        {"c:\\abc.d.efgh", ExtensionTooLong},
        {"c:\\averyveryverylongname\\ok", Valid},
        {"c:\\ok\\averyveryverylongname", NameTooLong},
        {"averyveryverylongname.extension", Valid}, // no backslash: not examined
        {"c:averyveryverylongname", Valid},
        {"c:/averyveryverylongname", Valid},
        {"", Valid},
        {"c:\\corvane\\", Valid},            // trailing backslash: empty component
        {"c:\\", Valid},
        {"c:\\.abc", Valid},                 // empty name part
        {"c:\\.abcd", ExtensionTooLong},
        {"c:\\name.", Valid},                // empty extension
        {"c:\\abcdefghi.", NameTooLong},
        {"c:\\.", Valid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(corv::dirNameVerdict(c.destination), c.verdict) << c.destination;
}

TEST(DiskSpaceWarning, ShowsBothFiguresInSixLines)
{
    // The two figures are spaced differently: the needed one has a blank where a minus sign would
    // stand, hence two blanks before 1000, while the available one has none.
    EXPECT_EQ(corv::diskSpaceWarning(500, 1000),
              "Not enough free DiskSpace in specified drive!\r\n"
              "DiskSpace available: 500 Bytes\r\n"
              "DiskSpace needed   :  1000 Bytes\r\n"
              "1. Try another drive\r\n"
              "          OR\r\n"
              "2. Cancel install and free some DiskSpace");
}

TEST(DiskSpaceWarning, NegativeFiguresKeepTheirSign)
{
    const QStringList lines = corv::diskSpaceWarning(-1, 0).split("\r\n");
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[1], "DiskSpace available: -1 Bytes");
    EXPECT_EQ(lines[2], "DiskSpace needed   :  0 Bytes");
    // The minus takes the place of that blank, so " 0" and "-5" begin in the same column.
    EXPECT_EQ(corv::diskSpaceWarning(0, -5).split("\r\n")[2], "DiskSpace needed   : -5 Bytes");
    // The smallest int is written as a subtraction because 2147483648 does not fit an int before
    // the minus is applied. Both ends of the range must print without overflow.
    EXPECT_EQ(corv::diskSpaceWarning(-2147483647 - 1, 2147483647).split("\r\n").mid(1, 2),
              (QStringList{"DiskSpace available: -2147483648 Bytes", "DiskSpace needed   :  2147483647 Bytes"}));
}

TEST(IncompleteInstallationText, CountsTheFilesNotInstalled)
{
    EXPECT_EQ(corv::incompleteInstallationText(1), "The installation is incomplete: 1 file could not be installed.");
    EXPECT_EQ(corv::incompleteInstallationText(3), "The installation is incomplete: 3 files could not be installed.");
    // Zero gives a sentence without a number, not "0 files".
    EXPECT_EQ(corv::incompleteInstallationText(0), "The installation is incomplete: not every file could be installed.");
}

TEST(FirstField, IsTheTextBeforeTheFirstComma)
{
    // An empty first field is a valid result: ",x" gives "". Only a missing comma is an error, so
    // the empty text fails in the next test.
    EXPECT_EQ(corv::FirstField("a.dl_,a.dll"), "a.dl_");
    EXPECT_EQ(corv::FirstField("a,b,c"), "a");
    EXPECT_EQ(corv::FirstField(",x"), "");
    EXPECT_EQ(corv::FirstField("x,"), "x");
}

TEST(FirstField, TextWithoutACommaIsAnInvalidCall)
{
    EXPECT_EQ(errorOf([] { corv::FirstField("a.dll"); }), corv::ErrInvalidCall);
    EXPECT_EQ(errorOf([] { corv::FirstField(""); }), corv::ErrInvalidCall);
}

// Parameters go bare, as the setup program always sent them, unless a
// character would end or trim a bare one: then in double quotes.
TEST(AddItemCommand, SendsEachParameterBareUnlessItNeedsQuotes)
{
    // An entry splits at its first comma and then at the first semicolon after it, so
    // "cal.ico;more" is all icon. An empty title becomes the program's name, and an empty icon
    // stays empty with no folder put before it. Commas and semicolons in the destination take no
    // part in the split, and a destination ending in a backslash gives two in a row.
    const struct {
        const char* destination;
        const char* entry;
        const char* command;
    } cases[] = {
        {"c:\\apps", "cal.exe,Calendar;cal.ico", R"([AddItem(c:\apps\cal.exe,Calendar,c:\apps\cal.ico)])"},
        {"c:\\apps", "cal.exe,Calendar;", R"([AddItem(c:\apps\cal.exe,Calendar,)])"},
        {"c:\\apps", "cal.exe,;", R"([AddItem(c:\apps\cal.exe,cal.exe,)])"},
        {"c:\\apps", "cal.exe,;cal.ico", R"([AddItem(c:\apps\cal.exe,cal.exe,c:\apps\cal.ico)])"},
        {"c:\\apps", "cal.exe,My Calendar 1.0;", R"([AddItem(c:\apps\cal.exe,My Calendar 1.0,)])"},
        {"c:\\apps", "cal.exe,Cal, the calendar;", R"([AddItem(c:\apps\cal.exe,"Cal, the calendar",)])"},
        {"c:\\apps", "cal.exe, Cal;", R"([AddItem(c:\apps\cal.exe," Cal",)])"},
        {"c:\\apps", "cal.exe,x)][DeleteGroup(Main)][AddItem(y;",
         R"([AddItem(c:\apps\cal.exe,"x)][DeleteGroup(Main)][AddItem(y",)])"},
        {"c:\\apps", "cal.exe,Calendar;cal.ico;more", R"([AddItem(c:\apps\cal.exe,Calendar,c:\apps\cal.ico;more)])"},
        {"c:\\apps", "cal.exe,Text \"quoted\";", R"([AddItem(c:\apps\cal.exe,Text "quoted",)])"},
        {"c:\\my,dir;x\\app", "cal.exe,Calendar;cal.ico",
         R"([AddItem("c:\my,dir;x\app\cal.exe",Calendar,"c:\my,dir;x\app\cal.ico")])"},
        {"c:\\apps\\", "cal.exe,Calendar;cal.ico", R"([AddItem(c:\apps\\cal.exe,Calendar,c:\apps\\cal.ico)])"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(corv::AddItemCommand(c.destination, c.entry), c.command) << c.entry;
}

TEST(AddItemCommand, EntryThatCannotBeSplitOrSentIsAnInvalidCall)
{
    // The first five cannot be split: a separator is missing, or the semicolon comes before the
    // comma. The last three split well but hold a parameter that cannot be sent, such as a title
    // that needs quotes for its comma and already contains some.
    for (const char* entry : {"cal.exe,Calendar", "cal.exe;Calendar", "cal.exe;x,y", "", "EndMark",
                              "cal.exe,Say \"hi\", you;", "cal.exe,\"Cal\";", "cal.exe,Calendar;a\",b"})
        EXPECT_EQ(errorOf([&] { corv::AddItemCommand("c:\\apps", entry); }), corv::ErrInvalidCall) << entry;
}

TEST(CommandParameter, IsBareQuotedOrRefused)
{
    // A comma, a closing bracket ")" or a blank at either end calls for quotes; "(" and "]" do
    // not. A quote inside is kept when the value can go bare, but is refused when the value starts
    // with one or would itself need quoting.
    const struct {
        const char* value;
        const char* parameter; // nullptr: refused
    } cases[] = {{"", ""},
                 {"Calendar", "Calendar"},
                 {"a(b]", "a(b]"},
                 {"a,b", "\"a,b\""},
                 {"a)b", "\"a)b\""},
                 {"a ", "\"a \""},
                 {"Text \"quoted\"", "Text \"quoted\""},
                 {"\"x", nullptr},
                 {"a\",b", nullptr},
                 {" \"a", nullptr}};
    for (const auto& c : cases) {
        if (c.parameter)
            EXPECT_EQ(corv::commandParameter(c.value), c.parameter) << c.value;
        else
            EXPECT_EQ(errorOf([&] { corv::commandParameter(c.value); }), corv::ErrInvalidCall) << c.value;
    }
}

TEST(IsNameInsideFolder, AllowsSubfoldersThatStayInside)
{
    // The name is judged component by component: an empty one, "." or ".." is refused, even where
    // "sub\..\a.dll" would end up inside. "..." is an ordinary name here. Slashes, colons and
    // wildcards are refused wherever they stand.
    const struct {
        const char* name;
        bool inside;
    } cases[] = {
        {"a.dll", true},        {"A.DL_", true},         {"corvane.exe", true},   {"my file.txt", true},
        {"...", true},          {".hidden", true},       {"sub\\a.dll", true},    {"sub\\deeper\\a.dll", true},
        {".", false},           {"..", false},           {"..\\a.dll", false},    {"sub\\..\\a.dll", false},
        {"sub\\.\\a.dll", false}, {"\\a.dll", false},      {"sub\\", false},        {"sub\\\\a.dll", false},
        {"sub/a.dll", false},   {"../a.dll", false},     {"c:a.dll", false},      {"c:", false},
        {"c:\\a.dll", false},   {"", false},             {"*.dll", false},        {"a?.dll", false},
        {"sub\\*", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(corv::isNameInsideFolder(c.name), c.inside) << c.name;
}

} // namespace
