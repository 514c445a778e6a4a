// Reading the setup script: Basic's number texts and conversions, and the walk
// of a list section over a real install.inf on an emulated drive.
#include "tests/support/cases.h"
#include "tests/support/errors.h"
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"

#include "platform/base/errors.h"
#include "script/script.h"

#include <cmath>
#include <gtest/gtest.h>

using corvtest::TempMachine;

namespace {

using corvtest::PrintTo; // the cases of its tables by name

// The number of the run-time error that `f` raises, or 0.
using corvtest::errorOf;

// Zero counts as non-negative. The minus takes the place of the blank, so a number and its
// negative have texts of equal length.
TEST(NumberText, NonNegativeNumbersGetABlankInTheSignPosition)
{
    EXPECT_EQ(corv::numberText(1), " 1");
    EXPECT_EQ(corv::numberText(12), " 12");
    EXPECT_EQ(corv::numberText(0), " 0");
    EXPECT_EQ(corv::numberText(-3), "-3");
}

// The blank is the one numberText puts in the sign position: "file" followed by " 10" is "file
// 10", with one blank however many digits follow.
TEST(ListKey, IsTheWordFileABlankAndTheNumber)
{
    EXPECT_EQ(corv::listKey(1), "file 1");
    EXPECT_EQ(corv::listKey(10), "file 10");
}

// The text is a QString because some cases hold a NUL or digits beyond ASCII, which a plain C
// string would cut or leave to an encoding.
struct ValCase {
    const char* name;
    QString text;
    double expected;
};

class ValTable : public ::testing::TestWithParam<ValCase> {};

TEST_P(ValTable, ReadsTheNumberAtTheStart)
{
    // Compared with a tolerance of a few units in the last binary place, since values such as 3.7
    // have no exact double.
    EXPECT_DOUBLE_EQ(corv::Val(GetParam().text), GetParam().expected) << GetParam().text.toStdString();
}

// Blanks, tabs and line feeds are passed over even between digits, so " 1 2 3" is 123; the first
// character that cannot go on ends the number, so "&O78" is 7 and "1.2.3" is 1.2. A number too
// large becomes infinity instead of an error, which CLng then turns into an overflow. The last
// case is a whole script buffer: 4 digits, a NUL and 251 more make 256 characters, of which only
// "1000" counts.
INSTANTIATE_TEST_SUITE_P(
    Basic, ValTable,
    ::testing::Values(ValCase{"Plain", "1000", 1000}, ValCase{"BlanksInsideSkipped", " 1 2 3", 123},
                      ValCase{"TabsAndLineFeedsSkipped", "\t4\n5", 45},
                      ValCase{"StopsAtALetter", "12abc", 12}, ValCase{"NoNumber", "abc", 0},
                      ValCase{"Empty", "", 0}, ValCase{"Negative", "-5", -5}, ValCase{"Plus", "+7", 7},
                      ValCase{"Fraction", "3.7", 3.7}, ValCase{"LeadingPoint", ".5", 0.5},
                      ValCase{"SecondPointEnds", "1.2.3", 1.2}, ValCase{"Exponent", "1e3", 1000},
                      ValCase{"ExponentWithSign", "25E-1", 2.5}, ValCase{"ExponentD", "1d2", 100},
                      ValCase{"ExponentWithoutDigits", "7e", 7}, ValCase{"Hex", "&H1F", 31},
                      ValCase{"HexLowerCase", "&hff", 255}, ValCase{"Octal", "&O17", 15},
                      ValCase{"OctalStopsAtEight", "&O78", 7}, ValCase{"CommaEnds", "1,000", 1},
                      ValCase{"BlanksAround", "  42  ", 42}, ValCase{"OnlySign", "-", 0},
                      ValCase{"TooLargeStaysTooLarge", "1e999", HUGE_VAL},
                      ValCase{"TooLargeNegative", "-1e999", -HUGE_VAL},
                      ValCase{"TooManyDigits", QString(400, '9'), HUGE_VAL},
                      ValCase{"TooSmallIsZero", "1e-999", 0},
                      ValCase{"ArabicIndicDigitEnds", QString("12") + QChar(0x0663), 12},
                      ValCase{"FullWidthDigitIsNoNumber", QString(QChar(0xFF11)) + "2", 0},
                      ValCase{"HexStopsAtANonAsciiDigit", QString("&H1") + QChar(0x0663), 1},
                      ValCase{"NulEndsTheValue", QString("500") + QChar(0) + "999", 500},
                      ValCase{"FullScriptBuffer", QString("1000") + QChar(0) + QString(251, QChar(0)), 1000}),
    corvtest::CaseName());

TEST(CLng, RoundsHalvesToEven)
{
    // A half goes to the even neighbour: 2.5 to 2, but 3.5 to 4. The lowest value is written
    // -2147483647 - 1 because 2147483648 does not fit an int literal. 2147483647.4 lies above the
    // largest Long and still passes, since it rounds down into the range.
    const struct {
        double value;
        std::int32_t expected;
    } cases[] = {{2.5, 2},   {3.5, 4},   {-2.5, -2}, {-3.5, -4},         {0.5, 0},
                 {1.5, 2},   {2.4, 2},   {2.6, 3},   {-2.6, -3},         {2147483647, 2147483647},
                 {-2147483648.0, -2147483647 - 1},   {2147483647.4, 2147483647}};
    for (const auto& c : cases)
        EXPECT_EQ(corv::CLng(c.value), c.expected) << c.value;
}

TEST(CLng, OutsideTheLongRangeRaisesOverflow)
{
    // 2147483647.5 rounds to the even 2147483648, one past the range, so the limit applies to the
    // rounded value. NaN compares false with everything and must still end in the overflow.
    for (double value : {2147483648.0, -2147483649.0, 2147483647.5, 1e300, -double(INFINITY), double(NAN)})
        EXPECT_EQ(errorOf([&] { corv::CLng(value); }), corv::ErrOverflow) << value;
}

// --- list walks -----------------------------------------------------------

class ListWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setupScript.ScriptPath = "a:\\install.inf";
        // Room for 255 characters of a value and the NUL that ends it.
        setupScript.ScriptBufSize = 256;
    }
    // The values that a walk of `section` in `script` reads, up to its end.
    QStringList walk(const QByteArray& script, const QString& section = "Files")
    {
        // The script has to be on the emulated drive before the walk looks for a:\install.inf.
        const QString disk = corvtest::oneDisk(machine, {{"install.inf", script}});
        corv::ListWalk walk(setupScript, section, "EndMark");
        QStringList values;
        QString key;
        // next() sets the key even when it returns false, so after the loop key holds the one that
        // ended the walk.
        while (walk.next(key)) {
            EXPECT_EQ(key, corv::listKey(walk.number()));
            values << walk.value();
            // Bounds a walk that fails to end: it stops after 101 values, and the comparison in
            // the test then fails instead of hanging.
            if (values.size() > 100)
                break;
        }
        lastKey = key;
        return values;
    }

    TempMachine machine;
    corv::SetupScript setupScript;
    QString lastKey;
};

