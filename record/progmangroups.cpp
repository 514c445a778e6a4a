/*
 * Reads, deletes and recreates Program Manager groups through DDE. Each public method hands
 * converse() a step, which runs in a conversation of its own; errors travel as RuntimeError inside
 * the step and come out as a Failure. Values put into command strings go through parameter()
 * first.
 */
#include "record/progmangroups.h"

#include "platform/base/errors.h"
#include "platform/dde/dde.h"
#include "platform/dde/ddeparameter.h"

#include <QJsonDocument>

namespace corv {

namespace {

constexpr int kTimeoutTenths = 100;

// One conversation for `step`.
template <class F> Result<> converse(F&& step)
{
    try {
        DdeConversation conversation;
        conversation.open("PROGMAN", "PROGMAN", kTimeoutTenths);
        step(conversation);
        return {};
    } catch (const RuntimeError& e) {
        return Failure{e.detail().isEmpty() ? e.text() : e.text() + ": " + e.detail()};
    }
}

// Raises for a value that has no DDE form, so it may be called only inside a step, where
// converse() catches it.
QString parameter(const QString& value)
{
    const std::optional<QString> p = ddeParameter(value);
    if (!p)
        raise(ErrInvalidCall, "a value Program Manager cannot be sent: " + value);
    return *p;
}

} // namespace

Result<GroupControl::Items> ProgmanGroups::items(const QString& group)
{
    Items out;
    const Result<> asked = converse([&](DdeConversation& c) {
        try {
            const QJsonDocument doc = QJsonDocument::fromJson(c.request(group, kTimeoutTenths));
            out = itemsFromJson(doc.array());
        } catch (const RuntimeError& e) {
            // Only a refusal means that the group is missing; another error goes on to converse()
            // and must not pass for an absent group.
            if (e.number() != ErrDdeRefused)
                throw;
            out.reset(); // no such group
        }
    });
    if (!asked)
        return asked.failure();
    return out;
}

Result<> ProgmanGroups::deleteGroup(const QString& group)
{
    return converse([&](DdeConversation& c) { c.execute("[DeleteGroup(" + parameter(group) + ")]", kTimeoutTenths); });
}

Result<> ProgmanGroups::createGroup(const QString& group, const QList<GroupItem>& items)
{
    return converse([&](DdeConversation& c) {
        // The whole batch is built before anything is sent, so a value parameter() rejects leaves
        // Program Manager unchanged.
        QString commands = "[CreateGroup(" + parameter(group) + ")]";
        for (const GroupItem& item : items)
            commands += QString("[AddItem(%1,%2,%3,%4)]")
                            .arg(parameter(item.commandLine), parameter(item.name), parameter(item.iconPath))
                            .arg(item.iconIndex);
        c.execute(commands, kTimeoutTenths);
    });
}

} // namespace corv
