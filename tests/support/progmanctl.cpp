#include "tests/support/progmanctl.h"

#include "platform/dde/dde.h"
#include "platform/base/errors.h"
#include "platform/machine/machine.h"

#include <QLockFile>
#include <QProcess>
#include <csignal>

namespace corvtest {

QString progmanListing(const TempMachine& machine)
{
    QProcess lister;
    lister.start(binPath("progman"), {"--prefix", machine.prefix(), "--list"});
    if (!lister.waitForFinished(30000) || lister.exitCode() != 0)
        return "progman --list failed: " + QString::fromLocal8Bit(lister.readAllStandardError());
    return QString::fromUtf8(lister.readAllStandardOutput());
}

bool stopProgman(const TempMachine& machine)
{
    corv::Machine::instance().boot(machine.prefix());
    try {
        corv::DdeConversation conversation;
        conversation.open("PROGMAN", "PROGMAN", 50);
        conversation.execute("[ExitProgman()]", 50);
    } catch (const corv::RuntimeError&) {
        // None answers (none was started, or it ended already): the lock says.
    }
    QLockFile lock(machine.prefix() + "/progman.lock");
    if (lock.tryLock(10000))
        return true;
    qint64 pid = 0;
    QString host, application;
    if (lock.getLockInfo(&pid, &host, &application) && pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    return lock.tryLock(10000);
}

} // namespace corvtest
