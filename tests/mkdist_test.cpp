// mkdist run as a child process: a distribution on two disks, the table of
// broken scripts that --check reports by line and that mkdist refuses to
// build, the warnings it builds with, and the output folder it keeps to
// itself.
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

// What one run of the program gave back. Blank lines are dropped from the output, so its size is
// the number of lines printed and a test can compare it with a count of findings.
struct MkdistRun {
    int exitCode;
    QStringList output; // standard output, one entry a line
    QString errors;
};

// A product folder (names in lower case, as a Linux build leaves them) and a
// place for the script and the output.
class Mkdist : public ::testing::Test {
protected:
    // Sizes matter as well as names: readme.txt is 16 bytes written 400 times, 6400 in all, and
    // the table's needspace row quotes that number. A change to its text or count must be carried
    // over there.
    void SetUp() override
    {
        product_ = dir_.filePath("product");
        // 30009 bytes (2 + 30000 + 7), nearly all one letter, with a distinct tail, so that a copy
        // cut short or wrongly expanded compares as different.
        writeFile(product_ + "/corvane.exe", QByteArray("MZ") + QByteArray(30000, 'x') + "corvane");
        writeFile(product_ + "/readme.txt", QByteArray("Read me first.\r\n").repeated(400));
        writeFile(product_ + "/ctl3d.dll", QByteArray("MZ ctl3d ").repeated(900));
        writeFile(product_ + "/cal.dll", QByteArray("MZ cal ").repeated(700));
        // The source of the entry SUB\X.TXT, which has to be found through a folder whose name
        // differs in case.
        writeFile(product_ + "/sub/x.txt", "x in sub");
        // Named as the warnings' entries name them.
        writeFile(product_ + "/readme-first.txt", "long name");
        // This one and the next back two warning rows: docs\README.TXT needs a file in that
        // folder, and "README." is looked up as "README" once its full stop is dropped. Without
        // them the rows would be errors for a missing product file.
        writeFile(product_ + "/docs/readme.txt", "in docs");
        writeFile(product_ + "/readme", "no extension");
        // Only the path is set here and no folder is made, so a test can take its existence as
        // proof that mkdist wrote something.
        out_ = dir_.filePath("out");
    }

    // Writes the script afresh over the one of the run before, then starts mkdist with the options
    // first and the product, the script and the output after them. An empty `out` stands for the
    // usual output folder.
    MkdistRun run(const QByteArray& script, const QStringList& options, const QString& out = {})
    {
        const QString scriptPath = dir_.filePath("install.inf");
        writeFile(scriptPath, script);
        // The output folder is passed with --check too, which lets the tests prove that checking
        // leaves it alone.
        const QStringList args = options + QStringList{product_, scriptPath, out.isEmpty() ? out_ : out};
        const corvtest::ProgramRun p = corvtest::runProgram(corvtest::binPath("mkdist"), args, {}, 60000);
        // An EXPECT, because gtest's ASSERT macros return without a value and so cannot stand in a
        // function that returns one. The exit code is still handed back after a failure here.
        EXPECT_TRUE(p.finished);
        // Skipping empty parts keeps the line break at the end of the output from counting as one
        // more entry.
        return {p.exitCode, p.standardOutput.split('\n', Qt::SkipEmptyParts), p.standardError};
    }
    // Findings of a check are read from `output`, those of a build from `errors`: the tests look
    // for them on standard output here and on standard error there.
    MkdistRun check(const QByteArray& script) { return run(script, {"--check"}); }
    MkdistRun build(const QByteArray& script) { return run(script, {}); }

    // Unpacks into one scratch file that each call reuses, and reads it back before returning. A
    // file that does not expand gives a text equal to no product file, so the comparison fails and
    // shows why.
    QByteArray expanded(const QString& path)
    {
        const QString target = dir_.filePath("expanded");
        return corv::expandHostFile(path, target) ? readFile(target) : "<not expandable>";
    }
    // Names of files and folders alike, hidden ones included, so that a stray leftover shows up in
    // a comparison. The order is by character code: digits, then capitals, then small letters, as
    // in 2, CAL.DL_, README.TXT or CORVANE.EX_, install.inf. Expected lists must be written in
    // that order.
    QStringList entries(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    // gtest builds a new fixture for each test, so each starts with an empty folder of its own,
    // which is deleted with its contents when the fixture goes.
    QTemporaryDir dir_;
    // Sibling folders in the temporary folder. The output must not lie in the product folder or
    // around it, or mkdist refuses to build.
    QString product_, out_;
};

// Lines 1-5.
const QByteArray kDef = "[Def]\r\n"
                        "programcapt=Corvane Setup\r\n"
                        "defdir=corvane\r\n"
                        "needspace=200000\r\n"
                        "defgroup=Corvane\r\n";

// Lines 6-7.
const QByteArray kFiles = "[Files]\r\nfile 1=README.TXT,README.TXT,1\r\n";

// A script without findings. Disk 1 gets CTL3D.DL_ and CORVANE.EX_, disk 2 gets README.TXT and
// CAL.DL_: four files, as the EndMark entry is not counted as one. It is built from kDef, which
// must stay defined above it, since objects of one source file are initialized in the order they
// are written.
const QByteArray kTwoDiskScript = kDef +
                                  "[SystemFiles]\r\n"
                                  "file 1=CTL3D.DL_,CTL3D.DLL,1\r\n"
                                  "file 2=EndMark\r\n"
                                  "[Files]\r\n"
                                  "file 1=CORVANE.EX_,CORVANE.EXE,1\r\n"
                                  "file 2=README.TXT,README.TXT,2\r\n"
                                  "file 3=CAL.DL_,CAL.DLL,2\r\n"
                                  "[GrpFiles]\r\n"
                                  "file 1=CORVANE.EXE,Corvane;\r\n";

} // namespace

