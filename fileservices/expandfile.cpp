// Putting one distribution file in place.
#include "fileservices/fileservices.h"

#include "fileservices/globals.h"
#include "platform/base/basic.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/lz/lz.h"
#include "platform/machine/machine.h"
#include "platform/windows/msgbox.h"
#include "platform/windows/screen.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>

namespace corv {

namespace {

QList<NotInstalled>& notInstalled()
{
    static QList<NotInstalled> list;
    return list;
}

[[noreturn]] void reportMissingSource(const QString& source)
{
    Log::write("file not installed: " + source + " is missing");
    MsgBox("Warning, can not find " + source + "\r\r" +
               "Your copy of Corvane may be uncomplete or been modified.  Please get the latest update of this software "
               "from " +
               UpdateSourceText + ".",
           16);
    endProgramNow(ExitStatus::IncompleteDistribution);
}

// A temporary name beside the destination, so the finished copy can be
// renamed over it in one step.
QString temporaryBeside(const QString& destination)
{
    const qsizetype slash = destination.lastIndexOf('\\');
    const QString folder = slash < 0 ? QString() : destination.left(slash + 1);
    return folder + QString("~CV%1.TMP").arg(QRandomGenerator::global()->bounded(0x10000), 4, 16, QChar('0'));
}

bool isReadOnly(const QString& hostPath)
{
    const QFileInfo info(hostPath);
    return info.exists() && !(info.permissions() & QFileDevice::WriteOwner);
}

// Copies source into a temporary file and renames it over destination only
// once the copy is complete; returns why it failed, or an empty string.
QString copyIntoPlace(const QString& source, const QString& destination, long& bytes)
{
    Machine& machine = Machine::instance();
    const QString temporary = temporaryBeside(destination);
    QString finalHost, temporaryHost;
    try {
        finalHost = machine.hostPathForWrite(destination);
        temporaryHost = machine.hostPathForWrite(temporary);
    } catch (const RuntimeError& e) {
        return e.text();
    }
    if (isReadOnly(finalHost))
        return "the existing file is read-only";

    OFSTRUCT sourceOf, destinationOf;
    const int in = LZOpenFile(source, sourceOf, OF_READ);
    if (in < 0)
        return "the source cannot be opened";
    const int out = LZOpenFile(temporary, destinationOf, OF_CREATE);
    if (out < 0) {
        LZClose(in);
        return "the destination cannot be created";
    }
    const long copied = LZCopy(in, out);
    bytes = copied;
    LZClose(in);
    LZClose(out);
    if (copied < 0) {
        std::remove(QFile::encodeName(temporaryHost).constData());
        return copied == LZERROR_WRITE ? "the destination could not be written (disk full?)"
                                       : "the source is damaged or cannot be read";
    }
    if (std::rename(QFile::encodeName(temporaryHost).constData(), QFile::encodeName(finalHost).constData()) != 0) {
        std::remove(QFile::encodeName(temporaryHost).constData());
        return "the destination cannot be replaced";
    }
    machine.noteCreated(finalHost);
    return {};
}

} // namespace

const QList<NotInstalled>& filesNotInstalled() { return notInstalled(); }
void noteFileNotInstalled(const QString& file, const QString& reason) { notInstalled().append({file, reason}); }
void clearFilesNotInstalled() { notInstalled().clear(); }

bool ExpandFile(const QString& Source, const QString& Destination)
{
    Screen::setMousePointer(11);
    if (Trim(Machine::instance().findFile(Source)).isEmpty())
        reportMissingSource(Source);
    long bytes = 0;
    const QString failure = copyIntoPlace(Source, Destination, bytes);
    Screen::setMousePointer(0);
    if (!failure.isEmpty()) {
        Log::write("file not installed: " + Source + " -> " + Destination + ": " + failure);
        MsgBox("The file " + Destination + " could not be installed from " + Source + ": " + failure + ".", 16);
        noteFileNotInstalled(Destination, failure);
        return false;
    }
    Log::write(QString("file installed: %1 -> %2, %3 bytes").arg(Source, Destination).arg(bytes));
    return true;
}

} // namespace corv
