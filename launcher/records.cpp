/*
 * Carries out the commands that list, show, uninstall and forget recorded installations, and the
 * rollback of a run. runRecordCommand parses the arguments into a Command, runCommand boots the
 * machine on an existing prefix and calls the command's function, and the Ending that comes back
 * is printed by reportEnding and becomes the exit status. The machine is shared through
 * Machine::instance(), so the boot has to come before any lookup of a record. uninstall and forget
 * also take the run lock first, while list and show do without it. uninstallNow serves both the
 * uninstall command and rollBack.
 */
#include "launcher/records.h"

#include "platform/base/commandline.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/dde/dde.h"
#include "platform/machine/machine.h"
#include "platform/profile/profile.h"
#include "platform/machine/runlock.h"
#include "record/progmangroups.h"
#include "record/uninstall.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>
#include <variant>

namespace corv {

namespace {

const QStringList kCommands = {"list", "show", "uninstall", "forget"};

// Prints the text as it stands: escaping what comes from a record is left to the caller, and so is
// the flush.
void say(const QString& line) { std::printf("%s\n", qPrintable(line)); }

// How a command ended: its status, and what its outcome line adds.
struct Ending {
    // Not explicit, so that a command can return {status} or {status, detail} directly.
    Ending(int status, const QString& detail = {}) : status(status), detail(detail) {}
    int status;
    QString detail;
};

// Hands the status back as an int, so that a command can print its reason and build its Ending in
// one expression. The reason goes to standard error; the closing line of reportEnding is separate.
int complain(const QString& message, UninstallExit status)
{
    std::fprintf(stderr, "corvsetup: %s\n", qPrintable(message));
    return int(status);
}

// Why `id` names no record: never given, or given and forgotten since.
QString noSuchInstallation(const QString& id)
{
    const QString prefix = Machine::instance().prefix();
    bool number = false;
    const int n = id.toInt(&number);
    // With 7 as the highest id given, 5 is reported as no longer recorded and 9 as not recorded. A
    // word that is no number fails the first test and falls through to the messages below.
    if (number && n > 0 && n <= highestIdGiven(prefix))
        return "installation " + id + " is no longer recorded in " + prefix + ": its record was forgotten or removed";
    if (id == "last")
        return "no installation is recorded in " + prefix;
    return "no installation " + id + " is recorded in " + prefix;
}


// ---- list and show ---------------------------------------------------------

QString uninstallState(const Installation& in)
{
    // The end is tested before the beginning, so an uninstall that has both shows as finished. An
    // empty result means that none was begun, and outcomeText then adds nothing.
    if (in.uninstallEnded)
        return QString("uninstalled (%1)").arg(in.uninstallStatus);
    return in.uninstallBegun ? "uninstall begun, not ended" : "";
}

QString outcomeText(const Installation& in)
{
    const QString undo = uninstallState(in);
    return undo.isEmpty() ? in.outcome() : in.outcome() + ", " + undo;
}

// The group is an empty string unless the run created one, even if the record names a group;
// detailJson gives that name separately as group_name.
QJsonObject summaryJson(const Installation& in)
{
    QJsonObject o{{"id", in.id},           {"date", in.date},
                  {"destination", in.destination}, {"files", in.filesWritten()},
                  {"group", in.groupCreated ? in.group : QString()},
                  {"completed", in.completed()}, {"outcome", in.outcome()},
                  {"uninstalled", in.uninstallEnded}};
    // A record without a status gives null, which a reader of the JSON can tell from status 0.
    o["status"] = in.status ? QJsonValue(*in.status) : QJsonValue();
    return o;
}

// The order of the tests decides the text when several flags are set: an abandoned file that is
// also not done reads "not written", and replaced matters only for a file that was finished.
QString fileState(const RecordedFile& f)
{
    if (f.leftAlone)
        return "left as it was";
    if (f.abandoned)
        return "not written";
    if (!f.done)
        return "begun, not written whole";
    return f.replaced ? "replaced (old bytes kept)" : "new";
}

QJsonObject detailJson(const Installation& in)
{
    QJsonObject o = summaryJson(in);
    o["sources"] = QJsonArray::fromStringList(in.sources);
    o["script_sha256"] = in.scriptSha256;
    o["unattended"] = in.unattended;
    o["directories"] = QJsonArray::fromStringList(in.directories);
    QJsonArray files;
    for (const RecordedFile& f : in.files)
        files.append(QJsonObject{{"path", f.path}, {"size", f.size}, {"sha256", f.sha256},
                                 {"replaced", f.replaced}, {"state", fileState(f)}});
    o["written"] = files;
    o["group_name"] = in.group;
    // Both the flag and the item list must be there, because the list is optional and is
    // dereferenced here. Otherwise the value is null, which differs from the empty array of a
    // group without items.
    o["group_deleted"] = in.groupDeleted && in.groupBefore ? QJsonValue(itemsToJson(*in.groupBefore)) : QJsonValue();
    o["group_created"] = in.groupCreated && in.groupAfter ? QJsonValue(itemsToJson(*in.groupAfter)) : QJsonValue();
    return o;
}

enum class Format { Text, Json, Tsv };

QString tsvField(const QString& text) { return Log::visible(text); }

int listRecords(const QString& prefix, Format format)
{
    // An empty prefix is no error in any format: JSON gives an empty array, TSV the header line
    // alone, and text a sentence saying so.
    const QList<Installation> all = listInstallations(prefix);
    if (format == Format::Json) {
        QJsonArray array;
        for (const Installation& in : all)
            array.append(summaryJson(in));
        // toJson ends with a line break and say adds another, hence the trim.
        say(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)).trimmed());
        return 0;
    }
    // TSV and the text table share these rows. Destination and group are escaped before the widths
    // are measured, so the columns fit what is really printed. Each row needs the six cells of the
    // header, since widths is sized from that one.
    QList<QStringList> rows = {{"id", "date", "destination", "files", "group", "outcome"}};
    for (const Installation& in : all)
        rows << QStringList{in.id, in.date, Log::visible(in.destination), QString::number(in.filesWritten()),
                            Log::visible(in.groupCreated ? in.group : QString("-")), outcomeText(in)};
    if (format == Format::Tsv) {
        for (const QStringList& row : rows)
            say(row.join('\t'));
        return 0;
    }
    if (all.isEmpty()) {
        say("no installations recorded in " + prefix);
        return 0;
    }
    QList<qsizetype> widths(rows[0].size(), 0);
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = qMax(widths[i], row[i].size());
    for (const QStringList& row : rows) {
        QString line;
        // Each cell but the last is padded to its column's width plus two: with ids up to 12, the
        // id column takes 2 + 2 = 4 characters. The last stays unpadded, so lines have no trailing
        // blanks.
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        say(line);
    }
    return 0;
}

