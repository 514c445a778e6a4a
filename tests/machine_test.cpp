// The emulated machine over real folders: drives, current directories, names
// matched without regard to case, and the errors of the file-system calls.
#include "tests/support/errors.h"
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

#include "platform/base/errors.h"
#include "platform/machine/filestamp.h"
#include "platform/machine/machine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QStorageInfo>
#include <ctime>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

using corv::Machine;
using corvtest::TempMachine;

namespace {

using corvtest::errorOf;

using corvtest::treeOf;

// True once the last change of `hostPath` lies further back than the time
// in which the machine distrusts a file's stamp.
bool settled(const QString& hostPath)
{
    // A false result covers three things: the file is missing, the clock cannot be read, or the
    // change is too recent. Callers poll it, so a passing failure only costs another round.
    struct stat status {};
    timespec now{};
    if (::stat(QFile::encodeName(hostPath).constData(), &status) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    // Nanoseconds between `t` and now. The second term may be negative and still add up: from 9 s
    // 900 ns to 10 s 100 ns gives 1,000,000,000 - 800 = 999,999,200. The 64-bit type is needed, as
    // seconds times a thousand million soon overflow 32 bits.
    const auto since = [&](const timespec& t) {
        return (qint64(now.tv_sec) - t.tv_sec) * 1'000'000'000 + (now.tv_nsec - t.tv_nsec);
    };
    // Both stamps have to be old. The content's time can be set by a program, while the status
    // time also moves on a change of mode or name.
    return since(status.st_mtim) > corv::RacyNanoseconds && since(status.st_ctim) > corv::RacyNanoseconds;
}

// Gives each test new host folders with a C: and an A: drive, while the Machine behind them is the
// one instance of the process. A test changes the drive map through the temporary machine and asks
// its questions of that instance.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Names are stored in mixed case on purpose. The host may tell ReadMe.TXT from README.TXT,
        // so a look-up in another case succeeds only if the machine itself ignores case.
        machine.makeFolder("prefix/drive_c", {{"ReadMe.TXT", "c"}, {"Apps/Cal.exe", "cal"}, {"Apps/Deep/x.dat", "x"}});
        diskA = machine.makeFolder("diskA", {{"install.inf", "a"}, {"Sub/file.txt", "a-sub"}});
        machine.mapDrive('A', {diskA});
    }
    Machine& m = Machine::instance();
    TempMachine machine;
    QString diskA;
};

TEST_F(MachineTest, DriveLetterAndSlashesAreAccepted)
{
    EXPECT_EQ(m.find("c:/apps/cal.exe"), machine.driveC() + "/Apps/Cal.exe");
    EXPECT_EQ(m.find("C:\\APPS\\CAL.EXE"), machine.driveC() + "/Apps/Cal.exe");
    // parse works on the text alone: it puts the drive letter in upper case and turns slashes
    // round, but keeps the names as typed. find, above, returns them as stored on the host.
    EXPECT_EQ(m.parse("a:/sub\\file.txt").text(), "A:\\sub\\file.txt");
}

TEST_F(MachineTest, PathWithoutDriveUsesTheCurrentDrive)
{
    EXPECT_EQ(m.currentDrive(), 'C');
    // A leading backslash without a letter means the root of the current drive, so the same form
    // leads to A: after the change of drive below.
    EXPECT_EQ(m.find("\\ReadMe.txt"), machine.driveC() + "/ReadMe.TXT");
    m.changeDrive('a');
    EXPECT_EQ(m.currentDrive(), 'A');
    EXPECT_EQ(m.find("\\install.inf"), diskA + "/install.inf");
}

TEST_F(MachineTest, RelativePathUsesTheDrivesCurrentDirectory)
{
    m.changeDirectory("C:\\apps");
    EXPECT_EQ(m.find("cal.exe"), machine.driveC() + "/Apps/Cal.exe");
    // A letter without a backslash after it is relative to that drive's own directory: C:\apps and
    // deep\x.dat give Apps/Deep/x.dat.
    EXPECT_EQ(m.find("C:deep\\x.dat"), machine.driveC() + "/Apps/Deep/x.dat");
    EXPECT_EQ(m.find("..\\readme.txt"), machine.driveC() + "/ReadMe.TXT");
    // The dots are resolved in order: deep is entered and left again, which leads back to Apps.
    EXPECT_EQ(m.find(".\\deep\\..\\cal.exe"), machine.driveC() + "/Apps/Cal.exe");
}

