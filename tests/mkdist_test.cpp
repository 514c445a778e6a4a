// mkdist run as a child process: a distribution on two disks, the faults that
// --check reports, and the refusals.
#include "tests/support/files.h"
#include "tests/support/program.h"
#include "platform/lz/lz.h"
#include "platform/lz/szdd.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using corvtest::readFile;
using corvtest::writeFile;

struct MkdistRun {
    int exitCode;
    QStringList output; // standard output, one entry a line
    QString errors;
};

// A product folder (names in lower case, as a Linux build leaves them) and a
// place for the script and the output.
class Mkdist : public ::testing::Test {
protected:
    void SetUp() override
    {
        product_ = dir_.filePath("product");
        writeFile(product_ + "/corvane.exe", QByteArray("MZ") + QByteArray(30000, 'x') + "corvane");
        writeFile(product_ + "/readme.txt", QByteArray("Read me first.\r\n").repeated(400));
        writeFile(product_ + "/ctl3d.dll", QByteArray("MZ ctl3d ").repeated(900));
        out_ = dir_.filePath("out");
    }

    MkdistRun run(const QByteArray& script, bool check)
    {
        const QString scriptPath = dir_.filePath("install.inf");
        writeFile(scriptPath, script);
        QStringList args = {product_, scriptPath, out_};
        if (check)
            args.prepend("--check");
        const corvtest::ProgramRun p = corvtest::runProgram(corvtest::binPath("mkdist"), args, {}, 60000);
        EXPECT_TRUE(p.finished);
        return {p.exitCode, p.standardOutput.split('\n', Qt::SkipEmptyParts), p.standardError};
    }

    QByteArray expanded(const QString& path)
    {
        const QString target = dir_.filePath("expanded");
        return corv::expandHostFile(path, target) ? readFile(target) : "<not expandable>";
    }

    QTemporaryDir dir_;
    QString product_, out_;
};

const QByteArray kTwoDiskScript = "[Def]\r\n"
                                  "defgroup=Corvane\r\n"
                                  "[SystemFiles]\r\n"
                                  "file 1=CTL3D.DL_,CTL3D.DLL,1\r\n"
                                  "file 2=EndMark\r\n"
                                  "[Files]\r\n"
                                  "file 1=CORVANE.EX_,CORVANE.EXE,1\r\n"
                                  "file 2=README.TXT,README.TXT,2\r\n"
                                  "file 3=CTL3D.DL_,ctl3d.dll,2\r\n"
                                  "[GrpFiles]\r\n"
                                  "file 1=CORVANE.EXE,Corvane;\r\n";

} // namespace

TEST_F(Mkdist, LaysFilesOutOnTheirDisks)
{
    const MkdistRun result = run(kTwoDiskScript, false);
    ASSERT_EQ(result.exitCode, 0) << result.errors.toStdString();

    EXPECT_EQ(readFile(out_ + "/disk1/install.inf"), kTwoDiskScript);
    EXPECT_EQ(expanded(out_ + "/disk1/CTL3D.DL_"), readFile(product_ + "/ctl3d.dll"));
    EXPECT_EQ(expanded(out_ + "/disk1/CORVANE.EX_"), readFile(product_ + "/corvane.exe"));
    EXPECT_EQ(readFile(out_ + "/disk2/README.TXT"), readFile(product_ + "/readme.txt"));
    EXPECT_EQ(expanded(out_ + "/disk2/CTL3D.DL_"), readFile(product_ + "/ctl3d.dll"));

    const QByteArray packed = readFile(out_ + "/disk1/CORVANE.EX_");
    const auto header =
        corv::szdd::parseHeader({reinterpret_cast<const std::uint8_t*>(packed.constData()), std::size_t(packed.size())});
    ASSERT_TRUE(header.ok()) << header.error().toStdString();
    EXPECT_EQ(header->missingChar, 'E');

    EXPECT_TRUE(QFileInfo(out_ + "/disk2/2").isFile());
    EXPECT_FALSE(QFileInfo::exists(out_ + "/disk1/1"));
    EXPECT_EQ(QDir(out_).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({"disk1", "disk2"}));
    EXPECT_EQ(QDir(out_ + "/disk1").entryList(QDir::Files).size(), 3);
    EXPECT_EQ(QDir(out_ + "/disk2").entryList(QDir::Files).size(), 3);
}

TEST_F(Mkdist, DiskFoldersHaveNoGaps)
{
    const MkdistRun result = run("[Files]\nfile 1=README.TXT,README.TXT,3\n", false);
    ASSERT_EQ(result.exitCode, 0) << result.errors.toStdString();
    EXPECT_EQ(QDir(out_).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({"disk1", "disk2", "disk3"}));
    EXPECT_TRUE(QFileInfo(out_ + "/disk2/2").isFile());
    EXPECT_TRUE(QFileInfo(out_ + "/disk3/3").isFile());
    EXPECT_TRUE(QFileInfo(out_ + "/disk3/README.TXT").isFile());
}

