#pragma once
// A small file system of known size for tests that need a drive to be
// nearly full: a size-limited tmpfs mounted on a temporary folder for the
// life of the object. Mounting needs the right to mount (root, or a user
// namespace that allows it); without it, mounted() is false and reason()
// says why, for GTEST_SKIP.

#include <QString>
#include <QTemporaryDir>
#include <cstdint>

namespace corvtest {

class SmallFileSystem {
public:
    explicit SmallFileSystem(std::uint64_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    QString reason() const { return reason_; }
    QString path() const { return dir_.path(); }
    // The bytes a user may still write there (statvfs f_bavail * f_frsize).
    std::uint64_t freeBytes() const;

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString reason_;
};

} // namespace corvtest
