// Installations through the launcher undone again: `corvsetup uninstall`
// after a completed, a killed, a cancelled and a failed run, with
// `--on-failure rollback`, over an older copy, after the user edited a file,
// and with a second distribution on the same prefix. "As before" is drive C:
// (Program Manager's files included) listed with every entry's kind, mode,
// size and SHA-256, taken after the launcher prepared the prefix and Program
// Manager started.
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/progmanctl.h"
#include "tests/support/qtprint.h"
#include "tests/support/smallfs.h"
#include "tests/support/wait.h"
#include "tests/support/xdesktop.h"

#include "platform/machine/machine.h"
#include "platform/machine/runlock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLockFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <sys/stat.h>

#include <gtest/gtest.h>

using corvtest::ProgramRun;
using corvtest::TempMachine;

namespace {

using namespace std::chrono_literals;

// Spelled as the launcher prints it, since tests match it inside its output text and in the rows
// of `list`. Paths for file access go through host() instead.
const QString SampleDestination = "c:\\windows\\corvane";

// Each test gets a fresh fixture, so its own prefix, drive C: and numbering, where the first
// installation is 1. The launcher runs as a separate process that is told the prefix on its
// command line; tests judge it by exit status, output, the records under installations/ and the
// listing of drive C:.
class UninstallTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so Program Manager is stopped while the machine's
    // directories still exist. It also runs for tests that did not call prepare(), and has to
    // succeed there too.
    void TearDown() override { EXPECT_TRUE(corvtest::stopProgman(machine)); }

    // The environment for a launcher process. Without DISPLAY and WAYLAND_DISPLAY the uninstall
    // has no screen to ask its question on, so a test run inside a desktop session behaves like
    // one on a plain terminal.
    corvtest::ProgramOptions options(const QMap<QString, QString>& extra = {}) const
    {
        corvtest::ProgramOptions o;
        o.environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "CORVANE_PREFIX", "CORVANE_DRIVER"})
            o.environment.remove(name);
        // Inserted after the removals, so a test can set one of the removed names on purpose: the
        // display tests pass DISPLAY, the cancel test passes CORVANE_DRIVER and QT_QPA_PLATFORM.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            o.environment.insert(it.key(), it.value());
        return o;
    }

    // corvsetup COMMAND --prefix <prefix> ARGUMENTS (the prefix goes after a
    // record command's name, before the disks of an installation).
    ProgramRun corvsetup(const QString& command, const QStringList& arguments, const QMap<QString, QString>& env = {})
    {
        // An empty command stands for an installation, which has no command word. So uninstall()
        // gives `uninstall --prefix P --last`, while an installation gives `--prefix P
        // --unattended --overwrite all DISK1 DISK2`.
        QStringList all = command.isEmpty() ? QStringList() : QStringList{command};
        all << "--prefix" << machine.prefix() << arguments;
        return corvtest::runProgram(corvtest::binPath("corvsetup"), all, options(env), 120000);
    }

    // The default replaces files that are already there. A caller's list takes the place of the
    // default and is not added to it, so passing {} or the rollback option also drops `--overwrite
    // all`. Inside this method the parameter hides the fixture's options().
    ProgramRun installUnattended(const QStringList& disks, const QStringList& options = {"--overwrite", "all"})
    {
        return corvsetup("", QStringList{"--unattended"} + options + disks);
    }

    // The default undoes the newest installation; an id such as "1" picks one by its number, which
    // tests with two installations need.
    ProgramRun uninstall(const QString& id = "--last") { return corvsetup("uninstall", {id}); }

    // The launcher's preparation (drive A: and the system directory) and
    // Program Manager started: the state an uninstall must come back to.
    void prepare(const QStringList& disks)
    {
        const ProgramRun insert = corvsetup("insert", disks);
        ASSERT_EQ(insert.exitCode, 0) << insert.standardError.toStdString();
        // Kept in a member so that the child outlives this method. Waiting for its answer matters
        // for the snapshots: Program Manager writes its own files to drive C: as it starts, and a
        // listing taken earlier would differ from a later one for that reason alone.
        progman = std::make_unique<corvtest::ProgmanChild>(machine);
        ASSERT_TRUE(progman->answers());
    }

    // Every entry of drive C: with its kind and mode; files with size and SHA-256.
    QStringList driveC() const
    {
        // Two calls give equal lists exactly when names, kinds, modes, sizes and contents agree.
        // Times are left out, because a file put back with its old bytes may well carry a new one.
        QStringList lines;
        const QString root = machine.driveC();
        // Hidden brings in dot files and System brings in broken links and special files, so
        // leftovers of those sorts show up as well. Links to directories are listed but not
        // entered.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            // The mode is Qt's permission flags in hexadecimal: a 0644 file of the running user
            // gives 6644. The path is joined with + and kept out of arg(), so a % in a file name
            // is not taken for a placeholder.
            QString line = QDir(root).relativeFilePath(info.filePath()) +
                           QString(" %1 %2").arg(info.isDir() ? "dir" : "file").arg(int(info.permissions()), 0, 16);
            if (info.isFile()) {
                QFile file(info.filePath());
                file.open(QIODevice::ReadOnly);
                line += QString(" %1 %2").arg(info.size()).arg(
                    QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
            }
            lines << line;
        }
        // The iterator promises no order, so without sorting two listings of the same tree could
        // compare unequal.
        lines.sort();
        return lines;
    }

    // The path on the host's file system for a path on the machine's drives. Tests read an empty
    // result as "no such file", so isEmpty() serves as the check that something was removed.
    QString host(const QString& windowsPath) const { return machine.hostPath(windowsPath); }

    // The records of one installation, one JSON object a line. It may be called while the launcher
    // is still writing: a missing file gives an empty list, and a line that is only half written
    // does not parse and becomes an empty object, which matches no operation.
    QList<QJsonObject> journal(const QString& id) const
    {
        QList<QJsonObject> lines;
        QFile file(machine.prefix() + "/installations/" + id + "/journal.jsonl");
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                lines << QJsonDocument::fromJson(line).object();
        return lines;
    }

    // Declared before progman, because members are destroyed in reverse order: the Program Manager
    // child goes first, then the machine it was started on.
    TempMachine machine;
    std::unique_ptr<corvtest::ProgmanChild> progman;
};

