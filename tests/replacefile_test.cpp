// Files put in place through a temporary file beside them, as another local
// user who shares the destination folder would attack them (symlinks planted
// at the temporary names, the temporary file swapped for a symlink), and as
// a kill in the middle of a copy leaves them.
#include "platform/machine/replacefile.h"

#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/otheruser.h"
#include "tests/support/qtprint.h"
#include "tests/support/wait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

using corv::ReplacingFile;
using corvtest::AnswersUpToInstall;
using corvtest::OtherUser;
using corvtest::readFile;
using corvtest::writeFile;

namespace {

using Kind = ReplacingFile::Temporary;

// The replace field keeps its default here; the test for names that are new to the folder turns it
// off itself.
ReplacingFile::Options options(Kind kind)
{
    ReplacingFile::Options o;
    o.mode = 0644;
    o.kind = kind;
    return o;
}

// A folder that the other user may write into, beside a file of the
// installing user (the victim the planted symlinks point at).
struct SharedFolder {
    // The mode decides what the other user may do in the folder: 01777 lets him add names but not
    // move or delete files he does not own, 0777 lets him move those too, and 0755 lets him only
    // look. It is set with chmod after the folder exists, because the umask would take write bits
    // out of a mode given at creation.
    explicit SharedFolder(mode_t mode)
    {
        ::chmod(QFile::encodeName(base.path()).constData(), 0755);
        // QTemporaryDir makes its folder for its owner alone, so without the 0755 set just before,
        // the other user could not even reach the folder inside it.
        path = base.path() + "/shared";
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), mode);
        // The victim lies outside the shared folder, where the other user has no write access. If
        // its text changes, the installing user's own process wrote through a planted link.
        victim = base.path() + "/victim";
        writeFile(victim, "the installing user's own file");
        writeFile(path + "/app.dll", "old");
    }
    QString target() const { return path + "/app.dll"; }
    // Deletes the whole tree when the object goes, so the paths below are good only as long as the
    // SharedFolder lives.
    QTemporaryDir base;
    QString path, victim;
};

// Borrowed pointers only: the byte arrays behind them must stay alive until runInChild has
// returned.
struct Planting {
    const char* folder;
    const char* victim;
    int step; // 1: every temporary name, 2: every other one
};

// Has the signature that runInChild takes, and reports through its return value, which the caller
// compares with 0.
int plantSymlinks(void* context)
{
    const auto* p = static_cast<const Planting*>(context);
    char name[4096];
    // The numbers run from 0 to 0xffff, all that four hex digits can write. With step 2 the links
    // are ~CV0000.TMP, ~CV0002.TMP and so on to ~CVfffe.TMP, 0x8000 of them, and the odd numbers
    // stay free.
    for (int i = 0; i < 0x10000; i += p->step) {
        std::snprintf(name, sizeof name, "%s/~CV%04x.TMP", p->folder, i);
        // symlink fails on a name that exists, so a name already taken ends the planting with 1
        // and a partly planted folder does not pass for a full one.
        if (::symlink(p->victim, name) != 0)
            return 1;
    }
    return 0;
}

// Plants symlinks to the victim, as the other user, at the temporary names.
void plant(const OtherUser& other, const SharedFolder& shared, int step)
{
    // Named variables, because Planting keeps only their data pointers and a temporary array would
    // be gone by the next statement.
    const QByteArray folder = QFile::encodeName(shared.path), victim = QFile::encodeName(shared.victim);
    Planting planting{folder.constData(), victim.constData(), step};
    // ASSERT_EQ returns from the function it stands in, so this helper has to return void.
    ASSERT_EQ(other.runInChild(plantSymlinks, &planting), 0) << "planting as the other user failed";
}

// The names in the folder that are not the other user's symlinks.
QStringList ownEntries(const SharedFolder& shared)
{
    QStringList out;
    // Hidden and System bring in dot files and special files as well, so a leftover of an
    // unexpected sort shows up too. QDir sorts by name unless told otherwise, which lets the
    // callers compare the result with an ordered list.
    for (const QFileInfo& entry : QDir(shared.path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                  QDir::NoDotAndDotDot))
        if (!entry.isSymLink())
            out << entry.fileName();
    return out;
}

