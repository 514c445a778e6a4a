#include "tests/support/otheruser.h"
#include "tests/support/program.h"

#include <QFile>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvtest {

namespace {
const char* const kUserName = "corvtest-other";
}

OtherUser::OtherUser()
{
    if (::geteuid() != 0) {
        reason_ = "needs root to create and act as a second local user";
        return;
    }
    if (!QFile::exists("/usr/bin/setpriv")) {
        reason_ = "needs setpriv(1) (package util-linux) to act as a second local user";
        return;
    }
    if (!::getpwnam(kUserName)) {
        // Another test may create it at the same moment: look again after.
        runProgram("useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kUserName});
    }
    const passwd* user = ::getpwnam(kUserName);
    if (!user) {
        reason_ = QString("could not create the local user %1 with useradd").arg(kUserName);
        return;
    }
    uid_ = user->pw_uid;
    gid_ = user->pw_gid;
}

int OtherUser::run(const QString& program, const QStringList& arguments, QString* error) const
{
    const ProgramRun ran = runProgram("/usr/bin/setpriv",
                                      QStringList{"--reuid", QString::number(uid_), "--regid", QString::number(gid_),
                                                  "--clear-groups", "--", program} +
                                          arguments);
    if (!ran.finished || ran.exitCode < 0)
        return -1;
    if (error)
        *error = ran.standardError;
    return ran.exitCode;
}

bool OtherUser::give(const QString& path) const
{
    return ::chown(QFile::encodeName(path).constData(), uid_, gid_) == 0;
}

int OtherUser::runInChild(int (*body)(void* context), void* context) const
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid_, gid_, gid_) != 0 || ::setresuid(uid_, uid_, uid_) != 0)
            ::_exit(255);
        ::_exit(body(context) & 0x7f);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace corvtest
