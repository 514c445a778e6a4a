// The calls of one step share one look-up of the machine: what changes on
// disk meanwhile is seen once the step ends, and what the machine itself
// changes is seen at once, even inside the step.
#include "tests/support/e2e.h"
#include "tests/support/errors.h"
#include "tests/support/files.h"

#include "platform/base/errors.h"
#include "platform/machine/folderindex.h"
#include "platform/machine/machine.h"
#include "platform/windows/dispatch.h"
#include "platform/windows/screen.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using corv::Machine;
using corvtest::TempMachine;

namespace {

class LookupScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        disk1 = machine.makeFolder("disk1", {{"1", "one"}, {"Setup.Inf", "s"}});
        disk2 = machine.makeFolder("disk2", {{"2", "two"}});
        outside = machine.makeFolder("outside", {{"secret.txt", "s"}});
        machine.mapDrive('A', {disk1});
    }
    // drives.ini rewritten by someone else, as a disk swapped at a prompt.
    void rewriteDrivesIni(const QString& folderOfA) const
    {
        QFile ini(m.drivesIniPath());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(("[Drives]\nc=" + machine.driveC() + "\na=" + folderOfA + "\n").toUtf8());
    }
    Machine& m = Machine::instance();
    TempMachine machine;
    QString disk1, disk2, outside;
};

TEST_F(LookupScopeTest, ADiskSwappedDuringAStepIsSeenAtTheNextStep)
{
    {
        Machine::LookupScope step;
        EXPECT_EQ(m.findFile("a:\\1"), "1");
        rewriteDrivesIni(disk2);
        EXPECT_EQ(m.findFile("a:\\setup.inf"), "Setup.Inf"); // still the disk the step began with
    }
    EXPECT_EQ(m.findFile("a:\\1"), "");
    EXPECT_EQ(m.findFile("a:\\2"), "2");
    EXPECT_EQ(m.find("a:\\setup.inf"), std::nullopt);
}

// A prompt answered or a pass of events calls lookAgain: a disk inserted
// meanwhile is seen by the rest of the step.
TEST_F(LookupScopeTest, ADiskInsertedAtAPromptIsSeenInsideTheStep)
{
    Machine::LookupScope step;
    EXPECT_EQ(m.findFile("a:\\2"), "");
    rewriteDrivesIni(disk2);
    Machine::lookAgain();
    EXPECT_EQ(m.findFile("a:\\2"), "2");
}

// The same holds for the platform's own waits: an event handler run in the
// middle of a step (an answer given in a modal window) and a pass of
// pending events both see a disk inserted before them.
TEST_F(LookupScopeTest, EventHandlersAndEventPassesInsideAStepLookAgain)
{
    Machine::LookupScope step;
    EXPECT_EQ(m.findFile("a:\\2"), "");
    rewriteDrivesIni(disk2);
    QString seen;
    corv::dispatch([&] { seen = m.findFile("a:\\2"); });
    EXPECT_EQ(seen, "2");

    rewriteDrivesIni(disk1);
    EXPECT_EQ(m.findFile("a:\\1"), ""); // the handler's look-up still stands
    corv::DoEvents(2);
    EXPECT_EQ(m.findFile("a:\\1"), "1");
}

TEST_F(LookupScopeTest, TheMachinesOwnChangesAreSeenInsideTheStep)
{
    Machine::LookupScope step;
    EXPECT_EQ(m.findFile("a:\\2"), "");
    m.mapDrive('A', {disk2});
    EXPECT_EQ(m.findFile("a:\\2"), "2");

    m.makeDirectory("c:\\Apps");
    EXPECT_EQ(m.find("c:\\APPS"), machine.driveC() + "/Apps");
    EXPECT_EQ(m.hostPathForWrite("c:\\apps\\new.txt"), machine.driveC() + "/Apps/new.txt");

    QFile made(machine.driveC() + "/Apps/new.txt");
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    m.noteCreated(machine.driveC() + "/Apps/new.txt");
    EXPECT_EQ(m.findFile("c:\\apps\\NEW.TXT"), "new.txt");
}

