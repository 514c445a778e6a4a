// Windows paths resolved to what they name beneath a drive's folder: names
// matched through the folder indexes, then the exact path opened by the
// kernel beneath the drive's held descriptor.
#include "platform/machine/machine.h"

#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/beneath.h"
#include "platform/machine/dosnames.h"
#include "platform/machine/drivemap.h"
#include "platform/machine/folderindex.h"
#include "platform/machine/replacefile.h"
#include "platform/machine/watch.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <vector>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corv {

namespace {

bool hasWildcards(const QString& name) { return name.contains('*') || name.contains('?'); }

QRegularExpression wildcardPattern(const QString& pattern)
{
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                              QRegularExpression::CaseInsensitiveOption);
}

QByteArray joined(const QByteArray& relative, const QString& name)
{
    const QByteArray native = QFile::encodeName(name);
    return relative.isEmpty() ? native : relative + '/' + native;
}

bool leaves(int error) { return error == EXDEV || error == ELOOP; }

// A name that leads outside the drive's folder does not exist for the
// program: the platform says "Path not found", the log says why.
[[noreturn]] void refuseOutside(const MappedFolder& folder, const QByteArray& relative, const QString& host)
{
    const int error = errno;
    QString reason = host + ": " + QString::fromLocal8Bit(std::strerror(error));
    // The first link along the path is the one that leads out.
    QByteArray so = "";
    for (const QByteArray& part : relative.split('/')) {
        so = so.isEmpty() ? part : so + '/' + part;
        char target[4096];
        const ssize_t n = ::readlinkat(folder.fd.get(), so.constData(), target, sizeof target);
        if (n >= 0) {
            reason = folder.path + '/' + QFile::decodeName(so) + " is a symbolic link to " +
                     QFile::decodeName(QByteArray(target, n)) + ", outside the drive's folder " + folder.path;
            break;
        }
    }
    Log::write("path refused: " + reason);
    raise(ErrPathNotFound, host + ": outside the drive's folder");
}

// What the kernel says of the folders from the drive's folder down to
// `host`: one state each (watch.h), none when one of them is not watched.
std::optional<std::vector<quint64>> pathWatchState(const MappedFolder& root, const QString& host)
{
    std::vector<quint64> states;
    QString folder = root.path;
    const QStringList below = host.mid(root.path.size()).split('/', Qt::SkipEmptyParts);
    for (qsizetype i = 0;; ++i) {
        const std::optional<quint64> state = MachineWatch::instance().stateOf(folder);
        if (!state)
            return std::nullopt;
        states.push_back(*state);
        if (i == below.size())
            return states;
        folder += '/' + below[i];
    }
}

// The folder `relative` of the drive's folder `root` (host path `host`),
// opened beneath it (O_PATH), to list or to write into; invalid when it is
// no folder, 76 when it leads out. Held across files and looks while the
// kernel watches every folder along its path and reports nothing of them:
// resolved once, not at every file. A path through a symbolic link is not
// held: the folder it leads to is not along the path the kernel watches.
SharedDescriptor heldFolderBeneath(const MappedFolder& root, quint64 mapGeneration, const QByteArray& relative,
                                    const QString& host, bool throughLink)
{
    struct Held {
        SharedDescriptor fd;
        std::vector<quint64> watchState; // of the folders along its path, when it was opened
        quint64 mapGeneration = 0;
    };
    static QHash<QString, Held> held;
    constexpr qsizetype kHeldAtMost = 16; // the folders a run is writing into
    const std::optional<std::vector<quint64>> watchState = pathWatchState(root, host);
    if (const auto it = held.find(host); it != held.end()) {
        // No folder along its path changed, nor the drive's folder: a look
        // at everything (a prompt, a pass of events) does not make it move.
        if (watchState == it->watchState && mapGeneration == it->mapGeneration)
            return it->fd;
        held.erase(it);
    }
    Descriptor fd = openBeneath(root.fd.get(), relative, O_PATH | O_DIRECTORY);
    if (!fd && leaves(errno))
        refuseOutside(root, relative, host);
    if (!fd)
        return {};
    if (held.size() >= kHeldAtMost)
        held.clear();
    const SharedDescriptor shared(std::move(fd));
    if (watchState && !throughLink)
        held.insert(host, Held{shared, *watchState, mapGeneration});
    return shared;
}

// The index of the folder `relative` of the drive's folder `root` (host path
// `host`), listed through a descriptor resolved beneath it; nullptr when it
// is no folder, 76 when it leads out.
const FolderIndex* indexBeneath(const MappedFolder& root, quint64 mapGeneration, const QByteArray& relative,
                               const QString& host, bool throughLink)
{
    if (const FolderIndex* index = checkedFolderIndex(host))
        return index;
    const SharedDescriptor fd = heldFolderBeneath(root, mapGeneration, relative, host, throughLink);
    return folderIndex(host, fd.get());
}

} // namespace

