#pragma once
// Undoing an installation from its record: every file it wrote whose bytes
// are still those it wrote is removed, every file it replaced is put back,
// every directory it created is removed once empty, the group it created is
// deleted and a group it deleted is made again. What changed since is kept
// and named. The uninstall keeps a journal of its own (uninstall.jsonl), so a
// killed uninstall can be run again and a second run changes nothing.
//
// Files are reached through the booted Machine, as the setup program reached
// them: no path of the record leads outside the drives.

#include "record/record.h"

#include <QStringList>

namespace corv {

// Program Manager as the uninstall needs it (over DDE in the launcher).
class GroupControl {
public:
    virtual ~GroupControl() = default;
    // The group's items; nullopt when there is no such group. A failure when
    // Program Manager cannot be asked.
    using Items = std::optional<QList<GroupItem>>;
    virtual Result<Items> items(const QString& group) = 0;
    virtual Result<> deleteGroup(const QString& group) = 0;
    virtual Result<> createGroup(const QString& group, const QList<GroupItem>& items) = 0;
};

enum class UninstallStatus {
    Done = 0,      // everything undone (or nothing was left to undo)
    Failed = 1,    // a step failed (a file could not be removed or put back)
    KeptSome = 8,  // something had changed since and was kept
};

struct UninstallReport {
    QStringList lines;   // what was done and kept, one line each, for the user
    int changes = 0;     // steps that changed the machine
    int kept = 0;        // things kept because they changed since
    int failures = 0;
    UninstallStatus status() const;
};

// Undoes `installation`; `all` are the prefix's records (for the kept copies
// of later installations of the same files). The caller holds the run lock.
UninstallReport uninstallInstallation(const Installation& installation, const QList<Installation>& all,
                                      GroupControl& groups);

// Removes the record folder and its kept copies.
Result<> forgetInstallation(const Installation& installation);

} // namespace corv
