// The machine: its prefix, the drives and the current drive and directories.
// Windows paths are resolved in paths.cpp.
#include "platform/machine/machine.h"
#include "platform/machine/prefix.h"

#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/drivemap.h"
#include "platform/machine/folderindex.h"
#include "platform/machine/replacefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace corv {

// Answers questions about drives from drives.ini and the listings of the mapped folders, and keeps
// the current drive and the current directory of the drives. boot() has to run first, since no
// letter maps to anything while the prefix is empty. Calls that need a disk go through
// driveRoot(), which picks the first usable folder of a letter or raises. mapDrive() and
// windowsDirectory() start a new look-up after changing the disk, so that the next call does not
// work from an old listing.
bool Machine::canMapFolder(const QString& folder) { return drivesIniNameProblem(folder).isEmpty(); }

Machine::LookupScope::LookupScope() { enterLookupScope(); }

Machine::LookupScope::~LookupScope() { leaveLookupScope(); }

void Machine::lookAgain() { startLookup(); }

QString WinPath::text() const { return QString(drive) + ":\\" + parts.join('\\'); }

Machine& Machine::instance()
{
    static Machine machine;
    return machine;
}

QString Machine::defaultPrefix() { return defaultPrefixPath(); }

void Machine::boot(const QString& prefix)
{
    // The path has to be set before drivesIniPath() is used, as the rest of boot() builds on it.
    OpenedPrefix opened = openPrefix(prefix);
    prefixFd_ = Descriptor(opened.fd);
    prefix_ = opened.path;
    if (!QFileInfo::exists(drivesIniPath()))
        mapDrive('C', {prefix_ + "/drive_c"});
    // The folders of C: are made if missing even when drives.ini was already there.
    for (const QString& folder : driveFolders('C'))
        QDir().mkpath(folder);
    // What a killed run left half-named among the machine's own files.
    for (const QString& folder : {prefix_, prefix_ + "/drive_c/WINDOWS"})
        if (const Descriptor fd(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)); fd)
            removeStaleTemporaries(fd.get());

    for (auto& dir : currentDirs_)
        dir.clear();
    currentDrive_ = 'C';
    const QString cwd = QDir::current().canonicalPath();
    // The first letter whose folder holds the working directory wins; when none does, the machine
    // stays at the root of C:.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        for (const QString& folder : driveFolders(letter)) {
            const QString root = QDir(folder).canonicalPath();
            if (root.isEmpty() || !(cwd == root || cwd.startsWith(root + '/')))
                continue;
            currentDrive_ = letter;
            // With root /home/u/c, the directory /home/u/c/APPS/X becomes APPS\X; the root itself
            // gives an empty string.
            currentDirs_[driveNumber(letter)] = cwd.mid(root.size() + 1).replace('/', '\\');
            return;
        }
    }
}

QStringList Machine::driveFolders(QChar letter) const
{
    startLookupUnlessScoped();
    return mappedFolders(letter);
}

QStringList Machine::mappedFolders(QChar letter) const
{
    if (!isDriveLetter(letter) || prefix_.isEmpty())
        return {};
    DriveMap& map = machineDriveMap(drivesIniPath());
    QStringList paths;
    for (const MappedFolder& folder : map.folders(driveNumber(letter)))
        paths << folder.path;
    return paths;
}

void Machine::mapDrive(QChar letter, const QStringList& hostFolders)
{
    // Every folder is resolved and checked before drives.ini is touched, so one refused folder
    // leaves the old mapping in place.
    QStringList real;
    for (const QString& folder : hostFolders) {
        if (const QString problem = drivesIniNameProblem(folder); !problem.isEmpty())
            raise(ErrBadFileName, problem + ": " + Log::visible(folder));
        QString problem;
        const std::optional<QString> path = realFolderForMapping(folder, problem);
        if (!path)
            raise(ErrPermissionDenied, problem);
        real << *path;
    }
    // The prefix holds the installation records, which the emulated Windows
    // must never see.
    const QString prefix = QFileInfo(prefix_).canonicalFilePath();
    // For the prefix /home/u/pre, the folders /home/u/pre and /home/u are refused, but
    // /home/u/pre/drive_c passes. The added slash keeps /home/u/p from matching, and "/" needs its
    // own test because it would become "//".
    for (const QString& folder : real)
        if (!prefix.isEmpty() && (prefix == folder || prefix.startsWith(folder + '/') || folder == "/"))
            raise(ErrBadFileName, "a drive cannot hold the machine's prefix " + prefix_ + ": " + Log::visible(folder));
    QByteArray old;
    QFile in(drivesIniPath());
    if (in.open(QIODevice::ReadOnly))
        old = in.readAll();
    const QString error = writeFileAtomically(drivesIniPath(), drivesIniWithDrive(old, letter, real));
    startLookup(); // the map is read again at the next look-up, even within a scope
    if (!error.isEmpty())
        raise(ErrDeviceIO, error);
}

