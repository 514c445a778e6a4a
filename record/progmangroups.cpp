#include "record/progmangroups.h"

#include "platform/base/errors.h"
#include "platform/dde/dde.h"
#include "platform/dde/ddeparameter.h"

#include <QJsonDocument>

namespace corv {

namespace {

constexpr int kTimeoutTenths = 100;

// One conversation for `step`; false with the reason when it failed.
template <class F> bool converse(QString& why, F&& step)
{
    try {
        DdeConversation conversation;
        conversation.open("PROGMAN", "PROGMAN", kTimeoutTenths);
        step(conversation);
        return true;
    } catch (const RuntimeError& e) {
        why = e.detail().isEmpty() ? e.text() : e.text() + ": " + e.detail();
        return false;
    }
}

QString parameter(const QString& value)
{
    const std::optional<QString> p = ddeParameter(value);
    if (!p)
        raise(ErrInvalidCall, "a value Program Manager cannot be sent: " + value);
    return *p;
}

} // namespace

bool ProgmanGroups::items(const QString& group, std::optional<QList<GroupItem>>& out, QString& why)
{
    return converse(why, [&](DdeConversation& c) {
        try {
            const QJsonDocument doc = QJsonDocument::fromJson(c.request(group, kTimeoutTenths));
            out = itemsFromJson(doc.array());
        } catch (const RuntimeError& e) {
            if (e.number() != ErrDdeRefused)
                throw;
            out.reset(); // no such group
        }
    });
}

bool ProgmanGroups::deleteGroup(const QString& group, QString& why)
{
    return converse(why, [&](DdeConversation& c) { c.execute("[DeleteGroup(" + parameter(group) + ")]", kTimeoutTenths); });
}

bool ProgmanGroups::createGroup(const QString& group, const QList<GroupItem>& items, QString& why)
{
    return converse(why, [&](DdeConversation& c) {
        QString commands = "[CreateGroup(" + parameter(group) + ")]";
        for (const GroupItem& item : items)
            commands += QString("[AddItem(%1,%2,%3,%4)]")
                            .arg(parameter(item.commandLine), parameter(item.name), parameter(item.iconPath))
                            .arg(item.iconIndex);
        c.execute(commands, kTimeoutTenths);
    });
}

} // namespace corv
