#include "platform/machine/replacefile.h"

#include "platform/machine/descriptor.h"
#include "platform/machine/watch.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corv {

namespace {

// Names tried before giving up: every name taken means someone is filling
// the folder on purpose.
constexpr int kNameAttempts = 64;

QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The mode a new file gets from the user's umask.
mode_t defaultFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// One descriptor of each file system written to WithTheRun, by device.
QHash<dev_t, int>& pendingFileSystems()
{
    static QHash<dev_t, int> pending;
    return pending;
}

void rememberFileSystem(int folderFd, dev_t device)
{
    if (pendingFileSystems().contains(device))
        return;
    // A descriptor syncfs takes (not O_PATH), whatever the caller holds.
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        pendingFileSystems().insert(device, fd);
}

// Folders already cleared of stale temporary names in this process; the
// folder's device.
bool firstWriteInto(int folderFd, dev_t& device)
{
    static QSet<QPair<dev_t, ino_t>> seen;
    struct stat st {};
    if (::fstat(folderFd, &st) != 0)
        return false;
    device = st.st_dev;
    const auto key = qMakePair(st.st_dev, st.st_ino);
    if (seen.contains(key))
        return false;
    seen.insert(key);
    return true;
}

bool isTemporaryName(const char* name)
{
    static const QRegularExpression ours("^~CV[0-9a-f]{4}\\.TMP$"), older("^\\.(drives\\.ini|progman\\.ini|.+\\.grp)\\.[A-Za-z0-9]{6}$",
                                                                                  QRegularExpression::CaseInsensitiveOption);
    const QString text = QFile::decodeName(name);
    return ours.match(text).hasMatch() || older.match(text).hasMatch();
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

QByteArray temporaryFileName()
{
    return QString("~CV%1.TMP").arg(QRandomGenerator::global()->bounded(0x10000), 4, 16, QChar('0')).toLatin1();
}

ReplacingFile::ReplacingFile(int folderFd, const QByteArray& name, const QString& shownPath, const Options& options)
    : finalName_(name), shownPath_(shownPath)
{
    // A descriptor that can be read and synced, whatever the caller holds.
    dirFd_ = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        fail("cannot open the folder of " + shownPath_);
        return;
    }
    open(options);
}

ReplacingFile::ReplacingFile(const SharedDescriptor& folder, const QByteArray& name, const QString& shownPath,
                             const Options& options)
    : finalName_(name), shownPath_(shownPath), held_(folder), dirFd_(folder.get()), ownsDir_(false)
{
    // Syncing the folder itself takes a descriptor that can be read.
    if (options.durability == Durability::AtCommit) {
        dirFd_ = ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ownsDir_ = true;
    }
    if (dirFd_ < 0) {
        fail("cannot open the folder of " + shownPath_);
        return;
    }
    open(options);
}

ReplacingFile::ReplacingFile(const QString& finalPath, const Options& options) : shownPath_(finalPath)
{
    const QByteArray path = QFile::encodeName(finalPath);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    finalName_ = path.mid(slash + 1);
    dirFd_ = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        fail("cannot open the folder " + QFile::decodeName(folder));
        return;
    }
    open(options);
}

// The folder's device; on the first write into it, its stale temporary
// names go. A held folder is asked once.
void ReplacingFile::learnFolder(dev_t& device)
{
    if (const std::optional<dev_t> known = held_.device()) {
        device = *known;
        return;
    }
    if (firstWriteInto(dirFd_, device))
        removeStaleTemporaries(dirFd_);
    if (device != 0)
        held_.setDevice(device);
}

// The mode is set on the open file, whatever the umask or a default ACL of
// the folder made of it; in a held folder, a mode once seen to come out as
// asked is not asked about again.
bool ReplacingFile::settleMode(mode_t mode)
{
    if (held_.modeKept() == mode)
        return true;
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return fail("cannot read back the temporary file");
    ino_ = st.st_ino;
    if ((st.st_mode & 07777) != mode)
        ::fchmod(fd_, mode);
    else
        held_.setModeKept(mode);
    return true;
}

