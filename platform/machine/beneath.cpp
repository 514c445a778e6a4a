#include "platform/machine/beneath.h"

#include <QList>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace corv {

namespace {

// Links followed in one resolution before ELOOP, as the kernel counts.
constexpr int kMaxLinks = 40;
// Tries of openat2 before a path is walked by hand instead.
constexpr int kAttempts = 16;

int callOpenat2(int dirFd, const char* path, int flags, mode_t mode, unsigned long long resolve)
{
    open_how how{};
    how.flags = unsigned(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
    how.resolve = resolve;
    // EAGAIN: a rename anywhere raced a ".." of the path, and the kernel
    // asks to try again; under a stream of renames the caller walks instead.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const long fd = ::syscall(SYS_openat2, dirFd, path, &how, sizeof how);
        if (fd >= 0 || (errno != EAGAIN && errno != EINTR))
            return int(fd);
    }
    errno = EAGAIN;
    return -1;
}

bool probeOpenat2()
{
    const int fd = callOpenat2(AT_FDCWD, ".", O_PATH | O_DIRECTORY, 0, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno != ENOSYS && errno != EPERM;
}

QList<QByteArray> componentsOf(const QByteArray& path) { return path.split('/'); }

bool isSymlinkAt(int dirFd, const QByteArray& name)
{
    struct stat st {};
    return ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

Descriptor failWith(int error)
{
    errno = error;
    return Descriptor();
}

// The walk by hand: each component opened with O_NOFOLLOW below the one
// before, each link read and its target walked in its place. `noSymlinks`
// refuses every link instead.
Descriptor walk(int dirFd, const QByteArray& relative, int flags, mode_t mode, bool noSymlinks)
{
    std::vector<Descriptor> stack;
    stack.emplace_back(::openat(dirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!stack.back())
        return Descriptor();
    QList<QByteArray> pending = componentsOf(relative);
    int links = 0;
    auto followLink = [&](int linkDir, const QByteArray& name) -> bool {
        if (noSymlinks || ++links > kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlinkat(linkDir, name.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return false;
        target.truncate(n);
        if (target.startsWith('/')) {
            errno = EXDEV;
            return false;
        }
        const QList<QByteArray> parts = componentsOf(target);
        for (qsizetype i = parts.size(); i-- > 0;)
            pending.prepend(parts[i]);
        return true;
    };
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeFirst();
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            if (stack.size() == 1)
                return failWith(EXDEV);
            stack.pop_back();
            continue;
        }
        const int top = stack.back().get();
        bool last = true;
        for (const QByteArray& rest : pending)
            if (!rest.isEmpty() && rest != ".")
                last = false;
        if (last) {
            const int finalFlags = flags | O_NOFOLLOW | O_CLOEXEC;
            Descriptor fd(::openat(top, name.constData(), finalFlags, mode));
            if (fd) {
                struct stat st {};
                // O_PATH|O_NOFOLLOW opens a link itself: it is followed below.
                if (!(flags & O_PATH) || (::fstat(fd.get(), &st) == 0 && !S_ISLNK(st.st_mode)))
                    return fd;
            } else if (errno != ELOOP && errno != ENOTDIR && errno != EEXIST) {
                return Descriptor();
            } else if (!isSymlinkAt(top, name)) {
                return Descriptor();
            } else if (errno == EEXIST) {
                return Descriptor(); // O_EXCL: a link is a name that exists
            }
            if (!followLink(top, name))
                return Descriptor();
            continue;
        }
        Descriptor next(::openat(top, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return Descriptor();
        struct stat st {};
        if (::fstat(next.get(), &st) != 0)
            return Descriptor();
        if (S_ISDIR(st.st_mode)) {
            stack.push_back(std::move(next));
        } else if (S_ISLNK(st.st_mode)) {
            if (!followLink(top, name))
                return Descriptor();
        } else {
            return failWith(ENOTDIR);
        }
    }
    // The path named the folder itself, or ended in "." or "..".
    return Descriptor(::openat(stack.back().get(), ".", flags | O_CLOEXEC, mode));
}

} // namespace

bool kernelResolvesBeneath()
{
    static const bool available = probeOpenat2();
    return available;
}

Descriptor openBeneath(int dirFd, const QByteArray& relative, int flags, mode_t mode)
{
    if (kernelResolvesBeneath()) {
        const QByteArray path = relative.isEmpty() ? QByteArray(".") : relative;
        Descriptor fd(callOpenat2(dirFd, path.constData(), flags, mode, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS));
        if (fd || errno != EAGAIN)
            return fd;
    }
    if (relative.startsWith('/'))
        return failWith(EXDEV); // absolute: not beneath anything
    return walk(dirFd, relative, flags, mode, false);
}

Descriptor openWithoutSymlinks(const QByteArray& path, int flags)
{
    if (!path.startsWith('/'))
        return failWith(EINVAL);
    if (kernelResolvesBeneath()) {
        Descriptor fd(callOpenat2(AT_FDCWD, path.constData(), flags, 0, RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS));
        if (fd || errno != EAGAIN)
            return fd;
    }
    const Descriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        return Descriptor();
    return walk(root.get(), path.mid(1), flags, 0, true);
}

} // namespace corv
