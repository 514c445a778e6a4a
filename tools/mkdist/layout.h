#pragma once
// What a setup script asks of a distribution, read as the setup program
// reads it: the copy entries of "SystemFiles" and "Files" with the disk
// each one is read from, the items of "GrpFiles", and where each list ends.
//
// Entries are walked by the keys "file 1", "file 2", ... until a value
// begins with "EndMark" or a key is missing; values are cut to 255
// characters. Each entry keeps the line it was written on.

#include "platform/profile/ini.h"
#include "script/script.h"

#include <QHash>
#include <QList>
#include <QString>

namespace corv::mkdist {

struct CopyEntry {
    QString section;
    int number = 0;
    int line = 0;
    QString value;       // as read, cut to 255 characters
    QString source;      // the name on the disk
    QString destination; // the name installed, and of the product file
    int diskDigit = 0;   // 1-9 as written, 0 for any other last character
    int disk = 1;        // where it goes: the digit, or the disk in the drive
    bool hasComma = false;
    bool compressed() const; // the source name ends in '_' and the destination's does not
};

struct GroupEntry {
    int number = 0;
    int line = 0;
    QString value;
    GroupListEntry item; // split as the setup program splits it, trailing blanks dropped
};

// Where the walk of a list stopped: at `number`, a missing key or a value
// beginning with "EndMark".
struct ListEnd {
    int number = 1;
    bool missingKey = true;
};

struct Layout {
    QList<CopyEntry> entries; // "SystemFiles" first, then "Files"
    QList<GroupEntry> items;
    QHash<QString, ListEnd> ends; // by section name as the setup program writes it
    int diskCount() const;        // highest disk used, at least 1
};

constexpr qsizetype ValueLimit = 255;

Layout readLayout(const IniFile& script);

// The line of `key` in `section` that the setup program reads; 0 when none.
int lineOf(const IniFile& script, const QString& section, const QString& key);

// The product file an entry's destination names, matched part by part
// without regard to case as the installed machine matches names (an exact
// match first); empty when there is none.
QString findProductFile(const QString& productDir, const QString& name);

} // namespace corv::mkdist
