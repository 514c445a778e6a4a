// Splitting one copy-list entry, as the copy engine and mkdist both do it.
#include "script/script.h"

#include "tests/support/qtprint.h"

#include <gtest/gtest.h>

namespace {

// Runs tables of entries through corv::splitCopyEntry and corv::splitGroupEntry, then single
// characters through corv::hasControlCharacter. A row holds the entry text and the value expected
// in each field of the result, so a new rule needs only a new row. A message in malformed marks an
// entry that cannot be split, and the parameterized tests compare it along with the other fields.
struct EntryCase {
    const char* name;
    QString value;
    QString names, source, destination;
    int disk;
    QString malformed;
};

class SplitCopyEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(SplitCopyEntry, GivesNamesDiskAndWhyItCannotBeUsed)
{
    const EntryCase& c = GetParam();
    const corv::CopyListEntry entry = corv::splitCopyEntry(c.value);
    EXPECT_EQ(entry.names, c.names);
    EXPECT_EQ(entry.source, c.source);
    EXPECT_EQ(entry.destination, c.destination);
    EXPECT_EQ(entry.disk, c.disk);
    EXPECT_EQ(entry.malformed, c.malformed);
}

// Compared word for word with what splitCopyEntry returns, so rewording a message there means
// changing it here too.
const QString TooShort = "it is too short";
const QString NoComma = "it has no comma between the source and the destination name";

// The last character gives the disk, and it goes together with the one before it, whatever that
// is; trailing blanks are trimmed after that. So "a,bc1" leaves "a,b" with disk 1, and "abc,1"
// loses its comma and is malformed. A last character that is no digit gives disk 0 but no message,
// so an empty malformed does not prove the disk usable. "1" is too short yet still reports disk 1.
INSTANTIATE_TEST_SUITE_P(
    Entries, SplitCopyEntry,
    ::testing::Values(
        EntryCase{"Plain", "corvane.ex_,corvane.exe 1", "corvane.ex_,corvane.exe", "corvane.ex_", "corvane.exe", 1, ""},
        EntryCase{"BlanksBeforeTheDigitGo", "a.dll,b.dll    2", "a.dll,b.dll", "a.dll", "b.dll", 2, ""},
        // Only blanks are trimmed, as Basic's RTrim does: a tab stays a character of the name.
        EntryCase{"TabBeforeTheDigitStays", "a,b\t 3", "a,b\t", "a", "b\t", 3, ""},
        EntryCase{"SecondCommaBelongsToTheDestination", "a,b,c 1", "a,b,c", "a", "b,c", 1, ""},
        EntryCase{"EmptySource", ",b 1", ",b", "", "b", 1, ""},
        EntryCase{"DigitWithoutBlank", "a,bc1", "a,b", "a", "b", 1, ""},
        EntryCase{"LastCharacterNoDigit", "a,b x", "a,b", "a", "b", 0, ""},
        EntryCase{"NoComma", "nocomma.dll 1", "nocomma.dll", "", "", 1, NoComma},
        EntryCase{"CommaOnlyInTheCutPart", "abc,1", "abc", "", "", 1, NoComma},
        EntryCase{"OneCharacter", "1", "", "", "", 1, TooShort},
        EntryCase{"Empty", "", "", "", "", 0, TooShort}),
    [](const auto& info) { return std::string(info.param.name); });

struct GroupCase {
    const char* name;
    QString value;
    QString program, description, icon;
    // When this is set the rows expect the other fields empty, unlike a copy entry, which keeps
    // its names and disk.
    QString malformed;
};

class SplitGroupEntry : public ::testing::TestWithParam<GroupCase> {};

TEST_P(SplitGroupEntry, GivesProgramDescriptionIconAndWhyItCannotBeUsed)
{
    const GroupCase& c = GetParam();
    const corv::GroupListEntry entry = corv::splitGroupEntry(c.value);
    EXPECT_EQ(entry.program, c.program);
    EXPECT_EQ(entry.description, c.description);
    EXPECT_EQ(entry.icon, c.icon);
    EXPECT_EQ(entry.malformed, c.malformed);
}

// The comma is looked for first, and the semicolon only after it. In "a;b,c" the part after the
// comma is "c", which has no semicolon, so that is the message although one stands earlier. Later
// separators stay in the text: "A;b;c" gives description A and icon "b;c".
INSTANTIATE_TEST_SUITE_P(
    Entries, SplitGroupEntry,
    ::testing::Values(
        GroupCase{"Whole", "cal.exe,Calendar;cal.ico", "cal.exe", "Calendar", "cal.ico", ""},
        GroupCase{"NoIcon", "cal.exe,Calendar;", "cal.exe", "Calendar", "", ""},
        GroupCase{"EmptyDescriptionIsTheProgram", "cal.exe,;cal.ico", "cal.exe", "cal.exe", "cal.ico", ""},
        GroupCase{"SecondCommaBelongsToTheDescription", "a.exe,Say hi, you;", "a.exe", "Say hi, you", "", ""},
        GroupCase{"SecondSemicolonBelongsToTheIcon", "a.exe,A;b;c", "a.exe", "A", "b;c", ""},
        GroupCase{"NoComma", "cal.exe;cal.ico", "", "", "", "no comma after the program file"},
        GroupCase{"SemicolonBeforeTheComma", "a;b,c", "", "", "", "no semicolon after the description"},
        GroupCase{"NoSemicolon", "cal.exe,Calendar", "", "", "", "no semicolon after the description"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST(HasControlCharacter, RefusesC0DelAndC1OnlyWhereTheyStand)
{
    // The rows sit on both sides of each edge: 0x1f and the blank, the tilde and 0x7f, 0x9f and
    // 0xa0.
    const struct {
        char16_t character;
        bool control;
    } cases[] = {{0x01, true},   {0x1f, true},   {0x7f, true},   {0x80, true},   {0x81, true},   {0x8d, true},
                 {0x8f, true},   {0x90, true},   {0x9d, true},   {0x9f, true},   {u' ', false},  {u'~', false},
                 {0xa0, false},  {0xe9, false},  {0x2026, false}, {0x20ac, false}};
    // The character stands inside a name, not at its end. A failure prints its code through int,
    // as a control character would not show.
    for (const auto& c : cases)
        EXPECT_EQ(corv::hasControlCharacter("a" + QString(QChar(c.character)) + ".txt"), c.control)
            << "U+" << std::hex << int(c.character);
}
