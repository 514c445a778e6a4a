// mkdist [--check] [--force] PRODUCTDIR INSTALL.INF OUTDIR
//
// Lays a distribution out on disk folders OUTDIR/disk1, disk2, ...: every
// copy entry's source file on the disk its entry names, made from the
// product file named by its destination (SZDD-compressed when the source name
// ends in '_' and the destination's does not), install.inf on disk 1 and a
// marker file named by its number on every later disk.
//
// The script is checked first (tools/mkdist/check.h). --check writes
// nothing: it prints every finding, or for a script without one a line of
// what the distribution holds. A build prints the findings on standard
// error and refuses a script with an error unless --force is given.
// OUTDIR holds the diskN folders of mkdist and nothing else; they are
// replaced as a whole, so no file of an earlier layout stays.
//
// Exit status: 0 done, or no error found; 1 errors found, or the output
// folder refused; 2 usage or I/O error.
#include "platform/base/commandline.h"
#include "platform/base/log.h"
#include "platform/profile/ini.h"
#include "tools/mkdist/check.h"
#include "tools/mkdist/layout.h"
#include "tools/mkdist/output.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

using corv::mkdist::Checked;
using corv::mkdist::Finding;
using corv::mkdist::Layout;

enum Exit { Done = 0, Refused = 1, Failed = 2 };

void say(FILE* stream, const QString& text)
{
    std::fprintf(stream, "%s\n", corv::Log::visible(text).toLocal8Bit().constData());
}

int check(const Checked& checked, const QString& scriptPath)
{
    for (const Finding& finding : checked.findings)
        say(stdout, finding.text(scriptPath));
    if (checked.findings.isEmpty())
        say(stdout, checked.summary.text(scriptPath));
    return checked.errors() > 0 ? Refused : Done;
}

} // namespace

int main(int argc, char** argv)
{
    corv::CommandLine line("mkdist", "Lays out a distribution of the Corvane setup program on disk folders "
                                     "OUTDIR/disk1, disk2, ..., or checks its install.inf.",
                           {"[--check] [--force] PRODUCTDIR INSTALL.INF OUTDIR"});
    line.addOption({"check", "Write nothing; report every mistake of the script with its line and its fix "
                             "(status 1 when one is an error)."});
    line.addOption({"force", "Build the distribution even from a script with errors."});
    line.addPositional("PRODUCTDIR", "The folder that holds the product's files.");
    line.addPositional("INSTALL.INF", "The setup script.");
    line.addPositional("OUTDIR", "The folder to lay the disks out in; it holds mkdist's diskN folders alone.");
    if (const auto status = line.parse(corv::CommandLine::arguments(argc, argv)))
        return *status;
    const bool checkOnly = line.isSet("check"), force = line.isSet("force");
    const QStringList args = line.positional();
    if (args.size() != 3)
        return line.usageError("give PRODUCTDIR, INSTALL.INF and OUTDIR");
    const QString productDir = args[0], scriptPath = args[1], outDir = args[2];

    if (!QFileInfo(productDir).isDir()) {
        say(stderr, "mkdist: no product folder " + productDir);
        return Failed;
    }
    QFile scriptFile(scriptPath);
    if (!scriptFile.open(QIODevice::ReadOnly)) {
        say(stderr, "mkdist: cannot read " + scriptPath + ": " + scriptFile.errorString());
        return Failed;
    }
    const QByteArray script = scriptFile.readAll();
    const corv::IniFile ini = corv::IniFile::parse(script);
    const Layout layout = corv::mkdist::readLayout(ini);
    const Checked checked = corv::mkdist::checkScript(script, ini, layout, productDir);
    if (checkOnly)
        return check(checked, scriptPath);

    for (const Finding& finding : checked.findings)
        say(stderr, "mkdist: " + finding.text(scriptPath));
    if (checked.errors() > 0 && !force) {
        say(stderr, QStringLiteral("mkdist: %1 error(s) in %2: no distribution built (--force builds it anyway)")
                        .arg(checked.errors())
                        .arg(scriptPath));
        return Refused;
    }
    const corv::Result<corv::mkdist::Built> built = corv::mkdist::buildDistribution(layout, productDir, script, outDir);
    if (!built) {
        say(stderr, "mkdist: " + built.error());
        return built.code() == int(corv::mkdist::BuildFailure::Refused) ? Refused : Failed;
    }
    for (const QString& skipped : built->skipped)
        say(stderr, "mkdist: " + skipped);
    say(stdout, QStringLiteral("mkdist: %1 files on %2 disks in %3").arg(built->files).arg(layout.diskCount()).arg(outDir));
    return Done;
}
