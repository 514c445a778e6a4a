// Writing a record as the run goes: the ids of the installations, the
// journal's lines, and the old bytes of each replaced file kept.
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

namespace {

const QString kLastIdFile = "last-id";

// Writes `id` as the highest id given, by the one write protocol: a reader
// sees the old number or the new one, never a part.
Result<> writeLastId(const QString& root, int id)
{
    ReplacingFile::Options options;
    options.mode = 0600;
    options.durability = Durability::AtCommit;
    ReplacingFile file(root + '/' + kLastIdFile, options);
    const QByteArray bytes = QByteArray::number(id) + '\n';
    // The order matters: commit() is reached only after every byte went out, so a failed open or a
    // short write does not put a partial number in place.
    if (!file.isOpen() || ::write(file.fd(), bytes.constData(), size_t(bytes.size())) != bytes.size() || !file.commit())
        return Failure{"cannot write " + root + '/' + kLastIdFile + ": " +
                       (file.error().isEmpty() ? QString::fromLocal8Bit(std::strerror(errno)) : file.error())};
    return {};
}

// The record folders' ids, in order: folders named by a number above 0.
QList<int> recordIds(const QString& prefix)
{
    QList<int> ids;
    for (const QString& name : QDir(installationsFolder(prefix)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int id = name.toInt(&number);
        // The number has to print back as the same name: 007 reads as 7, but its folder could not
        // be found again from the number.
        if (number && id > 0 && QString::number(id) == name)
            ids.append(id);
    }
    // Sorted as numbers, since by name 10 would come before 9.
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

int highestIdGiven(const QString& prefix)
{
    QFile file(installationsFolder(prefix) + '/' + kLastIdFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool number = false;
    const int id = file.readAll().trimmed().toInt(&number);
    return number && id > 0 ? id : 0;
}

Result<> keepIdGiven(const QString& installationFolder)
{
    const QFileInfo folder(installationFolder);
    const QString root = folder.path();
    // For /p/installations/3 the root is /p/installations and the prefix /p. A folder name that is
    // no number gives 0 and so writes nothing.
    const int id = folder.fileName().toInt();
    if (id <= highestIdGiven(QFileInfo(root).path()))
        return {};
    return writeLastId(root, id);
}

QList<Installation> listInstallations(const QString& prefix)
{
    QList<Installation> out;
    for (const int id : recordIds(prefix))
        out << readInstallation(installationsFolder(prefix) + '/' + QString::number(id));
    return out;
}

std::optional<Installation> findInstallation(const QString& prefix, const QString& id)
{
    // Reads every record. Ids sort by number, so the last one is the newest; other ids compare as
    // text, and 03 does not find 3.
    const QList<Installation> all = listInstallations(prefix);
    if (id == "last")
        return all.isEmpty() ? std::nullopt : std::optional(all.last());
    for (const Installation& in : all)
        if (in.id == id)
            return in;
    return std::nullopt;
}


Result<> RecordWriter::create(const QString& prefix)
{
    const QString root = installationsFolder(prefix);
    if (::mkdir(QFile::encodeName(root).constData(), 0700) != 0 && errno != EEXIST)
        return Failure{"cannot create " + root + ": " + QString::fromLocal8Bit(std::strerror(errno))};
    // An id is never given twice, not even after its record is forgotten:
    // "uninstall 3" in a script or a note must not meet another product.
    const QList<int> ids = recordIds(prefix);
    // Folders 1 and 2 with a last-id of 5 give 6, because the ids up to 5 count as given even
    // without their folders.
    int next = qMax(ids.isEmpty() ? 0 : ids.last(), highestIdGiven(prefix)) + 1;
    for (;; ++next) {
        const QString folder = root + '/' + QString::number(next);
        // mkdir() itself claims the id: when another process made the folder first it fails with
        // EEXIST and the next number is tried.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0) {
            // Noted before the journal exists. If that fails, the folder is still empty, so
            // rmdir() can take it away and leave no record behind.
            if (const Result<> noted = writeLastId(root, next); !noted) {
                ::rmdir(QFile::encodeName(folder).constData());
                return noted;
            }
            return open(folder);
        }
        if (errno != EEXIST)
            return Failure{"cannot create " + folder + ": " + QString::fromLocal8Bit(std::strerror(errno))};
    }
}

Result<> RecordWriter::open(const QString& folder)
{
    folder_ = folder;
    // Numbering goes on after the copies already there: with kept/1 and kept/2 the next is kept/3.
    // A missing folder counts as 0.
    keptCount_ = int(QDir(folder + "/kept").entryList(QDir::Files).size());
    return journal_.open(folder + "/journal.jsonl");
}

namespace {

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A copy of `from` as a new file `to` with `mode`, synced; on any failure
// nothing stays under `to`.
Result<> copyWhole(const QByteArray& from, const QByteArray& to, int mode)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Failure{systemError()};
    // O_EXCL keeps an older copy from being overwritten. The umask may clear bits of the mode, so
    // the journal holds the old file's own mode from lstat().
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
    if (out < 0) {
        // Taken before close(), which may change errno.
        const QString why = systemError();
        ::close(in);
        return Failure{why};
    }
    QString why;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            why = systemError();
            break;
        }
        if (const ssize_t w = ::write(out, buffer, size_t(n)); w != n) {
            why = w < 0 ? systemError() : "No space left on device";
            break;
        }
    }
    if (why.isEmpty() && ::fdatasync(out) != 0)
        why = systemError();
    ::close(in);
    // close() can still report a write error, so it counts too; the first reason found is the one
    // returned.
    if (::close(out) != 0 && why.isEmpty())
        why = systemError();
    if (why.isEmpty())
        return {};
    ::unlink(to.constData());
    return Failure{why};
}

} // namespace

