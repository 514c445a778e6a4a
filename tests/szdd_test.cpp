// The SZDD codec on bytes: round trips, hand-made streams, damaged streams,
// failing sources and sinks, and cross-checks with Debian's independent
// implementations (mscompress, msexpand, libmspack).
#include "tests/support/program.h"

#include "platform/lz/szdd.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#ifdef CORV_HAVE_MSPACK
#include <mspack.h>
#endif

using corv::szdd::Status;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A string literal passed here ends at its first NUL, so streams that hold zero bytes are put
// together from braces with concat instead.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The standard fixes the output of mt19937, so a seed gives the same bytes on every run and a
// failing sample can be produced again.
Bytes randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto& b : out)
        b = std::uint8_t(gen());
    return out;
}

// The fixed seed makes a shorter text a prefix of a longer one. The last word is cut wherever
// needed to give exactly n bytes. The 10 in the modulus must stay equal to the number of words.
Bytes text(std::size_t n)
{
    static const char* const words[] = {"install ", "the ", "Corvane ", "files ", "on ",
                                        "disk ", "group ", "\r\n", "window ", "calendar "};
    std::mt19937 gen(7);
    Bytes out;
    while (out.size() < n)
        for (const char* w = words[gen() % 10]; *w && out.size() < n; ++w)
            out.push_back(std::uint8_t(*w));
    return out;
}

// Records of a little-endian counter with padding: binary with structure.
Bytes records(std::size_t n)
{
    Bytes out;
    // Record 0x0102 becomes 02 01 00 90. Only the low 16 bits of the counter are stored, so the
    // data repeats after 65536 records; the size check inside the loop cuts the last record when n
    // is no multiple of four.
    for (std::uint32_t i = 0; out.size() < n; ++i)
        for (std::uint8_t b : {std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(0), std::uint8_t(0x90)})
            if (out.size() < n)
                out.push_back(b);
    return out;
}

