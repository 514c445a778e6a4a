// Reading a record back: its journal into an Installation.
#include "record/record.h"

#include "platform/machine/replacefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <algorithm>
#include <openssl/evp.h>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corv {

QJsonArray itemsToJson(const QList<GroupItem>& items)
{
    QJsonArray array;
    for (const GroupItem& item : items)
        array.append(QJsonObject{{"command_line", item.commandLine},
                                 {"name", item.name},
                                 {"icon_path", item.iconPath},
                                 {"icon_index", item.iconIndex}});
    return array;
}

// The keys match those of itemsToJson; a missing or mistyped field reads as an empty string or 0.
QList<GroupItem> itemsFromJson(const QJsonArray& array)
{
    QList<GroupItem> items;
    for (const QJsonValue& value : array) {
        const QJsonObject o = value.toObject();
        items << GroupItem{o["command_line"].toString(), o["name"].toString(), o["icon_path"].toString(),
                           o["icon_index"].toInt()};
    }
    return items;
}

QString Installation::outcome() const
{
    // Three cases: without an end line the run was interrupted; an end line without a numeric
    // status shows only its name; else a status of 0 named completed gives "completed (0)".
    if (!ended)
        return "did not complete (interrupted)";
    if (!status)
        return "did not complete (" + statusName + ")";
    return QString("%1 (%2)").arg(statusName).arg(*status);
}

int Installation::filesWritten() const
{
    return int(std::count_if(files.begin(), files.end(), [](const RecordedFile& f) { return f.done; }));
}

// Searches from the back, ignoring case as Windows paths do. The pointer leads into files, so it
// is good only until that list changes or the Installation goes.
const RecordedFile* Installation::file(const QString& path) const
{
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        if (it->path.compare(path, Qt::CaseInsensitive) == 0)
            return &*it;
    return nullptr;
}

QString installationsFolder(const QString& prefix) { return prefix + "/installations"; }

namespace {

// Null and a missing value mean that there was no group; an empty array means a group without
// items, which is a different answer.
std::optional<QList<GroupItem>> groupFrom(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    return itemsFromJson(value.toArray());
}

// The reference points into the list and another append may move it, so callers finish with it
// before they ask for the next entry.
RecordedFile& fileEntry(Installation& in, const QString& path)
{
    // A path written twice in one run (listed twice) counts once, as last written.
    for (RecordedFile& f : in.files)
        if (f.path.compare(path, Qt::CaseInsensitive) == 0)
            return f;
    RecordedFile file;
    file.path = path;
    in.files.append(file);
    return in.files.last();
}

void readBegin(Installation& in, const QJsonObject& o)
{
    in.date = o["date"].toString();
    for (const QJsonValue& v : o["sources"].toArray())
        in.sources << v.toString();
    in.scriptSha256 = o["script_sha256"].toString();
    in.group = o["group"].toString();
    // The key's presence counts, not its value: null there means asked and no such group, while no
    // key means the answer is unknown.
    in.groupBeforeKnown = o.contains("group_before");
    in.groupBefore = groupFrom(o["group_before"]);
    in.unattended = o["unattended"].toObject();
}

// Applies one journal line to the model. Later lines build on earlier ones, so they must come in
// file order; an op not listed here changes nothing.
void readInstallLine(Installation& in, const QJsonObject& o)
{
    const QString op = o["op"].toString(), act = o["act"].toString(), path = o["path"].toString();
    if (op == "begin")
        readBegin(in, o);
    else if (op == "destination")
        in.destination = path;
    else if (op == "intent" && act == "mkdir")
        in.directories << path;
    else if (op == "intent" && (act == "create" || act == "replace")) {
        RecordedFile& f = fileEntry(in, path);
        // A second write of one path keeps the first one's old bytes: those
        // are the bytes from before the installation.
        if (!f.replaced && act == "replace") {
            // Two replace intents for one path, with kept/1 and then kept/2, leave kept/1 here.
            f.replaced = true;
            f.kept = o["kept"].toString();
            f.mode = o["mode"].toInt();
        }
        // A new intent voids the earlier outcome: if the run dies before the next done line, the
        // file must not count as written whole.
        f.done = f.abandoned = f.leftAlone = false;
    } else if (op == "done" && act == "write") {
        RecordedFile& f = fileEntry(in, path);
        f.done = true;
        // Read as a double because toInt() would give 0 for a size beyond the range of int; whole
        // numbers up to 2^53 stay exact.
        f.size = qint64(o["size"].toDouble());
        f.sha256 = o["sha256"].toString();
    } else if (op == "abandoned") {
        fileEntry(in, path).abandoned = true;
    } else if (op == "keep") {
        RecordedFile& f = fileEntry(in, path);
        // A file this run has written or set out to replace stays its concern, even if a later
        // write was declined.
        if (!f.done && !f.replaced)
            f.leftAlone = true;
    } else if (op == "intent" && act == "delete-group")
        in.groupDeleted = true;
    else if (op == "intent" && act == "create-group")
        in.groupCreated = true;
    else if (op == "group_before") { // the launcher asked a Program Manager that started with the run
        in.groupBeforeKnown = true;
        in.groupBefore = groupFrom(o["items"]);
    } else if (op == "group_after") {
        in.groupAfterKnown = true;
        in.groupAfter = groupFrom(o["items"]);
    } else if (op == "end") {
        in.ended = true;
        if (o["status"].isDouble())
            in.status = o["status"].toInt();
        in.statusName = o["name"].toString();
    }
}

void readUninstallLine(Installation& in, const QJsonObject& o)
{
    const QString op = o["op"].toString();
    if (op == "begin")
        in.uninstallBegun = true;
    else if (op == "done")
        in.uninstallDone << o["act"].toString() + ' ' + o["path"].toString();
    else if (op == "end") {
        in.uninstallEnded = true;
        in.uninstallStatus = o["status"].toInt();
    }
}

} // namespace

// The id is the folder's last path part, 3 for /p/installations/3, so the path comes without a
// trailing slash. A missing journal adds no lines and leaves the defaults.
Installation readInstallation(const QString& folder)
{
    Installation in;
    in.folder = folder;
    in.id = folder.section('/', -1);
    for (const QJsonObject& o : readJournal(folder + "/journal.jsonl").lines)
        readInstallLine(in, o);
    for (const QJsonObject& o : readJournal(folder + "/uninstall.jsonl").lines)
        readUninstallLine(in, o);
    return in;
}

} // namespace corv
