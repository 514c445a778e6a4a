#pragma once
// Writing a distribution into its output folder. The folder holds mkdist's
// diskN folders and nothing else: one that holds anything more, or that is
// the product folder or lies inside it, is refused before anything is
// written. The disks are written into a fresh folder inside it and replace
// every earlier diskN folder only once all of them are whole, so no file of
// an earlier layout stays, and a failed build leaves the earlier one as it
// was.

#include "platform/base/result.h"
#include "tools/mkdist/layout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace corv::mkdist {

// What a build wrote.
struct Built {
    int files = 0;
    QStringList skipped; // entries a forced build could not write, and why
};

// The code of a failed build: the output folder was refused, or writing failed.
enum class BuildFailure { Refused = 1, WriteFailed = 2 };

Result<Built> buildDistribution(const Layout& layout, const QString& productDir, const QByteArray& script,
                                const QString& outDir);

// Whether mkdist may write into `outDir`: a failure says what in it is not
// mkdist's own, or why it cannot be one.
Result<> checkOutputFolder(const QString& outDir, const QString& productDir);

} // namespace corv::mkdist
