#include "platform/machine/atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corv {

namespace {

QString systemError(const QString& what) { return what + ": " + QString::fromLocal8Bit(std::strerror(errno)); }

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// The mode a new file gets from the user's umask.
mode_t defaultFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Makes the rename itself survive a crash; a folder that cannot be synced
// still holds the complete file, so a failure here is not reported.
void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    const QFileInfo target(path);
    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());
    QByteArray temporary = QFile::encodeName(target.absolutePath() + "/." + target.fileName() + ".XXXXXX");
    // mkostemp creates the name with O_EXCL: it never opens what is there.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return systemError("cannot create a temporary file beside " + path);

    struct stat old {};
    const mode_t mode = ::stat(targetName.constData(), &old) == 0 ? (old.st_mode & 07777) : defaultFileMode();
    QString error;
    if (::fchmod(fd, mode) != 0)
        error = systemError("cannot set the permissions of " + path);
    else if (!writeAll(fd, bytes))
        error = systemError("cannot write " + path);
    else if (::fsync(fd) != 0)
        error = systemError("cannot write " + path);
    if (::close(fd) != 0 && error.isEmpty())
        error = systemError("cannot write " + path);
    if (error.isEmpty() && ::rename(temporary.constData(), targetName.constData()) != 0)
        error = systemError("cannot replace " + path);
    if (!error.isEmpty()) {
        ::unlink(temporary.constData());
        return error;
    }
    syncFolder(QFile::encodeName(target.absolutePath()));
    return {};
}

} // namespace corv
