/*
 * Parses ini text into sections and keys, and answers look-ups by name without regard to case.
 * Each line is read as views into the text; a key is kept as the offsets and lengths of its name
 * and value, beside the hash of its lower-case name, and a table per section leads from hash to
 * key. Of repeated sections or keys the first one stands. cachedIniFile() keeps one parse per path
 * and makes it anew when the file's bytes have changed.
 */
#include "platform/machine/ini.h"

#include "platform/machine/filestamp.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace corv {

namespace {

// The result is a view into the same text, not a copy: parse() subtracts pointers to get offsets
// and depends on that.
QStringView trimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isIniBlank(s[b]))
        ++b;
    while (e > b && isIniBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Takes off one matching pair: "a" in double quotes gives a, while a lone quote or two different
// ones stay as they are.
QStringView withoutEnclosingQuotes(QStringView text)
{
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return text.mid(1, text.size() - 2);
    return text;
}

// One line as the rules read it, its name and value parts of the line.
struct IniLineView {
    IniLine::Kind kind = IniLine::Nothing;
    QStringView name, value;
};

IniLineView readIniLineView(QStringView raw)
{
    if (const qsizetype nul = raw.indexOf(QChar(0)); nul >= 0)
        raw.truncate(nul);
    const QStringView line = trimBlanks(raw);
    // A semicolon starts a comment at the front of a line and nowhere else: "a=b ; c" has the
    // value "b ; c".
    if (line.isEmpty() || line.front() == ';')
        return {};
    if (line.front() == '[') {
        const qsizetype close = line.indexOf(']');
        if (close < 0)
            return {};
        return {IniLine::Header, trimBlanks(line.mid(1, close - 1)), {}};
    }
    // The first '=' splits the line, so "a=b=c" is the key a with the value "b=c".
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return {};
    return {IniLine::Key, trimBlanks(line.left(eq)), withoutEnclosingQuotes(trimBlanks(line.mid(eq + 1)))};
}

// The text of the line from `pos` up to its line end; `pos` moves past it.
QStringView nextLine(QStringView text, qsizetype& pos)
{
    qsizetype end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r')
        ++end;
    QStringView line = text.mid(pos, end - pos);
    // One character is skipped, so CR LF yields an extra empty line, which reads as Nothing. At
    // the end of the text pos becomes size + 1, which still ends the caller's loop.
    pos = end + 1;
    return line;
}

} // namespace

bool isIniBlank(QChar c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == QChar(0x1A); }

QString withoutEnclosingQuotes(const QString& text) { return withoutEnclosingQuotes(QStringView(text)).toString(); }

IniLine readIniLine(QStringView raw)
{
    const IniLineView line = readIniLineView(raw);
    return {line.kind, line.name.toString(), line.value.toString()};
}

IniFile IniFile::parse(const QByteArray& bytes)
{
    IniFile ini;
    ini.bytes_ = bytes;
    // Latin-1: one character a byte, so a place in the text is the same place in the bytes.
    const QString text = QString::fromLatin1(bytes);
    qsizetype section = -1; // where keys go: none before the first header and in a repeated section
    qsizetype pos = 0;
    while (pos < text.size()) {
        const IniLineView line = readIniLineView(nextLine(text, pos));
        if (line.kind == IniLine::Header)
            section = ini.addSection(line.name.toString());
        if (line.kind != IniLine::Key || section < 0)
            continue;
        Section& keys = ini.sections_[section];
        const QString lower = line.name.toString().toLower();
        const size_t hash = qHash(lower);
        if (ini.find(keys, lower, hash) >= 0)
            continue;
        // In "[A]", LF, "x=1" the name is at offset 4 and the value at 6, each of length 1.
        keys.keys.append({line.name.data() - text.data(), line.value.data() - text.data(),
                          quint32(line.name.size()), quint32(line.value.size()), hash});
        addSlot(keys, keys.keys.size() - 1);
    }
    return ini;
}