// An older release of the product: other bytes in two of the sample's
// files, a file the sample does not have, and a group of one item.
QStringList olderCopy(const TempMachine& machine)
{
    // defdir and defgroup are the sample's own, so the sample lands on top of this release.
    // corvane.exe and corvrt.dll get replaced, old.txt is left alone, and the item title "Corvane
    // 1.0" tells this group from the sample's group of the same name.
    const QByteArray inf = "[Def]\r\nprogramcapt=Corvane Setup\r\ndefdir=corvane\r\nneedspace=1000\r\ndefgroup=Corvane\r\n"
                           "[SystemFiles]\r\nfile 1=corvrt.dll,corvrt.dll,1\r\n"
                           "[Files]\r\nfile 1=corvane.exe,corvane.exe,1\r\nfile 2=old.txt,old.txt,1\r\n"
                           "[GrpFiles]\r\nfile 1=corvane.exe,Corvane 1.0;corvane.exe\r\n";
    return corvtest::writeDisks(machine, {{{"install.inf", inf},
                                           {"corvrt.dll", "the old runtime"},
                                           {"corvane.exe", "the old program"},
                                           {"old.txt", "only in the old release"}}});
}

// The plain round trip: snapshot, install, uninstall, compare. It then uninstalls the same
// installation a second time, by its number, to show that repeating the command does no harm.
TEST_F(UninstallTest, TheSampleInstalledAndUninstalledLeavesDriveCAsBefore)
{
    prepare({corvtest::SampleDisk1, corvtest::SampleDisk2});
    const QStringList before = driveC();
    // Guards the snapshot itself: Program Manager's settings file has to be in it, or the final
    // comparison would not cover that file. The expression must match a whole line, hence the .*
    // for mode, size and hash.
    ASSERT_TRUE(before.indexOf(QRegularExpression("WINDOWS/PROGMAN.INI file .*")) >= 0) << before.join("\n").toStdString();

    const ProgramRun install = installUnattended({corvtest::SampleDisk1, corvtest::SampleDisk2});
    ASSERT_EQ(install.exitCode, 0) << install.standardError.toStdString();
    ASSERT_FALSE(host("c:\\windows\\corvane\\cal.exe").isEmpty());
    // Without this an installation that wrote nothing would pass the comparison after the
    // uninstall.
    EXPECT_NE(driveC(), before);

    const ProgramRun first = uninstall();
    EXPECT_EQ(first.exitCode, 0) << first.standardOutput.toStdString() << first.standardError.toStdString();
    EXPECT_TRUE(first.standardOutput.contains("deleted the group Corvane")) << first.standardOutput.toStdString();
    EXPECT_TRUE(first.standardOutput.contains("removed the directory " + SampleDestination)) << first.standardOutput.toStdString();
    EXPECT_EQ(driveC(), before);
    // Asks the running Program Manager, since its groups in memory could differ from the files
    // that driveC() compares.
    EXPECT_EQ(corvtest::progmanListing(machine), "");

    // A second run changes nothing, and says so.
    const ProgramRun second = uninstall("1");
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.standardOutput.contains("nothing changed: installation 1 was uninstalled before"))
        << second.standardOutput.toStdString();
    EXPECT_FALSE(second.standardOutput.contains("removed")) << second.standardOutput.toStdString();
    EXPECT_EQ(driveC(), before);
}

// The older copy is installation 1 and the sample is installation 2, so the uninstall has to
// restore what 1 left: replaced files, their modes and the group with its single item.
TEST_F(UninstallTest, AnInstallationOverAnOlderCopyUndoneBringsTheOlderCopyBack)
{
    const QStringList old = olderCopy(machine);
    prepare(old);
    ASSERT_EQ(installUnattended(old).exitCode, 0);
    // What the user had: the older copy, its files and its group.
    const QStringList before = driveC();
    const QString groupBefore = corvtest::progmanListing(machine);
    ASSERT_TRUE(groupBefore.contains("Corvane 1.0")) << groupBefore.toStdString();

    const ProgramRun install = installUnattended({corvtest::SampleDisk1, corvtest::SampleDisk2});
    ASSERT_EQ(install.exitCode, 0) << install.standardError.toStdString();
    // Shows that the sample's program really replaced the old one; otherwise finding the old bytes
    // after the uninstall would prove nothing.
    EXPECT_EQ(corvtest::readFile(host("c:\\windows\\corvane\\corvane.exe")), corvtest::productFile("corvane.exe"));
    // The record must say that the old bytes were kept, because the uninstall can put back only
    // what the installation saved before replacing it.
    const ProgramRun shown = corvsetup("show", {"2", "--tsv"});
    EXPECT_TRUE(shown.standardOutput.contains("replaced (old bytes kept)")) << shown.standardOutput.toStdString();

    const ProgramRun undo = uninstall();
    EXPECT_EQ(undo.exitCode, 0) << undo.standardOutput.toStdString() << undo.standardError.toStdString();
    EXPECT_TRUE(undo.standardOutput.contains("put back c:\\windows\\corvane\\corvane.exe")) << undo.standardOutput.toStdString();
    EXPECT_TRUE(undo.standardOutput.contains("made the group Corvane again, with its 1 item(s)")) << undo.standardOutput.toStdString();
    EXPECT_EQ(driveC(), before);
    EXPECT_EQ(corvtest::progmanListing(machine), groupBefore);
}