// Where a walk ends: the values it reads and, where given, the key it last
// looked for.
struct WalkCase {
    const char* name;
    QByteArray script;
    const char* section;
    QStringList values;
    const char* lastKey; // nullptr: not looked at
};

// Takes only the parameter interface beside ListWalkTest, because TestWithParam would bring in a
// second ::testing::Test base.
class ListWalkEnds : public ListWalkTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(ListWalkEnds, AtTheFirstKeyThatDoesNotGoOn)
{
    const WalkCase& c = GetParam();
    EXPECT_EQ(walk(c.script, c.section), c.values);
    if (c.lastKey) {
        EXPECT_EQ(lastKey, c.lastKey);
    }
}

// The walk asks for file 1, file 2 and so on by name, so the order of the lines is irrelevant: 2,
// 1, 3 is read as a, b, c and the walk ends looking for file 4. An entry after a gap is not
// reached. A value that begins with EndMark ends the list even with more text behind it, but only
// in this exact case, while section and key names match in any case.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ListWalkEnds,
    ::testing::Values(
        WalkCase{"ReadsEntriesInKeyOrderUpToTheMissingKey", "[Files]\r\nfile 2=b,b,1\r\nfile 1=a,a,1\r\nfile 3=c,c,1\r\n",
                 "Files", {"a,a,1", "b,b,1", "c,c,1"}, "file 4"},
        WalkCase{"MissingFirstKeyGivesAnEmptyList", "[Files]\r\nfile 2=b,b,1\r\n", "Files", {}, "file 1"},
        WalkCase{"MissingSectionGivesAnEmptyList", "[Def]\r\ndefdir=x\r\n", "SystemFiles", {}, nullptr},
        WalkCase{"GapInTheNumbersEndsTheList", "[Files]\r\nfile 1=a\r\nfile 2=b\r\nfile 4=d\r\n", "Files", {"a", "b"},
                 "file 3"},
        WalkCase{"ExplicitEndMarkEndsTheList", "[Files]\r\nfile 1=a\r\nfile 2=EndMark\r\nfile 3=c\r\n", "Files", {"a"},
                 nullptr},
        WalkCase{"ValueBeginningWithEndMarkEndsTheList", "[Files]\r\nfile 1=a\r\nfile 2=EndMark,x;y\r\nfile 3=c\r\n",
                 "Files", {"a"}, nullptr},
        WalkCase{"EndMarkIsComparedExactly", "[Files]\r\nfile 1=endmark\r\nfile 2=ENDMARK\r\nfile 3=End\r\n", "Files",
                 {"endmark", "ENDMARK", "End"}, nullptr},
        WalkCase{"KeyWithoutTheBlankIsNotFound", "[Files]\r\nfile1=a\r\nfile 2=b\r\n", "Files", {}, nullptr},
        WalkCase{"SectionAndKeysMatchWithoutRegardToCase", "[FILES]\r\nFILE 1=a\r\nFile 2=b\r\n", "Files", {"a", "b"},
                 nullptr}),
    corvtest::CaseName());

