// Whole installations of the sample distribution, run as a child and driven
// as a user would: the installed bytes against the product files, the lines
// of the install window's list, the message boxes and the exit status.
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/qtprint.h"
#include "tests/support/smallfs.h"

#include "platform/base/errors.h"
#include "platform/machine/machine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <sys/statvfs.h>

#include <gtest/gtest.h>

using corvtest::AnswersUpToInstall;
using corvtest::CancelQuestion;
using corvtest::CancelYes;
using corvtest::DiskTwoPrompt;
using corvtest::FinalAnswerWithList;
using corvtest::insertDisk;
using corvtest::listLines;
using corvtest::productFile;
using corvtest::ProgramRun;
using corvtest::runSetup;
using corvtest::SampleFiles;
using corvtest::SetupRun;
using corvtest::SmallFileSystem;
using corvtest::StartWithoutGroup;
using corvtest::SuccessBox;
using corvtest::TempMachine;

namespace {

// The trailing backslash lets a test append a bare file name, as in Sys + "corvrt.dll". Paths in
// this form are what the log and the message boxes show; reading such a file from the test takes
// machine.hostPath first.
const QString Sys = "c:\\windows\\system\\";
// Started from drive A:, the window proposes the destination below the
// Windows directory.
const QString Dest = "c:\\windows\\corvane\\";

// Finds the first log line that contains the text anywhere, so a short text may match an earlier
// line than intended. Without a match the result is -1, which sorts before every real position: a
// caller comparing two positions has to rule that out first.
qsizetype logIndex(const SetupRun& run, const QString& text)
{
    for (qsizetype i = 0; i < run.log.size(); ++i)
        if (run.log[i].contains(text))
            return i;
    return -1;
}

// A machine with the sample's two disks copied into folders of their own,
// drive A: holding disk 1.
class Sample {
public:
    // The tests work on copies because some of them damage a disk: one removes corvane.hl_ from
    // disk 1, another rewrites needspace in its install.inf.
    Sample()
    {
        const corvtest::SampleDisks disks = corvtest::copySample(machine);
        disk1 = disks.disk1;
        disk2 = disks.disk2;
    }

    // Disk 1 goes back into drive A: before every run.
    SetupRun run(const QString& answers) const
    {
        // An earlier run may have left disk 2 in the drive, as install() does. Without this line a
        // second run on the same machine would begin with the wrong disk.
        machine.mapDrive('A', {disk1});
        // The last argument is the folder the program is started from. Starting on drive A: is
        // what makes the proposed destination match Dest.
        return runSetup(machine, "A:\\", answers, disk1);
    }

    // Yields a piece of the answer script and changes nothing by itself: the drive gets disk 2
    // when the running program reaches that step. Its place in the concatenated answers therefore
    // matters.
    QString insertDisk2() const { return insertDisk(disk2); }

    // A fresh installation from both disks, ending in success.
    SetupRun install() const { return run(StartWithoutGroup + insertDisk2() + FinalAnswerWithList); }

    // For a file that was not installed hostPath gives an empty string, so a test for absence asks
    // hostPath directly instead of comparing bytes read here.
    QByteArray installed(const QString& windowsPath) const { return machine.readFile(machine.hostPath(windowsPath)); }
    void overwrite(const QString& windowsPath, const QByteArray& bytes) const
    {
        // hostPath finds a file that is already there, so this works after an installation, not
        // before one. A fatal failure leaves just this function; the calling test goes on and
        // fails at its later checks.
        ASSERT_NO_FATAL_FAILURE(corvtest::writeFile(machine.hostPath(windowsPath), bytes)) << windowsPath.toStdString();
    }

    // Every installed file replaced by a short text naming it.
    void markInstalledFilesOld() const
    {
        // The text differs from the product's bytes and from that of the other files, for example
        // "old corvrt.dll". A later read thus tells a replaced file from one that was kept.
        for (const auto& [path, product] : SampleFiles)
            overwrite(path, "old " + product.toUtf8());
    }