// One write straight to the descriptor, with no buffer to flush before the commit. A short write
// and the -1 of an error both differ from the size and count as failure.
bool writeAll(const ReplacingFile& file, const QByteArray& bytes)
{
    return ::write(file.fd(), bytes.constData(), std::size_t(bytes.size())) == bytes.size();
}

// The tests of this suite run once for each kind of temporary file, since both kinds must hold to
// the same outcome.
class PlantedSymlinks : public ::testing::TestWithParam<Kind> {};

TEST_P(PlantedSymlinks, AtEveryTemporaryNameAreNeverWrittenThroughAndNothingIsReplaced)
{
    const OtherUser other;
    if (!other.available())
        GTEST_SKIP() << other.reason().toStdString();
    // With the sticky bit, as on /tmp, the other user can occupy names but cannot move the
    // installing user's files. The planted names are therefore the only obstacle in this test.
    const SharedFolder shared(01777);
    plant(other, shared, 1);

    ReplacingFile file(shared.target(), options(GetParam()));
    // The three steps are joined, so the test accepts a refusal at any of them, whether at opening
    // or as late as the commit. The && also keeps writeAll away from a file that did not open.
    const bool put = file.isOpen() && writeAll(file, "new") && file.commit();

    EXPECT_FALSE(put);
    // The reason is checked as well, so that a failure with another cause, such as a denied
    // permission, does not pass for this one.
    EXPECT_TRUE(file.error().contains("every temporary name tried is taken")) << file.error().toStdString();
    EXPECT_EQ(readFile(shared.victim), "the installing user's own file");
    EXPECT_EQ(readFile(shared.target()), "old");
    // ownEntries leaves the 65536 links out, so anything beside app.dll would be a temporary file
    // left by the failed attempt.
    EXPECT_EQ(ownEntries(shared), QStringList{"app.dll"});
}

TEST_P(PlantedSymlinks, AtHalfTheNamesAreSteppedAroundWithOtherNames)
{
    const OtherUser other;
    if (!other.available())
        GTEST_SKIP() << other.reason().toStdString();
    const SharedFolder shared(01777);
    // Takes the even numbers and leaves the odd ones, so a free name exists for each file but a
    // name tried may well be taken.
    plant(other, shared, 2);

    // Enough files that names collide many times over.
    for (int i = 0; i < 20; ++i) {
        const QString target = shared.path + QString("/file%1.dll").arg(i);
        ReplacingFile file(target, options(GetParam()));
        ASSERT_TRUE(file.isOpen()) << file.error().toStdString();
        ASSERT_TRUE(writeAll(file, "new"));
        ASSERT_TRUE(file.commit()) << file.error().toStdString();
        // Asked separately because reading the target follows a link: the right content alone
        // would not prove that the target is a file of its own.
        EXPECT_FALSE(QFileInfo(target).isSymLink());
        EXPECT_EQ(readFile(target), "new");
    }
    EXPECT_EQ(readFile(shared.victim), "the installing user's own file");
    // The 20 new files, file0.dll to file19.dll, and the app.dll that SharedFolder wrote make 21.
    EXPECT_EQ(ownEntries(shared).size(), 21) << ownEntries(shared).join(' ').toStdString();
    // Half of the 65536 names. A lower count would mean that a planted link was removed, a higher
    // one that a temporary file was left behind.
    EXPECT_EQ(QDir(shared.path).entryList({"~CV*.TMP"}, QDir::AllEntries | QDir::System | QDir::Hidden).size(), 0x8000);
}

// The lambda gives the instances readable endings; without it they would be told apart only by
// index, 0 and 1.
INSTANTIATE_TEST_SUITE_P(Temporaries, PlantedSymlinks, ::testing::Values(Kind::UnnamedWherePossible, Kind::Named),
                         [](const auto& info) {
                             return std::string(info.param == Kind::Named ? "Named" : "Unnamed");
                         });

