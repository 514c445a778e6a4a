/*
 * Undoes one recorded installation in a fixed order: files, then directories, then the program
 * group, each list walked backwards. A step first looks whether this run or an earlier one already
 * did it, then compares the present state with the record, and either keeps what changed or acts.
 * Each act is framed in the journal by an intent before it and a done after it. A step that fails
 * is counted in the report and the remaining steps still run; the status is drawn from those
 * counts at the end.
 */
#include "record/uninstall.h"

#include "platform/base/errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/replacefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corv {

UninstallStatus UninstallReport::status() const
{
    // A failure outranks kept items: one failure and three kept files give Failed.
    if (failures > 0)
        return UninstallStatus::Failed;
    return kept > 0 ? UninstallStatus::KeptSome : UninstallStatus::Done;
}

namespace {

// Reads errno, so it has to be called before another system call can overwrite it.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Puts the bytes of `kept` back at `target` by the one write protocol, so
// that the target is whole at every moment.
Result<> putBack(const QString& kept, const QString& target, int mode)
{
    QFile source(kept);
    if (!source.open(QIODevice::ReadOnly))
        return Failure{"the kept copy " + kept + " cannot be read"};
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type:
    // 0100644 becomes 0644.
    ReplacingFile copy(target, ReplacingFile::Options{.mode = mode_t(mode & 07777)});
    if (!copy.isOpen())
        return Failure{copy.error()};
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 16);
        // An empty read before the end of the source and a write shorter than the chunk both count
        // as failures, and both return before commit() is reached.
        if (chunk.isEmpty() || ::write(copy.fd(), chunk.constData(), size_t(chunk.size())) != chunk.size())
            return Failure{"cannot write " + target + ": " + systemError()};
    }
    if (!copy.commit())
        return Failure{copy.error()};
    return {};
}

class Uninstaller {
public:
    Uninstaller(const Installation& in, const QList<Installation>& all, GroupControl& groups)
        : in_(in), all_(all), groups_(groups)
    {
    }

    UninstallReport run()
    {
        // The journal has to open before anything is touched; without it nothing is undone.
        if (const Result<> opened = journal_.open(in_.folder + "/uninstall.jsonl"); !opened) {
            fail(opened.error());
            return report_;
        }
        journal_.append({{"op", "begin"}, {"date", nowUtc()}});
        // Files go before directories, because a directory can be removed only once it is empty.
        for (auto it = in_.files.rbegin(); it != in_.files.rend(); ++it)
            guarded(it->path, [&] { undoFile(*it); });
        // In reverse, a folder recorded after its parent is removed before it: C:\A, C:\A\B is
        // undone as C:\A\B, C:\A.
        for (auto it = in_.directories.rbegin(); it != in_.directories.rend(); ++it)
            guarded(*it, [&] { undoDirectory(*it); });
        undoGroups();
        if (report_.changes == 0 && in_.uninstallEnded)
            report_.lines << "nothing changed: installation " + in_.id + " was uninstalled before";
        // What was put back reaches the disk before the journal says so.
        if (const QString unsynced = syncWrittenFiles(); !unsynced.isEmpty())
            fail("the files put back may not be on the disk: " + unsynced);
        // The status is worked out here, after the sync above, so that a failed sync is journalled
        // as Failed too.
        journal_.append({{"op", "end"}, {"status", int(report_.status())}});
        journal_.sync();
        return report_;
    }

private:
    template <class F> void guarded(const QString& what, F&& step)
    {
        // A RuntimeError ends only the step that raised it and becomes a failure line, so one bad
        // path does not stop the rest.
        try {
            step();
        } catch (const RuntimeError& e) {
            fail(what + ": " + e.text() + (e.detail().isEmpty() ? "" : " (" + e.detail() + ")"));
        }
    }

    bool wasDone(const QString& act, const QString& path) const
    {
        // The key is the act, a blank and the path, such as "remove C:\A.TXT". in_ is constant and
        // knows earlier runs only; doneNow_ adds this one, so a path recorded twice is undone
        // once.
        return in_.uninstallDone.contains(act + ' ' + path) || doneNow_.contains(act + ' ' + path);
    }
    // Has to be written before the machine is touched; done() follows only once the act succeeded.
    void intent(const QString& act, const QString& path) { journal_.append({{"op", "intent"}, {"act", act}, {"path", path}}); }
    void done(const QString& act, const QString& path, const QString& said)
    {
        journal_.append({{"op", "done"}, {"act", act}, {"path", path}});
        doneNow_ << act + ' ' + path;
        report_.lines << said;
        ++report_.changes;
    }
    void keep(const QString& said)
    {
        report_.lines << "kept " + said;
        ++report_.kept;
    }
    void fail(const QString& said)
    {
        report_.lines << "failed: " + said;
        ++report_.failures;
    }

    void undoFile(const RecordedFile& f)
    {
        // Both acts are checked, since a recorded file may have been undone either by removal or
        // by putting its earlier bytes back.
        if (f.leftAlone || (f.abandoned && !f.replaced) || wasDone("remove", f.path) || wasDone("restore", f.path))
            return;
        const std::optional<QString> host = Machine::instance().find(f.path);
        // Written whole: only the bytes it wrote are undone. Not written
        // whole (the run was killed): whatever stands there is the run's.
        if (f.done && host && sha256OfFile(*host) != f.sha256) {
            // A file that cannot be read ends here as well: its hash comes back empty and so
            // differs from the recorded one.
            keep(f.path + ": it changed since the installation");
            return;
        }
        if (!f.replaced) {
            // A file that is already gone needs no step, and is neither journalled nor counted.
            if (host)
                remove(f.path, *host);
            return;
        }
        // Say installation 1 wrote a file, 2 replaced it with other bytes, and 1 was uninstalled
        // first, which kept the file as changed. Undoing 2 then finds 1's hash on its kept copy
        // and removes the file instead of bringing 1's bytes back.
        if (const Installation* owner = uninstalledOwnerOfKept(f)) {
            if (host)
                remove(f.path, *host, "; its earlier bytes were installation " + owner->id + "'s, which is uninstalled");
            return;
        }
        // A replaced file that has since been deleted is put back too, at the path the machine
        // gives for writing.
        restore(f, host ? *host : Machine::instance().hostPathForWrite(f.path));
    }

