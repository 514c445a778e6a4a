#include "platform/dde/dde.h"

#include "platform/base/errors.h"
#include "platform/machine/machine.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace corv {

namespace ddewire {

QByteArray encode(char type, const QByteArray& payload)
{
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size() + 1), frame.data());
    frame.append(type);
    frame.append(payload);
    return frame;
}

void FrameReader::append(const QByteArray& bytes)
{
    if (!failed_)
        buffer_.append(bytes);
}

std::optional<Frame> FrameReader::next()
{
    if (failed_ || buffer_.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer_.constData());
    if (length == 0 || length > quint32(kMaxFrame)) {
        failed_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    if (buffer_.size() < 4 + qsizetype(length))
        return std::nullopt;
    Frame frame{buffer_[4], buffer_.mid(5, length - 1)};
    buffer_.remove(0, 4 + length);
    return frame;
}

} // namespace ddewire

namespace {

// The old platform's link time-out of -1 meant "as long as possible".
QDeadlineTimer deadlineFor(int timeoutTenths)
{
    qint64 tenths = timeoutTenths < 0 ? 65535 : timeoutTenths;
    bool set = false;
    const int testCap = qEnvironmentVariableIntValue("CORVANE_TEST_LINK_TIMEOUT", &set);
    if (set && testCap >= 0)
        tenths = qMin<qint64>(tenths, testCap);
    return QDeadlineTimer(tenths * 100);
}

// What is left of `deadline`, in milliseconds for poll().
int remainingMs(QDeadlineTimer deadline) { return int(qBound<qint64>(0, deadline.remainingTime(), qint64(INT_MAX))); }

// Waits until `fd` is ready for `events` or the deadline passes; false then.
bool waitFor(int fd, short events, QDeadlineTimer deadline)
{
    pollfd pfd{fd, events, 0};
    for (;;) {
        const int n = ::poll(&pfd, 1, remainingMs(deadline));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR || deadline.hasExpired())
            return false;
    }
}

// A stream connected to the local socket at `path`, or -1 when nobody
// listens there before the deadline. A plain socket: the conversation
// blocks anyway, and Qt's network module would cost every program that
// talks to Program Manager ten more libraries to load at its start.
int connectLocal(const QString& path, QDeadlineTimer deadline)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (errno == EINPROGRESS || errno == EINTR) {
            int error = 0;
            socklen_t size = sizeof error;
            if (waitFor(fd, POLLOUT, deadline) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                error == 0)
                return fd;
        } else if (errno == EAGAIN && !deadline.hasExpired()) {
            // Its queue of connections is full: it is there, and busy.
            ::poll(nullptr, 0, qMin(remainingMs(deadline), 5));
            continue;
        }
        ::close(fd);
        return -1;
    }
}

bool sendAll(int fd, const QByteArray& frame, QDeadlineTimer deadline)
{
    qsizetype sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno == EAGAIN) {
            if (!waitFor(fd, POLLOUT, deadline))
                return false;
        } else
            return false;
    }
    return true;
}

} // namespace

DdeConversation::DdeConversation() = default;
DdeConversation::~DdeConversation() { close(); }

bool DdeConversation::isOpen() const { return fd_ >= 0 && !lost_; }

void DdeConversation::drop()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    lost_ = false;
    reader_ = {};
    lateAnswers_ = 0;
}

// Every frame is sent whole before a call returns: nothing waits to be
// flushed.
void DdeConversation::close() { drop(); }

