#pragma once
// How DOS takes one name of a file or folder that a script gives, by the
// machine's own rules (platform/machine/dosnames.h): what it refuses, what
// it drops, and whether the name fits the 8.3 form. The
// checker judges each part of a source, destination, program or icon name
// by these rules.

#include <QString>

namespace corv::mkdist {

struct DosName {
    QString refused; // why DOS refuses the name; empty when it takes it
    QString stored;  // the name as DOS stores it: leading and trailing blanks and trailing full stops dropped
    bool shortName = false; // 8.3: at most 8 characters, a full stop and at most 3
};
DosName judgeDosName(const QString& name);

// The 8.3 verdict the install window gives a destination directory's last
// part: empty when accepted, else the message of its refusal. The extension
// is what follows the last full stop.
QString dirNameRefusal(const QString& name);

// Optimal string alignment distance, without regard to case: a typo of one
// letter dropped, added, changed or two letters swapped is 1.
int editDistance(const QString& a, const QString& b);

} // namespace corv::mkdist
