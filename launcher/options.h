#pragma once
// The launcher's command line, and the answers an unattended run gives.

#include <QString>
#include <QStringList>
#include <variant>

namespace corv {

struct LauncherOptions {
    bool insert = false;     // "corvsetup insert DISKDIR...": change the disk in A:
    QString prefix;          // empty: the default prefix
    QString logFile;
    bool unattended = false;
    QString dest;            // empty: keep the proposed destination
    bool group = true;
    QString overwrite = "ask"; // ask, all or none
    QString onFailure = "keep"; // keep, or rollback: undo a failed run
    QStringList diskFolders;
};

// The options, or the status to end with at once: 0 after --help or
// --version, 2 after a usage error (both already printed).
std::variant<LauncherOptions, int> parseLauncherOptions(const QStringList& arguments);

// The driver script (unattended/driver.h) that answers the windows as the
// options say: Yes to the disclaimer, OK to the readme, the destination
// typed, the group choice clicked, Start pressed, the overwrite answers.
QString unattendedScript(const LauncherOptions& options);

} // namespace corv
