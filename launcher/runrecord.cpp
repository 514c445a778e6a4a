// The record of each run the launcher starts: its first line before the
// setup program runs (the distribution, the script, the group as Program
// Manager has it) and its last after (the group left, the outcome).
#include "launcher/records.h"

#include "launcher/outcome.h"
#include "platform/base/errors.h"
#include "platform/machine/machine.h"
#include "platform/profile/profile.h"
#include "record/progmangroups.h"

#include <QFileInfo>
#include <QJsonArray>

namespace corv {

Result<> LauncherRecord::begin(const LauncherOptions& options, bool progmanRuns)
{
    askProgman_ = progmanRuns;
    Machine& machine = Machine::instance();
    if (const Result<> created = writer_.create(machine.prefix()); !created)
        return created;
    QStringList sources;
    for (const QString& folder : options.diskFolders)
        sources << QFileInfo(folder).absoluteFilePath();
    QString scriptSha;
    try {
        if (const std::optional<QString> script = machine.find("A:\\install.inf")) {
            scriptSha = sha256OfFile(*script);
            QString buffer(256, ' ');
            const int n = GetPrivateProfileString(QString("Def"), QString("defgroup"), "", buffer, 256, "A:\\install.inf");
            group_ = buffer.left(n).trimmed();
        }
    } catch (const RuntimeError&) {
        // No script on drive A: the setup program says so itself.
    }
    QJsonObject begin{{"op", "begin"},       {"format", 1},       {"id", writer_.id()},
                      {"date", nowUtc()},    {"sources", QJsonArray::fromStringList(sources)},
                      {"script_sha256", scriptSha}, {"group", group_}};
    // The group the run will delete is read now, from Program Manager,
    // not by the setup program, whose commands are fixed.
    if (askProgman_ && !group_.isEmpty())
        if (const Result<GroupControl::Items> before = ProgmanGroups().items(group_))
            begin["group_before"] = *before ? QJsonValue(itemsToJson(**before)) : QJsonValue();
    if (options.unattended)
        begin["unattended"] = QJsonObject{{"dest", options.dest},
                                          {"group", options.group ? "yes" : "no"},
                                          {"overwrite", options.overwrite},
                                          {"on_failure", options.onFailure}};
    if (!writer_.line(begin))
        return Failure{"cannot write the record's first line in " + writer_.folder()};
    writer_.sync();
    return {};
}

void LauncherRecord::noteGroupBefore()
{
    askProgman_ = true;
    if (writer_.folder().isEmpty() || group_.isEmpty())
        return;
    if (const Result<GroupControl::Items> before = ProgmanGroups().items(group_)) {
        writer_.line({{"op", "group_before"},
                      {"group", group_},
                      {"items", *before ? QJsonValue(itemsToJson(**before)) : QJsonValue()}});
        writer_.sync();
    }
}

void LauncherRecord::finish(std::optional<int> status)
{
    if (askProgman_ && !group_.isEmpty())
        if (const Result<GroupControl::Items> after = ProgmanGroups().items(group_))
            writer_.line({{"op", "group_after"},
                          {"group", group_},
                          {"items", *after ? QJsonValue(itemsToJson(**after)) : QJsonValue()}});
    QJsonObject end{{"op", "end"}};
    end["status"] = status ? QJsonValue(*status) : QJsonValue();
    end["name"] = status ? exitStatusName(ExitStatus(*status)) : QString("the setup program was killed");
    writer_.line(end);
    writer_.sync();
}

} // namespace corv
