// Names as DOS took them: refused names get the error DOS gave and the
// setup program's own messages; blanks around a name and full stops after it
// are dropped in creations and look-ups alike; long names stay long.
#include "tests/support/boxes.h"
#include "tests/support/cases.h"
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/errors.h"
#include "tests/support/files.h"

#include "platform/base/errors.h"
#include "platform/machine/dosnames.h"
#include "platform/machine/machine.h"

#include <QDir>
#include <gtest/gtest.h>

using corv::Machine;
using corvtest::AnswersUpToInstall;
using corvtest::errorOf;
using corvtest::TempMachine;

namespace {

struct RefusedName {
    const char* name;
    QString folder;  // created in c:\ by the destination checks
    int error;       // what the machine's creations raise
    QString outcome; // the box after the Start button, or the first of them
};

class DosRefuses : public ::testing::TestWithParam<RefusedName> {};

const QByteArray kScript = "[Def]\r\nprogramcapt=Names\r\ndefdir=apps\r\nneedspace=0\r\n"
                           "[SystemFiles]\r\nfile 1=EndMark\r\n[Files]\r\nfile 1=cal.exe,cal.exe,1\r\nfile 2=EndMark\r\n";
const QString kNoSuchFolder = "16|Error creating SubDirectory|Could not create such SubDirectory!, Check the SubDirectory's name.";

TEST_P(DosRefuses, TheNameInEveryCreationWithTheErrorDosGaveAndTheProgramsMessage)
{
    TempMachine machine;
    Machine& m = Machine::instance();
    const QString path = "c:\\" + GetParam().folder;
    m.windowsDirectory();
    EXPECT_EQ(errorOf([&] { m.makeDirectory(path); }), GetParam().error);
    EXPECT_EQ(errorOf([&] { m.placeForWrite(path); }), GetParam().error);
    EXPECT_EQ(errorOf([&] { m.placeForWrite("c:\\windows\\" + GetParam().folder); }), GetParam().error);

    const QString disk = corvtest::oneDisk(machine, {{"install.inf", kScript}, {"cal.exe", "calendar"}});
    const corvtest::SetupRun run = corvtest::runSetup(
        machine, "A:\\",
        AnswersUpToInstall + "form Install type Txt_Dest " + path +
            "\nform Install click Option2\nform Install click Cmd_Start\n",
        disk);

    EXPECT_EQ(corvtest::boxesAfterDisclaimer(run).value(0), GetParam().outcome) << run.log.join('\n').toStdString();
    EXPECT_TRUE(run.logHas("name refused: C:\\")) << run.log.join('\n').toStdString();
    EXPECT_EQ(corvtest::treeOf(machine.driveC()), QStringList({"WINDOWS", "WINDOWS/SYSTEM"}))
        << "nothing of the name was created";
}

const QString kNotInstalled = "16|Corvane.EXE Setup|The file %1\\cal.exe could not be installed from a:\\cal.exe: Path not found.";

INSTANTIATE_TEST_SUITE_P(
    Names, DosRefuses,
    ::testing::Values(
        RefusedName{"Star", "a*b", corv::ErrPathNotFound, kNoSuchFolder},
        RefusedName{"Question", "a?b", corv::ErrPathNotFound, kNoSuchFolder},
        RefusedName{"Quote", "a\"b", corv::ErrPathNotFound, kNoSuchFolder},
        RefusedName{"Less", "a<b", corv::ErrPathNotFound, kNoSuchFolder},
        RefusedName{"Greater", "a>b", corv::ErrPathNotFound, kNoSuchFolder},
        RefusedName{"Bar", "a|b", corv::ErrPathNotFound, kNoSuchFolder},
        RefusedName{"Plus", "a+b", corv::ErrPathNotFound, kNoSuchFolder},
        RefusedName{"Comma", "a,b", corv::ErrPathNotFound, kNoSuchFolder},
        RefusedName{"Semicolon", "a;b", corv::ErrPathNotFound, kNoSuchFolder},
        RefusedName{"Equals", "a=b", corv::ErrPathNotFound, kNoSuchFolder},
        RefusedName{"Brackets", "a[b]", corv::ErrPathNotFound, kNoSuchFolder},
        RefusedName{"InnerBlank", "a b", corv::ErrPathNotFound, kNoSuchFolder},
        RefusedName{"Tab", "a\tb", corv::ErrPathNotFound, kNoSuchFolder},
        // A device cannot be made a directory: DOS said "access denied", the
        // checks take that for a folder that is there, and every file of
        // the list then fails below the name.
        RefusedName{"Console", "con", corv::ErrPathFileAccess, kNotInstalled.arg("c:\\con")},
        RefusedName{"PrinterWithExtension", "prn.txt", corv::ErrPathFileAccess, kNotInstalled.arg("c:\\prn.txt")},
        RefusedName{"Aux", "AUX", corv::ErrPathFileAccess, kNotInstalled.arg("c:\\aux")},
        RefusedName{"Null", "nul", corv::ErrPathFileAccess, kNotInstalled.arg("c:\\nul")},
        RefusedName{"SerialPort", "com1", corv::ErrPathFileAccess, kNotInstalled.arg("c:\\com1")},
        RefusedName{"ParallelPort", "Lpt9.dat", corv::ErrPathFileAccess, kNotInstalled.arg("c:\\lpt9.dat")}),
    corvtest::CaseName());

struct KeptName {
    const char* written;
    const char* named; // what a creation makes, on the host
};

TEST(DosNames, BlanksAroundANameAndFullStopsAfterItAreDroppedLongNamesStayLong)
{
    const KeptName cases[] = {
        {"abc.", "abc"},          {"abd...", "abd"},          {" lead", "lead"},
        {"trail ", "trail"},      {"both. . ", "both"},       {"a.b", "a.b"},
        {"longfilename.html", "longfilename.html"},           {"COM10", "COM10"},
        {"console", "console"},   {"conx.txt", "conx.txt"},
    };
    TempMachine machine;
    Machine& m = Machine::instance();
    for (const KeptName& c : cases) {
        EXPECT_EQ(corv::dosName(c.written), c.named) << c.written;
        const QString dir = QString("c:\\") + c.written;
        ASSERT_EQ(errorOf([&] { m.makeDirectory(dir); }), 0) << c.written;
        EXPECT_TRUE(QFileInfo(machine.driveC() + '/' + c.named).isDir()) << c.written;
        // The name with and without what DOS dropped names the same folder.
        EXPECT_EQ(m.find(dir), machine.driveC() + '/' + c.named) << c.written;
        EXPECT_EQ(m.find(QString("c:\\") + c.named + " \\."), machine.driveC() + '/' + c.named) << c.written;
    }
    EXPECT_EQ(errorOf([&] { m.makeDirectory("c:\\abc"); }), corv::ErrPathFileAccess) << "abc. made abc";
}

// Blanks around the comma of a copy entry are blanks around a name.
TEST(DosNames, BlanksAroundTheCommasOfACopyEntryFollowTheNames)
{
    TempMachine machine;
    const QByteArray script = "[Def]\r\nprogramcapt=Names\r\ndefdir=apps\r\nneedspace=0\r\n"
                              "[SystemFiles]\r\nfile 1=EndMark\r\n[Files]\r\n"
                              "file 1=a.txt, a2.txt,1\r\nfile 2=b.txt ,b2.txt,1\r\nfile 3=c.txt,c2.txt ,1\r\n"
                              "file 4=EndMark\r\n";
    const QString disk =
        corvtest::oneDisk(machine, {{"install.inf", script}, {"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    const corvtest::SetupRun run = corvtest::runSetup(machine, "A:\\", corvtest::StartWithoutGroup + "always msgbox * -> OK\n", disk);

    EXPECT_EQ(run.exitCode, 0) << run.log.join('\n').toStdString();
    const QString dest = machine.driveC() + "/windows/apps";
    EXPECT_EQ(QDir(machine.hostPath("c:\\windows\\apps")).entryList(QDir::Files), QStringList({"a2.txt", "b2.txt", "c2.txt"}))
        << dest.toStdString();
}

// "file 1=a.dl_,a.dll, 2" reads the destination "a.dll," (the digit after
// the blank is not the disk's): a name DOS refused, so that one file is not
// installed and the run says so.
TEST(DosNames, ABlankBeforeTheDiskDigitLeavesACommaInTheNameWhichIsRefused)
{
    TempMachine machine;
    const QByteArray script = "[Def]\r\nprogramcapt=Names\r\ndefdir=apps\r\nneedspace=0\r\n"
                              "[SystemFiles]\r\nfile 1=EndMark\r\n[Files]\r\n"
                              "file 1=a.txt,a.dll, 1\r\nfile 2=b.txt,b.txt,1\r\nfile 3=EndMark\r\n";
    const QString disk = corvtest::oneDisk(machine, {{"install.inf", script}, {"a.txt", "a"}, {"b.txt", "b"}});
    const corvtest::SetupRun run =
        corvtest::runSetup(machine, "A:\\", corvtest::StartWithoutGroup + "always msgbox * -> OK\n", disk);

    EXPECT_EQ(run.exitCode, 5) << run.log.join('\n').toStdString();
    EXPECT_TRUE(corvtest::boxesAfterDisclaimer(run).contains(
        "16|Corvane.EXE Setup|The file c:\\windows\\apps\\a.dll, could not be installed from a:\\a.txt: Path not found."))
        << run.boxes().join('\n').toStdString();
    EXPECT_EQ(QDir(machine.hostPath("c:\\windows\\apps")).entryList(QDir::Files), QStringList{"b.txt"});
}

} // namespace