TEST_F(Mkdist, CheckReportsEveryMisbehavingEntry)
{
    struct { const char* name; QByteArray script; QStringList reports; } cases[] = {
        {"clean", kTwoDiskScript, {}},
        {"no comma", "[Files]\nfile 1=README.TXT,1\n", {"[Files] file 1: no comma"}},
        {"disk lower than before", "[Files]\nfile 1=A.TXT,README.TXT,2\nfile 2=B.TXT,README.TXT,1\n",
         {"[Files] file 2: disk 1 after disk 2"}},
        {"blank before the digit", "[SystemFiles]\nfile 1=README.TXT,README.TXT, 1\n",
         {"[SystemFiles] file 1: blank before the disk digit",
          "[SystemFiles] file 1: product file \"README.TXT,\" is missing"}},
        {"no disk digit", "[Files]\nfile 1=README.TXT,README.TXT\n",
         {"[Files] file 1: last character is not a disk digit",
          "[Files] file 1: product file \"README.T\" is missing"}},
        {"gap in the numbering", "[Files]\nfile 1=README.TXT,README.TXT,1\nfile 3=A.TXT,README.TXT,1\n",
         {"[Files] file 3: never read"}},
        {"key far past a gap", "[GrpFiles]\nfile 1=A.EXE,A;\nfile 60=B.EXE,B;\n", {"[GrpFiles] file 60: never read"}},
        {"group entry without comma", "[GrpFiles]\nfile 1=CORVANE.EXE;Corvane\n", {"[GrpFiles] file 1: no comma"}},
        {"group entry without semicolon", "[GrpFiles]\nfile 1=CORVANE.EXE,Corvane\n",
         {"[GrpFiles] file 1: no semicolon"}},
        {"semicolon before the comma", "[GrpFiles]\nfile 1=CORVANE.EXE;icon,Corvane\n",
         {"[GrpFiles] file 1: no semicolon"}},
        {"group description with a double quote", "[GrpFiles]\nfile 1=A.EXE,Text \"quoted\";\n",
         {"[GrpFiles] file 1: the description holds a double quote: sent bare"}},
        {"group value that cannot be sent", "[GrpFiles]\nfile 1=A.EXE,Say \"hi\", you;\n",
         {"[GrpFiles] file 1: the description holds a double quote with a comma"}},
        {"group icon that cannot be sent", "[GrpFiles]\nfile 1=A.EXE,A;\"a.ico\n",
         {"[GrpFiles] file 1: the icon file holds a double quote with a comma, a closing parenthesis"}},
        {"control character", QByteArray("[Files]\nfile 1=READ\x01ME.TXT,README.TXT,1\n"),
         {"[Files] file 1: a control character in the entry"}},
        {"missing product file", "[Files]\nfile 1=GONE.EX_,GONE.EXE,1\n",
         {"[Files] file 1: product file \"GONE.EXE\" is missing"}},
        {"quoted entries read without their quotes",
         "[Files]\nfile 1='README.TXT,README.TXT,1'\nfile 2=\"CORVANE.EX_,CORVANE.EXE,1\"\nfile 3='EndMark'\n"
         "file 4=never read\n[GrpFiles]\nfile 1='CORVANE.EXE,Corvane;'\x1a",
         {}},
        {"byte-order mark hiding the first header",
         "\xEF\xBB\xBF[Files]\r\nfile 1=README.TXT,README.TXT,1\r\n",
         {"install.inf: starts with a UTF-8 byte-order mark, which hides the section header [Files] from the setup "
          "program: save the file without it"}},
        {"byte-order mark before a comment", "\xEF\xBB\xBF; Corvane\r\n[Files]\r\nfile 1=README.TXT,README.TXT,1\r\n",
         {"install.inf: starts with a UTF-8 byte-order mark: save the file without it"}},
    };
    for (const auto& c : cases) {
        const MkdistRun result = run(c.script, true);
        EXPECT_EQ(result.exitCode, c.reports.isEmpty() ? 0 : 1) << c.name;
        ASSERT_EQ(result.output.size(), c.reports.size()) << c.name << ": " << result.output.join('\n').toStdString();
        for (qsizetype i = 0; i < c.reports.size(); ++i)
            EXPECT_TRUE(result.output[i].contains(c.reports[i])) << c.name << ": " << result.output[i].toStdString();
        EXPECT_FALSE(QFileInfo::exists(out_)) << c.name << ": --check wrote something";
    }
}

TEST_F(Mkdist, BuildRefusesMissingProductFiles)
{
    const MkdistRun refused = run("[Files]\nfile 1=README.TXT,README.TXT,1\nfile 2=GONE.EX_,GONE.EXE,2\n", false);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.errors.contains("GONE.EXE")) << refused.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out_));
}

TEST_F(Mkdist, UsageAndUnreadableScriptExitWithTwo)
{
    const corvtest::ProgramRun unreadable =
        corvtest::runProgram(corvtest::binPath("mkdist"), {product_, dir_.filePath("missing.inf"), out_}, {}, 60000);
    ASSERT_TRUE(unreadable.finished);
    EXPECT_EQ(unreadable.exitCode, 2);
    const corvtest::ProgramRun usage = corvtest::runProgram(corvtest::binPath("mkdist"), {"--check", product_}, {}, 60000);
    ASSERT_TRUE(usage.finished);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_FALSE(QFileInfo::exists(out_));
}
