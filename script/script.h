#pragma once
// Reading the setup script install.inf: every read goes through ScriptBuf,
// list sections are walked by the keys "file 1", "file 2", ... up to the
// first value that begins with "EndMark", and numbers follow Basic's rules.

#include <QString>
#include <cstdint>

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
    // True when ScriptBuf begins with the seven characters "EndMark".
    bool ScriptBufIsEndMark() const { return ScriptBuf.startsWith("EndMark"); }
};

// Walks a list section: each next() builds the next key into `key`, reads
// it with the end marker as default, and returns false at the end.
class ListWalk {
public:
    ListWalk(SetupScript& script, QString section, QString endDefault)
        : script_(script), section_(std::move(section)), endDefault_(std::move(endDefault))
    {
    }
    bool next(QString& key);
    int count() const { return count_; }   // characters of the last value
    int number() const { return n_; }

private:
    SetupScript& script_;
    QString section_, endDefault_;
    int n_ = 0;
    int count_ = 0;
};

} // namespace corv
