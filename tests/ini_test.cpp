// The INI reader: the parser over bytes, and GetPrivateProfileString reading
// files of the emulated machine into a fixed-size buffer.
#include "tests/support/e2e.h"

#include "platform/machine/ini.h"
#include "platform/machine/machine.h"
#include "platform/machine/profile.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using corv::GetPrivateProfileString;
using corv::IniFile;
using corvtest::TempMachine;

namespace {

std::string show(const std::optional<QString>& v) { return v ? '"' + v->toStdString() + '"' : "(missing)"; }

struct LookupCase {
    const char* name;
    QByteArray file;
    const char* section;
    const char* key;
    std::optional<QString> expected;
};

class IniLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IniLookup, FindsWhatTheWindowsReaderFinds)
{
    const LookupCase& c = GetParam();
    EXPECT_EQ(show(IniFile::parse(c.file).value(c.section, c.key)), show(c.expected));
}

const QByteArray Def = "[Def]\r\ndefdir=corvane\r\nneedspace = 1000 \r\n";

INSTANTIATE_TEST_SUITE_P(
    Rules, IniLookup,
    ::testing::Values(
        LookupCase{"Plain", Def, "Def", "defdir", "corvane"},
        LookupCase{"SectionInOtherCase", Def, "DEF", "defdir", "corvane"},
        LookupCase{"KeyInOtherCase", Def, "def", "DefDir", "corvane"},
        LookupCase{"BlanksAroundKeyAndValueTrimmed", Def, "Def", "needspace", "1000"},
        LookupCase{"TabsTrimmed", "[S]\n\tk\t=\tv w\t\n", "S", "k", "v w"},
        LookupCase{"BlanksInsideTheSectionBrackets", "[ Def ]\nk=v\n", "Def", "k", "v"},
        LookupCase{"KeyWithInnerBlank", "[GrpFiles]\nfile 1=a.exe,A;\n", "GrpFiles", "file 1", "a.exe,A;"},
        LookupCase{"KeyWithoutTheInnerBlankIsAnotherKey", "[GrpFiles]\nfile 1=a\n", "GrpFiles", "file1", std::nullopt},
        LookupCase{"QuotesRemoved", "[S]\nk=\"a b\"\n", "S", "k", "a b"},
        LookupCase{"QuotesRemovedAfterTrimmingBlanksInsideKept", "[S]\nk =  \" a \"  \n", "S", "k", " a "},
        LookupCase{"OnlyOnePairOfQuotesRemoved", "[S]\nk=\"\"a\"\"\n", "S", "k", "\"a\""},
        LookupCase{"EmptyQuotesGiveEmptyValue", "[S]\nk=\"\"\n", "S", "k", ""},
        LookupCase{"LoneQuoteKept", "[S]\nk=\"\n", "S", "k", "\""},
        LookupCase{"OpeningQuoteOnlyKept", "[S]\nk=\"abc\n", "S", "k", "\"abc"},
        LookupCase{"QuoteInsideKept", "[S]\nk=a\"b\"\n", "S", "k", "a\"b\""},
        LookupCase{"EmptyValueIsPresent", "[S]\nk=\n", "S", "k", ""},
        LookupCase{"EqualsInValueKept", "[S]\nk=a=b\n", "S", "k", "a=b"},
        LookupCase{"SemicolonInValueKept", "[S]\nk=a;b\n", "S", "k", "a;b"},
        LookupCase{"CommentLine", "[S]\n;k=commented\n", "S", "k", std::nullopt},
        LookupCase{"IndentedCommentLine", "[S]\n  ; k=commented\nk=v\n", "S", "k", "v"},
        LookupCase{"CommentedSectionHeaderKeepsThePreviousSection", "[S]\n;[T]\nk=v\n", "S", "k", "v"},
        LookupCase{"FirstOfDuplicateKeysWins", "[S]\nk=first\nK=second\n", "S", "k", "first"},
        LookupCase{"FirstOfDuplicateSectionsWins", "[S]\nk=first\n[T]\n[s]\nk=second\n", "S", "k", "first"},
        LookupCase{"RepeatedSectionAddsNoKeys", "[S]\nk=1\n[T]\n[S]\nextra=2\n", "S", "extra", std::nullopt},
        LookupCase{"KeysAfterARepeatedSectionBelongToIt", "[S]\nk=1\n[S]\nx=2\n[T]\nx=3\n", "T", "x", "3"},
        LookupCase{"LineOutsideSectionsIgnored", "k=v\n[S]\n", "S", "k", std::nullopt},
        LookupCase{"LineOutsideSectionsNotInEmptySection", "k=v\n[S]\n", "", "k", std::nullopt},
        LookupCase{"LineWithoutEqualsIgnored", "[S]\njust text\nk=v\n", "S", "just text", std::nullopt},
        LookupCase{"LineWithoutKeyIgnored", "[S]\n=v\n", "S", "", std::nullopt},
        LookupCase{"KeyOfOtherSectionNotFound", "[S]\nk=v\n[T]\n", "T", "k", std::nullopt},
        LookupCase{"MissingSection", Def, "Files", "file 1", std::nullopt},
        LookupCase{"CrLfLineEnds", "[S]\r\na=1\r\nb=2\r\n", "S", "b", "2"},
        LookupCase{"LfLineEnds", "[S]\na=1\nb=2\n", "S", "b", "2"},
        LookupCase{"CrLineEnds", "[S]\ra=1\rb=2\r", "S", "b", "2"},
        LookupCase{"CrLineEndsValueHasNoCr", "[S]\ra=1\rb=2\r", "S", "a", "1"},
        LookupCase{"LastLineWithoutLineEnd", "[S]\nk=last", "S", "k", "last"},
        LookupCase{"Latin1Bytes", "[S]\nk=caf\xe9\n", "S", "k", QString::fromLatin1("caf\xe9")}),
    [](const auto& info) { return std::string(info.param.name); });

