// The items of the product's Program Manager group.
#include "fileservices/fileservices.h"

#include "fileservices/globals.h"
#include "install/install.h"
#include "platform/base/basic.h"
#include "platform/base/errors.h"
#include "platform/windows/screen.h"
#include "script/script.h"

namespace corv {

QString quotedParameter(const QString& value)
{
    if (value.isEmpty())
        return {};
    if (value.contains('"'))
        raise(ErrInvalidCall, "a double quote in " + value);
    return '"' + value + '"';
}

QString AddItemCommand(const QString& destDir, const QString& entry)
{
    const QString t = destDir + "\\" + entry;
    const qsizetype p1 = t.indexOf(',');
    const qsizetype p2 = t.indexOf(';');
    if (p1 < 0 || p2 < p1)
        raise(ErrInvalidCall, "cannot split " + entry);
    QString description = t.mid(p1 + 1, p2 - p1 - 1);
    if (description.isEmpty())
        description = entry.left(entry.indexOf(','));
    QString iconPath = t.mid(p2 + 1);
    if (!iconPath.isEmpty())
        iconPath = destDir + "\\" + iconPath;
    const QString itemPath = t.left(p1);
    return "[AddItem(" + quotedParameter(itemPath) + "," + quotedParameter(description) + "," +
           quotedParameter(iconPath) + ")]";
}

void AddGroupItems(const QString& Section, QString& Key, const QString& EndDefault)
{
    Screen::setMousePointer(11);
    ListWalk walk(Section, EndDefault);
    while (walk.next(Key)) {
        const QString value = RTrim(ScriptValue(walk.count()));
        const QString command = AddItemCommand(DestDir, value);
        DoEvents(PassesBeforeProgmanCommand);
        Install().Lbl_List->LinkExecute(command);
    }
    Install().Lbl_List->setLinkMode(0);
    Screen::setMousePointer(0);
}

} // namespace corv
