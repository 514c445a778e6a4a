#pragma once
// When a file or folder may have changed since it was last read: its stamp
// (device, inode, size, modification and change times) is compared with the
// one taken at that read. File times tick coarsely, so a thing changed again
// within the tick of its last change can keep its stamp: a read taken that
// soon after a change is not trusted, and the caller reads and compares
// again until the stamp has settled.

#include <QByteArray>
#include <QString>

#include <utility>

#include <optional>
#include <sys/stat.h>

namespace corv {

// How long after its last change a stamp is not trusted: longer than the
// coarsest tick of the file times of the file systems in use.
constexpr qint64 RacyNanoseconds = 50'000'000;

class FileStamp {
public:
    // The stamp of `hostPath` now, or none when it cannot be read.
    static std::optional<FileStamp> of(const QString& hostPath);
    // The stamp of the open file or folder `fd` (O_PATH will do).
    static std::optional<FileStamp> ofDescriptor(int fd);
    // The stamp after a change the program made itself, known whatever the
    // clock says: trusted at once.
    static std::optional<FileStamp> afterOwnChange(const QString& hostPath);

    bool isFile() const { return S_ISREG(status_.st_mode); }
    bool isFolder() const { return S_ISDIR(status_.st_mode); }
    dev_t device() const { return status_.st_dev; }
    ino_t inode() const { return status_.st_ino; }
    bool linked() const { return status_.st_nlink > 0; }
    // True when a read taken with `earlier` still stands for what is there now.
    bool unchangedSince(const std::optional<FileStamp>& earlier) const;

private:
    struct stat status_ {};
    bool settled_ = false; // taken a while after the last change
};

// A host file's bytes, read again only when its stamp says it may have
// changed. refresh() is false when the file cannot be read. Only a digest
// of the bytes is kept to compare with, not the bytes: the caller keeps
// what it parsed from them.
class WatchedFile {
public:
    bool refresh(const QString& hostPath);
    // The same for the file open as `fd`, read from its start.
    bool refresh(int fd);
    // True when the last refresh() read bytes other than those before it.
    bool changed() const { return changed_; }
    // The bytes the last refresh() read, handed over once.
    QByteArray takeBytes() { return std::exchange(bytes_, {}); }

private:
    std::optional<FileStamp> stamp_;
    QByteArray digest_; // of the last bytes read; empty for none or no bytes
    QByteArray bytes_;
    bool read_ = false;
    bool changed_ = false;
};

} // namespace corv
