// LZOpenFile, LZCopy and LZClose on a temporary emulated machine, and the
// `szdd` tool run as a child process.
#include "tests/support/files.h"
#include "tests/support/program.h"
#include "tests/support/smallfs.h"
#include "platform/lz/lz.h"
#include "platform/machine/machine.h"
#include "platform/lz/szdd.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray sampleText(int lines)
{
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += "Corvane file manager and calendar, line " + QByteArray::number(i) + "\r\n";
    return out;
}

QByteArray compressed(const QByteArray& plain, char missing = 'l')
{
    std::vector<std::uint8_t> out;
    corv::szdd::MemorySource source({reinterpret_cast<const std::uint8_t*>(plain.constData()), std::size_t(plain.size())});
    corv::szdd::MemorySink sink(out);
    EXPECT_EQ(corv::szdd::statusOf(corv::szdd::compress(source, sink, std::uint64_t(plain.size()), std::uint8_t(missing))),
              corv::szdd::Status::Ok);
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
}

using corvtest::readFile;
using corvtest::writeFile;

// A machine with drive A: on a disk folder, C: with a folder OUT and a
// regular file FILE.TXT, and B: mapped to a folder that does not exist.
class LzApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(prefix_.isValid());
        corv::Machine::instance().boot(prefix_.path());
        disk_ = prefix_.filePath("disk1");
        QDir().mkpath(disk_);
        corv::Machine::instance().mapDrive('A', {disk_});
        corv::Machine::instance().mapDrive('B', {prefix_.filePath("no-such-disk")});
        drive_c_ = corv::Machine::instance().driveFolders('C').value(0);
        QDir().mkpath(drive_c_ + "/OUT");
        writeFile(drive_c_ + "/FILE.TXT", "a file, not a folder");
    }

    // Copies A:\<name> to C:\OUT\<name> through the three calls; the result of LZCopy.
    long copy(const QString& source, const QString& destination)
    {
        corv::OFSTRUCT in, out;
        const int src = corv::LZOpenFile(source, in, corv::OF_READ);
        const int dst = corv::LZOpenFile(destination, out, corv::OF_CREATE);
        EXPECT_GE(src, 0) << source.toStdString();
        EXPECT_GE(dst, 0) << destination.toStdString();
        const long result = corv::LZCopy(src, dst);
        corv::LZClose(src);
        corv::LZClose(dst);
        return result;
    }

    QTemporaryDir prefix_;
    QString disk_, drive_c_;
};

} // namespace

TEST_F(LzApi, ExpandsCompressedSourcesAndCopiesOthersUnchanged)
{
    const QByteArray text = sampleText(3000);
    QByteArray notQuiteSzdd = compressed(text);
    notQuiteSzdd[7] = 0x34;
    struct { const char* name; QByteArray onDisk; QByteArray installed; } cases[] = {
        {"CORVANE.TX_", compressed(text), text},
        {"EMPTY.TX_", compressed({}), {}},
        {"PLAIN.DLL", QByteArray("MZ\x90\0\3\0\0\0", 8) + text, QByteArray("MZ\x90\0\3\0\0\0", 8) + text},
        {"SZDDLIKE.BIN", notQuiteSzdd, notQuiteSzdd},
        {"EMPTY.BIN", {}, {}},
    };
    for (const auto& c : cases) {
        writeFile(disk_ + '/' + c.name, c.onDisk);
        // An existing, longer destination is emptied first.
        writeFile(drive_c_ + "/OUT/" + c.name, QByteArray(200000, 'o'));
        EXPECT_EQ(copy(QString("a:\\") + c.name, QString("C:\\out\\") + c.name), long(c.installed.size())) << c.name;
        EXPECT_EQ(readFile(drive_c_ + "/OUT/" + c.name), c.installed) << c.name;
    }
}

