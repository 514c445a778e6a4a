// Putting one distribution file in place.
#include "fileservices/fileservices.h"

#include "platform/base/basic.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/lz/lz.h"
#include "platform/machine/machine.h"
#include "platform/windows/msgbox.h"
#include "platform/windows/screen.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace corv {

namespace {

[[noreturn]] void reportMissingSource(RunState& run, const QString& source, const QString& destination)
{
    // Counted with the others, so that the run's end gives the same figure
    // as the log.
    Log::write("file not installed: " + source + " -> " + destination + ": the source is missing");
    run.filesNotInstalled.append({destination, "the source is missing"});
    run.View().Message("Warning, can not find " + source + "\r\r" +
               "Your copy of Corvane may be uncomplete or been modified.  Please get the latest update of this software "
               "from " +
               UpdateSourceText + ".",
           MB_ICONSTOP);
    endProgramNow(ExitStatus::IncompleteDistribution);
}

// The mode of the destination when it exists (the record keeps an existing
// file before it is replaced; a read-only one is refused). Within the copy's
// look-up, a name the folder does not hold costs no stat.
std::optional<mode_t> existingMode(const QString& destination)
{
    const Descriptor file = Machine::instance().openExisting(destination, O_PATH);
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0)
        return std::nullopt;
    return st.st_mode;
}

// Expands the open source into a new file put in place over destination,
// its bytes shown to `hash` when given; closes the source.
QString writeIntoPlace(int in, const QString& destination, const QString& finalHost, long& bytes, bool mustBeNew,
                       bool& appeared, Sha256* hash)
{
    OFSTRUCT destinationOf;
    QString why;
    const int out = LZCreateReplacement(destination, destinationOf, why, mustBeNew);
    if (out < 0) {
        LZClose(in);
        Log::write("cannot create " + destination + ": " + why);
        return "the destination cannot be created";
    }
    const long copied = hash ? LZCopy(in, out, [hash](std::span<const std::uint8_t> b) { hash->add(b.data(), b.size()); })
                             : LZCopy(in, out);
    bytes = copied;
    LZClose(in);
    if (copied < 0) {
        LZClose(out);
        return copied == LZERROR_WRITE ? "the destination could not be written (disk full?)"
                                       : "the source is damaged or cannot be read";
    }
    if (!LZCommitReplacement(out, why, &appeared)) {
        Log::write("cannot replace " + destination + ": " + why);
        return "the destination cannot be replaced";
    }
    Machine::instance().noteCreated(finalHost);
    return {};
}

// Copies source into a new file beside destination and puts it in place
// only once the copy is complete; returns why it failed, or an empty string.
// The record, when there is one, names the file before and after.
QString copyIntoPlace(RecordWriter* record, const QString& source, const QString& destination, long& bytes,
                      bool mustBeNew, bool& appeared)
{
    Machine& machine = Machine::instance();
    QString finalHost;
    std::optional<mode_t> existing;
    try {
        finalHost = machine.hostPathForWrite(destination);
        existing = existingMode(destination);
        if (existing && !(*existing & S_IWUSR))
            return "the existing file is read-only";
    } catch (const RuntimeError& e) {
        return e.text();
    }

    OFSTRUCT sourceOf;
    const int in = LZOpenFile(source, sourceOf, OF_READ);
    if (in < 0)
        return "the source cannot be opened";
    // The record keeps the old bytes before they can be replaced: a file
    // whose old bytes cannot be kept is not installed.
    if (record) {
        if (const Result<> intended = record->beforeWrite(destination, finalHost, existing.has_value()); !intended) {
            LZClose(in);
            return intended.error();
        }
    }
    Sha256 hash;
    const QString failure =
        writeIntoPlace(in, destination, finalHost, bytes, mustBeNew, appeared, record ? &hash : nullptr);
    if (record) {
        if (failure.isEmpty())
            record->written(destination, hash.size(), hash.hex(), existing.has_value());
        else
            record->abandoned(destination);
    }
    return failure;
}

} // namespace

void reportFileNotInstalled(RunState& run, const QString& source, const QString& destination, const QString& failure)
{
    Log::write("file not installed: " + source + " -> " + destination + ": " + failure);
    run.View().Message("The file " + destination + " could not be installed from " + source + ": " + failure + ".", MB_ICONSTOP);
    run.filesNotInstalled.append({destination, failure});
}

bool ExpandFile(RunState& run, const QString& Source, const QString& Destination, bool* appeared)
{
    bool tookItsName = false;
    Screen::setMousePointer(vbHourglass);
    long bytes = 0;
    bool found = false;
    QString failure;
    {
        // The source and the destination folder are looked up once for the
        // whole copy; the scope ends before any message is shown.
        Machine::LookupScope oneLookup;
        found = !Trim(Machine::instance().findFile(Source)).isEmpty();
        if (found)
            failure = copyIntoPlace(run.record, Source, Destination, bytes, appeared != nullptr, tookItsName);
    }
    if (!found)
        reportMissingSource(run, Source, Destination);
    Screen::setMousePointer(vbDefault);
    if (tookItsName && appeared) {
        *appeared = true;
        return false;
    }
    if (!failure.isEmpty()) {
        reportFileNotInstalled(run, Source, Destination, failure);
        return false;
    }
    Log::write(QString("file installed: %1 -> %2, %3 bytes").arg(Source, Destination).arg(bytes));
    return true;
}

} // namespace corv
