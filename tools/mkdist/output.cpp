#include "tools/mkdist/output.h"

#include "platform/lz/lz.h"
#include "script/script.h"
#include "tools/mkdist/names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace corv::mkdist {

namespace {

const QString kWorkFolder = ".mkdist-"; // where a build writes before its disks replace the old ones

bool isOwnEntry(const QFileInfo& entry)
{
    static const QRegularExpression disk("^disk[1-9][0-9]*$");
    if (entry.isSymLink() || !entry.isDir())
        return false;
    return disk.match(entry.fileName()).hasMatch() || entry.fileName().startsWith(kWorkFolder);
}

bool isSameOrInside(const QString& path, const QString& folder)
{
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

bool copyFile(const QString& from, const QString& to, QString& error)
{
    if (QFile::copy(from, to))
        return true;
    error = QStringLiteral("cannot copy %1 to %2").arg(from, to);
    return false;
}

bool writeFile(const QString& path, const QByteArray& bytes, QString& error)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush())
        return true;
    error = QStringLiteral("cannot write %1").arg(path);
    return false;
}

// Writes one entry's file onto its disk; false with `error` on an I/O
// error, true with `skipped` set when a forced build cannot write it.
bool writeEntry(const CopyEntry& entry, const QString& productDir, const QString& diskDir, QString& skipped,
                QString& error)
{
    const QString product = entry.hasComma ? findProductFile(productDir, entry.destination) : QString();
    if (!entry.hasComma || !isNameInsideFolder(entry.source) || product.isEmpty()) {
        skipped = QStringLiteral("[%1] %2 (line %3) not written: %4")
                      .arg(entry.section, listKey(entry.number))
                      .arg(entry.line)
                      .arg(!entry.hasComma ? "it names no product file"
                           : product.isEmpty() ? "its product file is missing"
                                               : "its source names no file inside the disk");
        return true;
    }
    const QString target = diskDir + '/' + diskPath(entry.source);
    if (!QDir().mkpath(QFileInfo(target).path())) {
        error = QStringLiteral("cannot create the folder of %1").arg(target);
        return false;
    }
    QFile::remove(target); // an entry written twice onto one disk: the later one counts
    if (!entry.compressed())
        return copyFile(product, target, error);
    const auto written = compressFile(product, target, missingCharFor(QFileInfo(diskPath(entry.destination)).fileName()));
    error = written.error();
    return written.ok();
}

// Writes every disk into `work`; false with `result.error` on an I/O error.
bool writeDisks(const Layout& layout, const QString& productDir, const QByteArray& script, const QString& work,
                BuildResult& result)
{
    QString error;
    const auto disk = [&](int n) { return QStringLiteral("%1/disk%2").arg(work).arg(n); };
    for (int n = 1; n <= layout.diskCount(); ++n) {
        if (!QDir().mkpath(disk(n))) {
            result.error = "cannot create " + disk(n);
            return false;
        }
        if (n >= 2 && !writeFile(QStringLiteral("%1/%2").arg(disk(n)).arg(n),
                                 QStringLiteral("Corvane setup disk %1\r\n").arg(n).toLatin1(), error)) {
            result.error = error;
            return false;
        }
    }
    if (!writeFile(disk(1) + "/install.inf", script, error)) {
        result.error = error;
        return false;
    }
    for (const CopyEntry& entry : layout.entries) {
        QString skipped;
        if (!writeEntry(entry, productDir, disk(entry.disk), skipped, error)) {
            result.error = error;
            return false;
        }
        if (skipped.isEmpty())
            ++result.files;
        else
            result.skipped << skipped;
    }
    return true;
}

// Puts the disks written into `work` in place of every earlier diskN folder.
bool replaceDisks(const QString& outDir, const QString& work, BuildResult& result)
{
    const QDir out(outDir);
    for (const QFileInfo& entry : out.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        if (entry.absoluteFilePath() != QFileInfo(work).absoluteFilePath() && !QDir(entry.absoluteFilePath()).removeRecursively()) {
            result.error = "cannot remove " + entry.absoluteFilePath();
            return false;
        }
    for (const QString& disk : QDir(work).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!QDir().rename(work + '/' + disk, outDir + '/' + disk)) {
            result.error = "cannot move " + disk + " into " + outDir;
            return false;
        }
    return true;
}

} // namespace

QString outputFolderRefusal(const QString& outDir, const QString& productDir)
{
    const QString out = QFileInfo(outDir).absoluteFilePath();
    const QString product = QFileInfo(productDir).canonicalFilePath();
    const QFileInfo info(out);
    const QString resolved = info.exists() ? info.canonicalFilePath() : QFileInfo(info.absolutePath()).canonicalFilePath() + '/' + info.fileName();
    if (isSameOrInside(resolved, product))
        return "the output folder " + outDir + " is the product folder or lies inside it";
    if (!info.exists())
        return {};
    if (!info.isDir() || info.isSymLink())
        return "the output " + outDir + " is not a folder";
    if (isSameOrInside(product, resolved))
        return "the output folder " + outDir + " holds the product folder";
    QStringList others;
    for (const QFileInfo& entry : QDir(out).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        if (!isOwnEntry(entry))
            others << entry.fileName();
    if (others.isEmpty())
        return {};
    return "the output folder " + outDir + " holds " + others.mid(0, 5).join(", ") + (others.size() > 5 ? ", ..." : "") +
           ", which mkdist did not write: give an empty folder, or one holding only the diskN folders of mkdist";
}

BuildResult buildDistribution(const Layout& layout, const QString& productDir, const QByteArray& script,
                              const QString& outDir)
{
    BuildResult result;
    if (const QString refusal = outputFolderRefusal(outDir, productDir); !refusal.isEmpty()) {
        result.error = refusal;
        result.refused = true;
        return result;
    }
    if (!QDir().mkpath(outDir)) {
        result.error = "cannot create " + outDir;
        return result;
    }
    QTemporaryDir work(outDir + '/' + kWorkFolder + "XXXXXX");
    if (!work.isValid()) {
        result.error = "cannot write into " + outDir;
        return result;
    }
    if (!writeDisks(layout, productDir, script, work.path(), result) || !replaceDisks(outDir, work.path(), result))
        result.files = 0;
    return result;
}

} // namespace corv::mkdist