    TempMachine machine;
    QString disk1, disk2;
};

// Keeps the order of the table. The tests compare the result with the window's list as a whole, so
// SampleFiles has to stand in the order in which the program installs the files.
QStringList pathsOf(const QList<std::pair<QString, QString>>& files)
{
    QStringList out;
    for (const auto& [path, product] : files)
        out << path;
    return out;
}

// The boxes and the list are compared as complete sequences, so an extra prompt, a repeated line
// or a changed order fails the test just as a missing one does.
TEST(InstallRun, AFreshInstallPutsEveryProductFileInPlaceAndListsIt)
{
    const Sample sample;

    const SetupRun run = sample.install();

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(corvtest::boxesAfterDisclaimer(run), (QStringList{DiskTwoPrompt, SuccessBox}));
    EXPECT_EQ(listLines(run), pathsOf(SampleFiles));
    for (const auto& [path, product] : SampleFiles)
        EXPECT_EQ(sample.installed(path), productFile(product)) << path.toStdString();
    // No group was asked for, so Program Manager is never spoken to.
    EXPECT_FALSE(run.logHas("DDE"));
    // The final message comes after the install window has gone.
    const qsizetype hidden = logIndex(run, "window hidden: Install");
    // A missing "window hidden" line would give -1 and pass the comparison below. A missing
    // message box needs no such guard, since no position is less than -1.
    ASSERT_GE(hidden, 0);
    EXPECT_LT(hidden, logIndex(run, "msgbox shown: type 64, title \"Install\""));
}

// The first installation merely provides files to be asked about. The answers follow the order of
// the file list, so a change to the sample's order also changes which file each click decides on.
TEST(InstallRun, ASecondInstallAsksAboutEachFileAndActsOnEveryAnswer)
{
    const Sample sample;
    ASSERT_EQ(sample.install().exitCode, 0);
    sample.markInstalledFilesOld();

    const SetupRun run = sample.run(StartWithoutGroup +
                                    "form Warn log Lbl_Warn\n"
                                    "form Warn click Cmd_Warn(0)\n" // corvrt.dll: Yes
                                    "form Warn click Cmd_Warn(2)\n" // corvane.exe: No
                                    "form Warn click Cmd_Warn(3)\n" // corvane.hlp: Cancel, then No
                                    "msgbox CANCEL??? -> No\n"
                                    "form Warn click Cmd_Warn(1)\n" // corvane.ico: Yes to All
                                    + sample.insertDisk2() + FinalAnswerWithList);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    // Seven files but four questions: corvrt.dll, corvane.exe, corvane.hlp and corvane.ico. Yes to
    // All at the fourth covers cal.exe, cal.ico and readme.txt. The count also shows that taking
    // back the Cancel at corvane.hlp does not bring that question up a second time.
    EXPECT_EQ(run.linesStartingWith("window shown: Warn").size(), 4);
    EXPECT_TRUE(run.logHas("control Warn.Lbl_Warn: \"File already exist!, would you like to overwrite it? " + Sys +
                           "corvrt.dll\""));
    EXPECT_EQ(corvtest::boxesAfterDisclaimer(run), (QStringList{CancelQuestion, DiskTwoPrompt, SuccessBox}));
    // Just the file answered with No is left out. corvane.hlp stays in the expected list and must
    // hold the new bytes below: Cancel followed by No lets that file be overwritten.
    QStringList expected = pathsOf(SampleFiles);
    expected.removeAll(Dest + "corvane.exe");
    EXPECT_EQ(listLines(run), expected);
    EXPECT_EQ(sample.installed(Dest + "corvane.exe"), "old corvane.exe");
    for (const auto& [path, product] : SampleFiles)
        if (product != "corvane.exe") {
            EXPECT_EQ(sample.installed(path), productFile(product)) << path.toStdString();
        }
}

// The first question is answered Yes so that one file is already replaced when the second is
// cancelled. The abort does not roll it back: corvrt.dll keeps the new bytes, while the others
// still hold their marker text.
TEST(InstallRun, CancelConfirmedAtAnOverwriteQuestionAbortsAndKeepsWhatIsThere)
{
    const Sample sample;
    ASSERT_EQ(sample.install().exitCode, 0);
    sample.markInstalledFilesOld();

    const SetupRun run = sample.run(StartWithoutGroup +
                                    "form Warn click Cmd_Warn(0)\n"
                                    "form Warn click Cmd_Warn(3)\n"
                                    "msgbox CANCEL??? -> Yes\n"
                                    "msgbox Install -> OK\n");

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 3) << run.standardError.toStdString();
    // Each entry reads type, title and text, separated by bars. Cancelling at an overwrite
    // question is followed by a message of its own, unlike a confirmed Cancel in the install
    // window, where the question is the last box.
    EXPECT_EQ(corvtest::boxesAfterDisclaimer(run), (QStringList{CancelQuestion, "64|Install|Installation aborted"}));
    EXPECT_EQ(sample.installed(Sys + "corvrt.dll"), productFile("corvrt.dll"));
    for (const auto& [path, product] : SampleFiles)
        if (product != "corvrt.dll") {
            EXPECT_EQ(sample.installed(path), "old " + product.toUtf8()) << path.toStdString();
        }
}

