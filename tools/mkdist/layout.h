#pragma once
// What a setup script asks of a distribution: the copy entries of
// "SystemFiles" and "Files" with the disk each one is read from, and the
// faults of entries that the setup program would not handle as their author
// meant (checked by `mkdist --check`, refused by a build where they make the
// layout impossible).
//
// Entries are read as the setup program reads them: keys "file 1", "file 2",
// ... until a value begins with "EndMark" or a key is missing; values are cut
// to 255 characters.

#include "platform/profile/ini.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace corv::mkdist {

struct CopyEntry {
    QString section;
    int number = 0;
    QString value;
    QString source;      // the name on the disk
    QString destination; // the name installed, and of the product file
    int diskDigit = 0;   // 1-9 as written, 0 for any other last character
    int disk = 1;        // where it goes: the digit, or the disk in the drive
    bool hasComma = false;
    bool compressed() const;
};

struct Fault {
    QString section;
    int number = 0; // the key's number; 0 for a fault of the whole file
    QString text;
    QString line() const; // "[Files] file 3: text", or the text alone
};

struct Layout {
    QList<CopyEntry> entries; // "SystemFiles" first, then "Files"
    QList<Fault> faults;      // script faults; missing product files are added by the caller
    int diskCount() const;    // highest disk used, at least 1
};

// Splits one copy entry value as the setup program does.
CopyEntry splitCopyEntry(const QString& section, int number, const QString& value);

Layout readLayout(const IniFile& script);

// Faults of the file as a whole: a UTF-8 byte-order mark, which hides the
// section header on the first line from the setup program.
QList<Fault> fileFaults(const QByteArray& script);

} // namespace corv::mkdist
