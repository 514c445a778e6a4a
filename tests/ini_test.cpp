// The INI reader: GetPrivateProfileString reading files of the emulated
// machine into a fixed-size buffer (one table of file text, query and buffer
// size against the count and the bytes written), the parser over bytes that
// are no INI file, and the reads again of a file that changed or whose disk
// went.
#include "tests/support/cases.h"
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/files.h"

#include "platform/base/codepage.h"
#include "platform/profile/ini.h"
#include "platform/machine/machine.h"
#include "platform/profile/profile.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

using corv::GetPrivateProfileString;
using corv::IniFile;
using corvtest::TempMachine;
using namespace std::literals;
using namespace Qt::StringLiterals;

namespace {

using corvtest::PrintTo; // the cases of its tables by name

// Keeps a missing value apart from an empty one in failure messages: an empty value prints as two
// quotes, a missing one as (missing) without quotes.
std::string show(const std::optional<QString>& v) { return v ? '"' + v->toStdString() + '"' : "(missing)"; }

// --- GetPrivateProfileString: one table ---------------------------------------

constexpr std::nullopt_t Null = std::nullopt;
const std::string_view Script = "[Def]\r\ndefdir=corvane\r\nempty=\r\nlong=abcdefghij\r\n"sv;
// ProfileCase holds views, not copies, so text built at run time needs a named string that lives
// as long as the table. A temporary in the table would leave the view dangling.
const std::string LongScript = "[Def]\r\nlong=" + std::string(1 << 20, 'y') + "\r\n";
// 256 characters in all, the 255 that a size of 256 leaves for the value and the closing NUL.
const std::string Cut255 = std::string(255, 'y') + '\0';
// Keys in a section, one of them written twice, one commented out, a line
// that is no key, and a second section.
const std::string_view Keys = "[S]\r\na=1\r\nBc = 2\r\nA=again\r\n;c=3\r\nno key\r\n[T]\r\nx=1\r\n"sv;
// Sections, one repeated in other case, a line that is no header, blanks
// in the brackets.
const std::string_view Sections = "[Def]\r\nk=1\r\n[Files]\r\n[def]\r\n[T\r\n[ x ]\r\n"sv;

// One row of the table. Text with a NUL inside must be written as an sv literal, since a view made
// from a plain literal ends at the first NUL. The path comes last so that rows reading the usual
// file can leave it out.
struct ProfileCase {
    const char* name;
    std::string_view file;            // the bytes of A:\install.inf
    // A null and an empty name are different queries: Null asks for a list of names, while ""
    // looks for the section or key whose name is empty, as in "[]" or "=v".
    std::optional<std::string_view> section, key;
    std::string_view defaultValue;
    int size;
    // The return value leaves out the final NUL: "corvane" gives 7 while 8 characters are written.
    // In a list the NUL after each name counts and the extra one at the end does not.
    int count;
    std::string_view bytes; // what the call writes at the start of the buffer, in Windows-1252
    const char* path = "A:\\install.inf";
};

// Passes the length along, so NULs in the view survive. The same holds for the two helpers below.
QString latin1(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
QByteArray bytes(std::string_view s) { return QByteArray(s.data(), qsizetype(s.size())); }
// Turns each byte into one character of the code page, so that file bytes, names and expected
// output in the table can all be written as the same escapes.
QString windows1252(std::string_view s) { return corv::fromWindows1252(bytes(s)); }

// The buffer's characters with NULs and other control characters escaped.
std::string visible(const QString& s)
{
    // Control characters, DEL and everything above become \x and at least two hex digits: Ctrl-Z
    // prints as \x1a, the euro sign as \x20ac. Without this a NUL or a stray control character
    // would be invisible in a failed comparison.
    std::string out;
    for (QChar c : s) {
        if (c == QChar(0))
            out += "\\0";
        else if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            out += "\\x" + QString::number(c.unicode(), 16).rightJustified(2, '0').toStdString();
        else
            out += char(c.unicode());
    }
    return out;
}

// GoogleTest finds this overload through the argument's namespace and prints the row's name.
// Otherwise it would dump the raw bytes of the struct.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class ProfileTable : public ::testing::TestWithParam<ProfileCase> {};

// Runs one row: puts the file on drive A: of a fresh machine, makes the call, then compares both
// the count and the whole buffer, including the part that must stay untouched.
TEST_P(ProfileTable, CopiesWhatTheWindowsReaderCopies)
{
    const ProfileCase& c = GetParam();
    TempMachine machine;
    corvtest::oneDisk(machine, {{"install.inf", bytes(c.file)}});
    // The buffer is longer than `size`, filled with '~': what the call does not
    // write must stay.
    const int capacity = std::max(c.size, int(c.bytes.size())) + 3;
    // With size 5 and 5 bytes expected the buffer has 8 characters, and the last three catch a
    // write past size. With size 16 and 8 bytes expected it has 19, and the 11 left over also
    // catch a call that pads the rest of its size. The larger of the two lengths also keeps the
    // fill count below from going negative.
    QString buffer(capacity, '~');
    // Names go through the code page, so a row can ask for a name with bytes such as \x8a. Null is
    // passed on as null and does not become an empty name.
    const auto name = [](const std::optional<std::string_view>& n) { return n ? corv::ProfileName(windows1252(*n)) : Null; };

    const int count = GetPrivateProfileString(name(c.section), name(c.key), latin1(c.defaultValue), buffer, c.size, c.path);

    EXPECT_EQ(count, c.count);
    // The expected text has as many characters as c.bytes has bytes, because each byte decodes to
    // one character. That is why the byte count can be taken from the capacity here.
    const QString expected = corv::fromWindows1252(bytes(c.bytes)) + QString(capacity - int(c.bytes.size()), '~');
    // Both sides are escaped first so that a mismatch shows where the NULs stand.
    EXPECT_EQ(visible(buffer), visible(expected));
}

// A hex escape swallows every hex digit after it, so a byte followed by a letter from a to f needs
// the literal split in two. How the lists are cut, with the keys a, Bc and A: the names and their
// NULs take 7 characters and the extra NUL makes 8, so size 8 holds all and returns 7. Size 5
// keeps size - 2 = 3 characters, "a", NUL, "B", then two NULs, and returns 3. Size 4 keeps "a" and
// its NUL and returns 2.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProfileTable,
    ::testing::Values(
        // The buffer: the value and a NUL, cut to size - 1; the default when
        // the file, the section or the key is missing.
        ProfileCase{"ValueAndNul", Script, "Def", "defdir", "", 16, 7, "corvane\0"sv},
        ProfileCase{"LongValueCutToSizeMinusOne", Script, "Def", "long", "", 5, 4, "abcd\0"sv},
        ProfileCase{"ValueOfSizeMinusOneFits", Script, "Def", "long", "", 11, 10, "abcdefghij\0"sv},
        ProfileCase{"SizeOneGivesOnlyTheNul", Script, "Def", "defdir", "", 1, 0, "\0"sv},
        ProfileCase{"SizeZeroWritesNothing", Script, "Def", "defdir", "", 0, 0, ""sv},
        ProfileCase{"EmptyValueIsReadNotTheDefault", Script, "Def", "empty", "EndMark", 16, 0, "\0"sv},
        ProfileCase{"ScriptBufferTakes255Characters", LongScript, "Def", "long", "", 256, 255, Cut255},
        ProfileCase{"DefaultForAMissingKey", Script, "Def", "nokey", "EndMark", 256, 7, "EndMark\0"sv},
        ProfileCase{"DefaultForAMissingSection", Script, "Files", "file 1", "EndMark", 256, 7, "EndMark\0"sv},
        ProfileCase{"DefaultForAMissingFile", Script, "Def", "defdir", "EndMark", 256, 7, "EndMark\0"sv, "A:\\missing.inf"},
        ProfileCase{"DefaultForAMissingFolder", Script, "Def", "defdir", "EndMark", 256, 7, "EndMark\0"sv, "A:\\nodir\\install.inf"},
        ProfileCase{"DefaultForAnUnmappedDrive", Script, "Def", "defdir", "EndMark", 256, 7, "EndMark\0"sv, "Q:\\install.inf"},
        ProfileCase{"DefaultCutToSizeMinusOne", Script, "Def", "nokey", "EndMark", 4, 3, "End\0"sv},

        // What stays as it was: names without regard to case, inner blanks,
        // the first of duplicates, comments, every line end.
        ProfileCase{"SectionInOtherCase", Script, "DEF", "defdir", "", 16, 7, "corvane\0"sv},
        ProfileCase{"KeyInOtherCase", Script, "def", "DefDir", "", 16, 7, "corvane\0"sv},
        ProfileCase{"BlanksAroundKeyAndValueTrimmed", "[Def]\nneedspace = 1000 \n"sv, "Def", "needspace", "", 16, 4, "1000\0"sv},
        ProfileCase{"TabsTrimmedInnerBlanksKept", "[S]\n\tk\t=\tv  w\t\n"sv, "S", "k", "", 16, 4, "v  w\0"sv},
        ProfileCase{"BlanksInsideTheSectionBrackets", "[ Def ]\nk=v\n"sv, "Def", "k", "", 16, 1, "v\0"sv},
        ProfileCase{"KeyWithInnerBlank", "[GrpFiles]\nfile 1=a.exe,A;\n"sv, "GrpFiles", "file 1", "", 16, 8, "a.exe,A;\0"sv},
        ProfileCase{"KeyWithoutTheInnerBlankIsAnother", "[GrpFiles]\nfile 1=a\n"sv, "GrpFiles", "file1", "EndMark", 16, 7, "EndMark\0"sv},
        ProfileCase{"EqualsAndSemicolonInValueKept", "[S]\nk=a=b;c\n"sv, "S", "k", "", 16, 5, "a=b;c\0"sv},
        ProfileCase{"CommentLine", "[S]\n;k=commented\n"sv, "S", "k", "none", 16, 4, "none\0"sv},
        ProfileCase{"IndentedCommentLine", "[S]\n  ; k=commented\nk=v\n"sv, "S", "k", "", 16, 1, "v\0"sv},
        ProfileCase{"CommentedHeaderKeepsTheSection", "[S]\n;[T]\nk=v\n"sv, "S", "k", "", 16, 1, "v\0"sv},
        ProfileCase{"FirstOfDuplicateKeysWins", "[S]\nk=first\nK=second\n"sv, "S", "k", "", 16, 5, "first\0"sv},
        ProfileCase{"FirstOfDuplicateKeysWinsAskedInTheOtherCase", "[S]\nk=first\nK=second\n"sv, "S", "K", "", 16, 5,
                    "first\0"sv},
        ProfileCase{"CodePageLettersInOtherCase", "[\xc0\x8a]\n\x8c\x8e\x9f\xde=v\n"sv, "\xe0\x9a", "\x9c\x9e\xff\xfe", "",
                    16, 1, "v\0"sv},
        ProfileCase{"SharpSAndMicroHaveNoOtherCase", "[S]\n\xdf\xb5=v\n"sv, "S", "SS\xb5", "none", 16, 4, "none\0"sv},
        ProfileCase{"FirstOfDuplicateSectionsWins", "[S]\nk=first\n[T]\n[s]\nk=second\n"sv, "S", "k", "", 16, 5, "first\0"sv},
        ProfileCase{"RepeatedSectionAddsNoKeys", "[S]\nk=1\n[T]\n[S]\nextra=2\n"sv, "S", "extra", "none", 16, 4, "none\0"sv},
        ProfileCase{"KeysAfterARepeatedSectionGoOn", "[S]\nk=1\n[S]\nx=2\n[T]\nx=3\n"sv, "T", "x", "", 16, 1, "3\0"sv},
        ProfileCase{"LineBeforeTheFirstSectionIgnored", "k=v\n[S]\n"sv, "S", "k", "none", 16, 4, "none\0"sv},
        ProfileCase{"LineBeforeTheFirstSectionNotInEmptySection", "k=v\n[S]\n"sv, "", "k", "none", 16, 4, "none\0"sv},
        ProfileCase{"KeyOfOtherSectionNotFound", "[S]\nk=v\n[T]\n"sv, "T", "k", "none", 16, 4, "none\0"sv},
        ProfileCase{"CrLfLineEnds", "[S]\r\na=1\r\nb=2\r\n"sv, "S", "b", "", 16, 1, "2\0"sv},
        ProfileCase{"LfLineEnds", "[S]\na=1\nb=2\n"sv, "S", "b", "", 16, 1, "2\0"sv},
        ProfileCase{"CrLineEnds", "[S]\ra=1\rb=2\r"sv, "S", "a", "", 16, 1, "1\0"sv},
        ProfileCase{"LastLineWithoutLineEnd", "[S]\nk=last"sv, "S", "k", "", 16, 4, "last\0"sv},
        ProfileCase{"Latin1Bytes", "[S]\nk=caf\xe9\n"sv, "S", "k", "", 16, 4, "caf\xe9\0"sv},

        // One pair of enclosing quotes of either kind goes, after the blanks
        // and before the cut.
        ProfileCase{"DoubleQuotesRemoved", "[S]\nk=\"a b\"\n"sv, "S", "k", "", 16, 3, "a b\0"sv},
        ProfileCase{"SingleQuotesRemoved", "[Files]\nfile 2='EndMark'\n"sv, "Files", "file 2", "", 16, 7, "EndMark\0"sv},
        ProfileCase{"QuotesRemovedAfterTheBlanksInnerKept", "[S]\nk =  ' a '  \n"sv, "S", "k", "", 16, 3, " a \0"sv},
        ProfileCase{"QuotesRemovedBeforeTheCut", "[S]\nk='abcdef'\n"sv, "S", "k", "", 4, 3, "abc\0"sv},
        ProfileCase{"QuotedValueOfSizeMinusOneFits", "[S]\nk=\"abc\"\n"sv, "S", "k", "", 4, 3, "abc\0"sv},
        ProfileCase{"OnlyOnePairRemoved", "[S]\nk=''a''\n"sv, "S", "k", "", 16, 3, "'a'\0"sv},
        ProfileCase{"EmptyQuotesGiveEmptyValue", "[S]\nk=''\n"sv, "S", "k", "none", 16, 0, "\0"sv},
        ProfileCase{"LoneQuoteKept", "[S]\nk='\n"sv, "S", "k", "", 16, 1, "'\0"sv},
        ProfileCase{"OpeningQuoteOnlyKept", "[S]\nk='abc\n"sv, "S", "k", "", 16, 4, "'abc\0"sv},
        ProfileCase{"ClosingQuoteOnlyKept", "[S]\nk=abc\"\n"sv, "S", "k", "", 16, 4, "abc\"\0"sv},
        ProfileCase{"MixedQuotesKept", "[S]\nk='abc\"\n"sv, "S", "k", "", 16, 5, "'abc\"\0"sv},
        ProfileCase{"QuotesInsideKept", "[S]\nk=a'b'\n"sv, "S", "k", "", 16, 4, "a'b'\0"sv},
        ProfileCase{"QuotesInsideCtrlZRemoved", "[S]\nk='a'\x1a\n"sv, "S", "k", "", 16, 1, "a\0"sv},

        // The default loses its trailing spaces (no other blank), then one
        // pair of quotes.
        ProfileCase{"DefaultTrailingSpacesRemoved", Script, "Def", "nokey", "End  ", 16, 3, "End\0"sv},
        ProfileCase{"DefaultTrailingTabKept", Script, "Def", "nokey", "End\t", 16, 4, "End\t\0"sv},
        ProfileCase{"DefaultSpacesBeforeATabKept", Script, "Def", "nokey", "End \t\x1a  ", 16, 6, "End \t\x1a\0"sv},
        ProfileCase{"DefaultLeadingBlanksKept", Script, "Def", "nokey", "  End", 16, 5, "  End\0"sv},
        ProfileCase{"DefaultOfBlanksOnlyIsEmpty", Script, "Def", "nokey", "   ", 16, 0, "\0"sv},
        ProfileCase{"DefaultQuotesRemoved", Script, "Def", "nokey", "'EndMark'", 16, 7, "EndMark\0"sv},
        ProfileCase{"DefaultQuotesRemovedAfterItsBlanks", Script, "Def", "nokey", "\" a b \"  ", 16, 5, " a b \0"sv},
        ProfileCase{"DefaultMixedQuotesKept", Script, "Def", "nokey", "\"ab'", 16, 4, "\"ab'\0"sv},
        ProfileCase{"DefaultUnquotedThenCut", Script, "Def", "nokey", "'abcdef' ", 4, 3, "abc\0"sv},

        // A '[' line without ']' is no header; text after the ']' is ignored.
        ProfileCase{"UnclosedHeaderKeepsTheSectionBefore", "[S]\na=1\n[T\nb=2\n"sv, "S", "b", "", 16, 1, "2\0"sv},
        ProfileCase{"UnclosedHeaderIsNoSection", "[S]\na=1\n[T\nb=2\n"sv, "T", "b", "none", 16, 4, "none\0"sv},
        ProfileCase{"UnclosedHeaderIsNoKey", "[S]\n[k=v\n"sv, "S", "[k", "none", 16, 4, "none\0"sv},
        ProfileCase{"TextAfterTheHeaderIgnored", "[S] ; the setup\nk=v\n"sv, "S", "k", "", 16, 1, "v\0"sv},
        ProfileCase{"TextAfterTheHeaderNotInTheName", "[S]x]\nk=v\n"sv, "S", "k", "", 16, 1, "v\0"sv},
        ProfileCase{"EmptySectionName", "[]\nk=v\n"sv, "", "k", "", 16, 1, "v\0"sv},

        // A NUL ends the value; VT, FF and Ctrl-Z are blanks; other control
        // bytes and bytes from 0x80 up are ordinary.
        ProfileCase{"NulEndsTheValue", "[S]\nk=ab\0cd\nn=1\n"sv, "S", "k", "", 16, 2, "ab\0"sv},
        ProfileCase{"NulEndsTheValueBeforeItsBlanks", "[S]\nk=ab \0cd\n"sv, "S", "k", "", 16, 2, "ab\0"sv},
        ProfileCase{"LineAfterANulRead", "[S]\nk=ab\0cd\nn=1\n"sv, "S", "n", "", 16, 1, "1\0"sv},
        ProfileCase{"VtFfCtrlZTrimmedFromTheValue", "[S]\nk=\v\f\x1a v w\x1a\f\v\n"sv, "S", "k", "", 16, 3, "v w\0"sv},
        ProfileCase{"VtFfCtrlZTrimmedFromTheKey", "[S]\n\x1a\vk\f=v\n"sv, "S", "k", "", 16, 1, "v\0"sv},
        ProfileCase{"CtrlZEndingTheFile", "[S]\r\nk=last\x1a"sv, "S", "k", "", 16, 4, "last\0"sv},
        ProfileCase{"CtrlZAfterTheLastLineEnd", "[S]\r\nk=last\r\n\x1a"sv, "S", "k", "", 16, 4, "last\0"sv},
        ProfileCase{"LowControlBytesOrdinary", "[S]\nk=\x01\x08 \x0e\x1f\n"sv, "S", "k", "", 16, 5, "\x01\x08 \x0e\x1f\0"sv},
        ProfileCase{"DelAndHighBytesOrdinary", "[S]\nk=\x7f\x80 \xa0\xff\n"sv, "S", "k", "", 16, 5, "\x7f\x80 \xa0\xff\0"sv},
        ProfileCase{"Windows1252Punctuation", "[S]\nk=\x85\x91\x92\x93\x94\x96\x80\n"sv, "S", "k", "", 16, 7,
                    "\x85\x91\x92\x93\x94\x96\x80\0"sv},
        ProfileCase{"UndefinedBytesRead", "[S]\nk=\x81\x8d\x8f\x90\x9d\n"sv, "S", "k", "", 16, 5, "\x81\x8d\x8f\x90\x9d\0"sv},
        ProfileCase{"ControlByteInAKeyName", "[S]\n\x1b" "k=v\n"sv, "S", "\x1b" "k", "", 16, 1, "v\0"sv},

        // Keys: "=value" is the key with the empty name; a line without '='
        // is no key.
        ProfileCase{"EmptyKeyName", "[S]\n=v\n"sv, "S", "", "", 16, 1, "v\0"sv},
        ProfileCase{"BlankKeyNameIsEmpty", "[S]\n \t= v\n"sv, "S", "", "", 16, 1, "v\0"sv},
        ProfileCase{"EmptyKeyNameNotFoundWithoutIt", Script, "Def", "", "EndMark", 16, 7, "EndMark\0"sv},
        ProfileCase{"LineWithoutEqualsIsNoKey", "[S]\njust text\nk=v\n"sv, "S", "just text", "none", 16, 4, "none\0"sv},

        // A null key lists the keys, a null section the sections: every name
        // as written, repeated ones too, each and a NUL, a second NUL after
        // the last; cut to size - 2.
        ProfileCase{"KeyNamesListed", Keys, "S", Null, "", 16, 7, "a\0Bc\0A\0\0"sv},
        ProfileCase{"KeyListFitsExactly", Keys, "s", Null, "", 8, 7, "a\0Bc\0A\0\0"sv},
        ProfileCase{"KeyListHoldsAKeyWrittenTwice", "[S]\nk=1\nk=2\n"sv, "S", Null, "", 16, 4, "k\0k\0\0"sv},
        ProfileCase{"KeyListCut", Keys, "S", Null, "", 5, 3, "a\0B\0\0"sv},
        ProfileCase{"KeyListCutAfterAName", Keys, "S", Null, "", 4, 2, "a\0\0\0"sv},
        ProfileCase{"KeyListOfSizeTwo", Keys, "S", Null, "", 2, 0, "\0\0"sv},
        ProfileCase{"KeyListOfSizeOne", Keys, "S", Null, "", 1, 0, "\0"sv},
        ProfileCase{"KeyListOfARepeatedSection", "[S]\na=1\n[T]\n[s]\nb=2\n"sv, "S", Null, "", 16, 2, "a\0\0"sv},
        ProfileCase{"KeyListOfAMissingSectionIsTheDefault", Keys, "Files", Null, "EndMark", 16, 7, "EndMark\0"sv},
        ProfileCase{"KeyListOfAMissingFileIsTheDefault", Keys, "S", Null, "none ", 16, 4, "none\0"sv, "A:\\missing.inf"},
        ProfileCase{"KeyListOfAnEmptySectionIsEmpty", "[S]\n[T]\nk=v\n"sv, "S", Null, "none", 16, 0, "\0\0"sv},
        ProfileCase{"SectionNamesListed", Sections, Null, Null, "", 20, 16, "Def\0Files\0def\0x\0\0"sv},
        ProfileCase{"SectionListIgnoresTheKey", Sections, Null, "k", "", 20, 16, "Def\0Files\0def\0x\0\0"sv},
        ProfileCase{"SectionListCut", Sections, Null, Null, "", 8, 6, "Def\0Fi\0\0"sv},
        ProfileCase{"SectionListOfAMissingFile", Sections, Null, Null, "EndMark", 16, 0, "\0\0"sv, "A:\\missing.inf"},

        // A UTF-8 byte-order mark hides the header on the first line.
        ProfileCase{"ByteOrderMarkHidesTheFirstHeader", "\xef\xbb\xbf[Def]\r\ndefdir=corvane\r\n[Files]\r\nfile 1=a\r\n"sv,
                    "Def", "defdir", "none", 16, 4, "none\0"sv},
        ProfileCase{"ByteOrderMarkLeavesTheOtherSections", "\xef\xbb\xbf[Def]\r\ndefdir=corvane\r\n[Files]\r\nfile 1=a\r\n"sv,
                    "Files", "file 1", "none", 16, 1, "a\0"sv}),
    corvtest::CaseName());

// --- the code page -------------------------------------------------------------

TEST(Windows1252, HighBytesAreTheCodePagesCharacters)
{
    // Samples from both sides of the edges at 0x80 and 0xa0, where bytes and characters stop and
    // start having the same number, with the five undefined bytes between them.
    const struct {
        unsigned char byte;
        char16_t character;
    } cases[] = {{0x41, u'A'},     {0x7f, 0x7f},     {0x80, u'\u20ac'}, {0x85, u'\u2026'}, {0x8a, u'\u0160'},
                 {0x91, u'\u2018'}, {0x94, u'\u201d'}, {0x96, u'\u2013'}, {0x9f, u'\u0178'}, {0xa0, 0xa0},
                 {0xe9, u'\u00e9'}, {0xff, u'\u00ff'},
                 // undefined: the C1 control of the same number
                 {0x81, 0x81},     {0x8d, 0x8d},     {0x8f, 0x8f},     {0x90, 0x90},     {0x9d, 0x9d}};
    for (const auto& c : cases) {
        const char byte = char(c.byte);
        const QString text = corv::fromWindows1252(QByteArrayView(&byte, 1));
        // Stops the test here if the size is wrong, since text[0] below needs a character to read.
        ASSERT_EQ(text.size(), 1);
        EXPECT_EQ(int(text[0].unicode()), int(c.character)) << "byte " << int(c.byte);
        // Between 0x80 and 0x9f a byte that keeps its own number is an undefined one. 0x81 stays
        // 0x81 and must be reported; 0x85 becomes 0x2026 and must not be. 0x7f and 0xa0 also keep
        // their numbers but lie outside the range, so the two bounds are needed.
        EXPECT_EQ(corv::isUndefinedInWindows1252(text[0]), text[0].unicode() == c.byte && c.byte >= 0x80 && c.byte < 0xa0)
            << "byte " << int(c.byte);
    }
}

// --- where names were written ---------------------------------------------------

TEST(IniLines, EveryNameKeepsItsLineAndIgnoredLinesAreListed)
{
    const IniFile ini = IniFile::parse("; comment\r\nk=before\r\n[Def]\r\n\r\ndefdir=a\rDEFDIR=b\n[Files\r\n"
                                       "no key\r\n[def]\r\nx=1\r\n");
    // The repeated [def] is kept as a section of its own for the listing, although lookups by name
    // never reach it.
    ASSERT_EQ(ini.sections().size(), 2);
    EXPECT_EQ(ini.sections()[0].line, 3);
    EXPECT_EQ(ini.sections()[1].line, 9);
    // Of the two sections that match, the first answers. It has two keys, and x=1 from the
    // repeated section is not among them.
    const IniFile::Section* def = ini.section("DEF");
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->keyCount(), 2);
    EXPECT_EQ(def->key(0).line, 5);
    EXPECT_EQ(def->key(1).line, 6);
    // Both spellings are stored, and a lookup takes the earlier one.
    EXPECT_EQ(def->find("defdir")->value, "a");
    EXPECT_EQ(ini.ignoredLines(), (QList<int>{2, 7, 8}));
    EXPECT_EQ(ini.keyNames("def"), (QStringList{"defdir", "DEFDIR"}));
    EXPECT_EQ(ini.sectionNames(), (QStringList{"Def", "def"}));
}

