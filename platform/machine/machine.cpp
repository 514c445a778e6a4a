// The machine's calls: the prefix, the drives, and Windows paths resolved to
// what they name beneath a drive's folder.
#include "platform/machine/machine.h"

#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/beneath.h"
#include "platform/machine/drivemap.h"
#include "platform/machine/folderindex.h"
#include "platform/machine/replacefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace corv {

namespace {

bool isDriveLetter(QChar c) { return c.toUpper() >= 'A' && c.toUpper() <= 'Z' && c.unicode() < 128; }
int driveIndex(QChar letter) { return letter.toUpper().unicode() - 'A'; }

int g_scopeDepth = 0;
void newLookup()
{
    if (g_scopeDepth == 0)
        startLookup();
}

// drives.ini with its folders held open, looked at once a look-up, so that
// rewriting a line is seen at the next one.
struct Drives {
    QString iniPath;
    quint64 checked = 0;
    DriveMap map;
};

Drives& drives() 
{
    static Drives d;
    return d;
}

DriveMap& driveMap(const QString& iniPath)
{
    Drives& d = drives();
    if (d.iniPath != iniPath) {
        d.map = DriveMap{};
        d.iniPath = iniPath;
        d.checked = 0;
    }
    if (d.checked != currentLookup()) {
        d.checked = currentLookup();
        // Drive C: is the prefix's drive_c unless drives.ini says otherwise.
        d.map.refresh(iniPath, QFileInfo(iniPath).path() + "/drive_c");
    }
    return d.map;
}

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

// The index of the folder `relative` of the drive's folder `root` (host path
// `host`), listed through a descriptor resolved beneath it; nullptr when it
// is no folder, 76 when it leads out.
const FolderIndex* indexBeneath(const MappedFolder& root, const QByteArray& relative, const QString& host)
{
    if (const FolderIndex* index = checkedFolderIndex(host))
        return index;
    const Descriptor fd = openBeneath(root.fd.get(), relative, O_PATH | O_DIRECTORY);
    if (!fd && leaves(errno))
        refuseOutside(root, relative, host);
    return folderIndex(host, fd.get());
}

// Creates the missing folders of `path`, each entered by the user only:
// Program Manager's socket lives in the prefix.
bool makePrivateFolders(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !makePrivateFolders(parent))
        return false;
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || errno == EEXIST;
}

// Why the folder `path` cannot serve as a prefix, or "" when it can: it must
// be a folder of the user's that nobody else may write to, for its files and
// Program Manager's socket decide where the installation goes.
QString prefixProblem(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return "the prefix " + path + " cannot be used: " + QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return "the prefix " + path + " is not a folder";
    if (st.st_uid != ::geteuid())
        return "the prefix " + path + " belongs to another user (uid " + QString::number(st.st_uid) +
               "); use a folder of your own";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "the prefix " + path + " can be written by other users (mode " +
               QString::number(st.st_mode & 07777, 8).rightJustified(4, '0') + "); make it 0700 or use another folder";
    return {};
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

bool Machine::canMapFolder(const QString& folder) { return drivesIniNameProblem(folder).isEmpty(); }

Machine::LookupScope::LookupScope()
{
    if (g_scopeDepth++ == 0)
        startLookup();
}

Machine::LookupScope::~LookupScope() { --g_scopeDepth; }

void Machine::lookAgain() { startLookup(); }

QString WinPath::text() const { return QString(drive) + ":\\" + parts.join('\\'); }

Machine& Machine::instance()
{
    static Machine machine;
    return machine;
}

QString Machine::defaultPrefix()
{
    const QString fromEnv = qEnvironmentVariable("CORVANE_PREFIX");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty())
        return xdg + "/corvane";
    return QDir::homePath() + "/.local/share/corvane";
}

void Machine::preparePrefix(const QString& prefix)
{
    if (!QFileInfo::exists(prefix) && !QFileInfo(prefix).isSymLink() && !makePrivateFolders(prefix))
        raise(ErrPermissionDenied,
              "cannot create the prefix " + prefix + ": " + QString::fromLocal8Bit(std::strerror(errno)));
    if (const QString problem = prefixProblem(prefix); !problem.isEmpty())
        raise(ErrPermissionDenied, problem);
}

void Machine::boot(const QString& prefix)
{
    prefix_ = QDir(prefix).absolutePath();
    preparePrefix(prefix_);
    // Mapped by its real path, as every folder is.
    if (const QString real = QDir(prefix_).canonicalPath(); !real.isEmpty())
        prefix_ = real;
    if (!QFileInfo::exists(drivesIniPath()))
        mapDrive('C', {prefix_ + "/drive_c"});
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
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        for (const QString& folder : driveFolders(letter)) {
            const QString root = QDir(folder).canonicalPath();
            if (root.isEmpty() || !(cwd == root || cwd.startsWith(root + '/')))
                continue;
            currentDrive_ = letter;
            currentDirs_[driveIndex(letter)] = cwd.mid(root.size() + 1).replace('/', '\\');
            return;
        }
    }
}

QStringList Machine::driveFolders(QChar letter) const
{
    newLookup();
    return mappedFolders(letter);
}

QStringList Machine::mappedFolders(QChar letter) const
{
    if (!isDriveLetter(letter) || prefix_.isEmpty())
        return {};
    DriveMap& map = driveMap(drivesIniPath());
    QStringList paths;
    for (const MappedFolder& folder : map.folders(driveIndex(letter)))
        paths << folder.path;
    return paths;
}

