#include "platform/lz/lz.h"

#include "platform/base/errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/replacefile.h"
#include "platform/lz/sinks.h"
#include "platform/lz/szdd.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace corv {

namespace {

struct OpenFile {
    int fd;
    bool forWriting;
    // Set for a file that replaces another once committed; owns fd.
    std::shared_ptr<ReplacingFile> replacement;
    // The size of a file opened for reading and not read yet.
    std::optional<std::uint64_t> unreadSize = std::nullopt;
};

// The handle table of LZOpenFile. The program is single-threaded, as the old
// platform's was.
std::map<int, OpenFile>& openFiles()
{
    static std::map<int, OpenFile> files;
    return files;
}

int addHandle(OpenFile file)
{
    static int next = 0;
    openFiles()[next] = file;
    return next++;
}

QByteArray nativePath(const QString& hostPath) { return QFile::encodeName(hostPath); }

// A plain file only: a folder or a device is no file to read. Its size
// goes to `size` when asked for.
int onlyAFile(int fd, std::optional<std::uint64_t>* size = nullptr)
{
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    if (fd >= 0 && size)
        *size = std::uint64_t(st.st_size);
    return fd;
}

// A file read whole up to this size in one read(2): its size is known, so
// the header, the data and the end come in one call.
constexpr std::uint64_t kReadWholeUpTo = 1024 * 1024;

// A source whose first bytes were read ahead in one call: they are served
// from memory, then the descriptor is read for the rest, unless the read
// ahead already met the end of the file.
class ReadAheadSource : public szdd::ByteSource {
public:
    // Reads the file open as `fd`, of `size` bytes when it was opened.
    ReadAheadSource(int fd, std::optional<std::uint64_t> size) : fd_(fd)
    {
        if (!size || *size > kReadWholeUpTo)
            return;
        // One byte more than the size: a short count is the end of the file.
        ahead_.resize(std::size_t(*size) + 1);
        ssize_t n;
        do
            n = ::read(fd_.fd(), ahead_.data(), ahead_.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            failed_ = true;
            ahead_.clear();
            return;
        }
        ahead_.resize(std::size_t(n));
        atEnd_ = std::size_t(n) <= std::size_t(*size);
    }
    std::ptrdiff_t read(std::span<std::uint8_t> buffer) override
    {
        if (failed_)
            return -1;
        if (served_ < ahead_.size()) {
            const std::size_t n = std::min(buffer.size(), ahead_.size() - served_);
            std::memcpy(buffer.data(), ahead_.data() + served_, n);
            served_ += n;
            return std::ptrdiff_t(n);
        }
        return atEnd_ ? 0 : fd_.read(buffer);
    }
    // The bytes read ahead and not served yet, taken in one piece.
    std::span<const std::uint8_t> takeAhead()
    {
        const std::span<const std::uint8_t> rest = std::span(ahead_).subspan(served_);
        served_ = ahead_.size();
        return rest;
    }
    // True when nothing is left to read from the descriptor.
    bool atEnd() const { return atEnd_; }

private:
    struct Fd : szdd::FdSource {
        explicit Fd(int fd) : szdd::FdSource(fd), fd_(fd) {}
        int fd() const { return fd_; }
        int fd_;
    } fd_;
    std::vector<std::uint8_t> ahead_;
    std::size_t served_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
};

int openForReading(const QString& hostPath)
{
    return onlyAFile(::open(nativePath(hostPath).constData(), O_RDONLY | O_CLOEXEC));
}

// Copies the rest of a file that is not compressed: in the kernel where it
// can, else through a small buffer that is never cleared. The number of
// bytes copied. With inFd < 0 every byte goes through the buffer.
Result<std::uint64_t> copyRest(int inFd, int outFd, szdd::ByteSource& source, szdd::ByteSink& sink)
{
    std::uint64_t written = 0;
    while (inFd >= 0) {
        const ssize_t n = ::copy_file_range(inFd, nullptr, outFd, nullptr, std::size_t(1) << 30, 0);
        if (n == 0)
            return written;
        if (n < 0) {
            // The kernel cannot copy between these two files (another file
            // system, an old kernel): the rest goes through the buffer.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
                break;
            return szdd::failure(errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? szdd::Status::WriteFailed
                                                                                     : szdd::Status::ReadFailed);
        }
        written += std::uint64_t(n);
    }
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        const std::ptrdiff_t n = source.read(buffer);
        if (n == 0)
            return written;
        if (n < 0)
            return szdd::failure(szdd::Status::ReadFailed);
        if (!sink.write(std::span(buffer).first(std::size_t(n))))
            return szdd::failure(szdd::Status::WriteFailed);
        written += std::uint64_t(n);
    }
}

// A file larger than this is written by an OverlappedFdSink: below it the
// thread's start costs more than the overlap saves.
constexpr std::uint32_t kOverlapFrom = 2 * 1024 * 1024;