// Returns an index into the letter's folders, not a path. If the first of two folders has no disk
// and the second has one, the result is 1.
int Machine::driveRoot(QChar letter) const
{
    if (!isDriveLetter(letter) || prefix_.isEmpty())
        raise(ErrDeviceUnavailable, QString(letter) + ':');
    DriveMap& map = machineDriveMap(drivesIniPath());
    const std::vector<MappedFolder>& folders = map.folders(driveNumber(letter));
    if (folders.empty())
        raise(ErrDeviceUnavailable, QString(letter) + ':');
    QString refusal;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (folders[i].fd && folderIndex(folders[i].path, folders[i].fd.get()))
            return int(i);
        if (!folders[i].refusal.isEmpty())
            refusal = folders[i].refusal;
    }
    raise(ErrDiskNotReady, refusal.isEmpty() ? QString(letter) + ':' : QString(letter) + ": " + refusal);
}


void Machine::changeDrive(QChar letter)
{
    startLookupUnlessScoped();
    if (!isDriveLetter(letter))
        raise(ErrDeviceUnavailable, QString(letter));
    // Called for its exceptions: a drive without a disk leaves the current drive as it was.
    driveRoot(letter.toUpper());
    currentDrive_ = letter.toUpper();
}

QString Machine::currentDirectory(QChar letter)
{
    startLookupUnlessScoped();
    driveRoot(letter.toUpper());
    WinPath p{letter.toUpper(), {}};
    const QString& cwd = currentDirs_[driveNumber(letter)];
    if (!cwd.isEmpty())
        p.parts = cwd.split('\\');
    return p.text();
}

// D:\APPS given while C: is current moves only D:. A file of that name fails through O_DIRECTORY.
void Machine::changeDirectory(const QString& path)
{
    const WinPath p = parse(path);
    if (!openExisting(path, O_PATH | O_DIRECTORY))
        raise(ErrPathNotFound, path);
    currentDirs_[driveNumber(p.drive)] = p.parts.join('\\');
}

QString Machine::windowsDirectory()
{
    startLookupUnlessScoped();
    // WINDOWS comes first because placeForWrite() needs the parent to exist before SYSTEM can be
    // made in it.
    for (const QString& folder : {QStringLiteral("C:\\WINDOWS"), QStringLiteral("C:\\WINDOWS\\SYSTEM")}) {
        if (openExisting(folder, O_PATH | O_DIRECTORY))
            continue;
        const WritePlace place = placeForWrite(folder);
        ::mkdirat(place.folder.get(), place.name.constData(), 0777);
        startLookup();
    }
    return "C:\\WINDOWS";
}

QString Machine::systemDirectory()
{
    windowsDirectory();
    return "C:\\WINDOWS\\SYSTEM";
}

std::int32_t Machine::freeBytes(int driveNumber)
{
    startLookupUnlessScoped();
    // 3 means C:, at index 2 in the map; 0 or 27 falls back to the current drive.
    if (driveNumber < 1 || driveNumber > 26)
        driveNumber = currentDrive_.unicode() - 'A' + 1;
    const QChar letter('A' + driveNumber - 1);
    int folder = 0;
    try {
        folder = driveRoot(letter);
    } catch (const RuntimeError&) {
        return -1; // no drive, or no disk in it: nothing is free
    }
    struct statvfs fs {};
    if (::fstatvfs(machineDriveMap(drivesIniPath()).folders(driveNumber - 1)[folder].fd.get(), &fs) != 0)
        return -1;
    // Widened before multiplying: 1,000,000 blocks of 4096 bytes are 4,096,000,000, which the next
    // line caps to fit the signed result.
    const unsigned long long free = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    return static_cast<std::int32_t>(std::min<unsigned long long>(free, 2147483647ULL));
}

} // namespace corv
