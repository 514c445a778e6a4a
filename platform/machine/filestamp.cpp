/*
 * Decides from a stat whether a file must be read again, and reads it when the stamp cannot vouch
 * for it. The stamp kept from one read is handed to unchangedSince() at the next; where that
 * fails, the bytes are read and their digest decides whether the content differs. A file rewritten
 * with the same content therefore costs a read but is not reported as changed.
 */
#include "platform/machine/filestamp.h"

#include <QCryptographicHash>
#include <QFile>

#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace corv {

namespace {

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

qint64 nanosecondsSince(const timespec& t)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (qint64(now.tv_sec) - t.tv_sec) * 1'000'000'000 + (now.tv_nsec - t.tv_nsec);
}

} // namespace

std::optional<FileStamp> FileStamp::of(const QString& hostPath)
{
    FileStamp stamp;
    if (::stat(QFile::encodeName(hostPath).constData(), &stamp.status_) != 0)
        return std::nullopt;
    // Both times must be more than 50 ms old: a change 20 ms ago leaves the stamp unsettled, and
    // so does a time ahead of the clock, whose age comes out negative.
    stamp.settled_ = nanosecondsSince(stamp.status_.st_mtim) > RacyNanoseconds &&
                     nanosecondsSince(stamp.status_.st_ctim) > RacyNanoseconds;
    return stamp;
}

std::optional<FileStamp> FileStamp::ofDescriptor(int fd)
{
    FileStamp stamp;
    if (::fstat(fd, &stamp.status_) != 0)
        return std::nullopt;
    stamp.settled_ = nanosecondsSince(stamp.status_.st_mtim) > RacyNanoseconds &&
                     nanosecondsSince(stamp.status_.st_ctim) > RacyNanoseconds;
    return stamp;
}

std::optional<FileStamp> FileStamp::afterOwnChange(const QString& hostPath)
{
    std::optional<FileStamp> stamp = of(hostPath);
    if (stamp)
        stamp->settled_ = true;
    return stamp;
}

bool FileStamp::unchangedSince(const std::optional<FileStamp>& earlier) const
{
    // The earlier stamp is the one that has to be settled, as a later change in the same tick
    // could match it.
    if (!earlier || !earlier->settled_)
        return false;
    const struct stat& a = earlier->status_;
    const struct stat& b = status_;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           sameTime(a.st_mtim, b.st_mtim) && sameTime(a.st_ctim, b.st_ctim);
}

bool WatchedFile::refresh(const QString& hostPath)
{
    // Unchanged by its stamp: one stat, not an open.
    if (read_) {
        const std::optional<FileStamp> now = FileStamp::of(hostPath);
        if (now && now->isFile() && now->unchangedSince(stamp_)) {
            bytes_.clear();
            changed_ = false;
            return true;
        }
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the descriptor overload
    // then turns away what is no regular file.
    const int fd = ::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        refresh(-1);
        return false;
    }
    const bool read = refresh(fd);
    ::close(fd);
    return read;
}

bool WatchedFile::refresh(int fd)
{
    // Taken before the bytes are read, so a write during the read moves the file past this stamp
    // and the next refresh reads again.
    const std::optional<FileStamp> now = fd >= 0 ? FileStamp::ofDescriptor(fd) : std::nullopt;
    bytes_.clear();
    if (!now || !now->isFile()) {
        stamp_.reset();
        read_ = false;
        digest_.clear();
        return false;
    }
    if (read_ && now->unchangedSince(stamp_)) {
        changed_ = false;
        return true;
    }
    QFile file;
    if (::lseek(fd, 0, SEEK_SET) < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        stamp_.reset();
        read_ = false;
        return false;
    }
    QByteArray bytes = file.readAll();
    QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    // A failed refresh leaves read_ false, so the next good read counts as changed even if the
    // bytes are the same.
    changed_ = !read_ || digest != digest_;
    digest_ = std::move(digest);
    if (changed_)
        bytes_ = std::move(bytes);
    stamp_ = now;
    read_ = true;
    return true;
}

} // namespace corv