// The setup program is killed while the launcher lives on. The launcher has to notice, close the
// record and print the way back, and the uninstall must then work from a record that stops partway
// through the copies.
TEST_F(UninstallTest, AnInstallationKilledInTheMiddleOfItsCopiesIsUndone)
{
    // 400 files of 256 KiB make 100 MiB. That is enough copying for the kill, sent once five files
    // are done, to land well before the last one.
    const QString disk = corvtest::oneDiskOfBigFiles(machine, 400, 256 * 1024, 7);
    prepare({disk});
    const QStringList before = driveC();

    // Started without waiting for its end, unlike corvsetup(), because the test must act while the
    // copies go on.
    auto launcher = corvtest::startProgram(corvtest::binPath("corvsetup"),
                                           {"--prefix", machine.prefix(), "--unattended", disk}, options());
    // Some files are in place, the run goes on: the setup program dies.
    auto filesDone = [&] {
        // Counts the writes the journal reports as finished; a write that has begun but has no
        // "done" line does not count. The journal is read afresh on each call, so the same lambda
        // serves for polling and for the final check.
        int n = 0;
        for (const QJsonObject& line : journal("1"))
            n += line["op"] == "done" && line["act"] == "write";
        return n;
    };
    ASSERT_TRUE(corvtest::waitUntil([&] { return filesDone() >= 5; }, 60s, "five files are in place"));
    // Linux lists the children of a process's main thread in this file, as process ids separated
    // by spaces. The launcher's first child is taken to be the setup program.
    QFile children(QString("/proc/%1/task/%1/children").arg(launcher->processId()));
    ASSERT_TRUE(children.open(QIODevice::ReadOnly));
    const qint64 setupPid = children.readAll().trimmed().split(' ').first().toLongLong();
    // An empty list turns into 0 here, and kill() with process id 0 would signal the whole process
    // group, this test included.
    ASSERT_GT(setupPid, 0);
    ASSERT_EQ(::kill(pid_t(setupPid), SIGKILL), 0);
    const ProgramRun run = corvtest::finishProgram(*launcher, 60000);
    EXPECT_LT(filesDone(), 400) << "the run ended before the kill";
    EXPECT_EQ(journal("1").last()["name"].toString(), "the setup program was killed");
    // The outcome line names the destination and the way back.
    const QString dest = QJsonDocument::fromJson(corvsetup("show", {"1", "--json"}).standardOutput.toUtf8())
                             .object()["destination"].toString();
    ASSERT_FALSE(dest.isEmpty());
    // Compared as a whole, so any extra line on standard output fails as well. The line gives the
    // destination twice, as a path on drive C: and as the host's path.
    EXPECT_EQ(run.standardOutput,
              "corvsetup: run-time error (exit status 1); the setup program ended abnormally; " + dest + " is " +
                  host(dest) + "; corvsetup uninstall --last --prefix " + machine.prefix() + " undoes what it did\n");
    const ProgramRun listed = corvsetup("list", {"--tsv"});
    EXPECT_TRUE(listed.standardOutput.contains("did not complete")) << listed.standardOutput.toStdString();

    const ProgramRun undo = uninstall();
    EXPECT_EQ(undo.exitCode, 0) << undo.standardOutput.toStdString() << undo.standardError.toStdString();
    EXPECT_EQ(driveC(), before);
}