// Each key read back as written, through every way of reading it: its name,
// value and line in the list of the section, and the first of its name by
// find() and by value().
struct KeysCase {
    const char* name;
    std::string_view file; // in Windows-1252; the keys are those of [S]
    // Each key is given as name, value and the line it stands on, counted from 1, in file order.
    std::vector<IniFile::Key> keys;
    // Empty unless a row says otherwise, so a row that leaves it out also checks that no line was
    // ignored.
    QList<int> ignoredLines = {};
};

class IniKeys : public ::testing::TestWithParam<KeysCase> {};

TEST_P(IniKeys, ReadBackAsWritten)
{
    const KeysCase& c = GetParam();
    const IniFile ini = IniFile::parse(bytes(c.file));
    const IniFile::Section* section = ini.section("S");
    // The pointer is null when there is no such section, so the test has to end here before it is
    // followed.
    ASSERT_NE(section, nullptr);
    // Copies the keys out while iterating, so that they can be counted and then compared by
    // position.
    std::vector<IniFile::Key> listed;
    for (const IniFile::Key& key : section->keys())
        listed.push_back(key);
    // Must stop on a mismatch, because the loop below indexes both lists by the same number.
    ASSERT_EQ(listed.size(), c.keys.size());
    for (size_t i = 0; i < c.keys.size(); ++i) {
        const IniFile::Key& want = c.keys[i];
        EXPECT_EQ(listed[i].name, want.name) << "key " << i;
        EXPECT_EQ(listed[i].value, want.value) << "key " << i;
        EXPECT_EQ(listed[i].line, want.line) << "key " << i;
        // The first key of the same name without regard to case is the one read.
        const auto first = std::find_if(c.keys.begin(), c.keys.end(), [&](const IniFile::Key& k) {
            // This search cannot come up empty, as the wanted key itself is in the list. That is
            // what allows first to be dereferenced below without a check.
            return k.name.toLower() == want.name.toLower();
        });
        const std::optional<IniFile::Key> found = section->find(want.name.toUpper());
        ASSERT_TRUE(found.has_value()) << "key " << i;
        EXPECT_EQ(found->line, first->line) << "key " << i;
        EXPECT_EQ(found->value, first->value) << "key " << i;
        // The section is asked for in lower case and the key with a blank on each side, so value()
        // has to fold the one and trim the other. For the key with the empty name the query is
        // blanks alone.
        EXPECT_EQ(show(ini.value("s", " " + want.name + "\t")), show(first->value)) << "key " << i;
    }
    EXPECT_EQ(ini.ignoredLines(), c.ignoredLines);
}