TEST(InstallRun, TheSecondDiskIsAskedForUntilItIsInTheDrive)
{
    const Sample sample;
    // This folder is not created, so mapping the drive to it stands for a drive without a disk.
    const QString noDisk = sample.machine.root() + "/no-disk-here";

    const SetupRun run = sample.run(StartWithoutGroup + "msgbox Another disk required! -> OK insert a " + noDisk +
                                    "\n"
                                    "msgbox Device error -> OK\n" +
                                    insertDisk(sample.disk1) + sample.insertDisk2() + FinalAnswerWithList);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    // Three prompts for three attempts: the absent folder adds the device error, disk 1 is
    // readable but the wrong disk and simply brings the prompt back, and disk 2 lets the copying
    // go on.
    EXPECT_EQ(corvtest::boxesAfterDisclaimer(run), (QStringList{DiskTwoPrompt, "48|Device error|There is no disk in drive a:", DiskTwoPrompt,
                                               DiskTwoPrompt, SuccessBox}));
    EXPECT_EQ(listLines(run), pathsOf(SampleFiles));
    for (const auto& [path, product] : SampleFiles)
        EXPECT_EQ(sample.installed(path), productFile(product)) << path.toStdString();
}

// corvane.hlp is third in the list, after corvrt.dll and corvane.exe. Taking its source away
// leaves two files before the failure to be kept and others after it that must not appear.
TEST(InstallRun, AMissingSourceFileEndsTheProgramAndKeepsTheFilesBeforeIt)
{
    const Sample sample;
    ASSERT_TRUE(QFile::remove(sample.disk1 + "/corvane.hl_"));

    const SetupRun run = sample.run(StartWithoutGroup + "msgbox Corvane.EXE Setup -> OK\n");

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 4) << run.standardError.toStdString();
    // The doubled backslashes make the expected text hold a backslash and an r, the way the log
    // spells a carriage return, rather than the control character itself.
    EXPECT_EQ(corvtest::boxesAfterDisclaimer(run),
              QStringList{"16|Corvane.EXE Setup|Warning, can not find a:\\corvane.hl_\\r\\rYour copy of Corvane may be "
                          "uncomplete or been modified.  Please get the latest update of this software from the Corvane "
                          "update area of your nearest bulletin board."});
    EXPECT_EQ(sample.installed(Sys + "corvrt.dll"), productFile("corvrt.dll"));
    EXPECT_EQ(sample.installed(Dest + "corvane.exe"), productFile("corvane.exe"));
    // An empty host path means that no such file exists. corvane.ico comes after the missing file,
    // so its absence shows that the copying stopped there instead of skipping one entry.
    EXPECT_TRUE(sample.machine.hostPath(Dest + "corvane.hlp").isEmpty());
    EXPECT_TRUE(sample.machine.hostPath(Dest + "corvane.ico").isEmpty());
}

// The word "first" at the end of the msgbox step has the next step carried out before the box is
// answered. Without it the second click would come after the prompt, when the run may be over.
TEST(InstallRun, StartPressedAgainDuringTheCopyingIsIgnored)
{
    const Sample sample;

    // Start is pressed while the disk prompt of the running installation is up.
    const SetupRun run = sample.run(StartWithoutGroup + "msgbox Another disk required! -> OK insert a " +
                                    sample.disk2 + " first\n" + "form Install click Cmd_Start\n" + FinalAnswerWithList);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    // One click comes from StartWithoutGroup, the other from the step above. This proves that the
    // second one was really made; otherwise the counts below would hold for an ordinary run too.
    EXPECT_EQ(run.linesStartingWith("driver: Install click Cmd_Start").size(), 2);
    EXPECT_EQ(run.linesStartingWith("file installed").size(), SampleFiles.size());
    EXPECT_EQ(run.linesStartingWith("directory created").size(), 1);
    // A second run would find files that the first had just installed and ask about overwriting
    // them, so the absence of this window is another sign that the click had no effect.
    EXPECT_FALSE(run.logHas("window shown: Warn"));
    EXPECT_EQ(corvtest::boxesAfterDisclaimer(run), (QStringList{DiskTwoPrompt, SuccessBox}));
    EXPECT_EQ(listLines(run), pathsOf(SampleFiles));
}