TEST_F(MachineTest, EachDriveKeepsItsOwnCurrentDirectory)
{
    m.changeDirectory("C:\\apps\\deep");
    m.changeDirectory("A:\\sub");
    EXPECT_EQ(m.currentDrive(), 'C') << "changing directory on A: must not change the current drive";
    // Compared in upper case, because the test leaves open whether the directory is reported as
    // typed or as stored.
    EXPECT_EQ(m.currentDirectory('C').toUpper(), "C:\\APPS\\DEEP");
    EXPECT_EQ(m.currentDirectory('a').toUpper(), "A:\\SUB");
    // Uses A:'s own directory while C: is still the current drive; the line after it shows that
    // C:'s is untouched.
    EXPECT_EQ(m.find("a:file.txt"), diskA + "/Sub/file.txt");
    EXPECT_EQ(m.find("x.dat"), machine.driveC() + "/Apps/Deep/x.dat");
    m.changeDrive('A');
    EXPECT_EQ(m.find("file.txt"), diskA + "/Sub/file.txt");
    EXPECT_EQ(m.currentDirectory('C').toUpper(), "C:\\APPS\\DEEP");
}

TEST_F(MachineTest, DotDotNeverClimbsAboveTheRoot)
{
    // Step by step: two ".." at the root stay at the root, apps is entered and left, the next ".."
    // again stays, and x is added, which gives C:\x.
    EXPECT_EQ(m.parse("C:\\..\\..\\apps\\..\\..\\x").text(), "C:\\x");
    m.changeDirectory("C:\\apps");
    // From C:\apps the first ".." reaches the root and the other two have no further effect.
    EXPECT_EQ(m.parse("..\\..\\..\\readme.txt").text(), "C:\\readme.txt");
    EXPECT_EQ(m.currentDirectory('C').toUpper(), "C:\\APPS");
}

TEST_F(MachineTest, DotDotReadsAndCreatesNothingOutsideTheMappedFolder)
{
    // drives.ini lies beside drive_c, the temporary folder above both.
    machine.makeFolder("outside", {{"secret.txt", "s"}});
    // Eight levels, more than lie between the mapped folders and the temporary root. Without the
    // stop at the drive's root these paths would reach files that do exist.
    const QString climb = "..\\..\\..\\..\\..\\..\\..\\..\\";
    const QStringList before = treeOf(machine.root());

    EXPECT_FALSE(m.find("C:\\" + climb + "drives.ini").has_value());
    EXPECT_FALSE(m.find("C:\\" + climb + "outside\\secret.txt").has_value());
    EXPECT_FALSE(m.find("A:\\" + climb + "prefix\\drives.ini").has_value());
    EXPECT_EQ(m.findFile("C:\\" + climb + "*.ini"), "");
    // No backslash follows the letter, so this climb starts from A:'s current directory and not
    // from its root.
    EXPECT_EQ(m.findFile("A:" + climb + "outside\\*"), "");
    EXPECT_EQ(errorOf([&] { m.changeDirectory("C:\\" + climb + "outside"); }), corv::ErrPathNotFound);

    // Allowed, but held at the root: the folder is made as C:\escaped, inside drive_c.
    m.makeDirectory("C:\\" + climb + "escaped");
    // Only works out where a file would go and creates nothing, which is why escaped.txt does not
    // appear in the later tree.
    const QString written = m.hostPathForWrite("A:" + climb + climb + "escaped.txt");
    EXPECT_EQ(written, diskA + "/escaped.txt");

    QStringList after = treeOf(machine.root());
    // The one expected new entry is taken out. Whatever else had been created anywhere under the
    // temporary root would make the two lists differ.
    after.removeOne("prefix/drive_c/escaped");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(QFileInfo(machine.driveC() + "/escaped").isDir());
}

TEST_F(MachineTest, NamesMatchWithoutRegardToCaseAndSearchesReturnTheStoredName)
{
    EXPECT_EQ(m.find("c:\\readme.txt"), machine.driveC() + "/ReadMe.TXT");
    EXPECT_EQ(m.find("c:\\APPS\\deep\\X.DAT"), machine.driveC() + "/Apps/Deep/x.dat");
    // A search gives only the stored name, without its folder, whereas find gives the full host
    // path.
    EXPECT_EQ(m.findFile("c:\\README.TXT"), "ReadMe.TXT");
    EXPECT_EQ(m.findFile("C:\\apps\\CAL.EXE"), "Cal.exe");
}

