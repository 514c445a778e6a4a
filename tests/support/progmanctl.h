#pragma once
// The Program Manager of a test's machine: one started as a child of the
// test, the one that corvsetup starts detached, its listing, and a command
// sent to whichever answers.

#include "tests/support/e2e.h"

#include <QProcess>
#include <QString>

namespace corvtest {

// `progman --prefix <prefix> --list`: the groups and items as text, or a
// line that starts "progman --list failed" (which no listing can equal).
QString progmanListing(const QString& prefix);
inline QString progmanListing(const TempMachine& machine) { return progmanListing(machine.prefix()); }

// The error number of one execute in a conversation of its own, 0 when
// acknowledged.
int sendToProgman(const QString& command);

// Ends the progman serving the machine (by its own ExitProgman command, and
// by killing the process named in <prefix>/progman.lock should that fail).
// Returns false when one still runs afterwards. Harmless when none runs.
bool stopProgman(const QString& prefix);
inline bool stopProgman(const TempMachine& machine) { return stopProgman(machine.prefix()); }

// A progman child serving a prefix, its output passed through to the test's.
// It waits until the child answers (or ends). When the object goes it is
// stopped by its own ExitProgman command; one that does not end on it fails
// the test and is killed.
class ProgmanChild {
public:
    // How the child is told its prefix: `--prefix` or CORVANE_PREFIX.
    enum class PrefixBy { Argument, Environment };
    explicit ProgmanChild(const QString& prefix, PrefixBy by = PrefixBy::Argument);
    explicit ProgmanChild(const TempMachine& machine) : ProgmanChild(machine.prefix()) {}
    ~ProgmanChild() { stop(); }
    ProgmanChild(const ProgmanChild&) = delete;
    ProgmanChild& operator=(const ProgmanChild&) = delete;

    bool answers() const; // it runs and answers a conversation
    void stop();
    void kill(); // SIGKILL, and waits for its end
    void waitForEnd();
    qint64 processId() const { return process_->processId(); }

private:
    std::unique_ptr<QProcess> process_;
};

} // namespace corvtest
