#include "platform/profile/ini.h"

#include "platform/base/codepage.h"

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

// The text of the line from `pos` up to its line end; `pos` moves past it
// (past both characters of a CRLF, so that lines are counted as an editor
// counts them).
QStringView nextLine(QStringView text, qsizetype& pos)
{
    qsizetype end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r')
        ++end;
    QStringView line = text.mid(pos, end - pos);
    pos = end + 1;
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
        ++pos;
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
            return {IniLine::Ignored, {}, {}};
        return {IniLine::Header, trimBlanks(QStringView(line).mid(1, close - 1)), {}};
    }
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return {IniLine::Ignored, {}, {}};
    return {IniLine::Key, trimBlanks(QStringView(line).left(eq)),
            withoutEnclosingQuotes(trimBlanks(QStringView(line).mid(eq + 1)))};
}

IniFile IniFile::parse(const QByteArray& bytes)
{
    IniFile ini;
    const QString text = fromWindows1252(bytes);
    qsizetype pos = 0;
    for (int number = 1; pos < text.size(); ++number) {
        const IniLine line = readIniLine(nextLine(text, pos));
        if (line.kind == IniLine::Header) {
            const QString folded = line.name.toLower();
            if (!ini.sectionIndex_.contains(folded))
                ini.sectionIndex_.insert(folded, ini.sections_.size());
            ini.sections_.append({line.name, number, {}, {}});
        } else if (line.kind == IniLine::Key && !ini.sections_.isEmpty()) {
            Section& section = ini.sections_.back();
            if (!section.keyIndex.contains(line.name.toLower()))
                section.keyIndex.insert(line.name.toLower(), section.keys.size());
            section.keys.append({line.name, line.value, number});
        } else if (line.kind != IniLine::Nothing) {
            ini.ignoredLines_.append(number);
        }
    }
    return ini;
}

const IniFile::Key* IniFile::Section::find(const QString& key) const
{
    const auto it = keyIndex.constFind(trimBlanks(key).toLower());
    return it == keyIndex.constEnd() ? nullptr : &keys[*it];
}

const IniFile::Section* IniFile::section(const QString& name) const
{
    const auto it = sectionIndex_.constFind(trimBlanks(name).toLower());
    return it == sectionIndex_.constEnd() ? nullptr : &sections_[*it];
}

bool IniFile::hasSection(const QString& name) const { return section(name) != nullptr; }

std::optional<QString> IniFile::value(const QString& sectionName, const QString& key) const
{
    const Section* s = section(sectionName);
    const Key* k = s ? s->find(key) : nullptr;
    if (!k)
        return std::nullopt;
    return k->value;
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
        for (const Key& k : s->keys)
            names.append(k.name);
    return names;
}

} // namespace corv
