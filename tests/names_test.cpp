// Prefixes and disk folders whose names hold letters beyond ASCII, blanks at
// their ends or the characters of INI syntax: each installs completely, and
// nothing is created beside the prefix or the disk.
#include "tests/support/cases.h"
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/progmanctl.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using corvtest::binPath;
using corvtest::readFile;
using corvtest::runProgram;
using corvtest::treeOf;
using corvtest::writeFile;

namespace {

struct NameCase {
    const char* name; // for the test's name
    QString folder;
};

class FolderNamed : public ::testing::TestWithParam<NameCase> {};

const QByteArray kScript = "[Def]\r\nprogramcapt=Names\r\ndefdir=apps\r\nneedspace=0\r\ndefgroup=Corvane\r\n"
                           "[SystemFiles]\r\nfile 1=EndMark\r\n[Files]\r\nfile 1=cal.exe,cal.exe,1\r\nfile 2=EndMark\r\n"
                           "[GrpFiles]\r\nfile 1=cal.exe,Calendar;\r\nfile 2=EndMark\r\n";

TEST_P(FolderNamed, AsPrefixAndAsDiskInstallsCompletelyAndCreatesNothingBeside)
{
    // A folder of the test's own, entered by its user only, under any umask.
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0700), 0);
    const QString prefix = base.path() + '/' + GetParam().folder;
    const QString disk = base.path() + "/disks/" + GetParam().folder;
    writeFile(disk + "/install.inf", kScript);
    writeFile(disk + "/cal.exe", "calendar program");
    const QStringList diskBefore = treeOf(base.path() + "/disks");

    const corvtest::ProgramRun run =
        runProgram(binPath("corvsetup"), {"--prefix", prefix, "--log", base.path() + "/run.log", "--unattended", "--dest",
                                          "c:\\apps", "--overwrite", "all", disk});
    EXPECT_TRUE(corvtest::stopProgman(prefix));

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString() << readFile(base.path() + "/run.log").toStdString();
    EXPECT_EQ(readFile(prefix + "/drive_c/apps/cal.exe"), "calendar program");
    EXPECT_EQ(corvtest::progmanListing(prefix), "Group\tCorvane\nItem\tc:\\apps\\cal.exe\tCalendar\t\t0\n");
    EXPECT_TRUE(readFile(prefix + "/drives.ini").contains(disk.toUtf8())) << readFile(prefix + "/drives.ini").toStdString();
    QStringList beside = QDir(base.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList expected{GetParam().folder, "disks", "run.log"};
    beside.sort();
    expected.sort();
    EXPECT_EQ(beside, expected) << "nothing beside the prefix";
    EXPECT_EQ(treeOf(base.path() + "/disks"), diskBefore) << "nothing written to the disk";
}

INSTANTIATE_TEST_SUITE_P(Names, FolderNamed,
                         ::testing::Values(NameCase{"Accented", QString::fromUtf8("pé")},
                                           NameCase{"Japanese", QString::fromUtf8("日本")},
                                           NameCase{"LeadingBlank", " lead"}, NameCase{"TrailingBlank", "trail "},
                                           NameCase{"IniSyntax", "a#b=c[d"}),
                         corvtest::CaseName());

// Program Manager's own files keep their encoding (UTF-8): group and item
// names beyond ASCII written through DDE come back from PROGMAN.INI and the
// group files as they were sent.
TEST(GroupNames, BeyondAsciiComeBackFromProgramManagersFiles)
{
    corvtest::TempMachine machine;
    const QStringList names = {QString::fromUtf8("Café"), QString::fromUtf8("日本語"), QString::fromUtf8("Ölçek Ⅻ")};
    {
        corvtest::ProgmanChild progman(machine);
        ASSERT_TRUE(progman.answers());
        for (const QString& name : names)
            ASSERT_EQ(corvtest::sendToProgman("[CreateGroup(" + name + ")][AddItem(c:\\apps\\x.exe," + name + " item)]"), 0)
                << name.toStdString();
    }
    QString expected;
    for (const QString& name : names)
        expected += "Group\t" + name + "\nItem\tc:\\apps\\x.exe\t" + name + " item\t\t0\n";
    EXPECT_EQ(corvtest::progmanListing(machine), expected);
    QByteArray groupFiles;
    for (const QString& file : QDir(machine.driveC() + "/WINDOWS").entryList({"*.GRP"}, QDir::Files))
        groupFiles += readFile(machine.driveC() + "/WINDOWS/" + file);
    for (const QString& name : names)
        EXPECT_TRUE(groupFiles.contains((name + " item").toUtf8())) << "written as UTF-8: " << groupFiles.toStdString();
}

} // namespace