// No list at all gives "none", whereas a list that was recorded empty gives "0 item(s)".
QString itemsText(const std::optional<QList<GroupItem>>& items)
{
    return items ? QString("%1 item(s)").arg(items->size()) : QString("none");
}

int showRecord(const Installation& in, Format format)
{
    if (format == Format::Json) {
        say(QString::fromUtf8(QJsonDocument(detailJson(in)).toJson(QJsonDocument::Indented)).trimmed());
        return 0;
    }
    if (format == Format::Tsv) {
        // Every row keeps these five columns. Directories and groups have no size or checksum, so
        // three tabs in a row step over the two empty fields to the state.
        say("kind\tpath\tsize\tsha256\tstate");
        for (const QString& d : in.directories)
            say("directory\t" + tsvField(d) + "\t\t\tcreated");
        for (const RecordedFile& f : in.files)
            say(QString("file\t%1\t%2\t%3\t%4").arg(tsvField(f.path)).arg(f.size).arg(f.sha256, fileState(f)));
        if (in.groupCreated)
            say("group\t" + tsvField(in.group) + "\t\t\tcreated");
        return 0;
    }
    say("installation " + in.id + " of " + in.date);
    say("  from         " + Log::visible(in.sources.join("; ")));
    say("  install.inf  SHA-256 " + in.scriptSha256);
    say("  destination  " + Log::visible(in.destination.isEmpty() ? QString("(none chosen)") : in.destination));
    if (!in.unattended.isEmpty())
        say("  unattended   " + QString::fromUtf8(QJsonDocument(in.unattended).toJson(QJsonDocument::Compact)));
    say("  outcome      " + outcomeText(in));
    for (const QString& d : in.directories)
        say("  directory    " + Log::visible(d) + " (created)");
    for (const RecordedFile& f : in.files)
        say(QString("  file         %1, %2 bytes, SHA-256 %3, %4")
                .arg(Log::visible(f.path))
                .arg(f.size)
                .arg(f.sha256.isEmpty() ? QString("-") : f.sha256, fileState(f)));
    // The deletion is shown only if the old items were recorded, but the creation below is shown
    // without its items too, as "none".
    if (in.groupDeleted && in.groupBefore)
        say("  group        " + Log::visible(in.group) + " deleted, with " + itemsText(in.groupBefore));
    if (in.groupCreated)
        say("  group        " + Log::visible(in.group) + " created, with " + itemsText(in.groupAfter));
    return 0;
}

