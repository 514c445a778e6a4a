// Whole unattended installations from setup scripts as DOS editors leave
// them: CR LF line ends, values in single quotes, and the file ending in a
// Ctrl-Z right after the last value. The distribution is laid out by mkdist
// from the sample's product files and installed through the launcher.
#include "tests/support/cases.h"
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/progmanctl.h"
#include "tests/support/qtprint.h"

#include "platform/machine/machine.h"

#include <QDir>
#include <QRegularExpression>


#include <gtest/gtest.h>

using corvtest::productFile;
using corvtest::SampleFiles;
using corvtest::SampleProductDir;
using corvtest::SetupRun;
using corvtest::TempMachine;

namespace {

using corvtest::PrintTo; // the cases of its tables by name



// Every value but the last in single quotes, the ends of the lists written
// as 'EndMark'.
const QByteArray QuotedScript = "; Corvane setup script\r\n"
                                "[Def]\r\n"
                                "programcapt='Corvane File Manager'\r\n"
                                "defdir='corvane'\r\n"
                                "needspace='150000'\r\n"
                                "defgroup='Corvane Tools'\r\n"
                                "\r\n"
                                "[SystemFiles]\r\n"
                                "file 1='corvrt.dl_,corvrt.dll,1'\r\n"
                                "file 2='EndMark'\r\n"
                                "\r\n"
                                "[Files]\r\n"
                                "file 1='corvane.ex_,corvane.exe,1'\r\n"
                                "file 2='corvane.hl_,corvane.hlp,1'\r\n"
                                "file 3='corvane.ico,corvane.ico,1'\r\n"
                                "file 4='cal.ex_,cal.exe,2'\r\n"
                                "file 5='cal.ico,cal.ico,2'\r\n"
                                "file 6='readme.txt,readme.txt,2'\r\n"
                                "file 7='EndMark'\r\n"
                                "\r\n"
                                "[GrpFiles]\r\n"
                                "file 1='corvane.exe,Corvane;corvane.ico'\r\n"
                                "file 2='cal.exe,Calendar;cal.ico'\r\n";

// Expected Program Manager listing, one tab-separated line per group entry in the script's order.
// The first two items come from QuotedScript, the third from the parameter's last line. "Read Me;"
// names no icon after its semicolon, so that field stays empty, and a Ctrl-Z left in the value
// would show up there.
const QString Group = "Group\tCorvane Tools\n"
                      "Item\tc:\\windows\\corvane\\corvane.exe\tCorvane\tc:\\windows\\corvane\\corvane.ico\t0\n"
                      "Item\tc:\\windows\\corvane\\cal.exe\tCalendar\tc:\\windows\\corvane\\cal.ico\t0\n"
                      "Item\tc:\\windows\\corvane\\readme.txt\tRead Me\t\t0\n";

// One way for the script to end. The cases differ in bytes but must mean the same, so the test
// compares them with a single expected result.
struct DosScript {
    const char* name;
    QByteArray lastLine; // the last group entry and the Ctrl-Z after it
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failures instead of dumping the bytes of the struct.
void PrintTo(const DosScript& s, std::ostream* os) { *os << s.name; }

// Shared by the parameterised test and by plain TEST_F tests. The latter have no parameter, so
// GetParam() must stay out of them and out of the fixture's own set-up and tear-down.
class DosScriptInstall : public ::testing::TestWithParam<DosScript> {
protected:
    // Runs before the members are destroyed, so the machine still exists while its Program Manager
    // is being stopped.
    void TearDown() override { EXPECT_TRUE(corvtest::stopProgman(machine)); }

    // mkdist with `arguments`; its exit status, its output on failure.
    int mkdist(const QStringList& arguments, QString& output)
    {
        // Merging the channels puts mkdist's error output into standardOutput too, so the tests
        // find its messages in one string whichever channel they were written to.
        corvtest::ProgramOptions merged;
        merged.channels = QProcess::MergedChannels;
        const corvtest::ProgramRun run = corvtest::runProgram(corvtest::binPath("mkdist"), arguments, merged, 60000);
        output = run.standardOutput;
        // A run that did not finish becomes -1, which cannot be confused with the statuses 0 and 1
        // that the tests expect.
        return run.finished ? run.exitCode : -1;
    }


