// szdd: the LZ layer on the command line.
//   szdd compress IN OUT   writes IN as an SZDD file
//   szdd expand IN OUT     expands an SZDD file, copies any other file unchanged
// "-" is standard input or output; how OUT is written is tools/szdd/streams.h.
#include "platform/base/commandline.h"
#include "platform/base/log.h"
#include "platform/lz/lz.h"
#include "tools/szdd/streams.h"

#include <QFileInfo>
#include <QString>
#include <cstdio>

namespace {

using corv::Result;
using corv::szddtool::Input;
using corv::szddtool::Output;

// Opens the input before the output, so an unreadable input ends the run before OUT is touched.
// Commit comes last, after the whole stream has been converted; an earlier return leaves the
// output uncommitted.
Result<std::uint64_t> convert(bool compress, const QString& inPath, const QString& outPath)
{
    const auto in = Input::open(inPath);
    if (!in)
        return in.failure();
    Result<std::uint64_t> length = std::uint64_t(0);
    // Only compressing needs the length ahead of the data. For a pipe or terminal, length() first
    // reads the input to its end into a temporary file.
    if (compress && !(length = in.value()->length()))
        return length;
    const auto out = Output::open(outPath);
    if (!out)
        return out.failure();
    // Must follow length(), which may replace the input's descriptor with that of its temporary
    // copy; a number fetched earlier would stand at the end of a drained pipe or be closed.
    const int inFd = in.value()->fd(), outFd = out.value()->fd();
    const QString name = in.value()->name();
    const Result<std::uint64_t> written =
        compress ? corv::compressStream(inFd, *length, outFd, corv::missingCharFor(QFileInfo(inPath).fileName()), name)
                 : corv::expandStream(inFd, outFd, name);
    if (!written)
        return written;
    // Puts a replaced file in place; for standard output, a device or a pipe there is nothing to
    // commit and it succeeds.
    if (const Result<> committed = out.value()->commit(); !committed)
        return committed.failure();
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    corv::CommandLine line("szdd", "Compresses files into the LZ (SZDD) format of COMPRESS.EXE, or expands them. "
                                   "IN or OUT may be - for standard input or output.",
                           {"compress IN OUT", "expand IN OUT"});
    line.addPositional("compress|expand", "compress IN into OUT, or expand IN (an SZDD file; any other file is "
                                          "copied unchanged) into OUT.");
    line.addPositional("IN", "The file to read; - reads standard input.");
    line.addPositional("OUT", "The file to write, replaced only once complete; - writes standard output. A "
                              "device, a pipe, or one of the program's own descriptors such as /dev/stdout or "
                              "/dev/fd/N is written through, where it stands.");
    if (const auto status = line.parse(corv::CommandLine::arguments(argc, argv)))
        return *status;
    const QStringList args = line.positional();
    if (args.size() != 3)
        return line.usageError(args.isEmpty() ? "name compress or expand, then IN and OUT" : "give IN and OUT");
    // Needed before convert, which gets only a bool and would take any other word as expand.
    if (args[0] != "compress" && args[0] != "expand")
        return line.usageError("unknown command " + args[0] + " (compress or expand)");
    const Result<std::uint64_t> written = convert(args[0] == "compress", args[1], args[2]);
    if (!written) {
        std::fprintf(stderr, "szdd: %s\n", corv::Log::visible(written.error()).toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
