#include "platform/machine/profile.h"

#include "platform/base/errors.h"
#include "platform/machine/ini.h"
#include "platform/machine/machine.h"

namespace corv {

namespace {

// Like Windows, the reader keeps the profile file it read last: when the
// disk that held it has been changed for the next one, its keys still read
// as they were.
std::optional<IniFile> profileFile(const QString& file)
{
    static QString lastPath;
    static std::optional<IniFile> lastFile;
    std::optional<IniFile> ini;
    QString path;
    try {
        path = Machine::instance().parse(file).text().toUpper();
        if (const auto host = Machine::instance().find(file))
            ini = cachedIniFile(*host);
    } catch (const RuntimeError&) {
        // no disk in the drive: read like a missing file
    }
    if (ini) {
        lastPath = path;
        lastFile = ini;
    } else if (path == lastPath) {
        return lastFile;
    }
    return ini;
}

std::optional<QString> readValue(const QString& section, const QString& key, const QString& file)
{
    const auto ini = profileFile(file);
    return ini ? ini->value(section, key) : std::nullopt;
}

} // namespace

int GetPrivateProfileString(const QString& section, const QString& key, const QString& defaultValue,
                            QString& buffer, int size, const QString& file)
{
    if (size <= 0)
        return 0;
    const QString value = readValue(section, key, file).value_or(defaultValue).left(size - 1);
    if (buffer.size() < size)
        buffer.append(QString(size - buffer.size(), QChar(0)));
    buffer.replace(0, value.size(), value);
    buffer[value.size()] = QChar(0);
    return static_cast<int>(value.size());
}

} // namespace corv
