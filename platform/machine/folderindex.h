#pragma once
// The names of the folders of the drives, by their lower case, so that a
// name is matched without regard to case with one hash look-up, and looking
// up n names that are not there does not read the folder n times.
//
// A folder's index is read through a descriptor opened beneath its drive's
// folder, and kept while the folder's stamp stays the same (or, where the
// kernel watches the folder, until it reports a change by someone else).
// Each look-up of the machine checks a folder once: what it found stays good
// until the next look-up begins (see Machine::LookupScope), and beyond while
// the kernel reports nothing (watch.h). The names only guide the
// matching: every file operation then resolves the exact path found in the
// kernel, beneath the drive, so a name changed since the listing cannot
// lead anywhere else.

#include "platform/machine/filestamp.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corv {

struct FolderEntry {
    QString stored;         // the name as it is on disk
    bool symlink = false;   // followed by the kernel, beneath the drive only
    bool regular = false;   // a plain file, as the folder listed it
    bool ambiguous = false; // other names differ from it in case only
};

// The names are kept compactly, as the folder of a large install holds tens
// of thousands: each as a record in one block of bytes (its flags, its
// length, the name as on disk), and a table of the records' offsets, open
// addressing by a hash of the name's lower case. Names that differ in case
// only each have a record; the table leads to the last one written, and
// `exact_` to each by its stored name.
struct FolderIndex {
    quint64 checked = 0;            // the look-up that last looked at the folder
    std::optional<FileStamp> stamp; // of the folder when it was read

    // The entry of `name`, matched without regard to case; of names that
    // differ in case only, the one written as asked wins.
    std::optional<FolderEntry> entry(const QString& name) const;
    // Every name stored, each once, in the order it came.
    QStringList storedNames() const;

    // Forgets every name; gives back what the block holds unused.
    void clear();
    void squeeze();
    // Adds the name `onDisk` (the bytes of the folder's entry), or updates
    // its entry when it is there already; a later name that differs from
    // earlier ones in case only is the one they all lead to. False, and
    // nothing added, when the name cannot be kept: longer than a folder
    // entry can be, or beyond what the block can address.
    bool add(QByteArrayView onDisk, bool symlink, bool regular);

private:
    static constexpr quint32 kNoRecord = ~quint32(0);

    QByteArrayView nameAt(quint32 record) const;
    FolderEntry entryAt(quint32 record, const QString& asked) const;
    // The slot of the table holding the record whose name is `lowered` in
    // lower case, or the empty slot where it would go.
    qsizetype slotOf(QStringView lowered, size_t hash) const;
    void growTable();

    QByteArray records_;           // per name: flags, length, the bytes
    QList<quint32> table_;         // record offsets by hash; kNoRecord: empty
    qsizetype tableCount_ = 0;     // the records in `table_`
    QHash<QString, quint32> exact_; // the names that differ in case only, as stored
};

// The look-ups: startLookup() begins a new one that looks at everything
// again; each call of the machine begins one too (startLookupUnlessScoped),
// except within a LookupScope, which looks again only at what the kernel
// does not watch (watch.h) unless it reported a change since the last one.
quint64 currentLookup();
void startLookup();
// True when what was checked in the look-up `checked` stands in a folder the
// kernel watches: nothing was reported, and nothing forced a look, since.
bool knownSince(quint64 checked);
void startLookupUnlessScoped();
void enterLookupScope();
void leaveLookupScope();

// The index of the folder `key` (its host path), whose open descriptor
// `folderFd` is used to check and read it; `folderFd` < 0: the folder is
// no longer there, and its index goes.
const FolderIndex* folderIndex(const QString& key, int folderFd);
// The index of `key` if this look-up has already checked it.
const FolderIndex* checkedFolderIndex(const QString& key);
// The program itself has made the file `name` in the folder `key`.
void noteCreatedIn(const QString& key, const QString& name);

// An index not looked at in this many look-ups belongs to a folder the run
// has left, and is dropped; keptFolderIndexes() counts those kept.
inline constexpr quint64 kLeftAfter = 256;
qsizetype keptFolderIndexes();

} // namespace corv
