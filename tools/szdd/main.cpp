// szdd: the LZ layer on the command line.
//   szdd compress IN OUT   writes IN as an SZDD file
//   szdd expand IN OUT     expands an SZDD file, copies any other file unchanged
// OUT appears only when complete.
#include "platform/lz/lz.h"

#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <cstring>

namespace {

int usage()
{
    std::fputs("usage: szdd compress IN OUT\n       szdd expand IN OUT\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return usage();
    const QString in = QString::fromLocal8Bit(argv[2]);
    const QString out = QString::fromLocal8Bit(argv[3]);
    corv::LzFileResult result;
    if (std::strcmp(argv[1], "compress") == 0)
        result = corv::compressFile(in, out, corv::missingCharFor(QFileInfo(in).fileName()));
    else if (std::strcmp(argv[1], "expand") == 0)
        result = corv::expandHostFile(in, out);
    else
        return usage();
    if (!result.ok) {
        std::fprintf(stderr, "szdd: %s\n", result.error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
