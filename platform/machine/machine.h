#pragma once
// The emulated machine: drive letters mapped to host folders, a current drive
// with one current directory per drive, and the file-system calls of the
// platform in Windows terms.
//
// The machine lives in a prefix folder (CORVANE_PREFIX, else
// $XDG_DATA_HOME/corvane, else ~/.local/share/corvane). Its drives.ini maps
// letters to host folders; a change to it is seen at the next look-up (one
// look-up may span the calls of a step, see LookupScope), so rewriting a
// drive's line "inserts" another disk. It is kept parsed, and the folders'
// listings are kept, while the kernel reports no change (watch.h); where it
// cannot report them, they are checked at every look-up.
// Each mapped folder is held open (drivemap.h). Windows paths are taken
// apart lexically ("." and ".." never climb above a drive's root), matched
// without regard to case by listing through those descriptors
// (folderindex.h), and the exact path found is then resolved by the kernel
// beneath the drive's folder (beneath.h): every file operation acts on what
// that resolution returned, so no name, symbolic link or swap leads outside
// the mapped folders. A relative link that stays inside works; one that
// leaves, and every absolute one, is refused.
//
// Failures throw RuntimeError: 68 for an unmapped letter, 71 for a mapped
// folder that does not exist or is named through a symbolic link (no disk
// in the drive), 76 for a missing path or one that leaves the drive's
// folder (logged with the reason).

#include "platform/machine/descriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace corv {

// A Windows path taken apart: upper-case drive letter and the components
// below the root, "." and ".." already applied.
struct WinPath {
    QChar drive;
    QStringList parts;
    QString text() const; // "C:\WINDOWS\SYSTEM"
};

class Machine {
public:
    static Machine& instance();

    // While one is alive, every call of the machine is one look-up: drives.ini
    // and each folder are checked once for all of them. For the calls of one
    // step (one file's copy); whatever the user may have done meanwhile is
    // seen all the same, for a prompt, a pass of events and each event
    // handler call lookAgain(), and so is what the machine changes itself.
    // Scopes nest.
    class LookupScope {
    public:
        LookupScope();
        ~LookupScope();
        LookupScope(const LookupScope&) = delete;
        LookupScope& operator=(const LookupScope&) = delete;
    };
    // The user may have acted (a prompt was answered, events were handled):
    // the next call looks at drives.ini and every folder again, even within
    // a LookupScope, so that a disk inserted at a prompt is seen.
    static void lookAgain();

    // Sets the prefix (creating it, with drive C: and drives.ini) and resets
    // the current drive and directories from the process's working directory.
    // The prefix is opened once and held (platform/machine/prefix.h): one
    // that cannot be trusted raises 70 with the folder at fault named in the
    // detail; its mode is never changed.
    void boot(const QString& prefix);
    // The prefix of the environment; 70 when it names none.
    static QString defaultPrefix();
    // The prefix's path, symbolic links resolved, and the descriptor
    // (O_PATH) that reaches it; -1 before boot().
    QString prefix() const { return prefix_; }
    int prefixFd() const { return prefixFd_.get(); }
    QString drivesIniPath() const { return prefix_ + "/drives.ini"; }

    // False for a folder name that drives.ini cannot hold (a line break, a
    // ';', a NUL, bytes that are not UTF-8), which mapDrive refuses.
    static bool canMapFolder(const QString& folder);
    // Maps a drive to one or more host folders (rewrites its drives.ini
    // line), each by its real path. A name canMapFolder refuses raises 52;
    // a folder reached through a symbolic link of another user (not root)
    // raises 70 with the reason; a drives.ini that cannot be written whole
    // raises 57 and is left as it was. A folder that holds the prefix (and
    // so its installation records) raises 52.
    void mapDrive(QChar letter, const QStringList& hostFolders);
    QStringList driveFolders(QChar letter) const; // empty when unmapped

    // The process's command line as the program receives it.
    void setCommandLine(const QString& line) { commandLine_ = line; }
    QString commandLine() const { return commandLine_; }

    // Current drive and per-drive current directory.
    QChar currentDrive() const { return currentDrive_; }
    void changeDrive(QChar letter);          // 68 / 71 as any access
    QString currentDirectory(QChar letter);  // "C:\APPS"; 68 / 71
    void changeDirectory(const QString& path); // the path's drive only; 76

    WinPath parse(const QString& path) const;

    // Host path of an existing file or folder (stored names), or nullopt.
    // For naming it only: act on it through the calls below.
    std::optional<QString> find(const QString& path);
    // Host path where a new entry of that name would be made: its parent must
    // exist (76 otherwise); the last name is kept as given when it is new.
    QString hostPathForWrite(const QString& path);

    // An existing file or folder opened with open(2)'s `flags` (O_PATH,
    // O_RDONLY...), resolved beneath its drive; invalid when there is none.
    Descriptor openExisting(const QString& path, int flags);
    // Where a file of that name is written: its folder held open, the name
    // in it (the stored one when the file exists), and its host path.
    struct WritePlace {
        SharedDescriptor folder;
        QByteArray name;
        QString host;
        bool exists = false;
    };
    WritePlace placeForWrite(const QString& path);
    // What the kernel says now of the folder of the file `path` names, for
    // unchangedSince(); none when it does not watch that folder (watch.h).
    struct FileMark {
        QString folder;
        quint64 folderState = 0;
        quint64 mapGeneration = 0;
    };
    std::optional<FileMark> markOf(const QString& path);
    // True when the file `path` names is known, at no cost, to be the one,
    // unchanged, that `mark` was taken of just before it was read: the same
    // drives, and nothing reported of its folder since (a name made, removed
    // or renamed, a file written). False means: look at it.
    bool unchangedSince(const QString& path, const FileMark& mark);
    // A file of the machine (PROGMAN.INI, a group file) read whole, or
    // nullopt; written whole and durably (empty, else why not; the old file
    // is then as it was); removed.
    std::optional<QByteArray> readFile(const QString& path);
    QString writeFile(const QString& path, const QByteArray& bytes);
    void removeFile(const QString& path);
    // Makes every file the run has installed durable, before anything
    // refers to them: empty when done, else why not.
    QString syncInstalledFiles();

    // File search (Basic's Dir): the stored name of the first file that
    // matches, wildcards * and ? allowed in the last component; "" if none.
    QString findFile(const QString& pattern);
    void makeDirectory(const QString& path); // one level: 76 parent, 75 exists
    // Tells the machine that the program itself has just put a file at
    // `hostPath`, so that the folder need not be read again to find it.
    void noteCreated(const QString& hostPath);

    QString windowsDirectory(); // "C:\WINDOWS", created on first use
    QString systemDirectory();  // "C:\WINDOWS\SYSTEM"

    // Free bytes for the user on the drive numbered 1 = A:, capped at
    // 2,147,483,647; -1 for a drive that is unmapped or has no disk. A number
    // that names no letter (a destination such as "\\apps" gives one) is
    // taken as the current drive, where such a path lies.
    std::int32_t freeBytes(int driveNumber);

private:
    struct Located;
    Machine() = default;
    QStringList mappedFolders(QChar letter) const; // driveFolders within a look-up
    int driveRoot(QChar letter) const;             // first folder with a disk, or raise
    std::optional<Located> locate(const WinPath& p, bool forWrite) const;
    std::optional<Located> locateIn(int drive, int folder, const WinPath& p, bool forWrite) const;

    QString prefix_;
    Descriptor prefixFd_;
    QString commandLine_;
    QChar currentDrive_ = 'C';
    QString currentDirs_[26]; // per drive: components joined by '\', "" at root
};

} // namespace corv
