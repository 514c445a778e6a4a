// mkdist [--check] PRODUCTDIR INSTALL.INF OUTDIR
//
// Lays a distribution out on disk folders OUTDIR/disk1, disk2, ...: every
// copy entry's source file on the disk its entry names, made from the
// product file named by its destination (SZDD-compressed when the source name
// ends in '_' and the destination's does not), install.inf on disk 1 and a
// marker file named by its number on every later disk.
//
// --check writes nothing and lists every entry that the setup program would
// not handle as meant, and a byte-order mark that hides the first header. Exit status: 0 done / clean, 1 refused / faults found,
// 2 usage or I/O error.
#include "platform/base/commandline.h"
#include "platform/machine/ini.h"
#include "platform/lz/lz.h"
#include "tools/mkdist/layout.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

using corv::mkdist::CopyEntry;
using corv::mkdist::Fault;
using corv::mkdist::Layout;

enum Exit { Done = 0, Refused = 1, Failed = 2 };

void say(FILE* stream, const QString& text)
{
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
}

// A script name ("SUB\FILE.EXE") as a relative host path.
QString hostRelative(const QString& name) { return QString(name).replace('\\', '/'); }

// The product file named by an entry, matched without regard to case as the
// installed machine will match it; empty when there is none.
// A folder's entries by lower case, read once per folder: a script of n
// entries then reads its product folder once, not n times.
QString matchInFolder(const QString& folder, const QString& part)
{
    static QHash<QString, QHash<QString, QString>> folders;
    auto it = folders.find(folder);
    if (it == folders.end()) {
        QHash<QString, QString> byLowerCase;
        for (const QString& entry : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            if (!byLowerCase.contains(entry.toLower()) || entry == entry.toLower())
                byLowerCase.insert(entry.toLower(), entry);
        it = folders.insert(folder, byLowerCase);
    }
    if (QFileInfo::exists(folder + '/' + part))
        return part;
    return it->value(part.toLower());
}

QString findProductFile(const QString& productDir, const QString& name)
{
    QString path = productDir;
    for (const QString& part : hostRelative(name).split('/', Qt::SkipEmptyParts)) {
        const QString match = matchInFolder(path, part);
        if (match.isEmpty())
            return {};
        path += '/' + match;
    }
    return QFileInfo(path).isFile() ? path : QString();
}

QList<Fault> missingProductFiles(const Layout& layout, const QString& productDir)
{
    QList<Fault> faults;
    for (const CopyEntry& entry : layout.entries)
        if (entry.hasComma && findProductFile(productDir, entry.destination).isEmpty())
            faults.append({entry.section, entry.number,
                           QStringLiteral("product file \"%1\" is missing").arg(entry.destination)});
    return faults;
}

bool copyFile(const QString& from, const QString& to, QString& error)
{
    QFile::remove(to);
    if (QFile::copy(from, to))
        return true;
    error = QStringLiteral("cannot copy %1 to %2").arg(from, to);
    return false;
}

bool writeMarker(const QString& path, int disk, QString& error)
{
    QFile marker(path);
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        marker.write(QStringLiteral("Corvane setup disk %1\r\n").arg(disk).toLatin1()) > 0)
        return true;
    error = QStringLiteral("cannot write %1").arg(path);
    return false;
}

bool writeEntry(const CopyEntry& entry, const QString& productDir, const QString& diskDir, QString& error)
{
    const QString product = findProductFile(productDir, entry.destination);
    const QString target = diskDir + '/' + hostRelative(entry.source);
    if (!QDir().mkpath(QFileInfo(target).path())) {
        error = QStringLiteral("cannot create the folder of %1").arg(target);
        return false;
    }
    if (!entry.compressed())
        return copyFile(product, target, error);
    const corv::LzFileResult result =
        corv::compressFile(product, target, corv::missingCharFor(QFileInfo(entry.destination).fileName()));
    error = result.error;
    return result.ok;
}

int build(const Layout& layout, const QString& productDir, const QString& scriptPath, const QString& outDir)
{
    QString error;
    const auto fail = [&error] {
        say(stderr, "mkdist: " + error);
        return Failed;
    };
    const int disks = layout.diskCount();
    for (int disk = 1; disk <= disks; ++disk) {
        const QString diskDir = QStringLiteral("%1/disk%2").arg(outDir).arg(disk);
        if (!QDir().mkpath(diskDir)) {
            error = "cannot create " + diskDir;
            return fail();
        }
        if (disk >= 2 && !writeMarker(QStringLiteral("%1/%2").arg(diskDir).arg(disk), disk, error))
            return fail();
    }
    if (!copyFile(scriptPath, outDir + "/disk1/install.inf", error))
        return fail();
    for (const CopyEntry& entry : layout.entries)
        if (!writeEntry(entry, productDir, QStringLiteral("%1/disk%2").arg(outDir).arg(entry.disk), error))
            return fail();
    say(stdout, QStringLiteral("mkdist: %1 files on %2 disks in %3")
                    .arg(layout.entries.size())
                    .arg(disks)
                    .arg(outDir));
    return Done;
}

} // namespace

int main(int argc, char** argv)
{
    corv::CommandLine line("mkdist", "Lays out a distribution of the Corvane setup program on disk folders "
                                     "OUTDIR/disk1, disk2, ..., or checks its install.inf.",
                           {"[--check] PRODUCTDIR INSTALL.INF OUTDIR"});
    line.addOption({"check", "Write nothing; report every entry that the setup program would not handle as meant."});
    line.addPositional("PRODUCTDIR", "The folder that holds the product's files.");
    line.addPositional("INSTALL.INF", "The setup script.");
    line.addPositional("OUTDIR", "The folder to lay the disks out in.");
    if (const auto status = line.parse(corv::CommandLine::arguments(argc, argv)))
        return *status;
    const bool check = line.isSet("check");
    const QStringList args = line.positional();
    if (args.size() != 3)
        return line.usageError("give PRODUCTDIR, INSTALL.INF and OUTDIR");
    const QString productDir = args[0], scriptPath = args[1], outDir = args[2];

    if (!QFileInfo(productDir).isDir()) {
        say(stderr, "mkdist: no product folder " + productDir);
        return Failed;
    }
    QFile scriptFile(scriptPath);
    if (!scriptFile.open(QIODevice::ReadOnly)) {
        say(stderr, "mkdist: cannot read " + scriptPath);
        return Failed;
    }
    const QByteArray script = scriptFile.readAll();
    const Layout layout = corv::mkdist::readLayout(corv::IniFile::parse(script));
    const QList<Fault> missing = missingProductFiles(layout, productDir);

    if (check) {
        const QList<Fault> faults = corv::mkdist::fileFaults(script) + layout.faults + missing;
        for (const Fault& fault : faults)
            say(stdout, scriptPath + ": " + fault.line());
        return faults.isEmpty() ? Done : Refused;
    }
    QList<Fault> blocking = missing;
    for (const CopyEntry& entry : layout.entries)
        if (!entry.hasComma)
            blocking.append({entry.section, entry.number, "no comma: no product file named"});
    if (!blocking.isEmpty()) {
        for (const Fault& fault : blocking)
            say(stderr, "mkdist: " + scriptPath + ": " + fault.line());
        say(stderr, "mkdist: distribution not built");
        return Refused;
    }
    return build(layout, productDir, scriptPath, outDir);
}
