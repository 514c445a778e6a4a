#include "platform/ini.h"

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

std::optional<IniFile> cachedIniFile(const QString& hostPath)
{
    // Keyed by content, not by size and modification time: file times tick
    // coarsely, so a file rewritten at once with as many bytes (a drive's
    // line in drives.ini naming the next disk) often keeps its time.
    struct Entry {
        QByteArray bytes;
        IniFile ini;
    };
    static QHash<QString, Entry> cache;
    static QMutex mutex;

    if (!QFileInfo(hostPath).isFile())
        return std::nullopt;
    QFile file(hostPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QMutexLocker lock(&mutex);
    auto it = cache.find(hostPath);
    if (it != cache.end() && it->bytes == bytes)
        return it->ini;
    Entry entry{bytes, IniFile::parse(bytes)};
    cache.insert(hostPath, entry);
    return entry.ini;
}

} // namespace corv