// Both lists have EndMark as their first entry, which gives zero files to copy. The run still
// creates the destination and reports success, and with nothing to fetch there is no disk prompt.
TEST(InstallRun, EmptyListsWithoutAGroupCreateTheDestinationAndSucceed)
{
    TempMachine machine;
    const QString disk = corvtest::oneDisk(machine, {{"install.inf", "[Def]\r\nprogramcapt=Empty\r\ndefdir=empty\r\ndefgroup=Empty Group\r\n"
                                  "[SystemFiles]\r\nfile 1=EndMark\r\n[Files]\r\nfile 1=EndMark\r\n"}});

    const SetupRun run = runSetup(machine, "A:\\", StartWithoutGroup + FinalAnswerWithList, disk);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(corvtest::boxesAfterDisclaimer(run), QStringList{SuccessBox});
    EXPECT_TRUE(run.logHas("control Install.List1: 0 lines"));
    EXPECT_TRUE(QFileInfo(machine.driveC() + "/WINDOWS/empty").isDir());
    EXPECT_FALSE(run.logHas("DDE"));
}

// Drive A: is mapped to the folder above DIST, so everything on the disk, including the marker
// that identifies disk 2, lies one level below the drive's root. Looking for the marker in the
// root would bring the disk prompt up again and again.
TEST(InstallRun, ASourceBelowTheRootBecomesTheCurrentDirectoryWhereDiskMarkersAreFound)
{
    const Sample sample;
    const QString root1 = sample.machine.root() + "/root1";
    const QString root2 = sample.machine.root() + "/root2";
    corvtest::copyFolder(sample.disk1, root1 + "/DIST");
    corvtest::copyFolder(sample.disk2, root2 + "/DIST");
    sample.machine.mapDrive('A', {root1});

    const SetupRun run = runSetup(sample.machine, "A:\\DIST\\",
                                  StartWithoutGroup + insertDisk(root2) +
                                      FinalAnswerWithList,
                                  root1);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(corvtest::boxesAfterDisclaimer(run), (QStringList{DiskTwoPrompt, SuccessBox}));
    EXPECT_EQ(listLines(run), pathsOf(SampleFiles));
    // The source path is logged in lower case although the command line gave it in capitals.
    EXPECT_TRUE(run.logHas("file installed: a:\\dist\\cal.ex_ -> " + Dest + "cal.exe"));
}

