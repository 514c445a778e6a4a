#include "platform/machine/ini.h"

#include <QFile>

namespace corv {

namespace {

QString trimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isIniBlank(s[b]))
        ++b;
    while (e > b && isIniBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b).toString();
}

// The text of the line from `pos` up to its line end; `pos` moves past it.
QStringView nextLine(QStringView text, qsizetype& pos)
{
    qsizetype end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r')
        ++end;
    QStringView line = text.mid(pos, end - pos);
    pos = end + 1;
    return line;
}

} // namespace

bool isIniBlank(QChar c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == QChar(0x1A); }

QString withoutEnclosingQuotes(const QString& text)
{
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return text.mid(1, text.size() - 2);
    return text;
}

IniLine readIniLine(QStringView raw)
{
    if (const qsizetype nul = raw.indexOf(QChar(0)); nul >= 0)
        raw.truncate(nul);
    const QString line = trimBlanks(raw);
    if (line.isEmpty() || line.front() == ';')
        return {};
    if (line.front() == '[') {
        const qsizetype close = line.indexOf(']');
        if (close < 0)
            return {};
        return {IniLine::Header, trimBlanks(QStringView(line).mid(1, close - 1)), {}};
    }
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return {};
    return {IniLine::Key, trimBlanks(QStringView(line).left(eq)),
            withoutEnclosingQuotes(trimBlanks(QStringView(line).mid(eq + 1)))};
}

IniFile IniFile::parse(const QByteArray& bytes)
{
    IniFile ini;
    const QString text = QString::fromLatin1(bytes);
    qsizetype section = -1; // where keys go: none before the first header and in a repeated section
    qsizetype pos = 0;
    while (pos < text.size()) {
        const IniLine line = readIniLine(nextLine(text, pos));
        if (line.kind == IniLine::Header)
            section = ini.addSection(line.name);
        if (line.kind != IniLine::Key || section < 0)
            continue;
        Section& keys = ini.sections_[section];
        if (keys.values.contains(line.name.toLower()))
            continue;
        keys.keys.append(line.name);
        keys.values.insert(line.name.toLower(), line.value);
    }
    return ini;
}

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
    const auto it = sectionIndex_.constFind(trimBlanks(name).toLower());
    return it == sectionIndex_.constEnd() ? nullptr : &sections_[*it];
}

std::optional<QString> IniFile::value(const QString& sectionName, const QString& key) const
{
    const Section* s = section(sectionName);
    if (!s)
        return std::nullopt;
    const auto it = s->values.constFind(trimBlanks(key).toLower());
    if (it == s->values.constEnd())
        return std::nullopt;
    return *it;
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
    const Section* s = section(sectionName);
    return s ? s->keys : QStringList();
}

} // namespace corv