// Builds the correct script and compares the result both ways: each file against its product file,
// then the full listings, which would show anything written beyond them.
TEST_F(Mkdist, LaysFilesOutOnTheirDisks)
{
    const MkdistRun result = build(kTwoDiskScript);
    // An ASSERT, since without a distribution the comparisons below would only add failures that
    // hide the message printed here.
    ASSERT_EQ(result.exitCode, 0) << result.errors.toStdString();
    // Warnings leave the status at 0, so it takes the empty error output to show that the script
    // drew none.
    EXPECT_TRUE(result.errors.isEmpty()) << result.errors.toStdString();

    // The script goes onto disk 1 byte for byte, line ends included.
    EXPECT_EQ(readFile(out_ + "/disk1/install.inf"), kTwoDiskScript);
    // The product file is found by the destination name with case folded: CTL3D.DLL in the script
    // is ctl3d.dll in the product folder. The source name is only what the file is called on the
    // disk.
    EXPECT_EQ(expanded(out_ + "/disk1/CTL3D.DL_"), readFile(product_ + "/ctl3d.dll"));
    EXPECT_EQ(expanded(out_ + "/disk1/CORVANE.EX_"), readFile(product_ + "/corvane.exe"));
    // Read without expanding: a source name that does not end in an underscore is stored as it is.
    EXPECT_EQ(readFile(out_ + "/disk2/README.TXT"), readFile(product_ + "/readme.txt"));
    EXPECT_EQ(expanded(out_ + "/disk2/CAL.DL_"), readFile(product_ + "/cal.dll"));

    const QByteArray packed = readFile(out_ + "/disk1/CORVANE.EX_");
    const auto header =
        corv::szdd::parseHeader({reinterpret_cast<const std::uint8_t*>(packed.constData()), std::size_t(packed.size())});
    ASSERT_TRUE(header.ok()) << header.error().toStdString();
    // The letter that the underscore in CORVANE.EX_ stands for. It is a capital as in the script's
    // CORVANE.EXE, although the product file is named corvane.exe.
    EXPECT_EQ(header->missingChar, 'E');

    // Disk 2 carries a file named with its own number. Disk 1 has none, as its listing below
    // shows.
    EXPECT_TRUE(QFileInfo(out_ + "/disk2/2").isFile());
    EXPECT_EQ(entries(out_), QStringList({"disk1", "disk2"}));
    EXPECT_EQ(entries(out_ + "/disk1"), QStringList({"CORVANE.EX_", "CTL3D.DL_", "install.inf"}));
    EXPECT_EQ(entries(out_ + "/disk2"), QStringList({"2", "CAL.DL_", "README.TXT"}));
}

// The expected line is compared as the whole list, so one more line, such as a warning, fails the
// test.
TEST_F(Mkdist, CorrectScriptChecksAsOneLineOfWhatTheDistributionHolds)
{
    const MkdistRun result = check(kTwoDiskScript);
    EXPECT_EQ(result.exitCode, 0);
    // The sizes are those of the product files before packing, and the script itself is not
    // counted: 8100 + 30009 + 6400 + 4900 = 49409 bytes.
    const qint64 bytes = QFileInfo(product_ + "/ctl3d.dll").size() + QFileInfo(product_ + "/corvane.exe").size() +
                         QFileInfo(product_ + "/readme.txt").size() + QFileInfo(product_ + "/cal.dll").size();
    EXPECT_EQ(result.output, QStringList{dir_.filePath("install.inf") +
                                         QString(": 4 files on 2 disks, %1 bytes, 1 group items").arg(bytes)});
    // mkdist was given this path and still must not have made the folder.
    EXPECT_FALSE(QFileInfo::exists(out_));
}

