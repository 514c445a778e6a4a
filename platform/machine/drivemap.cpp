/*
 * Turns the [Drives] section of drives.ini into folders held open for the 26 drive letters, and
 * builds the file's new bytes when one letter is mapped again. A refresh sets the watch on
 * drives.ini first, then reads the file and opens what it names, and last watches the opened
 * folders. machineDriveMap keeps a single map and skips the refresh while the watches stand and
 * report nothing. A new generation number is drawn when the list is rebuilt or a lost folder is
 * tried again, so a caller can tell an older view from the present one.
 */
#include "platform/machine/drivemap.h"

#include "platform/base/log.h"
#include "platform/machine/beneath.h"
#include "platform/machine/folderindex.h"
#include "platform/machine/watch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corv {

namespace {

bool isBlank(QChar c) { return c == ' ' || c == '\t'; }

QStringView trimmed(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Outer blanks would be trimmed on reading and an outer pair of quotes removed, so such names get
// a pair of their own; readBack takes off just one pair and returns the name unchanged.
bool needsQuotes(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const auto awkward = [](QChar c) { return isBlank(c) || c == '"'; };
    return awkward(folder.front()) || awkward(folder.back());
}

QString written(const QString& folder) { return needsQuotes(folder) ? '"' + folder + '"' : folder; }

QString readBack(QStringView folder)
{
    const QStringView t = trimmed(folder);
    // A lone quote is both the first and the last character, so the length test keeps it from
    // passing for a pair.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
        return t.mid(1, t.size() - 2).toString();
    return t.toString();
}

// value points into the text given to readLine, which must outlive the Line; name is a copy.
struct Line {
    enum Kind { Other, Header, Key } kind = Other;
    QString name;
    QStringView value;
};

Line readLine(QStringView raw)
{
    const QStringView text = trimmed(raw);
    Line line;
    if (text.startsWith(';'))
        return line;
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        // A header without its closing bracket stays Other, so it neither starts nor ends a
        // section.
        if (close > 0) {
            line.kind = Line::Header;
            line.name = trimmed(text.mid(1, close - 1)).toString();
        }
        return line;
    }
    // Only the first equals sign splits: "d=/a=b" gives the value "/a=b".
    const qsizetype equals = text.indexOf('=');
    if (equals < 0)
        return line;
    line.kind = Line::Key;
    line.name = trimmed(text.left(equals)).toString();
    line.value = text.mid(equals + 1);
    return line;
}

QStringList linesOf(const QByteArray& bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split('\n');
    for (QString& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

// Gives 0 to 25 for a single ASCII letter of either case, else -1. readDrivesIni indexes its array
// with the result, so no other value may come out.
int letterIndex(const QString& key)
{
    if (key.size() != 1 || key[0].unicode() >= 128 || !key[0].isLetter())
        return -1;
    return key[0].toLower().unicode() - 'a';
}

QString reason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// One count for every map, so that a map made afresh never repeats one.
quint64 nextGeneration()
{
    static quint64 next = 0;
    return ++next;
}

} // namespace

QString drivesIniNameProblem(const QString& folder)
{
    // Quoting cannot save these names: the reader splits lines and then values at ';' before it
    // looks at quotes.
    if (folder.contains('\n') || folder.contains('\r') || folder.contains(';') || folder.contains(QChar(0)))
        return "a folder name holding a line break, a ';' or a NUL cannot be mapped to a drive";
    // A name whose bytes are not UTF-8 was decoded with replacement
    // characters: written back, it would name another folder.
    if (folder.contains(QChar::ReplacementCharacter))
        return "a folder name that is not valid UTF-8 cannot be mapped to a drive";
    return {};
}

// An unset entry means the letter has no line, an empty list that its line names no folder. The
// difference counts for C: "c=" leaves it without folders, while no line at all gives it the
// default folder.
std::array<std::optional<QStringList>, 26> readDrivesIni(const QByteArray& bytes)
{
    std::array<std::optional<QStringList>, 26> drives;
    bool inDrives = false;
    for (const QString& raw : linesOf(bytes)) {
        const Line line = readLine(raw);
        if (line.kind == Line::Header) {
            inDrives = line.name.compare("Drives", Qt::CaseInsensitive) == 0;
            continue;
        }
        const int drive = line.kind == Line::Key && inDrives ? letterIndex(line.name) : -1;
        if (drive < 0 || drives[drive])
            continue; // the first line of a letter wins
        QStringList folders;
        for (QStringView folder : line.value.split(';'))
            if (const QString f = readBack(folder); !f.isEmpty())
                folders << f;
        drives[drive] = folders;
    }
    return drives;
}

QByteArray drivesIniWithDrive(const QByteArray& bytes, QChar letter, const QStringList& folders)
{
    QStringList lines = bytes.isEmpty() ? QStringList() : linesOf(bytes);
    while (!lines.isEmpty() && trimmed(lines.back()).isEmpty())
        lines.removeLast();
    QStringList values;
    for (const QString& folder : folders)
        values << written(folder);
    const QString key = QString(letter.toLower());
    // An empty list still writes "d=", which reads back as a letter without folders.
    const QString entry = key + '=' + values.join(';');

    qsizetype section = -1;
    for (qsizetype i = 0; i < lines.size() && section < 0; ++i) {
        const Line line = readLine(lines[i]);
        if (line.kind == Line::Header && line.name.compare("Drives", Qt::CaseInsensitive) == 0)
            section = i;
    }
    if (section < 0) {
        lines << "[Drives]" << entry;
    } else {
        // Every line of the letter in the section goes: the one written is the one read.
        qsizetype i = section + 1;
        while (i < lines.size()) {
            const Line line = readLine(lines[i]);
            if (line.kind == Line::Header)
                break;
            if (line.kind == Line::Key && line.name.compare(key, Qt::CaseInsensitive) == 0)
                lines.removeAt(i);
            else
                ++i;
        }
        // Right below the first [Drives] header the entry also comes ahead of lines for the letter
        // in a later [Drives] section, which the reader would take in as well.
        lines.insert(section + 1, entry);
    }
    // linesOf dropped the carriage returns, so a CRLF file comes back with plain line feeds.
    return (lines.join('\n') + '\n').toUtf8();
}

// resolved holds the part already walked, pending the names still to come; a link's target goes in
// front of pending. For /a/l/x with l pointing to ../b, resolved runs through "/a", "" and "/b" to
// "/b/x".
std::optional<QString> realFolderForMapping(const QString& folder, QString& problem)
{
    QStringList pending = QDir::cleanPath(QDir(folder).absolutePath()).split('/', Qt::SkipEmptyParts);
    QString resolved;
    int links = 0;
    const uid_t self = ::geteuid();
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name == ".")
            continue;
        if (name == "..") {
            // At the root lastIndexOf gives -1 and the length is held at 0, so ".." there stays at
            // the root.
            resolved.truncate(qMax<qsizetype>(0, resolved.lastIndexOf('/')));
            continue;
        }
        const QString candidate = resolved + '/' + name;
        const QByteArray native = QFile::encodeName(candidate);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0) {
            // Not there yet: the rest is kept as written.
            resolved = candidate;
            for (const QString& rest : pending)
                resolved += '/' + rest;
            // The rest may still hold ".." from a link's target, which cleanPath folds by name
            // alone.
            return QDir::cleanPath(resolved);
        }
        if (!S_ISLNK(st.st_mode)) {
            resolved = candidate;
            continue;
        }
        if (st.st_uid != self && st.st_uid != 0) {
            problem = "the folder " + folder + " is reached through the symbolic link " + candidate +
                      " of another user (uid " + QString::number(st.st_uid) + "), who could point it elsewhere";
            return std::nullopt;
        }
        // The fortieth link is still followed and the next refused, which ends a cycle of links.
        if (++links > 40) {
            problem = "the folder " + folder + " cannot be resolved: too many symbolic links";
            return std::nullopt;
        }
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(native.constData(), target.data(), size_t(target.size()));
        if (n < 0) {
            problem = "the folder " + folder + " cannot be resolved: " + reason();
            return std::nullopt;
        }
        target.truncate(n);
        const QString text = QFile::decodeName(target);
        // An absolute target starts again from the root. A relative one goes on from the folder
        // holding the link, which resolved still names because candidate was not taken over.
        if (text.startsWith('/'))
            resolved.clear();
        pending = text.split('/', Qt::SkipEmptyParts) + pending;
    }
    return resolved.isEmpty() ? QString("/") : resolved;
}

