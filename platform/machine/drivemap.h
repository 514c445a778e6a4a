#pragma once
// drives.ini: which host folders each drive letter maps, and those folders
// held open.
//
// The file is the machine's own and is read and written as UTF-8, byte for
// byte, by the rules below (not by the profile reader's, which reads bytes
// as the Windows code page did):
// - A line ends at LF (a CR before it is dropped). Blanks (space, TAB) are
//   trimmed from both ends of a line, a key and each folder.
// - A line starting with ';' is a comment; "[Drives]" starts the section
//   (any case); "x=value" maps the letter x.
// - A value is a list of folders separated by ';'. A folder written in
//   double quotes loses them, so a name ending in a blank or a quote is
//   written quoted and reads back the same.
// A folder name holding ';', CR, LF or NUL cannot be written, nor one that
// is not valid UTF-8 (its bytes would not come back).
//
// Each folder is mapped by its real path, with no symbolic link left in
// it, and opened once when the map is read (O_PATH, and no symbolic link
// allowed anywhere along the path): every look-up goes through that
// descriptor until drives.ini changes. A folder that is missing is looked
// for again at each look-up (a disk not yet inserted); one that was removed
// is opened again. While the kernel watches drives.ini and every held folder
// (watch.h), a look-up checks none of them until it reports a change.

#include "platform/machine/descriptor.h"
#include "platform/machine/filestamp.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace corv {

// Why `folder` cannot be written into drives.ini, or "" when it can.
QString drivesIniNameProblem(const QString& folder);

// The folders of each letter (index 0 = a:), nullopt for a letter without a
// key, as the machine's reader reads `bytes`.
std::array<std::optional<QStringList>, 26> readDrivesIni(const QByteArray& bytes);

// `bytes` with the line of `letter` set to `folders` (the other lines kept),
// in the form readDrivesIni reads back as the same folders.
QByteArray drivesIniWithDrive(const QByteArray& bytes, QChar letter, const QStringList& folders);

// The real path of `folder` (absolute, no symbolic link, "." and ".."
// applied; a part that does not exist yet kept as given), or nullopt with
// `problem` set when a symbolic link along it belongs to a user other than
// root and the caller, who could point it elsewhere at any time.
std::optional<QString> realFolderForMapping(const QString& folder, QString& problem);

// One folder of a drive, held open.
struct MappedFolder {
    QString path;     // as drives.ini names it
    Descriptor fd;    // O_PATH of the folder; invalid while it cannot be opened
    QString refusal;  // why it can never be opened as named (a symbolic link along it)
    std::optional<quint64> watchState = std::nullopt; // the kernel's (watch.h), when it was seen there
};

class DriveMap {
public:
    // Reads `drivesIni` again when it has changed, and looks again for
    // missing folders. Called once a look-up. Drive C: is `defaultC` when
    // the file does not map it.
    void refresh(const QString& drivesIni, const QString& defaultC);
    std::vector<MappedFolder>& folders(int drive) { return folders_[drive]; }
    // True when the kernel reports every change to drives.ini and to each
    // held folder since the last refresh(): none missing, none on a network
    // file system.
    bool watched() const { return watched_; }
    // Moves on whenever a held folder is opened again or drives.ini is read
    // again: what was found through the old ones is looked up again.
    quint64 generation() const { return generation_; }

private:
    void readFile(const QString& drivesIni, const QString& defaultC);
    void open(MappedFolder& folder);
    void reopenIfGone(MappedFolder& folder);

    void setFolders(int drive, const QStringList& paths);

    WatchedFile file_;
    bool read_ = false;
    bool watched_ = false;
    quint64 generation_ = 0;
    std::array<std::vector<MappedFolder>, 26> folders_;
};

// The drive map of the machine whose drives.ini is `drivesIni`, refreshed
// once a look-up (folderindex.h); drive C: is drives.ini's drive_c beside it
// unless the file maps it elsewhere.
DriveMap& machineDriveMap(const QString& drivesIni);

// 0 for A: ... 25 for Z:, -1 for what is no drive letter.
int driveNumber(QChar letter);
inline bool isDriveLetter(QChar c) { return driveNumber(c) >= 0; }

} // namespace corv
