#include "platform/profile/profile.h"

#include "platform/base/errors.h"
#include "platform/profile/ini.h"
#include "platform/machine/filestamp.h"
#include "platform/machine/machine.h"

#include <QHash>
#include <fcntl.h>

namespace corv {

namespace {

// The parse of a profile file, kept while the file is unchanged, so that
// reading n keys costs n look-ups, not n parses; while the machine knows the
// file unchanged (its folder watched, nothing reported), not even a look.
std::optional<IniFile> parsedFile(const QString& key, const QString& file)
{
    struct Entry {
        WatchedFile file;
        IniFile ini;
        std::optional<Machine::FileMark> mark; // taken when it was last read or checked
    };
    static QHash<QString, Entry> cache;
    Entry& entry = cache[key];
    Machine& machine = Machine::instance();
    if (entry.mark && machine.unchangedSince(file, *entry.mark))
        return entry.ini;
    // Taken before the read: a change after it moves the mark on.
    const std::optional<Machine::FileMark> mark = machine.markOf(file);
    entry.mark.reset();
    const Descriptor fd = machine.openExisting(file, O_RDONLY);
    if (!entry.file.refresh(fd.get()))
        return std::nullopt;
    if (entry.file.changed()) {
        // The parse keeps the bytes: without the room readAll() left after them.
        QByteArray bytes = entry.file.takeBytes();
        bytes.squeeze();
        entry.ini = IniFile::parse(bytes);
    }
    entry.mark = mark;
    return entry.ini;
}

// Like Windows, the reader keeps the profile file it read last: when the
// disk that held it has been changed for the next one, its keys still read
// as they were.
std::optional<IniFile> profileFile(const QString& file)
{
    static QString lastPath;
    static std::optional<IniFile> lastFile;
    std::optional<IniFile> ini;
    QString path;
    try {
        path = Machine::instance().parse(file).text().toUpper();
        ini = parsedFile(path, file);
    } catch (const RuntimeError&) {
        // no disk in the drive: read like a missing file
    }
    if (ini) {
        lastPath = path;
        lastFile = ini;
    } else if (path == lastPath) {
        return lastFile;
    }
    return ini;
}

// What the call copies when the key is missing: the default without its
// trailing spaces (a TAB or another blank stays), then without enclosing
// quotes.
QString effectiveDefault(const QString& defaultValue)
{
    qsizetype end = defaultValue.size();
    while (end > 0 && defaultValue[end - 1] == ' ')
        --end;
    return withoutEnclosingQuotes(defaultValue.left(end));
}

// The names, each followed by a NUL.
QString nameList(const QStringList& names)
{
    QString list;
    for (const QString& name : names)
        list += name + QChar(0);
    return list;
}

// Writes `text` at the start of `buffer`, which holds at least `size` characters.
void put(QString& buffer, int size, const QString& text)
{
    if (buffer.size() < size)
        buffer.append(QString(size - buffer.size(), QChar(0)));
    buffer.replace(0, text.size(), text);
}

int copyValue(const QString& value, QString& buffer, int size)
{
    const QString cut = value.left(size - 1);
    put(buffer, size, cut + QChar(0));
    return int(cut.size());
}

int copyList(const QString& list, QString& buffer, int size)
{
    if (size == 1) {
        put(buffer, size, QString(QChar(0)));
        return 0;
    }
    if (!list.isEmpty() && list.size() < size) {
        put(buffer, size, list + QChar(0));
        return int(list.size());
    }
    // Cut, or empty: the names kept still end in two NULs.
    const QString kept = list.left(size - 2);
    put(buffer, size, kept + QChar(0) + QChar(0));
    return int(kept.size());
}

} // namespace

int GetPrivateProfileString(const ProfileName& section, const ProfileName& key, const QString& defaultValue,
                            QString& buffer, int size, const QString& file)
{
    if (size <= 0)
        return 0;
    const std::optional<IniFile> ini = profileFile(file);
    if (!section)
        return copyList(nameList(ini ? ini->sectionNames() : QStringList()), buffer, size);
    if (!key && ini && ini->hasSection(*section))
        return copyList(nameList(ini->keyNames(*section)), buffer, size);
    if (!key)
        return copyValue(effectiveDefault(defaultValue), buffer, size);
    const std::optional<QString> value = ini ? ini->value(*section, *key) : std::nullopt;
    return copyValue(value ? *value : effectiveDefault(defaultValue), buffer, size);
}

} // namespace corv