// The same through the setup program: a shared destination folder where the
// other user planted symlinks at half the temporary names receives every
// file as a file of its own, and the other user's links and target stay.
TEST(PlantedSymlinksInTheDestination, AreSteppedAroundByAWholeInstallation)
{
    const OtherUser other;
    if (!other.available())
        GTEST_SKIP() << other.reason().toStdString();
    corvtest::TempMachine machine;
    ::chmod(QFile::encodeName(machine.root()).constData(), 0755);
    QByteArray inf = "[Def]\r\nprogramcapt=Corvane Setup\r\ndefdir=corvane\r\nneedspace=1000\r\ndefgroup=Corvane\r\n"
                     "[SystemFiles]\r\nfile 1=EndMark\r\n[Files]\r\n";
    QMap<QString, QByteArray> files;
    for (int i = 1; i <= 10; ++i) {
        // Gives lines such as "file 3=f3.txt,f3.txt,1"; the numbers must run on without a gap,
        // because the walk of the list ends at the first one missing.
        inf += QString("file %1=f%1.txt,f%1.txt,1\r\n").arg(i).toUtf8();
        files[QString("f%1.txt").arg(i)] = "file " + QByteArray::number(i);
    }
    files["install.inf"] = inf + "file 11=EndMark\r\n";
    const QString disk = corvtest::oneDisk(machine, files);
    const QString shared = machine.driveC() + "/shared";
    // The other user needs search permission on each folder on the way down to the shared one,
    // hence the chmod calls on the prefix and drive C: as well as on the root above. Only the last
    // folder is open to writing.
    QDir().mkpath(shared);
    ::chmod(QFile::encodeName(machine.prefix()).constData(), 0755);
    ::chmod(QFile::encodeName(machine.driveC()).constData(), 0755);
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    const QString victim = machine.root() + "/victim";
    writeFile(victim, "the installing user's own file");
    const QByteArray folder = QFile::encodeName(shared), target = QFile::encodeName(victim);
    Planting planting{folder.constData(), target.constData(), 2};
    ASSERT_EQ(other.runInChild(plantSymlinks, &planting), 0);

    // The destination typed into the form, c:\shared, is the folder under driveC() where the links
    // were just planted.
    const auto run = corvtest::runSetup(machine, "A:\\",
                                        AnswersUpToInstall +
                                            "form Install type Txt_Dest c:\\shared\nform Install click Option2\n"
                                            "form Install click Cmd_Start\nmsgbox Install -> OK\n",
                                        disk);

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    for (int i = 1; i <= 10; ++i) {
        const QString path = shared + QString("/f%1.txt").arg(i);
        EXPECT_FALSE(QFileInfo(path).isSymLink()) << path.toStdString();
        EXPECT_EQ(readFile(path), "file " + QByteArray::number(i));
    }
    EXPECT_EQ(readFile(victim), "the installing user's own file");
    QStringList links;
    for (const QFileInfo& entry : QDir(shared).entryInfoList({"~CV*.TMP"}, QDir::AllEntries | QDir::System | QDir::Hidden))
        if (entry.isSymLink())
            links << entry.fileName();
    EXPECT_EQ(links.size(), 0x8000);
    // Both counts are needed: 0x8000 links show that none was removed or turned into a file, and
    // the same number of names in all shows that no temporary file of the installation stayed
    // among them.
    EXPECT_EQ(QDir(shared).entryList({"~CV*.TMP"}, QDir::AllEntries | QDir::System | QDir::Hidden).size(), 0x8000);
}

// Borrowed pointers, like those of Planting: the strings must outlive the child's run.
struct Swap {
    const char* temporary;
    const char* stolen;
    const char* victim;
};

// The move comes first because symlink does not replace an existing name. The result tells the
// steps apart: 1 when the move failed, 2 when the link could not be made.
int swapForSymlink(void* context)
{
    const auto* s = static_cast<const Swap*>(context);
    if (::rename(s->temporary, s->stolen) != 0)
        return 1;
    return ::symlink(s->victim, s->temporary) == 0 ? 0 : 2;
}

