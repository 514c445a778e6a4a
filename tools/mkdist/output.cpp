/*
 * Builds the disk folders in a work folder inside the output folder, then swaps them in.
 * buildDistribution runs the steps in a fixed order: checkOutputFolder, writeDisks, replaceDisks.
 * The last one deletes what it finds, so it relies on the check having accepted the folder first.
 * An entry that cannot be placed is noted in Built and the build goes on, whereas a failed write
 * ends it.
 */
#include "tools/mkdist/output.h"

#include "platform/lz/lz.h"
#include "script/script.h"
#include "tools/mkdist/names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <optional>

namespace corv::mkdist {

namespace {

const QString kWorkFolder = ".mkdist-"; // where a build writes before its disks replace the old ones

// Decides what replaceDisks may delete. disk1 and disk12 pass as folders; disk0, disk01 and a
// plain file named disk1 do not. Links are turned away first because isDir follows them. A work
// folder left by an interrupted run counts as own, so it does not block the next build.
bool isOwnEntry(const QFileInfo& entry)
{
    static const QRegularExpression disk("^disk[1-9][0-9]*$");
    if (entry.isSymLink() || !entry.isDir())
        return false;
    return disk.match(entry.fileName()).hasMatch() || entry.fileName().startsWith(kWorkFolder);
}

bool isSameOrInside(const QString& path, const QString& folder)
{
    // A comparison of text, so both paths must be absolute and resolved beforehand. The added
    // slash keeps /a/prod2 from counting as inside /a/prod; the root already ends in one.
    return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

// A script name as the host path on the disk: each part as DOS stores it.
QString diskPath(const QString& name)
{
    QStringList parts;
    for (const QString& part : name.split('\\'))
        parts << judgeDosName(part).stored;
    return parts.join('/');
}

Result<> copyFile(const QString& from, const QString& to)
{
    // QFile::copy does not overwrite, so the target must be gone before the call; writeEntry
    // removes it.
    if (QFile::copy(from, to))
        return {};
    return Failure{QStringLiteral("cannot copy %1 to %2").arg(from, to)};
}

Result<> writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The flush belongs to the test: write may only fill the buffer, and a full disk would show up
    // later, when nobody looks.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush())
        return {};
    return Failure{QStringLiteral("cannot write %1").arg(path)};
}

// Writes one entry's file onto its disk. The value says why a forced build
// could not write it; nothing when it was written.
Result<std::optional<QString>> writeEntry(const CopyEntry& entry, const QString& productDir, const QString& diskDir)
{
    const QString product = entry.hasComma ? findProductFile(productDir, entry.destination) : QString();
    // Without a comma the product is not searched for, so that reason has to be tested first in
    // the message below. An entry with both a missing product file and an unusable source reports
    // the missing file.
    if (!entry.hasComma || !isNameInsideFolder(entry.source) || product.isEmpty())
        return std::optional<QString>(QStringLiteral("[%1] %2 (line %3) not written: %4")
                                          .arg(entry.section, listKey(entry.number))
                                          .arg(entry.line)
                                          .arg(!entry.hasComma ? "it names no product file"
                                               : product.isEmpty() ? "its product file is missing"
                                                                   : "its source names no file inside the disk"));
    const QString target = diskDir + '/' + diskPath(entry.source);
    if (!QDir().mkpath(QFileInfo(target).path()))
        return Failure{QStringLiteral("cannot create the folder of %1").arg(target)};
    QFile::remove(target); // an entry written twice onto one disk: the later one counts
    // The missing character is taken from the destination's name, since a compressed source name
    // ends in '_'. withoutValue gives both branches the same type, Result<>.
    const Result<> written =
        entry.compressed()
            ? compressFile(product, target, missingCharFor(QFileInfo(diskPath(entry.destination)).fileName())).withoutValue()
            : copyFile(product, target);
    if (!written)
        return written.failure();
    return std::optional<QString>();
}

// Adds the code by which the caller tells a failed write from a refused folder and picks its exit
// status; the helpers' own failures carry only a reason.
Failure writeFailure(const Failure& failure) { return Failure{failure.reason, int(BuildFailure::WriteFailed)}; }

// Writes every disk into `work`.
Result<Built> writeDisks(const Layout& layout, const QString& productDir, const QByteArray& script, const QString& work)
{
    Built built;
    const auto disk = [&](int n) { return QStringLiteral("%1/disk%2").arg(work).arg(n); };
    // Disks without entries are made too: with entries on disks 1 and 3 alone, disk2 holds just
    // its marker.
    for (int n = 1; n <= layout.diskCount(); ++n) {
        if (!QDir().mkpath(disk(n)))
            return writeFailure({"cannot create " + disk(n)});
        if (n >= 2) {
            const Result<> marker = writeFile(QStringLiteral("%1/%2").arg(disk(n)).arg(n),
                                              QStringLiteral("Corvane setup disk %1\r\n").arg(n).toLatin1());
            if (!marker)
                return writeFailure(marker.failure());
        }
    }
    // The script goes out as the bytes that were read, not rebuilt from the parsed form.
    if (const Result<> written = writeFile(disk(1) + "/install.inf", script); !written)
        return writeFailure(written.failure());
    for (const CopyEntry& entry : layout.entries) {
        const Result<std::optional<QString>> written = writeEntry(entry, productDir, disk(entry.disk));
        if (!written)
            return writeFailure(written.failure());
        if (written.value())
            built.skipped << *written.value();
        else
            ++built.files;
    }
    return built;
}

// Puts the disks written into `work` in place of every earlier diskN folder.
Result<> replaceDisks(const QString& outDir, const QString& work)
{
    const QDir out(outDir);
    // Hidden entries are listed so that work folders of earlier runs, whose names begin with a
    // full stop, go as well. The current one is spared by comparing absolute paths, as `work` may
    // be spelled relative.
    for (const QFileInfo& entry : out.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        if (entry.absoluteFilePath() != QFileInfo(work).absoluteFilePath() && !QDir(entry.absoluteFilePath()).removeRecursively())
            return writeFailure({"cannot remove " + entry.absoluteFilePath()});
    // The old folders have to be gone by now, because rename needs a free name. Being inside
    // outDir, the work folder is on the same file system, so the files need not be copied.
    for (const QString& disk : QDir(work).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!QDir().rename(work + '/' + disk, outDir + '/' + disk))
            return writeFailure({"cannot move " + disk + " into " + outDir});
    return {};
}

} // namespace

Result<> checkOutputFolder(const QString& outDir, const QString& productDir)
{
    const auto refused = [](const QString& why) { return Failure{why, int(BuildFailure::Refused)}; };
    const QString out = QFileInfo(outDir).absoluteFilePath();
    const QString product = QFileInfo(productDir).canonicalFilePath();
    const QFileInfo info(out);
    // canonicalFilePath is empty for a path that does not exist, so a new folder is resolved
    // through its parent. With /t/link leading to /srv/prod, /t/link/new becomes /srv/prod/new and
    // is found inside the product folder.
    const QString resolved = info.exists() ? info.canonicalFilePath() : QFileInfo(info.absolutePath()).canonicalFilePath() + '/' + info.fileName();
    if (isSameOrInside(resolved, product))
        return refused("the output folder " + outDir + " is the product folder or lies inside it");
    if (!info.exists())
        return {};
    if (!info.isDir() || info.isSymLink())
        return refused("the output " + outDir + " is not a folder");
    // The scan below would not catch each such case: a product folder named /srv/disk1 looks like
    // one of mkdist's own and would be deleted when /srv is the output.
    if (isSameOrInside(product, resolved))
        return refused("the output folder " + outDir + " holds the product folder");
    QStringList others;
    for (const QFileInfo& entry : QDir(out).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        if (!isOwnEntry(entry))
            others << entry.fileName();
    if (others.isEmpty())
        return {};
    return refused("the output folder " + outDir + " holds " + others.mid(0, 5).join(", ") +
                   (others.size() > 5 ? ", ..." : "") +
                   ", which mkdist did not write: give an empty folder, or one holding only the diskN folders of mkdist");
}

Result<Built> buildDistribution(const Layout& layout, const QString& productDir, const QByteArray& script,
                                const QString& outDir)
{
    if (const Result<> accepted = checkOutputFolder(outDir, productDir); !accepted)
        return accepted.failure();
    if (!QDir().mkpath(outDir))
        return writeFailure({"cannot create " + outDir});
    // The name starts with kWorkFolder so that isOwnEntry knows it again. The destructor removes
    // the folder on each return from here on, along with any disks still in it.
    QTemporaryDir work(outDir + '/' + kWorkFolder + "XXXXXX");
    if (!work.isValid())
        return writeFailure({"cannot write into " + outDir});
    const Result<Built> built = writeDisks(layout, productDir, script, work.path());
    if (!built)
        return built;
    if (const Result<> replaced = replaceDisks(outDir, work.path()); !replaced)
        return replaced.failure();
    return built;
}

} // namespace corv::mkdist
