#pragma once
// Initialization-file (INI) reading: a pure parser over bytes, and a cache
// that parses a host file once and keeps the parse while the file's size and
// modification time stay the same (a file changed a moment ago is compared
// byte for byte until its time has settled).
//
// Rules, as the Windows reader applies them: section and key names match
// without regard to case; blanks around names and values are trimmed; one
// pair of double quotes around a value is removed; lines starting with ';'
// are comments; the first of duplicate sections or keys wins. Bytes are read
// as Latin-1, so any file, binary or not, parses into something.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace corv {

class IniFile {
public:
    static IniFile parse(const QByteArray& bytes);
    std::optional<QString> value(const QString& section, const QString& key) const;
    // True when the section holds at least one key.
    bool hasKeysIn(const QString& section) const;

private:
    // Keys are stored lower-cased: section + '\n' + key.
    QHash<QString, QString> values_;
};

// The parsed contents of a host file, or nullopt when it cannot be read.
std::optional<IniFile> cachedIniFile(const QString& hostPath);

} // namespace corv