// Blocks of text, records and random bytes take turns, each 777 bytes longer than the one before.
// mixed(150000) is 50000 bytes of text, 50777 of records and the remaining 49223 of random bytes;
// up to 50000 bytes the result is text alone, so mixed(6000) equals text(6000).
Bytes mixed(std::size_t n)
{
    Bytes out;
    for (int block = 0; out.size() < n; ++block) {
        const std::size_t size = std::min<std::size_t>(n - out.size(), 50000 + block * 777);
        const Bytes part = block % 3 == 0 ? text(size) : block % 3 == 1 ? records(size) : randomBytes(size, block);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A source that hands out at most `step` bytes a call, to cross every buffer
// boundary of the codec.
class TrickleSource : public corv::szdd::ByteSource {
public:
    // Keeps a reference, not a copy: the bytes must outlive the source. A step of 0 would look
    // like the end of the input at once.
    TrickleSource(const Bytes& bytes, std::size_t step) : bytes_(bytes), step_(step) {}
    std::ptrdiff_t read(std::span<std::uint8_t> buffer) override
    {
        // at_ never passes the size, so the subtraction cannot wrap. With everything handed out
        // the minimum is 0, which tells the codec that the input has ended.
        const std::size_t n = std::min({buffer.size(), step_, bytes_.size() - at_});
        std::copy_n(bytes_.begin() + std::ptrdiff_t(at_), n, buffer.begin());
        at_ += n;
        return std::ptrdiff_t(n);
    }

private:
    const Bytes& bytes_;
    std::size_t step_, at_ = 0;
};

// Delivers the start of a stream in the first call and reports an error in every later one, so the
// codec meets the failure in the middle of its work. What does not fit the first buffer is
// dropped.
class FailingSource : public corv::szdd::ByteSource {
public:
    explicit FailingSource(Bytes first) : first_(std::move(first)) {}
    std::ptrdiff_t read(std::span<std::uint8_t> buffer) override
    {
        if (given_)
            return -1;
        given_ = true;
        const std::size_t n = std::min(buffer.size(), first_.size());
        std::copy_n(first_.begin(), n, buffer.begin());
        return std::ptrdiff_t(n);
    }

private:
    Bytes first_;
    bool given_ = false;
};

// Refuses even the first write, whatever its size, so the codec has to report the failure as soon
// as it hands over any output.
class FailingSink : public corv::szdd::ByteSink {
public:
    bool write(std::span<const std::uint8_t>) override { return false; }
};

// States the true length of the input, which compress compares with what it reads. The checks are
// EXPECT because gtest's ASSERT macros need a function that returns void; after a failure the
// caller still gets whatever reached the sink.
Bytes compressBytes(const Bytes& input, std::uint8_t missing = 0)
{
    Bytes out;
    corv::szdd::MemorySource source(input);
    corv::szdd::MemorySink sink(out);
    const auto result = corv::szdd::compress(source, sink, input.size(), missing);
    EXPECT_EQ(corv::szdd::statusOf(result), Status::Ok);
    if (result) {
        EXPECT_EQ(result->bytesWritten, out.size());
    }
    return out;
}

// Returns the result unchecked, since many callers expect a failure. Bytes written before an error
// stay in `out`, and the tests of damaged streams count them.
corv::Result<corv::szdd::Stream> expandBytes(const Bytes& input, Bytes& out)
{
    corv::szdd::MemorySource source(input);
    corv::szdd::MemorySink sink(out);
    return corv::szdd::expand(source, sink);
}

// Builds the 14 bytes before the data: eight of signature, the mode, the missing character (here
// 'x') and the length, low byte first. A length of 300 is stored as 2C 01 00 00.
Bytes header(std::uint32_t length, std::uint8_t mode = 'A')
{
    Bytes h(std::begin(corv::szdd::kSignature), std::end(corv::szdd::kSignature));
    h.push_back(mode);
    h.push_back('x');
    for (int i = 0; i < 4; ++i)
        h.push_back(std::uint8_t(length >> (8 * i)));
    return h;
}

// The first argument is taken by value, so the caller's vector is left alone and both arguments
// may even be the same one.
Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Sample {
    const char* name;
    Bytes bytes;
};

std::vector<Sample> samples()
{
    return {
        {"empty", {}},
        {"one byte", {0x42}},
        {"text", text(20000)},
        {"binary records", records(30000)},
        {"one repeated byte", Bytes(100000, 'a')},
        {"short period", [] { Bytes b; for (int i = 0; i < 70000; ++i) b.push_back("abc"[i % 3]); return b; }()},
        {"random", randomBytes(70000, 1)},
        {"mixed, several MiB", mixed(5 * 1024 * 1024 + 123)},
    };
}

} // namespace

TEST(Szdd, RoundTripGivesTheSameBytesAndHeader)
{
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        const Bytes packed = compressBytes(sample.bytes, 'l');
        Bytes unpacked;
        const auto result = expandBytes(packed, unpacked);
        // Has to be ASSERT: the lines below read the result's value, which exists only on success.
        ASSERT_EQ(corv::szdd::statusOf(result), Status::Ok);
        EXPECT_EQ(result->header.length, sample.bytes.size());
        EXPECT_EQ(result->header.missingChar, 'l');
        EXPECT_EQ(result->bytesWritten, sample.bytes.size());
        // Compared inside EXPECT_TRUE so that a failure does not print the contents of the
        // vectors.
        EXPECT_TRUE(unpacked == sample.bytes);
    }
}

// A short read is not the end of the input; only a read of 0 is. Reading one byte at a time splits
// the header, the groups and the two bytes of a match, and a step of 7 drifts against buffers
// sized in powers of two.
TEST(Szdd, RoundTripThroughOneByteReads)
{
    const Bytes input = mixed(300000);
    Bytes packed;
    TrickleSource in(input, 1);
    corv::szdd::MemorySink packSink(packed);
    ASSERT_EQ(corv::szdd::statusOf(corv::szdd::compress(in, packSink, input.size(), 0)), Status::Ok);
    for (std::size_t step : {1, 7, 4096}) {
        Bytes unpacked;
        TrickleSource trickle(packed, step);
        corv::szdd::MemorySink sink(unpacked);
        EXPECT_EQ(corv::szdd::statusOf(corv::szdd::expand(trickle, sink)), Status::Ok) << step;
        EXPECT_TRUE(unpacked == input) << step;
    }
}

