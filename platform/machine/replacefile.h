#pragma once
// A file written beside the file it will replace and put in place only once
// complete, so that a failure or a kill never leaves a partial file and
// never changes the old one.
//
// The new bytes go into an unnamed temporary file of the destination's
// folder (O_TMPFILE): a killed process leaves nothing. Just before the
// rename it is linked under a fresh temporary name, which linkat creates
// exclusively. Where the file system has no unnamed files, a named one is
// created with O_EXCL|O_NOFOLLOW, with another name on a collision. Either
// way nothing another user planted in the folder (a file, a symlink) is ever
// written through or renamed into place: the rename moves only a name that
// still holds the file this object created.

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace corv {

class ReplacingFile {
public:
    enum class Temporary { UnnamedWherePossible, Named };
    // Opens the temporary file for `finalPath` (a host path); check isOpen().
    // Named is what a file system without unnamed files gets.
    explicit ReplacingFile(const QString& finalPath, mode_t mode = 0644,
                           Temporary kind = Temporary::UnnamedWherePossible);
    ~ReplacingFile(); // drops the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // What failed, with the system's reason, after a false result.
    QString error() const { return error_; }
    // True when the temporary file has no name (O_TMPFILE was available).
    bool isUnnamed() const { return unnamed_; }
    // The temporary file's name in the folder while it has one, else empty.
    QByteArray temporaryName() const { return tempName_; }

    // Closes the file and renames it over the final path. False, with the
    // old file untouched and no temporary file left, when it cannot.
    bool commit();

private:
    bool openUnnamed(mode_t mode);
    bool openNamed(mode_t mode);
    bool linkUnderTemporaryName();
    bool nameStillHoldsOurFile() const;
    void dropName();
    bool fail(const QString& what);

    QByteArray folder_, finalName_, tempName_;
    int dirFd_ = -1;
    int fd_ = -1;
    bool unnamed_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    QString error_;
};

// A temporary name of the form ~CVxxxx.TMP, xxxx four random hex digits.
QByteArray temporaryFileName();

} // namespace corv