TEST_F(LzApi, FailedOpensReturnNegativeValuesWithoutThrowing)
{
    struct { const char* path; int style; int expected; } cases[] = {
        {"A:\\MISSING.DL_", corv::OF_READ, corv::LZERROR_BADINHANDLE},
        {"Q:\\UNMAPPED.DL_", corv::OF_READ, corv::LZERROR_BADINHANDLE},
        {"B:\\NODISK.DL_", corv::OF_READ, corv::LZERROR_BADINHANDLE},
        {"C:\\OUT", corv::OF_READ, corv::LZERROR_BADINHANDLE},
        {"C:\\NOFOLDER\\X.DLL", corv::OF_CREATE, corv::LZERROR_BADOUTHANDLE},
        {"C:\\FILE.TXT\\X.DLL", corv::OF_CREATE, corv::LZERROR_BADOUTHANDLE},
        {"Q:\\X.DLL", corv::OF_CREATE, corv::LZERROR_BADOUTHANDLE},
    };
    for (const auto& c : cases) {
        corv::OFSTRUCT of;
        int handle = 0;
        EXPECT_NO_THROW(handle = corv::LZOpenFile(c.path, of, c.style)) << c.path;
        EXPECT_EQ(handle, c.expected) << c.path;
        corv::LZClose(handle);
    }
    EXPECT_FALSE(QFileInfo::exists(drive_c_ + "/NOFOLDER"));
    EXPECT_EQ(readFile(drive_c_ + "/FILE.TXT"), "a file, not a folder");
}

TEST_F(LzApi, CopyReportsDamagedDataAndWrongHandles)
{
    const QByteArray good = compressed(sampleText(500));
    QByteArray unknownMode = good;
    unknownMode[8] = 'B';
    struct { const char* name; QByteArray onDisk; long expected; } cases[] = {
        {"CUT.TX_", good.left(good.size() / 2), corv::LZERROR_READ},
        {"HEADER.TX_", good.left(11), corv::LZERROR_READ},
        {"MODE.TX_", unknownMode, corv::LZERROR_UNKNOWNALG},
    };
    for (const auto& c : cases) {
        writeFile(disk_ + '/' + c.name, c.onDisk);
        EXPECT_EQ(copy(QString("A:\\") + c.name, "C:\\OUT\\RESULT"), c.expected) << c.name;
    }

    writeFile(disk_ + "/GOOD.TX_", good);
    corv::OFSTRUCT in, out;
    const int src = corv::LZOpenFile("A:\\GOOD.TX_", in, corv::OF_READ);
    const int dst = corv::LZOpenFile("C:\\OUT\\GOOD.TXT", out, corv::OF_CREATE);
    EXPECT_EQ(corv::LZCopy(dst, src), corv::LZERROR_BADINHANDLE);
    EXPECT_EQ(corv::LZCopy(src, src), corv::LZERROR_BADOUTHANDLE);
    EXPECT_EQ(corv::LZCopy(src, corv::LZERROR_BADOUTHANDLE), corv::LZERROR_BADOUTHANDLE);
    corv::LZClose(src);
    EXPECT_EQ(corv::LZCopy(src, dst), corv::LZERROR_BADINHANDLE);
    corv::LZClose(dst);
}

TEST_F(LzApi, ClosingNegativeOrUnknownHandlesTouchesNothing)
{
    const QByteArray text = sampleText(100);
    writeFile(disk_ + "/KEEP.TX_", compressed(text));
    corv::OFSTRUCT in, out;
    const int src = corv::LZOpenFile("A:\\KEEP.TX_", in, corv::OF_READ);
    const int dst = corv::LZOpenFile("C:\\OUT\\KEEP.TXT", out, corv::OF_CREATE);
    for (int stray : {-1, corv::LZERROR_BADOUTHANDLE, src + dst + 1000})
        corv::LZClose(stray);
    EXPECT_EQ(corv::LZCopy(src, dst), long(text.size()));
    corv::LZClose(src);
    corv::LZClose(dst);
    EXPECT_EQ(readFile(drive_c_ + "/OUT/KEEP.TXT"), text);
}

// ---- the szdd tool ----

namespace {

corvtest::ProgramRun szdd(const QStringList& args)
{
    const corvtest::ProgramRun run = corvtest::runProgram(corvtest::binPath("szdd"), args, {}, 60000);
    EXPECT_TRUE(run.finished);
    return run;
}

} // namespace

TEST(SzddTool, CompressedFileExpandsToTheOriginal)
{
    QTemporaryDir dir;
    const QByteArray text = sampleText(20000);
    writeFile(dir.filePath("corvane.hlp"), text);
    ASSERT_EQ(szdd({"compress", dir.filePath("corvane.hlp"), dir.filePath("corvane.hl_")}).exitCode, 0);
    const QByteArray packed = readFile(dir.filePath("corvane.hl_"));
    EXPECT_TRUE(packed.startsWith(QByteArray("SZDD\x88\xF0\x27\x33" "A" "p")));
    EXPECT_LT(packed.size(), text.size() / 2);
    ASSERT_EQ(szdd({"expand", dir.filePath("corvane.hl_"), dir.filePath("back.hlp")}).exitCode, 0);
    EXPECT_EQ(readFile(dir.filePath("back.hlp")), text);
    ASSERT_EQ(szdd({"expand", dir.filePath("corvane.hlp"), dir.filePath("copy.hlp")}).exitCode, 0);
    EXPECT_EQ(readFile(dir.filePath("copy.hlp")), text);
}

