#pragma once
// The pure decisions and texts of the installation run, apart from its window.

#include <QString>
#include <cstdint>

namespace corv {

// The 8.3 verdict on the last component of a destination: 0 name part longer
// than 8, 1 extension longer than 3, 2 valid (also without any backslash).
std::int16_t dirNameVerdict(const QString& destination);

// The six-line warning of the free-space check.
QString diskSpaceWarning(std::int32_t available, std::int32_t needed);

// The message of a run in which `failures` files were not installed.
QString incompleteInstallationText(int failures);

} // namespace corv
