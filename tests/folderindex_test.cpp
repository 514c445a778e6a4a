// The name index of a folder matches a name without regard to case exactly
// as QString::toLower() folds it, whatever the names (beyond ASCII, differing
// in case only, many, colliding in the table), from the folder's listing and
// from the program's own files alike.
#include "tests/support/cases.h"
#include "tests/support/files.h"

#include "platform/machine/folderindex.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using corv::FolderEntry;
using corv::FolderIndex;
namespace {

using corvtest::PrintTo;

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// What the index must answer, by the plain rule: one entry per lower case,
// the last name written wins; names that differ in case only are also kept
// as written, and the one asked as written wins.
class Expected {
public:
    void add(const QString& name, bool symlink, bool regular)
    {
        const QString lower = name.toLower();
        const auto earlier = names_.find(lower);
        const bool ambiguous = earlier != names_.end() && (earlier->ambiguous || earlier->stored != name);
        const FolderEntry entry{name, symlink, regular, ambiguous};
        if (ambiguous) {
            earlier->ambiguous = true;
            exact_.insert(earlier->stored, *earlier);
            exact_.insert(name, entry);
        }
        names_.insert(lower, entry);
    }
    std::optional<FolderEntry> entry(const QString& name) const
    {
        const auto it = names_.constFind(name.toLower());
        if (it == names_.constEnd())
            return std::nullopt;
        if (it->ambiguous)
            if (const auto same = exact_.constFind(name); same != exact_.constEnd())
                return *same;
        return *it;
    }

private:
    QHash<QString, FolderEntry> names_;
    QHash<QString, FolderEntry> exact_;
};

void expectSame(const std::optional<FolderEntry>& got, const std::optional<FolderEntry>& want, const QString& asked)
{
    ASSERT_EQ(got.has_value(), want.has_value()) << "asked " << asked.toStdString();
    if (!want)
        return;
    EXPECT_EQ(got->stored, want->stored) << "asked " << asked.toStdString();
    EXPECT_EQ(got->symlink, want->symlink) << "asked " << asked.toStdString();
    EXPECT_EQ(got->regular, want->regular) << "asked " << asked.toStdString();
    EXPECT_EQ(got->ambiguous, want->ambiguous) << "asked " << asked.toStdString();
}

struct Matching {
    const char* name;
    QStringList stored; // in the order written
    QString asked;
    QString found;      // empty: none
    bool ambiguous = false;
};

class FolderIndexMatches : public ::testing::TestWithParam<Matching> {};

const Matching kMatching[] = {
    {"AsStored", {"Setup.Inf"}, "Setup.Inf", "Setup.Inf"},
    {"OtherCase", {"Setup.Inf"}, "SETUP.INF", "Setup.Inf"},
    {"NotThere", {"Setup.Inf"}, "Setup.Ini", ""},
    {"LongerThanStored", {"a"}, "ab", ""},
    {"ShorterThanStored", {"ab"}, "a", ""},
    {"EmptyName", {"a"}, "", ""},
    {"AccentedOtherCase", {u("café.txt")}, u("CAFÉ.TXT"), u("café.txt")},
    {"AccentedAgainstPlain", {u("café.txt")}, "cafe.txt", ""},
    {"SharpSAsStored", {u("straße")}, u("STRAßE"), u("straße")},
    {"CapitalSharpSLowersToSharpS", {u("straße")}, u("STRAẞE"), u("straße")},
    {"SharpSIsNotDoubleS", {u("straße")}, "STRASSE", ""},
    {"DoubleSIsNotSharpS", {"strasse"}, u("straße"), ""},
    {"Japanese", {u("日本.txt")}, u("日本.TXT"), u("日本.txt")},
    {"JapaneseOther", {u("日本.txt")}, u("日本語.txt"), ""},
    {"DottedCapitalIAsStored", {u("İstanbul")}, u("İSTANBUL"), u("İstanbul")},
    // toLower() makes İ an i and a combining dot: that is what it matches.
    {"DottedCapitalIFoldsToIAndDot", {u("İstanbul")}, u("i\u0307stanbul"), u("İstanbul")},
    {"DottedCapitalIIsNotPlainI", {u("İstanbul")}, "istanbul", ""},
    {"PlainIAndDotFoundByDottedCapitalI", {u("i\u0307stanbul")}, u("İSTANBUL"), u("i\u0307stanbul")},
    {"DotlessIIsNotI", {u("ılık")}, u("ILIK"), ""},
    {"DotlessIAsStored", {u("ılık")}, u("ıLıK"), u("ılık")},
    {"KelvinSignFoldsToK", {"K.txt"}, u("\u212A.TXT"), "K.txt"},
    {"KFindsKelvinSign", {u("\u212A.txt")}, "k.TXT", u("\u212A.txt")},
    {"CaseOnlyAsWritten", {"a.txt", "A.TXT"}, "a.txt", "a.txt", true},
    {"CaseOnlyOtherAsWritten", {"a.txt", "A.TXT"}, "A.TXT", "A.TXT", true},
    {"CaseOnlyNeitherIsTheLast", {"a.txt", "A.TXT"}, "A.txt", "A.TXT", true},
    {"CaseOnlyThreeTheFirst", {"read.me", "READ.ME", "Read.Me"}, "read.me", "read.me", true},
    {"CaseOnlyThreeNoneOfThem", {"read.me", "READ.ME", "Read.Me"}, "rEAD.ME", "Read.Me", true},
    {"CaseOnlyWrittenAgainLeadsAgain", {"a.txt", "A.TXT", "a.txt"}, "A.txt", "a.txt", true},
    {"CaseOnlyBeyondAscii", {u("été"), u("ÉTÉ")}, u("Été"), u("ÉTÉ"), true},
    {"CaseOnlyBeyondAsciiAsWritten", {u("été"), u("ÉTÉ")}, u("été"), u("été"), true},
    {"WrittenAgainIsNoCaseOnly", {"a.txt", "a.txt"}, "A.TXT", "a.txt", false},
};

TEST_P(FolderIndexMatches, AsToLowerFoldsTheNames)
{
    const Matching& c = GetParam();
    FolderIndex index;
    Expected expected;
    for (const QString& name : c.stored) {
        ASSERT_TRUE(index.add(QFile::encodeName(name), false, true));
        expected.add(name, false, true);
    }
    const std::optional<FolderEntry> found = index.entry(c.asked);
    expectSame(found, expected.entry(c.asked), c.asked);
    if (c.found.isEmpty()) {
        EXPECT_FALSE(found) << found->stored.toStdString();
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->stored, c.found);
    EXPECT_EQ(found->ambiguous, c.ambiguous);
    EXPECT_TRUE(found->regular);
    QStringList once = c.stored;
    once.removeDuplicates();
    EXPECT_EQ(index.storedNames(), once) << "each name once, in the order written";
}

INSTANTIATE_TEST_SUITE_P(Names, FolderIndexMatches, ::testing::ValuesIn(kMatching), corvtest::CaseName());

// A name written again takes its new kind (a link replaced by a file).
TEST(FolderIndexKinds, ANameWrittenAgainTakesItsNewKind)
{
    FolderIndex index;
    ASSERT_TRUE(index.add("Link", true, false));
    ASSERT_TRUE(index.add("Dir", false, false));
    EXPECT_TRUE(index.entry("LINK")->symlink);
    EXPECT_FALSE(index.entry("dir")->regular);
    ASSERT_TRUE(index.add("Link", false, true));
    EXPECT_FALSE(index.entry("link")->symlink);
    EXPECT_TRUE(index.entry("link")->regular);
    EXPECT_EQ(index.storedNames(), QStringList({"Link", "Dir"}));
}

TEST(FolderIndexKinds, ANameTooLongForAFolderEntryIsRefused)
{
    FolderIndex index;
    EXPECT_TRUE(index.add(QByteArray(255, 'x'), false, true));
    EXPECT_FALSE(index.add(QByteArray(256, 'y'), false, true));
    EXPECT_FALSE(index.add(QByteArray(), false, true));
    EXPECT_TRUE(index.entry(QString(255, 'X')));
    EXPECT_FALSE(index.entry(QString(256, 'y')));
    EXPECT_EQ(index.storedNames().size(), 1);
}

// Names of every kind, grown far past the table's first size, each checked
// as it comes and all at the end, in their own case, in others, and names
// that are not there.
TEST(FolderIndexGrowth, ManyNamesAllFoundAsTheyComeAndAfterwards)
{
    const QStringList kinds = {"f%1.dat", u("é%1.txt"), u("日本%1"), u("STRAßE%1"), u("İ%1"), "Case%1", "CASE%1"};
    FolderIndex index;
    Expected expected;
    QStringList written;
    for (int i = 0; i < 3000; ++i) {
        const QString name = kinds[i % kinds.size()].arg(i / kinds.size());
        ASSERT_TRUE(index.add(QFile::encodeName(name), i % 5 == 0, i % 3 == 0));
        expected.add(name, i % 5 == 0, i % 3 == 0);
        written << name;
        expectSame(index.entry(name), expected.entry(name), name);
        expectSame(index.entry(name.toUpper()), expected.entry(name.toUpper()), name.toUpper());
        const QString first = written.first();
        expectSame(index.entry(first), expected.entry(first), first);
    }
    for (const QString& name : written)
        for (const QString& asked : {name, name.toLower(), name.toUpper(), name + "x", name.chopped(1)})
            expectSame(index.entry(asked), expected.entry(asked), asked);
    EXPECT_EQ(index.storedNames(), written);
}

// Names that all fall on the same slots of the table: each is still told
// from the others, and names not there are still not found.
TEST(FolderIndexGrowth, NamesOfTheSameHashSlotAreToldApart)
{
    QStringList colliding;
    for (int i = 0; colliding.size() < 300; ++i) {
        const QString name = QString("n%1").arg(i);
        if ((qHash(QStringView(name)) & 0x3ff) == 0) // the same slot in tables of up to 1,024
            colliding << name;
    }
    FolderIndex index;
    for (const QString& name : colliding)
        ASSERT_TRUE(index.add(name.toUpper().toLatin1(), false, true));
    for (const QString& name : colliding) {
        const auto found = index.entry(name);
        ASSERT_TRUE(found) << name.toStdString();
        EXPECT_EQ(found->stored, name.toUpper());
    }
    for (int i = 0, absent = 0; absent < 50; ++i) {
        const QString name = QString("m%1").arg(i);
        if ((qHash(QStringView(name)) & 0x3ff) != 0)
            continue;
        EXPECT_FALSE(index.entry(name)) << name.toStdString();
        ++absent;
    }
}

// A random mix of names and case variants against the plain rule.
TEST(FolderIndexGrowth, RandomNamesAndCaseVariantsMatchThePlainRule)
{
    QRandomGenerator random(25);
    const QString letters = u("aAbBeEéÉßẞiIİıkK日本.");
    FolderIndex index;
    Expected expected;
    QStringList asked;
    for (int i = 0; i < 2000; ++i) {
        QString name;
        for (int n = 1 + random.bounded(4); n > 0; --n)
            name += letters[random.bounded(letters.size())];
        ASSERT_TRUE(index.add(QFile::encodeName(name), false, i % 2 == 0));
        expected.add(name, false, i % 2 == 0);
        asked << name << name.toUpper() << name.toLower();
    }
    for (const QString& name : asked)
        expectSame(index.entry(name), expected.entry(name), name);
}

// The index of a real folder: read from its listing, patched by the
// program's own files within the look-up, read again after.
class FolderIndexOfAFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        fd = ::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override
    {
        corv::startLookup();
        corv::folderIndex(dir.path(), -1); // forgotten
        ::close(fd);
    }
    void make(const QString& name) const { corvtest::writeFile(dir.filePath(name), "x"); }
    const FolderIndex* read() const
    {
        corv::startLookup();
        return corv::folderIndex(dir.path(), fd);
    }
    QTemporaryDir dir;
    int fd = -1;
};