// Expands into `sink`, shown to `observe` when there is one.
Result<szdd::Stream> expandObserved(const szdd::Header& header, szdd::ByteSource& source, szdd::ByteSink& sink,
                                    const LzObserver& observe)
{
    if (!observe)
        return szdd::expandData(header, source, sink);
    ObservedSink observed(sink, observe);
    return szdd::expandData(header, source, observed);
}

Result<szdd::Stream> expandWithSink(const szdd::Header& header, szdd::ByteSource& source, int outFd,
                                    const LzObserver& observe)
{
    std::optional<OverlappedFdSink> overlapped;
    if (header.length >= kOverlapFrom) {
        try {
            overlapped.emplace(outFd);
        } catch (const std::system_error&) {
            // No thread to be had: the blocks are written in turn.
        }
    }
    if (!overlapped) {
        szdd::FdSink sink(outFd);
        return expandObserved(header, source, sink, observe);
    }
    Result<szdd::Stream> result = expandObserved(header, source, *overlapped, observe);
    if (!overlapped->finish() && result)
        return szdd::failure(szdd::Status::WriteFailed);
    return result;
}

// Expands an SZDD stream, or copies any other one, from fd to fd; an
// observer sees the bytes, so they all go through the process. `size`, when
// known, is the input's size from its start, where it is read from.
Result<szdd::Stream> expandOrCopy(int inFd, int outFd, const LzObserver& observe = {},
                                  std::optional<std::uint64_t> size = std::nullopt)
{
    ReadAheadSource source(inFd, size);
    std::uint8_t head[szdd::kHeaderSize];
    std::size_t got = 0;
    while (got < sizeof head) {
        const std::ptrdiff_t n = source.read(std::span(head).subspan(got));
        if (n < 0)
            return szdd::failure(szdd::Status::ReadFailed);
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    const std::span<const std::uint8_t> start(head, got);
    if (szdd::hasSignature(start)) {
        const Result<szdd::Header> header = szdd::parseHeader(start);
        if (!header)
            return header.failure();
        return expandWithSink(*header, source, outFd, observe);
    }
    szdd::FdSink fdSink(outFd);
    ObservedSink observed(fdSink, observe);
    szdd::ByteSink& sink = observe ? static_cast<szdd::ByteSink&>(observed) : fdSink;
    const std::span<const std::uint8_t> ahead = source.takeAhead();
    if (!sink.write(start) || !sink.write(ahead))
        return szdd::failure(szdd::Status::WriteFailed);
    if (source.atEnd())
        return szdd::Stream{got + ahead.size(), {}};
    const Result<std::uint64_t> rest = copyRest(observe ? -1 : inFd, outFd, source, sink);
    if (!rest)
        return rest.failure();
    return szdd::Stream{got + ahead.size() + *rest, {}};
}

long lzError(szdd::Status status)
{
    switch (status) {
    case szdd::Status::Ok: return 0;
    case szdd::Status::UnknownMode: return LZERROR_UNKNOWNALG;
    case szdd::Status::WriteFailed: return LZERROR_WRITE;
    case szdd::Status::TruncatedHeader:
    case szdd::Status::Truncated:
    case szdd::Status::DataBeyondLength:
    case szdd::Status::ReadFailed: return LZERROR_READ;
    default: return LZERROR_BADVALUE;
    }
}

void fillOfstruct(OFSTRUCT& of, const QString& path, std::uint16_t errorCode)
{
    of = OFSTRUCT{};
    of.nErrCode = errorCode;
    const QByteArray name = path.toLatin1().left(sizeof of.szPathName - 1);
    std::memcpy(of.szPathName, name.constData(), std::size_t(name.size()));
}

QString systemError(const QString& what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// The codec's result with the input's name in a failure.
Result<std::uint64_t> fromCodec(const Result<szdd::Stream>& r, const QString& inName)
{
    if (!r)
        return Failure{QStringLiteral("%1: %2").arg(inName, r.error()), r.code()};
    return r->bytesWritten;
}

Result<szdd::Stream> compressFd(int in, std::uint64_t length, int out, char missingChar)
{
    szdd::FdSource source(in);
    szdd::FdSink sink(out);
    return szdd::compress(source, sink, length, std::uint8_t(missingChar));
}

template <class Convert>
Result<std::uint64_t> convertFile(const QString& hostIn, const QString& hostOut, Convert convert)
{
    const int in = openForReading(hostIn);
    if (in < 0)
        return Failure{systemError("cannot open", hostIn)};
    ReplacingFile out(hostOut);
    if (!out.isOpen()) {
        ::close(in);
        return Failure{out.error()};
    }
    const Result<szdd::Stream> r = convert(in, out.fd());
    ::close(in);
    Result<std::uint64_t> result = fromCodec(r, hostIn);
    if (result && !out.commit())
        return Failure{out.error()};
    return result;
}

} // namespace

int LZOpenFile(const QString& windowsPath, OFSTRUCT& of, int style)
{
    constexpr std::uint16_t kFileNotFound = 2, kPathNotFound = 3;
    const bool create = style & OF_CREATE;
    if (!create && (style & 0x3) != 0) {
        fillOfstruct(of, windowsPath, 0);
        return LZERROR_BADVALUE;
    }
    int fd = -1;
    std::optional<std::uint64_t> size;
    try {
        if (create) {
            const Machine::WritePlace place = Machine::instance().placeForWrite(windowsPath);
            fd = ::openat(place.folder.get(), place.name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0644);
        } else {
            fd = onlyAFile(Machine::instance().openExisting(windowsPath, O_RDONLY).release(), &size);
        }
    } catch (const RuntimeError&) {
        fillOfstruct(of, windowsPath, kPathNotFound);
        return create ? LZERROR_BADOUTHANDLE : LZERROR_BADINHANDLE;
    }
    if (fd < 0) {
        fillOfstruct(of, windowsPath, kFileNotFound);
        return create ? LZERROR_BADOUTHANDLE : LZERROR_BADINHANDLE;
    }
    fillOfstruct(of, windowsPath, 0);
    return addHandle({fd, create, nullptr, size});
}

long LZCopy(int source, int destination, const LzObserver& observe)
{
    const auto in = openFiles().find(source);
    if (in == openFiles().end() || in->second.forWriting)
        return LZERROR_BADINHANDLE;
    const auto out = openFiles().find(destination);
    if (out == openFiles().end() || !out->second.forWriting)
        return LZERROR_BADOUTHANDLE;
    // Read from its start only once: the size stands for that read.
    const std::optional<std::uint64_t> size = std::exchange(in->second.unreadSize, std::nullopt);
    const Result<szdd::Stream> r = expandOrCopy(in->second.fd, out->second.fd, observe, size);
    if (!r)
        return lzError(szdd::statusOf(r));
    return long(r->bytesWritten);
}

void LZClose(int handle)
{
    const auto it = openFiles().find(handle);
    if (it == openFiles().end())
        return;
    // A replacement owns its descriptor and drops its file when not committed.
    if (!it->second.replacement)
        ::close(it->second.fd);
    openFiles().erase(it);
}

int LZCreateReplacement(const QString& windowsPath, OFSTRUCT& of, QString& error, bool mustBeNew)
{
    constexpr std::uint16_t kPathNotFound = 3, kCannotCreate = 5;
    Machine::WritePlace place;
    try {
        place = Machine::instance().placeForWrite(windowsPath);
    } catch (const RuntimeError& e) {
        fillOfstruct(of, windowsPath, kPathNotFound);
        error = e.text();
        return LZERROR_BADOUTHANDLE;
    }
    // A new file is linked straight to its name; one that appears there
    // meanwhile is never replaced.
    ReplacingFile::Options options;
    options.mode = 0644;
    options.replace = place.exists && !mustBeNew;
    options.watchedAs = place.host.left(place.host.lastIndexOf('/'));
    auto file = std::make_shared<ReplacingFile>(place.folder, place.name, place.host, options);
    if (!file->isOpen()) {
        fillOfstruct(of, windowsPath, kCannotCreate);
        error = file->error();
        return LZERROR_BADOUTHANDLE;
    }
    fillOfstruct(of, windowsPath, 0);
    return addHandle({file->fd(), true, file});
}

bool LZCommitReplacement(int handle, QString& error, bool* appeared)
{
    const auto it = openFiles().find(handle);
    if (it == openFiles().end() || !it->second.replacement) {
        error = "not a file that replaces another";
        return false;
    }
    const std::shared_ptr<ReplacingFile> file = it->second.replacement;
    openFiles().erase(it);
    if (file->commit())
        return true;
    error = file->error();
    if (appeared)
        *appeared = file->appeared();
    return false;
}

Result<std::uint64_t> expandHostFile(const QString& hostIn, const QString& hostOut)
{
    return convertFile(hostIn, hostOut, [](int in, int out) { return expandOrCopy(in, out); });
}

Result<std::uint64_t> compressFile(const QString& hostIn, const QString& hostOut, char missingChar)
{
    return convertFile(hostIn, hostOut, [missingChar](int in, int out) {
        struct stat st;
        if (::fstat(in, &st) != 0)
            return Result<szdd::Stream>(szdd::failure(szdd::Status::ReadFailed));
        return compressFd(in, std::uint64_t(st.st_size), out, missingChar);
    });
}

Result<std::uint64_t> expandStream(int inFd, int outFd, const QString& inName)
{
    return fromCodec(expandOrCopy(inFd, outFd), inName);
}

Result<std::uint64_t> compressStream(int inFd, std::uint64_t length, int outFd, char missingChar,
                                     const QString& inName)
{
    return fromCodec(compressFd(inFd, length, outFd, missingChar), inName);
}

char missingCharFor(const QString& uncompressedName)
{
    const qsizetype dot = uncompressedName.lastIndexOf('.');
    if (dot < 0 || dot == uncompressedName.size() - 1)
        return 0;
    return uncompressedName.back().toLatin1();
}

} // namespace corv
