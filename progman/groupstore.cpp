/*
 * Keeps the groups in memory and their files in step with them. load() takes the list of files
 * from PROGMAN.INI and reads each one; lookups by name then go through indexOf(). Creating or
 * deleting a group writes to disk at once, while addItem() changes only memory and notes the
 * group's file in unsaved_, for saveChanges() to write. active_ is an index into groups_, or -1
 * for none, so code that removes or reorders groups must adjust it.
 */
#include "progman/groupstore.h"

#include "platform/dde/dde.h"

#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"

#include <QFile>
#include <optional>

namespace corv::progman {

namespace {

QString windowsPath(const QString& name) { return Machine::instance().windowsDirectory() + '\\' + name; }
QString progmanIniPath() { return windowsPath("PROGMAN.INI"); }

// Nullopt when the read throws: load() then goes on as if PROGMAN.INI were empty, and readGroup()
// reports the group as unreadable.
std::optional<QByteArray> readMachineFile(const QString& winPath)
{
    try {
        return Machine::instance().readFile(winPath);
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

// Empty when the file now holds `bytes` whole; else why not, and the file is
// as it was.
QString writeMachineFile(const QString& winPath, const QByteArray& bytes)
{
    try {
        return Machine::instance().writeFile(winPath, bytes);
    } catch (const RuntimeError& e) {
        return "cannot write " + winPath + ": " + e.text();
    }
}

void removeMachineFile(const QString& winPath)
{
    try {
        Machine::instance().removeFile(winPath);
    } catch (const RuntimeError&) {
        // Nothing to remove on a drive that is gone.
    }
}

std::optional<Group> readGroup(const QString& winPath)
{
    const auto bytes = readMachineFile(winPath);
    auto group = bytes ? readGroupFile(*bytes) : std::nullopt;
    // A group file does not hold its own path. It is filled in here, because saving the group and
    // the group list both need it.
    if (group)
        group->file = winPath;
    return group;
}

QString fileNameOf(const QString& winPath) { return winPath.section('\\', -1); }

Result<> refused(const QString& why) { return Failure{why}; }

// Done when nothing went wrong: `errors` is empty, or says what did.
Result<> doneUnless(const QString& errors) { return errors.isEmpty() ? Result<>() : refused(errors); }

} // namespace

QStringList GroupStore::load()
{
    QStringList warnings;
    groups_.clear();
    unsaved_.clear();
    active_ = -1;
    const QStringList files = readGroupList(readMachineFile(progmanIniPath()).value_or(QByteArray()));
    for (const QString& file : files) {
        // Names must differ, as indexOf() returns the first match and a second group of the same
        // name could not be reached. The one listed first is kept.
        auto group = readGroup(file);
        if (!group)
            warnings << QString("cannot read group file %1").arg(file);
        else if (indexOf(group->name) >= 0)
            warnings << QString("group file %1 repeats group %2").arg(file, group->name);
        else
            groups_ << *group;
    }
    return warnings;
}

int GroupStore::indexOf(const QString& name) const
{
    for (qsizetype i = 0; i < groups_.size(); ++i)
        if (groups_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QString GroupStore::newGroupFile(const QString& name) const
{
    // A name is taken when a loaded group's file has it, in whatever directory, or when a file of
    // that name can be read in the Windows directory, such as one left over from a deleted group.
    const QString fileName = groupFileName(name, [this](const QString& candidate) {
        for (const Group& group : groups_)
            if (fileNameOf(group.file).compare(candidate, Qt::CaseInsensitive) == 0)
                return true;
        return readMachineFile(windowsPath(candidate)).has_value();
    });
    return windowsPath(fileName);
}

// Writes the list it is given, not groups_, so that createGroup() and deleteGroup() can put a new
// list on disk before they adopt it. The old text is read again to carry over its other sections.
Result<> GroupStore::saveGroupList(const QList<Group>& groups)
{
    QStringList files;
    for (const Group& group : groups)
        files << group.file;
    const QByteArray old = readMachineFile(progmanIniPath()).value_or(QByteArray());
    return doneUnless(writeMachineFile(progmanIniPath(), writeGroupList(old, files)));
}

Result<> GroupStore::writeGroupListIfMissing()
{
    if (readMachineFile(progmanIniPath()))
        return {};
    return saveGroupList(groups_);
}

Result<> GroupStore::createGroup(const QString& name)
{
    if (name.trimmed().isEmpty())
        return refused("a group needs a name");
    // Creating a group that exists is no error: it becomes the active one with its items kept, and
    // nothing is written.
    if (const int i = indexOf(name); i >= 0) {
        active_ = i;
        return {};
    }
    Group group{name, {}, {}};
    try {
        group.file = newGroupFile(name);
    } catch (const RuntimeError& e) {
        return refused("no Windows directory: " + e.text());
    }
    // The group file is written first, so that PROGMAN.INI does not name a file that is not there
    // yet. If the list cannot be written, the file is removed again. groups_ and active_ change
    // last, after both writes.
    if (const QString error = writeMachineFile(group.file, writeGroupFile(group)); !error.isEmpty())
        return refused(error);
    QList<Group> groups = groups_;
    groups << group;
    if (Result<> saved = saveGroupList(groups); !saved.ok()) {
        removeMachineFile(group.file);
        return saved;
    }
    groups_ = groups;
    active_ = int(groups_.size() - 1);
    return {};
}

Result<> GroupStore::deleteGroup(const QString& name)
{
    const int i = indexOf(name);
    if (i < 0)
        return refused(QString(NoSuchGroupReason) + ": " + name);
    QList<Group> groups = groups_;
    const Group removed = groups.takeAt(i);
    // The list goes first: if it cannot be written, the group's file and the groups in memory are
    // still untouched.
    if (Result<> saved = saveGroupList(groups); !saved.ok())
        return saved;
    // PROGMAN.INI no longer names the file: should removing it fail, it is
    // only an orphan that nothing reads.
    removeMachineFile(removed.file);
    // The path may go to a later group, which must not start out marked as changed.
    unsaved_.remove(removed.file);
    groups_ = groups;
    // Groups behind the removed one move down: with group 2 active, deleting 0 makes it 1,
    // deleting 2 leaves none active, and deleting 3 changes nothing.
    active_ = active_ == i ? -1 : active_ > i ? active_ - 1 : active_;
    return {};
}

Result<> GroupStore::showGroup(const QString& name)
{
    const int i = indexOf(name);
    if (i < 0)
        return refused(QString(NoSuchGroupReason) + ": " + name);
    active_ = i;
    return {};
}

Result<> GroupStore::addItem(Item item)
{
    if (active_ < 0)
        return refused("no active group");
    if (item.name.isEmpty())
        item.name = defaultItemName(item.commandLine);
    Group& group = groups_[active_];
    if (group.items.size() >= kMaxItemsPerGroup)
        return refused("group " + group.name + " is full: a group holds at most " + QString::number(kMaxItemsPerGroup) +
                       " items");
    group.items << item;
    // Marked by path, as deleting a group shifts the indexes. Several items added to one group
    // cost a single write.
    unsaved_.insert(group.file);
    return {};
}

Result<> GroupStore::saveChanges()
{
    QString errors;
    for (Group& group : groups_) {
        if (!unsaved_.contains(group.file))
            continue;
        const QString error = writeMachineFile(group.file, writeGroupFile(group));
        if (error.isEmpty())
            continue;
        errors += (errors.isEmpty() ? "" : "; ") + error;
        // What is not on disk is not kept: the group is as its file says.
        if (auto onDisk = readGroup(group.file))
            group = *onDisk;
    }
    // Clears the marks of groups whose write failed as well, so the next save does not try them
    // again.
    unsaved_.clear();
    return doneUnless(errors);
}

Result<> GroupStore::reloadAll()
{
    // Must come first: load() clears groups_ and unsaved_, and items not yet written would be
    // lost. If saving fails, nothing is reloaded.
    if (Result<> saved = saveChanges(); !saved.ok())
        return saved;
    // Remembered by name, since the group's index may differ after load(); if the group is gone,
    // none is active.
    const QString active = active_ < 0 ? QString() : groups_[active_].name;
    const QStringList warnings = load();
    active_ = active.isEmpty() ? -1 : indexOf(active);
    // Even when this reports a failure, the groups that could be read are loaded.
    return doneUnless(warnings.join("; "));
}

Result<> GroupStore::reloadGroup(const QString& name)
{
    if (Result<> saved = saveChanges(); !saved.ok())
        return saved;
    const int i = indexOf(name);
    if (i < 0)
        return refused(QString(NoSuchGroupReason) + ": " + name);
    // Read in full before groups_ changes, so a file that cannot be read leaves the group in
    // memory as it was.
    auto group = readGroup(groups_[i].file);
    if (!group)
        return refused("cannot read group file " + groups_[i].file);
    groups_[i] = *group;
    return {};
}

// A quoted program ends at the next quote, a bare one at the first space: "c:\my apps\cal.exe" /x,
// quoted as here, gives cal. Without a separator slash is -1, and mid(0) keeps the whole name. A
// dot in first place is no extension: .rc stays .rc instead of becoming empty.
QString defaultItemName(const QString& commandLine)
{
    const QString line = commandLine.trimmed();
    QString program = line.startsWith('"') ? line.mid(1).section('"', 0, 0) : line.section(' ', 0, 0);
    const qsizetype slash = std::max({program.lastIndexOf('\\'), program.lastIndexOf('/'), program.lastIndexOf(':')});
    program = program.mid(slash + 1);
    const qsizetype dot = program.lastIndexOf('.');
    return dot > 0 ? program.left(dot) : program;
}

// Gives one line per group, followed by one per item in the group's order, with tabs between the
// fields.
QString listing(const QList<Group>& groups)
{
    QString out;
    for (const Group& group : groups) {
        out += "Group\t" + Log::visible(group.name) + '\n';
        for (const Item& item : group.items)
            out += "Item\t" + Log::visible(item.commandLine) + '\t' + Log::visible(item.name) + '\t' +
                   Log::visible(item.iconPath) + '\t' + QString::number(item.iconIndex) + '\n';
    }
    return out;
}

} // namespace corv::progman