TEST_F(FolderIndexOfAFolder, ListsNamesOfEveryKind)
{
    const QStringList names = {"Setup.Inf", u("café.txt"), u("日本.txt"), u("straße"), u("İstanbul")};
    const QStringList asked = {"SETUP.INF", u("CAFÉ.TXT"), u("日本.TXT"), u("STRAẞE"), u("İSTANBUL")};
    for (const QString& name : names)
        make(name);
    ASSERT_TRUE(QDir(dir.path()).mkdir("Sub"));
    ASSERT_TRUE(QFile::link("Setup.Inf", dir.filePath("Link")));
    const FolderIndex* index = read();
    ASSERT_TRUE(index);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto found = index->entry(asked[i]);
        ASSERT_TRUE(found) << asked[i].toStdString();
        EXPECT_EQ(found->stored, names[i]);
        EXPECT_TRUE(found->regular);
        EXPECT_FALSE(found->symlink || found->ambiguous);
    }
    EXPECT_FALSE(index->entry("sub")->regular);
    EXPECT_TRUE(index->entry("LINK")->symlink);
    QStringList listed = index->storedNames();
    listed.sort();
    QStringList all = names + QStringList{"Sub", "Link"};
    all.sort();
    EXPECT_EQ(listed, all);
}

// A name whose bytes are no UTF-8 is matched as the program decodes it.
TEST_F(FolderIndexOfAFolder, ANameNotInUtf8IsFoundAsDecoded)
{
    const QByteArray bytes("Bad\xff.txt");
    const int made = ::open(QFile::encodeName(dir.path()) + '/' + bytes, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(made, 0);
    ::close(made);
    const QString decoded = QFile::decodeName(bytes);
    const auto found = read()->entry(decoded.toUpper());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->stored, decoded);
    EXPECT_EQ(read()->storedNames(), QStringList{decoded});
    EXPECT_EQ(::unlink(QFile::encodeName(dir.path()) + '/' + bytes), 0); // which QDir could not name
}

