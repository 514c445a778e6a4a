#include "platform/machine/folderindex.h"

#include "platform/base/errors.h"
#include "platform/machine/watch.h"

#include <QFile>
#include <QVarLengthArray>
#include <algorithm>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corv {

namespace {

quint64 g_lookup = 1;
// The look-up that last looked at everything: what was checked in it or
// since, in a folder the kernel watches, stays good.
quint64 g_lookedAll = 1;

QHash<QString, FolderIndex>& folderIndexes()
{
    static QHash<QString, FolderIndex> indexes;
    return indexes;
}

// A record: its flags, the length of the name, the name's bytes.
enum RecordFlag : uchar { Symlink = 1, Regular = 2, Ambiguous = 4, Ascii = 8 };
constexpr qsizetype kHeader = 2;
constexpr qsizetype kLongestName = 255; // a folder entry's longest name, in bytes
constexpr qsizetype kSmallestTable = 8;

char16_t asciiLower(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + ('a' - 'A')) : c; }

// Every match folds case by QString::toLower(), as the index always did;
// Folded and foldsTo only spare its allocation for plain ASCII, where it
// lowers A-Z alone, one unit for one.

// The lower case of a name, as QString::toLower() makes it.
class Folded {
public:
    explicit Folded(QStringView name)
    {
        for (const QChar c : name) {
            if (c.unicode() >= 0x80) {
                other_ = name.toString().toLower();
                return;
            }
            ascii_.append(asciiLower(c.unicode()));
        }
    }
    // Of the name whose bytes (in the folder) are `onDisk`.
    explicit Folded(QByteArrayView onDisk)
    {
        for (const char c : onDisk) {
            if (uchar(c) >= 0x80) {
                other_ = QString::fromLocal8Bit(onDisk).toLower();
                return;
            }
            ascii_.append(asciiLower(uchar(c)));
        }
    }
    QStringView view() const { return other_.isNull() ? QStringView(ascii_.data(), ascii_.size()) : QStringView(other_); }
    size_t hash() const { return qHash(view()); }

private:
    QVarLengthArray<char16_t, kLongestName + 1> ascii_;
    QString other_; // beyond ASCII
};

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// Whether the name whose bytes are `onDisk` is `lowered` in lower case. The
// ASCII bytes before any other each fold to one unit of their own, so a
// difference among them is a difference of the whole.
bool foldsTo(QByteArrayView onDisk, QStringView lowered)
{
    for (qsizetype i = 0; i < onDisk.size(); ++i) {
        const uchar c = uchar(onDisk[i]);
        if (c >= 0x80)
            return QString::fromLocal8Bit(onDisk).toLower() == lowered;
        if (i >= lowered.size() || lowered[i].unicode() != asciiLower(c))
            return false;
    }
    return onDisk.size() == lowered.size();
}

// False when the folder holds more names than an index can keep.
bool readFolder(int folderFd, FolderIndex& index)
{
    index.clear();
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return true;
    DIR* stream = ::fdopendir(listFd);
    if (!stream) {
        ::close(listFd);
        return true;
    }
    bool kept = true;
    while (const dirent* entry = ::readdir(stream)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        bool link = entry->d_type == DT_LNK;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            const bool known = ::fstatat(listFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            link = known && S_ISLNK(st.st_mode);
            regular = known && S_ISREG(st.st_mode);
        }
        if (!index.add(QByteArrayView(name), link, regular)) {
            kept = false;
            break;
        }
    }
    ::closedir(stream);
    index.squeeze();
    return kept;
}

} // namespace

inline QByteArrayView FolderIndex::nameAt(quint32 record) const
{
    return QByteArrayView(records_.constData() + record + kHeader, uchar(records_.constData()[record + 1]));
}

// Most names are asked as stored: the asked text is shared then, not made again.
FolderEntry FolderIndex::entryAt(quint32 record, const QString& asked) const
{
    const uchar flags = uchar(records_[record]);
    const QByteArrayView onDisk = nameAt(record);
    QString stored;
    if (!(flags & Ascii))
        stored = QString::fromLocal8Bit(onDisk);
    else if (QLatin1StringView(onDisk) == asked)
        stored = asked;
    else
        stored = QLatin1StringView(onDisk).toString();
    return {stored, (flags & Symlink) != 0, (flags & Regular) != 0, (flags & Ambiguous) != 0};
}

