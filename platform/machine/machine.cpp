#include "platform/machine/machine.h"

#include "platform/machine/atomicfile.h"
#include "platform/base/errors.h"
#include "platform/machine/ini.h"
#include "platform/base/log.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace corv {

namespace {

bool isDriveLetter(QChar c) { return c.toUpper() >= 'A' && c.toUpper() <= 'Z' && c.unicode() < 128; }
int driveIndex(QChar letter) { return letter.toUpper().unicode() - 'A'; }

// The names of a folder by their lower case, kept while the folder's
// modification time stays the same, so that looking up n names that are not
// there does not read the folder n times.
struct FolderIndex {
    QDateTime modified;
    bool trusted = false; // read a while after its last change
    QHash<QString, QString> names; // lower case -> stored name
};

// A folder changed again within the clock tick of its last change keeps the
// same modification time: an index read that soon is not kept.
constexpr qint64 RacyMilliseconds = 50;

QHash<QString, FolderIndex>& folderIndexes()
{
    static QHash<QString, FolderIndex> indexes;
    return indexes;
}

const FolderIndex& folderIndex(const QString& dir)
{
    const QDateTime modified = QFileInfo(dir).lastModified();
    FolderIndex& index = folderIndexes()[dir];
    if (!index.trusted || index.modified != modified || !modified.isValid()) {
        index.modified = modified;
        index.trusted = modified.msecsTo(QDateTime::currentDateTime()) > RacyMilliseconds;
        index.names.clear();
        const QStringList entries =
            QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : entries)
            index.names.insert(entry.toLower(), entry);
    }
    return index;
}

// The stored name of `name` inside `dir`, matched without regard to case.
std::optional<QString> storedName(const QString& dir, const QString& name)
{
    if (QFileInfo::exists(dir + '/' + name))
        return name;
    const FolderIndex& index = folderIndex(dir);
    const auto it = index.names.constFind(name.toLower());
    if (it == index.names.constEnd())
        return std::nullopt;
    return *it;
}

bool hasWildcards(const QString& name) { return name.contains('*') || name.contains('?'); }

QRegularExpression wildcardPattern(const QString& pattern)
{
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                              QRegularExpression::CaseInsensitiveOption);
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

// The value of a drives.ini line holds one folder list: a line break would
// add lines, a ';' split a folder in two.
bool isMappableFolder(const QString& folder)
{
    return !folder.contains('\n') && !folder.contains('\r') && !folder.contains(';') && !folder.contains(QChar(0));
}

} // namespace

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
    if (!QFileInfo::exists(drivesIniPath()))
        mapDrive('C', {prefix_ + "/drive_c"});
    for (const QString& folder : driveFolders('C'))
        QDir().mkpath(folder);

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
    QStringList folders;
    const auto ini = cachedIniFile(drivesIniPath());
    const auto value = ini ? ini->value("Drives", QString(letter.toLower())) : std::nullopt;
    if (value) {
        for (const QString& f : value->split(';'))
            if (!f.trimmed().isEmpty())
                folders << f.trimmed();
    } else if (letter.toUpper() == 'C' && !prefix_.isEmpty()) {
        folders << prefix_ + "/drive_c";
    }
    return folders;
}

