// Another local user flips symbolic links while installations run: a link
// named as the prefix, between the installing user's prefix and a folder of
// their own, and a file of a distribution they own, between one of its files
// and the installing user's private file. Nothing of the installing user's
// may land in the other user's folder, and no private file may be installed.
#include "tests/support/files.h"
#include "tests/support/otheruser.h"
#include "tests/support/progmanctl.h"
#include "tests/support/program.h"

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <ctime>
#include <thread>
#include <linux/close_range.h>
#include <unistd.h>

using corvtest::OtherUser;
using corvtest::readFile;
using corvtest::writeFile;

namespace {

struct Flipping {
    char stop[4096];
    struct Link {
        char at[4096], temporary[4096], targets[2][4096];
    } links[2];
};

// As the other user: points each link at its two targets in turn, each flip
// one rename, until the stop file appears.
int flipLinks(void* context)
{
    const auto* f = static_cast<const Flipping*>(context);
    // The test's own descriptors (its conversation with Program Manager
    // among them) are not the other user's to hold open.
    ::close_range(3, ~0U, 0);
    for (unsigned long i = 0; ::access(f->stop, F_OK) != 0; ++i) {
        for (const Flipping::Link& link : f->links) {
            ::unlink(link.temporary);
            if (::symlink(link.targets[i % 2], link.temporary) != 0 || ::rename(link.temporary, link.at) != 0)
                return 1;
        }
        // Hundreds of flips a second, each run meeting both targets many times.
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return 0;
}

void put(char (&to)[4096], const QString& text) { std::snprintf(to, sizeof to, "%s", QFile::encodeName(text).constData()); }

TEST(LinksFlippedByAnotherUser, NeverLeadTheInstallationOutsideItsPrefixNorInstallAPrivateFile)
{
    const OtherUser other;
    if (!other.available())
        GTEST_SKIP() << other.reason().toStdString();
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0711), 0);
    // The installing user's: a folder entered by them only, the prefix and a private file in it.
    const QString own = base.path() + "/own", prefix = own + "/prefix", secret = own + "/secret.txt";
    ASSERT_TRUE(QDir().mkpath(prefix));
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
    writeFile(secret, "SECRET");
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    // The other user's: a folder anyone may write to, and a distribution.
    const QString arena = base.path() + "/arena", theirs = arena + "/theirs", disk = arena + "/disk";
    ASSERT_TRUE(QDir().mkpath(theirs) && QDir().mkpath(disk));
    writeFile(disk + "/install.inf", "[Def]\r\nprogramcapt=Race\r\ndefdir=apps\r\nneedspace=0\r\ndefgroup=Race\r\n"
                                     "[SystemFiles]\r\nfile 1=EndMark\r\n[Files]\r\nfile 1=cal.exe,cal.exe,1\r\n"
                                     "file 2=EndMark\r\n[GrpFiles]\r\nfile 1=cal.exe,Calendar;\r\nfile 2=EndMark\r\n");
    writeFile(disk + "/real.exe", "the calendar");
    ASSERT_EQ(::symlink("real.exe", QFile::encodeName(disk + "/cal.exe").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(prefix).constData(), QFile::encodeName(arena + "/prefix").constData()), 0);
    for (const QString& path : {arena, theirs, disk, disk + "/install.inf", disk + "/real.exe"})
        ASSERT_TRUE(other.give(path)) << path.toStdString();
    for (const QString& link : {disk + "/cal.exe", arena + "/prefix"})
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), other.uid(), other.gid()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0777), 0);

    Flipping flipping{};
    put(flipping.stop, arena + "/stop");
    put(flipping.links[0].at, arena + "/prefix");
    put(flipping.links[0].temporary, arena + "/prefix.new");
    put(flipping.links[0].targets[0], theirs);
    put(flipping.links[0].targets[1], prefix);
    put(flipping.links[1].at, disk + "/cal.exe");
    put(flipping.links[1].temporary, disk + "/cal.new");
    put(flipping.links[1].targets[0], "../../own/secret.txt");
    put(flipping.links[1].targets[1], secret);
    std::atomic<int> flipped{-1};
    std::thread flipper([&] { flipped = other.runInChild(flipLinks, &flipping); });

    QMap<int, int> statuses;
    int copiesTried = 0;
    for (int run = 0; run < 30; ++run) {
        // Every other run names the prefix through the other user's link.
        const QString named = run % 2 ? arena + "/prefix" : prefix;
        const QString log = own + QString("/run%1.log").arg(run);
        const corvtest::ProgramRun ran = corvtest::runProgram(
            corvtest::binPath("corvsetup"),
            {"--prefix", named, "--log", log, "--unattended", "--dest", "c:\\apps", "--overwrite", "all", disk});
        ++statuses[ran.exitCode];
        const QByteArray written = readFile(log);
        EXPECT_TRUE(ran.finished) << "run " << run << " did not end: " << ran.standardError.toStdString()
                                  << written.right(600).toStdString();
        copiesTried += written.contains("file installed: a:\\cal.exe") || written.contains("path refused: ");
        EXPECT_NE(readFile(prefix + "/drive_c/apps/cal.exe"), "SECRET") << "run " << run;
    }
    writeFile(arena + "/stop", "");
    flipper.join();
    EXPECT_TRUE(corvtest::stopProgman(prefix));

    EXPECT_EQ(flipped, 0) << "the other user's flips failed";
    for (auto it = statuses.begin(); it != statuses.end(); ++it)
        EXPECT_TRUE(it.key() == 0 || it.key() == 1 || it.key() == 4 || it.key() == 5)
            << it.value() << " runs ended with " << it.key();
    EXPECT_GE(copiesTried, 10) << "the copies were not reached, so the race was not run";
    EXPECT_EQ(corvtest::treeOf(theirs), QStringList()) << "the installing user's files landed in the other's folder";
    EXPECT_EQ(readFile(prefix + "/drive_c/apps/cal.exe").replace("<missing>", "the calendar"), "the calendar");
}

} // namespace