TEST(Szdd, CompressionShrinksRedundantInput)
{
    // For the repeated byte the limit is 180000 / 18 = 10000 matches, times 17 bytes for eight of
    // them, 21250 in all, plus 64 for the header and the first literal. The multiplication must
    // come before the division by 8, as 17 / 8 alone would be 2 in integers.
    struct { const char* name; Bytes bytes; std::size_t atMost; } cases[] = {
        // 18-byte matches: 2 bytes each plus a flag byte for eight.
        {"one repeated byte", Bytes(180000, 0), 180000 / 18 * 17 / 8 + 64},
        {"text", text(200000), 200000 / 2},
        // Incompressible input grows by a flag byte for every eight bytes.
        {"random", randomBytes(80000, 3), 80000 + 80000 / 8 + 16},
    };
    for (const auto& c : cases)
        EXPECT_LE(compressBytes(c.bytes).size(), c.atMost) << c.name;
}

// `groups` groups of eight literals ("0123456701234567..."), then `tail`.
std::string literalText(int groups)
{
    std::string text;
    for (int i = 0; i < groups * 8; ++i)
        text += char('0' + i % 8);
    return text;
}

// Packs what literalText gives with the same count: a flag byte of 0xFF and eight literals, so 200
// groups are 1800 bytes that expand to 1600. The tail follows directly, where the next flag byte
// would be.
Bytes literalGroups(int groups, const Bytes& tail)
{
    Bytes data;
    for (int g = 0; g < groups; ++g)
        data = concat(data, concat({0xFF}, bytesOf("01234567")));
    return concat(data, tail);
}

TEST(Szdd, ExpandsHandMadeStreams)
{
    // Flag bits are read from the lowest up: a set bit is a literal, a clear one a two-byte match.
    // The match's first byte and the high half of its second give the window position, the low
    // half the length less 3. F0 F3 is thus position 0xFF0 = 4080 and length 6, which repeats
    // "xyz" twice after the three literals. Output starts at 4080, so that position names the
    // first byte written.
    struct { const char* name; Bytes data; std::string expected; } cases[] = {
        {"eight literals", concat({0xFF}, bytesOf("ABCDEFGH")), "ABCDEFGH"},
        // Window position 0 has never been written: the window starts as blanks.
        {"match into the initial blanks", {0x00, 0x00, 0x01}, "    "},
        // A literal at 4080, then 18 bytes from 4080 overlapping what they write.
        {"overlapping match", {0x01, 'a', 0xF0, 0xFF}, std::string(19, 'a')},
        {"match back over literals", {0x07, 'x', 'y', 'z', 0xF0, 0xF3}, "xyzxyzxyz"},
        // A complete stream closed by the flag byte of a group that never came.
        {"a flag byte without items after the last group", concat(concat({0xFF}, bytesOf("ABCDEFGH")), {0x00}), "ABCDEFGH"},
        {"a flag byte of set bits without items", concat(concat({0xFF}, bytesOf("ABCDEFGH")), {0xFF}), "ABCDEFGH"},
        {"an empty file's flag byte", {0x00}, ""},
        {"groups in bulk, then a flag byte without items", literalGroups(200, {0x00}), literalText(200)},
    };
    for (const auto& c : cases) {
        Bytes out;
        // The declared length comes from the expected text, so Ok also means that the data gave
        // exactly that many bytes.
        const auto result = expandBytes(concat(header(std::uint32_t(c.expected.size())), c.data), out);
        EXPECT_EQ(corv::szdd::statusOf(result), Status::Ok) << c.name;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.expected) << c.name;
    }
}

