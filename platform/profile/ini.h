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
//
// The parse is compact, because the installer holds the setup script of a
// distribution of any size for the whole run: it keeps the file's bytes once
// and each key as the place of its name in them and its line (12 bytes), with
// one sorted list of key numbers (4 bytes a key) for the look-up by name.
// Every code-page character is one byte, so a name or value is a run of
// bytes; it becomes a QString only when it is read.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace corv {

// Space, TAB, VT, FF and Ctrl-Z.
bool isIniBlank(QChar c);

// `text` without one pair of enclosing single or double quotes.
QString withoutEnclosingQuotes(const QString& text);

class IniFile {
    struct Parse;

public:
    // An empty file: no section.
    IniFile();
    // Keeps `bytes` for the values read later: shared, not copied, unless
    // they are the caller's memory (fromRawData). Offsets are 32-bit: of a
    // file of 4 GiB or more, the first 4 GiB - 1 bytes are read.
    static IniFile parse(const QByteArray& bytes);

    std::optional<QString> value(const QString& section, const QString& key) const;
    // Every name as written, in file order, repeated ones included.
    QStringList sectionNames() const;
    QStringList keyNames(const QString& section) const; // empty when there is no such section
    bool hasSection(const QString& section) const;

    // One key as written, read out of the file; lines count from 1, for a
    // checker that names the line of a fault.
    struct Key {
        QString name, value;
        int line = 0;
    };
    class Section;
    // The keys of a section in file order, read out one by one.
    class KeyRange {
    public:
        class iterator {
        public:
            Key operator*() const;
            iterator& operator++()
            {
                ++index_;
                return *this;
            }
            bool operator!=(const iterator& other) const { return index_ != other.index_; }

        private:
            friend KeyRange;
            iterator(const Section* section, qsizetype index) : section_(section), index_(index) {}
            const Section* section_;
            qsizetype index_;
        };
        iterator begin() const { return {section_, 0}; }
        iterator end() const;

    private:
        friend Section;
        explicit KeyRange(const Section* section) : section_(section) {}
        const Section* section_;
    };
    class Section {
    public:
        QString name;
        int line = 0;
        KeyRange keys() const { return KeyRange(this); } // as written, repeated ones included
        qsizetype keyCount() const { return keyCount_; }
        Key key(qsizetype index) const; // the index-th as written
        // The first key of that name without regard to case: the one that counts.
        std::optional<Key> find(const QString& key) const;

    private:
        friend IniFile;
        const Parse* parse_ = nullptr;
        quint32 nameStart_ = 0, nameSize_ = 0; // in the file's bytes
        quint32 firstKey_ = 0, keyCount_ = 0;  // in the file's keys, and in its index
    };
    const QList<Section>& sections() const; // repeated ones included
    const Section* section(const QString& name) const; // the first of that name
    // Lines that define nothing although they are neither blank nor a
    // comment: a '[' without ']', a line without '=', a key before the
    // first section.
    const QList<int>& ignoredLines() const;

private:
    explicit IniFile(std::shared_ptr<const Parse> parse) : parse_(std::move(parse)) {}
    // Shared by copies: a parse never changes, and the sections point into it.
    std::shared_ptr<const Parse> parse_;
};

} // namespace corv