void DriveMap::open(MappedFolder& folder)
{
    folder.fd = openWithoutSymlinks(QFile::encodeName(folder.path), O_PATH | O_DIRECTORY);
    // Other failures, such as a missing folder, leave refusal empty, so reopenIfGone tries the
    // path again at a later refresh.
    if (folder.fd || (errno != ELOOP && errno != EXDEV))
        return;
    // Mapped folders are written as real paths; a link along a path written
    // by hand could be pointed elsewhere at any time.
    folder.refusal = "the folder " + folder.path +
                     " of drives.ini goes through a symbolic link; map it again with corvsetup, which writes its real path";
    Log::write("drive refused: " + folder.refusal);
}

void DriveMap::reopenIfGone(MappedFolder& folder)
{
    if (!folder.refusal.isEmpty())
        return;
    // Stat'ed even when nothing was reported: the kernel tells of a folder's
    // removal only once no one holds it, and the map holds it.
    struct stat st {};
    if (folder.fd && ::fstat(folder.fd.get(), &st) == 0 && st.st_nlink > 0)
        return;
    folder.fd.reset();
    open(folder);
    // Drawn whether or not the folder opened: a drive that lost its folder counts as changed too.
    generation_ = nextGeneration();
}

void DriveMap::setFolders(int drive, const QStringList& paths)
{
    // Clearing closes the descriptors held for the drive, so a number taken from one of them
    // earlier must not be used after this.
    folders_[drive].clear();
    for (const QString& path : paths) {
        folders_[drive].push_back(MappedFolder{path, Descriptor(), QString()});
        open(folders_[drive].back());
    }
}

