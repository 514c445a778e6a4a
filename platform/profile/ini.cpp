#include "platform/profile/ini.h"

#include "platform/base/codepage.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>

namespace corv {

// A run of the file's bytes.
struct Span {
    quint32 start = 0, size = 0;
    quint32 end() const { return start + size; }
};

struct IniFile::Parse {
    QByteArray bytes;
    struct KeyPlace {
        Span name; // its value follows the first '=' after it
        quint32 line;
    };
    QList<KeyPlace> keys;     // of all sections, in file order
    QList<quint32> keyOrder;  // for each section, its keys' numbers by name, file order among equal names
    QList<Section> sections;
    QList<quint32> sectionOrder; // the sections' numbers by name, file order among equal names
    QList<int> ignoredLines;

    QString text(Span span) const { return fromWindows1252(QByteArrayView(bytes.constData() + span.start, span.size)); }
    Span valueOf(const KeyPlace& key) const;
    Span sectionName(quint32 number) const { return {sections[number].nameStart_, sections[number].nameSize_}; }
    // The number of the first section or key of that name, or -1.
    qsizetype findSection(const QString& name) const;
    qsizetype findKey(const Section& section, const QString& name) const;
    static QByteArray kept(const QByteArray& bytes);
    // Adds what the line (trimmed, up to its NUL) defines.
    void addLine(Span line, quint32 number);
    // Sorts the names for the look-ups, once every line is in.
    void indexNames();
    Key key(quint32 number) const
    {
        const KeyPlace& place = keys[number];
        return {text(place.name), text(valueOf(place)), int(place.line)};
    }
};

namespace {

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a'; }

Span trimmed(const char* bytes, quint32 begin, quint32 end)
{
    while (begin < end && isBlankByte(bytes[begin]))
        ++begin;
    while (end > begin && isBlankByte(bytes[end - 1]))
        --end;
    return {begin, end - begin};
}

Span withoutEnclosingQuotes(const char* bytes, Span s)
{
    if (s.size >= 2 && (bytes[s.start] == '"' || bytes[s.start] == '\'') && bytes[s.end() - 1] == bytes[s.start])
        return {s.start + 1, s.size - 2};
    return s;
}

quint32 find(const char* bytes, quint32 begin, quint32 end, char c)
{
    while (begin < end && bytes[begin] != c)
        ++begin;
    return begin;
}

// Each byte's character in lower case, as QString::toLower() makes it: names
// compare by these, so that the look-up matches what a hash of lower-case
// names matched.
const std::array<char16_t, 256>& lowerCase()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString c = fromWindows1252(QByteArrayView(&byte, 1));
            const QString lower = c.toLower();
            t[size_t(b)] = (lower.size() == 1 ? lower : c)[0].unicode();
        }
        return t;
    }();
    return table;
}

// <0, 0 or >0 as the name at `a` sorts before, with or after `b`, a name in
// the file (Span) or one already in lower case (QStringView).
int compareNames(const char* bytes, Span a, QStringView b)
{
    const auto& lower = lowerCase();
    const qsizetype common = std::min(qsizetype(a.size), b.size());
    for (qsizetype i = 0; i < common; ++i)
        if (const int d = int(lower[uchar(bytes[a.start + i])]) - int(b[i].unicode()); d != 0)
            return d;
    return a.size < b.size() ? -1 : a.size > b.size() ? 1 : 0;
}

int compareNames(const char* bytes, Span a, Span b)
{
    const auto& lower = lowerCase();
    const quint32 common = std::min(a.size, b.size);
    for (quint32 i = 0; i < common; ++i)
        if (const int d = int(lower[uchar(bytes[a.start + i])]) - int(lower[uchar(bytes[b.start + i])]); d != 0)
            return d;
    return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
}

// A name asked for, as the names are compared: trimmed, in lower case.
QString lookupName(const QString& name)
{
    qsizetype b = 0, e = name.size();
    while (b < e && isIniBlank(name[b]))
        ++b;
    while (e > b && isIniBlank(name[e - 1]))
        --e;
    return name.mid(b, e - b).toLower();
}

// In `order[first, first + count)`, numbers sorted by their names (nameOf),
// the first whose name is `name` (trimmed and in lower case), or -1.
template <typename NameOf>
qsizetype findByName(const QList<quint32>& order, qsizetype first, qsizetype count, const char* bytes,
                     const QString& name, NameOf nameOf)
{
    const auto begin = order.begin() + first, end = begin + count;
    const auto it = std::lower_bound(begin, end, name, [&](quint32 number, const QString& n) {
        return compareNames(bytes, nameOf(number), n) < 0;
    });
    return it != end && compareNames(bytes, nameOf(*it), name) == 0 ? qsizetype(*it) : -1;
}

// Appends to `order` the numbers first..first + count - 1 sorted by their
// names (nameOf), equal names in file order.
template <typename NameOf>
void appendByName(QList<quint32>& order, quint32 first, quint32 count, const char* bytes, NameOf nameOf)
{
    const qsizetype from = order.size();
    order.resize(from + count);
    std::iota(order.begin() + from, order.end(), first);
    std::stable_sort(order.begin() + from, order.end(), [&](quint32 a, quint32 b) {
        return compareNames(bytes, nameOf(a), nameOf(b)) < 0;
    });
}

} // namespace

bool isIniBlank(QChar c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == QChar(0x1A); }

QString withoutEnclosingQuotes(const QString& text)
{
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return text.mid(1, text.size() - 2);
    return text;
}

