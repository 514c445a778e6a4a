#include "tools/mkdist/check.h"

#include "platform/base/basic.h"
#include "platform/base/codepage.h"
#include "platform/base/log.h"
#include "platform/dde/ddeparameter.h"
#include "script/script.h"
#include "tools/mkdist/names.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <climits>

namespace corv::mkdist {

namespace {

const QStringList kSections = {"Def", "SystemFiles", "Files", "GrpFiles"};
const QStringList kDefKeys = {"programcapt", "defdir", "needspace", "defgroup"};

QString quoted(const QString& text) { return '"' + Log::visible(text) + '"'; }

// The known name one typo away from `name`, or empty.
QString oneEditFrom(const QString& name, const QStringList& known)
{
    for (const QString& candidate : known)
        if (editDistance(name, candidate) == 1)
            return candidate;
    return {};
}

// The number N of a key written exactly as the setup program builds it,
// "file N"; 0 for any other key.
int listNumber(const QString& key)
{
    static const QRegularExpression form("^file ([1-9][0-9]{0,4})$", QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(key);
    const int number = match.hasMatch() ? match.captured(1).toInt() : 0;
    return number <= 32767 ? number : 0;
}

// The list key a mistyped one stands for ("file1", "file 01", "flie 2"), or empty.
QString meantListKey(const QString& key)
{
    static const QRegularExpression digits("([0-9]+)\\s*$");
    const QRegularExpressionMatch match = digits.match(key);
    if (!match.hasMatch())
        return {};
    const int number = match.captured(1).toInt();
    if (number < 1 || number > 32767)
        return {};
    const QString meant = listKey(number);
    QString squeezed = key.toLower();
    squeezed.remove(QRegularExpression("\\s"));
    if (squeezed == "file" + QString(match.captured(1)).replace(QRegularExpression("^0+"), "") ||
        editDistance(key, meant) == 1)
        return meant;
    return {};
}

QString undefinedByte(const QString& text)
{
    for (QChar c : text)
        if (isUndefinedInWindows1252(c))
            return QStringLiteral("0x%1").arg(int(c.unicode()), 2, 16, QChar('0')).toUpper().replace("0X", "0x");
    return {};
}

// The name as the installed machine holds it: each part as DOS stores it,
// folded to one case.
QString foldedName(const QString& name)
{
    QStringList parts;
    for (const QString& part : name.split('\\'))
        parts << judgeDosName(part).stored.toLower();
    return parts.join('\\');
}

class Checker {
public:
    Checker(const QByteArray& bytes, const IniFile& script, const Layout& layout, const QString& productDir)
        : bytes_(bytes), script_(script), layout_(layout), productDir_(productDir)
    {
    }

    Checked run()
    {
        checkByteOrderMark();
        checkSections();
        checkMissingSections();
        checkDef();
        checkCopyEntries();
        checkDisks();
        checkGroupItems();
        for (int line : script_.ignoredLines())
            if (line != 1 || !bytes_.startsWith("\xEF\xBB\xBF")) // the mark's own finding says it
                warning(line, "the setup program ignores this line: it is no section header, and no key=value line "
                              "of a section",
                        "write it as key=value below a section header, or make it a comment starting with ;");
        std::stable_sort(checked_.findings.begin(), checked_.findings.end(),
                         [](const Finding& a, const Finding& b) { return a.line < b.line; });
        checked_.summary.items = int(layout_.items.size());
        checked_.summary.disks = layout_.diskCount();
        return checked_;
    }

private:
    void error(int line, const QString& what, const QString& fix) { add(Finding::Error, line, what, fix); }
    void warning(int line, const QString& what, const QString& fix) { add(Finding::Warning, line, what, fix); }
    void add(Finding::Level level, int line, const QString& what, const QString& fix)
    {
        checked_.findings.append({level, std::max(line, 1), what, fix});
    }

    int sectionLine(const QString& name) const
    {
        const IniFile::Section* s = script_.section(name);
        return s ? s->line : 1;
    }

    void checkByteOrderMark()
    {
        if (!bytes_.startsWith("\xEF\xBB\xBF"))
            return;
        const QString what = "the file starts with a UTF-8 byte-order mark";
        const QString fix = "save the file without it (in the Windows code page, Windows-1252)";
        // The reader takes the mark for three characters of the first line,
        // so a header there is no header.
        const bool hidesHeader = script_.ignoredLines().contains(1) && bytes_.mid(3).trimmed().startsWith('[');
        if (hidesHeader) {
            const QString header = QString::fromLatin1(bytes_.mid(3)).section(QRegularExpression("[\r\n]"), 0, 0).trimmed();
            error(1, what + ", which hides the section header " + header.left(header.indexOf(']') + 1) +
                         " from the setup program", fix);
        } else {
            warning(1, what, fix);
        }
    }

    void checkSections()
    {
        for (const IniFile::Section& section : script_.sections()) {
            const auto same = std::find_if(kSections.begin(), kSections.end(), [&](const QString& k) {
                return k.compare(section.name, Qt::CaseInsensitive) == 0;
            });
            if (same == kSections.end()) {
                checkUnknownSection(section);
                continue;
            }
            const IniFile::Section* first = script_.section(section.name);
            if (first != &section) {
                error(section.line,
                      QStringLiteral("a second [%1] section: the setup program reads only the one on line %2")
                          .arg(*same)
                          .arg(first->line),
                      "move its keys into that section");
                continue;
            }
            checkKeys(section, *same);
        }
    }

    void checkUnknownSection(const IniFile::Section& section)
    {
        const QString meant = oneEditFrom(section.name, kSections);
        if (!meant.isEmpty()) {
            error(section.line, "unknown section [" + Log::visible(section.name) + "], which the setup program ignores",
                  "did you mean [" + meant + "]? Rename it");
            typoOf_.insert(meant);
            return;
        }
        warning(section.line, "unknown section [" + Log::visible(section.name) + "], which the setup program ignores",
                "remove it, or name it [Def], [SystemFiles], [Files] or [GrpFiles]");
        for (const IniFile::Key& key : section.keys) {
            if (kDefKeys.contains(key.name, Qt::CaseInsensitive) && defKeysIn_.name.isEmpty())
                defKeysIn_ = {section.name, section.line};
            if (listNumber(key.name) > 0 && listKeysIn_.name.isEmpty())
                listKeysIn_ = {section.name, section.line};
        }
    }

    void checkKeys(const IniFile::Section& section, const QString& name)
    {
        for (const IniFile::Key& key : section.keys) {
            const IniFile::Key* first = section.find(key.name);
            if (first != &key) {
                error(key.line,
                      QStringLiteral("%1 is written again in [%2]: the setup program reads the one on line %3")
                          .arg(quoted(key.name), name)
                          .arg(first->line),
                      "remove one of them");
                continue;
            }
            if (name == "Def")
                checkDefKey(key);
            else
                checkListKey(key, name);
        }
    }

    void checkDefKey(const IniFile::Key& key)
    {
        if (kDefKeys.contains(key.name, Qt::CaseInsensitive))
            return;
        const QString meant = oneEditFrom(key.name, kDefKeys);
        if (!meant.isEmpty())
            error(key.line, "unknown key " + quoted(key.name) + " in [Def], which the setup program ignores",
                  "did you mean " + meant + "?");
        else
            warning(key.line, "unknown key " + quoted(key.name) + " in [Def], which the setup program ignores",
                    "remove it; [Def] takes programcapt, defdir, needspace and defgroup");
    }

    void checkListKey(const IniFile::Key& key, const QString& section)
    {
        if (const int number = listNumber(key.name); number > 0) {
            const ListEnd end = layout_.ends.value(section);
            // After an EndMark the author ended the list; after a missing
            // key the list ends where it was not meant to.
            if (number > end.number && end.missingKey)
                error(key.line,
                      QStringLiteral("%1 is never read: the list [%2] ends at the missing key \"%3\"")
                          .arg(quoted(key.name), section, listKey(end.number)),
                      "number the entries file 1, file 2, ... without a gap");
            return;
        }
        const QString meant = meantListKey(key.name);
        if (!meant.isEmpty())
            error(key.line, "unknown key " + quoted(key.name) + " in [" + section + "], which the setup program ignores",
                  "did you mean \"" + meant + "\"? The keys are \"file\", one blank and the number");
        else
            warning(key.line, "unknown key " + quoted(key.name) + " in [" + section + "], which the setup program ignores",
                    "remove it; the keys of a list are file 1, file 2, ...");
    }

    void checkMissingSections()
    {
        if (!script_.hasSection("Def") && !typoOf_.contains("Def")) {
            const QString where = defKeysIn_.name.isEmpty() ? QString()
                                                       : " (its keys stand in [" + defKeysIn_.name + "])";
            error(defKeysIn_.name.isEmpty() ? 1 : defKeysIn_.line,
                  "no [Def] section" + where +
                      ": the start-up window has no caption, the files go into the Windows directory itself and the group "
                      "has no name",
                  defKeysIn_.name.isEmpty() ? "add [Def] with programcapt, defdir, needspace and defgroup"
                                       : "rename [" + defKeysIn_.name + "] to [Def]");
        }
        const bool copies = std::any_of(layout_.entries.begin(), layout_.entries.end(),
                                        [](const CopyEntry& e) { return e.section == "Files"; });
        if (copies || script_.hasSection("Files") || typoOf_.contains("Files"))
            return;
        const bool used = !layout_.items.isEmpty() || !listKeysIn_.name.isEmpty() || layout_.entries.isEmpty();
        if (!used)
            return;
        const QString where =
            listKeysIn_.name.isEmpty() ? QString() : " (its entries stand in [" + listKeysIn_.name + "])";
        error(!listKeysIn_.name.isEmpty() ? listKeysIn_.line : sectionLine("GrpFiles"),
              "no [Files] section" + where +
                  (layout_.items.isEmpty() ? QString(": nothing is installed")
                                           : QString(": nothing is installed into the destination, and the group's "
                                                     "items point at nothing")),
              listKeysIn_.name.isEmpty() ? "add [Files] with file 1=SOURCE,DESTINATION,DISK"
                                    : "rename [" + listKeysIn_.name + "] to [Files]");
    }

    void checkDef()
    {
        if (!script_.hasSection("Def"))
            return;
        const int defLine = sectionLine("Def");
        const auto line = [&](const char* key) {
            const int l = lineOf(script_, "Def", key);
            return l ? l : defLine;
        };
        const std::optional<QString> caption = script_.value("Def", "programcapt");
        if (!caption)
            warning(defLine, "no programcapt: the start-up window has no caption", "add programcapt=CAPTION");
        else
            checkText(line("programcapt"), "programcapt", *caption);
        checkDefdir(line("defdir"), script_.value("Def", "defdir").value_or(QString()).left(ValueLimit));
        checkNeedspace(line("needspace"), script_.value("Def", "needspace"));
        checkDefgroup(line("defgroup"), script_.value("Def", "defgroup"));
    }

    void checkText(int line, const QString& what, const QString& text)
    {
        if (const QString byte = undefinedByte(text); !byte.isEmpty())
            warning(line,
                    QStringLiteral("the %1 holds the byte %2, which the Windows code page (Windows-1252) leaves "
                                   "undefined: it is shown as \\x%3")
                        .arg(what, byte, byte.mid(2).toLower()),
                    "replace it with a character of Windows-1252");
        else if (hasControlCharacter(text))
            warning(line, "the " + what + " holds a control character: it is shown as " + quoted(text),
                    "remove it");
    }

    void checkDefdir(int line, const QString& defdir)
    {
        if (defdir.isEmpty()) {
            warning(line, "no defdir: the proposed destination is the Windows directory itself (c:\\windows\\)",
                    "add defdir=NAME, one directory name of at most 8 characters, a full stop and 3");
            return;
        }
        const QString proposal = "c:\\windows\\" + defdir; // as proposed when started from drive A:
        if (proposal.contains("\\\\")) {
            error(line, "defdir " + quoted(defdir) + " makes two backslashes in a row: the install window refuses it",
                  "remove the backslash");
            return;
        }
        const QStringList parts = defdir.split('\\');
        for (const QString& part : parts) {
            const DosName judged = judgeDosName(part);
            if (!judged.refused.isEmpty()) {
                error(line, "defdir " + quoted(part) + " " + judged.refused + ": the directory cannot be created",
                      "give another name");
                return;
            }
        }
        if (const QString refusal = dirNameRefusal(parts.last()); !refusal.isEmpty()) {
            error(line, "defdir " + quoted(defdir) + " is refused by the install window: \"" + refusal + "\"",
                  "use at most 8 characters, a full stop and 3");
            return;
        }
        if (parts.size() > 1)
            warning(line,
                    "defdir " + quoted(defdir) + " has more than one level, and only the last is created: " +
                        quoted(QStringList(parts.mid(0, parts.size() - 1)).join('\\')) +
                        " must exist on the user's machine",
                    "use one directory name");
    }

    void checkNeedspace(int line, const std::optional<QString>& value)
    {
        needspaceLine_ = line;
        if (!value) {
            warning(line, "no needspace: the free-space check always passes", "add needspace=BYTES");
            return;
        }
        const QString text = value->left(ValueLimit).trimmed();
        static const QRegularExpression digits("^[0-9]+$");
        if (!digits.match(text).hasMatch()) {
            error(line,
                  QStringLiteral("needspace=%1 is not a number of bytes: it reads as %2")
                      .arg(Log::visible(text))
                      .arg(QString::number(Val(text), 'f', 0)),
                  "write the bytes as digits alone, such as needspace=150000");
            return;
        }
        if (text.toDouble() > INT_MAX) {
            error(line, "needspace=" + text + " is larger than 2147483647: the free-space check stops with Overflow",
                  "write at most 2147483647");
            return;
        }
        needspace_ = text.toLongLong();
    }

    void checkDefgroup(int line, const std::optional<QString>& value)
    {
        const QString group = RTrim(value.value_or(QString()).left(ValueLimit));
        if (group.isEmpty()) {
            if (!layout_.items.isEmpty())
                error(line, QStringLiteral("no defgroup: the group of %1 items has no name").arg(layout_.items.size()),
                      "add defgroup=NAME");
            return;
        }
        for (QChar c : QString(",()[]\"")) {
            if (group.contains(c)) {
                error(line,
                      QStringLiteral("defgroup holds '%1', which breaks the Program Manager commands it is pasted "
                                     "into without quotes")
                          .arg(c),
                      "remove it");
                return;
            }
        }
        checkText(line, "defgroup", group);
    }

    // One name of a copy entry; false when the setup program refuses it.
    bool checkCopyName(const CopyEntry& entry, const QString& role, const QString& name)
    {
        // A drive, a '/', an empty part or a '.' or '..' part leaves the
        // folder; a wildcard is one of the characters DOS refuses below.
        QString structure = name;
        structure.remove('*').remove('?');
        if (!isNameInsideFolder(structure.isEmpty() ? name : structure)) {
            error(entry.line,
                  "the " + role + " " + quoted(name) +
                      " names no file inside its folder, so the setup program refuses the entry",
                  "give a file name, or subfolders and a file name separated by \\ (no drive, no leading \\, no . "
                  "or ..)");
            return false;
        }
        for (const QString& part : name.split('\\')) {
            const DosName judged = judgeDosName(part);
            if (!judged.refused.isEmpty()) {
                error(entry.line,
                      "the " + role + " " + quoted(part) + " " + judged.refused +
                          ", so the setup program does not install it",
                      "rename the file");
                return false;
            }
            if (judged.stored != part && judged.stored != Trim(part))
                warning(entry.line,
                        "DOS drops the blanks and the full stops at the end of the " + role + " " + quoted(part) +
                            ": it is " + quoted(judged.stored),
                        "write " + quoted(judged.stored));
            if (!judged.shortName)
                warning(entry.line,
                        "the " + role + " " + quoted(judged.stored) +
                            " is not an 8.3 name: kept long here, where DOS would cut it",
                        "use at most 8 characters, a full stop and 3");
        }
        return true;
    }

    void checkEntryForm(const CopyEntry& entry, int highestDigit)
    {
        if (entry.diskDigit == 0)
            error(entry.line,
                  "the last character " + quoted(entry.value.right(1)) +
                      " is not a disk digit 1-9, so the file is read from the disk in the drive and the names lose "
                      "their last two characters",
                  "end the entry with a comma and the disk: ,1 to ,9");
        else if (entry.value.size() >= 2 && entry.value[entry.value.size() - 2] == ' ')
            error(entry.line, "a blank before the disk digit: the destination name ends in a comma",
                  "remove the blank");
        if (entry.diskDigit != 0 && entry.diskDigit < highestDigit)
            error(entry.line,
                  QStringLiteral("disk %1 after disk %2: the setup program asks for no disk and reads the file from "
                                 "disk %2")
                      .arg(entry.diskDigit)
                      .arg(highestDigit),
                  "order the entries of the list by disk");
        if (entry.source.endsWith(' '))
            warning(entry.line,
                    "a blank before the comma: DOS drops it, so the source is " + quoted(Trim(entry.source)),
                    "remove the blank");
        if (entry.destination.startsWith(' '))
            warning(entry.line,
                    "a blank after the comma: DOS drops it, so the file is installed as " +
                        quoted(Trim(entry.destination)),
                    "remove the blank");
    }

    void checkCopyEntries()
    {
        QHash<QString, const CopyEntry*> installed; // by folded destination
        QHash<QString, QPair<const CopyEntry*, QString>> onDisk; // by disk and folded source: entry, product
        QHash<QString, int> highestDigit;
        for (const CopyEntry& entry : layout_.entries) {
            const std::optional<QString> raw = script_.value(entry.section, listKey(entry.number));
            if (raw && raw->size() > ValueLimit)
                error(entry.line, QStringLiteral("the entry is longer than %1 characters and is cut there").arg(ValueLimit),
                      "shorten the names");
            const int before = highestDigit.value(entry.section);
            highestDigit[entry.section] = std::max(before, entry.diskDigit);
            if (hasControlCharacter(entry.value)) {
                const QString byte = undefinedByte(entry.value);
                error(entry.line,
                      byte.isEmpty() ? "the entry holds a control character, so the setup program refuses it"
                                     : "the entry holds the byte " + byte +
                                           ", which the Windows code page (Windows-1252) leaves undefined, so the "
                                           "setup program refuses it",
                      byte.isEmpty() ? "remove it" : "write the names in characters of Windows-1252");
                continue;
            }
            if (!entry.hasComma) {
                error(entry.line, "no comma between the source and the destination name",
                      "write SOURCE,DESTINATION,DISK");
                continue;
            }
            checkEntryForm(entry, before);
            const bool sourceOk = checkCopyName(entry, "source", entry.source);
            const bool destinationOk = checkCopyName(entry, "destination", entry.destination);
            if (!destinationOk)
                continue;
            if (entry.destination.contains('\\'))
                warning(entry.line,
                        "the setup program creates no folder: " + quoted(entry.destination) +
                            " is installed only where the folder " +
                            quoted(entry.destination.section('\\', 0, -2)) + " already exists",
                        "install into the destination itself, or make sure the folder is there");
            checkCollision(entry, installed);
            const QString product = findProductFile(productDir_, entry.destination);
            if (product.isEmpty()) {
                error(entry.line, "the product file " + quoted(Trim(entry.destination)) + " is missing from " + productDir_,
                      "add it, or correct the destination name");
                continue;
            }
            checked_.summary.files += 1;
            checked_.summary.bytes += QFileInfo(product).size();
            if (sourceOk)
                checkDiskFile(entry, product, onDisk);
        }
        if (needspace_ >= 0 && needspace_ < checked_.summary.bytes)
            warning(needspaceLine_,
                    QStringLiteral("needspace=%1 is less than the %2 bytes the files take")
                        .arg(needspace_)
                        .arg(checked_.summary.bytes),
                    QStringLiteral("write needspace=%1 or more").arg(checked_.summary.bytes));
    }

    void checkCollision(const CopyEntry& entry, QHash<QString, const CopyEntry*>& installed)
    {
        const QString folded = foldedName(entry.destination);
        if (const CopyEntry* earlier = installed.value(folded)) {
            error(entry.line,
                  QStringLiteral("%1 is the file %2 of line %3 once case is folded (the system directory may be the "
                                 "destination): the second asks to overwrite the first")
                      .arg(quoted(entry.destination), quoted(earlier->destination))
                      .arg(earlier->line),
                  "keep one entry, or give one another name");
            return;
        }
        installed.insert(folded, &entry);
    }

    void checkDiskFile(const CopyEntry& entry, const QString& product,
                       QHash<QString, QPair<const CopyEntry*, QString>>& onDisk)
    {
        const QString folded = foldedName(entry.source);
        if (folded == (entry.disk == 1 ? QString("install.inf") : QString::number(entry.disk))) {
            error(entry.line,
                  QStringLiteral("the source %1 is the name of mkdist's own file on disk %2").arg(quoted(entry.source)).arg(entry.disk),
                  "give the source another name");
            return;
        }
        const QString key = QString::number(entry.disk) + '/' + folded;
        const auto it = onDisk.constFind(key);
        if (it == onDisk.constEnd()) {
            onDisk.insert(key, {&entry, product});
            return;
        }
        if (it->second != product || it->first->compressed() != entry.compressed())
            error(entry.line,
                  QStringLiteral("disk %1 gets the source %2 of line %3 again, made from another file")
                      .arg(entry.disk)
                      .arg(quoted(entry.source))
                      .arg(it->first->line),
                  "give the sources different names");
    }

    void checkDisks()
    {
        QSet<int> used;
        for (const CopyEntry& entry : layout_.entries)
            used.insert(entry.disk);
        for (int disk = 2; disk < layout_.diskCount(); ++disk) {
            if (used.contains(disk))
                continue;
            const auto after = std::find_if(layout_.entries.begin(), layout_.entries.end(),
                                            [&](const CopyEntry& e) { return e.disk > disk; });
            error(after->line,
                  QStringLiteral("no entry is on disk %1: mkdist would make a disk %1 that holds only its marker file")
                      .arg(disk),
                  "number the disks without a gap");
        }
    }

    // A value of an item: bare when it reads back, else in double quotes;
    // one with a double quote goes bare, which a comma or parenthesis of the
    // destination the user picks can still prevent.
    void checkGroupParameter(const GroupEntry& item, const QString& field, const QString& value)
    {
        if (!value.contains('"'))
            return;
        if (!ddeParameter(value))
            error(item.line,
                  "the " + field + " holds a double quote with a comma, a closing parenthesis or outer blanks: it "
                                   "cannot be sent, so the item is left out",
                  "remove the double quote");
        else
            warning(item.line,
                    "the " + field + " holds a double quote: sent bare, it is refused where the destination holds a "
                                     "comma or a closing parenthesis",
                    "remove the double quote");
    }

    void checkGroupFile(const GroupEntry& item, const QString& field, const QString& name, const QSet<QString>& installed)
    {
        for (const QString& part : name.split('\\')) {
            const DosName judged = judgeDosName(part);
            if (!judged.refused.isEmpty()) {
                error(item.line, "the " + field + " " + quoted(part) + " " + judged.refused + ": the item points at nothing",
                      "correct the name");
                return;
            }
        }
        if (!installed.contains(foldedName(name)))
            warning(item.line,
                    "the " + field + " " + quoted(name) +
                        " is installed by no list: the item points at nothing unless it is on the user's machine",
                    "add it to [Files], or correct the name");
    }

    void checkGroupItems()
    {
        QSet<QString> installed;
        for (const CopyEntry& entry : layout_.entries)
            if (entry.hasComma)
                installed.insert(foldedName(entry.destination));
        for (const GroupEntry& item : layout_.items) {
            if (!item.item.malformed.isEmpty()) {
                error(item.line, "the item has " + item.item.malformed, "write PROGRAM,DESCRIPTION;ICON");
                continue;
            }
            checkGroupParameter(item, "program file", item.item.program);
            checkGroupParameter(item, "description", item.item.description);
            checkGroupParameter(item, "icon file", item.item.icon);
            checkGroupFile(item, "program file", item.item.program, installed);
            if (!item.item.icon.isEmpty())
                checkGroupFile(item, "icon file", item.item.icon, installed);
            checkText(item.line, "description", item.item.description);
        }
    }

    const QByteArray& bytes_;
    const IniFile& script_;
    const Layout& layout_;
    const QString productDir_;
    Checked checked_;
    QSet<QString> typoOf_;           // known sections a mistyped one stands for
    struct Holder {
        QString name;
        int line = 0;
    };
    Holder defKeysIn_;  // the first unknown section holding keys of [Def]
    Holder listKeysIn_; // the first unknown section holding list keys
    qint64 needspace_ = -1;
    int needspaceLine_ = 1;
};

} // namespace

QString Finding::text(const QString& scriptName) const
{
    return QStringLiteral("%1:%2: %3: %4; %5")
        .arg(scriptName)
        .arg(line)
        .arg(level == Error ? "error" : "warning", what, fix);
}

QString Summary::text(const QString& scriptName) const
{
    return QStringLiteral("%1: %2 files on %3 disks, %4 bytes, %5 group items")
        .arg(scriptName)
        .arg(files)
        .arg(disks)
        .arg(bytes)
        .arg(items);
}

int Checked::errors() const
{
    return int(std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return f.level == Finding::Error; }));
}

Checked checkScript(const QByteArray& bytes, const IniFile& script, const Layout& layout, const QString& productDir)
{
    return Checker(bytes, script, layout, productDir).run();
}

} // namespace corv::mkdist
