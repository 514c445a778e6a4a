// The machine looks at drives.ini and its folders once per change: what
// another process changes is seen at the next look-up, with no prompt in
// between, and what the program itself makes is not taken for a change.
// Run again with no inotify instance to be had (WithoutInotify.*): the
// machine then looks at everything at every access and sees the same.
#include "tests/support/e2e.h"

#include "platform/lz/lz.h"
#include "platform/machine/machine.h"
#include "platform/machine/watch.h"
#include "platform/profile/profile.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using corv::Machine;
using corv::MachineWatch;
using corvtest::TempMachine;

namespace {

bool expectNoWatch() { return qEnvironmentVariableIsSet("CORV_EXPECT_NO_WATCH"); }

// Runs a shell command as another process, to its end.
void byAnotherProcess(const QString& command)
{
    QProcess sh;
    sh.start("/bin/sh", {"-c", command});
    ASSERT_TRUE(sh.waitForFinished(10000)) << command.toStdString();
    ASSERT_EQ(sh.exitCode(), 0) << command.toStdString();
}

QString quoted(const QString& path) { return "'" + path + "'"; }

class MachineWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        disk1 = machine.makeFolder("disk1", {{"1", "one"}, {"2", "two"}, {"setup.inf", "[Def]\r\nk=old\r\n"}});
        disk2 = machine.makeFolder("disk2", {{"other", "x"}});
        machine.mapDrive('A', {disk1});
    }
    // One look-up that reads all the tests change, so that the machine knows it.
    void know()
    {
        Machine::LookupScope step;
        EXPECT_EQ(m.findFile("a:\\1"), "1");
        EXPECT_EQ(m.findFile("a:\\new.txt"), "");
        EXPECT_EQ(m.findFile("a:\\sub\\in.txt"), "");
        EXPECT_EQ(scriptValue(), "old");
    }
    QString scriptValue()
    {
        QString buffer;
        corv::GetPrivateProfileString(QString("Def"), QString("k"), "", buffer, 64, "a:\\setup.inf");
        return buffer.left(buffer.indexOf(QChar(0)));
    }
    // Expands the file `source` into the new file `destination` as the copy
    // of an installation does, noting it.
    void install(const QString& source, const QString& destination, bool mustBeNew = true)
    {
        corv::OFSTRUCT of{};
        QString why;
        const QString host = m.hostPathForWrite(destination);
        const int in = corv::LZOpenFile(source, of, corv::OF_READ);
        ASSERT_GE(in, 0);
        const int out = corv::LZCreateReplacement(destination, of, why, mustBeNew);
        ASSERT_GE(out, 0) << why.toStdString();
        EXPECT_GT(corv::LZCopy(in, out), 0);
        corv::LZClose(in);
        ASSERT_TRUE(corv::LZCommitReplacement(out, why)) << why.toStdString();
        m.noteCreated(host);
    }
    Machine& m = Machine::instance();
    TempMachine machine;
    QString disk1, disk2;
};

TEST_F(MachineWatchTest, TheKernelWatchesUnlessNoInstanceCanBeHad)
{
    know();
    EXPECT_EQ(MachineWatch::instance().available(), !expectNoWatch());
}

struct ForeignChange {
    const char* what;
    const char* command; // %1: the disk's folder
    const char* path;
    const char* found;
};

class ForeignChanges : public MachineWatchTest, public ::testing::WithParamInterface<ForeignChange> {};

TEST_P(ForeignChanges, AreSeenAtTheNextLookupWithoutLookingAgain)
{
    know();
    byAnotherProcess(QString(GetParam().command).arg(disk1));
    Machine::LookupScope next;
    EXPECT_EQ(m.findFile(GetParam().path), GetParam().found) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    DiskFolder, ForeignChanges,
    ::testing::Values(ForeignChange{"made", "printf x > '%1/new.txt'", "a:\\NEW.TXT", "new.txt"},
                      ForeignChange{"removed", "rm '%1/1'", "a:\\1", ""},
                      ForeignChange{"renamed away", "mv '%1/1' '%1/one.txt'", "a:\\1", ""},
                      ForeignChange{"renamed in", "mv '%1/2' '%1/new.txt'", "a:\\new.txt", "new.txt"},
                      ForeignChange{"made in a new folder", "mkdir '%1/Sub' && printf x > '%1/Sub/in.txt'",
                                    "a:\\sub\\in.txt", "in.txt"}),
    [](const auto& info) {
        QString name = info.param.what;
        return name.replace(' ', '_').toStdString();
    });

// Within one step what others change waits for the next step, unless the
// user may have acted (a prompt answered): then it is seen at once.
TEST_F(MachineWatchTest, AFileAddedToTheDiskWhileAPromptWaitsIsSeenInsideTheStep)
{
    know();
    Machine::LookupScope step;
    EXPECT_EQ(m.findFile("a:\\new.txt"), "");
    byAnotherProcess("printf x > " + quoted(disk1 + "/new.txt") + " && rm " + quoted(disk1 + "/1"));
    Machine::lookAgain();
    EXPECT_EQ(m.findFile("a:\\new.txt"), "new.txt");
    EXPECT_EQ(m.findFile("a:\\1"), "");
}

