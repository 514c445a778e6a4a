#include "platform/machine/runlock.h"

#include "platform/base/errors.h"
#include "platform/machine/machine.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace corv {

namespace {

const char* const kLockFdVariable = "CORVANE_RUN_LOCK_FD";
int g_lockFd = -1;

QString lockPath() { return Machine::instance().prefix() + "/setup.lock"; }
const char* const kLockName = "setup.lock";

QByteArray holderLine(const QString& programName)
{
    return programName.toLocal8Bit() + " process " + QByteArray::number(qint64(::getpid())) + '\n';
}

// Names this process as the holder. The name is for the message of a second
// run only: the lock holds whether or not it could be written.
void writeHolder(int fd, const QString& programName)
{
    const QByteArray me = holderLine(programName);
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, me.constData(), size_t(me.size()), 0) < 0)
        ::ftruncate(fd, 0);
}

bool sameFile(int fd, int prefixFd)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::fstatat(prefixFd, kLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// The lock is shared with a parent only when the descriptor it names is the
// lock file itself, and the lock is really held through it. The holder line
// then names this process, which holds the lock for as long as it runs,
// whatever becomes of the parent.
bool inheritedLock(int prefixFd, const QString& programName)
{
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue(kLockFdVariable, &ok);
    if (!ok || fd < 0 || !sameFile(fd, prefixFd))
        return false;
    // Taking a lock held through the same open file succeeds at once.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    g_lockFd = fd;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    writeHolder(fd, programName);
    return true;
}

// The holder writes its name just after taking the lock: a run started at
// the same moment may look in between, and waits a little for the name.
QString holderOf(int fd)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        char text[128] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        if (n > 0 && text[n - 1] == '\n') // written whole
            return QString::fromLocal8Bit(text, n).trimmed();
        ::usleep(20 * 1000);
    }
    return "another process";
}

} // namespace

QString lockPrefixForRun(const QString& programName)
{
    if (g_lockFd >= 0)
        return {};
    const int prefixFd = Machine::instance().prefixFd();
    if (inheritedLock(prefixFd, programName))
        return {};
    // Not through a symbolic link, nor anything but a plain file: the lock
    // must be the prefix's own.
    const int fd = ::openat(prefixFd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        raise(ErrPermissionDenied, "cannot open the run lock " + lockPath() + ": " +
                                       (errno == ELOOP ? QString("it is a symbolic link")
                                                       : QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        raise(ErrPermissionDenied, "cannot open the run lock " + lockPath() + ": not a plain file");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const QString holder = holderOf(fd);
        ::close(fd);
        return "another installation is running on the prefix " + Machine::instance().prefix() + " (" + holder +
               "); wait until it ends";
    }
    writeHolder(fd, programName);
    g_lockFd = fd;
    return {};
}

bool prefixRunLockHeld()
{
    struct stat st {};
    if (::stat(QFile::encodeName(lockPath()).constData(), &st) != 0)
        return false;
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10960693 0 EOF": major and minor
    // in hex, the inode in decimal.
    const QByteArray file = QByteArray::number(qulonglong(major(st.st_dev)), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(qulonglong(minor(st.st_dev)), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(qulonglong(st.st_ino));
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 5 && fields[1] == "FLOCK" && fields[5] == file)
            return true;
    }
    return false;
}

void passRunLockTo(QProcessEnvironment& env, QList<int>& inherited)
{
    if (g_lockFd < 0)
        return;
    env.insert(kLockFdVariable, QString::number(g_lockFd));
    inherited << g_lockFd;
}

} // namespace corv
