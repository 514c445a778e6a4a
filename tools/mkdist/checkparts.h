#pragma once
// The two halves of `mkdist --check` (check.h), which add to one list of
// findings: the names of the script and its [Def] values, and its entries
// (the copies, the disks, the group items).

#include "tools/mkdist/check.h"

namespace corv::mkdist {

class Findings {
public:
    void error(int line, const QString& what, const QString& fix) { add(Finding::Error, line, what, fix); }
    void warning(int line, const QString& what, const QString& fix) { add(Finding::Warning, line, what, fix); }
    QList<Finding> byLine() const;

private:
    void add(Finding::Level level, int line, const QString& what, const QString& fix);
    QList<Finding> list_;
};

// A text in double quotes, escaped as it would be shown.
QString quoted(const QString& text);
// "0x81" for the first character of `text` that a byte Windows-1252 leaves
// undefined became; empty when there is none.
QString undefinedByte(const QString& text);
// The name as the installed machine holds it: each part as DOS stores it,
// folded to one case.
QString foldedName(const QString& name);
// A text shown to a person (a caption, a description): a warning for an
// undefined byte or a control character in it.
void checkText(Findings& findings, int line, const QString& what, const QString& text);

// What the entries are checked against: the needspace of [Def], when it is
// a number, and its line.
struct DefFacts {
    qint64 needspace = -1;
    int needspaceLine = 1;
};

DefFacts checkNamesAndDef(const IniFile& script, const Layout& layout, Findings& findings);
Summary checkEntries(const IniFile& script, const Layout& layout, const QString& productDir, const DefFacts& def,
                     Findings& findings);

} // namespace corv::mkdist