// One row per mistake: the line --check names, what it says is wrong and
// how to fix it. An error gives status 1 and no distribution; a warning
// status 0 and a distribution.
struct BrokenScript {
    // Put into the trace of each failure, as the table runs inside a single test.
    const char* name;
    // Bytes rather than text, since some rows hold control characters or bytes that are not valid
    // UTF-8. In a literal such as "READ\x01ME" the escape ends only because M is no hex digit: a
    // letter from A to F there would be taken into it.
    QByteArray script;
    // Decides three things at once: the word looked for in the finding, the exit status of both
    // runs, and whether the build must leave a distribution.
    bool error;
    int line;
    // A part of the finding, which may stand anywhere in the line printed.
    const char* what;
    // A part of the advice, looked for only behind the first "; " of the line.
    const char* fix;
    // Rows that leave it out get 0, which means the number of findings is not checked. The
    // misspelt [Def] keys give 1: defdri in place of defdir must be reported as a typo and not a
    // second time as a missing defdir.
    int total = 0; // the findings of the script in all, where the row says (the one mistake alone)
};

// Runs each row twice, first with --check and then as a build, and holds both to the same verdict.
// A new kind of finding needs only a new row.
TEST_F(Mkdist, CheckNamesTheLineAndTheFixOfEveryMistakeAndABuildRefusesEachError)
{
    const QByteArray& files = kFiles;
    const QByteArray defWithout = "[Def]\r\nprogramcapt=Corvane Setup\r\ndefgroup=Corvane\r\n"; // lines 1-3
    const BrokenScript cases[] = {
        // Sections and keys one typo away from a known one.
        {"[Flies] for [Files]", kDef + "[Flies]\r\nfile 1=README.TXT,README.TXT,1\r\n", true, 6,
         "unknown section [Flies]", "did you mean [Files]?"},
        {"[Deff] for [Def]", "[Deff]\r\ndefdir=corvane\r\n" + files, true, 1, "unknown section [Deff]",
         "did you mean [Def]?"},
        {"defdri for defdir", "[Def]\r\nprogramcapt=C\r\nneedspace=9000\r\ndefdri=corvane\r\n" + files, true, 4,
         "unknown key \"defdri\" in [Def]", "did you mean defdir?", 1},
        {"needspac for needspace", "[Def]\r\nprogramcapt=C\r\ndefdir=corvane\r\ndefgroup=C\r\nneedspac=9000\r\n" + files,
         true, 5, "unknown key \"needspac\" in [Def]", "did you mean needspace?", 1},
        {"defgrup for the group's defgroup",
         "[Def]\r\nprogramcapt=C\r\ndefdir=corvane\r\nneedspace=9000\r\ndefgrup=Corvane\r\n" + files +
             "[GrpFiles]\r\nfile 1=README.TXT,Read Me;\r\n",
         true, 5, "unknown key \"defgrup\" in [Def]", "did you mean defgroup?", 1},
        {"programcap for programcapt", "[Def]\r\nprogramcap=C\r\ndefdir=corvane\r\nneedspace=9000\r\n" + files, true,
         2, "unknown key \"programcap\" in [Def]", "did you mean programcapt?", 1},
        {"defdri beside a defdir", kDef + "defdri=corvane\r\n" + files, true, 6, "unknown key \"defdri\" in [Def]",
         "did you mean defdir?", 1},
        {"file1 for file 1", kDef + "[Files]\r\nfile1=README.TXT,README.TXT,1\r\n", true, 7,
         "unknown key \"file1\" in [Files]", "did you mean \"file 1\"?"},
        {"file 01 for file 1", kDef + "[Files]\r\nfile 01=README.TXT,README.TXT,1\r\n", true, 7,
         "unknown key \"file 01\"", "did you mean \"file 1\"?"},
        {"missing [Def]", files + "[GrpFiles]\r\nfile 1=README.TXT,Read Me;\r\n", true, 1, "no [Def] section",
         "add [Def] with programcapt, defdir, needspace and defgroup"},
        {"[Def] keys in another section", "[Setup]\r\ndefdir=corvane\r\n" + files, true, 1,
         "no [Def] section (its keys stand in [Setup])", "rename [Setup] to [Def]"},
        {"missing [Files] with group items", kDef + "[GrpFiles]\r\nfile 1=CORVANE.EXE,Corvane;\r\n", true, 6,
         "no [Files] section: nothing is installed into the destination, and the group's items point at nothing",
         "add [Files]"},
        {"a second [Files]", kDef + files + "[Files]\r\nfile 2=CORVANE.EX_,CORVANE.EXE,1\r\n", true, 8,
         "a second [Files] section: the setup program reads only the one on line 6", "move its keys"},
        {"a key written twice", kDef + files + "FILE 1=CORVANE.EX_,CORVANE.EXE,1\r\n", true, 8,
         "\"FILE 1\" is written again in [Files]: the setup program reads the one on line 7", "remove one"},

        // [Def] values.
        {"defdir of 12 characters", defWithout + "defdir=corvanesetup\r\n" + files, true, 4,
         "defdir \"corvanesetup\" is refused by the install window: \"Directory's name exceeded 8 characters\"",
         "at most 8 characters"},
        {"defdir extension of 4", defWithout + "defdir=corv.ane1\r\n" + files, true, 4,
         "\"Directory's extension exceeded 3 characters\"", "at most 8 characters"},
        {"defdir with two backslashes", defWithout + "defdir=apps\\\\corvane\r\n" + files, true, 4,
         "makes two backslashes in a row", "remove the backslash"},
        {"defdir a device", defWithout + "defdir=aux\r\n" + files, true, 4, "defdir \"aux\" is refused by DOS: the name of the device AUX",
         "give another name"},
        {"needspace not a number", "[Def]\r\ndefdir=corvane\r\nneedspace=lots\r\ndefgroup=C\r\n" + files, true, 3,
         "needspace=lots is not a number of bytes: it reads as 0", "write the bytes as digits"},
        {"needspace with a thousands separator", "[Def]\r\ndefdir=corvane\r\nneedspace=150,000\r\n" + files, true, 3,
         "needspace=150,000 is not a number of bytes: it reads as 150", "digits alone"},
        {"needspace beyond 32 bits", "[Def]\r\ndefdir=corvane\r\nneedspace=4294967296\r\n" + files, true, 3,
         "larger than 2147483647", "at most 2147483647"},
        {"no defgroup for the items",
         "[Def]\r\nprogramcapt=C\r\ndefdir=corvane\r\nneedspace=9000\r\n" + files +
             "[GrpFiles]\r\nfile 1=README.TXT,Read Me;\r\n",
         true, 1, "no defgroup: the group of 1 items has no name", "add defgroup=NAME"},
        {"defgroup with a comma", "[Def]\r\ndefdir=corvane\r\nneedspace=9000\r\ndefgroup=Corvane, Inc\r\n" + files, true, 4,
         "defgroup holds ','", "remove it"},

        // Copy entries.
        {"no comma", kDef + "[Files]\r\nfile 1=README.TXT,1\r\n", true, 7, "no comma between the source and the destination",
         "write SOURCE,DESTINATION,DISK"},
        {"no disk digit", kDef + "[Files]\r\nfile 1=README.TXT,README.TXT\r\n", true, 7,
         "the last character \"T\" is not a disk digit 1-9", "end the entry with a comma and the disk"},
        {"blank before the digit", kDef + "[Files]\r\nfile 1=README.TXT,README.TXT, 1\r\n", true, 7,
         "a blank before the disk digit", "remove the blank"},
        {"disk lower than before",
         kDef + "[Files]\r\nfile 1=CORVANE.EX_,CORVANE.EXE,2\r\nfile 2=README.TXT,README.TXT,1\r\n", true, 8,
         "disk 1 after disk 2: the setup program asks for no disk and reads the file from disk 2", "order the entries"},
        {"disks 1, 2, 4 leave disk 3 empty",
         kDef + "[Files]\r\nfile 1=CORVANE.EX_,CORVANE.EXE,1\r\nfile 2=README.TXT,README.TXT,2\r\n"
                "file 3=CTL3D.DL_,CTL3D.DLL,4\r\n",
         true, 9, "no entry is on disk 3", "number the disks without a gap"},
        {"gap in the numbering", kDef + files + "file 3=CORVANE.EX_,CORVANE.EXE,1\r\n", true, 8,
         "\"file 3\" is never read: the list [Files] ends at the missing key \"file 2\"", "without a gap"},
        {"missing product file", kDef + "[Files]\r\nfile 1=GONE.EX_,GONE.EXE,1\r\n", true, 7,
         "the product file \"GONE.EXE\" is missing", "add it, or correct the destination name"},
        {"names colliding once case is folded",
         kDef + "[Files]\r\nfile 1=README.TXT,README.TXT,1\r\nfile 2=READ2.TXT,readme.txt,1\r\n", true, 8,
         "\"readme.txt\" is the file \"README.TXT\" of line 7 once case is folded", "keep one entry"},
        {"the system directory may be the destination",
         kDef + "[SystemFiles]\r\nfile 1=CTL3D.DL_,CTL3D.DLL,1\r\n[Files]\r\nfile 1=CTL3D.DL_,ctl3d.dll,1\r\n", true, 9,
         "\"ctl3d.dll\" is the file \"CTL3D.DLL\" of line 7 once case is folded (the system directory may be the "
         "destination)",
         "keep one entry"},
        {"two files onto one disk name",
         kDef + "[Files]\r\nfile 1=A.TXT,README.TXT,1\r\nfile 2=A.TXT,CORVANE.EXE,1\r\n", true, 8,
         "disk 1 gets the source \"A.TXT\" of line 7 again, made from another file", "different names"},
        {"a source named as the script", kDef + "[Files]\r\nfile 1=INSTALL.INF,README.TXT,1\r\n", true, 7,
         "the source \"INSTALL.INF\" is the name of mkdist's own file on disk 1", "another name"},
        {"a name leaving its folder", kDef + "[Files]\r\nfile 1=README.TXT,..\\README.TXT,1\r\n", true, 7,
         "the destination \"..\\README.TXT\" names no file inside its folder", "no drive, no leading \\"},
        {"a name with a drive", kDef + "[Files]\r\nfile 1=c:README.TXT,README.TXT,1\r\n", true, 7,
         "the source \"c:README.TXT\" names no file inside its folder", "no drive"},
        {"a control character", kDef + "[Files]\r\nfile 1=READ\x01ME.TXT,README.TXT,1\r\n", true, 7,
         "the entry holds a control character, so the setup program refuses it", "remove it"},
        {"a byte Windows-1252 leaves undefined", kDef + "[Files]\r\nfile 1=READ\x81ME.TXT,README.TXT,1\r\n", true, 7,
         "the entry holds the byte 0x81, which the Windows code page (Windows-1252) leaves undefined",
         "characters of Windows-1252"},
        {"0x9D in a destination", kDef + "[Files]\r\nfile 1=README.TXT,READ\x9dME.TXT,1\r\n", true, 7,
         "the byte 0x9D", "characters of Windows-1252"},

        // Names DOS refuses.
        {"a wildcard", kDef + "[Files]\r\nfile 1=README.TXT,READ*.TXT,1\r\n", true, 7,
         "the destination \"READ*.TXT\" is refused by DOS: the character '*' in the name", "rename the file"},
        {"a blank inside a name", kDef + "[Files]\r\nfile 1=README.TXT,READ ME.TXT,1\r\n", true, 7,
         "the destination \"READ ME.TXT\" is refused by DOS: the character ' ' in the name", "rename"},
        {"a plus sign", kDef + "[Files]\r\nfile 1=README.TXT,A+B.TXT,1\r\n", true, 7, "is refused by DOS: the character '+' in the name",
         "rename"},
        {"a comma in the destination", kDef + "[Files]\r\nfile 1=README.TXT,A,B.TXT,1\r\n", true, 7,
         "the destination \"A,B.TXT\" is refused by DOS: the character ','", "rename"},
        {"brackets", kDef + "[Files]\r\nfile 1=README.TXT,[A].TXT,1\r\n", true, 7, "is refused by DOS: the character '['", "rename"},
        {"the device CON", kDef + "[Files]\r\nfile 1=README.TXT,CON,1\r\n", true, 7, "the destination \"CON\" is refused by DOS: the name of the device CON",
         "rename"},
        {"a device with an extension", kDef + "[Files]\r\nfile 1=README.TXT,nul.txt,1\r\n", true, 7,
         "\"nul.txt\" is refused by DOS: the name of the device NUL", "rename"},
        {"COM1 and LPT9", kDef + "[Files]\r\nfile 1=README.TXT,LPT9.DAT,1\r\n", true, 7, "is refused by DOS: the name of the device LPT9", "rename"},
        {"a name of full stops only", kDef + "[Files]\r\nfile 1=README.TXT,...,1\r\n", true, 7,
         "the destination \"...\" is refused by DOS: an empty name", "rename"},

        // Group items.
        {"group entry without a semicolon", kDef + files + "[GrpFiles]\r\nfile 1=README.TXT,Read Me\r\n", true, 9,
         "the item has no semicolon after the description", "write PROGRAM,DESCRIPTION;ICON"},
        {"group entry without a comma", kDef + files + "[GrpFiles]\r\nfile 1=README.TXT;Read Me\r\n", true, 9,
         "the item has no comma after the program file", "PROGRAM,DESCRIPTION;ICON"},
        {"group value that cannot be sent", kDef + files + "[GrpFiles]\r\nfile 1=README.TXT,Say \"hi\", you;\r\n", true, 9,
         "the description holds a double quote with a comma", "remove the double quote"},
        {"group program DOS refuses", kDef + files + "[GrpFiles]\r\nfile 1=A|B.EXE,A;\r\n", true, 9,
         "the program file \"A|B.EXE\" is refused by DOS: the character '|'", "correct the name"},

        // The file.
        {"byte-order mark hiding the first header", "\xEF\xBB\xBF" + kDef + files, true, 1,
         "the file starts with a UTF-8 byte-order mark, which hides the section header [Def] from the setup program",
         "save the file without it", 1},
        {"byte-order mark hiding [Files]", "\xEF\xBB\xBF" + kFiles + "[Def]\r\nprogramcapt=C\r\ndefdir=corvane\r\nneedspace=9000\r\n",
         true, 1, "which hides the section header [Files] from the setup program", "save the file without it", 1},
        {"byte-order mark, then a mistake of its own",
         "\xEF\xBB\xBF" + kDef + "[Files]\r\nfile 1=README.TXT,README.TXT,1\r\nfile 3=CORVANE.EX_,CORVANE.EXE,1\r\n", true, 8,
         "\"file 3\" is never read: the list [Files] ends at the missing key \"file 2\"", "without a gap", 2},

        // Warnings: what may be meant. The distribution is built.
        {"unknown section", kDef + files + "[Comments]\r\nauthor=me\r\n", false, 8,
         "unknown section [Comments], which the setup program ignores", "remove it, or name it"},
        {"unknown key", kDef + "version=1.0\r\n" + files, false, 6, "unknown key \"version\" in [Def]",
         "remove it"},
        {"group item whose program no list installs", kDef + files + "[GrpFiles]\r\nfile 1=CAL.EXE,Calendar;\r\n", false, 9,
         "the program file \"CAL.EXE\" is installed by no list", "add it to [Files]"},
        {"group icon no list installs", kDef + files + "[GrpFiles]\r\nfile 1=README.TXT,Read Me;readme.ico\r\n", false, 9,
         "the icon file \"readme.ico\" is installed by no list", "add it to [Files]"},
        {"group description with a double quote", kDef + files + "[GrpFiles]\r\nfile 1=README.TXT,Text \"quoted\";\r\n",
         false, 9, "the description holds a double quote: sent bare", "remove the double quote"},
        {"a long destination name", kDef + "[Files]\r\nfile 1=README.TXT,readme-first.txt,1\r\n", false, 7,
         "the destination \"readme-first.txt\" is not an 8.3 name: kept long here, where DOS would cut it",
         "at most 8 characters, a full stop and 3"},
        {"a destination in a subfolder", kDef + "[Files]\r\nfile 1=README.TXT,docs\\README.TXT,1\r\n", false, 7,
         "the setup program creates no folder: \"docs\\README.TXT\" is installed only where the folder \"docs\" already "
         "exists",
         "install into the destination itself"},
        {"a blank before the comma", kDef + "[Files]\r\nfile 1='README.TXT ,README.TXT,1'\r\n", false, 7,
         "a blank before the comma: DOS drops it, so the source is \"README.TXT\"", "remove the blank"},
        {"a blank after the comma", kDef + "[Files]\r\nfile 1=README.TXT, README.TXT,1\r\n", false, 7,
         "a blank after the comma: DOS drops it, so the file is installed as \"README.TXT\"", "remove the blank"},
        {"a trailing full stop", kDef + "[Files]\r\nfile 1=README.TXT,README.,1\r\n", false, 7,
         "DOS drops the blanks and the full stops at the end of the destination \"README.\": it is \"README\"",
         "write \"README\""},
        {"needspace below the bytes installed", "[Def]\r\ndefdir=corvane\r\nneedspace=100\r\n" + files, false, 3,
         "needspace=100 is less than the 6400 bytes the files take", "write needspace=6400 or more"},
        {"no needspace", "[Def]\r\nprogramcapt=C\r\ndefdir=corvane\r\n" + files, false, 1,
         "no needspace: the free-space check always passes", "add needspace=BYTES"},
        {"a caption with an undefined byte", "[Def]\r\nprogramcapt=Corvane \x8f\r\ndefdir=corvane\r\nneedspace=9000\r\n" + files,
         false, 2, "the programcapt holds the byte 0x8F, which the Windows code page (Windows-1252) leaves undefined: it "
                   "is shown as \\x8f",
         "replace it"},
        {"a line that is no key", kDef + files + "file 2 CORVANE.EX_,CORVANE.EXE,1\r\n", false, 8,
         "the setup program ignores this line", "write it as key=value"},
        {"byte-order mark before a comment", "\xEF\xBB\xBF; Corvane\r\n" + kDef + files, false, 1,
         "the file starts with a UTF-8 byte-order mark", "save the file without it", 1},
    };
    // The checks in the loop are EXPECTs, so one failing row does not keep the later ones from
    // running.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A warning row leaves a distribution behind. If it stayed, the next row would find the
        // output folder there after --check and take it for something the check had written.
        QDir(out_).removeRecursively();
        // The check has to come before the build, because the build may create the folder whose
        // absence is tested after the check.
        const MkdistRun checked = check(c.script);
        const QString expected = QString("%1:%2: %3: ").arg(dir_.filePath("install.inf")).arg(c.line).arg(c.error ? "error" : "warning");
        const QStringList atLine = checked.output.filter(expected);
        // One line of the script can have several findings, so this looks for a single one that
        // holds both texts. section("; ", 1) is all that follows the first "; ", later separators
        // included, and it is empty when there is none: a finding without advice therefore fails
        // the row.
        const auto matching = std::find_if(atLine.begin(), atLine.end(), [&](const QString& l) {
            return l.contains(QString::fromUtf8(c.what)) && l.section("; ", 1).contains(QString::fromUtf8(c.fix));
        });
        EXPECT_NE(matching, atLine.end()) << "expected \"" << expected.toStdString() << c.what << "; ..." << c.fix
                                          << "\" in:\n" << checked.output.join('\n').toStdString();
        // All lines printed are counted. The row with a byte-order mark before a comment has one
        // warning and a total of 1, so the summary line of a correct script must not appear beside
        // a finding.
        if (c.total > 0) {
            EXPECT_EQ(checked.output.size(), c.total) << checked.output.join('\n').toStdString();
        }
        // One error is enough for status 1, while warnings alone leave it at 0.
        EXPECT_EQ(checked.exitCode, c.error ? 1 : 0) << checked.output.join('\n').toStdString();
        // The warning must not come with an error on some other line. An error row makes no such
        // demand, as one mistake may lead to others.
        if (!c.error) {
            EXPECT_TRUE(checked.output.filter(": error: ").isEmpty()) << checked.output.join('\n').toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(out_)) << "--check wrote something";

        // The same script again without --check, into the folder just shown not to exist.
        const MkdistRun built = build(c.script);
        EXPECT_EQ(built.exitCode, c.error ? 1 : 0) << built.errors.toStdString();
        // The script on disk 1 serves as the sign that a distribution was built: present after
        // warnings, absent after an error.
        EXPECT_EQ(QFileInfo::exists(out_ + "/disk1/install.inf"), !c.error) << built.errors.toStdString();
        if (c.error) {
            // The refusal must also tell the user about the option that overrides it.
            EXPECT_TRUE(built.errors.contains("no distribution built (--force builds it anyway)"))
                << built.errors.toStdString();
        }
    }
}