TEST_F(FolderIndexOfAFolder, CaseOnlyNamesOfTheListingAreAllKept)
{
    make("readme.txt");
    make("README.TXT");
    const FolderIndex* index = read();
    for (const QString name : {"readme.txt", "README.TXT"}) {
        const auto found = index->entry(name);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->stored, name);
        EXPECT_TRUE(found->ambiguous);
    }
    const auto neither = index->entry("ReadMe.txt");
    ASSERT_TRUE(neither);
    EXPECT_TRUE(neither->stored == "readme.txt" || neither->stored == "README.TXT") << neither->stored.toStdString();
    EXPECT_EQ(index->storedNames().size(), 2);
}

// The program's own new file is found at once, in the same look-up, without
// the folder being read again: a file someone else made meanwhile is not.
TEST_F(FolderIndexOfAFolder, ANameTheProgramCreatedIsFoundWithinTheLookUp)
{
    make("Readme.txt");
    ASSERT_TRUE(read());
    make("NEW.TXT");
    corv::noteCreatedIn(dir.path(), "NEW.TXT");
    make("other.txt"); // not noted
    const FolderIndex* index = corv::checkedFolderIndex(dir.path());
    ASSERT_TRUE(index) << "the folder was read again";
    const auto found = index->entry("new.txt");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->stored, "NEW.TXT");
    EXPECT_TRUE(found->regular);
    EXPECT_FALSE(index->entry("other.txt")) << "the folder was read again";

    // A case variant of a listed name: the last written leads, each as written.
    make("README.TXT");
    corv::noteCreatedIn(dir.path(), "README.TXT");
    index = corv::checkedFolderIndex(dir.path());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->entry("readme.txt")->stored, "README.TXT");
    EXPECT_EQ(index->entry("Readme.txt")->stored, "Readme.txt");
    EXPECT_TRUE(index->entry("Readme.txt")->ambiguous);
    corv::noteCreatedIn(dir.path(), "Readme.txt"); // written again
    EXPECT_EQ(corv::checkedFolderIndex(dir.path())->entry("readme.txt")->stored, "Readme.txt");
    EXPECT_EQ(corv::checkedFolderIndex(dir.path())->storedNames(), QStringList({"Readme.txt", "NEW.TXT", "README.TXT"}));
}