// drives.ini is watched through its folder, before it is read, so that a
// change after the read is reported.
bool watchDrivesIni(const QString& drivesIni)
{
    MachineWatch& watch = MachineWatch::instance();
    if (watch.watches(drivesIni))
        return true;
    const Descriptor folder(::open(QFile::encodeName(QFileInfo(drivesIni).path()).constData(),
                                   O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::optional<FileStamp> stamp = folder ? FileStamp::ofDescriptor(folder.get()) : std::nullopt;
    return stamp && watch.watch(drivesIni, folder.get(), stamp->device(), stamp->inode(), MachineWatch::Scope::DrivesIni);
}

// A held folder is watched for its removal or move; one that went before
// its watch began is not trusted.
bool watchHeldFolder(MappedFolder& folder)
{
    MachineWatch& watch = MachineWatch::instance();
    folder.watchState.reset();
    if (!folder.fd)
        return false;
    const std::optional<FileStamp> stamp = FileStamp::ofDescriptor(folder.fd.get());
    if (!stamp || !watch.watch(folder.path, folder.fd.get(), stamp->device(), stamp->inode()))
        return false;
    const std::optional<FileStamp> after = FileStamp::ofDescriptor(folder.fd.get());
    if (!after || !after->linked())
        return false;
    // Set only after both checks passed; refresh compares it with the watch's present state and
    // begins a new watch when they differ.
    folder.watchState = watch.stateOf(folder.path);
    return true;
}

void DriveMap::refresh(const QString& drivesIni, const QString& defaultC)
{
    // When this fails, watched_ is false and machineDriveMap refreshes at every new look-up number
    // instead of relying on reports.
    watched_ = watchDrivesIni(drivesIni);
    readFile(drivesIni, defaultC);
    for (auto& folders : folders_)
        for (MappedFolder& folder : folders) {
            // A refused folder stays refused until the list is rebuilt, so it does not clear
            // watched_. One that is merely missing does, and is therefore looked for again at each
            // new look-up.
            if (!folder.refusal.isEmpty())
                continue;
            const bool seen = folder.watchState && MachineWatch::instance().stateOf(folder.path) == folder.watchState;
            if (!seen && !watchHeldFolder(folder))
                watched_ = false;
        }
}

void DriveMap::readFile(const QString& drivesIni, const QString& defaultC)
{
    const bool exists = file_.refresh(drivesIni);
    // read_ is false after a look that found no drives.ini, so the file is then parsed even if it
    // counts as unchanged.
    if (exists && !file_.changed() && read_) {
        for (auto& folders : folders_)
            for (MappedFolder& folder : folders)
                reopenIfGone(folder);
        return;
    }
    read_ = exists;
    generation_ = nextGeneration();
    const auto drives = exists ? readDrivesIni(file_.takeBytes()) : std::array<std::optional<QStringList>, 26>{};
    // Index 2 is C; with no drives.ini it is the only drive given a folder.
    for (int i = 0; i < 26; ++i)
        setFolders(i, drives[i].value_or(i == 2 ? QStringList{defaultC} : QStringList()));
}

int driveNumber(QChar letter)
{
    const QChar upper = letter.toUpper();
    return upper >= 'A' && upper <= 'Z' && letter.unicode() < 128 ? upper.unicode() - 'A' : -1;
}

DriveMap& machineDriveMap(const QString& drivesIni)
{
    struct Held {
        QString iniPath;
        quint64 checked = 0;
        DriveMap map;
    };
    static Held held;
    // Another path replaces the map in place, so a reference returned earlier then shows the new
    // path's drives.
    if (held.iniPath != drivesIni) {
        held.map = DriveMap{};
        held.iniPath = drivesIni;
        held.checked = 0;
    }
    // Calls under the same look-up number share one check and get the map as it stands.
    if (held.checked != currentLookup()) {
        // Nothing reported since the last look at a map the kernel watches:
        // drives.ini and the held folders are as they were.
        if (!(knownSince(held.checked) && held.map.watched()))
            held.map.refresh(drivesIni, QFileInfo(drivesIni).path() + "/drive_c");
        held.checked = currentLookup();
    }
    return held.map;
}

} // namespace corv