TEST(SzddTool, FailureExitsNonZeroAndLeavesNoOutput)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("cut.tx_"), compressed(sampleText(2000)).left(3000));
    writeFile(dir.filePath("existing.txt"), "previous content");
    struct { const char* name; QStringList args; const char* output; QByteArray outputAfter; } cases[] = {
        {"damaged input", {"expand", dir.filePath("cut.tx_"), dir.filePath("existing.txt")},
         "existing.txt", "previous content"},
        {"missing input", {"compress", dir.filePath("missing"), dir.filePath("new.tx_")}, "new.tx_", "<missing>"},
        {"output folder missing", {"expand", dir.filePath("cut.tx_"), dir.filePath("no/x")}, "no/x", "<missing>"},
        {"unknown command", {"explode", dir.filePath("cut.tx_"), dir.filePath("new2")}, "new2", "<missing>"},
        {"missing argument", {"expand", dir.filePath("cut.tx_")}, "cut.txt", "<missing>"},
    };
    for (const auto& c : cases) {
        const corvtest::ProgramRun run = szdd(c.args);
        EXPECT_NE(run.exitCode, 0) << c.name;
        EXPECT_FALSE(run.standardError.isEmpty()) << c.name;
        EXPECT_EQ(readFile(dir.filePath(c.output)), c.outputAfter) << c.name;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "a temporary file was left behind";
}

// "-" and /dev/stdout are standard output: the bytes arrive there and the
// machine's /dev/stdout stays the link it was. "-" as input is standard input,
// for compressing too (whose header needs the length before the data).
TEST(SzddTool, StandardInputAndOutput)
{
    QTemporaryDir dir;
    const QByteArray text = sampleText(3000);
    const QByteArray packed = compressed(text, 0);
    writeFile(dir.filePath("corvane.tx_"), packed);
    const QString devStdoutBefore = QFileInfo("/dev/stdout").symLinkTarget();
    for (const QString& out : {QString("-"), QString("/dev/stdout")}) {
        const corvtest::ProgramRun run = szdd({"expand", dir.filePath("corvane.tx_"), out});
        EXPECT_EQ(run.exitCode, 0) << out.toStdString() << run.standardError.toStdString();
        EXPECT_EQ(run.standardOutput.toLatin1(), text) << out.toStdString();
    }
    EXPECT_TRUE(QFileInfo("/dev/stdout").isSymLink());
    EXPECT_EQ(QFileInfo("/dev/stdout").symLinkTarget(), devStdoutBefore);

    corvtest::ProgramOptions fromStdin;
    fromStdin.input = text;
    const corvtest::ProgramRun compress =
        corvtest::runProgram(corvtest::binPath("szdd"), {"compress", "-", dir.filePath("piped.tx_")}, fromStdin);
    EXPECT_EQ(compress.exitCode, 0) << compress.standardError.toStdString();
    EXPECT_EQ(readFile(dir.filePath("piped.tx_")), packed);
    corvtest::ProgramOptions packedStdin;
    packedStdin.input = packed;
    const corvtest::ProgramRun expand =
        corvtest::runProgram(corvtest::binPath("szdd"), {"expand", "-", "-"}, packedStdin);
    EXPECT_EQ(expand.exitCode, 0) << expand.standardError.toStdString();
    EXPECT_EQ(expand.standardOutput.toLatin1(), text);
}

