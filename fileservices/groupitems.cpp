// The items of the product's Program Manager group.
#include "fileservices/fileservices.h"

#include "platform/base/basic.h"
#include "platform/dde/ddeparameter.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/windows/screen.h"
#include "script/script.h"

namespace corv {

namespace {
bool isSplittable(const QString& entry)
{
    const qsizetype comma = entry.indexOf(',');
    return comma >= 0 && entry.indexOf(';') > comma;
}
} // namespace

QString commandParameter(const QString& value)
{
    const std::optional<QString> parameter = ddeParameter(value);
    if (!parameter)
        raise(ErrInvalidCall, "cannot be sent either bare or in double quotes: " + value);
    return *parameter;
}

QString AddItemCommand(const QString& destDir, const QString& entry)
{
    // The entry is split before the destination is put in front of its
    // names, so that a comma or semicolon of the destination splits nothing.
    const qsizetype p1 = entry.indexOf(',');
    const qsizetype p2 = entry.indexOf(';');
    if (p1 < 0 || p2 < p1)
        raise(ErrInvalidCall, "cannot split " + entry);
    QString description = entry.mid(p1 + 1, p2 - p1 - 1);
    if (description.isEmpty())
        description = entry.left(p1);
    QString iconPath = entry.mid(p2 + 1);
    if (!iconPath.isEmpty())
        iconPath = destDir + "\\" + iconPath;
    const QString itemPath = destDir + "\\" + entry.left(p1);
    return "[AddItem(" + commandParameter(itemPath) + "," + commandParameter(description) + "," +
           commandParameter(iconPath) + ")]";
}

namespace {

// An item whose values cannot travel in a command: that item alone is left
// out, and the run ends with errors.
void refuseGroupItem(RunState& run, const QString& key, const QString& section, const QString& value)
{
    const QString entry = "The entry " + key + " of [" + section + "]";
    run.View().Message(entry + " (" + value +
               ") holds a double quote where Program Manager needs the value in quotes, so its item is not added.",
           16);
    Log::write("group item not added: " + key + " of [" + section + "]: " + value +
               ": a double quote in a value that needs quotes");
    run.groupItemsRefused.append(key);
}

} // namespace

void AddGroupItems(RunState& run, const QString& Section, QString& Key, const QString& EndDefault)
{
    Screen::setMousePointer(11);
    ListWalk walk(run, Section, EndDefault);
    while (walk.next(Key)) {
        const QString value = RTrim(walk.value());
        QString command;
        try {
            command = AddItemCommand(run.DestDir, value);
        } catch (const RuntimeError&) {
            if (!isSplittable(value))
                throw;
            refuseGroupItem(run, Key, Section, value);
            continue;
        }
        run.View().PendingEvents(PassesBeforeProgmanCommand);
        run.View().ExecuteInProgramManager(command);
    }
    run.View().EndProgramManagerConversation();
    Screen::setMousePointer(0);
}

} // namespace corv