// ---- uninstall -------------------------------------------------------------

QString whatIsRemoved(const Installation& in)
{
    // Picks the name a user is most likely to know for the question in confirmed: the group the
    // run created, else the destination, else the id.
    if (in.groupCreated && !in.group.isEmpty())
        return in.group;
    return in.destination.isEmpty() ? "installation " + in.id : in.destination;
}

// A variable that is set but empty counts as no display.
bool hasDisplay() { return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"); }

UninstallExit exitFor(const UninstallReport& report)
{
    switch (report.status()) {
    case UninstallStatus::Done: return UninstallExit::Done;
    case UninstallStatus::KeptSome: return UninstallExit::KeptSome;
    case UninstallStatus::Failed: break;
    }
    return UninstallExit::Failed;
}

// Only Done depends on the command; the other statuses read the same for all four. rollBack passes
// no command and so gets "uninstalled".
QString uninstallExitName(UninstallExit status, const QString& command = "uninstall")
{
    switch (status) {
    case UninstallExit::Done:
        return command == "list" ? "listed" : command == "show" ? "shown" : command == "forget" ? "forgotten" : "uninstalled";
    case UninstallExit::Failed: return "failed";
    case UninstallExit::BadCommand: return "wrong command";
    case UninstallExit::Declined: return "declined";
    case UninstallExit::Running: return "an installation is running";
    case UninstallExit::KeptSome: return "uninstalled, some things kept";
    }
    // reportEnding casts a plain int to the enum, so a number that matches no enumerator can
    // arrive here.
    return "unknown";
}

// id may hold the word last in place of a number, and an empty prefix stands for the machine's
// default one.
struct Command {
    QString name;
    QString id;
    QString prefix;
    Format format = Format::Text;
    bool yes = false;
};

CommandLine recordCommandLine()
{
    CommandLine line("corvsetup",
                     "Reads and undoes the installations recorded in the prefix: list them, show what one wrote, "
                     "uninstall one, or forget its record.",
                     {"list [--prefix DIR] [--json | --tsv]", "show ID [--prefix DIR] [--json | --tsv]",
                      "uninstall ID | --last [--prefix DIR] [--yes]", "forget ID [--prefix DIR]"});
    line.addOption({"prefix", "The machine's prefix folder.", "DIR"});
    line.addOption({"json", "list, show: as JSON."});
    line.addOption({"tsv", "list, show: tab-separated, with a header line."});
    line.addOption({"last", "uninstall: the newest installation."});
    line.addOption({"yes", "uninstall: do not ask first."});
    line.addPositional("command", "list, show, uninstall or forget", "COMMAND [ID]");
    return line;
}

// The command, or the status to end with (after --help, or a usage error).
std::variant<Command, int> parseCommand(const QStringList& arguments)
{
    CommandLine line = recordCommandLine();
    if (const auto status = line.parse(arguments))
        return *status;
    Command c;
    const QStringList words = line.positional();
    c.name = words.value(0);
    c.prefix = line.value("prefix");
    c.format = line.isSet("json") ? Format::Json : line.isSet("tsv") ? Format::Tsv : Format::Text;
    c.yes = line.isSet("yes");
    const bool last = line.isSet("last");
    const bool takesId = c.name != "list";
    // --last is turned into the id "last", so later code has a single way to look up a record. The
    // word itself may also be typed, as in show last.
    c.id = last ? "last" : words.value(1);
    if (line.isSet("json") && line.isSet("tsv"))
        return line.usageError("--json and --tsv do not go together");
    if ((line.isSet("json") || line.isSet("tsv")) && c.name != "list" && c.name != "show")
        return line.usageError("--json and --tsv go with list and show");
    if (last && c.name != "uninstall")
        return line.usageError("--last goes with uninstall");
    if (c.yes && c.name != "uninstall")
        return line.usageError("--yes goes with uninstall");
    // The limit counts the command word. uninstall 3 has two words and passes, but uninstall
    // --last 3 may have only one and is refused, since it would name two installations.
    if (words.size() > (takesId && !last ? 2 : 1))
        return line.usageError("too many arguments: " + words.mid(1).join(' '));
    if (takesId && c.id.isEmpty())
        return line.usageError(c.name + " needs the id of an installation (see corvsetup list)" +
                               (c.name == "uninstall" ? QString(", or --last") : QString()));
    if (line.isSet("prefix") && c.prefix.isEmpty())
        return line.usageError("--prefix needs a folder");
    return c;
}

// The program that asks in a window (launcher/ask): beside the launcher in
// the build, in the package's folder of helper programs once installed.
QString askProgram()
{
    const QString folder = QCoreApplication::applicationDirPath();
    const QString beside = folder + "/corvsetup-ask";
    // The second path is not tested for existence; if the program is missing there too, confirmed
    // finds out when the start fails.
    return QFileInfo::exists(beside) ? beside : folder + "/" CORV_LIBEXEC_FROM_BIN "/corvsetup-ask";
}

// Asks, on a display, before anything is removed: Yes and No, No the
// default. The message box is shown by a program of its own, so that the
// launcher needs no GUI library; a question that cannot be asked is no Yes.
bool confirmed(const Installation& in)
{
    QProcess ask;
    // The helper shares the launcher's terminal, so its own messages and errors reach the user
    // directly.
    ask.setProcessChannelMode(QProcess::ForwardedChannels);
    ask.setInputChannelMode(QProcess::ForwardedInputChannel);
    ask.start(askProgram(), {"Remove " + whatIsRemoved(in) + " and its files?"});
    if (!ask.waitForStarted()) {
        std::fprintf(stderr, "corvsetup: cannot ask before the uninstall: %s: %s\n", qPrintable(ask.program()),
                     qPrintable(ask.errorString()));
        return false;
    }
    // -1 waits without a limit. The default of 30 seconds would end the wait while the user is
    // still thinking.
    ask.waitForFinished(-1);
    constexpr int kYes = 0, kNo = 1; // corvsetup-ask's exit statuses
    // The exit code means something only after a normal exit, so a crash is sorted out first.
    // Codes other than 0 and 1 count as no answer, not as a No.
    if (ask.exitStatus() != QProcess::NormalExit || (ask.exitCode() != kYes && ask.exitCode() != kNo)) {
        std::fprintf(stderr, "corvsetup: the question before the uninstall ended without an answer\n");
        return false;
    }
    return ask.exitCode() == kYes;
}

Ending uninstallCommand(const Command& c)
{
    const std::optional<Installation> in = findInstallation(Machine::instance().prefix(), c.id);
    if (!in)
        return {complain(noSuchInstallation(c.id), UninstallExit::BadCommand)};
    // The question is asked only if there is a display and --yes is absent. Without a display the
    // uninstall goes ahead unasked; with one, a question that fails ends as declined.
    if (!c.yes && hasDisplay() && !confirmed(*in))
        return {int(UninstallExit::Declined), "nothing removed"};
    // Passes the id from the record and not the one typed, so that "last" is already settled on
    // the installation the user was asked about.
    return {int(uninstallNow(in->id, "uninstall")), "installation " + in->id};
}

Ending forgetCommand(const Command& c)
{
    const std::optional<Installation> in = findInstallation(Machine::instance().prefix(), c.id);
    if (!in)
        return {complain(noSuchInstallation(c.id), UninstallExit::BadCommand)};
    // The record found above stays valid in memory after the forgetting, which is why its id can
    // still be used in the detail.
    if (const Result<> forgotten = forgetInstallation(*in); !forgotten)
        return {complain(forgotten.error(), UninstallExit::Failed)};
    return {0, "installation " + in->id + " and its kept copies"};
}

Ending showCommand(const Command& c)
{
    const std::optional<Installation> in = findInstallation(Machine::instance().prefix(), c.id);
    if (!in)
        return {complain(noSuchInstallation(c.id), UninstallExit::BadCommand)};
    return {showRecord(*in, c.format), "installation " + in->id};
}

Ending runCommand(const Command& c)
{
    const QString prefix = c.prefix.isEmpty() ? Machine::defaultPrefix() : c.prefix;
    // Reading or undoing never makes a machine.
    if (!QFileInfo::exists(prefix))
        return {complain("there is no prefix " + prefix, UninstallExit::Failed)};
    // A failed boot is reported like any other failure, with the error's detail where it has one
    // and its general text otherwise.
    try {
        Machine::instance().boot(prefix);
    } catch (const RuntimeError& e) {
        return {complain(e.detail().isEmpty() ? e.text() : e.detail(), UninstallExit::Failed)};
    }
    // list and show return before the lock is taken, so they also work while an installation is
    // running.
    if (c.name == "list")
        return {listRecords(Machine::instance().prefix(), c.format)};
    if (c.name == "show")
        return showCommand(c);
    // Undoing and forgetting change the machine: one run at a time.
    if (const QString running = lockPrefixForRun("corvsetup " + c.name); !running.isEmpty())
        return {complain(running, UninstallExit::Running)};
    // Relies on the name being one of kCommands: whatever is not list, show or uninstall by now is
    // handled as forget.
    return c.name == "uninstall" ? uninstallCommand(c) : forgetCommand(c);
}

// The command's last word, as an installation's (launcher/outcome.h):
//   corvsetup: NAME (exit status N)[; DETAIL]
// on standard output, or on standard error under --json and --tsv, whose
// standard output holds only what they were asked for.
void reportEnding(const QString& command, const Ending& ending, bool dataOnly)
{
    const QString line = QString("corvsetup: %1 (exit status %2)")
                             .arg(uninstallExitName(UninstallExit(ending.status), command))
                             .arg(ending.status) +
                         (ending.detail.isEmpty() ? QString() : "; " + ending.detail);
    // Empties the buffered output first, so that the closing line follows the data even when it
    // goes to standard error.
    std::fflush(stdout);
    std::fprintf(dataOnly ? stderr : stdout, "%s\n", Log::visible(line).toLocal8Bit().constData());
    std::fflush(dataOnly ? stderr : stdout);
}

} // namespace

