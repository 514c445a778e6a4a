// The entries of a setup script: its copies (their form, their names as DOS
// takes them, collisions, product files), its disks and its group items.
#include "tools/mkdist/checkparts.h"

#include "platform/base/basic.h"
#include "platform/dde/ddeparameter.h"
#include "script/script.h"
#include "tools/mkdist/names.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace corv::mkdist {

namespace {

// Checks a script's copies, disks and group items in one pass. It holds references to the script,
// the layout and the findings, so these must outlive it. The totals in summary_ add up as the
// copies are checked, so one object serves for one run.
class EntryChecker {
public:
    EntryChecker(const IniFile& script, const Layout& layout, const QString& productDir, const DefFacts& def,
                 Findings& findings)
        : script_(script), layout_(layout), productDir_(productDir), def_(def), findings_(findings)
    {
    }

    // checkCopyEntries fills the file and byte totals of summary_, and a second call would add
    // them up again. The other two checks read the layout alone and do not depend on what the
    // first one found.
    Summary run()
    {
        checkCopyEntries();
        checkDisks();
        checkGroupItems();
        // Items are counted as the script lists them, malformed ones included, and the disks are
        // the highest disk number in use, so a gap in the numbering counts too.
        summary_.items = int(layout_.items.size());
        summary_.disks = layout_.diskCount();
        return summary_;
    }

private:
    void error(int line, const QString& what, const QString& fix) { findings_.error(line, what, fix); }
    void warning(int line, const QString& what, const QString& fix) { findings_.warning(line, what, fix); }