qsizetype FolderIndex::slotOf(QStringView lowered, size_t hash) const
{
    const qsizetype mask = table_.size() - 1;
    for (qsizetype slot = qsizetype(hash) & mask;; slot = (slot + 1) & mask)
        if (table_[slot] == kNoRecord || foldsTo(nameAt(table_[slot]), lowered))
            return slot;
}

void FolderIndex::growTable()
{
    const QList<quint32> old = std::exchange(table_, QList<quint32>(qMax(kSmallestTable, 2 * table_.size()), kNoRecord));
    const qsizetype mask = table_.size() - 1;
    for (const quint32 record : old) {
        if (record == kNoRecord)
            continue;
        qsizetype slot = qsizetype(Folded(nameAt(record)).hash()) & mask;
        while (table_[slot] != kNoRecord)
            slot = (slot + 1) & mask;
        table_[slot] = record;
    }
}

void FolderIndex::clear()
{
    records_.clear();
    table_.clear();
    tableCount_ = 0;
    exact_.clear();
}

void FolderIndex::squeeze()
{
    records_.squeeze();
    exact_.squeeze();
}

bool FolderIndex::add(QByteArrayView onDisk, bool symlink, bool regular)
{
    if (onDisk.isEmpty() || onDisk.size() > kLongestName
        || records_.size() + kHeader + onDisk.size() >= qsizetype(kNoRecord))
        return false;
    if ((tableCount_ + 1) * 4 > table_.size() * 3) // at most three quarters full
        growTable();
    const Folded lowered(onDisk);
    const qsizetype slot = slotOf(lowered.view(), lowered.hash());
    const uchar flags = (symlink ? Symlink : 0) | (regular ? Regular : 0) | (isAscii(onDisk) ? Ascii : 0);
    auto update = [&](quint32 record) {
        records_[record] = char((uchar(records_[record]) & Ambiguous) | flags); // the same name: the same bytes
        table_[slot] = record;
    };
    auto append = [&](uchar ambiguous) {
        const auto record = quint32(records_.size());
        records_.append(char(flags | ambiguous)).append(char(onDisk.size())).append(onDisk);
        if (table_[slot] == kNoRecord)
            ++tableCount_;
        table_[slot] = record;
        return record;
    };
    if (table_[slot] == kNoRecord) {
        append(0);
        return true;
    }
    const quint32 known = table_[slot];
    if (nameAt(known) == onDisk) {
        update(known);
        return true;
    }
    records_[known] = char(uchar(records_[known]) | Ambiguous);
    exact_.insert(QString::fromLocal8Bit(nameAt(known)), known);
    const QString stored = QString::fromLocal8Bit(onDisk);
    if (const auto same = exact_.constFind(stored); same != exact_.constEnd())
        update(*same);
    else
        exact_.insert(stored, append(Ambiguous));
    return true;
}

std::optional<FolderEntry> FolderIndex::entry(const QString& name) const
{
    if (table_.isEmpty())
        return std::nullopt;
    const Folded lowered(QStringView{name});
    const quint32 record = table_[slotOf(lowered.view(), lowered.hash())];
    if (record == kNoRecord)
        return std::nullopt;
    if (uchar(records_[record]) & Ambiguous)
        if (const auto same = exact_.constFind(name); same != exact_.constEnd())
            return entryAt(*same, name);
    return entryAt(record, name);
}

QStringList FolderIndex::storedNames() const
{
    QStringList names;
    for (qsizetype record = 0; record < records_.size(); record += kHeader + uchar(records_[record + 1]))
        names << QString::fromLocal8Bit(nameAt(quint32(record)));
    return names;
}

quint64 currentLookup() { return g_lookup; }
void startLookup()
{
    g_lookedAll = ++g_lookup;
    // What was reported so far says which folders are read again, not
    // only stat'ed: the machine's own change that called for this look too.
    MachineWatch::instance().quiet();
}
bool knownSince(quint64 checked) { return checked >= g_lookedAll; }

