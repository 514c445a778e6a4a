#pragma once
// File and folder names as DOS took them.
//
// DOS dropped the blanks before and after a name and the full stops after
// it, so "abc." named "abc" and "b.txt " named "b.txt": the machine does the
// same in every look-up and creation (a host file whose name really ends in
// a blank or a full stop is then out of reach). Long names stay long.
//
// DOS refused to create a name holding * ? " < > | + , ; = [ ], a blank or a
// control character (error 3, path not found: run-time error 76), and a
// name that is a device (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or
// without an extension: error 5, access denied: run-time error 75).

#include <QString>

namespace corv {

// `name` as DOS took it: blanks around it and full stops after it dropped.
QString dosName(const QString& name);

// The run-time error DOS gave for creating `name` (a name as dosName
// leaves it), or 0 when it could be created; `why` says why not.
int dosNameRefusal(const QString& name, QString* why = nullptr);

} // namespace corv
