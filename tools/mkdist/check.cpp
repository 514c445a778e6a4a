/*
 * Checks a setup script and gathers what is wrong into one Findings list, which is sorted by line
 * at the end. checkScript() first deals with a byte-order mark, then checkBody() runs the name and
 * definition checks and hands their result to the entry checks, which also yield the summary. The
 * small text helpers here word the messages and fold names for comparison.
 */
#include "tools/mkdist/check.h"

#include "platform/base/codepage.h"
#include "platform/base/log.h"
#include "script/script.h"
#include "tools/mkdist/checkparts.h"
#include "tools/mkdist/names.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace corv::mkdist {

void Findings::add(Finding::Level level, int line, const QString& what, const QString& fix)
{
    // A line below 1 is raised to 1, so a finding without a place of its own points at the top of
    // the script.
    list_.append({level, std::max(line, 1), what, fix});
}

QList<Finding> Findings::byLine() const
{
    QList<Finding> sorted = list_;
    // A stable sort keeps findings on the same line in the order they were added.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return sorted;
}

QString quoted(const QString& text) { return '"' + Log::visible(text) + '"'; }

QString undefinedByte(const QString& text)
{
    for (QChar c : text)
        if (isUndefinedInWindows1252(c))
            return "0x" + QString::number(int(c.unicode()), 16).toUpper();
    return {};
}

QString foldedName(const QString& name)
{
    QStringList parts;
    // Each part of a path is judged as a DOS name by itself, so the result reflects the stored
    // names, in lower case, rather than the spelling given.
    for (const QString& part : name.split('\\'))
        parts << judgeDosName(part).stored.toLower();
    return parts.join('\\');
}

void checkText(Findings& findings, int line, const QString& what, const QString& text)
{
    // Tested before control characters, so a text with both gets one warning. mid(2) drops the
    // "0x": 0x81 is shown as \x81.
    if (const QString byte = undefinedByte(text); !byte.isEmpty())
        findings.warning(line,
                         QStringLiteral("the %1 holds the byte %2, which the Windows code page (Windows-1252) leaves "
                                        "undefined: it is shown as \\x%3")
                             .arg(what, byte, byte.mid(2).toLower()),
                         "replace it with a character of Windows-1252");
    else if (hasControlCharacter(text))
        findings.warning(line, "the " + what + " holds a control character: it is shown as " + quoted(text), "remove it");
}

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

namespace {

const QByteArray kByteOrderMark = "\xEF\xBB\xBF";

// The setup program takes the mark for three characters of the first line,
// so a header there is no header.
void checkByteOrderMark(const QByteArray& bytes, const IniFile& script, Findings& findings)
{
    const QString what = "the file starts with a UTF-8 byte-order mark";
    const QString fix = "save the file without it (in the Windows code page, Windows-1252)";
    const QByteArray rest = bytes.mid(kByteOrderMark.size());
    if (script.ignoredLines().contains(1) && rest.trimmed().startsWith('[')) {
        const QString header = QString::fromLatin1(rest).section(QRegularExpression("[\r\n]"), 0, 0).trimmed();
        findings.error(1, what + ", which hides the section header " + header.left(header.indexOf(']') + 1) +
                              " from the setup program",
                       fix);
    } else {
        findings.warning(1, what, fix);
    }
}

Checked checkBody(const IniFile& script, const Layout& layout, const QString& productDir, Findings& findings)
{
    const DefFacts def = checkNamesAndDef(script, layout, findings);
    Checked checked;
    checked.summary = checkEntries(script, layout, productDir, def, findings);
    // Must come before byLine(), which copies the list: later findings would be missing from the
    // result.
    checked.findings = findings.byLine();
    return checked;
}

} // namespace

Checked checkScript(const QByteArray& bytes, const IniFile& script, const Layout& layout, const QString& productDir)
{
    Findings findings;
    if (!bytes.startsWith(kByteOrderMark))
        return checkBody(script, layout, productDir, findings);
    // One mistake, reported once: the rest is checked as the author meant
    // it, without the mark, rather than as dozens of its consequences.
    checkByteOrderMark(bytes, script, findings);
    // Parsed and laid out afresh, so the layout passed in is not used here. Line numbers still
    // hold, since the mark contains no line break.
    const IniFile meant = IniFile::parse(bytes.mid(kByteOrderMark.size()));
    return checkBody(meant, readLayout(meant), productDir, findings);
}

} // namespace corv::mkdist
