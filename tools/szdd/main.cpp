// szdd: the LZ layer on the command line.
//   szdd compress IN OUT   writes IN as an SZDD file
//   szdd expand IN OUT     expands an SZDD file, copies any other file unchanged
// OUT appears only when complete.
#include "platform/base/commandline.h"
#include "platform/lz/lz.h"

#include <QFileInfo>
#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    corv::CommandLine line("szdd", "Compresses files into the LZ (SZDD) format of COMPRESS.EXE, or expands them.",
                           {"compress IN OUT", "expand IN OUT"});
    line.addPositional("compress|expand", "compress IN into OUT, or expand IN (an SZDD file; any other file is "
                                          "copied unchanged) into OUT.");
    line.addPositional("IN", "The file to read.");
    line.addPositional("OUT", "The file to write; it appears only when complete.");
    if (const auto status = line.parse(corv::CommandLine::arguments(argc, argv)))
        return *status;
    const QStringList args = line.positional();
    if (args.size() != 3)
        return line.usageError(args.isEmpty() ? "name compress or expand, then IN and OUT" : "give IN and OUT");
    const QString& in = args[1];
    const QString& out = args[2];
    corv::LzFileResult result;
    if (args[0] == "compress")
        result = corv::compressFile(in, out, corv::missingCharFor(QFileInfo(in).fileName()));
    else if (args[0] == "expand")
        result = corv::expandHostFile(in, out);
    else
        return line.usageError("unknown command " + args[0] + " (compress or expand)");
    if (!result.ok) {
        std::fprintf(stderr, "szdd: %s\n", result.error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
