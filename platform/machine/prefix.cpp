#include "platform/machine/prefix.h"

#include "platform/base/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corv {

namespace {

QString reason() { return QString::fromLocal8Bit(std::strerror(errno)); }
QString octal(mode_t mode) { return QString::number(mode & 07777, 8).rightJustified(4, '0'); }
bool rootOrMe(uid_t uid) { return uid == 0 || uid == ::geteuid(); }
QByteArray host(const QString& path) { return QFile::encodeName(path); }

// `path` (absolute) with every symbolic link on the way replaced by its
// target, as the kernel would follow them; the part from the first name
// that does not exist is kept as written. A link that belongs to anyone but
// root or the user could be pointed elsewhere at any moment: refused.
QString resolveLinks(const QString& path, const QString& given)
{
    QStringList todo = path.split('/', Qt::SkipEmptyParts);
    QString done; // "" stands for "/"
    int links = 0;
    while (!todo.isEmpty()) {
        const QString part = todo.takeFirst();
        if (part == ".")
            continue;
        if (part == "..") {
            done.truncate(qMax(0, int(done.lastIndexOf('/'))));
            continue;
        }
        const QString next = done + '/' + part;
        struct stat st {};
        if (::lstat(host(next).constData(), &st) != 0) {
            if (errno != ENOENT)
                raise(ErrPermissionDenied, "the prefix " + given + " cannot be used: " + next + ": " + reason());
            todo.prepend(part); // made when the prefix is created
            return QDir::cleanPath(done + '/' + todo.join('/'));
        }
        if (!S_ISLNK(st.st_mode)) {
            done = next;
            continue;
        }
        if (!rootOrMe(st.st_uid))
            raise(ErrPermissionDenied, "the prefix " + given + " is reached through the symbolic link " + next +
                                           ", which belongs to another user (uid " + QString::number(st.st_uid) +
                                           "); name the folder itself");
        if (++links > 40)
            raise(ErrPermissionDenied, "the prefix " + given + " cannot be used: too many symbolic links");
        QByteArray target(qMax<qint64>(st.st_size, 255) + 1, '\0');
        const ssize_t n = ::readlink(host(next).constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size())
            raise(ErrPermissionDenied, "the prefix " + given + " cannot be used: " + next + ": " + reason());
        target.truncate(n);
        const QStringList parts = QFile::decodeName(target).split('/', Qt::SkipEmptyParts);
        todo = parts + todo;
        if (target.startsWith('/'))
            done.clear();
    }
    return done.isEmpty() ? "/" : done;
}

// Creates the missing folders of `path`, each entered by the user only:
// Program Manager's socket lives in the prefix.
bool makePrivateFolders(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !makePrivateFolders(parent))
        return false;
    return ::mkdir(host(path).constData(), 0700) == 0 || errno == EEXIST;
}

// Opens the folder `path`, which holds no symbolic link: with openat2 where
// the kernel has it, so that a link swapped in meanwhile anywhere on the way
// is refused, not followed; else one that is the last name is refused.
int openFolder(const QString& path)
{
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const int fd = int(::syscall(SYS_openat2, AT_FDCWD, host(path).constData(), &how, sizeof how));
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
        return fd;
    return ::open(host(path).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Why the opened folder `fd`, the prefix, cannot be trusted, or "" when it
// can. `real` is its path without links, `path` the name for messages.
QString trustProblem(int fd, const QString& real, const QString& path)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return "the prefix " + path + " cannot be used: " + reason();
    if (st.st_uid != ::geteuid())
        return "the prefix " + path + " belongs to another user (uid " + QString::number(st.st_uid) +
               "); use a folder of your own";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "the prefix " + path + " can be written by other users (mode " + octal(st.st_mode) +
               "); make it 0700 or use another folder";
    // Up through "..", which is the folder's real parent whatever names lead
    // to it now, to the root (its own parent).
    QString name = real;
    int folder = ::dup(fd);
    for (;;) {
        const int parent = ::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat child {};
        const bool childKnown = ::fstat(folder, &child) == 0;
        ::close(folder);
        if (parent < 0 || !childKnown)
            return "the prefix " + path + " cannot be used: a folder above it cannot be opened: " + reason();
        folder = parent;
        if (::fstat(folder, &st) != 0) {
            ::close(folder);
            return "the prefix " + path + " cannot be used: " + reason();
        }
        if (st.st_dev == child.st_dev && st.st_ino == child.st_ino)
            break; // the root
        name = QFileInfo(name).path();
        if (!rootOrMe(st.st_uid)) {
            ::close(folder);
            return "the folder " + name + " above the prefix " + path + " belongs to another user (uid " +
                   QString::number(st.st_uid) + "), who could replace the prefix; use a folder of your own";
        }
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
            ::close(folder);
            return "the folder " + name + " above the prefix " + path + " can be written by other users (mode " +
                   octal(st.st_mode) + "), who could replace the prefix; use a folder of your own";
        }
    }
    ::close(folder);
    return {};
}

} // namespace

QString defaultPrefixPath()
{
    if (const QString fromEnv = qEnvironmentVariable("CORVANE_PREFIX"); !fromEnv.isEmpty())
        return fromEnv;
    // The XDG base directory rules: a relative path is to be ignored.
    if (const QString xdg = qEnvironmentVariable("XDG_DATA_HOME"); xdg.startsWith('/'))
        return xdg + "/corvane";
    if (const QString home = qEnvironmentVariable("HOME"); !home.isEmpty())
        return home + "/.local/share/corvane";
    raise(ErrPermissionDenied, "no prefix: set CORVANE_PREFIX or HOME");
}

OpenedPrefix openPrefix(const QString& path)
{
    const QString given = QDir::cleanPath(QDir(path).absolutePath());
    OpenedPrefix opened;
    opened.path = resolveLinks(given, given);
    if (!QFileInfo::exists(opened.path) && !makePrivateFolders(opened.path))
        raise(ErrPermissionDenied, "cannot create the prefix " + given + ": " + reason());
    opened.fd = openFolder(opened.path);
    if (opened.fd < 0) {
        if (errno == ENOTDIR)
            raise(ErrPermissionDenied, "the prefix " + given + " is not a folder");
        if (errno == ELOOP)
            raise(ErrPermissionDenied, "the prefix " + given + " changed while it was opened (a symbolic link "
                                       "appeared on the way to " + opened.path + ")");
        raise(ErrPermissionDenied, "the prefix " + given + " cannot be used: " + reason());
    }
    // Named as the user named it; the folder reached when that differs.
    const QString named = opened.path == given ? given : given + " (" + opened.path + ")";
    if (const QString problem = trustProblem(opened.fd, opened.path, named); !problem.isEmpty()) {
        ::close(opened.fd);
        raise(ErrPermissionDenied, problem);
    }
    return opened;
}

} // namespace corv
