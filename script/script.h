#pragma once
// Reading the setup script install.inf: every read goes through ScriptBuf,
// list sections are walked by the keys "file 1", "file 2", ... up to the
// first value that begins with "EndMark", and numbers follow Basic's rules.

#include <QString>
#include <cstdint>
#include <functional>

namespace corv {

// Basic's Str$ of a whole number: a blank in the sign position of a
// non-negative number (" 12", "-3").
QString numberText(long n);

// The key of list entry n: "file" and numberText(n), so "file 1".
QString listKey(int n);

// Basic's Val: blanks, tabs and line feeds are skipped anywhere; reading
// stops at the first character that cannot continue the number; "&H" and
// "&O" prefixes give hex and octal; no number gives 0.
double Val(const QString& text);

// Basic's CLng: rounds to the nearest whole number, halves to even; raises
// 6 (Overflow) outside the 32-bit signed range.
std::int32_t CLng(double value);

// The setup script of a run and the one buffer that every read of it goes
// through: a reader takes its value out before the next read.
struct SetupScript {
    QString ScriptPath;                  // the source directory and "install.inf"
    QString ScriptBuf = QString(256, QChar(0)); // receives every value read
    std::int16_t ScriptBufSize = 0;      // 256 once the start-up sequence has set it

    // Reads one key of the script into ScriptBuf; returns the count copied.
    int ReadScript(const QString& section, const QString& key, const QString& defaultValue);
    // The first `count` characters of ScriptBuf.
    QString ScriptValue(int count) const { return ScriptBuf.left(count); }
};

// Walks a list section: each next() builds the next key ("file 1", "file 2",
// ...) into `key` and reads it, and returns false at the first value that
// begins with "EndMark". The setup program reads through ScriptBuf, with the
// end marker as the default of a missing key; a tool reads a parsed file.
class ListWalk {
public:
    // Returns the value of `key`, or the end default when there is none.
    using Reader = std::function<QString(const QString& key)>;
    explicit ListWalk(Reader read) : read_(std::move(read)) {}
    ListWalk(SetupScript& script, const QString& section, const QString& endDefault);

    bool next(QString& key);
    QString value() const { return value_; } // the last value read
    int number() const { return n_; }

private:
    Reader read_;
    QString value_;
    int n_ = 0;
};

// True when text holds a control character: below 0x20, DEL, or 0x80-0x9F
// (in a script read in Windows-1252, one of the five bytes the code page
// leaves undefined). An entry holding one is refused.
bool hasControlCharacter(const QString& text);

// True when `name`, a source or destination name of a copy entry, names a
// file inside the folder it is put after: a file name, or the names of
// subfolders and of the file separated by '\'. Refused: an empty name, a
// drive, a leading or doubled '\', a '.' or '..' part, a '/' and the
// wildcards '*' and '?' (which would make the existence test match other
// files). The copy engine installs only such names, and creates no folder:
// a subfolder must already be there.
bool isNameInsideFolder(const QString& name);

// The characters of text before its first comma; 5 when it has none.
QString FirstField(const QString& text);

// One entry of a copy list: the source name, a comma and the destination
// name, then a blank and the disk digit as the last character
// ("corvane.ex_,corvane.exe 1"), split as the setup program splits it.
struct CopyListEntry {
    QString names;       // the value without its last two characters and the blanks before them
    QString source;      // FirstField of the names
    QString destination; // the names after the first comma
    int disk = 0;        // Val of the last character: its digit, or 0
    QString malformed;   // why the value names no file, or empty when it does
};
CopyListEntry splitCopyEntry(const QString& value);

// One entry of the group list: the program file, a comma, the description
// (the program file's name when empty), a semicolon and the icon file
// ("cal.exe,Calendar;cal.ico"), split as the setup program splits it.
struct GroupListEntry {
    QString program, description, icon;
    QString malformed; // why the value cannot be split, or empty when it can
};
GroupListEntry splitGroupEntry(const QString& value);

} // namespace corv