    // Returns false at the first part that DOS refuses, so a name gives at most one error.
    // Warnings leave the result true, since such a file is still installed. The role goes into the
    // messages, and "source" also selects the consequence that is named.
    bool checkCopyName(const CopyEntry& entry, const QString& role, const QString& name)
    {
        // A drive, a '/', an empty part or a '.' or '..' part leaves the
        // folder; a wildcard is one of the characters DOS refuses below.
        QString structure = name;
        // Wildcards are taken out so that they do not decide this test: "A*.TXT" is judged here as
        // "A.TXT" and below as written. A name made of wildcards alone, such as "*", would become
        // empty, so it is tested unchanged.
        structure.remove('*').remove('?');
        if (!isNameInsideFolder(structure.isEmpty() ? name : structure)) {
            error(entry.line,
                  "the " + role + " " + quoted(name) +
                      " names no file inside its folder, so the setup program refuses the entry",
                  "give a file name, or subfolders and a file name separated by \\ (no drive, no leading \\, no . "
                  "or ..)");
            return false;
        }
        // DOS rules hold for each part by itself: "SUB\READ.ME" is judged as "SUB" and then as
        // "READ.ME".
        for (const QString& part : name.split('\\')) {
            const DosName judged = judgeDosName(part);
            if (!judged.refused.isEmpty()) {
                error(entry.line,
                      "the " + role + " " + quoted(part) + " " + judged.refused +
                          (role == "source" ? ", so no DOS disk holds it" : ", so the setup program does not install it"),
                      "rename the file");
                return false;
            }
            // A difference of outer blanks alone stays silent here, because checkEntryForm reports
            // the blanks beside the comma. "READ." is stored as "READ", which matches neither
            // form, and gives the warning.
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

    // `highestDigit` is the highest disk digit among the earlier entries of the same section,
    // without this one, and 0 for the first entry.
    void checkEntryForm(const CopyEntry& entry, int highestDigit)
    {
        // The disk is the last character, and the names are what remains without the last two.
        // From "A.TXT,B.TXT, 2" that cuts the blank and the 2 and leaves "A.TXT,B.TXT,", whose
        // destination is "B.TXT,". The size test keeps the index valid for an entry of a single
        // character.
        if (entry.diskDigit == 0)
            error(entry.line,
                  "the last character " + quoted(entry.value.right(1)) +
                      " is not a disk digit 1-9, so the file is read from the disk in the drive and the names lose "
                      "their last two characters",
                  "end the entry with a comma and the disk: ,1 to ,9");
        else if (entry.value.size() >= 2 && entry.value[entry.value.size() - 2] == ' ')
            error(entry.line, "a blank before the disk digit: the destination name ends in a comma",
                  "remove the blank");
        // With the digits 1, 2, 1 the third entry arrives with highestDigit 2 and is reported. An
        // equal digit is fine, and an entry without a digit has had its error above.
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

    // Takes each entry through tests that build on one another: readable text, a comma, the form,
    // the names, and last the files behind them. An entry leaves at the first stage that makes the
    // later ones meaningless.
    void checkCopyEntries()
    {
        // The pointers lead into layout_.entries, which stays unchanged during the check, so they
        // remain valid to the end of the loop.
        QHash<QString, const CopyEntry*> installed; // by folded destination
        QHash<QString, QPair<const CopyEntry*, QString>> onDisk; // by disk and folded source: entry, product
        // Kept per section because each list is walked on its own: [SystemFiles] may end on disk 3
        // and [Files] start again on disk 1.
        QHash<QString, int> highestDigit;
        for (const CopyEntry& entry : layout_.entries) {
            // entry.value was already cut to ValueLimit when the layout was read, so the full
            // length can be seen only in the script itself.
            const std::optional<QString> raw = script_.value(entry.section, listKey(entry.number));
            if (raw && raw->size() > ValueLimit)
                error(entry.line, QStringLiteral("the entry is longer than %1 characters and is cut there").arg(ValueLimit),
                      "shorten the names");
            // Taken before the update, so that the entry is compared with earlier ones and not
            // with itself. The update comes before the tests that skip an entry, so a skipped one
            // still raises the mark for those after it.
            const int before = highestDigit.value(entry.section);
            highestDigit[entry.section] = std::max(before, entry.diskDigit);
            if (hasControlCharacter(entry.value)) {
                // An undefined byte also arrives as a control character, and this tells it apart
                // so that the message can name the byte. If the entry holds both kinds, the byte
                // is the one reported.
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
            // Both names are judged before either result is used, so one run reports the faults of
            // both. A bad source holds back just the disk check, because collision, product file
            // and size depend on the destination.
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
            // The product folder is searched by the destination name, since its files carry the
            // names they are installed under. The source is the name on the disk.
            const QString product = findProductFile(productDir_, entry.destination);
            if (product.isEmpty()) {
                error(entry.line, "the product file " + quoted(Trim(entry.destination)) + " is missing from " + productDir_,
                      "add it, or correct the destination name");
                continue;
            }
            // The size is that of the product file as installed, even if the disk holds it
            // compressed, because needspace concerns the room on the user's machine. An entry that
            // checkCollision reported is counted as well.
            summary_.files += 1;
            summary_.bytes += QFileInfo(product).size();
            if (sourceOk)
                checkDiskFile(entry, product, onDisk);
        }
        // needspace is -1 when [Def] gave no usable number, and then nothing is compared. Equal
        // values pass: for 150000 bytes, needspace=150000 is enough and 149999 gives the warning.
        if (def_.needspace >= 0 && def_.needspace < summary_.bytes)
            warning(def_.needspaceLine,
                    QStringLiteral("needspace=%1 is less than the %2 bytes the files take")
                        .arg(def_.needspace)
                        .arg(summary_.bytes),
                    QStringLiteral("write needspace=%1 or more").arg(summary_.bytes));
    }

    // One map serves both lists, so a file of [Files] can collide with one of [SystemFiles].
    void checkCollision(const CopyEntry& entry, QHash<QString, const CopyEntry*>& installed)
    {
        const QString folded = foldedName(entry.destination);
        // A name not seen yet gives a null pointer. The first entry keeps its place in the map, so
        // a third one of the same name is also reported against the first.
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

    // A disk holds one file per source name. Two entries may share a source if both take the same
    // product file in the same form, compressed or not, since the disk file is then identical.
    void checkDiskFile(const CopyEntry& entry, const QString& product,
                       QHash<QString, QPair<const CopyEntry*, QString>>& onDisk)
    {
        const QString folded = foldedName(entry.source);
        // Disk 1 carries install.inf, and each later disk a marker file named by its number. A
        // source "2" therefore clashes on disk 2 but not on disk 3. The literal is in lower case,
        // so this relies on foldedName folding that way.
        if (folded == (entry.disk == 1 ? QString("install.inf") : QString::number(entry.disk))) {
            error(entry.line,
                  QStringLiteral("the source %1 is the name of mkdist's own file on disk %2").arg(quoted(entry.source)).arg(entry.disk),
                  "give the source another name");
            return;
        }
        // The disk is part of the key, as in "2/readme.txt", so the same source name on two disks
        // is no conflict.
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

    // The loop stops before the highest disk, which has an entry by definition. With entries on
    // disks 1 and 4 it reports disk 2 and disk 3, each as its own error.
    void checkDisks()
    {
        QSet<int> used;
        for (const CopyEntry& entry : layout_.entries)
            used.insert(entry.disk);
        // Disk 1 is never empty: it holds install.inf, and a list starting
        // on a later disk begins with the prompt for it.
        for (int disk = 2; disk < layout_.diskCount(); ++disk) {
            if (used.contains(disk))
                continue;
            // This finds an entry without fail: the highest disk comes from some entry, and `disk`
            // is below it. The first such entry in script order gives the line of the error.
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
        // An empty result means that the value can be sent neither quoted nor bare. Say "hi", now
        // has both quotes and a comma and is an error, while Say "hi" can go bare and gives the
        // warning.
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

    // `installed` holds folded destination names, so the name is folded before the lookup. A
    // missing one is just a warning, because the item may point at a program that is already on
    // the machine.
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
        // Filled from the entries that have a comma, even if checkCopyEntries reported them. A
        // faulty copy then does not bring a second finding at the group item that uses it.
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
            // The icon is optional. An empty name would still split into one empty part and be
            // judged as a file name, so it is skipped.
            if (!item.item.icon.isEmpty())
                checkGroupFile(item, "icon file", item.item.icon, installed);
            checkText(findings_, item.line, "description", item.item.description);
        }
    }

    const IniFile& script_;
    const Layout& layout_;
    const QString productDir_;
    const DefFacts def_;
    Findings& findings_;
    // Files and bytes grow during checkCopyEntries, while run() sets the items and disks at the
    // end.
    Summary summary_;
};

} // namespace

// `def` is the result of checkNamesAndDef, so that check has to run first for needspace to be
// compared with the files.
Summary checkEntries(const IniFile& script, const Layout& layout, const QString& productDir, const DefFacts& def,
                     Findings& findings)
{
    return EntryChecker(script, layout, productDir, def, findings).run();
}

} // namespace corv::mkdist
