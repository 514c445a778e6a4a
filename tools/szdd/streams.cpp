#include "tools/szdd/streams.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corv::szddtool {

namespace {

QString reasonFor(const QString& what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

bool isStandardStream(const QString& path) { return path == "-"; }

// The number N when `path` is this process's own /proc/<pid>/fd/N (so also
// /proc/self/fd/N and /dev/fd/N), else -1.
int ownDescriptorNamed(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return -1;
    bool isNumber = false;
    const int fd = path.mid(slash + 1).toInt(&isNumber);
    if (!isNumber || fd < 0)
        return -1;
    char folder[PATH_MAX];
    if (::realpath(path.left(slash + 1).constData(), folder) == nullptr)
        return -1;
    const QByteArray ours = "/proc/" + QByteArray::number(::getpid()) + "/";
    const QByteArray real(folder);
    const bool isFdFolder = real == ours + "fd" ||
        (real.startsWith(ours + "task/") && real.endsWith("/fd") && real.count('/') == 5);
    return isFdFolder ? fd : -1;
}

// Where `path` leads once every symbolic link on the way is followed, when
// each of those links belongs to the user or to root: a file (whose final
// name need not exist yet), or one of this process's open descriptors. The
// descriptor's magic link must not be followed further, since its target
// (pipe:[...], a file already opened with O_APPEND) is not a name to write.
struct Destination {
    QByteArray file;
    int descriptor = -1;
};

Result<Destination> followLinks(const QString& path)
{
    QByteArray current = QFile::encodeName(path);
    for (int hops = 0; hops < 40; ++hops) {
        if (const int fd = ownDescriptorNamed(current); fd >= 0)
            return Destination{{}, fd};
        struct stat st;
        if (::lstat(current.constData(), &st) != 0) {
            if (errno == ENOENT)
                return Destination{current};
            return Failure{reasonFor("cannot look at", QFile::decodeName(current))};
        }
        if (!S_ISLNK(st.st_mode))
            return Destination{current};
        if (st.st_uid != ::geteuid() && st.st_uid != 0)
            return Failure{QStringLiteral("%1: refused: the symbolic link %2 belongs to another user")
                               .arg(path, QFile::decodeName(current))};
        char target[PATH_MAX];
        const ssize_t n = ::readlink(current.constData(), target, sizeof target - 1);
        if (n < 0)
            return Failure{reasonFor("cannot read the link", QFile::decodeName(current))};
        const QByteArray next(target, n);
        const qsizetype slash = current.lastIndexOf('/');
        current = next.startsWith('/') || slash < 0 ? next : current.left(slash + 1) + next;
    }
    return Failure{path + ": too many levels of symbolic links"};
}

// An open descriptor of ours, written where it stands, as "-" writes
// standard output: a file opened for appending keeps its earlier bytes.
Result<int> writableDescriptor(const QString& path, int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return Failure{QStringLiteral("cannot write %1: descriptor %2 is not open").arg(path).arg(fd)};
    if ((flags & O_ACCMODE) == O_RDONLY)
        return Failure{QStringLiteral("cannot write %1: descriptor %2 is open for reading only").arg(path).arg(fd)};
    return fd;
}

// An unnamed file in the temporary folder, removed when closed.
int temporaryFile()
{
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    QByteArray name = folder + "/szdd-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.constData());
    return fd;
}

bool copyAll(int from, int to)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

} // namespace

Result<std::unique_ptr<Input>> Input::open(const QString& path)
{
    if (isStandardStream(path))
        return std::unique_ptr<Input>(new Input(STDIN_FILENO, "standard input", false));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failure{reasonFor("cannot open", path)};
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Failure{"cannot read " + path + ": it is a folder"};
    }
    return std::unique_ptr<Input>(new Input(fd, path, true));
}

Input::~Input()
{
    if (owned_)
        ::close(fd_);
}

Result<std::uint64_t> Input::length()
{
    struct stat st;
    if (::fstat(fd_, &st) != 0)
        return Failure{reasonFor("cannot look at", name_)};
    if (S_ISREG(st.st_mode)) {
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        return std::uint64_t(st.st_size - (at > 0 ? at : 0));
    }
    // A pipe or terminal tells no length, and the header needs it first.
    const int spool = temporaryFile();
    if (spool < 0)
        return Failure{reasonFor("cannot create a temporary file in", QDir::tempPath())};
    if (!copyAll(fd_, spool) || ::fstat(spool, &st) != 0 || ::lseek(spool, 0, SEEK_SET) != 0) {
        ::close(spool);
        return Failure{reasonFor("cannot keep a copy of", name_)};
    }
    if (owned_)
        ::close(fd_);
    fd_ = spool;
    owned_ = true;
    return std::uint64_t(st.st_size);
}

Result<std::unique_ptr<Output>> Output::open(const QString& path)
{
    std::unique_ptr<Output> out(new Output);
    if (isStandardStream(path)) {
        out->fd_ = STDOUT_FILENO;
        return out;
    }
    const Result<Destination> target = followLinks(path);
    if (!target)
        return target.failure();
    if (target->descriptor >= 0) {
        const Result<int> fd = writableDescriptor(path, target->descriptor);
        if (!fd)
            return fd.failure();
        out->fd_ = *fd;
        return out;
    }
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    const bool exists = ::stat(native.constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return Failure{"cannot write " + path + ": it is a folder"};
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, a FIFO, a terminal: written through, never truncated.
        out->fd_ = ::open(native.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (out->fd_ < 0)
            return Failure{reasonFor("cannot open", path)};
        out->owned_ = true;
        return out;
    }
    ReplacingFile::Options options; // the old file's mode, if there is one
    options.durability = Durability::AtCommit;
    out->replacement_ = std::make_unique<ReplacingFile>(QFile::decodeName(target->file), options);
    if (!out->replacement_->isOpen())
        return Failure{out->replacement_->error()};
    return out;
}

Output::~Output()
{
    if (owned_)
        ::close(fd_);
}

int Output::fd() const { return replacement_ ? replacement_->fd() : fd_; }

Result<> Output::commit()
{
    if (replacement_ && !replacement_->commit())
        return Failure{replacement_->error()};
    return {};
}

} // namespace corv::szddtool
