#pragma once
// Basic's Booleans, and the few string functions of Basic whose exact rules
// the program relies on.

#include <QString>
#include <cstdint>

namespace corv {

// A Boolean is a 16-bit integer: True is all bits set.
constexpr std::int16_t True = -1;
constexpr std::int16_t False = 0;

// Basic's RTrim, LTrim and Trim: remove spaces (only spaces, not tabs or
// other blanks) from the end, the start, or both ends.
inline QString RTrim(const QString& s)
{
    qsizetype end = s.size();
    while (end > 0 && s[end - 1] == ' ')
        --end;
    return s.left(end);
}

inline QString LTrim(const QString& s)
{
    qsizetype begin = 0;
    while (begin < s.size() && s[begin] == ' ')
        ++begin;
    return s.mid(begin);
}

inline QString Trim(const QString& s) { return LTrim(RTrim(s)); }

} // namespace corv
