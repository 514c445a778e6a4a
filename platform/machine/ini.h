#pragma once
// Initialization-file (INI) reading: a pure parser over bytes, and a cache
// that parses a host file once and keeps the parse while the file's size and
// modification time stay the same (a file changed a moment ago is compared
// byte for byte until its time has settled).
//
// The rules, as the Windows reader documents and applies them:
// - Bytes are Latin-1, so any file, binary or not, parses into something.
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
//   keys in a section, the first wins.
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
    enum Kind { Nothing, Header, Key } kind = Nothing; // Nothing: blank, comment, '[' without ']', no '='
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
    // Names as first written, in file order, each once.
    QStringList sectionNames() const;
    QStringList keyNames(const QString& section) const; // empty when there is no such section

private:
    // A key is where its name and value lie in the file's bytes, not copies
    // of them: a script of thousands of keys costs little more than its
    // bytes. The containers are Qt's, shared when an IniFile is copied.
    struct Key {
        qsizetype name = 0, value = 0;
        quint32 nameLength = 0, valueLength = 0;
        size_t hash = 0; // of the lower-case name
    };
    struct Section {
        QString name;
        QList<Key> keys;      // in file order
        QList<quint32> table;   // open addressing by Key::hash: index + 1 into keys, 0 when free
    };
    qsizetype addSection(const QString& name); // its index; -1 when it repeats one
    const Section* section(const QString& name) const;
    QString text(qsizetype at, quint32 length) const { return QString::fromLatin1(bytes_.constData() + at, length); }
    // The index in keys of the key whose lower-case name is `lower`, or -1.
    qsizetype find(const Section& s, const QString& lower, size_t hash) const;
    static void addSlot(Section& s, qsizetype index);

    QByteArray bytes_;
    QList<Section> sections_;
    QHash<QString, qsizetype> sectionIndex_; // by lower-case name
};

// The parsed contents of a host file, or nullopt when it cannot be read.
std::optional<IniFile> cachedIniFile(const QString& hostPath);

} // namespace corv