void Machine::mapDrive(QChar letter, const QStringList& hostFolders)
{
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
        const QString& cwd = currentDirs_[driveIndex(result.drive)];
        if (!cwd.isEmpty())
            result.parts = cwd.split('\\');
    }
    for (const QString& part : rest.split('\\', Qt::SkipEmptyParts)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!result.parts.isEmpty())
                result.parts.removeLast();
            continue;
        }
        result.parts << part;
    }
    return result;
}

int Machine::driveRoot(QChar letter) const
{
    if (!isDriveLetter(letter) || prefix_.isEmpty())
        raise(ErrDeviceUnavailable, QString(letter) + ':');
    DriveMap& map = driveMap(drivesIniPath());
    const std::vector<MappedFolder>& folders = map.folders(driveIndex(letter));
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

std::optional<Machine::Located> Machine::locateIn(int drive, int folder, const WinPath& p, bool forWrite) const
{
    const MappedFolder& root = driveMap(drivesIniPath()).folders(drive)[folder];
    if (!root.fd)
        return std::nullopt;
    Located at{drive, folder, {}, root.path, {}, root.path, std::nullopt, false};
    auto currentIndex = [&] { return indexBeneath(root, at.relative(), at.host); };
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
    const int drive = driveIndex(p.drive);
    const int count = int(driveMap(drivesIniPath()).folders(drive).size());
    for (int folder = first; folder < count; ++folder)
        if (auto at = locateIn(drive, folder, p, forWrite))
            return at;
    return std::nullopt;
}

std::optional<QString> Machine::find(const QString& path)
{
    newLookup();
    if (const auto at = locate(parse(path), false))
        return at->host;
    return std::nullopt;
}

Descriptor Machine::openExisting(const QString& path, int flags)
{
    newLookup();
    const auto at = locate(parse(path), false);
    if (!at)
        return Descriptor();
    const MappedFolder& root = driveMap(drivesIniPath()).folders(at->drive)[at->folder];
    Descriptor fd = openBeneath(root.fd.get(), at->relative(), flags);
    if (!fd && leaves(errno))
        refuseOutside(root, at->relative(), at->host);
    return fd;
}

Machine::WritePlace Machine::placeForWrite(const QString& path)
{
    newLookup();
    const WinPath p = parse(path);
    if (p.parts.isEmpty())
        raise(ErrPathNotFound, path);
    const auto at = locate(p, true);
    if (!at)
        raise(ErrPathNotFound, path);
    const MappedFolder& root = driveMap(drivesIniPath()).folders(at->drive)[at->folder];
    WritePlace place;
    place.folder = openBeneath(root.fd.get(), at->parent, O_PATH | O_DIRECTORY);
    if (!place.folder && leaves(errno))
        refuseOutside(root, at->parent, at->parentHost);
    if (!place.folder)
        raise(ErrPathNotFound, path);
    place.name = QFile::encodeName(at->name);
    place.host = at->host;
    place.exists = at->entry.has_value();
    return place;
}

QString Machine::hostPathForWrite(const QString& path)
{
    newLookup();
    const WinPath p = parse(path);
    if (p.parts.isEmpty()) {
        const int folder = driveRoot(p.drive);
        return driveMap(drivesIniPath()).folders(driveIndex(p.drive))[folder].path;
    }
    return placeForWrite(path).host;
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
    newLookup();
    const WinPath p = parse(pattern);
    driveRoot(p.drive);
    if (p.parts.isEmpty())
        return {};
    const QString last = p.parts.back();
    WinPath folderPath = p;
    folderPath.parts.removeLast();
    const int drive = driveIndex(p.drive);
    DriveMap& map = driveMap(drivesIniPath());
    const int count = int(map.folders(drive).size());
    for (int folder = 0; folder < count; ++folder) {
        const auto dir = locateIn(drive, folder, folderPath, false);
        if (!dir)
            continue;
        const MappedFolder& root = map.folders(drive)[folder];
        const FolderIndex* index = indexBeneath(root, dir->relative(), dir->host);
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
        QStringList names;
        for (const FolderEntry& entry : index->names)
            names << entry.stored;
        for (const FolderEntry& entry : index->exact)
            names << entry.stored;
        names.removeDuplicates();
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

void Machine::changeDrive(QChar letter)
{
    newLookup();
    if (!isDriveLetter(letter))
        raise(ErrDeviceUnavailable, QString(letter));
    driveRoot(letter.toUpper());
    currentDrive_ = letter.toUpper();
}

QString Machine::currentDirectory(QChar letter)
{
    newLookup();
    driveRoot(letter.toUpper());
    WinPath p{letter.toUpper(), {}};
    const QString& cwd = currentDirs_[driveIndex(letter)];
    if (!cwd.isEmpty())
        p.parts = cwd.split('\\');
    return p.text();
}

void Machine::changeDirectory(const QString& path)
{
    const WinPath p = parse(path);
    if (!openExisting(path, O_PATH | O_DIRECTORY))
        raise(ErrPathNotFound, path);
    currentDirs_[driveIndex(p.drive)] = p.parts.join('\\');
}

QString Machine::windowsDirectory()
{
    newLookup();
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
    newLookup();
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
    if (::fstatvfs(driveMap(drivesIniPath()).folders(driveIndex(letter))[folder].fd.get(), &fs) != 0)
        return -1;
    const unsigned long long free = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    return static_cast<std::int32_t>(std::min<unsigned long long>(free, 2147483647ULL));
}

} // namespace corv