TEST_F(LookupScopeTest, ScopesNestAndTheOuterOneDecidesWhenTheStepEnds)
{
    {
        Machine::LookupScope outer;
        EXPECT_EQ(m.findFile("a:\\1"), "1");
        {
            Machine::LookupScope inner;
            rewriteDrivesIni(disk2);
        }
        EXPECT_EQ(m.findFile("a:\\1"), "1");
    }
    EXPECT_EQ(m.findFile("a:\\2"), "2");
}

// A name the folder lists as a file is taken as one without a stat of its
// own; a link is still followed and still held to the drive's folder, and
// an absolute link is refused even where it names a file inside.
TEST_F(LookupScopeTest, FileTestsStillSeeWhatANameIs)
{
    QDir(disk1).mkdir("Folder");
    ASSERT_TRUE(QFile::link("1", disk1 + "/linkToFile"));
    ASSERT_TRUE(QFile::link("Folder", disk1 + "/linkToFolder"));
    ASSERT_TRUE(QFile::link(outside + "/secret.txt", disk1 + "/escape"));
    ASSERT_TRUE(QFile::link(disk1 + "/1", disk1 + "/absolute"));
    Machine::LookupScope step;
    EXPECT_EQ(m.findFile("a:\\FOLDER"), "");
    EXPECT_EQ(m.findFile("a:\\LINKTOFILE"), "linkToFile");
    EXPECT_EQ(m.findFile("a:\\linktofolder"), "");
    EXPECT_EQ(corvtest::errorOf([&] { m.findFile("a:\\escape"); }), corv::ErrPathNotFound);
    EXPECT_EQ(corvtest::errorOf([&] { m.findFile("a:\\absolute"); }), corv::ErrPathNotFound);
}

TEST_F(LookupScopeTest, AFileReplacedByAFolderIsNoFileAtTheNextLookUp)
{
    EXPECT_EQ(m.findFile("a:\\1"), "1");
    ASSERT_TRUE(QFile::remove(disk1 + "/1"));
    ASSERT_TRUE(QDir(disk1).mkdir("1"));
    EXPECT_EQ(m.findFile("a:\\1"), "");
}

} // namespace

namespace {

// The name index of a folder the run has left goes once other folders have
// been looked at for a while, and the folder is read afresh when the run
// comes back to it: a change made meanwhile is seen.
TEST_F(LookupScopeTest, AFolderLeftLosesItsIndexAndIsReadAgainOnReturn)
{
    QDir(disk1).mkdir("Left");
    QDir(disk1).mkdir("Busy");
    corvtest::writeFile(disk1 + "/Left/old.txt", "old");
    corvtest::writeFile(disk1 + "/Busy/file.txt", "busy");
    // Both folders in use for a while: what earlier tests left is dropped
    // first, so that the count below moves by this test's folders only.
    for (quint64 i = 0; i < 2 * corv::kLeftAfter; ++i) {
        ASSERT_EQ(m.findFile("a:\\left\\old.txt"), "old.txt");
        ASSERT_EQ(m.findFile("a:\\busy\\file.txt"), "file.txt");
    }
    const qsizetype kept = corv::keptFolderIndexes();
    for (quint64 i = 0; i < 2 * corv::kLeftAfter; ++i)
        ASSERT_EQ(m.findFile("a:\\busy\\file.txt"), "file.txt");
    EXPECT_EQ(corv::keptFolderIndexes(), kept - 1) << "the index of a:\\left stayed";
    corvtest::writeFile(disk1 + "/Left/new.txt", "new");
    EXPECT_EQ(m.findFile("a:\\left\\NEW.TXT"), "new.txt");
    EXPECT_EQ(corv::keptFolderIndexes(), kept);
}

} // namespace
