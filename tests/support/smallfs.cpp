/*
 * Mounts a tmpfs of the given size over a temporary folder and unmounts it on destruction. A
 * failure does not throw: it leaves mounted_ false and its text in reason_.
 */
#include "tests/support/smallfs.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace corvtest {

SmallFileSystem::SmallFileSystem(std::uint64_t bytes)
{
    if (!dir_.isValid()) {
        reason_ = "no temporary folder to mount on";
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(qulonglong(bytes)) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        reason_ = QString("cannot mount a small tmpfs (%1); run as root to test a full disk").arg(std::strerror(errno));
        return;
    }
    mounted_ = true;
}

SmallFileSystem::~SmallFileSystem()
{
    // This runs before dir_ is destroyed, so the folder is unmounted when QTemporaryDir removes
    // it. MNT_DETACH works even with files still open there.
    if (mounted_)
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

std::uint64_t SmallFileSystem::freeBytes() const
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(dir_.path()).constData(), &fs) != 0)
        return 0;
    // Widened first so that the product has 64 bits: 256 blocks of 4096 bytes give 1048576.
    return std::uint64_t(fs.f_bavail) * fs.f_frsize;
}

} // namespace corvtest