Span IniFile::Parse::valueOf(const KeyPlace& key) const
{
    const char* d = bytes.constData();
    const quint32 size = quint32(bytes.size());
    const quint32 equals = find(d, key.name.end(), size, '=');
    quint32 end = equals + 1;
    while (end < size && d[end] != '\n' && d[end] != '\r' && d[end] != '\0')
        ++end;
    return withoutEnclosingQuotes(d, trimmed(d, equals + 1, end));
}

IniFile::IniFile()
{
    static const std::shared_ptr<const Parse> empty = std::make_shared<const Parse>();
    parse_ = empty;
}

// The bytes the parse keeps: its own copy where they are the caller's memory
// (fromRawData), which may go before the parse.
QByteArray IniFile::Parse::kept(const QByteArray& bytes)
{
    constexpr qsizetype most = std::numeric_limits<quint32>::max() - 1;
    QByteArray read = bytes.size() <= most ? bytes : bytes.left(most);
    if (read.isEmpty() || read.data_ptr().d_ptr())
        return read;
    return QByteArray(read.constData(), read.size());
}

void IniFile::Parse::addLine(Span line, quint32 number)
{
    const char* d = bytes.constData();
    if (line.size == 0 || d[line.start] == ';')
        return;
    if (d[line.start] == '[') {
        const quint32 close = find(d, line.start, line.end(), ']');
        if (close == line.end()) {
            ignoredLines.append(int(number));
            return;
        }
        Section section;
        section.parse_ = this;
        const Span name = trimmed(d, line.start + 1, close);
        section.name = text(name);
        section.line = int(number);
        section.nameStart_ = name.start;
        section.nameSize_ = name.size;
        section.firstKey_ = quint32(keys.size());
        sections.append(section);
        return;
    }
    const quint32 equals = find(d, line.start, line.end(), '=');
    if (equals == line.end() || sections.isEmpty()) {
        ignoredLines.append(int(number));
        return;
    }
    keys.append({trimmed(d, line.start, equals), number});
    ++sections.back().keyCount_;
}

void IniFile::Parse::indexNames()
{
    const char* d = bytes.constData();
    // A section's keys are one run of the keys, so its run of keyOrder
    // starts at its first key too.
    for (const Section& section : sections)
        appendByName(keyOrder, section.firstKey_, section.keyCount_, d, [&](quint32 n) { return keys[n].name; });
    appendByName(sectionOrder, 0, quint32(sections.size()), d, [&](quint32 n) { return sectionName(n); });
    keys.squeeze();
    keyOrder.squeeze();
    sections.squeeze();
    sectionOrder.squeeze();
    ignoredLines.squeeze();
}

IniFile IniFile::parse(const QByteArray& bytes)
{
    auto parse = std::make_shared<Parse>();
    parse->bytes = Parse::kept(bytes);
    const char* d = parse->bytes.constData();
    const quint32 size = quint32(parse->bytes.size());
    quint32 pos = 0;
    for (quint32 number = 1; pos < size; ++number) {
        // The line, up to its line end; a NUL ends its text. The next line
        // starts after both characters of a CRLF, so that lines are counted
        // as an editor counts them.
        quint32 end = pos;
        while (end < size && d[end] != '\n' && d[end] != '\r')
            ++end;
        parse->addLine(trimmed(d, pos, find(d, pos, end, '\0')), number);
        pos = end + 1;
        if (end + 1 < size && d[end] == '\r' && d[end + 1] == '\n')
            ++pos;
    }
    parse->indexNames();
    return IniFile(std::move(parse));
}

IniFile::Key IniFile::KeyRange::iterator::operator*() const { return section_->key(index_); }

IniFile::KeyRange::iterator IniFile::KeyRange::end() const { return {section_, section_->keyCount()}; }

IniFile::Key IniFile::Section::key(qsizetype index) const { return parse_->key(firstKey_ + quint32(index)); }

qsizetype IniFile::Parse::findSection(const QString& name) const
{
    return findByName(sectionOrder, 0, sections.size(), bytes.constData(), lookupName(name),
                      [&](quint32 n) { return sectionName(n); });
}

qsizetype IniFile::Parse::findKey(const Section& section, const QString& name) const
{
    return findByName(keyOrder, section.firstKey_, section.keyCount_, bytes.constData(), lookupName(name),
                      [&](quint32 n) { return keys[n].name; });
}

std::optional<IniFile::Key> IniFile::Section::find(const QString& key) const
{
    const qsizetype number = parse_->findKey(*this, key);
    if (number < 0)
        return std::nullopt;
    return parse_->key(quint32(number));
}

const QList<IniFile::Section>& IniFile::sections() const { return parse_->sections; }

const QList<int>& IniFile::ignoredLines() const { return parse_->ignoredLines; }

const IniFile::Section* IniFile::section(const QString& name) const
{
    const qsizetype number = parse_->findSection(name);
    return number < 0 ? nullptr : &parse_->sections[number];
}

bool IniFile::hasSection(const QString& name) const { return section(name) != nullptr; }

std::optional<QString> IniFile::value(const QString& sectionName, const QString& key) const
{
    const Section* s = section(sectionName);
    if (!s)
        return std::nullopt;
    const qsizetype number = parse_->findKey(*s, key);
    if (number < 0)
        return std::nullopt;
    return parse_->text(parse_->valueOf(parse_->keys[number]));
}

QStringList IniFile::sectionNames() const
{
    QStringList names;
    for (const Section& s : parse_->sections)
        names.append(s.name);
    return names;
}

QStringList IniFile::keyNames(const QString& sectionName) const
{
    QStringList names;
    if (const Section* s = section(sectionName))
        for (quint32 n = s->firstKey_; n < s->firstKey_ + s->keyCount_; ++n)
            names.append(parse_->text(parse_->keys[n].name));
    return names;
}

} // namespace corv