// In a folder without the sticky bit, another user can move the named
// temporary file away and put a symlink in its place: that is never renamed
// into place.
TEST(ReplacingFile, ANamedTemporarySwappedForASymlinkIsNeverRenamedIntoPlace)
{
    const OtherUser other;
    if (!other.available())
        GTEST_SKIP() << other.reason().toStdString();
    // 0777 rather than 01777: under the sticky bit the other user's rename would be refused and
    // the swap could not be staged.
    const SharedFolder shared(0777);
    // Only the named kind, as the swap needs a name in the folder before the commit.
    ReplacingFile file(shared.target(), options(Kind::Named));
    ASSERT_TRUE(file.isOpen()) << file.error().toStdString();
    ASSERT_TRUE(writeAll(file, "new"));
    const QByteArray temporary = QFile::encodeName(shared.path) + '/' + file.temporaryName();
    const QByteArray stolen = QFile::encodeName(shared.path) + "/stolen", victim = QFile::encodeName(shared.victim);
    Swap swap{temporary.constData(), stolen.constData(), victim.constData()};
    ASSERT_EQ(other.runInChild(swapForSymlink, &swap), 0);

    // The descriptor still leads to the file with the new bytes, but the name now leads to the
    // link. A rename by name alone would put that link at app.dll.
    EXPECT_FALSE(file.commit());
    EXPECT_TRUE(file.error().contains("replaced by someone else")) << file.error().toStdString();
    EXPECT_FALSE(QFileInfo(shared.target()).isSymLink());
    EXPECT_EQ(readFile(shared.target()), "old");
    EXPECT_EQ(readFile(shared.victim), "the installing user's own file");
    // isSymLink looks at the name itself, so this holds only while the other user's link is still
    // there after the failed commit.
    EXPECT_TRUE(QFileInfo(QFile::decodeName(temporary)).isSymLink()) << "the other user's symlink was removed";
}

TEST(ReplacingFile, WithoutACommitLeavesNothingAndTheOldFileAsItWas)
{
    for (Kind kind : {Kind::UnnamedWherePossible, Kind::Named}) {
        const SharedFolder shared(0755);
        {
            // The inner block ends the object's life before the checks, so they see what its
            // destructor leaves when commit was not called.
            ReplacingFile file(shared.target(), options(kind));
            ASSERT_TRUE(file.isOpen()) << file.error().toStdString();
            ASSERT_TRUE(writeAll(file, "half"));
        }
        EXPECT_EQ(readFile(shared.target()), "old");
        EXPECT_EQ(ownEntries(shared), QStringList{"app.dll"});
    }
}

// A new file is linked straight to its name, which linkat never takes from
// a file that appeared there meanwhile: that file stays, and the caller is
// told so, to ask about it as about any existing file.
TEST(ReplacingFile, ANewFileWhoseNameAnotherFileTookLeavesThatFileAndSaysSo)
{
    for (Kind kind : {Kind::UnnamedWherePossible, Kind::Named}) {
        const SharedFolder shared(0755);
        const QString target = shared.path + "/new.dll";
        ReplacingFile::Options o = options(kind);
        // Says that the target is expected to be a new name, so the commit must not displace a
        // file found there.
        o.replace = false;
        ReplacingFile file(target, o);
        ASSERT_TRUE(file.isOpen()) << file.error().toStdString();
        ASSERT_TRUE(writeAll(file, "ours"));
        // Written between opening and commit, which stages the race the same way on each run.
        writeFile(target, "theirs");

        EXPECT_FALSE(file.commit());
        // appeared() tells this refusal apart from other failures, for which commit returns false
        // too.
        EXPECT_TRUE(file.appeared()) << file.error().toStdString();
        EXPECT_EQ(readFile(target), "theirs");
        EXPECT_EQ(ownEntries(shared), QStringList({"app.dll", "new.dll"}));

        // The same options with a free name must succeed, which shows that the refusal above came
        // from the taken name and not from the options.
        ReplacingFile fresh(shared.path + "/fresh.dll", o);
        ASSERT_TRUE(fresh.isOpen() && writeAll(fresh, "fresh") && fresh.commit()) << fresh.error().toStdString();
        EXPECT_FALSE(fresh.appeared());
        EXPECT_EQ(readFile(shared.path + "/fresh.dll"), "fresh");
        EXPECT_EQ(ownEntries(shared), QStringList({"app.dll", "fresh.dll", "new.dll"}));
    }
}

