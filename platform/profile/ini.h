#pragma once
// Initialization-file (INI) reading: a pure parser over bytes (the profile
// calls keep a parse while the file is unchanged, see profile.cpp).
//
// The rules, as the Windows reader documents and applies them:
// - Bytes are read in the Windows code page (Windows-1252, see
//   platform/base/codepage.h), so any file, binary or not, parses into
//   something.
//   A line ends at CR, LF or CRLF, or at the end of the file; a NUL byte
//   ends the text of its line (what follows it up to the line end is lost).
// - Blanks are space, TAB, VT, FF and Ctrl-Z (the end-of-file mark of DOS
//   editors); they are trimmed from both ends of lines, names and values.
//   Every other byte is an ordinary character.
// - A line starting with ';' is a comment. "[name]" starts a section; text
//   after the ']' is ignored. A line starting with '[' without a ']' is no
//   header: it is skipped and the keys after it stay in the section before.
// - "key=value" defines a key ("=value" the key with the empty name); a line
//   without '=' and lines before the first section define nothing.
// - A value enclosed in one pair of single or double quotes loses that pair
//   (after the blanks are trimmed); unbalanced or mixed quotes stay.
// - Names match without regard to case; of two equal sections or two equal
//   keys in a section, the first wins. The lists of names hold every name
//   as written, repeated ones too.
// - A UTF-8 byte-order mark is three ordinary characters: it hides a section
//   header on the first line, as it did on the old platform.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corv {

// Space, TAB, VT, FF and Ctrl-Z.
bool isIniBlank(QChar c);

// One line of an INI file as the rules above read it.
struct IniLine {
    // Nothing: blank or comment; Ignored: a '[' without ']', or no '='.
    enum Kind { Nothing, Ignored, Header, Key } kind = Nothing;
    QString name;  // the section's or the key's, trimmed
    QString value; // a key's, trimmed and without its quotes
};
IniLine readIniLine(QStringView line);

// `text` without one pair of enclosing single or double quotes.
QString withoutEnclosingQuotes(const QString& text);

class IniFile {
public:
    static IniFile parse(const QByteArray& bytes);
    std::optional<QString> value(const QString& section, const QString& key) const;
    // Every name as written, in file order, repeated ones included.
    QStringList sectionNames() const;
    QStringList keyNames(const QString& section) const; // empty when there is no such section
    bool hasSection(const QString& section) const;

    // Where each name was written (lines count from 1), for a checker that
    // names the line of a fault.
    struct Key {
        QString name, value;
        int line = 0;
    };
    struct Section {
        QString name;
        int line = 0;
        QList<Key> keys; // as written, repeated ones included
        QHash<QString, qsizetype> keyIndex; // the first of each lower-case name: the one that counts
        const Key* find(const QString& key) const;
    };
    const QList<Section>& sections() const { return sections_; } // repeated ones included
    const Section* section(const QString& name) const;           // the first of that name
    // Lines that define nothing although they are neither blank nor a
    // comment: a '[' without ']', a line without '=', a key before the
    // first section.
    const QList<int>& ignoredLines() const { return ignoredLines_; }

private:
    QList<Section> sections_;
    QHash<QString, qsizetype> sectionIndex_; // the first of each lower-case name
    QList<int> ignoredLines_;
};

} // namespace corv