Result<RecordWriter::Kept> RecordWriter::keepOldFile(const QString& hostPath)
{
    const QByteArray from = QFile::encodeName(hostPath);
    struct stat st {};
    // lstat() does not follow links, so a symbolic link, like a folder or device, is refused here.
    if (::lstat(from.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return Failure{"the existing file cannot be read"};
    const int mode = int(st.st_mode & 07777);
    const QString keptFolder = folder_ + "/kept";
    if (::mkdir(QFile::encodeName(keptFolder).constData(), 0700) != 0 && errno != EEXIST)
        return Failure{"its old bytes cannot be kept: " + systemError()};
    for (;;) {
        const QString name = "kept/" + QString::number(++keptCount_);
        const QByteArray to = QFile::encodeName(folder_ + '/' + name);
        // The link shares the old file's data. It holds the old bytes only if the new file takes
        // over the name; writing into the old file in place would change both.
        if (::link(from.constData(), to.constData()) == 0)
            return Kept{name, mode};
        if (errno == EEXIST)
            continue;
        // Another file system, or one without hard links: the bytes are copied.
        if (const Result<> copied = copyWhole(from, to, mode & 0777); !copied)
            return Failure{"its old bytes cannot be kept: " + copied.error()};
        return Kept{name, mode};
    }
}

RecordWriter* RecordWriter::ofThisRun()
{
    // Set up once, at the first call, and the answer holds for the rest of the process. The caller
    // must expect null, which means that the run goes on unrecorded.
    static RecordWriter* writer = [] () -> RecordWriter* {
        const QString folder = qEnvironmentVariable("CORVANE_RECORD");
        static RecordWriter record;
        if (folder.isEmpty())
            return nullptr;
        if (const Result<> opened = record.open(folder); !opened) {
            std::fprintf(stderr, "corv_ins: the installation is not recorded: %s\n", qPrintable(opened.error()));
            return nullptr;
        }
        return &record;
    }();
    return writer;
}

void RecordWriter::destination(const QString& path) { line({{"op", "destination"}, {"path", path}}); }

// The reader lists directories from this line, not from the done line, so a run killed in between
// still names the one it may have made.
void RecordWriter::directoryIntent(const QString& path)
{
    line({{"op", "intent"}, {"act", "mkdir"}, {"path", path}});
}

void RecordWriter::directoryDone(const QString& path) { line({{"op", "done"}, {"act", "mkdir"}, {"path", path}}); }

Result<> RecordWriter::beforeWrite(const QString& path, const QString& host, bool replacing)
{
    // Written ahead or not at all: a change the journal cannot name first
    // could not be undone.
    const Failure unwritten{"the installation record cannot be written (no space?)"};
    if (!replacing) {
        // The QString wrapper is needed: a bare literal would convert to bool and pick that
        // overload, writing true.
        if (!line(JsonLine().add("op", QString("intent")).add("act", QString("create")).add("path", path)))
            return unwritten;
        return {};
    }
    // The copy comes before its line, so that the line can name bytes already there. For a mode of
    // 0644 the line holds 420, its decimal value.
    const Result<Kept> kept = keepOldFile(host);
    if (!kept)
        return kept.failure();
    const bool written = line(JsonLine()
                                  .add("op", QString("intent"))
                                  .add("act", QString("replace"))
                                  .add("path", path)
                                  .add("kept", kept->name)
                                  .add("mode", qint64(kept->mode)));
    if (!written) {
        // No line names this copy, so it goes. Where it is a hard link, only the extra name is
        // removed and the file itself stays.
        QFile::remove(folder_ + '/' + kept->name);
        return unwritten;
    }
    return {};
}

void RecordWriter::written(const QString& path, qint64 size, const QString& sha256, bool replaced)
{
    line(JsonLine()
             .add("op", QString("done"))
             .add("act", QString("write"))
             .add("path", path)
             .add("size", size)
             .add("sha256", sha256)
             .add("replaced", replaced));
}

void RecordWriter::abandoned(const QString& path) { line({{"op", "abandoned"}, {"path", path}}); }

void RecordWriter::leftAlone(const QString& path) { line({{"op", "keep"}, {"path", path}}); }

// The reader knows the acts delete-group and create-group, and goes by the intent alone, without
// waiting for the done line.
void RecordWriter::groupIntent(const QString& act, const QString& group)
{
    line({{"op", "intent"}, {"act", act}, {"group", group}});
}

void RecordWriter::groupDone(const QString& act, const QString& group)
{
    line({{"op", "done"}, {"act", act}, {"group", group}});
}

} // namespace corv