// Where a Windows path lies: the drive's folder, the path below it by the
// stored names, and what the folder listed for its last name.
struct Machine::Located {
    int drive = 0;
    int folder = 0;
    QByteArray parent;   // the folder holding the last name, relative
    QString parentHost;
    QString name;        // the stored name, or the name as given for a new one
    QString host;
    std::optional<FolderEntry> entry; // none: no such name (yet)
    bool throughLink = false;         // a listed symbolic link along the way

    QByteArray relative() const { return name.isEmpty() ? parent : joined(parent, name); }
};

WinPath Machine::parse(const QString& path) const
{
    if (path.contains(QChar(0)))
        raise(ErrBadFileName, path);
    QString rest = path;
    rest.replace('/', '\\');
    WinPath result;
    result.drive = currentDrive_;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (!isDriveLetter(rest[0]))
            raise(ErrBadFileName, path);
        result.drive = rest[0].toUpper();
        rest = rest.mid(2);
    }
    if (!rest.startsWith('\\')) {
        const QString& cwd = currentDirs_[driveNumber(result.drive)];
        if (!cwd.isEmpty())
            result.parts = cwd.split('\\');
    }
    for (const QString& written : rest.split('\\', Qt::SkipEmptyParts)) {
        const QString part = written.trimmed();
        if (part == ".")
            continue;
        if (part == "..") {
            if (!result.parts.isEmpty())
                result.parts.removeLast();
            continue;
        }
        result.parts << dosName(written);
    }
    return result;
}


std::optional<Machine::Located> Machine::locateIn(int drive, int folder, const WinPath& p, bool forWrite) const
{
    DriveMap& map = machineDriveMap(drivesIniPath());
    const MappedFolder& root = map.folders(drive)[folder];
    if (!root.fd)
        return std::nullopt;
    Located at{drive, folder, {}, root.path, {}, root.path, std::nullopt, false};
    auto currentIndex = [&] { return indexBeneath(root, map.generation(), at.relative(), at.host, at.throughLink); };
    if (p.parts.isEmpty())
        return currentIndex() ? std::optional<Located>(at) : std::nullopt;
    for (qsizetype i = 0; i < p.parts.size(); ++i) {
        const FolderIndex* index = currentIndex();
        if (!index)
            return std::nullopt;
        at.parent = at.relative();
        at.parentHost = at.host;
        at.entry = index->entry(p.parts[i]);
        const bool last = i == p.parts.size() - 1;
        if (!at.entry && !(last && forWrite))
            return std::nullopt;
        at.name = at.entry ? at.entry->stored : p.parts[i];
        at.host = at.parentHost + '/' + at.name;
        at.throughLink = at.throughLink || (at.entry && at.entry->symlink);
    }
    // A listed link is followed by the kernel, which refuses one that leads out.
    if (at.throughLink) {
        const Descriptor fd = openBeneath(root.fd.get(), at.relative(), O_PATH);
        if (!fd && leaves(errno))
            refuseOutside(root, at.relative(), at.host);
        if (!fd && !forWrite)
            return std::nullopt; // a link to nothing names nothing
    }
    return at;
}

std::optional<Machine::Located> Machine::locate(const WinPath& p, bool forWrite) const
{
    const int first = driveRoot(p.drive);
    const int drive = driveNumber(p.drive);
    const int count = int(machineDriveMap(drivesIniPath()).folders(drive).size());
    for (int folder = first; folder < count; ++folder)
        if (auto at = locateIn(drive, folder, p, forWrite))
            return at;
    return std::nullopt;
}

std::optional<QString> Machine::find(const QString& path)
{
    startLookupUnlessScoped();
    if (const auto at = locate(parse(path), false))
        return at->host;
    return std::nullopt;
}

Descriptor Machine::openExisting(const QString& path, int flags)
{
    startLookupUnlessScoped();
    const auto at = locate(parse(path), false);
    if (!at)
        return Descriptor();
    const MappedFolder& root = machineDriveMap(drivesIniPath()).folders(at->drive)[at->folder];
    Descriptor fd = openBeneath(root.fd.get(), at->relative(), flags);
    if (!fd && leaves(errno))
        refuseOutside(root, at->relative(), at->host);
    return fd;
}

Machine::WritePlace Machine::placeForWrite(const QString& path)
{
    startLookupUnlessScoped();
    const WinPath p = parse(path);
    if (p.parts.isEmpty())
        raise(ErrPathNotFound, path);
    const auto at = locate(p, true);
    if (!at)
        raise(ErrPathNotFound, path);
    QString why;
    if (const int refused = at->entry ? 0 : dosNameRefusal(at->name, &why)) {
        Log::write("name refused: " + p.text() + ": " + why);
        raise(refused, path);
    }
    DriveMap& map = machineDriveMap(drivesIniPath());
    const MappedFolder& root = map.folders(at->drive)[at->folder];
    WritePlace place;
    place.folder = heldFolderBeneath(root, map.generation(), at->parent, at->parentHost, at->throughLink);
    if (!place.folder)
        raise(ErrPathNotFound, path);
    place.name = QFile::encodeName(at->name);
    place.host = at->host;
    place.exists = at->entry.has_value();
    return place;
}

