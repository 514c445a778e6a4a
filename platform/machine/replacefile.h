#pragma once
// The one way files are written: the machine's own (drives.ini,
// PROGMAN.INI, the group files) and the installed ones alike. A final name
// only ever holds a complete file, the old one or the new one.
//
// The new bytes go into an unnamed file of the destination's folder
// (O_TMPFILE), which a kill leaves nothing of. Then:
// - a new file is linked straight to its final name; linkat never replaces
//   a name, so a file that appeared there meanwhile is reported (appeared())
//   and is left alone;
// - a file that replaces another is linked under a fresh temporary name and
//   renamed over the old one.
// Where the file system has no unnamed files (vfat, NFS), a named one is
// created with O_EXCL|O_NOFOLLOW under a temporary name (~CVxxxx.TMP) and
// linked or renamed into place. A temporary name survives a kill only
// between the link and the rename, or on such a file system; the next
// start removes it (removeStaleTemporaries), and a writer removes such
// names in each folder it first writes into. Nothing another user planted
// in the folder (a file, a symlink) is ever written through or renamed
// into place: only a name that still holds this object's file moves.
//
// Durability: a machine file is on disk when commit() returns (the file and
// then its folder are fsynced). An installed file is not, one by one: the
// file systems written to are remembered and syncWrittenFiles() makes all of
// them durable at once (one syncfs each), before anything that refers to
// them (the Program Manager group) is written.

#include "platform/machine/descriptor.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace corv {

enum class Durability { AtCommit, WithTheRun };

class ReplacingFile {
public:
    enum class Temporary { UnnamedWherePossible, Named };
    struct Options {
        std::optional<mode_t> mode;      // none: the old file's mode, or the umask's default
        Durability durability = Durability::WithTheRun;
        Temporary kind = Temporary::UnnamedWherePossible;
        bool replace = true;             // false: the final name must not exist yet
        // The folder's key for the machine's watch (watch.h): the temporary
        // names given there are the program's own. Empty: none.
        QString watchedAs = {};
    };
    // For `name` in the folder `folderFd` (any descriptor of the folder, O_PATH
    // included; it is not taken over). `shownPath` names the file in errors.
    ReplacingFile(int folderFd, const QByteArray& name, const QString& shownPath, const Options& options);
    // For `name` in a folder held across files (an O_PATH descriptor will
    // do, kept alive as long as this object): written through it directly,
    // and what one file learnt of it (its device, that it was swept, the
    // mode files come out with) serves the next.
    ReplacingFile(const SharedDescriptor& folder, const QByteArray& name, const QString& shownPath,
                  const Options& options);
    // For a host path whose folder is looked up by name (the tools, tests).
    explicit ReplacingFile(const QString& finalPath, const Options& options);
    explicit ReplacingFile(const QString& finalPath) : ReplacingFile(finalPath, Options{}) {}
    ~ReplacingFile(); // drops the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // What failed, with the system's reason, after a false result.
    QString error() const { return error_; }
    // After a failed commit() without replace: a file of the final name
    // appeared meanwhile and was left as it is.
    bool appeared() const { return appeared_; }
    // The temporary file's name in the folder while it has one, else empty.
    QByteArray temporaryName() const { return tempName_; }

    // Puts the file in place as described above. False, with the old file
    // untouched and no temporary file left, when it cannot.
    bool commit();

private:
    void open(const Options& options);
    void learnFolder(dev_t& device);
    bool settleMode(mode_t mode);
    bool openUnnamed(mode_t mode);
    bool openNamed(mode_t mode);
    bool linkUnderTemporaryName();
    bool linkToFinalName();
    bool renameOverFinalName();
    bool nameStillHoldsOurFile() const;
    void dropName();
    bool fail(const QString& what);
    bool makeDurable();

    QByteArray finalName_, tempName_;
    QString shownPath_;
    SharedDescriptor held_;
    int dirFd_ = -1;
    bool ownsDir_ = true;
    int fd_ = -1;
    bool unnamed_ = false;
    bool appeared_ = false;
    bool replace_ = true;
    QString watchedAs_;
    Durability durability_ = Durability::WithTheRun;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    QString error_;
};

// Writes `bytes` as the file `name` of the folder `folderFd`, durably, keeping
// the old file's permissions. Empty when done, else why not ("No space left
// on device"); the old file is then as it was.
QString writeFileAtomically(int folderFd, const QByteArray& name, const QString& shownPath, const QByteArray& bytes);
// The same for a host path.
QString writeFileAtomically(const QString& path, const QByteArray& bytes);

// Makes every file committed WithTheRun so far durable: one syncfs of each
// file system they were written to. Empty when done, else why not.
QString syncWrittenFiles();

// Removes the temporary names a killed run left in the folder `folderFd`:
// ~CVxxxx.TMP, and the .NAME.XXXXXX older versions left beside drives.ini,
// PROGMAN.INI and the group files: plain files of the
// user's that no live writer holds (a writer keeps an flock on its file until
// the file has its final name). Returns how many went.
int removeStaleTemporaries(int folderFd);

// A temporary name of the form ~CVxxxx.TMP, xxxx four random hex digits.
QByteArray temporaryFileName();

} // namespace corv