TEST_F(MachineTest, NewNamesAreCreatedAsGivenAndExistingOnesReused)
{
    m.makeDirectory("C:\\NewDir");
    EXPECT_TRUE(QFileInfo(machine.driveC() + "/NewDir").isDir());
    // The two parts are treated differently: newdir exists and is taken as stored, MyFile.Txt does
    // not and keeps the case given.
    EXPECT_EQ(m.hostPathForWrite("C:\\newdir\\MyFile.Txt"), machine.driveC() + "/NewDir/MyFile.Txt");
    // Returning the stored name keeps a write from creating a second file that differs only in
    // case, which the machine could not tell apart.
    EXPECT_EQ(m.hostPathForWrite("C:\\README.txt"), machine.driveC() + "/ReadMe.TXT");
}

TEST_F(MachineTest, DriveOfSeveralFoldersFindsTheFirstMatch)
{
    // The same name lies in both folders in different case, so the result shows that the order of
    // the folders decides and not the closer spelling.
    const QString disk1 = machine.makeFolder("disk1", {{"install.inf", "1"}, {"both.txt", "1"}});
    const QString disk2 = machine.makeFolder("disk2", {{"2", ""}, {"BOTH.TXT", "2"}, {"Only2/f.dat", "2"}});
    machine.mapDrive('A', {disk1, disk2});
    EXPECT_EQ(m.find("A:\\both.txt"), disk1 + "/both.txt");
    EXPECT_EQ(m.find("A:\\2"), disk2 + "/2");
    EXPECT_EQ(m.findFile("A:\\2"), "2");
    EXPECT_EQ(m.findFile("A:\\only2\\*.dat"), "f.dat");
    // This folder exists only in the second of the two, yet it can become the current directory,
    // and a relative look-up from there finds its file.
    m.changeDirectory("A:\\only2");
    EXPECT_EQ(m.find("A:f.dat"), disk2 + "/Only2/f.dat");
}

TEST_F(MachineTest, DriveWhoseFirstFolderIsMissingUsesTheNext)
{
    const QString disk2 = machine.makeFolder("disk2", {{"2", ""}});
    // One missing folder does not make the drive unready as long as another of its folders is
    // there.
    machine.mapDrive('A', {machine.root() + "/missing", disk2});
    EXPECT_EQ(m.findFile("A:\\2"), "2");
    EXPECT_EQ(m.freeBytes(1) > 0, true);
}

