/*
 * Fetches one INI value through the machine's file look-up and copies it NUL-terminated into the
 * caller's buffer, using the default when file, section or key is missing.
 */
#include "platform/profile.h"

#include "platform/errors.h"
#include "platform/ini.h"
#include "platform/machine.h"

namespace corv {

namespace {
std::optional<QString> readValue(const QString& section, const QString& key, const QString& file)
{
    try {
        const auto host = Machine::instance().find(file);
        if (!host)
            return std::nullopt;
        const auto ini = cachedIniFile(*host);
        return ini ? ini->value(section, key) : std::nullopt;
    } catch (const RuntimeError&) {
        return std::nullopt; // an unreadable drive reads like a missing file
    }
}
} // namespace

int GetPrivateProfileString(const QString& section, const QString& key, const QString& defaultValue,
                            QString& buffer, int size, const QString& file)
{
    if (size <= 0)
        return 0;
    // The default is cut too; with size 4, "ABCDE" becomes "ABC" and 3 is returned.
    const QString value = readValue(section, key, file).value_or(defaultValue).left(size - 1);
    // Grown first so that the NUL's index, at most size - 1, exists; a longer buffer keeps its
    // tail.
    if (buffer.size() < size)
        buffer.append(QString(size - buffer.size(), QChar(0)));
    buffer.replace(0, value.size(), value);
    buffer[value.size()] = QChar(0);
    return static_cast<int>(value.size());
}

} // namespace corv
