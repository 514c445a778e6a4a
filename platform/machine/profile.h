#pragma once
// GetPrivateProfileString of the emulated Kernel: reads one key of an INI
// file named by a Windows path.

#include <QString>

namespace corv {

// Copies the value of `key` in `section` of `file` (or `defaultValue` when the
// file, the section or the key is missing) into the start of `buffer`, cut to
// size - 1 characters and followed by a NUL; the rest of the buffer keeps what
// it held. Returns the number of characters copied.
int GetPrivateProfileString(const QString& section, const QString& key, const QString& defaultValue,
                            QString& buffer, int size, const QString& file);

} // namespace corv