TEST(Szdd, DamagedStreamsAreErrors)
{
    Bytes wrongSignature = header(3);
    // Only the last signature byte is changed, so a check of the first seven would let this stream
    // through.
    wrongSignature[7] = 0x34;
    Bytes cutHeader = header(3);
    // Nine bytes are the signature and the mode; the missing character and the length are gone.
    cutHeader.resize(9);
    // `written` counts the bytes delivered before the error. A match of 3 with a declared length
    // of 2 still writes 2. One flag byte after a complete stream is allowed, but in "a byte after
    // a group with items left" the 0x00 is a third literal, as the group has six items open. The
    // random rows hold for any content: 5000 bytes expand to at most about 42400, far below 1 <<
    // 20, and to well over 100.
    struct { const char* name; Bytes stream; Status status; long written; } cases[] = { // written -1: any amount
        {"empty file", {}, Status::NotSzdd, 0},
        {"only the first four signature bytes", bytesOf("SZDD"), Status::NotSzdd, 0},
        {"wrong signature after a valid start", concat(wrongSignature, {0xFF, 'a', 'b', 'c'}), Status::NotSzdd, 0},
        {"header cut after the mode", cutHeader, Status::TruncatedHeader, 0},
        {"unknown mode", concat(header(3, 'B'), {0xFF, 'a', 'b', 'c'}), Status::UnknownMode, 0},
        {"no data", header(3), Status::Truncated, 0},
        {"flag byte only", concat(header(3), {0xFF}), Status::Truncated, 0},
        {"fewer literals than declared", concat(header(5), {0xFF, 'a', 'b', 'c'}), Status::Truncated, 3},
        {"match cut after its first byte", concat(header(5), {0x01, 'a', 0x00}), Status::Truncated, 1},
        {"more literals than declared", concat(header(2), {0xFF, 'a', 'b', 'c'}), Status::DataBeyondLength, 2},
        {"match past the declared length", concat(header(2), {0x00, 0x00, 0x00}), Status::DataBeyondLength, 2},
        {"data after an empty file", concat(header(0), {0xFF, 'a'}), Status::DataBeyondLength, 0},
        {"two flag bytes after a complete stream", concat(header(8), {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00, 0x00}),
         Status::DataBeyondLength, 8},
        {"a flag byte and a literal after a complete stream",
         concat(header(8), {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xFF, 'i'}), Status::DataBeyondLength, 8},
        {"a byte after a group with items left", concat(header(2), {0xFF, 'a', 'b', 0x00}), Status::DataBeyondLength, 2},
        {"two bytes after an empty file", concat(header(0), {0x00, 0x00}), Status::DataBeyondLength, 0},
        {"huge declared length, little data", concat(header(0xFFFFFFFF), {0xFF, 'a'}), Status::Truncated, 1},
        {"random bytes, long declared length", concat(header(1 << 20), randomBytes(5000, 9)), Status::Truncated, -1},
        {"random bytes, short declared length", concat(header(100), randomBytes(5000, 9)), Status::DataBeyondLength, 100},
    };
    for (const auto& c : cases) {
        Bytes out;
        const auto result = expandBytes(c.stream, out);
        EXPECT_EQ(corv::szdd::statusOf(result), c.status) << c.name;
        if (c.written >= 0) {
            EXPECT_EQ(long(out.size()), c.written) << c.name;
        }
        // A failure names its status.
        if (!result) {
            EXPECT_EQ(result.error().toStdString(), corv::szdd::statusText(c.status)) << c.name;
        }
    }
}

// Cuts below 8 leave the signature incomplete, cuts from 8 to 13 the header, and later ones the
// data. The last cut drops a single byte and must still fail, so the compressor may not end this
// file with a byte that expansion can do without.
TEST(Szdd, EveryCutOfAValidFileIsAnError)
{
    const Bytes packed = compressBytes(mixed(6000));
    for (std::size_t cut = 0; cut < packed.size(); ++cut) {
        Bytes out;
        const Status status = corv::szdd::statusOf(expandBytes(Bytes(packed.begin(), packed.begin() + std::ptrdiff_t(cut)), out));
        const Status expected = cut < 8 ? Status::NotSzdd : cut < 14 ? Status::TruncatedHeader : Status::Truncated;
        ASSERT_EQ(status, expected) << "cut at " << cut;
    }
}

