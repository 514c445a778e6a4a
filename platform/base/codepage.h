#pragma once
// The Windows ANSI code page of Western Europe (Windows-1252), in which
// Windows 3.x read and wrote the text of its initialization files.

#include <QByteArrayView>
#include <QString>

namespace corv {

// Bytes 0x00-0x7F and 0xA0-0xFF are the characters of the same number;
// 0x80-0x9F are mostly printable ("\u20ac", "\u2026", quotes, dashes). The
// five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// become the C1 control characters of the same number, as Windows mapped
// them: a control character, so refused in names and escaped when shown.
QString fromWindows1252(QByteArrayView bytes);

// True for the characters that the five undefined bytes become.
bool isUndefinedInWindows1252(QChar c);

} // namespace corv
