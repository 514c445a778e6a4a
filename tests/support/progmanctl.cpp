/*
 * Controls progman from a test, as a child process and through DDE conversations with whichever
 * progman answers. Both stopProgman() and ProgmanChild::stop() first send ExitProgman and fall
 * back on SIGKILL. The first judges the end by the lock file of the prefix, the second by its own
 * QProcess.
 */
#include "tests/support/progmanctl.h"
#include "tests/support/wait.h"

#include "platform/dde/dde.h"
#include "platform/base/errors.h"
#include "platform/machine/machine.h"

#include <QLockFile>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace corvtest {

QString progmanListing(const QString& prefix)
{
    const ProgramRun lister = runProgram(binPath("progman"), {"--prefix", prefix, "--list"}, {}, 30000);
    if (!lister.finished || lister.exitCode != 0)
        return "progman --list failed: " + lister.standardError;
    return lister.standardOutput;
}

int sendToProgman(const QString& command)
{
    try {
        corv::DdeConversation conversation;
        conversation.open("PROGMAN", "PROGMAN", 50);
        conversation.execute(command, 50);
        return 0;
    } catch (const corv::RuntimeError& e) {
        return e.number();
    }
}

bool stopProgman(const QString& prefix)
{
    // sendToProgman() takes no prefix, so the process-wide machine is booted on it before the
    // command goes out.
    corv::Machine::instance().boot(prefix);
    // None answers when none was started or it ended already: the lock says.
    sendToProgman("[ExitProgman()]");
    QLockFile lock(prefix + "/progman.lock");
    if (lock.tryLock(10000))
        return true;
    qint64 pid = 0;
    QString host, application;
    // kill() with a pid of 0 or below would signal whole process groups, the test's own among
    // them.
    if (lock.getLockInfo(&pid, &host, &application) && pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    // A killed process leaves its lock file behind; QLockFile can take over one whose process is
    // gone.
    return lock.tryLock(10000);
}

ProgmanChild::ProgmanChild(const QString& prefix, PrefixBy by)
{
    ProgramOptions options;
    options.channels = QProcess::ForwardedChannels;
    QStringList arguments;
    if (by == PrefixBy::Environment)
        options.environment.insert("CORVANE_PREFIX", prefix);
    else
        arguments = {"--prefix", prefix};
    process_ = startProgram(binPath("progman"), arguments, options);
    // Whether it answered is for the caller to ask (answers()).
    (void)waitUntil([&] { return process_->state() != QProcess::Running || corv::progmanAnswers(); }, 10s,
                    "progman answers");
}

bool ProgmanChild::answers() const { return process_->state() == QProcess::Running && corv::progmanAnswers(); }

void ProgmanChild::stop()
{
    // The destructor calls stop() again, so a child that has ended must not send the command to
    // some other progman.
    if (process_->state() == QProcess::NotRunning)
        return;
    sendToProgman("[ExitProgman()]");
    if (!process_->waitForFinished(5000)) {
        ADD_FAILURE() << "progman did not end on ExitProgman";
        kill();
    }
}

void ProgmanChild::kill()
{
    process_->kill();
    // The signal alone does not update the QProcess; after this wait a later stop() finds it
    // NotRunning.
    waitForEnd();
}

void ProgmanChild::waitForEnd() { process_->waitForFinished(); }

} // namespace corvtest