TEST(Szdd, FailingSourceOrSinkIsReported)
{
    const Bytes input = text(3 * 1024 * 1024);
    const Bytes packed = compressBytes(input);
    Bytes out;
    // The first 1000 bytes are a valid start, so the codec must tell the failed read from a stream
    // that merely ends early, which would be Truncated.
    FailingSource brokenPacked(Bytes(packed.begin(), packed.begin() + 1000));
    corv::szdd::MemorySink sink(out);
    EXPECT_EQ(corv::szdd::statusOf(corv::szdd::expand(brokenPacked, sink)), Status::ReadFailed);

    FailingSink full;
    // This stream is complete and valid, so only the sink can make the call fail.
    corv::szdd::MemorySource source(packed);
    EXPECT_EQ(corv::szdd::statusOf(corv::szdd::expand(source, full)), Status::WriteFailed);

    // Fewer bytes arrive than stated, yet the failed read must win over SourceChanged. The sink is
    // used a second time here; what it has gathered in `out` is not checked.
    FailingSource brokenPlain(Bytes(input.begin(), input.begin() + 1000));
    EXPECT_EQ(corv::szdd::statusOf(corv::szdd::compress(brokenPlain, sink, input.size(), 0)), Status::ReadFailed);
    corv::szdd::MemorySource plain(input);
    EXPECT_EQ(corv::szdd::statusOf(corv::szdd::compress(plain, full, input.size(), 0)), Status::WriteFailed);
}

TEST(Szdd, CompressRefusesASourceOfAnotherLength)
{
    const Bytes input = text(10000);
    // One byte less and one byte more than the source holds: compress has to notice input left
    // over as well as input that runs out.
    for (std::uint64_t stated : {std::uint64_t(9999), std::uint64_t(10001)}) {
        Bytes out;
        corv::szdd::MemorySource source(input);
        corv::szdd::MemorySink sink(out);
        EXPECT_EQ(corv::szdd::statusOf(corv::szdd::compress(source, sink, stated, 0)), Status::SourceChanged) << stated;
    }
    Bytes out;
    corv::szdd::MemorySource source(input);
    corv::szdd::MemorySink sink(out);
    // The header has four bytes for the length, so 0xFFFFFFFF is the largest and 1 << 32 the first
    // that does not fit. The source holds only 10000 bytes, so the stated length must be refused
    // before it is compared with them.
    EXPECT_EQ(corv::szdd::statusOf(corv::szdd::compress(source, sink, std::uint64_t(1) << 32, 0)), Status::TooLarge);
}

// ---- cross-checks with Debian's implementations ----

namespace {

// A missing tool fails the test rather than skipping it. The function returns a value and cannot
// use ASSERT, so each caller checks for an empty path and stops there.
QString tool(const char* name)
{
    const QString path = QStandardPaths::findExecutable(name);
    EXPECT_FALSE(path.isEmpty()) << name << " is missing: run scripts/install-deps.sh";
    return path;
}

// Opening for writing empties an older file of the same name, and the file is closed on return,
// before another program reads it. A failed ASSERT leaves this helper only; the calling test runs
// on.
void writeFile(const QString& path, const Bytes& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
}

// A file that cannot be opened gives no bytes, which expandBytes then reports as NotSzdd.
Bytes readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    return Bytes(all.begin(), all.end());
}