QString Machine::hostPathForWrite(const QString& path)
{
    startLookupUnlessScoped();
    const WinPath p = parse(path);
    if (p.parts.isEmpty()) {
        const int folder = driveRoot(p.drive);
        return machineDriveMap(drivesIniPath()).folders(driveNumber(p.drive))[folder].path;
    }
    return placeForWrite(path).host;
}

std::optional<Machine::FileMark> Machine::markOf(const QString& path)
{
    startLookupUnlessScoped();
    const auto at = locate(parse(path), false);
    // The name the kernel gives an unnamed file is never trusted: the
    // program's own writes of such files are not reported.
    if (!at || !at->entry || at->throughLink || isUnnamedFileName(QFile::encodeName(at->name)))
        return std::nullopt;
    const std::optional<quint64> state = MachineWatch::instance().stateOf(at->parentHost);
    if (!state)
        return std::nullopt;
    return FileMark{at->parentHost, *state, machineDriveMap(drivesIniPath()).generation()};
}

bool Machine::unchangedSince(const QString& path, const FileMark& mark)
{
    const std::optional<FileMark> now = markOf(path);
    return now && now->folder == mark.folder && now->folderState == mark.folderState &&
           now->mapGeneration == mark.mapGeneration;
}

std::optional<QByteArray> Machine::readFile(const QString& path)
{
    const Descriptor fd = openExisting(path, O_RDONLY);
    QFile file;
    if (!fd || !file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    return file.readAll();
}

QString Machine::writeFile(const QString& path, const QByteArray& bytes)
{
    const WritePlace place = placeForWrite(path);
    const QString error = writeFileAtomically(place.folder.get(), place.name, place.host, bytes);
    startLookup(); // the folder changed, even within a scope
    return error;
}

void Machine::removeFile(const QString& path)
{
    const WritePlace place = placeForWrite(path);
    if (place.exists)
        ::unlinkat(place.folder.get(), place.name.constData(), 0);
    startLookup();
}

QString Machine::syncInstalledFiles() { return syncWrittenFiles(); }

QString Machine::findFile(const QString& pattern)
{
    startLookupUnlessScoped();
    const WinPath p = parse(pattern);
    driveRoot(p.drive);
    if (p.parts.isEmpty())
        return {};
    const QString last = p.parts.back();
    WinPath folderPath = p;
    folderPath.parts.removeLast();
    const int drive = driveNumber(p.drive);
    DriveMap& map = machineDriveMap(drivesIniPath());
    const int count = int(map.folders(drive).size());
    for (int folder = 0; folder < count; ++folder) {
        const auto dir = locateIn(drive, folder, folderPath, false);
        if (!dir)
            continue;
        const MappedFolder& root = map.folders(drive)[folder];
        const FolderIndex* index = indexBeneath(root, map.generation(), dir->relative(), dir->host, dir->throughLink);
        if (!index)
            continue; // not a folder
        // A listed link is tested through the kernel; a plain name the
        // folder listed as a file needs no call of its own.
        auto isFile = [&](const FolderEntry& entry, bool refuse) {
            if (!entry.symlink)
                return entry.regular;
            const QByteArray relative = joined(dir->relative(), entry.stored);
            const Descriptor fd = openBeneath(root.fd.get(), relative, O_PATH);
            if (!fd && leaves(errno) && refuse)
                refuseOutside(root, relative, dir->host + '/' + entry.stored);
            struct stat st {};
            return fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
        };
        if (!hasWildcards(last)) {
            if (const auto entry = index->entry(last); entry && isFile(*entry, true))
                return entry->stored;
            continue;
        }
        const QRegularExpression match = wildcardPattern(last);
        QStringList names = index->storedNames();
        std::sort(names.begin(), names.end());
        for (const QString& name : names)
            if (match.match(name).hasMatch() && isFile(*index->entry(name), false))
                return name;
    }
    return {};
}

void Machine::makeDirectory(const QString& path)
{
    const WinPath p = parse(path);
    if (p.parts.isEmpty())
        raise(ErrPathFileAccess, path);
    if (find(path))
        raise(ErrPathFileAccess, path);
    const WritePlace place = placeForWrite(path);
    const bool made = ::mkdirat(place.folder.get(), place.name.constData(), 0777) == 0;
    const int error = errno;
    startLookup(); // the parent folder changed, even within a scope
    if (!made)
        raise(error == EACCES || error == EPERM || error == EROFS ? ErrPermissionDenied : ErrPathFileAccess, path);
    Log::write("directory created: " + p.text());
}

void Machine::noteCreated(const QString& hostPath)
{
    const QFileInfo info(hostPath);
    noteCreatedIn(info.path(), info.fileName());
}

} // namespace corv
