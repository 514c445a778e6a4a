/*
 * Turns a script into a Layout of copies and group items, and finds the product file behind a
 * destination name. readLayout walks the two copy lists and then the group list, stopping where
 * the setup program would, and records where and why each one ended. Each copy also gets the disk
 * it is really read from. The checks build on this result, so the cutting and splitting of values
 * here decides what they see.
 */
#include "tools/mkdist/layout.h"

#include "platform/base/basic.h"
#include "tools/mkdist/names.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <functional>

namespace corv::mkdist {

namespace {

// Walks a list section as the setup program does; visit() gets each
// entry's number and value.
ListEnd walkList(const IniFile& script, const QString& section, const std::function<void(int, const QString&)>& visit)
{
    // Overwritten at each key that is read, so after the walk it tells whether the last key was
    // absent or held an end mark. The number returned with it is that of the key where the walk
    // stopped.
    bool missing = false;
    ListWalk walk([&](const QString& key) {
        const std::optional<QString> value = script.value(section, key);
        missing = !value;
        return value ? value->left(ValueLimit) : QString("EndMark"); // the default the setup program reads with
    });
    QString key;
    while (walk.next(key))
        visit(walk.number(), walk.value());
    return {walk.number(), missing};
}

void readCopySection(const IniFile& script, const QString& section, Layout& layout)
{
    int diskInDrive = 1;
    layout.ends[section] = walkList(script, section, [&](int number, const QString& value) {
        CopyEntry entry;
        entry.section = section;
        entry.number = number;
        entry.line = lineOf(script, section, listKey(number));
        entry.value = value;
        const CopyListEntry split = splitCopyEntry(value);
        entry.diskDigit = split.disk;
        entry.hasComma = split.malformed.isEmpty();
        entry.source = entry.hasComma ? split.source : split.names;
        entry.destination = split.destination;
        // The highest digit so far is the disk in the drive, and an entry without a digit is read
        // from it: after the digits 1 and 2 it gets disk 2.
        diskInDrive = std::max(diskInDrive, entry.diskDigit);
        entry.disk = entry.diskDigit != 0 ? entry.diskDigit : diskInDrive;
        layout.entries.append(entry);
    });
}

void readGroupSection(const IniFile& script, Layout& layout)
{
    const QString section = "GrpFiles";
    layout.ends[section] = walkList(script, section, [&](int number, const QString& value) {
        // Blanks at the end go, as the setup program takes them off.
        layout.items.append({number, lineOf(script, section, listKey(number)), value, splitGroupEntry(RTrim(value))});
    });
}

// A folder's entries by lower case, read once per folder: a script of n
// entries then reads its product folder once, not n times.
QString matchInFolder(const QString& folder, const QString& part)
{
    // The cache lasts as long as the process, so a file added after its folder was first read is
    // found only by its exact spelling.
    static QHash<QString, QHash<QString, QString>> folders;
    auto it = folders.find(folder);
    if (it == folders.end()) {
        QHash<QString, QString> byLowerCase;
        // Where names differ in case alone, the one all in lower case wins, else the first one
        // listed.
        for (const QString& entry : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            if (!byLowerCase.contains(entry.toLower()) || entry == entry.toLower())
                byLowerCase.insert(entry.toLower(), entry);
        it = folders.insert(folder, byLowerCase);
    }
    if (QFileInfo::exists(folder + '/' + part))
        return part;
    return it->value(part.toLower());
}

} // namespace

// The names decide: "APP.EX_" to "APP.EXE" is compressed, while "DATA_" to "DATA_" is a plain
// copy.
bool CopyEntry::compressed() const { return source.endsWith('_') && !destination.endsWith('_'); }

int Layout::diskCount() const
{
    int highest = 1;
    for (const CopyEntry& entry : entries)
        highest = std::max(highest, entry.disk);
    return highest;
}

int lineOf(const IniFile& script, const QString& section, const QString& key)
{
    const IniFile::Section* s = script.section(section);
    const std::optional<IniFile::Key> k = s ? s->find(key) : std::nullopt;
    return k ? k->line : 0;
}

// The entries of [SystemFiles] come first in the list, so a collision is reported at the one in
// [Files].
Layout readLayout(const IniFile& script)
{
    Layout layout;
    readCopySection(script, "SystemFiles", layout);
    readCopySection(script, "Files", layout);
    readGroupSection(script, layout);
    return layout;
}

QString findProductFile(const QString& productDir, const QString& name)
{
    if (!isNameInsideFolder(name))
        return {};
    QString path = productDir;
    for (const QString& part : name.split('\\')) {
        // Each part is looked up as DOS would store it and ignoring case, one folder at a time, so
        // that the path returned has the spelling found on the disk.
        const QString match = matchInFolder(path, judgeDosName(part).stored);
        if (match.isEmpty())
            return {};
        path += '/' + match;
    }
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace corv::mkdist
