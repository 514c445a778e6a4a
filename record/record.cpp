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

const RecordedFile* Installation::file(const QString& path) const
{
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        if (it->path.compare(path, Qt::CaseInsensitive) == 0)
            return &*it;
    return nullptr;
}

QString installationsFolder(const QString& prefix) { return prefix + "/installations"; }

namespace {

std::optional<QList<GroupItem>> groupFrom(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    return itemsFromJson(value.toArray());
}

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
    in.groupBeforeKnown = o.contains("group_before");
    in.groupBefore = groupFrom(o["group_before"]);
    in.unattended = o["unattended"].toObject();
}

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
            f.replaced = true;
            f.kept = o["kept"].toString();
            f.mode = o["mode"].toInt();
        }
        f.done = f.abandoned = f.leftAlone = false;
    } else if (op == "done" && act == "write") {
        RecordedFile& f = fileEntry(in, path);
        f.done = true;
        f.size = qint64(o["size"].toDouble());
        f.sha256 = o["sha256"].toString();
    } else if (op == "abandoned") {
        fileEntry(in, path).abandoned = true;
    } else if (op == "keep") {
        RecordedFile& f = fileEntry(in, path);
        if (!f.done && !f.replaced)
            f.leftAlone = true;
    } else if (op == "intent" && act == "delete-group")
        in.groupDeleted = true;
    else if (op == "intent" && act == "create-group")
        in.groupCreated = true;
    else if (op == "group_after") {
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
        if (number && id > 0 && QString::number(id) == name)
            ids.append(id);
    }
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
    const QList<Installation> all = listInstallations(prefix);
    if (id == "last")
        return all.isEmpty() ? std::nullopt : std::optional(all.last());
    for (const Installation& in : all)
        if (in.id == id)
            return in;
    return std::nullopt;
}

Sha256::Sha256() : context_(EVP_MD_CTX_new())
{
    ok_ = context_ && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::add(const void* bytes, std::size_t size)
{
    ok_ = ok_ && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes, size) == 1;
    size_ += qint64(size);
}

QString Sha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length) != 1)
        return {};
    ok_ = false;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

QString sha256OfFile(const QString& hostPath, qint64* size)
{
    const int fd = ::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    Sha256 hash;
    static thread_local char buffer[1 << 16];
    bool ok = true;
    for (ssize_t n; ok && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        ok = n > 0;
        if (ok)
            hash.add(buffer, std::size_t(n));
    }
    ::close(fd);
    if (!ok)
        return {};
    if (size)
        *size = hash.size();
    return hash.hex();
}

QString nowUtc() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

Result<> RecordWriter::create(const QString& prefix)
{
    const QString root = installationsFolder(prefix);
    if (::mkdir(QFile::encodeName(root).constData(), 0700) != 0 && errno != EEXIST)
        return Failure{"cannot create " + root + ": " + QString::fromLocal8Bit(std::strerror(errno))};
    // An id is never given twice, not even after its record is forgotten:
    // "uninstall 3" in a script or a note must not meet another product.
    const QList<int> ids = recordIds(prefix);
    int next = qMax(ids.isEmpty() ? 0 : ids.last(), highestIdGiven(prefix)) + 1;
    for (;; ++next) {
        const QString folder = root + '/' + QString::number(next);
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0) {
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
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
    if (out < 0) {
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
    if (::lstat(from.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return Failure{"the existing file cannot be read"};
    const int mode = int(st.st_mode & 07777);
    const QString keptFolder = folder_ + "/kept";
    if (::mkdir(QFile::encodeName(keptFolder).constData(), 0700) != 0 && errno != EEXIST)
        return Failure{"its old bytes cannot be kept: " + systemError()};
    for (;;) {
        const QString name = "kept/" + QString::number(++keptCount_);
        const QByteArray to = QFile::encodeName(folder_ + '/' + name);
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
        if (!line(JsonLine().add("op", QString("intent")).add("act", QString("create")).add("path", path)))
            return unwritten;
        return {};
    }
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

void RecordWriter::groupIntent(const QString& act, const QString& group)
{
    line({{"op", "intent"}, {"act", act}, {"group", group}});
}

void RecordWriter::groupDone(const QString& act, const QString& group)
{
    line({{"op", "done"}, {"act", act}, {"group", group}});
}

} // namespace corv
