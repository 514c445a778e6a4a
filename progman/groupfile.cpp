/*
 * Converts groups and the group list to and from INI text, touching no disk itself. Both readers
 * split the text with linesOf() and sectionName(), but readGroupFile() refuses a whole file over
 * one malformed line, while readGroupList() passes over what it does not recognise. Values in
 * group files are escaped on writing and unescaped on reading; the paths in the group list are
 * written and read as they are.
 */
#include "progman/groupfile.h"

#include <QMap>
#include <QRegularExpression>
#include <cctype>

namespace corv::progman {

namespace {

const char* const kNewline = "\r\n";

// The file's lines, without their line ends.
QStringList linesOf(const QByteArray& bytes)
{
    // "a\r\nb\r\n" splits into "a\r", "b\r" and an empty string, which only marks the end of the
    // last line. One such string is dropped; blank lines before it stay, and writeGroupList()
    // keeps them.
    QStringList lines = QString::fromUtf8(bytes).split('\n');
    for (QString& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// "[Name]" gives "Name"; anything else nullopt.
std::optional<QString> sectionName(const QString& line)
{
    const QString t = line.trimmed();
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return std::nullopt;
    return t.mid(1, t.size() - 2).trimmed();
}

bool isComment(const QString& line) { return line.trimmed().isEmpty() || line.trimmed().startsWith(';'); }

bool isHexDigit(QChar c) { return c.unicode() < 128 && isxdigit(c.unicode()); }

// Nullopt when a '%' lacks its two hex digits: "50%25" gives "50%", but "50%" is refused.
std::optional<QString> unescapeValue(const QString& text)
{
    QString value;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            value += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
            return std::nullopt;
        value += QChar(text.mid(i + 1, 2).toInt(nullptr, 16));
        i += 2;
    }
    return value;
}

void appendEntry(QString& out, const char* key, const QString& value)
{
    out += QString(key) + '=' + escapeValue(value) + kNewline;
}

} // namespace

QString escapeValue(const QString& value)
{
    QString out;
    for (QChar c : value) {
        // '%' is escaped too, or a literal "%41" would come back as "A"; it is written as "%2541".
        // A line feed becomes "%0A", which keeps the value on one line.
        if (c == '%' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QString("%%1").arg(c.unicode(), 2, 16, QChar('0')).toUpper();
        else
            out += c;
    }
    return out;
}

QByteArray writeGroupFile(const Group& group)
{
    QString out = QString("; Program Manager group") + kNewline + "[Group]" + kNewline;
    appendEntry(out, "Name", group.name);
    appendEntry(out, "Items", QString::number(group.items.size()));
    for (const Item& item : group.items) {
        out += QString("[Item]") + kNewline;
        appendEntry(out, "CommandLine", item.commandLine);
        appendEntry(out, "Name", item.name);
        appendEntry(out, "IconPath", item.iconPath);
        appendEntry(out, "IconIndex", QString::number(item.iconIndex));
    }
    return out.toUtf8();
}

std::optional<Group> readGroupFile(const QByteArray& bytes)
{
    Group group;
    std::optional<QString> name;
    // -1 equals no number of items, so a file without an Items entry is refused at the end.
    int declaredItems = -1;
    enum { Before, InGroup, InItem } where = Before;
    for (const QString& line : linesOf(bytes)) {
        if (isComment(line))
            continue;
        if (auto section = sectionName(line)) {
            // [Group] is accepted once and must come first, [Item] only after it. Each [Item]
            // appends an empty item, which the entries below fill through items.back().
            if (section->compare("Group", Qt::CaseInsensitive) == 0 && where == Before)
                where = InGroup;
            else if (section->compare("Item", Qt::CaseInsensitive) == 0 && where != Before) {
                where = InItem;
                group.items << Item{};
            } else
                return std::nullopt;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // A line without '=', or with nothing before it, has no value and is refused. The value is
        // not trimmed, as its blanks belong to it.
        const auto value = eq > 0 ? unescapeValue(line.mid(eq + 1)) : std::nullopt;
        if (!value || where == Before)
            return std::nullopt;
        const QString key = line.left(eq).trimmed().toLower();
        // Well-formed entries with other keys are skipped, and a repeated key overwrites the
        // earlier value. A number that does not parse refuses the file, unlike in AddItem, where
        // it counts as 0.
        bool ok = true;
        if (where == InGroup && key == "name")
            name = *value;
        else if (where == InGroup && key == "items")
            declaredItems = value->toInt(&ok);
        else if (where == InItem && key == "commandline")
            group.items.back().commandLine = *value;
        else if (where == InItem && key == "name")
            group.items.back().name = *value;
        else if (where == InItem && key == "iconpath")
            group.items.back().iconPath = *value;
        else if (where == InItem && key == "iconindex")
            group.items.back().iconIndex = value->toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (!name || declaredItems != group.items.size())
        return std::nullopt;
    group.name = *name;
    return group;
}

QStringList readGroupList(const QByteArray& progmanIni)
{
    // Nine digits at most, so that toInt() cannot overflow: 999999999 still fits in an int.
    static const QRegularExpression groupKey("^group([0-9]{1,9})$", QRegularExpression::CaseInsensitiveOption);
    // Sorted as numbers, so Group10 comes after Group2. Of two entries with the same number, such
    // as Group1 and Group01, the first one with a value is kept.
    QMap<int, QString> byNumber;
    bool inGroups = false;
    for (const QString& line : linesOf(progmanIni)) {
        if (auto section = sectionName(line)) {
            inGroups = section->compare("Groups", Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!inGroups || isComment(line) || eq <= 0)
            continue;
        const auto match = groupKey.match(line.left(eq).trimmed());
        const QString value = line.mid(eq + 1).trimmed();
        if (match.hasMatch() && !value.isEmpty() && !byNumber.contains(match.captured(1).toInt()))
            byNumber.insert(match.captured(1).toInt(), value);
    }
    return byNumber.values();
}

// The new section takes the place of the first [Groups], or goes at the end when there is none.
// Lines of an old [Groups] section, comments included, are left out up to the next section header,
// and a second [Groups] is dropped too. The lines kept end in CR LF, whatever they had before.
QByteArray writeGroupList(const QByteArray& progmanIni, const QStringList& groupFiles)
{
    QString groups = QString("[Groups]") + kNewline;
    for (qsizetype i = 0; i < groupFiles.size(); ++i)
        groups += QString("Group%1=%2").arg(i + 1).arg(groupFiles[i]) + kNewline;

    QString out;
    bool inGroups = false, written = false;
    for (const QString& line : linesOf(progmanIni)) {
        if (auto section = sectionName(line)) {
            inGroups = section->compare("Groups", Qt::CaseInsensitive) == 0;
            if (inGroups && !written) {
                out += groups;
                written = true;
            }
        }
        if (!inGroups)
            out += line + kNewline;
    }
    if (!written)
        out += groups;
    return out.toUtf8();
}

QString groupFileName(const QString& groupName, const std::function<bool(const QString&)>& taken)
{
    QString base;
    for (QChar c : groupName)
        if (c.unicode() < 128 && c.isLetterOrNumber() && base.size() < 8)
            base += c.toUpper();
    if (base.isEmpty())
        base = "GROUP";
    QString candidate = base + ".GRP";
    // The number takes the last places only when room is short: CORVANE becomes CORVANE1, but
    // ABCDEFGH becomes ABCDEFG1 and, at 10, ABCDEF10. The limit keeps n to eight digits, so the
    // length given to left() does not go below 0.
    for (int n = 1; taken(candidate) && n < 100000000; ++n) {
        const QString number = QString::number(n);
        candidate = base.left(8 - number.size()) + number + ".GRP";
    }
    return candidate;
}

} // namespace corv::progman