// The script has two errors of different kinds: no entry is on disk 2, which --force can build as
// written, and GONE.TXT has no product file, which it can only leave out.
TEST_F(Mkdist, ForceBuildsABrokenScriptAsWrittenAndLeavesOutWhatCannotBeWritten)
{
    const QByteArray script = kDef + "[Files]\r\nfile 1=README.TXT,README.TXT,3\r\nfile 2=GONE.TXT,GONE.TXT,3\r\n";
    const MkdistRun refused = build(script);
    EXPECT_EQ(refused.exitCode, 1);
    // A refused build does not even create the folder, so what is found below comes from the
    // forced run alone.
    EXPECT_FALSE(QFileInfo::exists(out_));

    const MkdistRun forced = run(script, {"--force"});
    // With --force the status is 0 although errors remain, so the findings on standard error are
    // the only sign of them.
    ASSERT_EQ(forced.exitCode, 0) << forced.errors.toStdString();
    EXPECT_TRUE(forced.errors.contains("no entry is on disk 2")) << forced.errors.toStdString();
    EXPECT_TRUE(forced.errors.contains("[Files] file 2 (line 8) not written: its product file is missing"))
        << forced.errors.toStdString();
    EXPECT_EQ(entries(out_), QStringList({"disk1", "disk2", "disk3"}));
    // The disk without entries is still made and holds only the file with its number, so the disks
    // run from 1 to 3 without a gap.
    EXPECT_EQ(entries(out_ + "/disk2"), QStringList{"2"});
    // README.TXT is written although its neighbour GONE.TXT could not be.
    EXPECT_EQ(entries(out_ + "/disk3"), QStringList({"3", "README.TXT"}));
}

