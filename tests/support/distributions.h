#pragma once
// The distributions the tests install from: one of a single disk written by
// the test, and the sample's two disks as the build makes them.

#include "tests/support/e2e.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <utility>

namespace corvtest {

// Folders "disk1", "disk2", ... of the machine holding the files given for
// each (install.inf among those of disk 1), drive A: holding disk 1. Their
// host paths, in order.
QStringList writeDisks(const TempMachine& machine, const QList<QMap<QString, QByteArray>>& disks);

// A distribution of one disk: writeDisks with `files` alone. Its host path.
QString oneDisk(const TempMachine& machine, const QMap<QString, QByteArray>& files);

// A one-disk distribution of `count` files big%1.dat of `size` random bytes
// (that do not compress) installed into the destination, each a hard link
// to one copy on the disk so that a big run costs little room; `grpFiles`,
// when given, is the [GrpFiles] section after them.
QString oneDiskOfBigFiles(const TempMachine& machine, int count, int size, quint32 seed,
                          const QByteArray& grpFiles = {});

// Copies the files (not the folders) of `from` into `to`, making it first,
// all but those named in `leaveOut`.
void copyFolder(const QString& from, const QString& to, const QStringList& leaveOut = {});

// The sample distribution's two disks as the build writes them.
inline const QString SampleDisk1 = CORV_EXAMPLES_DIR "/disk1";
inline const QString SampleDisk2 = CORV_EXAMPLES_DIR "/disk2";

// The sample distribution's two disks copied into the machine's folders
// "disk1" and "disk2", drive A: holding disk 1.
struct SampleDisks {
    QString disk1, disk2;
};
SampleDisks copySample(const TempMachine& machine);

// Where the sample's files are installed from drive A:, in the order they
// are installed, with the product file each one is.
inline const QString SampleProductDir = CORV_SOURCE_DIR "/examples/product";
// The bytes of one product file; a missing one reads as a text that no
// installed file (nor readFile's "<missing>") equals.
QByteArray productFile(const QString& name);
inline const QList<std::pair<QString, QString>> SampleFiles = {
    {"c:\\windows\\system\\corvrt.dll", "corvrt.dll"},   {"c:\\windows\\corvane\\corvane.exe", "corvane.exe"},
    {"c:\\windows\\corvane\\corvane.hlp", "corvane.hlp"}, {"c:\\windows\\corvane\\corvane.ico", "corvane.ico"},
    {"c:\\windows\\corvane\\cal.exe", "cal.exe"},         {"c:\\windows\\corvane\\cal.ico", "cal.ico"},
    {"c:\\windows\\corvane\\readme.txt", "readme.txt"}};

} // namespace corvtest
