// The names of a setup script (its sections and keys, a typo of a known
// one) and the values of its [Def] section.
#include "tools/mkdist/checkparts.h"

#include "platform/base/basic.h"
#include "platform/base/log.h"
#include "script/script.h"
#include "tools/mkdist/names.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <climits>

namespace corv::mkdist {

namespace {

// These spellings also serve as keys: checkKeys compares with "Def", and layout_.ends is looked up
// by them. Sections are matched to them without regard to case.
const QStringList kSections = {"Def", "SystemFiles", "Files", "GrpFiles"};
const QStringList kDefKeys = {"programcapt", "defdir", "needspace", "defgroup"};

// The known name one typo away from `name`, or empty.
QString oneEditFrom(const QString& name, const QStringList& known)
{
    // The first match in list order wins. A distance of 0 is no match, so callers deal with the
    // known names before they ask for a typo.
    for (const QString& candidate : known)
        if (editDistance(name, candidate) == 1)
            return candidate;
    return {};
}

// The number N of a key written exactly as the setup program builds it,
// "file N"; 0 for any other key.
int listNumber(const QString& key)
{
    // The form allows one blank and no leading zero, so "file1", "file 01" and "file 0" all give
    // 0. At most five digits also keeps toInt() within its range.
    static const QRegularExpression form("^file ([1-9][0-9]{0,4})$", QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(key);
    const int number = match.hasMatch() ? match.captured(1).toInt() : 0;
    // Five digits reach 99999, but list numbers end at 32767, the largest signed 16-bit integer.
    // "file 40000" has the right form and still gives 0.
    return number <= 32767 ? number : 0;
}

// The list key a mistyped one stands for ("file1", "file 01", "flie 2"), or empty.
QString meantListKey(const QString& key)
{
    // The number is taken from the end of the key, and blanks after it are allowed, so the text
    // before it may be mistyped in whatever way.
    static const QRegularExpression digits("([0-9]+)\\s*$");
    const QRegularExpressionMatch match = digits.match(key);
    if (!match.hasMatch())
        return {};
    // toInt() gives 0 when the digits do not fit an int, so an overlong number falls out at the
    // range test too.
    const int number = match.captured(1).toInt();
    if (number < 1 || number > 32767)
        return {};
    const QString meant = listKey(number);
    // Two tests catch different slips. "File   3" becomes "file3" once it is in lower case and
    // without blanks, and equals "file" plus its number. "file 01" fails that test but is one edit
    // away from "file 1".
    QString squeezed = key.toLower();
    squeezed.remove(QRegularExpression("\\s"));
    if (squeezed == "file" + QString(match.captured(1)).replace(QRegularExpression("^0+"), "") ||
        editDistance(key, meant) == 1)
        return meant;
    return {};
}

// Checks names first and values second, and remembers which missing names a typo already explains.
// The sets and holders below carry that from one step to the next, so that one slip in the script
// gives one finding and not several.
class NameChecker {
public:
    NameChecker(const IniFile& script, const Layout& layout, Findings& findings)
        : script_(script), layout_(layout), findings_(findings)
    {
    }

    // The order matters. checkSections fills typoOf_, mistypedKeys_ and the two holders, and the
    // next two checks read them to stay silent or to name the likely cause. Run earlier, they
    // would report as missing what is just misspelled.
    DefFacts run()
    {
        checkSections();
        checkMissingSections();
        checkDef();
        for (int line : script_.ignoredLines())
            warning(line, "the setup program ignores this line: it is no section header, and no key=value line "
                          "of a section",
                    "write it as key=value below a section header, or make it a comment starting with ;");
        return facts_;
    }

private:
    void error(int line, const QString& what, const QString& fix) { findings_.error(line, what, fix); }
    void warning(int line, const QString& what, const QString& fix) { findings_.warning(line, what, fix); }

    int sectionLine(const QString& name) const
    {
        const IniFile::Section* s = script_.section(name);
        return s ? s->line : 1;
    }

    void checkSections()
    {
        for (const IniFile::Section& section : script_.sections()) {
            // Matching ignores case, so [FILES] counts as [Files]. From here on the listed
            // spelling is passed along, not the one in the script.
            const auto same = std::find_if(kSections.begin(), kSections.end(), [&](const QString& k) {
                return k.compare(section.name, Qt::CaseInsensitive) == 0;
            });
            if (same == kSections.end()) {
                checkUnknownSection(section);
                continue;
            }
            // Lookup by name gives the first section of that name. Comparing addresses tells
            // whether this is that one or a repeat, which the names cannot show. The keys of a
            // repeat are not checked, since the setup program does not read them.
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
            // Tells checkMissingSections that the section is there under a mistyped name, so that
            // it is not also reported as missing.
            typoOf_.insert(meant);
            return;
        }
        warning(section.line, "unknown section [" + Log::visible(section.name) + "], which the setup program ignores",
                "remove it, or name it [Def], [SystemFiles], [Files] or [GrpFiles]");
        // The name gives no hint, so the keys are asked. A section [Setup] with a defdir key is
        // remembered as the likely [Def], and one with "file 1" as the likely [Files]. The first
        // section found for each role is kept, and one section can fill both.
        for (const IniFile::Key& key : section.keys()) {
            if (kDefKeys.contains(key.name, Qt::CaseInsensitive) && defKeysIn_.name.isEmpty())
                defKeysIn_ = {section.name, section.line};
            if (listNumber(key.name) > 0 && listKeysIn_.name.isEmpty())
                listKeysIn_ = {section.name, section.line};
        }
    }

    void checkKeys(const IniFile::Section& section, const QString& name)
    {
        for (const IniFile::Key& key : section.keys()) {
            // find() gives the first key of that name, and there is one, since the key comes from
            // this very section. A different line therefore means a repeat, which is reported once
            // and not checked further.
            const std::optional<IniFile::Key> first = section.find(key.name);
            if (first->line != key.line) {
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

    // A known key passes here in whatever case it is written. Its value is checked later, in
    // checkDef.
    void checkDefKey(const IniFile::Key& key)
    {
        if (kDefKeys.contains(key.name, Qt::CaseInsensitive))
            return;
        const QString meant = oneEditFrom(key.name, kDefKeys);
        if (!meant.isEmpty()) {
            error(key.line, "unknown key " + quoted(key.name) + " in [Def], which the setup program ignores",
                  "did you mean " + meant + "?");
            // Noted only when the right key is absent. If both "defdr" and "defdir" are there, no
            // report of a missing key needs to be held back.
            if (!script_.value("Def", meant))
                mistypedKeys_.insert(meant); // its absence is this one mistake
        } else
            warning(key.line, "unknown key " + quoted(key.name) + " in [Def], which the setup program ignores",
                    "remove it; [Def] takes programcapt, defdir, needspace and defgroup");
    }

    void checkListKey(const IniFile::Key& key, const QString& section)
    {
        // With file 1, file 2 and file 4, the walk ends at 3 because that key is missing, and file
        // 4 is reported as 4 > 3. The keys before the end are entries, which are checked
        // elsewhere.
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
        // Both cases are ignored by the setup program. A key that resembles a list key is an
        // error, since an entry is probably lost, and any other is a warning.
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
        if (script_.hasSection("Files") || typoOf_.contains("Files"))
            return;
        // A script may do without [Files], for instance when it installs from [SystemFiles] alone
        // and has no group. The absence counts when group items need files, when list keys stand
        // in an unknown section, or when there is nothing to install at all.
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
        // A missing [Def] has been reported as a whole, so its keys are not reported one by one.
        if (!script_.hasSection("Def"))
            return;
        const int defLine = sectionLine("Def");
        // lineOf gives 0 for a key that is not there, and the finding then goes to the header of
        // [Def].
        const auto line = [&](const char* key) {
            const int l = lineOf(script_, "Def", key);
            return l ? l : defLine;
        };
        const std::optional<QString> caption = script_.value("Def", "programcapt");
        if (caption)
            checkText(findings_, line("programcapt"), "programcapt", *caption);
        else if (!mistypedKeys_.contains("programcapt"))
            warning(defLine, "no programcapt: the start-up window has no caption", "add programcapt=CAPTION");
        // An absent key and an empty value become the same empty text here. The value is cut at
        // ValueLimit so that the checks see what the setup program reads.
        checkDefdir(line("defdir"), script_.value("Def", "defdir").value_or(QString()).left(ValueLimit));
        checkNeedspace(line("needspace"), script_.value("Def", "needspace"));
        checkDefgroup(line("defgroup"), script_.value("Def", "defgroup"));
    }

    void checkDefdir(int line, const QString& defdir)
    {
        if (defdir.isEmpty()) {
            if (!mistypedKeys_.contains("defdir"))
                warning(line, "no defdir: the proposed destination is the Windows directory itself (c:\\windows\\)",
                        "add defdir=NAME, one directory name of at most 8 characters, a full stop and 3");
            return;
        }
        const QString proposal = "c:\\windows\\" + defdir; // as proposed when started from drive A:
        // The proposal already ends in a backslash, so "\APP" gives "c:\windows\\APP" and is
        // refused, as is a doubled backslash further in. The test therefore needs the joined path
        // and not defdir alone.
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
        // The stricter test is for the last part, the one directory that is created. split() gives
        // at least one part, so last() is valid.
        if (const QString refusal = dirNameRefusal(parts.last()); !refusal.isEmpty()) {
            error(line, "defdir " + quoted(defdir) + " is refused by the install window: \"" + refusal + "\"",
                  "use at most 8 characters, a full stop and 3");
            return;
        }
        // For "A\B\C" the install window creates C, and the message names "A\B" as what must be
        // there before.
        if (parts.size() > 1)
            warning(line,
                    "defdir " + quoted(defdir) + " has more than one level, and only the last is created: " +
                        quoted(QStringList(parts.mid(0, parts.size() - 1)).join('\\')) +
                        " must exist on the user's machine",
                    "use one directory name");
    }

    void checkNeedspace(int line, const std::optional<QString>& value)
    {
        // Set before any return, so that checkEntries has a line for its own finding. needspace
        // itself keeps its -1 on each path that fails, which switches off the comparison with the
        // file sizes.
        facts_.needspaceLine = line;
        if (!value) {
            if (!mistypedKeys_.contains("needspace"))
                warning(line, "no needspace: the free-space check always passes", "add needspace=BYTES");
            return;
        }
        const QString text = value->left(ValueLimit).trimmed();
        static const QRegularExpression digits("^[0-9]+$");
        // A sign, a decimal point or a unit fails this test. Val reads the number at the start, so
        // for "150KB" the message says that it reads as 150.
        if (!digits.match(text).hasMatch()) {
            error(line,
                  QStringLiteral("needspace=%1 is not a number of bytes: it reads as %2")
                      .arg(Log::visible(text))
                      .arg(QString::number(Val(text), 'f', 0)),
                  "write the bytes as digits alone, such as needspace=150000");
            return;
        }
        // Compared as a double because a long row of digits would not fit toLongLong(), which then
        // gives 0 and would pass as small. After this test the conversion below cannot overflow,
        // and 2147483647 itself is accepted.
        if (text.toDouble() > INT_MAX) {
            error(line, "needspace=" + text + " is larger than 2147483647: the free-space check stops with Overflow",
                  "write at most 2147483647");
            return;
        }
        facts_.needspace = text.toLongLong();
    }

    void checkDefgroup(int line, const std::optional<QString>& value)
    {
        // Blanks at the end are dropped first, so a value of blanks alone counts as no name. That
        // is an error only if there are group items to put into the group.
        const QString group = RTrim(value.value_or(QString()).left(ValueLimit));
        if (group.isEmpty()) {
            if (!layout_.items.isEmpty() && !mistypedKeys_.contains("defgroup"))
                error(line, QStringLiteral("no defgroup: the group of %1 items has no name").arg(layout_.items.size()),
                      "add defgroup=NAME");
            return;
        }
        // Stops at the first of these characters, so a name with several gets one error and has to
        // be checked again after the change.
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
        checkText(findings_, line, "defgroup", group);
    }

    const IniFile& script_;
    const Layout& layout_;
    Findings& findings_;
    DefFacts facts_;
    QSet<QString> typoOf_;       // known sections a mistyped one stands for
    QSet<QString> mistypedKeys_; // missing [Def] keys a mistyped one stands for
    // An empty name means that no such section was found, and the line is read only when the name
    // is set.
    struct Holder {
        QString name;
        int line = 0;
    };
    Holder defKeysIn_;  // the first unknown section holding keys of [Def]
    Holder listKeysIn_; // the first unknown section holding list keys
};

} // namespace

// The facts returned are the input of checkEntries, which compares needspace with the size of the
// files.
DefFacts checkNamesAndDef(const IniFile& script, const Layout& layout, Findings& findings)
{
    return NameChecker(script, layout, findings).run();
}

} // namespace corv::mkdist
