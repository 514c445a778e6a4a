#include "platform/machine/watch.h"

#include "platform/base/log.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace corv {

namespace {

// Entries made, removed or renamed; a file written or its attributes
// changed (the script, drives.ini edited in place); the folder removed or
// moved.
constexpr quint32 kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY |
                             IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// What making a name shows.
constexpr quint32 kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// What writing a file shows: for an unnamed file of the program's, nothing
// anyone else can see.
constexpr quint32 kContentEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;

// File systems whose changes by others (another client, a user-space
// server) the kernel never hears of: linux/magic.h and the file systems'
// own headers.
struct Remote {
    quint32 type;
    const char* name;
};
constexpr Remote kRemote[] = {
    {0x6969, "NFS"},           {0x65735546, "FUSE"},      {0x01021997, "9p"},
    {0xFF534D42, "CIFS"},      {0xFE534D42, "SMB2"},      {0x517B, "SMB"},
    {0x73757245, "Coda"},      {0x5346414F, "AFS"},       {0x6B414653, "AFS"},
    {0x00C36400, "Ceph"},      {0x564C, "NCP"},           {0x01161970, "GFS2"},
    {0x7461636F, "OCFS2"},     {0x13661366, "OrangeFS"},  {0x786F4256, "VirtualBox shared folder"},
    {0x47504653, "GPFS"},      {0x0BD00BD0, "Lustre"},    {0x19830326, "FhGFS"},
};

struct Watched {
    int wd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    quint64 state = 0; // moves on at each change by others
};

quint64 g_nextState = 1;

struct WatchState {
    QHash<QString, Watched> byKey;
    QHash<int, QStringList> keysOf;      // wd -> the keys it watches
    QHash<int, MachineWatch::Scope> scopeOf;
    QSet<QPair<int, QByteArray>> expected; // own names, until the next quiet()
    QSet<QString> refused;                 // "key dev ino" whose file system cannot be watched
    QSet<QString> changed;                 // keys changed by others since their last takeChanged()
};

WatchState& state()
{
    static WatchState s;
    return s;
}

QString refusalKey(const QString& key, dev_t device, ino_t inode)
{
    return key + '\n' + QString::number(device) + ' ' + QString::number(inode);
}

void forgetWd(int wd)
{
    WatchState& s = state();
    for (const QString& key : s.keysOf.take(wd))
        s.byKey.remove(key);
    s.scopeOf.remove(wd);
}

// The key no longer names what its watch watches; a watch that names
// nothing more is given up.
void detachKey(int inotifyFd, const QString& key)
{
    WatchState& s = state();
    const auto it = s.byKey.find(key);
    if (it == s.byKey.end())
        return;
    const int wd = it->wd;
    s.byKey.erase(it);
    QStringList& keys = s.keysOf[wd];
    keys.removeAll(key);
    if (keys.isEmpty()) {
        s.keysOf.remove(wd);
        s.scopeOf.remove(wd);
        ::inotify_rm_watch(inotifyFd, wd);
    }
}

} // namespace

