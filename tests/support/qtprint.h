#pragma once
// Lets GoogleTest print Qt strings (and lists of them) as text.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