    TempMachine machine;
};

// Check, build and install run in that order on the same script; the first two are asserted
// because the launcher has nothing to install without them.
TEST_P(DosScriptInstall, InstallsEveryFileAndTheGroupAsTheScriptMeans)
{
    const QString script = machine.root() + "/script/install.inf";
    const QString dist = machine.root() + "/dist";
    // The last line continues [GrpFiles] as its file 3. No CR LF follows, so Ctrl-Z is the very
    // last byte of the file.
    corvtest::writeFile(script, QuotedScript + GetParam().lastLine);

    QString output;
    ASSERT_EQ(mkdist({"--check", SampleProductDir, script, dist}, output), 0) << output.toStdString();
    ASSERT_EQ(mkdist({SampleProductDir, script, dist}, output), 0) << output.toStdString();
    const SetupRun run = corvtest::runLauncher(machine, {"--unattended", dist + "/disk1", dist + "/disk2"});

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    // The log puts its own double quotes directly around the caption, so a single quote left over
    // from the script would break this match.
    EXPECT_TRUE(run.logHas("window Wait: caption \"Corvane File Manager\","));
    // Pairs of the installed DOS path and the product file it must equal byte for byte. The path
    // is translated to the host first, and an empty translation ends the test before the read.
    for (const auto& [installed, product] : SampleFiles) {
        const QString host = machine.hostPath(installed);
        ASSERT_FALSE(host.isEmpty()) << installed.toStdString();
        EXPECT_EQ(corvtest::readFile(host), productFile(product)) << installed.toStdString();
    }
    // The loop above would not notice an extra file, such as an EndMark taken for a name; the
    // count does.
    EXPECT_EQ(run.linesStartingWith("file installed: ").size(), SampleFiles.size());
    EXPECT_EQ(corvtest::progmanListing(machine), Group);
    // One prompt is enough because the lists name the disk 1 files before those of disk 2. The
    // texts are compared exactly, so the program's own spelling has to stay as it is here.
    EXPECT_EQ(corvtest::boxesAfterDisclaimer(run), QStringList({"64|Another disk required!|Insert disk number  2",
                                               "64|Corvane Tools|Installation succesfull!"}));
}

// mkdist --check and the setup program judge a destination name alike: an
// error is a name that is not installed, a warning one installed as DOS
// stores it, and a clean name is installed as written. Built with --force,
// one run installs them all.
TEST_F(DosScriptInstall, CheckAndTheSetupProgramAgreeOnEveryDestinationName)
{
    // Position matters in this table: case i becomes "file i+1" in the script, and its line number
    // is worked out from i as well.
    const struct {
        const char* destination;
        const char* level;     // what --check says of the entry: "error", "warning" or ""
        const char* installed; // the name in the destination, or nullptr
    } cases[] = {
        {"plain.txt", "", "plain.txt"},      {"a*b.txt", "error", nullptr},   {"a+b.txt", "error", nullptr},
        {"a;b.txt", "error", nullptr},        {"a b.txt", "error", nullptr},   {"con", "error", nullptr},
        {"nul.txt", "error", nullptr},        {"lpt1", "error", nullptr},      {"abc.", "warning", "abc"},
        {" lead.txt", "warning", "lead.txt"}, {"longname.text", "warning", "longname.text"},
    };
    const QString product = machine.root() + "/product";
    QByteArray script = "[Def]\r\nprogramcapt=Names\r\ndefdir=names\r\nneedspace=1000\r\n[Files]\r\n";
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Product files go to the host under the name without outer blanks and trailing full
        // stops: "abc." is stored as "abc", " lead.txt" as "lead.txt", while "a b.txt" keeps its
        // inner blank.
        const QString stored = QString(cases[i].destination).trimmed().remove(QRegularExpression("\\.+$"));
        // The content repeats the destination as written, so an installed file can be traced back
        // to its entry even when its name was changed.
        corvtest::writeFile(product + "/" + stored, QByteArray("file ") + cases[i].destination);
        // The first arg() fills both places marked %1, so case 8 gives "file 9=src9.txt,abc.,1".
        script += QString("file %1=src%1.txt,%2,1\r\n").arg(i + 1).arg(cases[i].destination).toUtf8();
    }
    const QString scriptPath = machine.root() + "/script/install.inf";
    const QString dist = machine.root() + "/dist";
    corvtest::writeFile(scriptPath, script);

    QString output;
    ASSERT_EQ(mkdist({"--check", product, scriptPath, dist}, output), 1) << output.toStdString();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Case 8, "abc.", is looked for as "install.inf:14: ".
        const QString at = QString("install.inf:%1: ").arg(i + 6);
        const QStringList found = output.split('\n').filter(at);
        // An error outranks everything else, no line at all gives "", and a line that is not an
        // error counts as a warning.
        const QString level = found.filter(": error: ").isEmpty() ? found.isEmpty() ? "" : "warning" : "error";
        EXPECT_EQ(level, cases[i].level) << cases[i].destination << ": " << found.join('\n').toStdString();
    }
    ASSERT_EQ(mkdist({"--force", product, scriptPath, dist}, output), 0) << output.toStdString();
    // --dest overrides the script's defdir, which puts the files directly below drive C. One disk
    // is enough since the entries all end in disk digit 1.
    const SetupRun run =
        corvtest::runLauncher(machine, {"--unattended", "--group", "no", "--dest", "c:\\names", dist + "/disk1"});