TEST_F(ListWalkTest, NumbersPastNineKeepOneBlank)
{
    QByteArray script = "[GrpFiles]\r\n";
    QStringList expected;
    for (int n = 1; n <= 12; ++n) {
        script += "file " + QByteArray::number(n) + "=p" + QByteArray::number(n) + "\r\n";
        expected << "p" + QString::number(n);
    }
    // A decoy: if the blank were lost at two digits, the walk would read "wrong" in place of p10.
    script += "file10=wrong\r\n";
    EXPECT_EQ(walk(script, "GrpFiles"), expected);
}

TEST_F(ListWalkTest, ShorterValueAfterALongerOneIsTakenByItsCount)
{
    EXPECT_EQ(walk("[Files]\r\nfile 1=a-long-value\r\nfile 2=ab\r\n"), (QStringList{"a-long-value", "ab"}));
    // The last lookup, for file 3, finds nothing and leaves the default in the buffer: seven
    // letters and their NUL, written over what the longer value had left there.
    EXPECT_EQ(setupScript.ScriptBuf.left(8), QString("EndMark") + QChar(0));
}

TEST_F(ListWalkTest, ValueLongerThanTheBufferIsCutTo255)
{
    const QStringList values = walk("[Files]\r\nfile 1=" + QByteArray(400, 'v') + "\r\n");
    ASSERT_EQ(values.size(), 1);
    // The 256 characters of the buffer less the closing NUL leave 255 of the 400.
    EXPECT_EQ(values[0], QString(255, 'v'));
}

} // namespace