// Longer than 65536 characters, so a name length or a value offset kept in 16 bits would wrap. It
// is a named string for the same reason as LongScript.
const std::string LongName = "[S]\r\n" + std::string(70000, 'n') + "=v\n";

INSTANTIATE_TEST_SUITE_P(
    Forms, IniKeys,
    ::testing::Values(
        KeysCase{"EveryLineEnd", "[S]\r\na = 1 \r\n\tb\t=\t' 2 '\n c=3\rd=4"sv,
                 {{"a", "1", 2}, {"b", " 2 ", 3}, {"c", "3", 4}, {"d", "4", 5}}},
        KeysCase{"BlankLinesCounted", "\r\n\n[S]\r\r\n\n\rk=v\r\n"sv, {{"k", "v", 7}}},
        KeysCase{"LastLineWithoutLineEnd", "[S]\nk=last"sv, {{"k", "last", 2}}},
        KeysCase{"LastLineEndingInCtrlZ", "[S]\nk= last \x1a"sv, {{"k", "last", 2}}},
        KeysCase{"EmptyValuesAndNames", "[S]\nk=\nq=\"\"\n=v\n"sv, {{"k", "", 2}, {"q", "", 3}, {"", "v", 4}}},
        KeysCase{"EqualsInTheValueAndBlankInTheName", "[S]\na b = x=y \nc==\n"sv, {{"a b", "x=y", 2}, {"c", "=", 3}}},
        KeysCase{"CodePageBytes", "[S]\n\xc0\xe9\x8a=\x80 \x9f\xa0\n\x81=\xff\n"sv,
                 {{u"\u00c0\u00e9\u0160"_s, u"\u20ac \u0178\u00a0"_s, 2}, {u"\u0081"_s, u"\u00ff"_s, 3}}},
        KeysCase{"NulEndsTheLinesText", "[S]\nk=ab\0cd=e\nn\0=v\nx=1\n"sv, {{"k", "ab", 2}, {"x", "1", 4}}, {3}},
        KeysCase{"KeyRepeatedInOtherCase", "[S]\nKey=1\nKEY=2\n[T]\nkey=0\n[S]\nkey=3\nk\xc9=4\nK\xe9=5\n"sv,
                 {{"Key", "1", 2}, {"KEY", "2", 3}}},
        KeysCase{"KeysOfAnotherSectionNotMixedIn", "[T]\na=0\n[S]\nb=1\n[U]\nb=2\nc=3\n"sv, {{"b", "1", 4}}},
        KeysCase{"NameLongerThan64Kib", LongName, {{QString(70000, 'n'), "v", 2}}}),
    corvtest::CaseName());