// Here the run ends by the user's choice and not by a crash: disk 2 is asked for, supplied, and
// the copy is then cancelled. Files from both disks may be in place by that time.
TEST_F(UninstallTest, AnInstallationCancelledAtTheDiskPromptIsUndone)
{
    QMap<QString, QByteArray> second{{"2", ""}};
    QByteArray inf = "[Def]\r\ndefdir=many\r\ndefgroup=Many\r\n[Files]\r\nfile 1=first.txt,first.txt,1\r\n";
    // Enough files on disk 2 that the Cancel clicked after the prompt comes
    // while they are copied.
    for (int i = 0; i < 3000; ++i) {
        // Entry numbers go on from first.txt, which is file 1: i = 0 gives `file
        // 2=f0.txt,f0.txt,2` and i = 2999 gives file 3001. The last field is the number of the
        // disk that holds the file.
        const QString name = QString("f%1.txt").arg(i);
        second.insert(name, name.toUtf8());
        inf += QString("file %1=%2,%2,2\r\n").arg(i + 2).arg(name).toUtf8();
    }
    const QStringList disks = corvtest::writeDisks(machine, {{{"install.inf", inf}, {"first.txt", "1"}}, second});
    // Just the first disk is inserted. That is what makes the setup program stop and ask for the
    // second.
    prepare({disks[0]});
    const QStringList before = driveC();

    // The script that stands in for the user: start without a group, insert disk 2 and press OK at
    // the prompt, click Cancel on the Install form, then confirm it. The offscreen platform lets
    // the forms exist without a display.
    const QString answers = machine.root() + "/answers";
    corvtest::writeFile(answers, corvtest::StartWithoutGroup.toUtf8() + "msgbox Another disk required! -> OK insert a " +
                                     disks[1].toUtf8() + " then\nform Install click Cmd_Cancel\n" +
                                     corvtest::CancelYes.toUtf8());
    const ProgramRun run = corvsetup("", {disks[0]}, {{"CORVANE_DRIVER", answers}, {"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_EQ(run.exitCode, 3) << run.standardError.toStdString();
    // Something must have been installed before the cancel, or the uninstall would have nothing to
    // undo.
    ASSERT_FALSE(host("c:\\windows\\many\\first.txt").isEmpty());
    EXPECT_TRUE(corvsetup("show", {"1"}).standardOutput.contains("cancelled (3)"));

    const ProgramRun undo = uninstall();
    EXPECT_EQ(undo.exitCode, 0) << undo.standardOutput.toStdString() << undo.standardError.toStdString();
    EXPECT_EQ(driveC(), before);
}

// Both disks are inserted, but disk 2 lacks two.txt. One file is therefore in place when the run
// fails, and the rollback has to remove it without a separate uninstall command.
TEST_F(UninstallTest, RollbackOnFailureUndoesARunWhoseSourceIsMissingAfterTheDiskPrompt)
{
    const QByteArray inf = "[Def]\r\ndefdir=gone\r\ndefgroup=Gone\r\n[Files]\r\nfile 1=one.txt,one.txt,1\r\n"
                           "file 2=two.txt,two.txt,2\r\n[GrpFiles]\r\nfile 1=one.txt,One;one.txt\r\n";
    const QStringList disks = corvtest::writeDisks(machine, {{{"install.inf", inf}, {"one.txt", "1"}}, {{"2", ""}}});
    prepare(disks);
    const QStringList before = driveC();

    const ProgramRun run = installUnattended(disks, {"--on-failure", "rollback"});
    // The launcher still ends with the installation's own status 4, although the rollback itself
    // reports 0. A calling script thus learns that nothing was installed.
    EXPECT_EQ(run.exitCode, 4) << run.standardOutput.toStdString() << run.standardError.toStdString();
    EXPECT_TRUE(run.standardOutput.contains("corvsetup: incomplete distribution (exit status 4), 1 file not installed"))
        << run.standardOutput.toStdString();
    EXPECT_TRUE(run.standardOutput.contains("corvsetup: rolling back installation 1, which did not complete"))
        << run.standardOutput.toStdString();
    EXPECT_TRUE(run.standardOutput.contains("corvsetup: rollback 1: removed c:\\windows\\gone\\one.txt"))
        << run.standardOutput.toStdString();
    EXPECT_TRUE(run.standardOutput.contains("corvsetup: rollback 1: uninstalled (exit status 0)")) << run.standardOutput.toStdString();
    EXPECT_EQ(driveC(), before);

    // Without the option, the run's files stay, as they always did.
    const ProgramRun kept = installUnattended(disks, {});
    // Same failure, same status; the difference is that one.txt remains. The earlier rollback left
    // drive C: as it was, so this file comes from the second run.
    EXPECT_EQ(kept.exitCode, 4);
    EXPECT_FALSE(host("c:\\windows\\gone\\one.txt").isEmpty());
}

// An installed file is removed only while it still holds the bytes that were installed. One edited
// file leads to three results: the file stays, its directory stays because it is not empty, and
// the exit status is 8 where a full uninstall gives 0.
TEST_F(UninstallTest, AFileEditedSinceIsKeptAndNamed)
{
    prepare({corvtest::SampleDisk1, corvtest::SampleDisk2});
    ASSERT_EQ(installUnattended({corvtest::SampleDisk1, corvtest::SampleDisk2}).exitCode, 0);
    const QString notes = host("c:\\windows\\corvane\\readme.txt");
    corvtest::writeFile(notes, "my own notes");

    const ProgramRun undo = uninstall();
    EXPECT_EQ(undo.exitCode, 8) << undo.standardOutput.toStdString();
    EXPECT_TRUE(undo.standardOutput.contains(
        "kept c:\\windows\\corvane\\readme.txt: it changed since the installation"))
        << undo.standardOutput.toStdString();
    EXPECT_TRUE(undo.standardOutput.contains("kept the directory " + SampleDestination + ": it holds other files"))
        << undo.standardOutput.toStdString();
    EXPECT_TRUE(undo.standardOutput.contains("uninstalled, some things kept (exit status 8)")) << undo.standardOutput.toStdString();
    EXPECT_EQ(corvtest::readFile(notes), "my own notes");
    EXPECT_TRUE(host("c:\\windows\\corvane\\cal.exe").isEmpty());
}

// Both distributions install corvrt.dll in the system directory, and the second replaces the
// first's. Uninstalling in the order of installation is the hard case: installation 1 must not
// take the shared file from 2, and 2 must not bring back a file of a product that is gone.
TEST_F(UninstallTest, TwoDistributionsOnOnePrefixUninstalledOneAfterTheOther)
{
    const QByteArray inf = "[Def]\r\ndefdir=other\r\ndefgroup=Other\r\n[SystemFiles]\r\nfile 1=corvrt.dll,corvrt.dll,1\r\n"
                           "[Files]\r\nfile 1=other.exe,other.exe,1\r\n[GrpFiles]\r\nfile 1=other.exe,Other;other.exe\r\n";
    const QStringList other =
        corvtest::writeDisks(machine, {{{"install.inf", inf}, {"corvrt.dll", "the other runtime"}, {"other.exe", "other"}}});
    prepare({corvtest::SampleDisk1, corvtest::SampleDisk2});
    const QStringList before = driveC();
    ASSERT_EQ(installUnattended({corvtest::SampleDisk1, corvtest::SampleDisk2}).exitCode, 0);
    ASSERT_EQ(installUnattended(other).exitCode, 0);

    // The bytes in place are "the other runtime", not those installation 1 wrote, so to this
    // uninstall the file looks changed. It is kept, which makes the status 8.
    const ProgramRun first = uninstall("1");
    EXPECT_EQ(first.exitCode, 8) << first.standardOutput.toStdString();
    EXPECT_TRUE(first.standardOutput.contains("kept c:\\windows\\system\\corvrt.dll: it changed since the installation"))
        << first.standardOutput.toStdString();
    EXPECT_EQ(corvtest::readFile(host("c:\\windows\\system\\corvrt.dll")), "the other runtime");
    EXPECT_EQ(corvtest::readFile(host("c:\\windows\\other\\other.exe")), "other");
    EXPECT_TRUE(corvtest::progmanListing(machine).contains("Group\tOther\n"));
    EXPECT_TRUE(host("c:\\windows\\corvane\\cal.exe").isEmpty());

    // The second brings back none of the first's files: that product is gone.
    const ProgramRun second = uninstall("2");
    EXPECT_EQ(second.exitCode, 0) << second.standardOutput.toStdString();
    EXPECT_TRUE(second.standardOutput.contains("its earlier bytes were installation 1's, which is uninstalled"))
        << second.standardOutput.toStdString();
    // Both uninstalls together leave no trace, including the shared runtime that the first one had
    // to keep.
    EXPECT_EQ(driveC(), before);
}

// Built without the fixture because prefix and drive C: must lie on different file systems. A full
// disk on the prefix's side then stops the old bytes from being kept while drive C: itself still
// has room for new files.
TEST(KeptCopyInstall, AFileWhoseOldBytesCannotBeKeptIsNotReplaced)
{
    // The prefix (and its records) on a small file system, drive C: on
    // another one: the old bytes must be copied, and there is no room.
    corvtest::SmallFileSystem small(1024 * 1024);
    if (!small.mounted())
        GTEST_SKIP() << small.reason().toStdString();
    // Supplies drive C: and the disks. Its own prefix is not used here: the launcher is pointed at
    // the one on the small file system.
    TempMachine other;
    const QString prefix = small.path() + "/prefix";
    QDir().mkpath(prefix);
    ::chmod(QFile::encodeName(prefix).constData(), 0700);
    // Drive C: is mapped from within the test process, yet the launcher is told just the prefix.
    // The mapping therefore has to reach it through what the prefix stores.
    corv::Machine::instance().boot(prefix);
    corv::Machine::instance().mapDrive('C', {other.driveC()});
    auto run = [&](const QStringList& arguments) {
        corvtest::ProgramOptions o;
        o.environment.remove("QT_QPA_PLATFORM");
        return corvtest::runProgram(corvtest::binPath("corvsetup"), QStringList{"--prefix", prefix} + arguments, o);
    };
    const QByteArray oldRuntime(200 * 1024, 'r'), oldProgram(200 * 1024, 'p');
    const QByteArray inf = "[Def]\r\ndefdir=corvane\r\ndefgroup=Corvane\r\n[SystemFiles]\r\nfile 1=corvrt.dll,corvrt.dll,1\r\n"
                           "[Files]\r\nfile 1=corvane.exe,corvane.exe,1\r\n";
    const QStringList old = corvtest::writeDisks(
        other, {{{"install.inf", inf}, {"corvrt.dll", oldRuntime}, {"corvane.exe", oldProgram}}});
    ASSERT_EQ(run(QStringList{"--unattended"} + old).exitCode, 0);
    // Written after the first installation, which needed room for its records. It leaves about 16
    // KiB: too little for either old file of 200 KiB, but some space for the records of the second
    // run.
    corvtest::writeFile(small.path() + "/filler", QByteArray(qsizetype(small.freeBytes()) - 16 * 1024, 'f'));

    const ProgramRun over =
        run({"--unattended", "--overwrite", "all", corvtest::SampleDisk1, corvtest::SampleDisk2});
    // The two files are corvrt.dll and corvane.exe, the ones with an older copy in place. Each is
    // skipped by itself and the run goes on.
    EXPECT_TRUE(over.standardOutput.contains("corvsetup: completed with errors (exit status 5), 2 files not installed"))
        << over.standardOutput.toStdString();
    EXPECT_TRUE(over.standardError.contains(
        "not installed: c:\\windows\\system\\corvrt.dll: its old bytes cannot be kept: No space left on device"))
        << over.standardError.toStdString();
    // The older files stay: their bytes could not be kept, so they were not replaced.
    EXPECT_EQ(corvtest::readFile(other.hostPath("c:\\windows\\system\\corvrt.dll")), oldRuntime);
    EXPECT_EQ(corvtest::readFile(other.hostPath("c:\\windows\\corvane\\corvane.exe")), oldProgram);
    // A file with no older copy needs nothing kept, so it is installed in spite of the full file
    // system.
    EXPECT_EQ(corvtest::readFile(other.hostPath("c:\\windows\\corvane\\cal.exe")), corvtest::productFile("cal.exe"));
    // A copy that ran out of space must not stay behind as a partial file that a later uninstall
    // could put back.
    EXPECT_TRUE(QDir(prefix + "/installations/2/kept").entryList(QDir::Files).isEmpty());

    // The file system can be unmounted once the prefix's Program Manager is gone.
    QFile::remove(small.path() + "/filler");
    // sendToProgman() is given no prefix and so addresses the machine this process has booted.
    corv::Machine::instance().boot(prefix);
    corvtest::sendToProgman("[ExitProgman()]");
    // Program Manager holds this lock while it runs; getting it within ten seconds shows that it
    // has ended. The lock is declared after the small file system, so it is released before that
    // one is taken down.
    QLockFile lock(prefix + "/progman.lock");
    EXPECT_TRUE(lock.tryLock(10000));
}

// On a display the uninstall asks first, in a box of the setup program's
// look: No (the default) removes nothing, Yes goes on.
TEST_F(UninstallTest, OnADisplayTheUninstallAsksFirst)
{
    corvtest::XDesktop desktop;
    if (const QString why = desktop.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    prepare({corvtest::SampleDisk1, corvtest::SampleDisk2});
    ASSERT_EQ(installUnattended({corvtest::SampleDisk1, corvtest::SampleDisk2}).exitCode, 0);
    const QStringList installed = driveC();

    // The order matters. Return takes the default No and leaves the installation whole, so the
    // same installation is still there for the run that answers y.
    for (const QString& key : {QString("Return"), QString("y")}) {
        corvtest::ProgramOptions o = options({{"DISPLAY", desktop.display()}});
        // Started without waiting, because the launcher stays at its question until a key arrives.
        // The window is looked up by its title and activated first, so that the key goes to it.
        auto uninstall = corvtest::startProgram(corvtest::binPath("corvsetup"),
                                                {"uninstall", "--last", "--prefix", machine.prefix()}, o);
        const xcb_window_t box = desktop.window("Corvane.EXE Setup");
        ASSERT_NE(box, 0u);
        EXPECT_TRUE(desktop.activate(box));
        desktop.key(box, key);
        const ProgramRun run = corvtest::finishProgram(*uninstall, 60000);
        if (key == "Return") {
            EXPECT_EQ(run.exitCode, 3) << run.standardOutput.toStdString();
            EXPECT_EQ(run.standardOutput, "corvsetup: declined (exit status 3); nothing removed\n");
            EXPECT_EQ(driveC(), installed);
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
            EXPECT_TRUE(run.standardOutput.contains("deleted the group Corvane")) << run.standardOutput.toStdString();
            EXPECT_TRUE(host("c:\\windows\\corvane\\cal.exe").isEmpty());
        }
    }
}

// A display that cannot be reached cannot be asked: that is no Yes, and the
// launcher says so instead of ending on Qt's fatal error.
TEST_F(UninstallTest, AQuestionThatCannotBeShownRemovesNothing)
{
    prepare({corvtest::SampleDisk1, corvtest::SampleDisk2});
    ASSERT_EQ(installUnattended({corvtest::SampleDisk1, corvtest::SampleDisk2}).exitCode, 0);
    const QStringList installed = driveC();
    const QString unreachable = ":64999";
    // A local X server for display 64999 would have its socket at this path. If it existed, the
    // question could be shown and the test would wait for an answer.
    ASSERT_FALSE(QFileInfo::exists("/tmp/.X11-unix/X64999")) << "an X server answers on " << unreachable.toStdString();

    const ProgramRun run = corvsetup("uninstall", {"--last"}, {{"DISPLAY", unreachable}});
    EXPECT_EQ(run.exitCode, 3) << run.standardError.toStdString();
    EXPECT_EQ(run.standardOutput, "corvsetup: declined (exit status 3); nothing removed\n");
    // Just the end is compared, as Qt may print its own complaint about the display before it. The
    // status and the standard output are the same as for a plain No.
    EXPECT_TRUE(run.standardError.endsWith("corvsetup: the question before the uninstall ended without an answer\n"))
        << run.standardError.toStdString();
    EXPECT_EQ(driveC(), installed);
}

// Commands that change the records or the files need the prefix to themselves. Both uninstall and
// forget must give up with status 7 and leave drive C: and the record as they were.
TEST_F(UninstallTest, UninstallIsRefusedWhileAnInstallationRuns)
{
    prepare({corvtest::SampleDisk1, corvtest::SampleDisk2});
    ASSERT_EQ(installUnattended({corvtest::SampleDisk1, corvtest::SampleDisk2}).exitCode, 0);
    const QStringList installed = driveC();
    // Another run holds the prefix's lock.
    auto lock = corvtest::holdRunLock(machine);
    // The lock is taken by another process, which needs a moment. Starting the uninstall earlier
    // could let it through.
    ASSERT_TRUE(corvtest::waitUntil([] { return corv::prefixRunLockHeld(); }, 20s, "flock holds the lock"));

    const ProgramRun refused = uninstall();
    EXPECT_EQ(refused.exitCode, 7);
    EXPECT_TRUE(refused.standardError.contains("another installation is running")) << refused.standardError.toStdString();
    EXPECT_EQ(refused.standardOutput, "corvsetup: an installation is running (exit status 7)\n");
    EXPECT_EQ(driveC(), installed);
    const ProgramRun forget = corvsetup("forget", {"1"});
    EXPECT_EQ(forget.exitCode, 7);
    EXPECT_EQ(forget.standardOutput, "corvsetup: an installation is running (exit status 7)\n");
    EXPECT_TRUE(QFileInfo::exists(machine.prefix() + "/installations/1"));
    // Ending the holder frees the lock before TearDown() and the removal of the machine.
    lock->kill();
    lock->waitForFinished();
}

TEST_F(UninstallTest, ListShowAndForgetReadTheRecords)
{
    prepare({corvtest::SampleDisk1, corvtest::SampleDisk2});
    ASSERT_EQ(installUnattended({corvtest::SampleDisk1, corvtest::SampleDisk2}).exitCode, 0);

    const ProgramRun tsv = corvsetup("list", {"--tsv"});
    const QStringList rows = tsv.standardOutput.trimmed().split('\n');
    ASSERT_EQ(rows.size(), 2) << tsv.standardOutput.toStdString();
    EXPECT_EQ(rows[0], "id\tdate\tdestination\tfiles\tgroup\toutcome");
    EXPECT_TRUE(rows[1].startsWith("1\t")) << rows[1].toStdString();
    // The date lies between the two parts that are checked; it differs from run to run and is left
    // out. The rest reads: destination, 7 files, group, and outcome with its status in brackets.
    EXPECT_TRUE(rows[1].endsWith("\t" + SampleDestination + "\t7\tCorvane\tcompleted (0)")) << rows[1].toStdString();

    const QJsonObject shown = QJsonDocument::fromJson(corvsetup("show", {"1", "--json"}).standardOutput.toUtf8()).object();
    EXPECT_EQ(shown["destination"].toString(), SampleDestination);
    // The default of -1 keeps a missing or non-numeric status from passing as 0, which means
    // completed.
    EXPECT_EQ(shown["status"].toInt(-1), 0);
    const QJsonArray written = shown["written"].toArray();
    // The size is checked before the loop because the loop indexes SampleFiles by the same
    // position. The record must list the files in that order, each with the hash of the bytes that
    // were shipped.
    ASSERT_EQ(written.size(), qsizetype(corvtest::SampleFiles.size()));
    for (qsizetype i = 0; i < written.size(); ++i) {
        const QByteArray bytes = corvtest::productFile(corvtest::SampleFiles[i].second);
        EXPECT_EQ(written[i]["path"].toString(), corvtest::SampleFiles[i].first);
        EXPECT_EQ(written[i]["size"].toInteger(), bytes.size());
        EXPECT_EQ(written[i]["sha256"].toString(),
                  QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    }
    EXPECT_EQ(shown["group_created"].toArray().size(), 3);

    // Status 2 covers both an id that is not recorded and a command without its id. These come
    // before the forget, which removes the record.
    EXPECT_EQ(corvsetup("show", {"9"}).exitCode, 2);
    EXPECT_EQ(corvsetup("uninstall", {}).exitCode, 2);
    EXPECT_EQ(corvsetup("forget", {"1"}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(machine.prefix() + "/installations/1"));
    EXPECT_TRUE(corvsetup("list", {}).standardOutput.contains("no installations recorded"));
    // The installed files stay: forgetting is not uninstalling.
    EXPECT_FALSE(host("c:\\windows\\corvane\\cal.exe").isEmpty());
}

// Like an installation, each record command ends with one outcome line, on
// standard output, or on standard error where standard output holds JSON
// or tab-separated data.
TEST_F(UninstallTest, RecordCommandsEndWithOneOutcomeLine)
{
    prepare({corvtest::SampleDisk1, corvtest::SampleDisk2});
    ASSERT_EQ(installUnattended({corvtest::SampleDisk1, corvtest::SampleDisk2}).exitCode, 0);
    // One command line, the status it must end with, the outcome text after "corvsetup: ", and the
    // stream that has to carry it.
    struct Case {
        QString command;
        QStringList arguments;
        int status;
        QString outcome;
        bool onStandardError;
    };
    // The cases share one installation and run in this order, so those that change it stand last:
    // uninstall, uninstall again, which still ends with 0, and then forget. A data option decides
    // the stream even when the command line is wrong: `list --json --tsv` reports on standard
    // error, `list --bogus` on standard output.
    const QList<Case> cases = {
        {"list", {}, 0, "listed (exit status 0)", false},
        {"list", {"--json"}, 0, "listed (exit status 0)", true},
        {"list", {"--bogus"}, 2, "wrong command (exit status 2); wrong command line", false},
        {"list", {"--json", "--tsv"}, 2, "wrong command (exit status 2); wrong command line", true},
        {"show", {"1"}, 0, "shown (exit status 0); installation 1", false},
        {"show", {"1", "--tsv"}, 0, "shown (exit status 0); installation 1", true},
        {"show", {"9"}, 2, "wrong command (exit status 2)", false},
        {"show", {}, 2, "wrong command (exit status 2); wrong command line", false},
        {"uninstall", {"9"}, 2, "wrong command (exit status 2)", false},
        {"uninstall", {"1", "--json"}, 2, "wrong command (exit status 2); wrong command line", true},
        {"forget", {"9"}, 2, "wrong command (exit status 2)", false},
        {"forget", {"1", "--last"}, 2, "wrong command (exit status 2); wrong command line", false},
        {"uninstall", {"1"}, 0, "uninstalled (exit status 0); installation 1", false},
        {"uninstall", {"--last"}, 0, "uninstalled (exit status 0); installation 1", false},
        {"forget", {"1"}, 0, "forgotten (exit status 0); installation 1 and its kept copies", false},
    };
    for (const Case& c : cases) {
        // The cases share the same checks, so a failure would not show which command it belongs to
        // without this.
        SCOPED_TRACE((c.command + ' ' + c.arguments.join(' ')).toStdString());
        const ProgramRun run = corvsetup(c.command, c.arguments);
        EXPECT_EQ(run.exitCode, c.status) << run.standardError.toStdString();
        const QString line = "corvsetup: " + c.outcome + "\n";
        const QString& carrier = c.onStandardError ? run.standardError : run.standardOutput;
        EXPECT_TRUE(carrier.endsWith(line)) << carrier.toStdString();
        // The outcome line must be the last line and also the only one of its kind on that stream.
        EXPECT_EQ(carrier.count("(exit status "), 1) << carrier.toStdString();
        if (c.onStandardError) {
            EXPECT_FALSE(run.standardOutput.contains("(exit status ")) << run.standardOutput.toStdString();
        }
    }
    // --help prints only itself.
    const ProgramRun help = corvsetup("list", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_FALSE(help.standardOutput.contains("(exit status ")) << help.standardOutput.toStdString();
}

// An id names one installation for the life of the prefix: forgetting a
// record, the newest included, does not free its id.
TEST_F(UninstallTest, AnIdIsNeverGivenTwice)
{
    prepare({corvtest::SampleDisk1, corvtest::SampleDisk2});
    const QStringList disks = {corvtest::SampleDisk1, corvtest::SampleDisk2};
    // Takes the last entry, so it relies on `list` giving the newest installation last. With no
    // records it gives an empty string, which equals none of the expected ids.
    auto newestId = [&] {
        const QJsonArray all = QJsonDocument::fromJson(corvsetup("list", {"--json"}).standardOutput.toUtf8()).array();
        return all.isEmpty() ? QString() : all.last()["id"].toString();
    };
    ASSERT_EQ(installUnattended(disks).exitCode, 0);
    EXPECT_EQ(newestId(), "1");
    ASSERT_EQ(corvsetup("forget", {"1"}).exitCode, 0);
    ASSERT_EQ(installUnattended(disks).exitCode, 0);
    EXPECT_EQ(newestId(), "2");
    // The highest id given is the user's alone, like the records.
    struct stat lastId {};
    ASSERT_EQ(::stat(QFile::encodeName(machine.prefix() + "/installations/last-id").constData(), &lastId), 0);
    // The mask drops the file type from st_mode and keeps the permission bits together with the
    // set-id and sticky bits, so 0600 must match exactly.
    EXPECT_EQ(lastId.st_mode & 07777, 0600u);
    const ProgramRun gone = corvsetup("show", {"1"});
    EXPECT_EQ(gone.exitCode, 2);
    EXPECT_TRUE(gone.standardError.contains("installation 1 is no longer recorded in " + machine.prefix() +
                                            ": its record was forgotten or removed"))
        << gone.standardError.toStdString();
    // If the number had been used again, this command would remove the files of the installation
    // that came later. It has to fail as an unknown id instead.
    EXPECT_EQ(corvsetup("uninstall", {"1"}).exitCode, 2);
    EXPECT_FALSE(host("c:\\windows\\corvane\\cal.exe").isEmpty()) << "uninstall 1 removed installation 2's files";

    // A prefix recorded before the highest id was kept: forgetting its
    // newest record keeps the id taken all the same.
    ASSERT_TRUE(QFile::remove(machine.prefix() + "/installations/last-id"));
    ASSERT_EQ(corvsetup("forget", {"2"}).exitCode, 0);
    ASSERT_EQ(installUnattended(disks).exitCode, 0);
    EXPECT_EQ(newestId(), "3");
    // A show of an id never given says only that it is not there.
    const ProgramRun never = corvsetup("show", {"4"});
    EXPECT_EQ(never.exitCode, 2);
    EXPECT_TRUE(never.standardError.contains("no installation 4 is recorded")) << never.standardError.toStdString();
}

// The machine's root directory contains its prefix, so using it as a disk would put the prefix and
// its records inside one of its own drives.
TEST_F(UninstallTest, ADriveThatHoldsThePrefixIsRefused)
{
    const ProgramRun run = corvsetup("insert", {machine.root()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.contains("a drive cannot hold the machine's prefix")) << run.standardError.toStdString();
}

TEST_F(UninstallTest, RecordCommandsOnAMissingPrefixSaySoAndMakeNone)
{
    const QString missing = machine.root() + "/no-such-prefix";
    // Calls the program directly because corvsetup() would add the prefix of the test's machine. A
    // command that merely reads must not create the directory it was asked to look in.
    const ProgramRun run = corvtest::runProgram(corvtest::binPath("corvsetup"), {"list", "--prefix", missing}, options());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.contains("there is no prefix " + missing)) << run.standardError.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));
}

} // namespace
