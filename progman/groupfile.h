#pragma once
// What Program Manager keeps on disk, as pure functions over bytes: the
// group files, the [Groups] section of PROGMAN.INI, and the choice of a new
// group file's name.
//
// A group file is UTF-8 text in INI form:
//
//   ; Program Manager group
//   [Group]
//   Name=Corvane
//   Items=1
//   [Item]
//   CommandLine=c:\apps\cal.exe
//   Name=Calendar
//   IconPath=c:\apps\cal.ico
//   IconIndex=0
//
// one [Item] section per item, in order. A value is everything after the
// first '=' up to the line's end, blanks included; '%', control characters
// and DEL are written as %XX (hex), so any text survives. A file whose Items
// count disagrees with its [Item] sections, or with a line of another form,
// is refused as a whole.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace corv::progman {

struct Item {
    QString commandLine;
    QString name;
    QString iconPath;
    int iconIndex = 0;
    bool operator==(const Item&) const = default;
};

struct Group {
    QString name;
    QString file; // Windows path of its group file, "C:\WINDOWS\CORVANE.GRP"
    QList<Item> items;
};

QByteArray writeGroupFile(const Group& group);
// The group's name and items (file left empty), or nullopt when malformed.
std::optional<Group> readGroupFile(const QByteArray& bytes);

// The values of Group1=, Group2=, ... in [Groups], ordered by number.
QStringList readGroupList(const QByteArray& progmanIni);
// PROGMAN.INI with its [Groups] section replaced by Group1..GroupN; every
// other section and line stays as it was.
QByteArray writeGroupList(const QByteArray& progmanIni, const QStringList& groupFiles);

// An 8.3 file name for a new group ("CORVANE.GRP"): the group name's ASCII
// letters and digits, upper case, cut to eight, "GROUP" when none is left;
// a number replaces the end while `taken` says the name is in use.
QString groupFileName(const QString& groupName, const std::function<bool(const QString&)>& taken);

// The %XX escaping of group files, also used by `progman --list`.
QString escapeValue(const QString& value);

} // namespace corv::progman
