#include "platform/ini.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

namespace corv {

namespace {

bool isBlank(QChar c) { return c == ' ' || c == '\t'; }

QString trimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b).toString();
}

QString unquote(const QString& v)
{
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        return v.mid(1, v.size() - 2);
    return v;
}

QString joinKey(const QString& section, const QString& key) { return section.toLower() + '\n' + key.toLower(); }

} // namespace

IniFile IniFile::parse(const QByteArray& bytes)
{
    IniFile ini;
    const QString text = QString::fromLatin1(bytes);
    QSet<QString> seenSections;
    QString section;
    bool sectionIsFirst = false; // a repeated section adds nothing
    bool inSection = false;

    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        const QString line = trimBlanks(QStringView(text).mid(pos, end - pos));
        pos = end + 1;

        if (line.isEmpty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            qsizetype close = line.indexOf(']');
            section = trimBlanks(QStringView(line).mid(1, close < 0 ? -1 : close - 1)).toLower();
            inSection = true;
            sectionIsFirst = !seenSections.contains(section);
            seenSections.insert(section);
            continue;
        }
        if (!inSection || !sectionIsFirst)
            continue;
        qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QString key = joinKey(section, trimBlanks(QStringView(line).left(eq)));
        if (!ini.values_.contains(key))
            ini.values_.insert(key, unquote(trimBlanks(QStringView(line).mid(eq + 1))));
    }
    return ini;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    auto it = values_.constFind(joinKey(trimBlanks(section), trimBlanks(key)));
    if (it == values_.constEnd())
        return std::nullopt;
    return *it;
}

bool IniFile::hasKeysIn(const QString& section) const
{
    const QString prefix = joinKey(trimBlanks(section), QString());
    for (auto it = values_.constBegin(); it != values_.constEnd(); ++it)
        if (it.key().startsWith(prefix))
            return true;
    return false;
}

std::optional<IniFile> cachedIniFile(const QString& hostPath)
{
    // A parse is kept while the file's size and modification time stay the
    // same, so reading n keys costs n look-ups, not n parses. File times tick
    // coarsely: a file rewritten within the tick of its last change (the next
    // disk named in drives.ini) can keep its time and size, so a file that
    // changed that recently is read again and compared until it has settled.
    struct Entry {
        qint64 size = -1;
        QDateTime modified;
        bool settled = false;
        QByteArray bytes;
        IniFile ini;
    };
    constexpr qint64 RacyMilliseconds = 50;
    static QHash<QString, Entry> cache;
    static QMutex mutex;

    const QFileInfo info(hostPath);
    if (!info.isFile())
        return std::nullopt;
    QMutexLocker lock(&mutex);
    Entry& entry = cache[hostPath];
    if (entry.settled && entry.size == info.size() && entry.modified == info.lastModified())
        return entry.ini;

    QFile file(hostPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (bytes != entry.bytes || entry.size < 0) {
        entry.ini = IniFile::parse(bytes);
        entry.bytes = std::move(bytes);
    }
    entry.size = info.size();
    entry.modified = info.lastModified();
    entry.settled = entry.modified.msecsTo(QDateTime::currentDateTime()) > RacyMilliseconds;
    return entry.ini;
}

} // namespace corv