// --- A copy killed with SIGKILL ---------------------------------------------

TEST(ReplacingFile, ACopyKilledWithSigkillLeavesNoTemporaryFileAndTheOldFileUnchanged)
{
    corvtest::TempMachine machine;
    // Plain bytes that do not compress, in files that share one copy on the
    // source disk (hard links), each copied in tens of milliseconds.
    constexpr int Size = 32 * 1024 * 1024, Files = 8;
    const QString disk = corvtest::oneDiskOfBigFiles(machine, Files, Size, 11);
    const QString apps = machine.driveC() + "/apps";
    // Three bytes against 32 MiB: the size alone tells an old file from a copied one in the checks
    // after the kill.
    for (int i = 1; i <= Files; ++i)
        writeFile(apps + QString("/big%1.dat").arg(i), "old");

    // All eight targets exist already, so the answers include a standing one for the Warn window.
    const auto running = corvtest::startSetup(machine, "A:\\",
                                              AnswersUpToInstall +
                                                  "form Install type Txt_Dest c:\\apps\nform Install click Option2\n"
                                                  "form Install click Cmd_Start\nalways form Warn key a\n",
                                              disk);
    QProcess& setup = *running;
    // The wait also ends when the program has finished, so a run that fails early does not use up
    // the 60 seconds. Polling every 200 microseconds is short against a copy of tens of
    // milliseconds, which leaves time to kill within it.
    ASSERT_TRUE(corvtest::waitUntil(
        [&] { return corvtest::isWritingInto(setup.processId(), apps) || setup.waitForFinished(0); }, 60s,
        "the setup program writes into c:\\apps", 200us))
        << readFile(corvtest::setupLogPath(machine)).toStdString();
    // The wait is satisfied by a finished program too; only one that is still running can be
    // killed in the middle of a copy.
    ASSERT_EQ(setup.state(), QProcess::Running)
        << "the copies ended before the kill: " << readFile(corvtest::setupLogPath(machine)).toStdString();
    // On Unix this sends SIGKILL, which a process cannot catch: no destructor or handler runs, and
    // what stays on the disk is what the copying itself leaves at that moment.
    setup.kill();
    ASSERT_TRUE(setup.waitForFinished());
    // CrashExit confirms that the signal ended the program, not a normal exit between the check
    // above and the kill.
    ASSERT_EQ(setup.exitStatus(), QProcess::CrashExit);

    int oldFiles = 0;
    for (const QFileInfo& entry : QDir(apps).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                           QDir::NoDotAndDotDot)) {
        // Any other name, such as a ~CV one, is a temporary file that outlived the process.
        EXPECT_TRUE(QRegularExpression(R"(^big\d\.dat$)").match(entry.fileName()).hasMatch())
            << "left behind: " << entry.fileName().toStdString();
        const qint64 size = entry.size();
        // A size between 3 and 33554432 would be a half-written copy under its final name.
        EXPECT_TRUE(size == 3 || size == Size) << entry.fileName().toStdString() << " has " << size << " bytes";
        // Adds 1 for an old file and 0 otherwise; the size is tested first, so the big files are
        // not read.
        oldFiles += size == 3 && readFile(entry.filePath()) == "old";
    }
    // Each of the eight names must still be there: a target removed before its replacement was
    // complete would be missing here.
    EXPECT_EQ(QDir(apps).entryList(QDir::Files).size(), Files);
    EXPECT_GE(oldFiles, 1) << "the file being copied at the kill was replaced";
}

} // namespace