// A path naming one of the tool's own descriptors is written through it,
// where it stands: what the shell wrote before and after stays, and a
// descriptor opened for appending appends, whatever way the path takes there.
TEST(SzddTool, OwnDescriptorsAreWrittenWhereTheyStand)
{
    QTemporaryDir dir;
    const QByteArray text = sampleText(300);
    writeFile(dir.filePath("in.tx_"), compressed(text));
    ASSERT_TRUE(QFile::link("/dev/stdout", dir.filePath("mine")));
    struct { const char* name; const char* script; QByteArray output; } cases[] = {
        {"/dev/stdout between two echoes", "{ echo header; \"$SZDD\" expand in.tx_ /dev/stdout; echo trailer; } > out",
         "header\n" + text + "trailer\n"},
        {"/dev/stdout appended", "echo HEAD > out; \"$SZDD\" expand in.tx_ /dev/stdout >> out", "HEAD\n" + text},
        {"/dev/stderr appended", "echo HEAD > out; \"$SZDD\" expand in.tx_ /dev/stderr 2>> out", "HEAD\n" + text},
        {"/dev/fd/N", "{ echo header; \"$SZDD\" expand in.tx_ /dev/fd/5 5>&1; } > out", "header\n" + text},
        {"/proc/self/fd/N", "echo HEAD > out; \"$SZDD\" expand in.tx_ /proc/self/fd/7 7>> out", "HEAD\n" + text},
        {"/proc/thread-self/fd/N", "echo HEAD > out; \"$SZDD\" expand in.tx_ /proc/thread-self/fd/1 >> out",
         "HEAD\n" + text},
        {"the user's link to /dev/stdout", "{ echo header; \"$SZDD\" expand in.tx_ mine; } > out", "header\n" + text},
    };
    for (const auto& c : cases) {
        QFile::remove(dir.filePath("out"));
        corvtest::ProgramOptions options;
        options.environment.insert("SZDD", corvtest::binPath("szdd"));
        options.workingDir = dir.path();
        const corvtest::ProgramRun run = corvtest::runProgram("bash", {"-c", c.script}, options, 60000);
        EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.standardError.toStdString();
        EXPECT_EQ(readFile(dir.filePath("out")), c.output) << c.name;
    }
    EXPECT_TRUE(QFileInfo("/dev/stdout").isSymLink());

    // A descriptor that is not open, or open for reading only, is refused.
    for (const char* script : {"\"$SZDD\" expand in.tx_ /dev/fd/9", "\"$SZDD\" expand in.tx_ /dev/fd/8 8< in.tx_"}) {
        corvtest::ProgramOptions options;
        options.environment.insert("SZDD", corvtest::binPath("szdd"));
        options.workingDir = dir.path();
        const corvtest::ProgramRun run = corvtest::runProgram("bash", {"-c", script}, options, 60000);
        EXPECT_EQ(run.exitCode, 1) << script;
        EXPECT_TRUE(run.standardError.contains("descriptor")) << script << ": " << run.standardError.toStdString();
    }
    EXPECT_EQ(readFile(dir.filePath("in.tx_")), compressed(text));
}

