// Paths resolved beneath a held folder: the same table of links and names
// gives the same answers whether the kernel resolves them (openat2) or the
// walk by hand does. The second run of this program goes through
// without_openat2, where openat2 fails as on an old kernel.
#include "platform/machine/beneath.h"

#include "tests/support/files.h"

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using corv::Descriptor;
using corv::openBeneath;
using corvtest::readFile;
using corvtest::writeFile;

namespace {

// Runs one table of paths through openBeneath against a temporary folder and compares the errno of
// each attempt with the one listed. The fixture lays out files and links, then holds the drive
// folder open, and the tests resolve names from that descriptor. Another test gives whole paths to
// openWithoutSymlinks instead. walkExpected is true when CORV_EXPECT_WALK is set to something
// other than empty, and the first test uses it to prove which resolver is active, so a second run
// cannot quietly repeat the first.
bool walkExpected() { return !qEnvironmentVariableIsEmpty("CORV_EXPECT_WALK"); }

TEST(Beneath, ResolvesTheWayThisRunExpects)
{
    // The skip applies only when the kernel was meant to resolve and cannot. With the walk
    // expected there is no skip, so an openat2 that still works fails below: true against !true.
    if (!walkExpected() && !corv::kernelResolvesBeneath())
        GTEST_SKIP() << "this kernel has no openat2: only the walk by hand can be tested";
    EXPECT_EQ(corv::kernelResolvesBeneath(), !walkExpected());
}

// A drive's folder with links of every kind, beside a folder outside it.
class Containment : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(base.isValid());
        ::chmod(QFile::encodeName(base.path()).constData(), 0700);
        drive = base.path() + "/drive";
        // The files come before the links, because sub/back and sub/far_out are created inside
        // sub, which must exist by then.
        writeFile(drive + "/file.txt", "file");
        writeFile(drive + "/sub/inner.txt", "inner");
        writeFile(base.path() + "/outside/secret", "secret");
        // A relative target counts from the link's own folder: sub/back goes up once and stays in
        // the drive, while sub/far_out goes up twice and leaves it. Targets are byte arrays
        // because the absolute ones depend on the temporary path.
        const struct {
            const char* at;
            QByteArray target;
        } links[] = {
            {"rel_in", "file.txt"},
            {"rel_sub", "sub"},
            {"sub/back", "../file.txt"},
            {"chain", "rel_sub/back"},
            {"rel_out", "../outside/secret"},
            {"sub/far_out", "../../outside"},
            {"abs_in", QFile::encodeName(drive + "/file.txt")},
            {"abs_out", QFile::encodeName(base.path() + "/outside/secret")},
            {"magic", "/proc/self/cwd"},
            {"loop", "loop"},
            {"dangling", "nothing.txt"},
        };
        for (const auto& l : links)
            ASSERT_EQ(::symlink(l.target.constData(), QFile::encodeName(drive + '/' + l.at).constData()), 0) << l.at;
        fd = Descriptor(::open(QFile::encodeName(drive).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(fd);
    }

    QTemporaryDir base;
    QString drive;
    Descriptor fd;
};

struct Case {
    const char* path;
    int error;              // 0: opens
    const char* contents;   // of the file opened
};

TEST_F(Containment, EveryNameStaysBeneathTheFolderOrIsRefused)
{
    // Going up is allowed while the path stays inside: sub/../file.txt opens,
    // sub/../../outside/secret gives EXDEV. An absolute target is refused even when it leads back
    // inside, as abs_in shows. The chain case passes through rel_sub, then sub/back, then
    // file.txt.
    const Case cases[] = {
        {"file.txt", 0, "file"},
        {"sub/inner.txt", 0, "inner"},
        {"sub/../file.txt", 0, "file"},
        {"./sub/./inner.txt", 0, "inner"},
        {"rel_in", 0, "file"},
        {"rel_sub/inner.txt", 0, "inner"},
        {"sub/back", 0, "file"},
        {"chain", 0, "file"},
        {"..", EXDEV, nullptr},
        {"../outside/secret", EXDEV, nullptr},
        {"sub/../../outside/secret", EXDEV, nullptr},
        {"rel_out", EXDEV, nullptr},
        {"sub/far_out/secret", EXDEV, nullptr},
        {"abs_in", EXDEV, nullptr},
        {"abs_out", EXDEV, nullptr},
        {"magic/etc/passwd", EXDEV, nullptr},
        {"/etc/passwd", EXDEV, nullptr},
        {"loop", ELOOP, nullptr},
        {"dangling", ENOENT, nullptr},
        {"missing", ENOENT, nullptr},
        {"file.txt/x", ENOTDIR, nullptr},
    };
    for (const Case& c : cases) {
        errno = 0;
        const Descriptor file = openBeneath(fd.get(), c.path, O_RDONLY);
        // errno is saved at once, before the reporting below can change it.
        const int error = file ? 0 : errno;
        EXPECT_EQ(error, c.error) << c.path << ": " << std::strerror(error);
        if (file && c.contents) {
            char buffer[64] = {};
            // A failed read returns -1, which becomes length 0 and so differs from the expected
            // contents.
            const ssize_t n = ::read(file.get(), buffer, sizeof buffer - 1);
            EXPECT_EQ(QByteArray(buffer, int(qMax<ssize_t>(n, 0))), QByteArray(c.contents)) << c.path;
        }
    }
    EXPECT_EQ(readFile(base.path() + "/outside/secret"), "secret");
}

TEST_F(Containment, CreatingFollowsTheSameRule)
{
    const Case cases[] = {
        {"sub/new.txt", 0, nullptr},
        {"rel_sub/new2.txt", 0, nullptr},
        {"dangling", 0, nullptr}, // a link to a new name inside creates that name
        {"../outside/new.txt", EXDEV, nullptr},
        {"rel_out", EXDEV, nullptr},
        {"sub/far_out/new.txt", EXDEV, nullptr},
        {"abs_out", EXDEV, nullptr},
    };
    for (const Case& c : cases) {
        errno = 0;
        const Descriptor file = openBeneath(fd.get(), c.path, O_WRONLY | O_CREAT, 0600);
        EXPECT_EQ(file ? 0 : errno, c.error) << c.path << ": " << std::strerror(errno);
    }
    // Creating through the dangling link must make its target, and a refused create must leave no
    // file outside, so both folders are checked as well as errno.
    EXPECT_TRUE(QFileInfo::exists(drive + "/nothing.txt"));
    EXPECT_EQ(QDir(base.path() + "/outside").entryList(QDir::Files), QStringList{"secret"});
}

TEST_F(Containment, AFolderNamedWithoutSymbolicLinksOpensAndOneWithALinkIsRefused)
{
    ASSERT_EQ(::symlink("drive", QFile::encodeName(base.path() + "/alias").constData()), 0);
    EXPECT_TRUE(corv::openWithoutSymlinks(QFile::encodeName(drive + "/sub"), O_PATH | O_DIRECTORY));
    // The link stands last in the path, then in the middle, then last again inside the drive; all
    // three must give ELOOP.
    for (const QString& path : {base.path() + "/alias", base.path() + "/alias/sub", drive + "/rel_sub"}) {
        errno = 0;
        EXPECT_FALSE(corv::openWithoutSymlinks(QFile::encodeName(path), O_PATH | O_DIRECTORY)) << path.toStdString();
        EXPECT_EQ(errno, ELOOP) << path.toStdString();
    }
}

} // namespace
