// The items of the product's Program Manager group.
#include "fileservices/fileservices.h"

#include "platform/base/basic.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/dde/ddeparameter.h"
#include "platform/windows/msgbox.h"
#include "platform/windows/screen.h"
#include "script/script.h"

namespace corv {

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
    const GroupListEntry item = splitGroupEntry(entry);
    if (!item.malformed.isEmpty())
        raise(ErrInvalidCall, "cannot split " + entry + ": " + item.malformed);
    const QString iconPath = item.icon.isEmpty() ? QString() : destDir + "\\" + item.icon;
    return "[AddItem(" + commandParameter(destDir + "\\" + item.program) + "," + commandParameter(item.description) +
           "," + commandParameter(iconPath) + ")]";
}

namespace {

// An item whose values cannot travel in a command: that item alone is left
// out, and the run ends with errors.
void refuseGroupItem(RunState& run, const QString& key, const QString& section, const QString& value)
{
    const QString entry = "The entry " + key + " of [" + section + "]";
    run.View().Message(entry + " (" + value +
               ") holds a double quote where Program Manager needs the value in quotes, so its item is not added.",
           MB_ICONSTOP);
    Log::write("group item not added: " + key + " of [" + section + "]: " + value +
               ": a double quote in a value that needs quotes");
    run.groupItemsRefused.append(key);
}

// An entry that cannot be split ends the list: the user is told which, and
// why, before the error passes on.
void endGroupItemsAt(RunState& run, const QString& key, const QString& section, const QString& value,
                     const QString& malformed)
{
    run.View().Message("The entry " + key + " of [" + section + "] (" + value + ") cannot be read: " + malformed +
                           ". The rest of the list [" + section + "] was not added.",
                       MB_ICONSTOP);
    Log::write("group item not added: " + key + " of [" + section + "]: " + value + ": " + malformed +
               "; the rest of [" + section + "] was not added");
    run.groupItemsRefused.append(key);
}

} // namespace

void AddGroupItems(RunState& run, const QString& Section, QString& Key, const QString& EndDefault)
{
    Screen::setMousePointer(vbHourglass);
    ListWalk walk(run, Section, EndDefault);
    while (walk.next(Key)) {
        const QString value = RTrim(walk.value());
        QString command;
        try {
            command = AddItemCommand(run.DestDir, value);
        } catch (const RuntimeError&) {
            if (const QString malformed = splitGroupEntry(value).malformed; !malformed.isEmpty()) {
                endGroupItemsAt(run, Key, Section, value, malformed);
                throw;
            }
            refuseGroupItem(run, Key, Section, value);
            continue;
        }
        run.View().PendingEvents(PassesBeforeProgmanCommand);
        run.View().ExecuteInProgramManager(command);
    }
    run.View().EndProgramManagerConversation();
    Screen::setMousePointer(vbDefault);
}

} // namespace corv
