#pragma once
// DDE with Program Manager, carried over a local socket: the client end of a
// conversation, the helpers that find and start progman, and the framing that
// both ends speak.
//
// One connection is one conversation. The client names application and topic
// (Initiate), the server accepts (Ack) or refuses (Nack); then each Execute
// carries one command string and gets one Ack or Nack. Every message is a
// frame: a 4-byte big-endian length N (1 <= N <= ddewire::kMaxFrame), then N bytes:
// one type byte and the payload (UTF-8; an Initiate holds application, a NUL
// byte and topic; a Nack may hold a reason). The server drops a connection
// that sends anything else.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace corv {

// The framing shared by both ends.
namespace ddewire {

// A Request names an item and is answered by Data (or a Nack).
enum Type : char { Initiate = 'I', Execute = 'X', Request = 'R', Ack = 'A', Nack = 'N', Data = 'D' };
constexpr int kMaxFrame = 64 * 1024; // type byte and payload

struct Frame {
    char type = 0;
    QByteArray payload;
};

QByteArray encode(char type, const QByteArray& payload = {});

// Takes bytes as they arrive and hands out whole frames. A length of 0 or
// above kMaxFrame makes the reader fail for good: the connection is then
// beyond repair.
class FrameReader {
public:
    void append(const QByteArray& bytes);
    std::optional<Frame> next();
    bool failed() const { return failed_; }

private:
    QByteArray buffer_;
    bool failed_ = false;
};

} // namespace ddewire

// A conversation with a DDE server. Failures raise RuntimeError only:
// 282 nobody answered (or the conversation is not open, or was lost),
// 285 the server refused, 286 no answer within the time-out. Time-outs are
// in tenths of a second; a negative one waits the longest (65535 tenths).
// Blocking: no event loop runs while it waits. For tests only, the
// environment variable CORVANE_TEST_LINK_TIMEOUT (tenths) caps every
// time-out, so that a test of a silent server need not wait ten seconds.
class DdeConversation {
public:
    DdeConversation();
    ~DdeConversation();
    DdeConversation(const DdeConversation&) = delete;
    DdeConversation& operator=(const DdeConversation&) = delete;

    // Closes any open conversation first; 282 when nobody answers within the
    // time-out or the server refuses application and topic.
    void open(const QString& application, const QString& topic, int timeoutTenths);
    // Waits up to the time-out for the answer to this command string.
    void execute(const QString& command, int timeoutTenths);
    // Asks for an item's data (Program Manager: a group's items as JSON);
    // 285 when refused (no such group), 286 without an answer in time.
    QByteArray request(const QString& item, int timeoutTenths);
    void close(); // harmless when closed
    bool isOpen() const;

private:
    // The next answer frame, or nullopt after the time-out; 282 when the
    // connection is lost or speaks nonsense.
    std::optional<ddewire::Frame> awaitAnswer(QDeadlineTimer deadline);
    // Sends one frame and waits for its answer: Ack (Data for a Request).
    ddewire::Frame transact(char type, const QString& text, int timeoutTenths);
    void drop();

    int fd_ = -1;       // the connection, a local stream socket
    bool lost_ = false; // the server has closed it
    ddewire::FrameReader reader_;
    // Answers to executes that timed out: they may still come, and are skipped.
    int lateAnswers_ = 0;
};

// The reason Program Manager gives for a command on a group it does not
// have, "no such group: NAME": the one refusal of DeleteGroup that is no
// fault (a first installation has no earlier group).
inline constexpr const char* NoSuchGroupReason = "no such group";

// The address of Program Manager's socket, "<prefix>/progman.sock" of the
// booted machine, for bind and connect: a short path through the prefix's
// descriptor (/proc/self/fd/N/progman.sock), so that a prefix of any length
// has one; without /proc, the socket's full path, or "" when that is longer
// than a socket address holds.
QString progmanSocketPath();
// The socket's full path, for messages.
QString progmanSocketName();
// Why there is no address ("the prefix path is too long for a socket"), or "".
QString progmanSocketProblem();
// True when a Program Manager listens on that socket (waits a second at most).
bool progmanAnswers();
// Starts the given progman executable detached, with the machine's prefix
// and its standard channels on /dev/null, unless one answers already; then
// waits a few seconds until it answers.
// `arguments` go to it after its --prefix.
bool ensureProgmanRunning(const QString& progmanExecutable, const QStringList& arguments = {});

// ensureProgmanRunning() in two steps, so that the caller can go on while
// Program Manager starts: the constructor starts it unless one answers
// already, waitUntilAnswering() waits (a few seconds at most).
class ProgmanStart {
public:
    ProgmanStart(const QString& progmanExecutable, const QStringList& arguments = {});
    ~ProgmanStart();
    ProgmanStart(const ProgmanStart&) = delete;
    ProgmanStart& operator=(const ProgmanStart&) = delete;

    // True when one answered before anything was started.
    bool answeredAtOnce() const { return answeredAtOnce_; }
    bool waitUntilAnswering();

private:
    class FolderWatch;
    std::unique_ptr<FolderWatch> watch_;
    bool answeredAtOnce_ = false;
    bool started_ = false;
};

// The environment variable that hands a setup program started while
// Program Manager starts the reading end of a pipe (its descriptor's
// number). Its starter closes its end of the pipe (or ends) once Program
// Manager answers or it has given up waiting; the first conversation the setup
// program opens waits for that, so that it finds Program Manager there and
// the starter has read the groups before anything changed them.
inline constexpr const char* ProgmanGateVariable = "CORVANE_PROGMAN_GATE";


} // namespace corv