// The key must already be in s.keys. The ninth key finds 18 > 16 and grows the table from 16 to 64
// places; keys 0 to 7 are placed again by calls that cannot grow it further, then the new one
// below.
void IniFile::addSlot(Section& s, qsizetype index)
{
    if (2 * s.keys.size() > s.table.size()) { // at most half full: grow, and place every key again
        qsizetype size = 16; // a power of two, so that a hash is masked to a place
        while (size < 4 * s.keys.size())
            size *= 2;
        s.table = QList<quint32>(size, 0);
        for (qsizetype i = 0; i < s.keys.size() - 1; ++i)
            addSlot(s, i);
    }
    const qsizetype mask = s.table.size() - 1;
    qsizetype at = qsizetype(s.keys[index].hash) & mask;
    while (s.table[at] != 0)
        at = (at + 1) & mask;
    // Stored as index + 1, since 0 marks an empty place.
    s.table[at] = quint32(index + 1);
}

// `lower` and `hash` must be made as parse() makes them. The table is at most half full, so the
// probe meets an empty place and ends; comparing hashes first spares lowering most names that do
// not match.
qsizetype IniFile::find(const Section& s, const QString& lower, size_t hash) const
{
    if (s.table.isEmpty())
        return -1;
    const qsizetype mask = s.table.size() - 1;
    for (qsizetype at = qsizetype(hash) & mask; s.table[at] != 0; at = (at + 1) & mask) {
        const Key& key = s.keys[s.table[at] - 1];
        if (key.hash == hash && text(key.name, key.nameLength).toLower() == lower)
            return s.table[at] - 1;
    }
    return -1;
}

// A repeated name gives -1, and parse() then drops the keys below it until a header with a new
// name.
qsizetype IniFile::addSection(const QString& name)
{
    if (sectionIndex_.contains(name.toLower()))
        return -1;
    sectionIndex_.insert(name.toLower(), sections_.size());
    sections_.append({name, {}, {}});
    return sections_.size() - 1;
}

const IniFile::Section* IniFile::section(const QString& name) const
{
    const auto it = sectionIndex_.constFind(trimBlanks(name).toString().toLower());
    return it == sectionIndex_.constEnd() ? nullptr : &sections_[*it];
}

std::optional<QString> IniFile::value(const QString& sectionName, const QString& key) const
{
    const Section* s = section(sectionName);
    if (!s)
        return std::nullopt;
    const QString lower = trimBlanks(key).toString().toLower();
    const qsizetype found = find(*s, lower, qHash(lower));
    if (found < 0)
        return std::nullopt;
    // A key with nothing after its '=' gives an empty string here, unlike a missing key, which
    // gives nullopt.
    return text(s->keys[found].value, s->keys[found].valueLength);
}

QStringList IniFile::sectionNames() const
{
    QStringList names;
    for (const Section& s : sections_)
        names.append(s.name);
    return names;
}

QStringList IniFile::keyNames(const QString& sectionName) const
{
    QStringList names;
    if (const Section* s = section(sectionName))
        for (const Key& key : s->keys)
            names.append(text(key.name, key.nameLength));
    return names;
}

std::optional<IniFile> cachedIniFile(const QString& hostPath)
{
    // A parse is kept while the file may not have changed, so reading n keys
    // costs n look-ups, not n parses.
    struct Entry {
        WatchedFile file;
        IniFile ini;
    };
    static QHash<QString, Entry> cache;
    static QMutex mutex;

    // Held through the refresh and the parse, as both work on the shared entry; the caller gets
    // its own copy of the result.
    QMutexLocker lock(&mutex);
    Entry& entry = cache[hostPath];
    if (!entry.file.refresh(hostPath))
        return std::nullopt;
    // Bytes are there to take only after a change; parsing without this check would replace a good
    // parse with an empty one.
    if (entry.file.changed())
        entry.ini = IniFile::parse(entry.file.takeBytes());
    return entry.ini;
}

} // namespace corv
