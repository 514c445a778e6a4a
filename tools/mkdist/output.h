#pragma once
// Writing a distribution into its output folder. The folder holds mkdist's
// diskN folders and nothing else: one that holds anything more, or that is
// the product folder or lies inside it, is refused before anything is
// written. The disks are written into a fresh folder inside it and replace
// every earlier diskN folder only once all of them are whole, so no file of
// an earlier layout stays, and a failed build leaves the earlier one as it
// was.

#include "tools/mkdist/layout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace corv::mkdist {

struct BuildResult {
    QString error;       // why nothing was built; empty when it was
    bool refused = false; // the output folder was refused (else an I/O error)
    int files = 0;
    QStringList skipped; // entries a forced build could not write, and why
};

BuildResult buildDistribution(const Layout& layout, const QString& productDir, const QByteArray& script,
                              const QString& outDir);

// What in `outDir` is not mkdist's own, or why it cannot be one; empty when
// mkdist may write there.
QString outputFolderRefusal(const QString& outDir, const QString& productDir);

} // namespace corv::mkdist
