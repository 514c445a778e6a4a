#pragma once
// Paths resolved by the kernel relative to a folder the machine holds open,
// so that no name, link or swap between two calls can lead outside it.
//
// openBeneath resolves a relative path below a folder descriptor: ".." never
// climbs above it, a relative symbolic link that stays inside is followed,
// one that leaves it fails with EXDEV, an absolute one with EXDEV too (the
// kernel cannot hold it beneath the folder), and /proc's magic links never
// work. openWithoutSymlinks opens an absolute path in which no component
// may be a symbolic link (ELOOP).
//
// Both use openat2(2). Where it is missing or forbidden (ENOSYS on an old
// kernel, EPERM under a container's seccomp profile, probed once), the path
// is walked one component at a time with O_NOFOLLOW and each link read and
// followed by hand under the same rules.

#include "platform/machine/descriptor.h"

#include <QByteArray>
#include <sys/types.h>

namespace corv {

// True when the kernel resolves for us; false when the walk by hand is used.
bool kernelResolvesBeneath();

// Opens `relative` (components joined by '/', "" for the folder itself)
// below the folder `dirFd` with open(2)'s `flags` (O_PATH, O_RDONLY,
// O_DIRECTORY, O_CREAT...). O_CLOEXEC is always added. An invalid
// Descriptor with errno set on failure: EXDEV for a path that leaves the
// folder, ENOENT, ENOTDIR, ELOOP (too many links) and the rest as open(2).
Descriptor openBeneath(int dirFd, const QByteArray& relative, int flags, mode_t mode = 0);

// Opens the absolute `path` with `flags`, refusing (ELOOP) any symbolic link
// along it, the last component included.
Descriptor openWithoutSymlinks(const QByteArray& path, int flags);

} // namespace corv