namespace {

// The first conversation of a program started while Program Manager starts
// waits until its starter says so (ProgmanGateVariable); later ones do not.
void passProgmanGate()
{
    static bool passed = false;
    if (passed)
        return;
    passed = true;
    const QByteArray number = qgetenv(ProgmanGateVariable);
    if (number.isEmpty())
        return;
    qunsetenv(ProgmanGateVariable);
    bool valid = false;
    const int fd = number.toInt(&valid);
    if (!valid || fd < 0)
        return;
    // The starter waits a few seconds at most; the cap is for a starter
    // that hangs, stopped in a debugger say.
    pollfd pfd{fd, POLLIN, 0};
    while (::poll(&pfd, 1, 30000) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

} // namespace

void DdeConversation::open(const QString& application, const QString& topic, int timeoutTenths)
{
    close();
    passProgmanGate();
    const QString name = application + '|' + topic;
    const QDeadlineTimer deadline = deadlineFor(timeoutTenths);
    fd_ = connectLocal(progmanSocketPath(), deadline);
    if (fd_ < 0) {
        drop();
        raise(ErrDdeNoAnswer, name + ": nobody listens");
    }
    const QByteArray payload = application.toUtf8() + '\0' + topic.toUtf8();
    if (payload.size() >= ddewire::kMaxFrame || !sendAll(fd_, ddewire::encode(ddewire::Initiate, payload), deadline)) {
        drop();
        raise(ErrDdeNoAnswer, name + ": cannot send");
    }
    const auto answer = awaitAnswer(deadline);
    if (!answer || answer->type != ddewire::Ack) {
        drop();
        raise(ErrDdeNoAnswer, name + (answer ? ": refused" : ": no answer"));
    }
}

void DdeConversation::execute(const QString& command, int timeoutTenths)
{
    transact(ddewire::Execute, command, timeoutTenths);
}

QByteArray DdeConversation::request(const QString& item, int timeoutTenths)
{
    return transact(ddewire::Request, item, timeoutTenths).payload;
}

ddewire::Frame DdeConversation::transact(char type, const QString& text, int timeoutTenths)
{
    if (!isOpen()) {
        drop();
        raise(ErrDdeNoAnswer, "no conversation");
    }
    const QByteArray payload = text.toUtf8();
    if (payload.size() >= ddewire::kMaxFrame)
        raise(ErrDdeRefused, "command too long");
    const QDeadlineTimer deadline = deadlineFor(timeoutTenths);
    if (!sendAll(fd_, ddewire::encode(type, payload), deadline)) {
        drop();
        raise(ErrDdeNoAnswer, "conversation lost");
    }
    const char expected = type == ddewire::Request ? ddewire::Data : ddewire::Ack;
    for (;;) {
        auto answer = awaitAnswer(deadline);
        if (!answer) {
            ++lateAnswers_;
            raise(ErrDdeTimeout, text);
        }
        if (lateAnswers_ > 0) {
            --lateAnswers_; // the answer to an execute that timed out earlier
            continue;
        }
        if (answer->type == expected)
            return *answer;
        if (answer->type == ddewire::Nack)
            raise(ErrDdeRefused, QString::fromUtf8(answer->payload));
        drop();
        raise(ErrDdeNoAnswer, "unexpected answer");
    }
}

std::optional<ddewire::Frame> DdeConversation::awaitAnswer(QDeadlineTimer deadline)
{
    for (;;) {
        if (auto frame = reader_.next())
            return frame;
        if (reader_.failed() || lost_) {
            drop();
            raise(ErrDdeNoAnswer, "conversation lost");
        }
        if (deadline.hasExpired())
            return std::nullopt;
        if (!waitFor(fd_, POLLIN, deadline))
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0)
            reader_.append(QByteArray(buffer, n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            lost_ = true;
    }
}

namespace {

const char* const kSocketName = "progman.sock";

// The longest path a socket address holds (sockaddr_un's sun_path, its
// terminating NUL taken away).
constexpr qsizetype kLongestSocketPath = sizeof(sockaddr_un::sun_path) - 1;

} // namespace

QString progmanSocketPath()
{
    // Through the prefix's descriptor, the address is short whatever the
    // prefix's length, and it reaches the folder that was opened and checked,
    // not whatever its name leads to now.
    const int fd = Machine::instance().prefixFd();
    const QString viaDescriptor = QString("/proc/self/fd/%1/%2").arg(fd).arg(kSocketName);
    if (fd >= 0 && QFileInfo(QString("/proc/self/fd/%1").arg(fd)).isDir())
        return viaDescriptor;
    const QString path = progmanSocketName();
    return QFile::encodeName(path).size() <= kLongestSocketPath ? path : QString();
}

QString progmanSocketName()
{
    const QString prefix = Machine::instance().prefix();
    return (prefix.isEmpty() ? Machine::defaultPrefix() : prefix) + '/' + kSocketName;
}

QString progmanSocketProblem()
{
    return progmanSocketPath().isEmpty() ? "the prefix path is too long for a socket" : QString();
}

bool progmanAnswers()
{
    const int probe = connectLocal(progmanSocketPath(), QDeadlineTimer(1000));
    if (probe < 0)
        return false;
    ::close(probe);
    return true;
}

// Watches a folder for entries made in it (created or moved in), so that a
// wait for a starting server's socket wakes when the socket appears instead
// of polling on a clock.
class ProgmanStart::FolderWatch {
public:
    explicit FolderWatch(const QString& folder) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (fd_ >= 0 && inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FolderWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Waits up to `milliseconds` for entries; true when one named `name` came.
    bool waitFor(const QByteArray& name, int milliseconds)
    {
        if (fd_ < 0) { // no inotify: look again a little later
            ::poll(nullptr, 0, qMin(milliseconds, 10));
            return true;
        }
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, milliseconds) <= 0)
            return false;
        bool seen = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return seen;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name == event->name)
                    seen = true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
};

ProgmanStart::ProgmanStart(const QString& progmanExecutable, const QStringList& arguments)
{
    if ((answeredAtOnce_ = progmanAnswers()))
        return;
    QString prefix = Machine::instance().prefix();
    if (prefix.isEmpty())
        prefix = Machine::defaultPrefix();
    // Watching before the start, so the socket cannot appear unseen.
    watch_ = std::make_unique<FolderWatch>(prefix);
    // Its standard channels go nowhere: inherited, they would hold the
    // caller's terminal or pipe open for as long as Program Manager runs.
    QProcess progman;
    progman.setProgram(progmanExecutable);
    progman.setArguments(QStringList{"--prefix", prefix} + arguments);
    progman.setStandardInputFile(QProcess::nullDevice());
    progman.setStandardOutputFile(QProcess::nullDevice());
    progman.setStandardErrorFile(QProcess::nullDevice());
    started_ = progman.startDetached();
}

ProgmanStart::~ProgmanStart() = default;

bool ProgmanStart::waitUntilAnswering()
{
    if (answeredAtOnce_)
        return true;
    if (!started_)
        return false;
    const QByteArray socketName = kSocketName;
    const QDeadlineTimer deadline(5000);
    bool appeared = false;
    while (!deadline.hasExpired()) {
        // The socket is made a moment before it listens: once it has
        // appeared, a refused probe is tried again a millisecond later.
        if (appeared && progmanAnswers())
            return true;
        const int wait = appeared ? 1 : int(qMax<qint64>(deadline.remainingTime(), 1));
        appeared = watch_->waitFor(socketName, wait) || appeared;
    }
    return progmanAnswers();
}

bool ensureProgmanRunning(const QString& progmanExecutable, const QStringList& arguments)
{
    return ProgmanStart(progmanExecutable, arguments).waitUntilAnswering();
}

} // namespace corv
