#include "platform/machine/folderindex.h"

#include "platform/machine/watch.h"

#include <QFile>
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

void readFolder(int folderFd, FolderIndex& index)
{
    index.names.clear();
    index.exact.clear();
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* stream = ::fdopendir(listFd);
    if (!stream) {
        ::close(listFd);
        return;
    }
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
        const QString stored = QFile::decodeName(name);
        const QString key = stored.toLower();
        const auto earlier = index.names.find(key);
        const FolderEntry found{stored, link, regular, earlier != index.names.end()};
        if (earlier != index.names.end()) {
            earlier->ambiguous = true;
            index.exact.insert(earlier->stored, *earlier);
            index.exact.insert(stored, found);
        }
        index.names.insert(key, found);
    }
    ::closedir(stream);
}

} // namespace

std::optional<FolderEntry> FolderIndex::entry(const QString& name) const
{
    const auto it = names.constFind(name.toLower());
    if (it == names.constEnd())
        return std::nullopt;
    if (it->ambiguous)
        if (const auto same = exact.constFind(name); same != exact.constEnd())
            return *same;
    return *it;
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
    if (stale)
        readFolder(folderFd, index);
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
    std::optional<FileStamp> stamp = it->stamp;
    if (watch.watches(key)) {
        // Its events are the program's own; anyone else's are still reported.
        watch.expectOwn(key, QFile::encodeName(name));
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
    const QString lower = name.toLower(); // shares the name's text when it is in lower case
    const auto known = it->names.find(lower);
    const FolderEntry created{name, false, true, known != it->names.end() && (known->ambiguous || known->stored != name)};
    if (created.ambiguous) {
        known->ambiguous = true;
        it->exact.insert(known->stored, *known);
        it->exact.insert(name, created);
    }
    it->names.insert(lower, created);
    it->stamp = stamp;
}

} // namespace corv