TEST(IniNames, EveryCodePageCharacterMatchesWhatItsLowerCaseMatches)
{
    // One key a byte (but the blanks, line ends, NUL and '='), its value its
    // byte's number, each asked for in upper case and as written: the first
    // key whose name has the same lower case answers.
    QByteArray file = "[S]\n";
    // The bytes that got a key, in file order. The order matters, because the first match in this
    // list stands for the first match in the file.
    QList<int> written;
    for (int b = 1; b < 256; ++b) {
        // These would be trimmed off, end the line or split the name early, so a key could not be
        // told by them. NUL is left out by starting at 1.
        if (QByteArray(" \t\v\f\x1a\r\n=").contains(char(b)))
            continue;
        // The leading x keeps ';' from starting a comment and '[' from starting a header. For byte
        // 65 the line is "xA=65".
        file += 'x' + QByteArray(1, char(b)) + '=' + QByteArray::number(b) + '\n';
        written.append(b);
    }
    const IniFile ini = IniFile::parse(file);
    const auto character = [](int b) { return corv::fromWindows1252(QByteArray(1, char(b))); };
    for (int asked : written) {
        // Byte 0xe9 asked in either case has the lower case "xé". Byte 0xc9 has the same one and
        // comes earlier in the file, so both queries must answer 201, not 233.
        for (const QString& name : {"X" + character(asked).toUpper(), "x" + character(asked)}) {
            // Upper case may leave the code page: the micro sign's is a Greek
            // letter, whose lower case is another; the sharp s's is "SS".
            const auto first = std::find_if(written.begin(), written.end(), [&](int b) {
                // Compares the lower case of both sides, never the upper case. Folding upwards
                // would make the sharp s equal to "SS" and give other answers.
                return ("x" + character(b)).toLower() == name.toLower();
            });
            // No match is a valid expectation: "XSS", the upper case of x and the sharp s, has to
            // be missing.
            const std::optional<QString> want =
                first == written.end() ? std::nullopt : std::optional<QString>(QString::number(*first));
            EXPECT_EQ(show(ini.value("S", name)), show(want)) << "byte " << asked << " asked as " << name.toStdString();
        }
    }
}