    void remove(const QString& path, const QString& host, const QString& note = {})
    {
        intent("remove", path);
        // A file that vanished since the lookup (ENOENT) counts as removed, which lets a repeated
        // run finish.
        if (::unlink(QFile::encodeName(host).constData()) != 0 && errno != ENOENT)
            return fail("cannot remove " + path + ": " + systemError());
        done("remove", path, "removed " + path + note);
    }

    void restore(const RecordedFile& f, const QString& host)
    {
        intent("restore", f.path);
        if (const Result<> put = putBack(in_.folder + '/' + f.kept, host, f.mode); !put)
            return fail("cannot put back " + f.path + ": " + put.error());
        done("restore", f.path, "put back " + f.path + " as it was before the installation");
    }

    // An earlier installation that wrote the bytes this one kept, and is
    // itself uninstalled: those bytes belong to a product already removed.
    const Installation* uninstalledOwnerOfKept(const RecordedFile& f) const
    {
        QString keptSha;
        for (const Installation& other : all_) {
            // Ids are compared as numbers, since as text "10" would come before "9". An uninstall
            // that has merely begun is enough.
            if (other.id.toInt() >= in_.id.toInt() || !other.uninstallBegun)
                continue;
            const RecordedFile* theirs = other.file(f.path);
            if (!theirs || !theirs->done)
                continue;
            // The kept copy is hashed only when a candidate turns up, and the hash is reused for
            // the candidates after it.
            if (keptSha.isEmpty())
                keptSha = sha256OfFile(in_.folder + '/' + f.kept);
            if (keptSha == theirs->sha256)
                return &other;
        }
        return nullptr;
    }

    void undoDirectory(const QString& path)
    {
        if (wasDone("rmdir", path))
            return;
        const std::optional<QString> host = Machine::instance().find(path);
        if (!host)
            return;
        intent("rmdir", path);
        // rmdir() itself refuses a directory that is not empty, so no separate check can go stale
        // between looking and removing.
        if (::rmdir(QFile::encodeName(*host).constData()) == 0)
            return done("rmdir", path, "removed the directory " + path);
        // POSIX allows either code for a directory that still has entries; this is something kept,
        // not a failure.
        if (errno == ENOTEMPTY || errno == EEXIST)
            return keep("the directory " + path + ": it holds other files");
        fail("cannot remove the directory " + path + ": " + systemError());
    }

    void undoGroups()
    {
        const QString& name = in_.group;
        if (name.isEmpty() || (!in_.groupCreated && !in_.groupDeleted))
            return;
        const Result<GroupControl::Items> asked = groups_.items(name);
        if (!asked)
            return fail("the group " + name + ": " + asked.error());
        GroupControl::Items now = *asked;
        bool createdKept = false;
        if (in_.groupCreated && !wasDone("delete-group", name) && now) {
            // Without a known state after the installation there is nothing to compare with, and
            // the group is deleted as it stands.
            if (in_.groupAfterKnown && now != in_.groupAfter) {
                keep("the group " + name + ": it changed since the installation");
                createdKept = true;
            } else {
                intent("delete-group", name);
                if (const Result<> deleted = groups_.deleteGroup(name); !deleted)
                    return fail("cannot delete the group " + name + ": " + deleted.error());
                done("delete-group", name, "deleted the group " + name);
                // The code below must see that the group is gone, or it would take the deleted one
                // for another of the same name.
                now.reset();
            }
        }
        if (!in_.groupDeleted || !in_.groupBefore || wasDone("create-group", name))
            return;
        // Making the old group now would clash with the changed one just kept, so this counts as a
        // second kept item.
        if (createdKept)
            return keep("the group " + name + " of before the installation: not made again over the changed one");
        if (now) {
            // A group equal to the earlier one is already what the undo wants, and nothing is
            // reported.
            if (now != in_.groupBefore)
                keep("the group " + name + ": another one of that name was made since");
            return;
        }
        intent("create-group", name);
        if (const Result<> made = groups_.createGroup(name, *in_.groupBefore); !made)
            return fail("cannot make the group " + name + " again: " + made.error());
        done("create-group", name,
             QString("made the group %1 again, with its %2 item(s)").arg(name).arg(in_.groupBefore->size()));
    }

    // The record, the list and the group control are held by reference and must outlive the run.
    const Installation& in_;
    const QList<Installation>& all_;
    GroupControl& groups_;
    Journal journal_;
    UninstallReport report_;
    QStringList doneNow_;
};

} // namespace

UninstallReport uninstallInstallation(const Installation& installation, const QList<Installation>& all,
                                      GroupControl& groups)
{
    return Uninstaller(installation, all, groups).run();
}

Result<> forgetInstallation(const Installation& installation)
{
    // Comes before the removal, so that a failure here returns with the record folder still in
    // place.
    if (const Result<> kept = keepIdGiven(installation.folder); !kept)
        return kept;
    // A folder that is already missing counts as success, so forgetting twice does no harm.
    if (QFileInfo(installation.folder).isDir() && !QDir(installation.folder).removeRecursively())
        return Failure{"cannot remove " + installation.folder};
    return {};
}

} // namespace corv
