#pragma once
// A second local user for tests of what another user can do to the files of
// the one who installs. One user of a name of its own serves a whole ctest
// run: the fixture OtherUser creates it and removes it again (see
// tests/support/other-user.sh); a test program whose source includes this
// header requires that fixture. Commands run as that user through setpriv(1).

#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace corvtest {

class OtherUser {
public:
    OtherUser();
    bool available() const { return reason_.isEmpty(); }
    QString reason() const { return reason_; } // why not, for GTEST_SKIP
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    // Makes the other user the owner of `path`.
    bool give(const QString& path) const;
    // Runs program with arguments as the other user; returns its exit code
    // (-1 when it could not run), its standard error in `error`.
    int run(const QString& program, const QStringList& arguments, QString* error = nullptr) const;

    // Runs `body` in a forked child that has become the other user and
    // returns what it returns (-1 when the child could not become the
    // user). The body may use plain system calls only.
    int runInChild(int (*body)(void* context), void* context) const;

private:
    QString reason_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

} // namespace corvtest