// Oracle samples: msexpand reads byte by byte, so they stay small; mscompress
// gets nothing under 16 bytes (it writes wrong output for those).
std::vector<Sample> oracleSamples(bool tinyToo)
{
    std::vector<Sample> list = {
        {"text", text(40000)},
        {"binary records", records(30000)},
        {"one repeated byte", Bytes(50000, 0)},
        {"random", randomBytes(30000, 5)},
        {"mixed", mixed(150000)},
        {"sixteen bytes", bytesOf("0123456789abcdef")},
    };
    // Only for the tests in which our compressor writes the files; mscompress is never given these
    // two.
    if (tinyToo) {
        list.push_back({"empty", {}});
        list.push_back({"one byte", {'z'}});
    }
    return list;
}

} // namespace

TEST(SzddOracle, FilesFromMscompressExpand)
{
    const QString mscompress = tool("mscompress");
    ASSERT_FALSE(mscompress.isEmpty());
    QTemporaryDir dir;
    for (const Sample& sample : oracleSamples(false)) {
        const QString path = dir.filePath("sample.dat");
        writeFile(path, sample.bytes);
        const corvtest::ProgramRun compressed = corvtest::runProgram(mscompress, {path}, {}, 60000);
        ASSERT_TRUE(compressed.finished) << sample.name;
        ASSERT_EQ(compressed.exitCode, 0) << sample.name;
        Bytes out;
        // mscompress puts its result beside the input, under the same name with an underscore
        // added.
        const auto result = expandBytes(readFile(path + "_"), out);
        EXPECT_EQ(corv::szdd::statusOf(result), Status::Ok) << sample.name;
        EXPECT_TRUE(out == sample.bytes) << sample.name;
        // Every sample uses the same name, so a result left behind could be taken for that of the
        // next sample.
        QFile::remove(path + "_");
    }
}

TEST(SzddOracle, OurFilesExpandWithMsexpand)
{
    const QString msexpand = tool("msexpand");
    ASSERT_FALSE(msexpand.isEmpty());
    for (const Sample& sample : oracleSamples(true)) {
        const Bytes packed = compressBytes(sample.bytes);
        // Without arguments msexpand works as a filter, so the packed bytes go in through standard
        // input and no files are needed.
        corvtest::ProgramOptions options;
        options.input = QByteArray(reinterpret_cast<const char*>(packed.data()), qsizetype(packed.size()));
        const auto p = corvtest::startProgram(msexpand, {}, options);
        ASSERT_NE(p->error(), QProcess::FailedToStart) << sample.name;
        // QProcess goes on collecting the output while it waits, so a large result does not block
        // the child on a full pipe.
        ASSERT_TRUE(p->waitForFinished(60000));
        const QByteArray out = p->readAllStandardOutput();
        EXPECT_EQ(p->exitCode(), 0) << sample.name;
        EXPECT_TRUE(Bytes(out.begin(), out.end()) == sample.bytes) << sample.name;
    }
}

#ifdef CORV_HAVE_MSPACK
TEST(SzddOracle, OurFilesExpandWithLibmspack)
{
    QTemporaryDir dir;
    // A null argument selects the library's own file functions, so it is given real file names
    // below.
    msszdd_decompressor* mspack = mspack_create_szdd_decompressor(nullptr);
    ASSERT_NE(mspack, nullptr);
    std::vector<Sample> list = oracleSamples(true);
    list.push_back({"mixed, several MiB", mixed(4 * 1024 * 1024)});
    for (const Sample& sample : list) {
        // Both names are kept in variables because the library gets plain pointers into them,
        // which must stay valid during the call.
        const QByteArray in = QFile::encodeName(dir.filePath("in.dl_"));
        const QByteArray out = QFile::encodeName(dir.filePath("out.dll"));
        writeFile(in, compressBytes(sample.bytes));
        // EXPECT rather than ASSERT: leaving the loop early would skip the call below that frees
        // the decompressor shared by all samples.
        EXPECT_EQ(mspack->decompress(mspack, in.constData(), out.constData()), MSPACK_ERR_OK) << sample.name;
        EXPECT_TRUE(readFile(out) == sample.bytes) << sample.name;
    }
    mspack_destroy_szdd_decompressor(mspack);
}
#endif