TEST_F(Mkdist, NamesAreWrittenAsDosStoresThemAndSourcesMayLieInSubfolders)
{
    // The first source has a blank before its comma, the second lies in a subfolder. Both entries
    // draw warnings at most, so the build goes through without --force.
    const QByteArray script = kDef + "[Files]\r\nfile 1='README.TXT ,README.TXT,1'\r\nfile 2=SUB\\X.TXT,sub\\x.txt,1\r\n";
    const MkdistRun result = build(script);
    ASSERT_EQ(result.exitCode, 0) << result.errors.toStdString();
    // The blank is gone from README.TXT, and the folder of the second source is made on the disk
    // with the capitals the script gives it.
    EXPECT_EQ(entries(out_ + "/disk1"), QStringList({"README.TXT", "SUB", "install.inf"}));
    EXPECT_EQ(readFile(out_ + "/disk1/SUB/X.TXT"), "x in sub");
}

// Builds twice into the same folder, with fewer disks the second time, to show that a rebuild
// replaces the old layout and does not add to it.
TEST_F(Mkdist, OutputFolderHoldsOnlyTheDisksOfTheLastBuild)
{
    const QByteArray threeDisks = kDef + "[Files]\r\nfile 1=README.TXT,README.TXT,1\r\n"
                                         "file 2=CORVANE.EX_,CORVANE.EXE,2\r\nfile 3=CTL3D.DL_,CTL3D.DLL,3\r\n";
    ASSERT_EQ(build(threeDisks).exitCode, 0);
    // Makes sure that there are three disks to clear away, without which the second half would
    // prove nothing.
    ASSERT_EQ(entries(out_), QStringList({"disk1", "disk2", "disk3"}));

    // Rebuilt from a script of one disk: nothing of the earlier layout stays.
    const MkdistRun rebuilt = build(kDef + "[Files]\r\nfile 1=CORVANE.EX_,CORVANE.EXE,1\r\n");
    ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.errors.toStdString();
    EXPECT_EQ(entries(out_), QStringList{"disk1"});
    // README.TXT was on disk 1 of the first build and is gone, so a disk that both builds use is
    // emptied as well.
    EXPECT_EQ(entries(out_ + "/disk1"), QStringList({"CORVANE.EX_", "install.inf"}));
}

