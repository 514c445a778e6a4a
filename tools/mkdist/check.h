#pragma once
// `mkdist --check`: every mistake of a setup script, each with its line and
// how to fix it. An error is what would make the installation misbehave (a
// list the setup program never reads, a name it refuses or installs under
// another name, a disk that would be empty, a missing product file, a typo
// of a section or key name); mkdist builds no distribution from a script
// with one unless forced. A warning is what may be meant (an unknown name
// further from every known one, a long name, a group item whose program no
// list installs); the distribution is built.

#include "platform/profile/ini.h"
#include "tools/mkdist/layout.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace corv::mkdist {

struct Finding {
    enum Level { Error, Warning };
    Level level = Error;
    int line = 1;
    QString what, fix;
    // "install.inf:12: error: what is wrong; how to fix it"
    QString text(const QString& scriptName) const;
};

// What a distribution of a script holds.
struct Summary {
    int files = 0, disks = 0, items = 0;
    qint64 bytes = 0; // of the product files installed
    QString text(const QString& scriptName) const; // one line
};

struct Checked {
    QList<Finding> findings; // by line
    Summary summary;
    int errors() const;
};

Checked checkScript(const QByteArray& bytes, const IniFile& script, const Layout& layout, const QString& productDir);

} // namespace corv::mkdist
