#include "platform/machine/replacefile.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corv {

namespace {

// Names tried before giving up: every name taken means someone is filling
// the folder on purpose.
constexpr int kNameAttempts = 64;

QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

QByteArray temporaryFileName()
{
    return QString("~CV%1.TMP").arg(QRandomGenerator::global()->bounded(0x10000), 4, 16, QChar('0')).toLatin1();
}

ReplacingFile::ReplacingFile(const QString& finalPath, mode_t mode, Temporary kind)
{
    const QByteArray path = QFile::encodeName(finalPath);
    const qsizetype slash = path.lastIndexOf('/');
    folder_ = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    finalName_ = path.mid(slash + 1);
    dirFd_ = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        fail("cannot open the folder " + QFile::decodeName(folder_));
        return;
    }
    if (!(kind == Temporary::UnnamedWherePossible && openUnnamed(mode)) && !openNamed(mode))
        return;
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        fail("cannot read back the temporary file");
        return;
    }
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    // The mode is set on the open file, whatever the umask made of it.
    if ((st.st_mode & 07777) != mode)
        ::fchmod(fd_, mode);
}

ReplacingFile::~ReplacingFile()
{
    dropName();
    if (fd_ >= 0)
        ::close(fd_);
    if (dirFd_ >= 0)
        ::close(dirFd_);
}

bool ReplacingFile::openUnnamed(mode_t mode)
{
    fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    unnamed_ = fd_ >= 0;
    return unnamed_;
}

bool ReplacingFile::openNamed(mode_t mode)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray name = temporaryFileName();
        fd_ = ::openat(dirFd_, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            tempName_ = name;
            return true;
        }
        if (errno != EEXIST)
            return fail("cannot create a temporary file in " + QFile::decodeName(folder_));
    }
    errno = EEXIST;
    return fail("every temporary name tried is taken in " + QFile::decodeName(folder_));
}

bool ReplacingFile::linkUnderTemporaryName()
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray name = temporaryFileName();
        // linkat never replaces an existing name, whatever it is.
        if (::linkat(AT_FDCWD, self.constData(), dirFd_, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            tempName_ = name;
            return true;
        }
        if (errno != EEXIST)
            return fail("cannot give the new file a name in " + QFile::decodeName(folder_));
    }
    errno = EEXIST;
    return fail("every temporary name tried is taken in " + QFile::decodeName(folder_));
}

bool ReplacingFile::nameStillHoldsOurFile() const
{
    struct stat st;
    return !tempName_.isEmpty() && ::fstatat(dirFd_, tempName_.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_;
}

void ReplacingFile::dropName()
{
    // Only our own file is removed: a name someone replaced stays theirs.
    if (nameStillHoldsOurFile())
        ::unlinkat(dirFd_, tempName_.constData(), 0);
    tempName_.clear();
}

bool ReplacingFile::fail(const QString& what)
{
    error_ = what + ": " + systemReason();
    return false;
}

bool ReplacingFile::commit()
{
    if (fd_ < 0)
        return false;
    if (unnamed_ && !linkUnderTemporaryName())
        return false;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail("cannot write " + QFile::decodeName(folder_ + '/' + finalName_));
        dropName();
        return false;
    }
    if (!nameStillHoldsOurFile()) {
        errno = EEXIST;
        fail("the temporary file was replaced by someone else in " + QFile::decodeName(folder_));
        tempName_.clear();
        return false;
    }
    if (::renameat(dirFd_, tempName_.constData(), dirFd_, finalName_.constData()) != 0) {
        fail("cannot replace " + QFile::decodeName(folder_ + '/' + finalName_));
        dropName();
        return false;
    }
    tempName_.clear();
    return true;
}

} // namespace corv