// The output path is followed to its target: a device or FIFO is written
// through and stays what it was; a regular file reached through the user's
// own links is replaced (a new inode under the target's name, the links kept);
// a link of another user is refused and nothing changes.
TEST(SzddTool, OutputPathIsFollowedToItsTarget)
{
    QTemporaryDir dir;
    const QByteArray text = sampleText(500);
    writeFile(dir.filePath("in.tx_"), compressed(text));

    EXPECT_EQ(szdd({"expand", dir.filePath("in.tx_"), "/dev/null"}).exitCode, 0);
    EXPECT_FALSE(QFileInfo("/dev/null").isFile());
    EXPECT_EQ(QFileInfo("/dev/null").size(), 0);

    const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const auto reader = corvtest::startProgram("cat", {dir.filePath("fifo")});
    EXPECT_EQ(szdd({"expand", dir.filePath("in.tx_"), dir.filePath("fifo")}).exitCode, 0);
    const corvtest::ProgramRun read = corvtest::finishProgram(*reader, 30000);
    EXPECT_EQ(read.standardOutput.toLatin1(), text);
    struct stat st;
    ASSERT_EQ(::lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    writeFile(dir.filePath("target.txt"), "old");
    ASSERT_TRUE(QFile::link(dir.filePath("target.txt"), dir.filePath("link1")));
    ASSERT_TRUE(QFile::link(dir.filePath("link1"), dir.filePath("link2")));
    const auto inode = [](const QString& path) {
        struct stat s {};
        ::stat(QFile::encodeName(path).constData(), &s);
        return s.st_ino;
    };
    const auto before = inode(dir.filePath("target.txt"));
    EXPECT_EQ(szdd({"expand", dir.filePath("in.tx_"), dir.filePath("link2")}).exitCode, 0);
    EXPECT_TRUE(QFileInfo(dir.filePath("link2")).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath("link1")).isSymLink());
    EXPECT_EQ(readFile(dir.filePath("target.txt")), text);
    EXPECT_NE(inode(dir.filePath("target.txt")), before) << "written in place, not replaced";

    // A dangling link of the user's names the file to create.
    ASSERT_TRUE(QFile::link(dir.filePath("new.txt"), dir.filePath("dangling")));
    EXPECT_EQ(szdd({"expand", dir.filePath("in.tx_"), dir.filePath("dangling")}).exitCode, 0);
    EXPECT_EQ(readFile(dir.filePath("new.txt")), text);

    writeFile(dir.filePath("theirs.txt"), "theirs");
    ASSERT_TRUE(QFile::link(dir.filePath("theirs.txt"), dir.filePath("planted")));
    const QByteArray planted = QFile::encodeName(dir.filePath("planted"));
    if (::lchown(planted.constData(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give a link to another user (not root)";
    const corvtest::ProgramRun refused = szdd({"expand", dir.filePath("in.tx_"), dir.filePath("planted")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.standardError.contains("belongs to another user")) << refused.standardError.toStdString();
    EXPECT_EQ(readFile(dir.filePath("theirs.txt")), "theirs");
    EXPECT_TRUE(QFileInfo(dir.filePath("planted")).isSymLink());
}

namespace {

// A plain file is copied by the kernel where it can (same file system) and
// through a buffer where it cannot (from a tmpfs to another file system):
// either way byte for byte, whatever its size, and the first bytes that were
// read to look for the SZDD signature are kept.
TEST(PlainCopy, IsByteForByteWithinAndAcrossFileSystems)
{
    corvtest::SmallFileSystem tmpfs(64 * 1024 * 1024);
    QTemporaryDir disk;
    QStringList sources = {disk.path()};
    if (tmpfs.mounted())
        sources << tmpfs.path();
    for (const int size : {0, 5, 13, 14, 15, 4096, 3 * 1024 * 1024 + 7}) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char((unsigned(i) * 7919u) >> 3);
        for (const QString& from : sources) {
            SCOPED_TRACE((from + " " + QString::number(size)).toStdString());
            writeFile(from + "/plain.bin", bytes);
            const auto r = corv::expandHostFile(from + "/plain.bin", disk.path() + "/copy.bin");
            ASSERT_TRUE(r.ok()) << r.error().toStdString();
            EXPECT_EQ(r.value(), std::uint64_t(size));
            EXPECT_EQ(readFile(disk.path() + "/copy.bin"), bytes);
        }
    }
    if (!tmpfs.mounted())
        GTEST_SKIP() << "copied within one file system only: " << tmpfs.reason().toStdString();
}

} // namespace

namespace {

// Bytes of which a compressor finds matches in some parts and none in others.
QByteArray textAndNoise(int size)
{
    QByteArray out = sampleText(size / 40);
    std::uint32_t state = 12345;
    for (int i = 0; out.size() < size; ++i) {
        state = state * 1103515245u + 12345u;
        out += (i / 65536) % 2 ? char(state >> 24) : out[i % 4000];
    }
    out.truncate(size);
    return out;
}

// A file of several output blocks is written while the next is decoded: the
// result is whole and in order, and a write that fails in the middle (a full
// file system) fails the expansion and leaves no file.
TEST(LargeExpansion, IsWholeInOrderAndFailsCleanlyOnAFullFileSystem)
{
    QTemporaryDir disk;
    const QByteArray plain = textAndNoise(9 * 1024 * 1024 + 321);
    writeFile(disk.filePath("big.bi_"), compressed(plain));
    const auto whole = corv::expandHostFile(disk.filePath("big.bi_"), disk.filePath("big.bin"));
    ASSERT_TRUE(whole.ok()) << whole.error().toStdString();
    EXPECT_EQ(whole.value(), std::uint64_t(plain.size()));
    EXPECT_TRUE(readFile(disk.filePath("big.bin")) == plain) << "the expanded bytes differ";

    corvtest::SmallFileSystem small(4 * 1024 * 1024);
    if (!small.mounted())
        GTEST_SKIP() << "no small file system: " << small.reason().toStdString();
    // The disk fills in the middle, or only in the last block, the one
    // whose failure is known only once the writing is over.
    for (const qsizetype size : {qsizetype(2 * small.freeBytes()), qsizetype(small.freeBytes() + 1000)}) {
        SCOPED_TRACE(size);
        writeFile(disk.filePath("cut.bi_"), compressed(plain.left(size)));
        const auto full = corv::expandHostFile(disk.filePath("cut.bi_"), small.path() + "/big.bin");
        EXPECT_FALSE(full.ok());
        EXPECT_TRUE(full.error().contains("write error")) << full.error().toStdString();
        EXPECT_TRUE(QDir(small.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "a partial file was left";
    }
}

} // namespace