void ReplacingFile::open(const Options& options)
{
    durability_ = options.durability;
    replace_ = options.replace;
    watchedAs_ = options.watchedAs;
    dev_t folderDevice = 0;
    learnFolder(folderDevice);
    mode_t mode = 0;
    struct stat old {};
    if (options.mode)
        mode = *options.mode;
    else if (::fstatat(dirFd_, finalName_.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
        mode = old.st_mode & 07777;
    else
        mode = defaultFileMode();
    if (!(options.kind == Temporary::UnnamedWherePossible && openUnnamed(mode)) && !openNamed(mode))
        return;
    // A file that has or will have a temporary name is told apart from
    // another put under that name by its inode, and locked until it has its
    // final name, so that a sweeper never takes a live file. An unnamed file
    // linked straight to its final name has neither need.
    const bool getsTemporaryName = !unnamed_ || replace_;
    if (getsTemporaryName) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            fail("cannot read back the temporary file");
            return;
        }
        folderDevice = st.st_dev;
        ino_ = st.st_ino;
        if ((st.st_mode & 07777) != mode)
            ::fchmod(fd_, mode);
        ::flock(fd_, LOCK_EX | LOCK_NB);
    } else if (!settleMode(mode)) {
        return;
    }
    dev_ = folderDevice;
}

ReplacingFile::~ReplacingFile()
{
    dropName();
    if (fd_ >= 0)
        ::close(fd_);
    if (dirFd_ >= 0 && ownsDir_)
        ::close(dirFd_);
}

bool ReplacingFile::openUnnamed(mode_t mode)
{
    fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    unnamed_ = fd_ >= 0;
    return unnamed_;
}

bool ReplacingFile::openNamed(mode_t mode)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray name = temporaryFileName();
        fd_ = ::openat(dirFd_, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            tempName_ = name;
            if (!watchedAs_.isEmpty())
                MachineWatch::instance().expectOwn(watchedAs_, name);
            return true;
        }
        if (errno != EEXIST)
            return fail("cannot create a temporary file beside " + shownPath_);
    }
    errno = EEXIST;
    return fail("every temporary name tried is taken beside " + shownPath_);
}

namespace {

// Gives the unnamed file `fd` the name `name` in `dirFd`; never replaces a
// name. linkat(AT_EMPTY_PATH) does it in one step where the kernel lets the
// opener of the file link it (Linux 6.10 on; before, only with
// CAP_DAC_READ_SEARCH, else ENOENT); elsewhere the file is named through
// /proc, once that is known for the rest of the run.
int linkUnnamed(int fd, int dirFd, const char* name)
{
    static bool emptyPathRefused = false;
    if (!emptyPathRefused) {
        if (::linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM)
            return -1;
        const int refusal = errno;
        struct stat folder {};
        if (::fstat(dirFd, &folder) != 0 || folder.st_nlink == 0) { // the folder itself went
            errno = refusal;
            return -1;
        }
        emptyPathRefused = true;
    }
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), dirFd, name, AT_SYMLINK_FOLLOW);
}

} // namespace

bool ReplacingFile::linkUnderTemporaryName()
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray name = temporaryFileName();
        // linkat never replaces an existing name, whatever it is.
        if (linkUnnamed(fd_, dirFd_, name.constData()) == 0) {
            tempName_ = name;
            if (!watchedAs_.isEmpty())
                MachineWatch::instance().expectOwn(watchedAs_, name);
            return true;
        }
        if (errno != EEXIST)
            return fail("cannot give the new file a name beside " + shownPath_);
    }
    errno = EEXIST;
    return fail("every temporary name tried is taken beside " + shownPath_);
}

bool ReplacingFile::linkToFinalName()
{
    const int result =
        unnamed_ ? linkUnnamed(fd_, dirFd_, finalName_.constData())
                 : ::linkat(dirFd_, tempName_.constData(), dirFd_, finalName_.constData(), 0);
    if (result == 0)
        return true;
    appeared_ = errno == EEXIST;
    return fail(appeared_ ? "a file named " + shownPath_ + " appeared meanwhile" : "cannot create " + shownPath_);
}