TEST_F(MachineTest, UnmappedLetterIsDeviceUnavailable)
{
    // Each kind of call has to report the same error. Wrapping them as functions lets one loop
    // check them all.
    const std::function<void()> calls[] = {
        [&] { m.find("Q:\\x"); },
        [&] { m.findFile("Q:\\*.*"); },
        [&] { m.changeDirectory("Q:\\"); },
        [&] { m.makeDirectory("Q:\\new"); },
        [&] { m.changeDrive('Q'); },
        [&] { m.currentDirectory('Q'); },
        [&] { m.hostPathForWrite("Q:\\x"); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(errorOf(call), corv::ErrDeviceUnavailable);
    // The failed change to Q: must not have moved the current drive.
    EXPECT_EQ(m.currentDrive(), 'C');
}

TEST_F(MachineTest, MappedFolderMissingIsDiskNotReady)
{
    // The letter is mapped but its folder is absent, like a drive without a disk. That is a
    // different error from a letter with no mapping at all.
    machine.mapDrive('B', {machine.root() + "/no-disk"});
    const std::function<void()> calls[] = {
        [&] { m.find("B:\\x"); },
        [&] { m.findFile("B:\\*.*"); },
        [&] { m.changeDirectory("B:\\"); },
        [&] { m.makeDirectory("B:\\new"); },
        [&] { m.changeDrive('b'); },
        [&] { m.currentDirectory('B'); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(errorOf(call), corv::ErrDiskNotReady);
    // makeDirectory was among the calls and must not have created the drive's missing folder on
    // the way to the new one.
    EXPECT_FALSE(QFileInfo::exists(machine.root() + "/no-disk"));
    EXPECT_EQ(m.currentDrive(), 'C');
}

TEST_F(MachineTest, DiskInsertedByRewritingTheDrivesLineIsSeenAtOnce)
{
    machine.mapDrive('B', {machine.root() + "/no-disk"});
    // This failed look-up comes first on purpose: the same search below would fail again if the
    // machine remembered the outcome.
    ASSERT_EQ(errorOf([&] { m.findFile("B:\\*.*"); }), corv::ErrDiskNotReady);
    const QString disk = machine.makeFolder("floppy", {{"f.txt", ""}});
    m.mapDrive('B', {disk});
    EXPECT_EQ(m.findFile("B:\\*.*"), "f.txt");
}

TEST_F(MachineTest, DiskChangedTwiceInARowIsSeenEachTime)
{
    const QString disk1 = machine.makeFolder("disk1", {{"1", ""}});
    const QString disk2 = machine.makeFolder("disk2", {{"2", ""}});
    // The changes follow each other at once, quite possibly within one tick of the file's time
    // stamp, so a map cached by its time alone could be out of date. Many rounds make such a miss
    // likely to show.
    for (int i = 0; i < 20; ++i) {
        m.mapDrive('B', {disk1});
        ASSERT_EQ(m.findFile("B:\\*"), "1") << "round " << i;
        m.mapDrive('B', {disk2});
        ASSERT_EQ(m.findFile("B:\\*"), "2") << "round " << i;
    }
}

// A drive map written by hand, with its header spelt as the profile rules
// allow: mapping a drive rewrites the line those rules read, so the disk
// put into the drive is the one seen.
TEST_F(MachineTest, MappingADriveRewritesTheLineTheMapIsReadBy)
{
    const QString disk1 = machine.makeFolder("diskX", {{"1", ""}});
    const QString disk2 = machine.makeFolder("diskY", {{"2", ""}});
    // Blanks inside the brackets, a remark behind the header, an indented key in upper case and a
    // second section with the same key: a writer looking only for "[Drives]" and "b=" would miss
    // the right line or change the wrong one.
    corvtest::writeFile(m.drivesIniPath(), ("; by hand\n[ drives ] ; the machine\n  B = " + disk1 + "\nc=" +
                                            machine.driveC() + "\n[Other]\nb=elsewhere\n").toUtf8());
    // Shows that the reader accepts this spelling before the writer is tested on it.
    ASSERT_EQ(m.findFile("B:\\*"), "1");

    m.mapDrive('B', {disk2});

    EXPECT_EQ(m.findFile("B:\\*"), "2");
    const QByteArray ini = corvtest::readFile(m.drivesIniPath());
    // The handwritten line, "  B = ", does not match this pattern, so a count of two means that it
    // was replaced and that no further line was added.
    EXPECT_EQ(ini.count("\nb="), 2) << ini.toStdString(); // this one and [Other]'s
    EXPECT_FALSE(ini.contains(disk1.toUtf8())) << ini.toStdString();
}

// As `corvsetup insert` from another terminal does: drives.ini rewritten in
// place by another writer, with as many bytes, at once after a look-up.
TEST_F(MachineTest, DrivesIniRewrittenInPlaceByAnotherWriterIsSeenAtTheNextLookUp)
{
    // The two names are equally long, so every version of the file has the same number of bytes
    // and its size cannot give the change away.
    const QString disk1 = machine.makeFolder("diskX", {{"1", ""}});
    const QString disk2 = machine.makeFolder("diskY", {{"2", ""}});
    for (int i = 0; i < 20; ++i) {
        for (const auto& [disk, marker] : {std::pair{disk1, "1"}, std::pair{disk2, "2"}}) {
            // Rounds 0, 5, 10 and 15 let the file grow old before each rewrite, the others rewrite
            // it at once. This covers a change to a map of long standing as well as one to a map
            // just written.
            if (i % 5 == 0) { // past the time a fresh change is distrusted
                ASSERT_TRUE(corvtest::waitUntil([&] { return settled(m.drivesIniPath()); }, 5s,
                                                "drives.ini's last change is older than RacyNanoseconds"));
            }
            // Opening with Truncate keeps the same file on the host, unlike replacing it by a new
            // one, so its identity does not change either.
            QFile ini(m.drivesIniPath());
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(("[Drives]\nc=" + machine.driveC() + "\nb=" + disk + "\n").toUtf8());
            ini.close();
            ASSERT_EQ(m.findFile("B:\\*"), marker) << "round " << i;
        }
    }
}

// A disk's marker file put in place by the user while the program looks for
// it, and taken away again: each look-up sees the folder as it is.
TEST_F(MachineTest, AFileAddedOrRemovedByAnotherWriterIsSeenAtTheNextLookUp)
{
    for (int i = 0; i < 20; ++i) {
        // From the second round on, this also checks that the removal at the end of the round
        // before has been noticed.
        ASSERT_EQ(m.findFile("A:\\2"), "") << "round " << i;
        QFile marker(diskA + "/2");
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.close();
        ASSERT_EQ(m.findFile("A:\\2"), "2") << "round " << i;
        ASSERT_TRUE(QFile::remove(diskA + "/2"));
    }
}

TEST_F(MachineTest, MakeDirectoryCreatesOneLevel)
{
    // The parent has to exist: neither the missing folder nor the one below it is created.
    EXPECT_EQ(errorOf([&] { m.makeDirectory("C:\\missing\\new"); }), corv::ErrPathNotFound);
    EXPECT_FALSE(QFileInfo::exists(machine.driveC() + "/missing"));
    // A name already taken gives another error than a missing parent, whether it belongs to a
    // folder, to a file or to the root.
    EXPECT_EQ(errorOf([&] { m.makeDirectory("C:\\apps"); }), corv::ErrPathFileAccess);
    EXPECT_EQ(errorOf([&] { m.makeDirectory("C:\\readme.txt"); }), corv::ErrPathFileAccess);
    EXPECT_EQ(errorOf([&] { m.makeDirectory("C:\\"); }), corv::ErrPathFileAccess);
    // errorOf gives 0 when the call raises no error.
    EXPECT_EQ(errorOf([&] { m.makeDirectory("c:\\apps\\deep\\new"); }), 0);
    EXPECT_TRUE(QFileInfo(machine.driveC() + "/Apps/Deep/new").isDir());
}

TEST_F(MachineTest, ChangeDirectoryToAMissingFolderIsPathNotFound)
{
    m.changeDirectory("C:\\apps");
    EXPECT_EQ(errorOf([&] { m.changeDirectory("C:\\nothere"); }), corv::ErrPathNotFound);
    // A file of that name is no directory, so it is reported like a missing one.
    EXPECT_EQ(errorOf([&] { m.changeDirectory("C:\\readme.txt"); }), corv::ErrPathNotFound);
    EXPECT_EQ(m.currentDirectory('C').toUpper(), "C:\\APPS");
}

TEST_F(MachineTest, FindFileWithWildcards)
{
    // An empty result means that nothing was found, and a missing folder gives the same instead of
    // an error. Folders are not found: A:\sub gives nothing, and C:\apps\*.* gives Cal.exe
    // although Deep lies beside it. Seven question marks fit the seven letters of "install", two
    // do not. *.txt does not look into Sub.
    const struct {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"A:\\*.inf", "install.inf"}, {"A:\\INSTALL.*", "install.inf"}, {"A:\\???????.inf", "install.inf"},
        {"A:\\??.inf", ""},           {"A:\\sub\\*", "file.txt"},       {"A:\\*.txt", ""},
        {"A:\\nodir\\*.*", ""},       {"A:\\sub", ""},                  {"C:\\apps\\*.*", "Cal.exe"},
        {"A:\\", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.findFile(c.pattern), c.expected) << c.pattern;
}

TEST_F(MachineTest, WindowsAndSystemDirectoriesAreCreatedOnFirstUseInUpperCase)
{
    // Makes sure that the next call is really the first use; the Windows folder and the one inside
    // it then come from that single call.
    ASSERT_FALSE(QFileInfo::exists(machine.driveC() + "/WINDOWS"));
    EXPECT_EQ(m.systemDirectory(), "C:\\WINDOWS\\SYSTEM");
    EXPECT_TRUE(QFileInfo(machine.driveC() + "/WINDOWS/SYSTEM").isDir());
    EXPECT_EQ(m.windowsDirectory(), "C:\\WINDOWS");
}

TEST_F(MachineTest, WindowsDirectoryStoredInLowerCaseIsReused)
{
    // The reported path stays in upper case even though the host folder is in lower case, and the
    // tree shows that no second pair of folders was made beside it.
    QDir().mkpath(machine.driveC() + "/windows/system");
    EXPECT_EQ(m.windowsDirectory(), "C:\\WINDOWS");
    EXPECT_EQ(m.systemDirectory(), "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(treeOf(machine.driveC()).filter("windows", Qt::CaseInsensitive),
              (QStringList{"windows", "windows/system"}));
}

TEST_F(MachineTest, FreeBytesOfDrivesThatCannotBeRead)
{
    machine.mapDrive('B', {machine.root() + "/no-disk"});
    // Drives are numbered from A: = 1, so 2 is B: and 17 is Q:. The result -1 keeps "cannot be
    // read" apart from 0, a full disk.
    EXPECT_EQ(m.freeBytes(2), -1) << "no disk in B:";
    EXPECT_EQ(m.freeBytes(17), -1) << "Q: is not mapped";
}

TEST_F(MachineTest, FreeBytesOfANumberNamingNoLetterAreTheCurrentDrives)
{
    // With C: current this is 67 - 65 + 1 = 3. Numbers outside 1 to 26 stand for no letter, 0 and
    // negative ones included, and are taken as the current drive.
    const int current = m.currentDrive().unicode() - 'A' + 1;
    for (int number : {0, -1, -4, 27, 1000})
        EXPECT_EQ(m.freeBytes(number), m.freeBytes(current)) << number;
}

TEST_F(MachineTest, FreeBytesAreCappedAtTheLargest32BitNumber)
{
    // The limit can be seen only on a disk with more free space than it allows, hence the skip. A:
    // and C: both lie in the temporary folder, so one measurement serves for the two checks.
    const qint64 available = QStorageInfo(machine.driveC()).bytesAvailable();
    if (available <= 2147483647LL)
        GTEST_SKIP() << "the test folder's disk has only " << available << " bytes free, not more than 2 GiB";
    EXPECT_EQ(m.freeBytes(3), 2147483647);
    EXPECT_EQ(m.freeBytes(1), 2147483647);
}

TEST_F(MachineTest, BadNamesAreBadFileNames)
{
    // A digit is not a drive letter, and a zero byte would cut the name short in a system call;
    // both are refused before the host is asked.
    EXPECT_EQ(errorOf([&] { m.parse("1:\\x"); }), corv::ErrBadFileName);
    EXPECT_EQ(errorOf([&] { m.find(QString("C:\\a") + QChar(0) + "b"); }), corv::ErrBadFileName);
}

// Puts the working directory back at the end of a test, also after a failed ASSERT. It belongs to
// the whole process, and later tests boot from it. As a local it is destroyed before the fixture,
// so the process has left the temporary folder by the time that goes.
class CurrentDirectoryGuard {
public:
    CurrentDirectoryGuard() : saved_(QDir::currentPath()) {}
    ~CurrentDirectoryGuard() { QDir::setCurrent(saved_); }

private:
    QString saved_;
};

TEST_F(MachineTest, BootTakesTheCurrentDriveFromTheWorkingDirectory)
{
    CurrentDirectoryGuard guard;
    // This folder lies inside the one mapped to A:, so boot makes A: the current drive and the
    // rest of the path, \Sub, its directory. C: starts at its root.
    ASSERT_TRUE(QDir::setCurrent(diskA + "/Sub"));
    m.boot(machine.prefix());
    EXPECT_EQ(m.currentDrive(), 'A');
    EXPECT_EQ(m.currentDirectory('A').toUpper(), "A:\\SUB");
    EXPECT_EQ(m.currentDirectory('C'), "C:\\");
    EXPECT_EQ(m.find("file.txt"), diskA + "/Sub/file.txt");

    // The mapped folder itself corresponds to the root of the drive.
    ASSERT_TRUE(QDir::setCurrent(diskA));
    m.boot(machine.prefix());
    EXPECT_EQ(m.currentDrive(), 'A');
    EXPECT_EQ(m.currentDirectory('A'), "A:\\");

    // The temporary root lies above the mapped folders and so inside no drive; boot then falls
    // back to the root of C:.
    ASSERT_TRUE(QDir::setCurrent(machine.root()));
    m.boot(machine.prefix());
    EXPECT_EQ(m.currentDrive(), 'C');
    EXPECT_EQ(m.currentDirectory('C'), "C:\\");
}

TEST_F(MachineTest, BootForgetsTheCurrentDirectories)
{
    CurrentDirectoryGuard guard;
    // A working directory outside every drive gives boot nothing to take over, so whatever
    // directory remained afterwards could only be left from before.
    ASSERT_TRUE(QDir::setCurrent(machine.root()));
    m.changeDirectory("C:\\apps");
    m.changeDirectory("A:\\sub");
    m.changeDrive('A');
    m.boot(machine.prefix());
    EXPECT_EQ(m.currentDrive(), 'C');
    EXPECT_EQ(m.currentDirectory('C'), "C:\\");
    EXPECT_EQ(m.currentDirectory('A'), "A:\\");
}

} // namespace
