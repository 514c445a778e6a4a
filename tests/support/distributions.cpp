/*
 * Lays out distribution disks as folders under a TempMachine's root and leaves drive A: on the
 * first one. oneDiskOfBigFiles goes through oneDisk, and that through writeDisks, while copySample
 * copies disks already built, so a test can change its copy without touching the build's output.
 */
#include "tests/support/distributions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <unistd.h>

namespace corvtest {

QStringList writeDisks(const TempMachine& machine, const QList<QMap<QString, QByteArray>>& disks)
{
    QStringList paths;
    for (const auto& files : disks)
        paths << machine.makeFolder(QString("disk%1").arg(paths.size() + 1), files);
    machine.mapDrive('A', {paths.value(0)});
    return paths;
}

QString oneDisk(const TempMachine& machine, const QMap<QString, QByteArray>& files)
{
    return writeDisks(machine, {files}).first();
}

QString oneDiskOfBigFiles(const TempMachine& machine, int count, int size, quint32 seed, const QByteArray& grpFiles)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The same seed gives the same bytes. Only whole 32-bit words are filled, so `size` has to be
    // a multiple of 4: 1000 bytes are 250 words.
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    QByteArray inf = "[Def]\r\nprogramcapt=Corvane Setup\r\ndefdir=corvane\r\nneedspace=1000\r\ndefgroup=Corvane\r\n"
                     "[SystemFiles]\r\nfile 1=EndMark\r\n[Files]\r\n";
    // For count 3 this lists file 1 to file 3, and file 4=EndMark closes the section.
    for (int i = 1; i <= count; ++i)
        inf += QString("file %1=big%1.dat,big%1.dat,1\r\n").arg(i).toUtf8();
    inf += QString("file %1=EndMark\r\n").arg(count + 1).toUtf8() + grpFiles;
    const QString disk = oneDisk(machine, {{"install.inf", inf}, {"big1.dat", bytes}});
    // The links share the one file's data, so writing into any of them in place changes them all.
    for (int i = 2; i <= count; ++i)
        EXPECT_EQ(::link(QFile::encodeName(disk + "/big1.dat").constData(),
                         QFile::encodeName(disk + QString("/big%1.dat").arg(i)).constData()),
                  0);
    return disk;
}

QByteArray productFile(const QString& name)
{
    QFile file(SampleProductDir + '/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no product file " + name.toUtf8() + ")");
}

void copyFolder(const QString& from, const QString& to, const QStringList& leaveOut)
{
    QDir().mkpath(to);
    // Hidden files are not listed, and QFile::copy never overwrites, so a file already in `to`
    // keeps its bytes.
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::Files))
        if (!leaveOut.contains(entry.fileName()))
            QFile::copy(entry.filePath(), to + '/' + entry.fileName());
}

SampleDisks copySample(const TempMachine& machine)
{
    const SampleDisks disks{machine.root() + "/disk1", machine.root() + "/disk2"};
    copyFolder(SampleDisk1, disks.disk1);
    copyFolder(SampleDisk2, disks.disk2);
    machine.mapDrive('A', {disks.disk1});
    return disks;
}

} // namespace corvtest