    ASSERT_TRUE(run.finished);
    // Refused names do not stop the run: it carries on with the remaining entries and reports the
    // failures through this exit status.
    EXPECT_EQ(run.exitCode, 5) << run.standardError.toStdString();
    QStringList expected;
    for (const auto& c : cases) {
        if (c.installed)
            expected << c.installed;
    }
    // Table order and directory order differ, so both lists are sorted by the same rule before the
    // comparison. Equality also rules out a refused file turning up under some altered name.
    QStringList onDisk = QDir(machine.driveC() + "/names").entryList(QDir::Files);
    expected.sort();
    onDisk.sort();
    EXPECT_EQ(onDisk, expected);
    for (const auto& c : cases) {
        if (!c.installed)
            continue;
        EXPECT_EQ(machine.readFile(machine.driveC() + "/names/" + c.installed), QByteArray("file ") + c.destination)
            << c.destination;
    }
    // Seven is the number of cases whose installed name is nullptr; it has to follow the table.
    EXPECT_EQ(run.linesStartingWith("file not installed: ").size(), 7) << run.log.join('\n').toStdString();
}

// Disk 1 holds install.inf whatever the lists say, so a distribution whose
// first entry is on disk 2 checks clean, and installs after the prompt for
// disk 2.
TEST_F(DosScriptInstall, NothingListedOnDiskOneChecksCleanAndInstallsFromDiskTwo)
{
    const QString script = machine.root() + "/script/install.inf";
    const QString dist = machine.root() + "/dist";
    // Both copy entries end in disk digit 2, and there is no [SystemFiles] section that could put
    // something on disk 1.
    corvtest::writeFile(script, "[Def]\r\nprogramcapt=Disk Two\r\ndefdir=disktwo\r\nneedspace=150000\r\n"
                                "defgroup=Disk Two\r\n[Files]\r\nfile 1=cal.ex_,cal.exe,2\r\n"
                                "file 2=readme.txt,readme.txt,2\r\nfile 3=EndMark\r\n"
                                "[GrpFiles]\r\nfile 1=cal.exe,Calendar;\r\n");

    QString output;
    ASSERT_EQ(mkdist({"--check", SampleProductDir, script, dist}, output), 0) << output.toStdString();
    // A clean check prints just its summary, so a complaint about disk 1 having no entries would
    // show as a second line.
    EXPECT_EQ(output.trimmed().split('\n').size(), 1) << output.toStdString();
    // Disk 1 is counted as a disk although no entry names it, while its install.inf is not counted
    // among the files.
    EXPECT_TRUE(output.contains(": 2 files on 2 disks, ")) << output.toStdString();
    ASSERT_EQ(mkdist({SampleProductDir, script, dist}, output), 0) << output.toStdString();
    EXPECT_EQ(QDir(dist + "/disk1").entryList(QDir::Files), QStringList{"install.inf"});

    const SetupRun run = corvtest::runLauncher(machine, {"--unattended", dist + "/disk1", dist + "/disk2"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    for (const char* name : {"cal.exe", "readme.txt"}) {
        const QString host = machine.hostPath(QString("c:\\windows\\disktwo\\") + name);
        ASSERT_FALSE(host.isEmpty()) << name;
        EXPECT_EQ(corvtest::readFile(host), productFile(name)) << name;
    }
    // Two files come from disk 2, but the prompt for it appears once.
    EXPECT_EQ(corvtest::boxesAfterDisclaimer(run), QStringList({"64|Another disk required!|Insert disk number  2",
                                                                "64|Disk Two|Installation succesfull!"}));
}

// In the second case the closing quote is not the last byte, because Ctrl-Z follows it. Keep \x1a
// at the end of its literal: a hexadecimal digit right after it would be read as part of the
// escape.
INSTANTIATE_TEST_SUITE_P(
    CtrlZ, DosScriptInstall,
    ::testing::Values(DosScript{"AfterAPlainValue", "file 3=readme.txt,Read Me;\x1a"},
                      DosScript{"AfterAQuotedValue", "file 3='readme.txt,Read Me;'\x1a"}),
    corvtest::CaseName());

} // namespace
