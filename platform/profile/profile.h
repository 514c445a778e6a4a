#pragma once
// GetPrivateProfileString of the emulated Kernel: reads one key of an INI
// file named by a Windows path, or lists the names of its sections or keys.

#include <QString>
#include <optional>

namespace corv {

// A section or key name as the call takes it: std::nullopt is the null name
// that asks for a list, distinct from the empty name "".
using ProfileName = std::optional<QString>;

// Copies the value of `key` in `section` of `file` into the start of
// `buffer`, cut to size - 1 characters and followed by a NUL; the rest of
// the buffer keeps what it held. When the file, the section or the key is
// missing it copies `defaultValue` instead, without its trailing spaces and
// one pair of enclosing quotes. Returns the number of characters copied.
//
// A null `key` copies the key names of `section`, a null `section` the
// section names of the file: every name as written (repeated ones too),
// each followed by a NUL, and a second NUL after the last (an empty list is
// two NULs). A list that does not fit is cut to size - 2 characters and
// still ends in two NULs; the count is then size - 2. The key list of a
// section that is not there is the default, copied as a value is; the
// section list takes no default.
int GetPrivateProfileString(const ProfileName& section, const ProfileName& key, const QString& defaultValue,
                            QString& buffer, int size, const QString& file);

} // namespace corv