// Drive C: on a small file system, filled so that the files before cal.exe
// fit, cal.exe does not, and the two small ones after it fit again. An older
// cal.exe is already there and the user agrees to overwrite it.
TEST(InstallRun, ADiskFullInTheMiddleKeepsTheOldFileAndReportsTheIncompleteInstallation)
{
    Sample sample;
    SmallFileSystem driveC(1024 * 1024);
    if (!driveC.mounted())
        GTEST_SKIP() << driveC.reason().toStdString();
    // The folders and the old cal.exe are made before the free space is measured. Made later, they
    // would take blocks that the calculation below has promised to the product files.
    QDir(driveC.path()).mkpath("WINDOWS/SYSTEM");
    QDir(driveC.path()).mkpath("WINDOWS/corvane");
    sample.machine.mapDrive('C', {driveC.path()});
    // The small file system has a path of its own, so it is converted into one relative to the
    // machine's root, which is the form makeFolder is given here.
    sample.machine.makeFolder(QDir(sample.machine.root()).relativeFilePath(driveC.path() + "/WINDOWS/corvane"),
                              {{"cal.exe", "old cal.exe"}});

    struct statvfs fs {};
    ASSERT_EQ(::statvfs(QFile::encodeName(driveC.path()).constData(), &fs), 0);
    const std::uint64_t block = fs.f_frsize;
    // Rounds up to whole blocks, since a file occupies its last block entirely. With blocks of
    // 4096 bytes a file of 5000 bytes needs (5000 + 4095) / 4096 = 2 blocks.
    auto blocksFor = [&](const QString& product) { return (productFile(product).size() + block - 1) / block; };
    const std::uint64_t before = blocksFor("corvrt.dll") + blocksFor("corvane.exe") + blocksFor("corvane.hlp") +
                                 blocksFor("corvane.ico");
    const std::uint64_t after = blocksFor("cal.ico") + blocksFor("readme.txt");
    // Once the first four files are in place, exactly "after" blocks are free. cal.exe must need
    // more than that to fail, while cal.ico and readme.txt then fit exactly. If the sample files
    // change in size, this stops the test before it can mislead.
    ASSERT_LT(after, std::uint64_t(blocksFor("cal.exe")));
    const std::uint64_t wanted = (before + after) * block;
    {
        // The inner scope closes the file, which writes out what QFile still buffers. The free
        // space checked afterwards then includes the whole filler, and the file stays to occupy
        // the room.
        QFile filler(driveC.path() + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        // Guards the subtraction in the next statement: with less free space than wanted, the
        // difference would not be a usable size.
        ASSERT_GE(driveC.freeBytes(), wanted);
        filler.write(QByteArray(qsizetype(driveC.freeBytes() - wanted), 'f'));
    }
    ASSERT_EQ(driveC.freeBytes(), wanted);
    // The script asks for no more than is free, so the check lets it run.
    const QString script = sample.disk1 + "/install.inf";
    const QByteArray text = corvtest::readFile(script);
    // replace() does nothing when it finds no match, so a changed sample script would keep its own
    // requirement unnoticed.
    ASSERT_TRUE(text.contains("needspace=150000")) << text.toStdString();
    corvtest::writeFile(script, QByteArray(text).replace("needspace=150000",
                                                         "needspace=" + QByteArray::number(qulonglong(wanted))));

    // cal.exe is the one file already present, so one overwrite answer is enough. "first" on the
    // last box has List1 logged while the final message is still up.
    const SetupRun run = sample.run(StartWithoutGroup + sample.insertDisk2() +
                                    "form Warn click Cmd_Warn(0)\n"
                                    "msgbox Corvane.EXE Setup -> OK\n"
                                    "msgbox Install -> OK first\n"
                                    "form Install log List1\n");

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 5) << run.standardError.toStdString();
    const QStringList boxes = corvtest::boxesAfterDisclaimer(run);
    ASSERT_EQ(boxes.size(), 3) << run.log.join('\n').toStdString();
    EXPECT_EQ(boxes[0], DiskTwoPrompt);
    // The failure names the file, its source and the reason.
    EXPECT_TRUE(boxes[1].startsWith("16|Corvane.EXE Setup|The file " + Dest + "cal.exe could not be installed from "
                                    "a:\\cal.ex_: ")) << boxes[1].toStdString();
    EXPECT_TRUE(boxes[1].contains("disk full")) << boxes[1].toStdString();
    // The closing box is of type 16 instead of the 64 used for success and counts the failures. A
    // full disk thus lets the run go on to the end, whereas a missing source file ends it on the
    // spot.
    EXPECT_EQ(boxes[2], "16|Install|The installation is incomplete: 1 file could not be installed.");
    QStringList expected = pathsOf(SampleFiles);
    expected.removeAll(Dest + "cal.exe");
    EXPECT_EQ(listLines(run), expected);
    EXPECT_EQ(sample.installed(Dest + "cal.exe"), "old cal.exe");
    for (const auto& [path, product] : SampleFiles)
        if (product != "cal.exe") {
            EXPECT_EQ(sample.installed(path), productFile(product)) << path.toStdString();
        }
    QStringList leftOver;
    // The loop header has no advancing part because it.next() inside the condition moves on.
    // Comparing in capitals finds a temporary file whatever the case of its extension.
    for (QDirIterator it(driveC.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        if (const QString file = it.next(); file.toUpper().endsWith(".TMP"))
            leftOver << file;
    EXPECT_TRUE(leftOver.isEmpty()) << leftOver.join(' ').toStdString();
}

// corvsetup as a user types it.
ProgramRun runCorvsetup(const QStringList& arguments)
{
    return corvtest::runProgram(corvtest::binPath("corvsetup"), arguments, {}, 60000);
}

// The command runs as a process of its own, so the new mapping has to be stored under the prefix.
// Booting the machine of this process from the same prefix reads it back, and the exact list shows
// that disk 2 replaced disk 1 instead of joining it.
TEST(Launcher, InsertMapsDriveAToTheFoldersGiven)
{
    const Sample sample;

    const ProgramRun run = runCorvsetup({"insert", "--prefix", sample.machine.prefix(), sample.disk2});

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    corv::Machine::instance().boot(sample.machine.prefix());
    EXPECT_EQ(corv::Machine::instance().driveFolders('A'), QStringList{sample.disk2});
    EXPECT_TRUE(run.standardOutput.contains(sample.disk2));
}

TEST(Launcher, AMissingFolderIsRefusedWithItsName)
{
    const Sample sample;
    const QString missing = sample.machine.root() + "/no-such-disk";

    // Both forms are tried: starting an installation from a folder, and changing the disk with
    // "insert". Either must check the folder before it touches the drive.
    for (const QStringList& arguments : {QStringList{"--prefix", sample.machine.prefix(), missing},
                                         QStringList{"insert", "--prefix", sample.machine.prefix(), missing}}) {
        const ProgramRun run = runCorvsetup(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.standardError.contains("no such folder: " + missing)) << run.standardError.toStdString();
    }
    // Booted after both attempts, so a mapping changed by either of them would show. Disk 1 is
    // still there from the constructor of Sample.
    corv::Machine::instance().boot(sample.machine.prefix());
    EXPECT_EQ(corv::Machine::instance().driveFolders('A'), QStringList{sample.disk1});
}

} // namespace

namespace {

// Cancel pressed while a long list is being copied: the copy loop lets the
// click through between files, the question comes, and Yes ends the program
// before the list is done.
TEST(InstallRun, CancelPressedDuringTheCopyingStopsItBeforeTheEnd)
{
    TempMachine machine;
    // The number is large so that the click arrives well before the last file. With a short list
    // the copying could be over first, and the check on the installed count would fail.
    constexpr int Files = 3000;
    // The file named 2 is the marker by which the program recognises the second disk.
    QMap<QString, QByteArray> second{{"2", ""}};
    QByteArray script = "[Def]\r\ndefdir=many\r\n[Files]\r\nfile 1=first.txt,first.txt,1\r\n";
    for (int i = 0; i < Files; ++i) {
        const QString name = QString("f%1.txt").arg(i, 4, 10, QChar('0'));
        second.insert(name, name.toUtf8());
        // The numbering starts at 2 because first.txt is file 1. For i = 0 the line is "file
        // 2=f0000.txt,f0000.txt,2", and for i = 2999 it is "file 3001=f2999.txt,f2999.txt,2"; the
        // last field is the disk.
        script += QString("file %1=%2,%2,2\r\n").arg(i + 2).arg(name).toUtf8();
    }
    const QStringList disks = corvtest::writeDisks(machine, {{{"install.inf", script}, {"first.txt", "1"}}, second});
    const QString disk1 = disks[0], disk2 = disks[1];

    // "then" puts the click after the prompt has been answered, when the copying from disk 2 is
    // under way. With "first" it would fall while the prompt is still open.
    const SetupRun run = runSetup(machine, "A:\\",
                                  StartWithoutGroup + "msgbox Another disk required! -> OK insert a " + disk2 +
                                      " then\nform Install click Cmd_Cancel\n" + CancelYes,
                                  disk1);
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, int(corv::ExitStatus::Cancelled)) << run.standardError.toStdString();
    EXPECT_EQ(run.lastBox(), CancelQuestion);
    const qsizetype installed = run.linesStartingWith("file installed: ").size();
    // first.txt comes from disk 1, before the prompt, so at least one file is installed however
    // early the click is handled. The full list would be 3001 files.
    EXPECT_GE(installed, 1);
    EXPECT_LT(installed, Files + 1) << "the click waited for the end of the list";
}

} // namespace
