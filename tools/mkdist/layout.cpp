#include "tools/mkdist/layout.h"

#include "platform/dde/ddeparameter.h"
#include "platform/base/basic.h"
#include "script/script.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <optional>

namespace corv::mkdist {

namespace {

constexpr qsizetype kValueLimit = 255;
constexpr int kGapSearch = 100; // keys looked for past the end of a list

bool isBlank(QChar c) { return c == ' ' || c == '\t'; }

// Walks a list section as the setup program does; visit() gets each entry's
// number and value. Faults of the numbering itself go into `faults`.
void walkList(const IniFile& script, const QString& section,
              const std::function<void(int, const QString&)>& visit, QList<Fault>& faults)
{
    int number = 0;
    bool missing = false;
    ListWalk walk([&](const QString& key) {
        ++number;
        const std::optional<QString> value = script.value(section, key);
        missing = !value;
        if (!value)
            return QString("EndMark"); // the default the setup program reads with
        if (value->size() > kValueLimit)
            faults.append({section, number,
                           QStringLiteral("value longer than %1 characters is cut").arg(kValueLimit)});
        return value->left(kValueLimit);
    });
    QString key;
    while (walk.next(key))
        visit(walk.number(), walk.value());
    if (!missing)
        return; // ended by a value beginning with EndMark
    for (int later = number + 1; later <= number + kGapSearch; ++later) {
        if (script.value(section, listKey(later))) {
            faults.append({section, later,
                           QStringLiteral("never read: the list ends at the missing key \"%1\"").arg(key)});
            return;
        }
    }
}

void readCopySection(const IniFile& script, const QString& section, Layout& layout)
{
    int highestDigit = 0;
    int diskInDrive = 1;
    walkList(script, section, [&](int number, const QString& value) {
        CopyEntry entry = splitCopyEntry(section, number, value);
        if (hasControlCharacter(value))
            layout.faults.append({section, number, "a control character in the entry: it is refused"});
        if (!entry.hasComma)
            layout.faults.append({section, number, "no comma between source and destination"});
        if (entry.diskDigit == 0)
            layout.faults.append({section, number, "last character is not a disk digit 1-9"});
        else if (value.size() >= 2 && isBlank(value[value.size() - 2]))
            layout.faults.append({section, number, "blank before the disk digit"});
        if (entry.diskDigit != 0 && entry.diskDigit < highestDigit)
            layout.faults.append(
                {section, number,
                 QStringLiteral("disk %1 after disk %2: no prompt, read from disk %2")
                     .arg(entry.diskDigit)
                     .arg(highestDigit)});
        highestDigit = std::max(highestDigit, entry.diskDigit);
        diskInDrive = std::max(diskInDrive, entry.diskDigit);
        entry.disk = entry.diskDigit != 0 ? entry.diskDigit : diskInDrive;
        layout.entries.append(entry);
    }, layout.faults);
}

// A group item's value travels bare or in double quotes; one with a double
// quote goes bare, which a comma or parenthesis of the destination the user
// picks can still prevent.
void checkGroupParameter(const QString& section, int number, const QString& field, const QString& value,
                         Layout& layout)
{
    if (!value.contains('"'))
        return;
    if (!ddeParameter(value))
        layout.faults.append({section, number,
                              QStringLiteral("the %1 holds a double quote with a comma, a closing parenthesis or "
                                             "outer blanks: it cannot be sent, so the item is left out")
                                  .arg(field)});
    else
        layout.faults.append({section, number,
                              QStringLiteral("the %1 holds a double quote: sent bare, it is refused where the "
                                             "destination holds a comma or a closing parenthesis")
                                  .arg(field)});
}

void checkGroupSection(const IniFile& script, Layout& layout)
{
    const QString section = "GrpFiles";
    walkList(script, section, [&](int number, const QString& value) {
        // Blanks at the end go, as the setup program takes them off.
        const GroupListEntry item = splitGroupEntry(RTrim(value));
        if (!item.malformed.isEmpty()) {
            layout.faults.append({section, number, item.malformed});
            return;
        }
        checkGroupParameter(section, number, "program file", item.program, layout);
        checkGroupParameter(section, number, "description", item.description, layout);
        checkGroupParameter(section, number, "icon file", item.icon, layout);
    }, layout.faults);
}

} // namespace

bool CopyEntry::compressed() const
{
    return source.endsWith('_') && !destination.endsWith('_');
}

QString Fault::line() const
{
    return number == 0 ? text : QStringLiteral("[%1] %2: %3").arg(section, listKey(number), text);
}

int Layout::diskCount() const
{
    int highest = 1;
    for (const CopyEntry& entry : entries)
        highest = std::max(highest, entry.disk);
    return highest;
}

CopyEntry splitCopyEntry(const QString& section, int number, const QString& value)
{
    CopyEntry entry;
    entry.section = section;
    entry.number = number;
    entry.value = value;
    const CopyListEntry split = corv::splitCopyEntry(value);
    entry.diskDigit = split.disk;
    entry.hasComma = split.malformed.isEmpty();
    entry.source = entry.hasComma ? split.source : split.names;
    entry.destination = split.destination;
    return entry;
}

QList<Fault> fileFaults(const QByteArray& script)
{
    const QByteArray mark = "\xEF\xBB\xBF";
    if (!script.startsWith(mark))
        return {};
    // The reader takes the mark for three characters of the first line, so
    // a header there is no header.
    const QString firstLine =
        QString::fromLatin1(script.mid(mark.size())).section(QRegularExpression("[\r\n]"), 0, 0).trimmed();
    const qsizetype close = firstLine.startsWith('[') ? firstLine.indexOf(']') : -1;
    const QString hides = close < 0 ? QString()
                                    : QStringLiteral(", which hides the section header %1 from the setup program")
                                          .arg(firstLine.left(close + 1));
    return {{QString(), 0, "starts with a UTF-8 byte-order mark" + hides + ": save the file without it"}};
}

Layout readLayout(const IniFile& script)
{
    Layout layout;
    readCopySection(script, "SystemFiles", layout);
    readCopySection(script, "Files", layout);
    checkGroupSection(script, layout);
    return layout;
}

} // namespace corv::mkdist