TEST(IniLines, TheParseOwnsWhatItReadsAndCopiesShareIt)
{
    QByteArray borrowed("[S]\nk=value\n");
    // Declared outside the block so that it outlives the parse it is copied from.
    IniFile copy;
    {
        // fromRawData makes no copy, so the parser is handed memory that still belongs to
        // borrowed. A parse that kept pointing into it would be caught below.
        const IniFile ini = IniFile::parse(QByteArray::fromRawData(borrowed.constData(), borrowed.size()));
        copy = ini;
    }
    // Overwrites the bytes that were parsed, after the first IniFile is gone. The value can now be
    // read only if the parse took its own copy and the copy keeps that alive.
    borrowed.fill('x');
    const IniFile::Section* s = copy.section("S");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->find("k").has_value());
    EXPECT_EQ(s->find("k")->value, "value");
    EXPECT_EQ(show(copy.value("S", "k")), show(QString("value")));
    // A default-made IniFile has no sections and answers as missing.
    EXPECT_EQ(show(IniFile().value("S", "k")), show(std::nullopt));
}

// --- bytes that are not an INI file ------------------------------------------

TEST(IniGarbage, NulBytesDoNotHideTheLinesAfterThem)
{
    // The length has to be given, as the constructor would otherwise stop at the first NUL, after
    // "bad=a". 24 counts every byte, NULs included, and must be changed together with the text.
    const QByteArray bytes = QByteArray("[S]\nbad=a\0b\n\0\0\0\n[T]\nk=v\n", 24);
    const IniFile ini = IniFile::parse(bytes);
    EXPECT_EQ(show(ini.value("T", "k")), show(QString("v")));
}