// Looks at the first element, so the list must come without the program name, and options placed
// before the command keep it from being recognised. runRecordCommand takes the list with one more
// element in front.
bool isRecordCommand(const QStringList& args) { return !args.isEmpty() && kCommands.contains(args[0]); }

int runRecordCommand(const QStringList& arguments)
{
    const QString command = arguments.value(1);
    // Searched for in the raw arguments, because a usage error leaves no Command to ask and its
    // closing line must still keep off the data stream.
    const bool dataOnly = arguments.contains("--json") || arguments.contains("--tsv");
    const auto parsed = parseCommand(arguments);
    if (const int* status = std::get_if<int>(&parsed)) {
        if (*status != 0) // a usage error; --help prints only itself
            reportEnding(command, {*status, "wrong command line"}, dataOnly);
        return *status;
    }
    const Ending ending = runCommand(std::get<Command>(parsed));
    reportEnding(command, ending, dataOnly);
    return ending.status;
}

// Prints its own closing line instead of using reportEnding. Like uninstallNow it neither boots
// the machine nor takes the run lock, so the caller must have seen to both.
UninstallExit rollBack(const QString& id)
{
    const UninstallExit status = uninstallNow(id, "rollback");
    say(QString("corvsetup: rollback %1: %2 (exit status %3)").arg(id, uninstallExitName(status)).arg(int(status)));
    std::fflush(stdout);
    return status;
}

UninstallExit uninstallNow(const QString& id, const QString& heading)
{
    const QString prefix = Machine::instance().prefix();
    // The full list goes to uninstallInstallation together with the one record, so the undoing can
    // take the other installations into account.
    const QList<Installation> all = listInstallations(prefix);
    const std::optional<Installation> in = findInstallation(prefix, id);
    if (!in) {
        complain(noSuchInstallation(id), UninstallExit::BadCommand);
        return UninstallExit::BadCommand;
    }
    // Program Manager is needed only when the run created or deleted a group, and it must be up
    // before the groups are worked on. Other uninstalls leave it alone.
    if (in->groupCreated || in->groupDeleted)
        ensureProgmanRunning(QCoreApplication::applicationDirPath() + "/progman");
    ProgmanGroups groups;
    const UninstallReport report = uninstallInstallation(*in, all, groups);
    // The heading tells the two uses apart: undoing installation 3 prints lines beginning
    // "corvsetup: uninstall 3: " or "corvsetup: rollback 3: ".
    for (const QString& line : report.lines)
        say("corvsetup: " + heading + " " + in->id + ": " + Log::visible(line));
    std::fflush(stdout);
    return exitFor(report);
}

} // namespace corv
