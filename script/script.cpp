/*
 * Turns the text of the setup script into values. A read fills the shared buffer, the list walk
 * copies each value out of it, and the split functions cut that value into fields, noting a
 * malformed entry in the result instead of raising an error. Val and CLng carry Basic's number
 * rules: Val takes as much of the text as forms a number and never fails, while CLng raises an
 * error when the result does not fit 32 bits.
 */
#include "script/script.h"

#include "platform/base/errors.h"
#include "platform/profile/profile.h"

#include <QRegularExpression>
#include <cmath>

namespace corv {

QString numberText(long n) { return (n >= 0 ? " " : "") + QString::number(n); }

QString listKey(int n) { return "file" + numberText(n); }

int SetupScript::ReadScript(const QString& section, const QString& key, const QString& defaultValue)
{
    return GetPrivateProfileString(section, key, defaultValue, ScriptBuf, ScriptBufSize, ScriptPath);
}

// The script is captured by reference and must outlive the walk; section and default are copied.
// The default has to begin with "EndMark", or a missing key would not end the list.
ListWalk::ListWalk(SetupScript& script, const QString& section, const QString& endDefault)
    : read_([&script, section, endDefault](const QString& key) {
          return script.ScriptValue(script.ReadScript(section, key, endDefault));
      })
{
}

bool ListWalk::next(QString& key)
{
    // Counted up before the read, so the first key is "file 1", and after the end number() is that
    // of the end mark.
    ++n_;
    key = listKey(n_);
    value_ = read_(key);
    return !value_.startsWith("EndMark");
}

bool hasControlCharacter(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            return true;
    return false;
}

bool isNameInsideFolder(const QString& name)
{
    if (name.contains(':') || name.contains('/') || name.contains('*') || name.contains('?'))
        return false;
    // Splitting keeps empty parts, which is how an empty name, a leading '\' and a doubled one are
    // all refused: "A\\B" gives "A", "" and "B".
    for (const QString& part : name.split('\\'))
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    return true;
}

QString FirstField(const QString& text)
{
    const qsizetype comma = text.indexOf(',');
    if (comma < 0)
        raise(ErrInvalidCall, "no comma in " + text);
    return text.left(comma);
}

GroupListEntry splitGroupEntry(const QString& value)
{
    GroupListEntry entry;
    const qsizetype comma = value.indexOf(',');
    const qsizetype semicolon = value.indexOf(';');
    if (comma < 0) {
        entry.malformed = "no comma after the program file";
        return entry;
    }
    // A missing semicolon is -1, so this one test catches both its absence and a semicolon that
    // stands before the comma.
    if (semicolon < comma) {
        entry.malformed = "no semicolon after the description";
        return entry;
    }
    entry.program = value.left(comma);
    // In "cal.exe,Calendar;cal.ico" the comma is at 7 and the semicolon at 16: 8 characters from
    // position 8 give "Calendar".
    entry.description = value.mid(comma + 1, semicolon - comma - 1);
    if (entry.description.isEmpty())
        entry.description = entry.program;
    entry.icon = value.mid(semicolon + 1);
    return entry;
}

CopyListEntry splitCopyEntry(const QString& value)
{
    CopyListEntry entry;
    entry.disk = int(Val(value.right(1)));
    if (value.size() < 2) {
        entry.malformed = "it is too short";
        return entry;
    }
    // The last two characters are dropped whatever they are, then any blanks before them:
    // "a.ex_,a.exe 1" has 13 characters, end is 11 and the names are "a.ex_,a.exe".
    qsizetype end = value.size() - 2;
    while (end > 0 && value[end - 1] == ' ')
        --end;
    entry.names = value.left(end);
    if (!entry.names.contains(',')) {
        entry.malformed = "it has no comma between the source and the destination name";
        return entry;
    }
    entry.source = FirstField(entry.names);
    entry.destination = entry.names.mid(entry.source.size() + 1);
    return entry;
}

namespace {

// Val reads the digits 0 to 9 only: a digit of another script ends the number.
bool isAsciiDigit(QChar c) { return c >= '0' && c <= '9'; }

// The characters of `text` that Val reads, without the blanks it skips.
class ValReader {
public:
    explicit ValReader(const QString& text) : text_(text) {}
    // At the end of the text it returns a null character, which is no digit, sign or point, so the
    // reading loops stop there.
    QChar peek()
    {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n'))
            ++pos_;
        return pos_ < text_.size() ? text_[pos_] : QChar(0);
    }
    QChar take()
    {
        QChar c = peek();
        ++pos_;
        return c;
    }

private:
    const QString& text_;
    qsizetype pos_ = 0;
};

double radixValue(ValReader& in, int radix)
{
    double value = 0;
    for (;;) {
        const QChar c = in.peek().toUpper();
        // A character that is no digit is given the radix itself, so the test below stops on it
        // just as on an 8 in octal. "&H1F" gives 1 * 16 + 15 = 31.
        const int digit = isAsciiDigit(c) ? c.unicode() - '0' : (c >= 'A' && c <= 'F') ? c.unicode() - 'A' + 10 : radix;
        if (digit >= radix)
            break;
        in.take();
        value = value * radix + digit;
    }
    return value;
}

} // namespace

double Val(const QString& text)
{
    ValReader in(text);
    if (in.peek() == '&') {
        in.take();
        const QChar kind = in.peek().toUpper();
        if (kind == 'H') {
            in.take();
            return radixValue(in, 16);
        }
        // The O is optional: "&17" and "&O17" are both 15.
        if (kind == 'O')
            in.take();
        return radixValue(in, 8);
    }
    QString number;
    if (in.peek() == '-' || in.peek() == '+')
        number += in.take();
    bool point = false;
    // A second point ends the number: "1 2.5.3" is read as 12.5.
    while (isAsciiDigit(in.peek()) || (in.peek() == '.' && !point)) {
        point = point || in.peek() == '.';
        number += in.take();
    }
    const QChar e = in.peek().toUpper();
    if ((e == 'E' || e == 'D') && number.contains(QRegularExpression("[0-9]"))) {
        QString exponent = "e";
        in.take();
        if (in.peek() == '-' || in.peek() == '+')
            exponent += in.take();
        while (isAsciiDigit(in.peek()))
            exponent += in.take();
        // An exponent without digits is dropped, so "5E+" is 5; D is read as E, so "1D2" is 100.
        if (isAsciiDigit(exponent.back()))
            number += exponent;
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    // Text without a digit, such as "-", is 0; a failed conversion that has digits is out of range
    // and handled below.
    if (ok || !number.contains(QRegularExpression("[0-9]")))
        return ok ? value : 0.0;
    // Out of range: a number too large stays too large (infinite, which CLng
    // refuses), one too small (a negative exponent) is 0.
    if (number.contains("e-"))
        return 0.0;
    return number.startsWith('-') ? -HUGE_VAL : HUGE_VAL;
}

std::int32_t CLng(double value)
{
    const double rounded = std::nearbyint(value); // the default mode rounds halves to even
    // Written as a negation so that NaN, which fails every comparison, is refused too. The range
    // is tested after rounding: 2147483647.4 passes, 2147483647.5 overflows.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        raise(ErrOverflow, QString::number(value, 'g', 17));
    return static_cast<std::int32_t>(rounded);
}

} // namespace corv