TEST(IniGarbage, RandomBytesParseWithoutCrashing)
{
    // The fixed seed gives the same bytes on every run, so the round number in a failure is enough
    // to find the input again.
    QRandomGenerator random(1995);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 4095, so an empty input can come up too.
        QByteArray bytes(int(random.bounded(4096)), '\0');
        for (char& b : bytes)
            b = char(random.bounded(256));
        // Brackets, equals signs and line ends often enough to make sections.
        for (int i = 0; i < bytes.size(); i += 7)
            bytes[i] = "[]=\r\n;\""[random.bounded(7)];
        // The newline in front closes the last random line, which may have no line end. Without it
        // [Def] could stand in the middle of that line and be no header.
        const IniFile ini = IniFile::parse(bytes + "\n[Def]\ndefdir=ok\n");
        ASSERT_EQ(show(ini.value("Def", "defdir")), show(QString("ok"))) << "round " << round;
    }
}

TEST(IniGarbage, OneMebibyteLineIsReadWhole)
{
    // 1048576 characters on one line. The key after it shows that the parser also finds the end of
    // such a line.
    const QByteArray longValue(1 << 20, 'x');
    const IniFile ini = IniFile::parse("[S]\nk=" + longValue + "\nafter=1\n");
    ASSERT_TRUE(ini.value("S", "k").has_value());
    EXPECT_EQ(ini.value("S", "k")->size(), longValue.size());
    EXPECT_EQ(show(ini.value("S", "after")), show(QString("1")));
}

