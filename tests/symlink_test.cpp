// Symbolic links never take a Windows path out of the folders a drive maps:
// a name whose real path leaves the drive's folder is "Path not found" (76)
// for every call of the machine, a link that stays inside works as the file
// or folder it names, and an installation neither reads a linked file from
// outside the distribution nor writes through a linked destination folder.
#include "tests/support/e2e.h"
#include "tests/support/errors.h"
#include "tests/support/files.h"
#include "tests/support/otheruser.h"
#include "tests/support/program.h"

#include "platform/base/errors.h"
#include "platform/machine/machine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <unistd.h>
#include <gtest/gtest.h>

using corv::Machine;
using corvtest::AnswersUpToInstall;
using corvtest::errorOf;
using corvtest::TempMachine;

namespace {

bool link(const QString& target, const QString& at) { return QFile::link(target, at); }

class SymlinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        outside = machine.makeFolder("outside", {{"secret.txt", "secret"}});
        disk = machine.makeFolder("disk", {{"install.inf", "[Def]\r\n"}, {"real.txt", "real"}, {"Sub/inner.txt", "in"}});
        machine.makeFolder("prefix/drive_c", {{"Apps/keep.txt", "k"}});
        ASSERT_TRUE(link("/etc/passwd", disk + "/passwd"));
        ASSERT_TRUE(link(outside, disk + "/OutDir"));
        ASSERT_TRUE(link(outside + "/missing.txt", disk + "/dangling"));
        ASSERT_TRUE(link("real.txt", disk + "/alias.txt"));
        ASSERT_TRUE(link("Sub", disk + "/SubAlias"));
        ASSERT_TRUE(link(outside, machine.driveC() + "/Linked"));
        machine.mapDrive('A', {disk});
    }

    Machine& m = Machine::instance();
    TempMachine machine;
    QString outside, disk;
};

struct Refused {
    const char* what;
    std::function<void(Machine&)> call;
};

TEST_F(SymlinkTest, EveryCallRefusesANameWhoseRealPathLeavesTheDrive)
{
    const Refused cases[] = {
        {"find a file linked outside", [](Machine& m) { m.find("a:\\passwd"); }},
        {"search for it", [](Machine& m) { m.findFile("a:\\PASSWD"); }},
        {"a file below a folder linked outside", [](Machine& m) { m.find("a:\\outdir\\secret.txt"); }},
        {"search below it with a wildcard", [](Machine& m) { m.findFile("a:\\outdir\\*.txt"); }},
        {"write over a file linked outside", [](Machine& m) { m.hostPathForWrite("a:\\passwd"); }},
        {"write over a dangling link outside", [](Machine& m) { m.hostPathForWrite("a:\\dangling"); }},
        {"write into a folder linked outside", [](Machine& m) { m.hostPathForWrite("c:\\linked\\new.txt"); }},
        {"make a folder inside it", [](Machine& m) { m.makeDirectory("c:\\linked\\newdir"); }},
        {"make the linked folder itself", [](Machine& m) { m.makeDirectory("c:\\linked"); }},
        {"change into it", [](Machine& m) { m.changeDirectory("c:\\linked"); }},
    };
    for (const Refused& c : cases)
        EXPECT_EQ(errorOf([&] { c.call(m); }), corv::ErrPathNotFound) << c.what;
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"secret.txt"});
}

TEST_F(SymlinkTest, LinksThatStayInsideTheDriveWorkAsWhatTheyName)
{
    EXPECT_EQ(m.find("a:\\ALIAS.TXT"), disk + "/alias.txt");
    EXPECT_EQ(m.findFile("a:\\alias.txt"), "alias.txt");
    EXPECT_EQ(m.find("a:\\subalias\\inner.txt"), disk + "/SubAlias/inner.txt");
    EXPECT_EQ(m.findFile("a:\\*.txt"), "alias.txt"); // the wildcard search still sees it
    EXPECT_EQ(m.hostPathForWrite("a:\\subalias\\new.txt"), disk + "/SubAlias/new.txt");
}

TEST_F(SymlinkTest, ALinkPlantedAfterAFileWasFoundIsRefusedAtTheNextLookUp)
{
    ASSERT_EQ(m.find("c:\\apps\\keep.txt"), machine.driveC() + "/Apps/keep.txt");
    ASSERT_TRUE(QFile::remove(machine.driveC() + "/Apps/keep.txt"));
    ASSERT_TRUE(link("/etc/passwd", machine.driveC() + "/Apps/keep.txt"));
    EXPECT_EQ(errorOf([&] { m.find("c:\\apps\\keep.txt"); }), corv::ErrPathNotFound);
}

// A distribution whose files are the sample's plus one listed file that is a
// link to /etc/passwd, and a destination folder that is a link to a folder
// outside drive C:.
class SymlinkInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        disk = machine.makeFolder("disk", {{"install.inf", "[Def]\r\ndefdir=corvane\r\n[Files]\r\n"
                                                           "file 1=notes.txt,notes.txt,1\r\n"
                                                           "file 2=passwd,passwd,1\r\n"
                                                           "file 3=after.txt,after.txt,1\r\n"},
                                           {"notes.txt", "notes"},
                                           {"after.txt", "after"}});
        ASSERT_TRUE(link("/etc/passwd", disk + "/passwd"));
        outside = machine.makeFolder("outside", {});
        machine.mapDrive('A', {disk});
    }

    // Without answers for any box: a box the run did not expect ends it.
    corvtest::SetupRun install(const QString& dest, const QString& moreAnswers = {})
    {
        return corvtest::runSetup(machine, "A:\\",
                                  AnswersUpToInstall + "form Install type Txt_Dest " + dest +
                                      "\nform Install click Option2\nform Install click Cmd_Start\n" + moreAnswers,
                                  disk);
    }

    TempMachine machine;
    QString disk, outside;
};