namespace {

int g_scopeDepth = 0;

// Drops the indexes of the folders the run has left (an earlier disk's, a
// section's copied before): those not looked at in kLeftAfter look-ups. A
// folder the run comes back to is read again. Only between look-ups, when
// no caller holds an index.
void forgetLeftFolders()
{
    if (g_lookup % kLeftAfter != 0)
        return;
    folderIndexes().removeIf([](const auto& it) { return it.value().checked + kLeftAfter < g_lookup; });
}

// A new look-up: what the kernel reported since the last one says whether
// everything is looked at again.
void beginLookup()
{
    ++g_lookup;
    if (!MachineWatch::instance().quiet())
        g_lookedAll = g_lookup;
    forgetLeftFolders();
}

} // namespace

void startLookupUnlessScoped()
{
    if (g_scopeDepth == 0)
        beginLookup();
}

void enterLookupScope()
{
    if (g_scopeDepth++ == 0)
        beginLookup();
}

qsizetype keptFolderIndexes() { return folderIndexes().size(); }

void leaveLookupScope() { --g_scopeDepth; }

const FolderIndex* checkedFolderIndex(const QString& key)
{
    const auto known = folderIndexes().find(key);
    if (known == folderIndexes().end())
        return nullptr;
    if (known->checked == g_lookup)
        return &*known;
    // Nothing reported since it was checked: it stands without a look.
    if (knownSince(known->checked) && MachineWatch::instance().watches(key)) {
        known->checked = g_lookup;
        return &*known;
    }
    return nullptr;
}

const FolderIndex* folderIndex(const QString& key, int folderFd)
{
    if (const FolderIndex* checked = checkedFolderIndex(key))
        return checked;
    std::optional<FileStamp> now = folderFd >= 0 ? FileStamp::ofDescriptor(folderFd) : std::nullopt;
    if (!now || !now->isFolder()) {
        folderIndexes().remove(key);
        return nullptr;
    }
    MachineWatch& watch = MachineWatch::instance();
    const bool wasWatched = watch.watches(key, now->device(), now->inode());
    const bool watched = wasWatched || watch.watch(key, folderFd, now->device(), now->inode());
    if (watched && !wasWatched)
        now = FileStamp::ofDescriptor(folderFd); // taken again under the watch
    if (!now || !now->isFolder()) {
        folderIndexes().remove(key);
        return nullptr;
    }
    FolderIndex& index = folderIndexes()[key];
    index.checked = g_lookup;
    // A watched folder is read again only when others changed it: a stamp
    // moved by the program's own files alone says nothing new.
    const bool stale = watched ? watch.takeChanged(key) || !index.stamp : !now->unchangedSince(index.stamp);
    index.stamp = now;
    if (stale && !readFolder(folderFd, index)) {
        folderIndexes().remove(key);
        raise(ErrOverflow, key + ": too many names in the folder");
    }
    return &index;
}

void noteCreatedIn(const QString& key, const QString& name)
{
    // An index not looked at in this look-up may miss what others did since:
    // patched and trusted, it would hide that for good. It is read again.
    if (!checkedFolderIndex(key)) {
        folderIndexes().remove(key);
        return;
    }
    auto it = folderIndexes().find(key);
    MachineWatch& watch = MachineWatch::instance();
    const QByteArray onDisk = QFile::encodeName(name);
    std::optional<FileStamp> stamp = it->stamp;
    if (watch.watches(key)) {
        // Its events are the program's own; anyone else's are still reported.
        watch.expectOwn(key, onDisk);
    } else {
        // The program's own write is known whatever the clock says; only a
        // foreign change since this look-up read the folder, in the same
        // tick, could go unseen.
        stamp = FileStamp::afterOwnChange(key);
        if (!stamp) {
            startLookup(); // the folder is read again, even within a scope
            return;
        }
    }
    // A name the folder would list otherwise, or could not list, is read
    // back from the folder instead.
    if (QFile::decodeName(onDisk) != name || !it->add(onDisk, false, true)) {
        folderIndexes().erase(it);
        return;
    }
    it->stamp = stamp;
}

} // namespace corv
