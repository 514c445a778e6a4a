#pragma once
// Program Manager's groups: the list in C:\WINDOWS\PROGMAN.INI, one group
// file per group beside it, and which group is active. Groups are created and
// deleted on disk before in memory; items are added in memory and written by
// saveChanges(), once per command string however many items it adds. Each
// file is written atomically (platform/machine/replacefile.h), so a crash or a full
// disk leaves the old or the new state of each file, never a short one.
// Files go through the booted Machine.

#include "progman/groupfile.h"

#include <QList>
#include <QSet>
#include <QString>
#include "platform/base/result.h"

#include <QStringList>

namespace corv::progman {


class GroupStore {
public:
    // Reads the groups from disk; returns one warning per group file that
    // could not be read (such a group is left out).
    QStringList load();

    const QList<Group>& groups() const { return groups_; }
    const Group* activeGroup() const { return active_ < 0 ? nullptr : &groups_[active_]; }

    // Creates the group, or activates it when it exists; it becomes active.
    Result<> createGroup(const QString& name);
    Result<> deleteGroup(const QString& name);
    Result<> showGroup(const QString& name);
    // Adds to the active group in memory; an empty name becomes the program's
    // name. A group holds at most kMaxItemsPerGroup items.
    Result<> addItem(Item item);
    // Writes the groups that addItem changed. A group whose file cannot be
    // written is read back as its file still holds it, and the refusal says why.
    Result<> saveChanges();
    // Which group is active, by name ("" for none), for one conversation of
    // several that take turns.
    QString activeGroupName() const { return active_ < 0 ? QString() : groups_[active_].name; }
    void setActiveGroupName(const QString& name) { active_ = name.isEmpty() ? -1 : indexOf(name); }

    static constexpr int kMaxItemsPerGroup = 8192;

    // Writes PROGMAN.INI with the groups loaded when there is none yet.
    Result<> writeGroupListIfMissing();

    // Reads every group again from disk, keeping the active one by name.
    Result<> reloadAll();
    // Reads one group's file again.
    Result<> reloadGroup(const QString& name);

private:
    int indexOf(const QString& name) const;
    QString newGroupFile(const QString& name) const;
    Result<> saveGroupList(const QList<Group>& groups);

    QList<Group> groups_;
    int active_ = -1;
    QSet<QString> unsaved_; // group files whose items changed since the last save
};

// "cal" for "c:\apps\cal.exe /x": the program file without path and extension.
QString defaultItemName(const QString& commandLine);

// The groups and items as `progman --list` prints them: a line "Group<TAB>name"
// per group, then "Item<TAB>command line<TAB>name<TAB>icon path<TAB>icon index"
// per item, every field as Log::visible shows it (a TAB in a field is \t).
QString listing(const QList<Group>& groups);

} // namespace corv::progman