TEST_F(MachineWatchTest, AScriptRewrittenByAnotherProcessIsReadAgain)
{
    know();
    const QString script = quoted(disk1 + "/setup.inf");
    // In place, as an editor that truncates and writes does.
    byAnotherProcess("printf '[Def]\\r\\nk=new\\r\\n' > " + script);
    EXPECT_EQ(scriptValue(), "new");
    // Renamed over it, as an editor that saves beside and renames does.
    byAnotherProcess("printf '[Def]\\r\\nk=newest\\r\\n' > " + quoted(disk1 + "/s.tmp") + " && mv " +
                     quoted(disk1 + "/s.tmp") + " " + script);
    EXPECT_EQ(scriptValue(), "newest");
}

TEST_F(MachineWatchTest, DrivesIniRewrittenByAnotherProcessIsSeenAtTheNextLookup)
{
    const QString ini = quoted(m.drivesIniPath());
    const QString text = "[Drives]\\nc=" + machine.driveC() + "\\na=%1\\n";
    const struct {
        const char* how;
        QString command;
    } cases[] = {
        {"written in place", "printf '" + text.arg(disk2) + "' > " + ini},
        {"renamed over it", "printf '" + text.arg(disk1) + "' > " + ini + ".new && mv " + ini + ".new " + ini},
    };
    QString expected = "other";
    for (const auto& c : cases) {
        {
            Machine::LookupScope step;
            EXPECT_NE(m.findFile("a:\\" + expected), expected) << c.how;
        }
        byAnotherProcess(c.command);
        Machine::LookupScope next;
        EXPECT_EQ(m.findFile("a:\\" + expected), expected) << c.how;
        expected = "1";
    }
}

// Installing files into a folder the machine watches: their own events
// change nothing the machine knows, and a file someone else makes there
// meanwhile is still seen.
TEST_F(MachineWatchTest, TheProgramsOwnFilesAreNotTakenForAChange)
{
    if (expectNoWatch())
        GTEST_SKIP() << "no inotify instance: every look-up looks at everything";
    m.makeDirectory("c:\\dest");
    {
        Machine::LookupScope step;
        install("a:\\1", "c:\\dest\\f0.dat");
    }
    { Machine::LookupScope settle; }
    MachineWatch& watch = MachineWatch::instance();
    const quint64 before = watch.changesSeen();
    for (int i = 1; i <= 5; ++i) {
        Machine::LookupScope step;
        EXPECT_EQ(m.findFile(QString("c:\\dest\\f%1.dat").arg(i - 1)), QString("f%1.dat").arg(i - 1));
        install("a:\\1", QString("c:\\dest\\f%1.dat").arg(i));
    }
    {
        Machine::LookupScope step;
        EXPECT_EQ(m.findFile("c:\\dest\\F5.DAT"), "f5.dat");
        install("a:\\2", "c:\\dest\\f5.dat", false); // replaced, through a temporary name
    }
    {
        Machine::LookupScope step;
        EXPECT_EQ(m.findFile("c:\\dest\\F5.DAT"), "f5.dat");
    }
    EXPECT_EQ(watch.changesSeen(), before);
    EXPECT_EQ(machine.readFile(machine.driveC() + "/dest/f5.dat"), "two");

    byAnotherProcess("printf x > " + quoted(machine.driveC() + "/dest/theirs.txt"));
    Machine::LookupScope next;
    EXPECT_EQ(m.findFile("c:\\dest\\theirs.txt"), "theirs.txt");
    EXPECT_EQ(watch.changesSeen(), before + 1);
}

// A folder on a FUSE file system (bindfs of a folder of ours): the kernel
// never hears of a change made to the folder beneath it, so the machine
// looks at it at every access and still sees such a change at once.
TEST_F(MachineWatchTest, AFolderOnAUserSpaceFileSystemIsLookedAtAtEveryAccess)
{
    const QString below = machine.makeFolder("below", {{"1", "one"}});
    const QString mounted = machine.makeFolder("mounted", {});
    QProcess bindfs;
    bindfs.start("bindfs", {"-o", "attr_timeout=0,entry_timeout=0", below, mounted});
    if (!bindfs.waitForFinished(10000) || bindfs.exitStatus() != QProcess::NormalExit || bindfs.exitCode() != 0)
        GTEST_SKIP() << "bindfs cannot mount a folder here (scripts/install-deps.sh installs it; /dev/fuse needed): "
                     << bindfs.readAllStandardError().toStdString();
    struct Unmount {
        QString folder;
        ~Unmount() { QProcess::execute("umount", {"-l", folder}); } // the machine still holds it
    } unmount{mounted};
    machine.mapDrive('B', {mounted});
    {
        Machine::LookupScope step;
        EXPECT_EQ(m.findFile("b:\\1"), "1");
        EXPECT_EQ(m.findFile("b:\\new.txt"), "");
    }
    EXPECT_FALSE(MachineWatch::instance().watches(mounted));
    byAnotherProcess("printf x > " + quoted(below + "/new.txt") + " && rm " + quoted(below + "/1"));
    Machine::LookupScope next;
    EXPECT_EQ(m.findFile("b:\\new.txt"), "new.txt");
    EXPECT_EQ(m.findFile("b:\\1"), "");
}

} // namespace
