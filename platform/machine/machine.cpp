#include "platform/machine/machine.h"

#include "platform/machine/atomicfile.h"
#include "platform/base/errors.h"
#include "platform/machine/filestamp.h"
#include "platform/machine/ini.h"
#include "platform/base/log.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <array>
#include <ctime>

namespace corv {

namespace {

bool isDriveLetter(QChar c) { return c.toUpper() >= 'A' && c.toUpper() <= 'Z' && c.unicode() < 128; }
int driveIndex(QChar letter) { return letter.toUpper().unicode() - 'A'; }

// The names of a folder by their lower case, kept while the folder's
// modification time stays the same, so that a look-up is one stat of the
// folder and one hash look-up, and looking up n names that are not there
// does not read the folder n times.
struct FolderEntry {
    QString stored;         // the name as it is on disk
    bool symlink = false;   // its real path must be checked before it is used
    bool regular = false;   // a plain file, as the folder listed it
    bool ambiguous = false; // other names differ from it in case only
};

// Each look-up of the machine checks a file or folder once: what it found
// stays good until the next look-up begins. Within a LookupScope all calls
// are one look-up; a change the machine makes itself starts a new one.
quint64 g_lookup = 1;
int g_scopeDepth = 0;
void startLookup() { ++g_lookup; }
void newLookup()
{
    if (g_scopeDepth == 0)
        startLookup();
}

struct FolderIndex {
    quint64 checked = 0; // the look-up that last looked at the folder
    std::optional<FileStamp> stamp; // of the folder when it was read
    QHash<QString, FolderEntry> names; // lower case -> entry
};

QHash<QString, FolderIndex>& folderIndexes()
{
    static QHash<QString, FolderIndex> indexes;
    return indexes;
}

void readFolder(const QString& dir, FolderIndex& index)
{
    index.names.clear();
    DIR* stream = ::opendir(QFile::encodeName(dir).constData());
    if (!stream)
        return;
    while (const dirent* entry = ::readdir(stream)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        bool link = entry->d_type == DT_LNK;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            const bool known = ::fstatat(::dirfd(stream), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            link = known && S_ISLNK(st.st_mode);
            regular = known && S_ISREG(st.st_mode);
        }
        const QString stored = QFile::decodeName(name);
        const QString key = stored.toLower();
        const bool ambiguous = index.names.contains(key);
        index.names.insert(key, {stored, link, regular, ambiguous});
    }
    ::closedir(stream);
}

// The index of an existing folder, read again when it has changed; nullptr
// when `dir` is not a folder.
const FolderIndex* folderIndex(const QString& dir)
{
    const auto known = folderIndexes().find(dir);
    if (known != folderIndexes().end() && known->checked == g_lookup)
        return &*known;
    const std::optional<FileStamp> now = FileStamp::of(dir);
    if (!now || !now->isFolder()) {
        folderIndexes().remove(dir);
        return nullptr;
    }
    FolderIndex& index = known != folderIndexes().end() ? *known : folderIndexes()[dir];
    index.checked = g_lookup;
    if (!now->unchangedSince(index.stamp)) {
        index.stamp = now;
        readFolder(dir, index);
    }
    return &index;
}

// The entry of `name` inside `dir`, matched without regard to case.
std::optional<FolderEntry> folderEntry(const QString& dir, const QString& name)
{
    const FolderIndex* index = folderIndex(dir);
    if (!index)
        return std::nullopt;
    const auto it = index->names.constFind(name.toLower());
    if (it == index->names.constEnd())
        return std::nullopt;
    FolderEntry entry = *it;
    // Of names that differ in case only, the one written as asked wins.
    struct stat st {};
    if (entry.ambiguous && entry.stored != name &&
        ::lstat(QFile::encodeName(dir + '/' + name).constData(), &st) == 0) {
        entry.stored = name;
        entry.symlink = S_ISLNK(st.st_mode);
        entry.regular = S_ISREG(st.st_mode);
    }
    return entry;
}

// The stored name of `name` inside `dir`, matched without regard to case.
std::optional<QString> storedName(const QString& dir, const QString& name)
{
    if (auto entry = folderEntry(dir, name))
        return entry->stored;
    return std::nullopt;
}

// True when the real path of `host` (symlinks followed) is `root`'s real
// path or lies below it. A dangling link has no real path and stays inside
// only if what it names would.
bool staysInside(const QString& host, const QString& root)
{
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    QString real = QFileInfo(host).canonicalFilePath();
    if (real.isEmpty()) {
        const QString target = QFileInfo(host).symLinkTarget();
        if (target.isEmpty())
            return false;
        const QString parent = QFileInfo(QFileInfo(target).absolutePath()).canonicalFilePath();
        if (parent.isEmpty())
            return false;
        real = parent + '/' + QFileInfo(target).fileName();
    }
    return !realRoot.isEmpty() && (real == realRoot || real.startsWith(realRoot + '/'));
}

// A name whose real path leaves the drive's folder does not exist for the
// program: the platform says "Path not found", the log says why.
[[noreturn]] void refuseOutside(const QString& host, const QString& root)
{
    const QString real = QFileInfo(host).canonicalFilePath();
    Log::write("path refused: " + host + " is a symbolic link to " +
               (real.isEmpty() ? QFileInfo(host).symLinkTarget() : real) + ", outside the drive's folder " + root);
    raise(ErrPathNotFound, host + ": outside the drive's folder");
}

// drives.ini parsed, kept while the file may not have changed (FileStamp),
// and looked at once a look-up, so rewriting a line at once is still seen.
struct DriveMap {
    QString path;
    quint64 checked = 0;
    bool exists = false;
    WatchedFile file;
    std::array<QStringList, 26> folders;
    std::array<bool, 26> mapped{}; // the key is there, even with no folder
};

const DriveMap& driveMap(const QString& path)
{
    static DriveMap map;
    if (map.path == path && map.checked == g_lookup)
        return map;
    if (map.path != path)
        map = DriveMap{};
    map.path = path;
    map.checked = g_lookup;
    map.exists = map.file.refresh(path);
    if (!map.exists || !map.file.changed())
        return map;
    const IniFile ini = IniFile::parse(map.file.takeBytes());
    for (int i = 0; i < 26; ++i) {
        map.folders[i].clear();
        const auto value = ini.value("Drives", QString(QChar('a' + i)));
        map.mapped[i] = value.has_value();
        if (value)
            for (const QString& f : value->split(';'))
                if (!f.trimmed().isEmpty())
                    map.folders[i] << f.trimmed();
    }
    return map;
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

} // namespace

bool Machine::canMapFolder(const QString& folder)
{
    // The value of a drives.ini line holds one folder list: a line break
    // would add lines, a ';' split a folder in two.
    return !folder.contains('\n') && !folder.contains('\r') && !folder.contains(';') && !folder.contains(QChar(0));
}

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
    newLookup();
    return mappedFolders(letter);
}

QStringList Machine::mappedFolders(QChar letter) const
{
    if (!isDriveLetter(letter))
        return {};
    const DriveMap& map = driveMap(drivesIniPath());
    if (map.exists && map.mapped[driveIndex(letter)])
        return map.folders[driveIndex(letter)];
    if (letter.toUpper() == 'C' && !prefix_.isEmpty())
        return {prefix_ + "/drive_c"};
    return {};
}

void Machine::mapDrive(QChar letter, const QStringList& hostFolders)
{
    for (const QString& folder : hostFolders)
        if (!canMapFolder(folder))
            raise(ErrBadFileName, "a folder name holding a line break or ';' cannot be mapped to a drive: " +
                                      Log::visible(folder));
    // The prefix holds the installation records, which the emulated Windows
    // must never see.
    const QString prefix = QFileInfo(prefix_).canonicalFilePath();
    for (const QString& folder : hostFolders) {
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (!real.isEmpty() && !prefix.isEmpty() && (prefix == real || prefix.startsWith(real + '/') || real == "/"))
            raise(ErrBadFileName, "a drive cannot hold the machine's prefix " + prefix_ + ": " + Log::visible(folder));
    }
    QStringList lines;
    QFile in(drivesIniPath());
    if (in.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(in.readAll()).split('\n');
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.removeLast();

    const QString key = QString(letter.toLower());
    const QString entry = key + '=' + hostFolders.join(';');
    // Lines are read by the rules the drive map is read back with, so the
    // line written is the one that counts.
    qsizetype section = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const IniLine line = readIniLine(lines[i]);
        if (line.kind == IniLine::Header && line.name.compare("Drives", Qt::CaseInsensitive) == 0) {
            section = i;
            break;
        }
    }
    if (section < 0) {
        lines << "[Drives]" << entry;
    } else {
        qsizetype i = section + 1;
        for (; i < lines.size(); ++i) {
            const IniLine line = readIniLine(lines[i]);
            if (line.kind == IniLine::Header)
                break;
            if (line.kind == IniLine::Key && line.name.compare(key, Qt::CaseInsensitive) == 0) {
                lines[i] = entry;
                break;
            }
        }
        if (i >= lines.size() || lines[i] != entry)
            lines.insert(section + 1, entry);
    }

    const QString error = writeFileAtomically(drivesIniPath(), (lines.join('\n') + '\n').toUtf8());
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

QString Machine::driveRoot(QChar letter) const
{
    const QStringList folders = mappedFolders(letter);
    if (folders.isEmpty())
        raise(ErrDeviceUnavailable, QString(letter) + ':');
    for (const QString& folder : folders)
        if (folderIndex(folder))
            return folder;
    raise(ErrDiskNotReady, QString(letter) + ':');
}

std::optional<QString> Machine::walk(const QString& root, const QStringList& parts) const
{
    QString host = root;
    for (const QString& part : parts) {
        const auto entry = folderEntry(host, part);
        if (!entry)
            return std::nullopt;
        host += '/' + entry->stored;
        if (entry->symlink && !staysInside(host, root))
            refuseOutside(host, root);
    }
    return host;
}

std::optional<QString> Machine::find(const QString& path)
{
    newLookup();
    const WinPath p = parse(path);
    driveRoot(p.drive);
    for (const QString& folder : mappedFolders(p.drive)) {
        if (p.parts.isEmpty() && !folderIndex(folder))
            continue;
        if (auto host = walk(folder, p.parts))
            return host;
    }
    return std::nullopt;
}

QString Machine::hostPathForWrite(const QString& path)
{
    newLookup();
    const WinPath p = parse(path);
    driveRoot(p.drive);
    if (p.parts.isEmpty())
        return driveRoot(p.drive);
    const QStringList parent = p.parts.mid(0, p.parts.size() - 1);
    for (const QString& folder : mappedFolders(p.drive)) {
        if (!folderIndex(folder))
            continue;
        auto dir = walk(folder, parent);
        if (!dir)
            continue;
        const auto last = folderEntry(*dir, p.parts.back());
        if (!last && !folderIndex(*dir))
            continue; // not a folder
        const QString host = *dir + '/' + (last ? last->stored : p.parts.back());
        if (last && last->symlink && !staysInside(host, folder))
            refuseOutside(host, folder);
        return host;
    }
    raise(ErrPathNotFound, path);
}

QString Machine::findFile(const QString& pattern)
{
    newLookup();
    const WinPath p = parse(pattern);
    driveRoot(p.drive);
    if (p.parts.isEmpty())
        return {};
    const QStringList dirParts = p.parts.mid(0, p.parts.size() - 1);
    const QRegularExpression match = wildcardPattern(p.parts.back());
    for (const QString& folder : mappedFolders(p.drive)) {
        if (!folderIndex(folder))
            continue;
        auto dir = walk(folder, dirParts);
        if (!dir)
            continue;
        if (!hasWildcards(p.parts.back())) {
            const auto entry = folderEntry(*dir, p.parts.back());
            if (!entry)
                continue;
            const QString host = *dir + '/' + entry->stored;
            if (entry->symlink && !staysInside(host, folder))
                refuseOutside(host, folder);
            // A symlink's target is tested; a plain name the folder listed
            // as a file needs no stat of its own.
            if (entry->symlink ? QFileInfo(host).isFile() : entry->regular)
                return entry->stored;
            continue;
        }
        const QStringList files = QDir(*dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& file : files)
            if (match.match(file).hasMatch() && staysInside(*dir + '/' + file, folder))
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
    const bool made = QDir().mkdir(host);
    startLookup(); // the parent folder changed, even within a scope
    if (!made)
        raise(QFileInfo(QFileInfo(host).path()).isWritable() ? ErrPathFileAccess : ErrPermissionDenied, path);
    Log::write("directory created: " + p.text());
}

void Machine::noteCreated(const QString& hostPath)
{
    const QFileInfo info(hostPath);
    auto it = folderIndexes().find(info.path());
    if (it == folderIndexes().end())
        return;
    // An index not looked at in this look-up may miss what others did since:
    // patched and trusted, it would hide that for good. It is read again.
    if (it->checked != g_lookup) {
        folderIndexes().erase(it);
        return;
    }
    // The program's own write is known whatever the clock says; only a
    // foreign change since this look-up read the folder, in the same tick,
    // could go unseen.
    const std::optional<FileStamp> stamp = FileStamp::afterOwnChange(info.path());
    if (!stamp) {
        startLookup(); // the folder is read again, even within a scope
        return;
    }
    const QString name = info.fileName();
    const QString key = name.toLower(); // shares the name's text when it is in lower case
    const auto known = it->names.constFind(key);
    const bool ambiguous = known != it->names.constEnd() && (known->ambiguous || known->stored != name);
    it->names.insert(key, {name, false, true, ambiguous});
    it->stamp = stamp;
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
    auto host = find(path);
    if (!host || !QFileInfo(*host).isDir())
        raise(ErrPathNotFound, path);
    currentDirs_[driveIndex(p.drive)] = p.parts.join('\\');
}

QString Machine::windowsDirectory()
{
    newLookup();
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
    newLookup();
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