// Two reasons to refuse an output folder: it holds something mkdist did not write, or it overlaps
// the product folder. Both give status 1, and nothing may have changed afterwards.
TEST_F(Mkdist, OutputFolderHoldingAnythingElseOrTheProductIsRefusedUntouched)
{
    ASSERT_EQ(build(kTwoDiskScript).exitCode, 0);
    // A single foreign file beside the disks is enough for the refusal.
    writeFile(out_ + "/notes.txt", "mine");
    const MkdistRun refused = build(kDef + kFiles);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.errors.contains("holds notes.txt, which mkdist did not write")) << refused.errors.toStdString();
    // The new script uses one disk only, so a disk2 that is still here shows that the refusal came
    // before any clearing.
    EXPECT_EQ(entries(out_), QStringList({"disk1", "disk2", "notes.txt"}));
    // Still the script of the first build, not the one just refused.
    EXPECT_EQ(readFile(out_ + "/disk1/install.inf"), kTwoDiskScript);

    // The three ways to overlap: the product folder itself, a folder inside it, and the folder
    // around it. Clearing the first or the last for a build would take the product files with it.
    for (const QString& out : {product_, product_ + "/dist", dir_.path()}) {
        const MkdistRun intoProduct = run(kDef + kFiles, {}, out);
        EXPECT_EQ(intoProduct.exitCode, 1) << out.toStdString();
        EXPECT_TRUE(intoProduct.errors.contains("the product folder")) << intoProduct.errors.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(product_ + "/dist"));
    // The names directly under the product folder as SetUp writes them. A file added there at the
    // top level has to be added to this list too, in its sorted place.
    EXPECT_EQ(entries(product_), QStringList({"cal.dll", "corvane.exe", "ctl3d.dll", "docs", "readme", "readme-first.txt", "readme.txt", "sub"}));
}

// Status 2 is kept apart from the 1 of a script with errors or a refused folder: here mkdist never
// got as far as judging a script.
TEST_F(Mkdist, UsageAndUnreadableScriptExitWithTwo)
{
    // Started directly and not through run(), which writes the script first and so could not leave
    // it missing.
    const corvtest::ProgramRun unreadable =
        corvtest::runProgram(corvtest::binPath("mkdist"), {product_, dir_.filePath("missing.inf"), out_}, {}, 60000);
    // The exit code means something only if the program came to its end.
    ASSERT_TRUE(unreadable.finished);
    EXPECT_EQ(unreadable.exitCode, 2);
    // The first list lacks the script and the output folder. The second has all three paths, so
    // only the unknown option --fast can be what is refused.
    for (const QStringList& args : {QStringList{"--check", product_}, QStringList{"--fast", product_, "a", "b"}}) {
        const corvtest::ProgramRun usage = corvtest::runProgram(corvtest::binPath("mkdist"), args, {}, 60000);
        ASSERT_TRUE(usage.finished);
        EXPECT_EQ(usage.exitCode, 2) << args.join(' ').toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(out_));
}