// A name the index cannot keep as given is read back from the folder.
TEST_F(FolderIndexOfAFolder, ANameTheIndexCannotKeepHasTheFolderReadAgain)
{
    make("a.txt");
    ASSERT_TRUE(read());
    for (const QString& name : {QString(256, 'x'), QString(QChar(0xd800)) + "lone"}) {
        corv::noteCreatedIn(dir.path(), name);
        EXPECT_FALSE(corv::checkedFolderIndex(dir.path())) << "kept " << name.size() << " units";
        const FolderIndex* again = read();
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->entry("A.TXT"));
    }
}

// Many files noted one by one grow the index past its first sizes.
TEST_F(FolderIndexOfAFolder, ManyNamesTheProgramCreatedAreAllFound)
{
    ASSERT_TRUE(read());
    QStringList created;
    for (int i = 0; i < 500; ++i) {
        const QString name = QString("F%1.DAT").arg(i, 4, 10, QChar('0'));
        make(name);
        corv::noteCreatedIn(dir.path(), name);
        created << name;
    }
    const FolderIndex* index = corv::checkedFolderIndex(dir.path());
    ASSERT_TRUE(index) << "the folder was read again";
    for (const QString& name : created) {
        const auto found = index->entry(name.toLower());
        ASSERT_TRUE(found) << name.toStdString();
        EXPECT_EQ(found->stored, name);
    }
    EXPECT_EQ(index->storedNames(), created);
}

} // namespace
