#pragma once
// The pure decisions and texts of the installation run, apart from its window.

#include <QString>
#include <cstdint>

namespace corv {

// The 8.3 verdict on the last component of a destination, in the 16-bit
// figures CheckDirName hands back.
enum Verdict : std::int16_t {
    NameTooLong = 0,      // the name part is longer than 8
    ExtensionTooLong = 1, // the extension is longer than 3
    Valid = 2,            // also a destination without any backslash
};
std::int16_t dirNameVerdict(const QString& destination);

// The six-line warning of the free-space check.
QString diskSpaceWarning(std::int32_t available, std::int32_t needed);

// The message of a run in which `failures` files were not installed.
QString incompleteInstallationText(int failures);

} // namespace corv