// --- bytes that are not an INI file ------------------------------------------

TEST(IniGarbage, NulBytesDoNotHideTheLinesAfterThem)
{
    const QByteArray bytes = QByteArray("[S]\nbad=a\0b\n\0\0\0\n[T]\nk=v\n", 24);
    const IniFile ini = IniFile::parse(bytes);
    EXPECT_EQ(show(ini.value("T", "k")), show(QString("v")));
}

TEST(IniGarbage, RandomBytesParseWithoutCrashing)
{
    QRandomGenerator random(1995);
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes(int(random.bounded(4096)), '\0');
        for (char& b : bytes)
            b = char(random.bounded(256));
        // Brackets, equals signs and line ends often enough to make sections.
        for (int i = 0; i < bytes.size(); i += 7)
            bytes[i] = "[]=\r\n;\""[random.bounded(7)];
        const IniFile ini = IniFile::parse(bytes + "\n[Def]\ndefdir=ok\n");
        ASSERT_EQ(show(ini.value("Def", "defdir")), show(QString("ok"))) << "round " << round;
    }
}

TEST(IniGarbage, OneMebibyteLineIsReadWhole)
{
    const QByteArray longValue(1 << 20, 'x');
    const IniFile ini = IniFile::parse("[S]\nk=" + longValue + "\nafter=1\n");
    ASSERT_TRUE(ini.value("S", "k").has_value());
    EXPECT_EQ(ini.value("S", "k")->size(), longValue.size());
    EXPECT_EQ(show(ini.value("S", "after")), show(QString("1")));
}

// --- GetPrivateProfileString --------------------------------------------------

class ProfileRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        disk = machine.makeFolder("disk1", {{"install.inf", Script}});
        machine.mapDrive('A', {disk});
    }
    // Reads into a buffer of `capacity` characters, all 'X' before the call.
    int read(const char* section, const char* key, const char* def, int size, int capacity = 16,
             const QString& file = "A:\\install.inf")
    {
        buffer = QString(capacity, 'X');
        return GetPrivateProfileString(section, key, def, buffer, size, file);
    }
    void rewrite(const QByteArray& bytes)
    {
        QFile f(disk + "/install.inf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    static inline const QByteArray Script = "[Def]\r\ndefdir=corvane\r\nempty=\r\nlong=abcdefghij\r\n";
    TempMachine machine;
    QString disk;
    QString buffer;
};

TEST_F(ProfileRead, CopiesTheValueAndANulKeepingTheRestOfTheBuffer)
{
    EXPECT_EQ(read("Def", "defdir", "", 16), 7);
    EXPECT_EQ(buffer, QString("corvane") + QChar(0) + "XXXXXXXX");
}

TEST_F(ProfileRead, CutsALongValueToSizeMinusOne)
{
    EXPECT_EQ(read("Def", "long", "", 5), 4);
    EXPECT_EQ(buffer, QString("abcd") + QChar(0) + "XXXXXXXXXXX");
}

TEST_F(ProfileRead, ValueOfExactlySizeMinusOneFits)
{
    EXPECT_EQ(read("Def", "long", "", 11), 10);
    EXPECT_EQ(buffer.left(11), QString("abcdefghij") + QChar(0));
}

TEST_F(ProfileRead, SizeOneGivesOnlyTheNul)
{
    EXPECT_EQ(read("Def", "defdir", "", 1), 0);
    EXPECT_EQ(buffer, QChar(0) + QString(15, 'X'));
}

TEST_F(ProfileRead, EmptyValueIsReadNotTheDefault)
{
    EXPECT_EQ(read("Def", "empty", "EndMark", 16), 0);
    EXPECT_EQ(buffer[0], QChar(0));
}

TEST_F(ProfileRead, DefaultWhenKeySectionOrFileIsMissing)
{
    const struct {
        const char* section;
        const char* key;
        QString file;
    } cases[] = {
        {"Def", "nokey", "A:\\install.inf"},
        {"Files", "file 1", "A:\\install.inf"},
        {"Def", "defdir", "A:\\missing.inf"},
        {"Def", "defdir", "A:\\nodir\\install.inf"},
        {"Def", "defdir", "Q:\\install.inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.section, c.key, "EndMark", 256, 256, c.file), 7) << c.section << " " << c.key << " " << c.file.toStdString();
        EXPECT_EQ(buffer.left(8), QString("EndMark") + QChar(0));
    }
}

TEST_F(ProfileRead, DefaultIsCutToSizeToo)
{
    EXPECT_EQ(read("Def", "nokey", "EndMark", 4), 3);
    EXPECT_EQ(buffer, QString("End") + QChar(0) + QString(12, 'X'));
}

TEST_F(ProfileRead, ScriptBufferOf256TakesAtMost255Characters)
{
    rewrite("[Def]\r\nlong=" + QByteArray(1 << 20, 'y') + "\r\n");
    EXPECT_EQ(read("Def", "long", "", 256, 256), 255);
    EXPECT_EQ(buffer, QString(255, 'y') + QChar(0));
}

TEST_F(ProfileRead, PathIsAWindowsPathMatchedWithoutRegardToCase)
{
    EXPECT_EQ(read("Def", "defdir", "", 16, 16, "a:/INSTALL.INF"), 7);
    EXPECT_EQ(buffer.left(7), "corvane");
    corv::Machine::instance().changeDrive('A');
    EXPECT_EQ(read("Def", "defdir", "", 16, 16, "Install.Inf"), 7);
}

TEST_F(ProfileRead, RewrittenFileIsReadAgain)
{
    ASSERT_EQ(read("Def", "defdir", "", 16), 7);
    rewrite("[Def]\r\ndefdir=other\r\n");
    EXPECT_EQ(read("Def", "defdir", "", 16), 5);
    EXPECT_EQ(buffer.left(5), "other");
}

TEST_F(ProfileRead, RewrittenFileOfTheSameSizeIsReadAgainWhenItsTimeChanged)
{
    ASSERT_EQ(read("Def", "defdir", "", 16), 7);
    QByteArray same = Script;
    same.replace("corvane", "newname");
    rewrite(same);
    QFile f(disk + "/install.inf");
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    f.close();
    EXPECT_EQ(read("Def", "defdir", "", 16), 7);
    EXPECT_EQ(buffer.left(7), "newname");
}

TEST_F(ProfileRead, FileRewrittenAtOnceWithTheSameSizeIsReadAgain)
{
    // File times tick coarsely: two writes in a row often carry the same one.
    for (int i = 0; i < 40; ++i) {
        const QByteArray value = "value" + QByteArray::number(i % 10);
        rewrite("[Def]\r\ndefdir=" + value + "\r\n");
        ASSERT_EQ(read("Def", "defdir", "", 16), 6);
        ASSERT_EQ(buffer.left(6), QString(value)) << "round " << i;
    }
}

TEST_F(ProfileRead, LastFileReadStillReadsAfterItsDiskWasChanged)
{
    ASSERT_EQ(read("Def", "defdir", "", 16), 7);
    const QString disk2 = machine.makeFolder("disk2", {{"2", ""}});
    machine.mapDrive('A', {disk2});
    EXPECT_EQ(read("Def", "defdir", "", 16), 7);
    EXPECT_EQ(buffer.left(7), "corvane");
    EXPECT_EQ(read("Def", "nokey", "EndMark", 16), 7);
    EXPECT_EQ(buffer.left(7), "EndMark");
}

TEST_F(ProfileRead, LastFileReadStillReadsWithNoDiskInTheDrive)
{
    ASSERT_EQ(read("Def", "defdir", "", 16), 7);
    machine.mapDrive('A', {machine.root() + "/no-such-folder"});
    EXPECT_EQ(read("Def", "defdir", "", 16), 7);
    EXPECT_EQ(buffer.left(7), "corvane");
}

TEST_F(ProfileRead, OtherMissingFileGivesTheDefaultNotTheLastFile)
{
    ASSERT_EQ(read("Def", "defdir", "", 16), 7);
    EXPECT_EQ(read("Def", "defdir", "none", 16, 16, "A:\\other.inf"), 4);
    EXPECT_EQ(buffer.left(4), "none");
}

TEST_F(ProfileRead, DiskWithItsOwnScriptIsReadInsteadOfTheLastOne)
{
    ASSERT_EQ(read("Def", "defdir", "", 16), 7);
    const QString disk2 = machine.makeFolder("disk2", {{"INSTALL.INF", "[Def]\ndefdir=disk2\n"}});
    machine.mapDrive('A', {disk2});
    EXPECT_EQ(read("Def", "defdir", "", 16), 5);
    EXPECT_EQ(buffer.left(5), "disk2");
}

TEST_F(ProfileRead, BinaryFileReadsAsMissingKeys)
{
    QByteArray bytes(4096, '\0');
    QRandomGenerator random(31);
    for (char& b : bytes)
        b = char(random.bounded(256));
    rewrite(bytes);
    EXPECT_EQ(read("Def", "defdir", "EndMark", 16), 7);
    EXPECT_EQ(buffer.left(7), "EndMark");
}

} // namespace