// --- reading again ----------------------------------------------------------

class ProfileRead : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so each one starts with its own machine and
    // the unchanged Script on drive A:.
    void SetUp() override
    {
        disk = corvtest::oneDisk(machine, {{"install.inf", bytes(Script)}});
    }
    // Reads into a buffer of `capacity` characters, all 'X' before the call.
    int read(const char* section, const char* key, const char* def, int size, int capacity = 16,
             const QString& file = "A:\\install.inf")
    {
        // Refilled before each call, so text left from an earlier read cannot make a later check
        // pass. The checks compare just the first characters, because a NUL and the remaining X
        // follow the value.
        buffer = QString(capacity, 'X');
        return GetPrivateProfileString(section, key, def, buffer, size, file);
    }
    // Writes through the host folder, so the reader is not told of the change and has to notice it
    // by itself.
    void rewrite(const QByteArray& bytes) { corvtest::writeFile(disk + "/install.inf", bytes); }

    TempMachine machine;
    QString disk;
    QString buffer;
};

TEST_F(ProfileRead, PathIsAWindowsPathMatchedWithoutRegardToCase)
{
    // The forward slash, the small drive letter and the capitals all differ from how the file was
    // written.
    EXPECT_EQ(read("Def", "defdir", "", 16, 16, "a:/INSTALL.INF"), 7);
    EXPECT_EQ(buffer.left(7), "corvane");
    // With A: as the current drive, the bare file name in the next call is looked up there.
    corv::Machine::instance().changeDrive('A');
    EXPECT_EQ(read("Def", "defdir", "", 16, 16, "Install.Inf"), 7);
}

