#pragma once
// Writing a file of the emulated machine (drives.ini, PROGMAN.INI, group
// files) so that it is either the complete new file or left as it was.
//
// The bytes go into a temporary file beside the target, created exclusively
// (an existing name, a planted symlink included, is never opened), every
// write and the final flush to the disk are checked, and only a complete file
// is renamed over the target. On any error the temporary file is removed and
// the target is not touched. QSaveFile is not enough: in the Qt we build on,
// its commit does not notice a failed final flush, and a full disk then
// leaves an empty file in place of the old one.

#include <QByteArray>
#include <QString>

namespace corv {

// Returns an empty text when `path` now holds `bytes`, else why not
// ("No space left on device"); the file keeps the permissions it had.
QString writeFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace corv
