#pragma once
// The record of one installation, kept under <prefix>/installations/<id>/:
// its journal (journal.jsonl, see docs/RECORD.md), the old bytes of every file
// it replaced (kept/<n>), and the journal of its uninstall (uninstall.jsonl).
// The record lives in the prefix beside drives.ini, outside every drive, so
// the emulated Windows never sees a file it did not have.
//
// The journal is written ahead: an intent line before each change, naming the
// path and where its old bytes are kept, and a done line after it. This file
// holds the model read back from a journal and the writer's side that the
// launcher and the setup program share.

#include "record/journal.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>

namespace corv {

// A Program Manager item, as a group's listing gives it.
struct GroupItem {
    QString commandLine;
    QString name;
    QString iconPath;
    int iconIndex = 0;
    bool operator==(const GroupItem&) const = default;
};
QJsonArray itemsToJson(const QList<GroupItem>& items);
QList<GroupItem> itemsFromJson(const QJsonArray& array);

// A file the run wrote, was about to write, or left alone on request.
struct RecordedFile {
    QString path;        // the Windows path, as the run named it
    bool replaced = false; // an existing file was (to be) replaced
    QString kept;        // its old bytes, relative to the record's folder
    int mode = 0;        // the old file's permission bits
    bool done = false;   // the file was written whole
    bool abandoned = false; // the write failed and changed nothing
    bool leftAlone = false; // the user kept the existing file (No)
    qint64 size = -1;
    QString sha256;      // of the bytes written, hex
};

struct Installation {
    QString id;
    QString folder;      // host path of the record's folder
    QString date;        // ISO 8601, UTC
    QStringList sources; // the distribution's folders
    QString scriptSha256;
    QString destination; // the Windows path the run installed into
    QJsonObject unattended; // the options of an unattended run, else empty
    QString group;       // the script's group name
    std::optional<QList<GroupItem>> groupBefore; // nullopt: no such group
    bool groupBeforeKnown = false;
    bool groupDeleted = false; // DeleteGroup was sent
    bool groupCreated = false; // CreateGroup was sent
    std::optional<QList<GroupItem>> groupAfter;
    bool groupAfterKnown = false;
    QStringList directories; // created (or about to be), in order
    QList<RecordedFile> files; // in order
    bool ended = false;
    std::optional<int> status; // none: the setup program was killed
    QString statusName;
    // Its uninstall: begun, ended, and the steps already done.
    bool uninstallBegun = false;
    bool uninstallEnded = false;
    int uninstallStatus = -1;
    QStringList uninstallDone; // "act path" of every step done

    bool completed() const { return ended && status && *status == 0; }
    QString outcome() const; // "completed (0)", "did not complete", ...
    int filesWritten() const;
    const RecordedFile* file(const QString& path) const; // the last record of it
};

QString installationsFolder(const QString& prefix);
Installation readInstallation(const QString& folder);
// Every record of the prefix, oldest first.
QList<Installation> listInstallations(const QString& prefix);
// The record of `id` ("last" for the newest), or nullopt.
std::optional<Installation> findInstallation(const QString& prefix, const QString& id);
// The highest id ever given in the prefix (its installations folder's
// last-id), 0 before the first. Ids are never given twice.
int highestIdGiven(const QString& prefix);
// Raises last-id to the id of `installationFolder` when it is lower (a
// prefix recorded before last-id was kept), so that forgetting the record
// does not free its id.
Result<> keepIdGiven(const QString& installationFolder);

QString sha256OfFile(const QString& hostPath, qint64* size = nullptr);

// SHA-256 of bytes given piece by piece (OpenSSL's, several times faster
// than Qt's own).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(const void* bytes, std::size_t size);
    QString hex(); // once, at the end
    qint64 size() const { return size_; }

private:
    void* context_;
    bool ok_;
    qint64 size_ = 0;
};
QString nowUtc();

// The writer's side: the journal of one record, opened by the launcher to
// create it and by the setup program to go on with it.
class RecordWriter {
public:
    // Creates a new record folder with the next id.
    Result<> create(const QString& prefix);
    // Opens the journal of an existing record folder.
    Result<> open(const QString& folder);
    QString folder() const { return folder_; }
    QString id() const { return folder_.section('/', -1); }
    bool line(const QJsonObject& line) { return journal_.append(line); }
    bool line(const JsonLine& line) { return journal_.append(line); }
    bool sync() { return journal_.sync(); }

    // Keeps the old bytes of `hostPath` in the record (a hard link, else a
    // copy): their name relative to the folder and the old file's mode. A
    // failure (no space, say) means the file must not be replaced.
    struct Kept {
        QString name;
        int mode = 0;
    };
    Result<Kept> keepOldFile(const QString& hostPath);

    // The steps of a run, each as the journal has it (docs/RECORD.md).
    void destination(const QString& path);
    void directoryIntent(const QString& path);
    void directoryDone(const QString& path);
    // Before a file is written at `path` (host `host`): the intent, and for
    // an existing file (`replacing`) its kept copy. A failure says why the
    // file must not be written (its old bytes cannot be kept, the journal
    // cannot be written).
    Result<> beforeWrite(const QString& path, const QString& host, bool replacing);
    // The file is in place: `size` bytes whose SHA-256 is `sha256` (hex).
    void written(const QString& path, qint64 size, const QString& sha256, bool replaced);
    void abandoned(const QString& path);
    void leftAlone(const QString& path);
    void groupIntent(const QString& act, const QString& group);
    void groupDone(const QString& act, const QString& group);

    // The record this run of the setup program goes on with: the folder that
    // CORVANE_RECORD names (the launcher made it), else none.
    static RecordWriter* ofThisRun();

private:
    QString folder_;
    Journal journal_;
    int keptCount_ = 0;
};

} // namespace corv
