#pragma once
// What the kernel reports of changes to the folders the machine looks at
// (inotify), so that a look-up costs one read() while nothing has changed,
// instead of a stat of drives.ini and of every folder it knows.
//
// Watched: the prefix (for drives.ini only), each held drive folder and each
// folder whose index is kept: entries made, removed or renamed, a file of it
// written or its attributes changed, the folder itself removed or moved.
// Any such event, and a queue that overflowed, makes the next look-up look
// at everything again. What the program itself makes (a file it linked into
// place and noted, the kernel's name of an unnamed file it writes) is
// expected and changes nothing: a file someone else makes is still seen.
//
// Where the kernel cannot report every change (NFS, FUSE, 9p, CIFS and
// other network file systems, whose other clients it never hears of), or no
// instance or watch can be had, a folder is not watched and the machine
// looks at it at every access, as without this; the reason is logged once.

#include <QString>
#include <optional>
#include <sys/types.h>

namespace corv {

class MachineWatch {
public:
    static MachineWatch& instance();

    // What a watch of a folder reports: everything in it, or only the name
    // drives.ini and its folders (the prefix, which holds other files of the
    // machine). The kernel reports the removal of a folder itself only once
    // no one holds it open: its removal from its parent is what tells.
    enum class Scope { Folder, DrivesIni };
    // Watches the folder open as `fd` (O_PATH will do) under the name `key`
    // (its host path). True when its changes are reported from now on; false
    // when they cannot be, and then whatever the caller knows of it must be
    // checked at every access.
    bool watch(const QString& key, int fd, dev_t device, ino_t inode, Scope scope = Scope::Folder);
    // True while the folder `key` is watched as the object (device, inode).
    bool watches(const QString& key, dev_t device, ino_t inode) const;
    // True while the folder `key` is watched, whatever object it is.
    bool watches(const QString& key) const;

    // Reads what was reported since the last call (one read(2)): true when
    // nothing but the program's own changes happened, so that all the
    // machine knew stays good.
    bool quiet();

    // A number that stays the same while the folder `key` is watched as the
    // same object and no one else changed it; none while it is not watched.
    std::optional<quint64> stateOf(const QString& key) const;

    // True when others changed the folder `key` (or it is not watched) since
    // the last call for it: what was read of it must be read again.
    bool takeChanged(const QString& key);

    // The program itself has just made `name` in the folder `key` (linked or
    // renamed into place, or a temporary name it gives and takes away):
    // the events of that name in that folder, up to the next quiet(), are its
    // own.
    void expectOwn(const QString& key, const QByteArray& name);

    // True while an instance is held (false before the first look-up, and
    // when none can be had).
    bool available() const { return fd_ >= 0; }
    // For tests: how many times quiet() found a change.
    quint64 changesSeen() const { return changes_; }

private:
    MachineWatch() = default;
    bool ensureInstance();
    void refuse(const QString& why);

    int fd_ = -1;
    bool unavailable_ = false;
    quint64 changes_ = 0;
};

// True when the file system of the open file or folder `fd` reports its
// changes to inotify in full (not a network or user-space file system);
// `why` names it otherwise.
bool reportsAllChanges(int fd, QString& why);

// True for the name the kernel gives an unnamed file (O_TMPFILE) while it
// is written: "#" and its inode number.
bool isUnnamedFileName(const QByteArray& name);

} // namespace corv