bool isUnnamedFileName(const QByteArray& name)
{
    if (name.size() < 2 || name[0] != '#')
        return false;
    for (qsizetype i = 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

bool reportsAllChanges(int fd, QString& why)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) {
        why = QString("its file system cannot be asked (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    for (const Remote& remote : kRemote)
        if (quint32(fs.f_type) == remote.type) {
            why = QString("it is on %1, whose changes by others the kernel does not report").arg(remote.name);
            return false;
        }
    return true;
}

MachineWatch& MachineWatch::instance()
{
    static MachineWatch watch;
    return watch;
}

namespace {

// A reason found before the log was opened waits for it.
QStringList& unloggedReasons()
{
    static QStringList reasons;
    return reasons;
}

void logReasons()
{
    if (unloggedReasons().isEmpty() || !Log::isOpen())
        return;
    for (const QString& why : std::exchange(unloggedReasons(), {}))
        Log::write("the machine looks at its files at every access: " + why);
}

} // namespace

void MachineWatch::refuse(const QString& why)
{
    unloggedReasons() << why;
    logReasons();
}

bool MachineWatch::ensureInstance()
{
    if (fd_ >= 0)
        return true;
    if (unavailable_)
        return false;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        unavailable_ = true;
        refuse(QString("no change notification can be had (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

bool MachineWatch::watches(const QString& key, dev_t device, ino_t inode) const
{
    const auto it = state().byKey.constFind(key);
    return it != state().byKey.constEnd() && it->device == device && it->inode == inode;
}

bool MachineWatch::watches(const QString& key) const { return fd_ >= 0 && state().byKey.contains(key); }

bool MachineWatch::watch(const QString& key, int fd, dev_t device, ino_t inode, Scope scope)
{
    WatchState& s = state();
    if (watches(key, device, inode))
        return true;
    detachKey(fd_, key);
    if (!ensureInstance() || s.refused.contains(refusalKey(key, device, inode)))
        return false;
    QString why;
    if (!reportsAllChanges(fd, why)) {
        s.refused.insert(refusalKey(key, device, inode));
        refuse("the folder " + key + ": " + why);
        return false;
    }
    // The held object itself, whatever its name leads to now.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const int wd = ::inotify_add_watch(fd_, self.constData(), kWatched);
    if (wd < 0) {
        s.refused.insert(refusalKey(key, device, inode));
        refuse("the folder " + key + " cannot be watched (" + QString::fromLocal8Bit(std::strerror(errno)) + ")");
        return false;
    }
    s.byKey.insert(key, Watched{wd, device, inode, g_nextState++});
    s.changed.insert(key); // what was known of it before the watch is read again
    QStringList& keys = s.keysOf[wd];
    if (!keys.contains(key))
        keys << key;
    // A folder watched for all its entries is watched so for every key.
    if (!s.scopeOf.contains(wd) || scope == Scope::Folder)
        s.scopeOf.insert(wd, scope);
    return true;
}

std::optional<quint64> MachineWatch::stateOf(const QString& key) const
{
    const auto it = state().byKey.constFind(key);
    if (fd_ < 0 || it == state().byKey.constEnd())
        return std::nullopt;
    return it->state;
}

bool MachineWatch::takeChanged(const QString& key) { return state().changed.remove(key) || !watches(key); }

void MachineWatch::expectOwn(const QString& key, const QByteArray& name)
{
    const auto it = state().byKey.constFind(key);
    if (it != state().byKey.constEnd())
        state().expected.insert(qMakePair(it->wd, name));
}

bool MachineWatch::quiet()
{
    logReasons();
    if (!ensureInstance())
        return false;
    WatchState& s = state();
    bool changed = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // EAGAIN: nothing more was reported
        for (const char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true;
                for (auto it = s.byKey.begin(); it != s.byKey.end(); ++it) {
                    s.changed.insert(it.key());
                    it->state = g_nextState++;
                }
                continue;
            }
            if (event->mask & IN_IGNORED) {
                // The folder went, or its file system did: looked at again,
                // and watched again if it is there.
                if (s.keysOf.contains(event->wd))
                    changed = true;
                forgetWd(event->wd);
                continue;
            }
            if (!s.keysOf.contains(event->wd))
                continue; // a watch given up since
            const auto markChanged = [&] {
                changed = true;
                for (const QString& key : s.keysOf.value(event->wd)) {
                    s.changed.insert(key);
                    s.byKey[key].state = g_nextState++;
                }
            };
            if (event->len == 0) {
                markChanged(); // the folder itself was removed, moved or changed
                continue;
            }
            const QByteArray name(event->name); // NUL-padded
            // In the prefix, drives.ini, and the folders (drive C:'s among them).
            if (s.scopeOf.value(event->wd) == Scope::DrivesIni) {
                changed = changed || name == "drives.ini" || (event->mask & IN_ISDIR);
                continue;
            }
            if (s.expected.contains(qMakePair(event->wd, name)))
                continue;
            if ((event->mask & kContentEvents) && !(event->mask & kNameEvents) && isUnnamedFileName(name))
                continue;
            markChanged();
        }
        // A short read drained the queue: what comes after is for the next look-up.
        if (std::size_t(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer)
            break;
    }
    s.expected.clear();
    if (changed)
        ++changes_;
    return !changed;
}

} // namespace corv