void Machine::mapDrive(QChar letter, const QStringList& hostFolders)
{
    for (const QString& folder : hostFolders)
        if (!isMappableFolder(folder))
            raise(ErrBadFileName, "a folder name holding a line break or ';' cannot be mapped to a drive: " +
                                      Log::visible(folder));
    QStringList lines;
    QFile in(drivesIniPath());
    if (in.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(in.readAll()).split('\n');
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.removeLast();

    const QString key = QString(letter.toLower());
    const QString entry = key + '=' + hostFolders.join(';');
    qsizetype section = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed().compare("[Drives]", Qt::CaseInsensitive) == 0) {
            section = i;
            break;
        }
    if (section < 0) {
        lines << "[Drives]" << entry;
    } else {
        qsizetype i = section + 1;
        for (; i < lines.size() && !lines[i].trimmed().startsWith('['); ++i) {
            if (lines[i].section('=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
                lines[i] = entry;
                break;
            }
        }
        if (i >= lines.size() || lines[i] != entry)
            lines.insert(section + 1, entry);
    }

    if (const QString error = writeFileAtomically(drivesIniPath(), (lines.join('\n') + '\n').toUtf8()); !error.isEmpty())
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

QString Machine::driveRoot(QChar letter) const
{
    const QStringList folders = driveFolders(letter);
    if (folders.isEmpty())
        raise(ErrDeviceUnavailable, QString(letter) + ':');
    for (const QString& folder : folders)
        if (QFileInfo(folder).isDir())
            return folder;
    raise(ErrDiskNotReady, QString(letter) + ':');
}

std::optional<QString> Machine::walk(const QString& root, const QStringList& parts) const
{
    QString host = root;
    for (const QString& part : parts) {
        auto name = storedName(host, part);
        if (!name)
            return std::nullopt;
        host += '/' + *name;
    }
    return host;
}

std::optional<QString> Machine::find(const QString& path)
{
    const WinPath p = parse(path);
    driveRoot(p.drive);
    for (const QString& folder : driveFolders(p.drive)) {
        if (!QFileInfo(folder).isDir())
            continue;
        if (auto host = walk(folder, p.parts))
            return host;
    }
    return std::nullopt;
}

QString Machine::hostPathForWrite(const QString& path)
{
    const WinPath p = parse(path);
    driveRoot(p.drive);
    if (p.parts.isEmpty())
        return driveRoot(p.drive);
    const QStringList parent = p.parts.mid(0, p.parts.size() - 1);
    for (const QString& folder : driveFolders(p.drive)) {
        if (!QFileInfo(folder).isDir())
            continue;
        auto dir = walk(folder, parent);
        if (!dir || !QFileInfo(*dir).isDir())
            continue;
        return *dir + '/' + storedName(*dir, p.parts.back()).value_or(p.parts.back());
    }
    raise(ErrPathNotFound, path);
}

QString Machine::findFile(const QString& pattern)
{
    const WinPath p = parse(pattern);
    driveRoot(p.drive);
    if (p.parts.isEmpty())
        return {};
    const QStringList dirParts = p.parts.mid(0, p.parts.size() - 1);
    const QRegularExpression match = wildcardPattern(p.parts.back());
    for (const QString& folder : driveFolders(p.drive)) {
        if (!QFileInfo(folder).isDir())
            continue;
        auto dir = walk(folder, dirParts);
        if (!dir)
            continue;
        if (!hasWildcards(p.parts.back())) {
            const auto name = storedName(*dir, p.parts.back());
            if (name && QFileInfo(*dir + '/' + *name).isFile())
                return *name;
            continue;
        }
        const QStringList files = QDir(*dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& file : files)
            if (match.match(file).hasMatch())
                return file;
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
    const QString host = hostPathForWrite(path);
    if (!QDir().mkdir(host))
        raise(QFileInfo(QFileInfo(host).path()).isWritable() ? ErrPathFileAccess : ErrPermissionDenied, path);
    Log::write("directory created: " + p.text());
}

void Machine::noteCreated(const QString& hostPath)
{
    const QFileInfo info(hostPath);
    auto it = folderIndexes().find(info.path());
    if (it == folderIndexes().end())
        return;
    // The program's own write is known whatever the clock says; only a
    // foreign change in the same tick could go unseen, and the folder being
    // written to is the program's.
    it->names.insert(info.fileName().toLower(), info.fileName());
    it->modified = QFileInfo(info.path()).lastModified();
    it->trusted = true;
}

void Machine::changeDrive(QChar letter)
{
    if (!isDriveLetter(letter))
        raise(ErrDeviceUnavailable, QString(letter));
    driveRoot(letter.toUpper());
    currentDrive_ = letter.toUpper();
}

QString Machine::currentDirectory(QChar letter)
{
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
    auto host = find(path);
    if (!host || !QFileInfo(*host).isDir())
        raise(ErrPathNotFound, path);
    currentDirs_[driveIndex(p.drive)] = p.parts.join('\\');
}

QString Machine::windowsDirectory()
{
    const QString root = driveRoot('C');
    const QString windows = root + '/' + storedName(root, "WINDOWS").value_or("WINDOWS");
    QDir().mkpath(windows + '/' + storedName(windows, "SYSTEM").value_or("SYSTEM"));
    return "C:\\WINDOWS";
}

QString Machine::systemDirectory()
{
    windowsDirectory();
    return "C:\\WINDOWS\\SYSTEM";
}

std::int32_t Machine::freeBytes(int driveNumber)
{
    if (driveNumber < 1 || driveNumber > 26)
        driveNumber = currentDrive_.unicode() - 'A' + 1;
    QString root;
    try {
        root = driveRoot(QChar('A' + driveNumber - 1));
    } catch (const RuntimeError&) {
        return -1; // no drive, or no disk in it: nothing is free
    }
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(root).constData(), &fs) != 0)
        return -1;
    const unsigned long long free = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    return static_cast<std::int32_t>(std::min<unsigned long long>(free, 2147483647ULL));
}

} // namespace corv