TEST_F(ProfileRead, RewrittenFileIsReadAgain)
{
    // This read is needed: without it the one after the rewrite would be the first, and would show
    // nothing about reading again.
    ASSERT_EQ(read("Def", "defdir", "", 16), 7);
    // "other" is shorter than "corvane" and the other lines are gone, so the size changes along
    // with the contents.
    rewrite("[Def]\r\ndefdir=other\r\n");
    EXPECT_EQ(read("Def", "defdir", "", 16), 5);
    EXPECT_EQ(buffer.left(5), "other");
}

TEST_F(ProfileRead, RewrittenFileOfTheSameSizeIsReadAgainWhenItsTimeChanged)
{
    ASSERT_EQ(read("Def", "defdir", "", 16), 7);
    QByteArray same = bytes(Script);
    // Both words have seven letters, so the file keeps its size and the time is what tells the two
    // apart.
    same.replace("corvane", "newname");
    rewrite(same);
    QFile f(disk + "/install.inf");
    // The time can be set only while the file is open.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // A minute ahead is far enough to differ from the first write even where file times are
    // coarse.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    f.close();
    EXPECT_EQ(read("Def", "defdir", "", 16), 7);
    EXPECT_EQ(buffer.left(7), "newname");
}

TEST_F(ProfileRead, FileRewrittenAtOnceWithTheSameSizeIsReadAgain)
{
    // File times tick coarsely: two writes in a row often carry the same one.
    for (int i = 0; i < 40; ++i) {
        // The remainder keeps the number to one digit, so the size is the same in every round
        // while the value differs from the one before, also from value9 to value0.
        const QByteArray value = "value" + QByteArray::number(i % 10);
        rewrite("[Def]\r\ndefdir=" + value + "\r\n");
        // Each round reads between two writes. A reader that trusted size and time alone would
        // return the previous round's value whenever both stayed equal.
        ASSERT_EQ(read("Def", "defdir", "", 16), 6);
        ASSERT_EQ(buffer.left(6), QString(value)) << "round " << i;
    }
}

TEST_F(ProfileRead, LastFileReadStillReadsAfterItsDiskWasChanged)
{
    ASSERT_EQ(read("Def", "defdir", "", 16), 7);
    // The second disk has a file, but no install.inf, so the path read before leads nowhere once
    // the drive is mapped to it.
    const QString disk2 = machine.makeFolder("disk2", {{"2", ""}});
    machine.mapDrive('A', {disk2});
    // The file is gone from the drive, so the answer has to come from what the reader kept of it.
    EXPECT_EQ(read("Def", "defdir", "", 16), 7);
    EXPECT_EQ(buffer.left(7), "corvane");
    // A missing key still gives the default, so the kept file is really searched and the last
    // answer is not just repeated.
    EXPECT_EQ(read("Def", "nokey", "EndMark", 16), 7);
    EXPECT_EQ(buffer.left(7), "EndMark");
}

TEST_F(ProfileRead, LastFileReadStillReadsWithNoDiskInTheDrive)
{
    ASSERT_EQ(read("Def", "defdir", "", 16), 7);
    // The drive now points at a folder that does not exist, unlike the test above, where a disk is
    // in the drive but lacks the file.
    machine.mapDrive('A', {machine.root() + "/no-such-folder"});
    EXPECT_EQ(read("Def", "defdir", "", 16), 7);
    EXPECT_EQ(buffer.left(7), "corvane");
}

TEST_F(ProfileRead, OtherMissingFileGivesTheDefaultNotTheLastFile)
{
    ASSERT_EQ(read("Def", "defdir", "", 16), 7);
    // The kept contents answer for their own path alone. Another path that is missing must give
    // the default, even though the section and key exist in the kept file.
    EXPECT_EQ(read("Def", "defdir", "none", 16, 16, "A:\\other.inf"), 4);
    EXPECT_EQ(buffer.left(4), "none");
}

TEST_F(ProfileRead, DiskWithItsOwnScriptIsReadInsteadOfTheLastOne)
{
    ASSERT_EQ(read("Def", "defdir", "", 16), 7);
    // The name is in capitals on the new disk and asked for in small letters, so the lookup must
    // match across case before the reader falls back on the kept file.
    const QString disk2 = machine.makeFolder("disk2", {{"INSTALL.INF", "[Def]\ndefdir=disk2\n"}});
    machine.mapDrive('A', {disk2});
    // A file found on the current disk comes before the kept one: 5 characters of "disk2", not 7
    // of "corvane".
    EXPECT_EQ(read("Def", "defdir", "", 16), 5);
    EXPECT_EQ(buffer.left(5), "disk2");
}

TEST_F(ProfileRead, BinaryFileReadsAsMissingKeys)
{
    QByteArray bytes(4096, '\0');
    // A fixed seed again, so the bytes are the same on every run and the result does not vary.
    QRandomGenerator random(31);
    for (char& b : bytes)
        b = char(random.bounded(256));
    rewrite(bytes);
    EXPECT_EQ(read("Def", "defdir", "EndMark", 16), 7);
    EXPECT_EQ(buffer.left(7), "EndMark");
}

} // namespace