TEST_F(SymlinkInstall, ALinkedSourceOutsideTheDistributionIsNotCopied)
{
    const corvtest::SetupRun run = install("c:\\corvane", "always msgbox * -> OK\n");
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    const QString dest = machine.driveC() + "/corvane";
    EXPECT_EQ(machine.readFile(dest + "/notes.txt"), "notes");
    // "Path not found" before any disk prompt ends the walk of the list, as
    // any run-time error there does: nothing of /etc/passwd is copied.
    EXPECT_FALSE(QFileInfo::exists(dest + "/passwd"));
    EXPECT_TRUE(run.logHas("path refused: " + disk + "/passwd is a symbolic link to /etc/passwd, outside the drive's folder"))
        << run.log.join('\n').toStdString();
}

TEST_F(SymlinkInstall, ADestinationFolderLinkedElsewhereReceivesNothing)
{
    ASSERT_TRUE(link(outside, machine.driveC() + "/corvane"));
    const corvtest::SetupRun run = install("c:\\corvane");
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    // The destination checks take the linked folder for one that cannot be
    // made, and refuse it: the run ends at that box.
    EXPECT_EQ(run.boxes().value(1), "16|Error creating SubDirectory|Could not create such SubDirectory!, Check the "
                                    "SubDirectory's name.")
        << run.boxes().join('\n').toStdString();
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
    EXPECT_TRUE(run.logHas("path refused: " + machine.driveC() + "/corvane is a symbolic link to " + outside))
        << run.log.join('\n').toStdString();
}

// --- disk folders reached through a symbolic link --------------------------------

// A disk folder is mapped by its real path: a link of the user's own is
// resolved once, when the disk is mapped, and what it points at later does
// not matter; a link of another user, who could point it anywhere at any
// time, is refused at mapping.
class MappedThroughALink : public ::testing::Test {
protected:
    void SetUp() override
    {
        disk = machine.makeFolder("disk", {{"install.inf", "[Def]\r\n"}, {"one.txt", "the disk's"}});
        elsewhere = machine.makeFolder("elsewhere", {{"one.txt", "elsewhere's"}});
        viaLink = machine.root() + "/via";
        ASSERT_TRUE(link(disk, viaLink));
    }
    QByteArray drivesIni() const { return corvtest::readFile(machine.prefix() + "/drives.ini"); }

    TempMachine machine;
    QString disk, elsewhere, viaLink;
    Machine& m = Machine::instance();
};

TEST_F(MappedThroughALink, OfTheUsersOwnIsResolvedOnceWhenMapped)
{
    const corvtest::ProgramRun run =
        corvtest::runProgram(corvtest::binPath("corvsetup"), {"insert", "--prefix", machine.prefix(), viaLink + "/."});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_TRUE(drivesIni().contains("a=" + disk.toUtf8() + "\n")) << drivesIni().toStdString();
    EXPECT_FALSE(drivesIni().contains(viaLink.toUtf8()));

    ASSERT_TRUE(QFile::remove(viaLink) && link(elsewhere, viaLink));
    const auto host = m.find("a:\\one.txt");
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(machine.readFile(*host), "the disk's");
}

TEST_F(MappedThroughALink, OfAnotherUserIsRefusedWhenMapped)
{
    const corvtest::OtherUser other;
    if (!other.available())
        GTEST_SKIP() << other.reason().toStdString();
    ASSERT_EQ(::lchown(QFile::encodeName(viaLink).constData(), other.uid(), other.gid()), 0);
    m.mapDrive('A', {disk});
    const QByteArray before = drivesIni();

    for (const QStringList& arguments : {QStringList{"insert", "--prefix", machine.prefix(), viaLink},
                                         QStringList{"--prefix", machine.prefix(), "--unattended", viaLink}}) {
        const corvtest::ProgramRun run = corvtest::runProgram(corvtest::binPath("corvsetup"), arguments);
        EXPECT_EQ(run.exitCode, 1) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.contains("is reached through the symbolic link " + viaLink + " of another user (uid " +
                                               QString::number(other.uid()) + ")"))
            << run.standardError.toStdString();
    }
    EXPECT_EQ(errorOf([&] { m.mapDrive('A', {viaLink + "/"}); }), corv::ErrPermissionDenied);
    EXPECT_EQ(drivesIni(), before);
}

TEST_F(MappedThroughALink, WrittenIntoDrivesIniByHandIsADriveWithoutADisk)
{
    corvtest::writeFile(machine.prefix() + "/drives.ini",
                        "[Drives]\nc=" + machine.driveC().toUtf8() + "\na=" + viaLink.toUtf8() + "\n");
    Machine::lookAgain();
    try {
        m.find("a:\\one.txt");
        ADD_FAILURE() << "the drive was read through the link";
    } catch (const corv::RuntimeError& e) {
        EXPECT_EQ(e.number(), corv::ErrDiskNotReady);
        EXPECT_TRUE(e.detail().contains("goes through a symbolic link")) << e.detail().toStdString();
    }
    // Its real path is a disk again.
    corvtest::writeFile(machine.prefix() + "/drives.ini",
                        "[Drives]\nc=" + machine.driveC().toUtf8() + "\na=" + disk.toUtf8() + "\n");
    Machine::lookAgain();
    EXPECT_EQ(m.find("a:\\one.txt"), disk + "/one.txt");
}

} // namespace
