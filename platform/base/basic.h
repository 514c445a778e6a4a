#pragma once
// The few string functions of Basic whose exact rules the program relies on.

#include <QString>

namespace corv {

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