bool ReplacingFile::renameOverFinalName()
{
    if (unnamed_ && !linkUnderTemporaryName())
        return false;
    if (!nameStillHoldsOurFile()) {
        errno = EEXIST;
        fail("the temporary file was replaced by someone else beside " + shownPath_);
        tempName_.clear();
        return false;
    }
    if (::renameat(dirFd_, tempName_.constData(), dirFd_, finalName_.constData()) != 0)
        return fail("cannot replace " + shownPath_);
    tempName_.clear();
    return true;
}

bool ReplacingFile::nameStillHoldsOurFile() const
{
    struct stat st;
    return !tempName_.isEmpty() && ::fstatat(dirFd_, tempName_.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_;
}

void ReplacingFile::dropName()
{
    // Only our own file is removed: a name someone replaced stays theirs.
    if (nameStillHoldsOurFile())
        ::unlinkat(dirFd_, tempName_.constData(), 0);
    tempName_.clear();
}

bool ReplacingFile::fail(const QString& what)
{
    error_ = what + ": " + systemReason();
    return false;
}

bool ReplacingFile::makeDurable()
{
    // A named temporary lives on a file system without unnamed files (NFS
    // among them), where only fsync reports a failed write.
    if (durability_ == Durability::AtCommit || !unnamed_)
        return ::fsync(fd_) == 0 || fail("cannot write " + shownPath_);
    rememberFileSystem(dirFd_, dev_);
    return true;
}

bool ReplacingFile::commit()
{
    if (fd_ < 0)
        return false;
    if (!makeDurable()) {
        dropName();
        return false;
    }
    bool placed = false;
    if (replace_) {
        placed = renameOverFinalName();
    } else {
        placed = linkToFinalName();
        if (placed)
            dropName(); // the named temporary's second name
    }
    if (!placed) {
        dropName();
        return false;
    }
    const int fd = std::exchange(fd_, -1);
    ::close(fd); // the lock goes with it: the file has its final name
    // The new name itself survives a crash once the folder is synced; a
    // folder that cannot be synced still holds the complete file.
    if (durability_ == Durability::AtCommit)
        ::fsync(dirFd_);
    return true;
}

QString writeFileAtomically(int folderFd, const QByteArray& name, const QString& shownPath, const QByteArray& bytes)
{
    ReplacingFile::Options options;
    options.durability = Durability::AtCommit;
    ReplacingFile file(folderFd, name, shownPath, options);
    if (!file.isOpen())
        return file.error();
    if (!writeAll(file.fd(), bytes))
        return QString("cannot write %1: %2").arg(shownPath, systemReason());
    if (!file.commit())
        return file.error();
    return {};
}

QString writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
    const Descriptor dir(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return QString("cannot create a temporary file beside %1: %2").arg(path, systemReason());
    return writeFileAtomically(dir.get(), native.mid(slash + 1), path, bytes);
}

QString syncWrittenFiles()
{
    QString error;
    for (auto it = pendingFileSystems().begin(); it != pendingFileSystems().end(); ++it) {
        if (::syncfs(it.value()) != 0 && error.isEmpty())
            error = "cannot write the installed files to the disk: " + systemReason();
        ::close(it.value());
    }
    pendingFileSystems().clear();
    return error;
}

int removeStaleTemporaries(int folderFd)
{
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return 0;
    DIR* stream = ::fdopendir(listFd);
    if (!stream) {
        ::close(listFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(stream)) {
        if (!isTemporaryName(entry->d_name))
            continue;
        const Descriptor file(
            ::openat(listFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat held {}, named {};
        if (!file || ::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid())
            continue;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue; // a live writer's
        if (::fstatat(listFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
            named.st_dev == held.st_dev && ::unlinkat(listFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(stream);
    return removed;
}

} // namespace corv
