/*
 * Looks up the second user's ids once, in the constructor, and then acts as that user through
 * setpriv or in a forked child. Any missing requirement sets reason_ and leaves both ids at 0,
 * which is root, so the other methods may be used only when available() is true.
 */
#include "tests/support/otheruser.h"
#include "tests/support/program.h"

#include <QFile>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvtest {

OtherUser::OtherUser()
{
    if (::geteuid() != 0) {
        reason_ = "needs root to act as a second local user";
        return;
    }
    if (!QFile::exists("/usr/bin/setpriv")) {
        reason_ = "needs setpriv(1) (package util-linux) to act as a second local user";
        return;
    }
    // ctest's fixture OtherUser (tests/support/other-user.sh) creates the
    // user once for the whole run and names it in this file.
    const QByteArray nameFile = qgetenv("CORVTEST_OTHER_USER_FILE");
    if (nameFile.isEmpty()) {
        reason_ = "needs the second local user of ctest's fixture OtherUser: run it through ctest, or set "
                  "CORVTEST_OTHER_USER_FILE to a file that tests/support/other-user.sh create wrote";
        return;
    }
    QFile file(QFile::decodeName(nameFile));
    const QByteArray name = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    if (name.isEmpty()) {
        reason_ = "the fixture OtherUser created no second local user (see the output of OtherUser.create)";
        return;
    }
    // getpwnam returns storage that a later call may overwrite, so the ids are copied at once.
    const passwd* user = ::getpwnam(name.constData());
    if (!user) {
        reason_ = QString("the second local user %1 of the fixture OtherUser is gone").arg(QString::fromUtf8(name));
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
    // On this path `error` is left as it was.
    if (!ran.finished || ran.exitCode < 0)
        return -1;
    if (error)
        *error = ran.standardError;
    return ran.exitCode;
}

bool OtherUser::give(const QString& path) const
{
    // chown follows a symbolic link, so the link's target changes owner; the group changes as
    // well.
    return ::chown(QFile::encodeName(path).constData(), uid_, gid_) == 0;
}

int OtherUser::runInChild(int (*body)(void* context), void* context) const
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    // The mask keeps the body's result within 0 to 127, so it cannot be taken for the 255 that
    // marks a failed switch: -1 comes back as 127. _exit leaves the parent's copied stdio buffers
    // unflushed and runs no exit handlers.
    if (child == 0) {
        // The user id goes last, since without root the groups could no longer be changed. Setting
        // real, effective and saved ids leaves no way back.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid_, gid_, gid_) != 0 || ::setresuid(uid_, uid_, uid_) != 0)
            ::_exit(255);
        ::_exit(body(context) & 0x7f);
    }
    int status = 0;
    // A child ended by a signal counts as -1 too.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace corvtest
