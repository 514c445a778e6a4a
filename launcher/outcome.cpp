/*
 * Reads the outcome file of a setup run and reports it to the terminal. readSetupOutcome turns the
 * tab-separated lines into a SetupOutcome, outcomeLine sums that up in one line, and hostFolderOf
 * supplies the host folder for its detail. Both report functions print through printLine, which
 * escapes the text and flushes, so the lines on the two streams come out in the order they were
 * written.
 */
#include "launcher/outcome.h"

#include "platform/base/log.h"
#include "platform/machine/machine.h"

#include <QFile>
#include <cstdio>

namespace corv {

namespace {

// Every line for the terminal, escaped whole: a file name or a reason from
// the setup program holds what the user's folders hold.
void printLine(FILE* stream, const QString& line)
{
    std::fprintf(stream, "%s\n", Log::visible(line).toLocal8Bit().constData());
    std::fflush(stream);
}

bool countsFiles(ExitStatus status)
{
    return status == ExitStatus::IncompleteDistribution || status == ExitStatus::CompletedWithErrors;
}

QString filesText(qsizetype n) { return QString("%1 %2").arg(n).arg(n == 1 ? "file" : "files"); }

QString statusText(ExitStatus status)
{
    return QString("%1 (exit status %2)").arg(exitStatusName(status)).arg(int(status));
}

} // namespace

Result<SetupOutcome> readSetupOutcome(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return Failure{"the setup program left no outcome"};
    SetupOutcome outcome;
    bool haveStatus = false;
    // Lines with an unknown first field or the wrong number of fields are passed over. If a
    // status, destination or kept line occurs twice, the later one counts.
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        if (fields[0] == "status" && fields.size() == 2) {
            // toInt also sets haveStatus, so a status that is not a number makes the whole outcome
            // a failure instead of passing as 0.
            outcome.status = ExitStatus(fields[1].toInt(&haveStatus));
        } else if (fields[0] == "destination" && fields.size() == 2) {
            outcome.destination = fields[1];
        } else if (fields[0] == "kept" && fields.size() == 2) {
            // A negative or unreadable count becomes 0, and outcomeLine then leaves it out.
            outcome.kept = qMax(0, fields[1].toInt());
        } else if (fields[0] == "not installed" && fields.size() == 3) {
            outcome.notInstalled.append({fields[1], fields[2]});
        }
    }
    if (!haveStatus)
        return Failure{"the setup program's outcome names no status"};
    return outcome;
}

Result<QString> hostFolderOf(const QString& windowsPath)
{
    Machine& machine = Machine::instance();
    WinPath path;
    try {
        path = machine.parse(windowsPath);
    } catch (const RuntimeError& e) {
        return Failure{e.text()};
    }
    // Asked before the lookup, so that an unmapped drive gets its own message and the fallback
    // below can rely on a first folder.
    const QStringList folders = machine.driveFolders(path.drive);
    if (folders.isEmpty())
        return Failure{QString("drive %1: is not mapped, so its free space cannot be read").arg(path.drive)};
    try {
        if (const auto found = machine.find(windowsPath))
            return *found;
        return machine.hostPathForWrite(windowsPath);
    } catch (const RuntimeError&) {
        // Not there and not creatable: where it would lie, by name.
        return folders.first() + '/' + path.parts.join('/');
    }
}

QString outcomeLine(const SetupOutcome& outcome)
{
    QString line = "corvsetup: " + statusText(outcome.status);
    if (countsFiles(outcome.status))
        line += ", " + filesText(outcome.notInstalled.size()) + " not installed";
    if (outcome.kept > 0)
        line += ", " + filesText(outcome.kept) + " kept";
    if (!outcome.destination.isEmpty()) {
        const Result<QString> host = hostFolderOf(outcome.destination);
        // A failed lookup does not spoil the line: its reason takes the place of the host folder,
        // as in "; q:\x: drive q: is not mapped, ...".
        line += "; " + outcome.destination + (host ? " is " + *host : ": " + host.error());
    }
    return line;
}

void reportOutcome(const SetupOutcome& outcome)
{
    for (const SetupOutcome::Missed& missed : outcome.notInstalled)
        printLine(stderr, "corvsetup: not installed: " + missed.file + ": " + missed.reason);
    printLine(stdout, outcomeLine(outcome));
}

void reportRefusal(ExitStatus status, const QString& why)
{
    printLine(stdout, "corvsetup: " + statusText(status) + (why.isEmpty() ? QString() : "; " + why));
}

} // namespace corv
