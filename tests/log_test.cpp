// The installation log (corvsetup --log, CORVANE_LOG): the lines of a whole
// unattended run of the sample distribution, the reasons of files not
// installed and of questions without an answer, and the log of an
// installation killed in the middle of its copies.
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/progmanctl.h"
#include "tests/support/qtprint.h"
#include "tests/support/wait.h"

#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "startup/wait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

using corvtest::AnswersUpToInstall;
using corvtest::CancelYes;
using corvtest::SampleDisk1;
using corvtest::SampleDisk2;
using corvtest::SetupRun;
using corvtest::StartWithoutGroup;
using corvtest::TempMachine;

namespace {

// The sample's copies in their order: source, destination, product file.
const struct {
    const char* source;
    const char* destination;
    const char* product;
} SampleCopies[] = {
    {"a:\\corvrt.dl_", "c:\\windows\\system\\corvrt.dll", "corvrt.dll"},
    {"a:\\corvane.ex_", "c:\\windows\\corvane\\corvane.exe", "corvane.exe"},
    {"a:\\corvane.hl_", "c:\\windows\\corvane\\corvane.hlp", "corvane.hlp"},
    {"a:\\corvane.ico", "c:\\windows\\corvane\\corvane.ico", "corvane.ico"},
    {"a:\\cal.ex_", "c:\\windows\\corvane\\cal.exe", "cal.exe"},
    {"a:\\cal.ico", "c:\\windows\\corvane\\cal.ico", "cal.ico"},
    {"a:\\readme.txt", "c:\\windows\\corvane\\readme.txt", "readme.txt"},
};


class SampleLogTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(corvtest::stopProgman(machine)); }
    TempMachine machine;
};

TEST_F(SampleLogTest, WholeRunLogsWindowsBoxesFilesDirectoryDdeAndOutcome)
{
    const SetupRun run = corvtest::runLauncher(machine, {"--unattended", SampleDisk1, SampleDisk2});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    ASSERT_FALSE(run.log.isEmpty());
    // The header: version, prefix, drive map, options; then the start.
    ASSERT_GE(run.log.size(), 6);
    EXPECT_TRUE(QRegularExpression(R"(^log of corv_ins \d+\.\d+\.\d+ \(Corvane setup\)$)").match(run.log[0]).hasMatch())
        << run.log[0].toStdString();
    EXPECT_EQ(run.log[1], "prefix: " + machine.prefix());
    EXPECT_EQ(run.log[2], "drive A: " + QFileInfo(SampleDisk1).absoluteFilePath() + ';' +
                              QFileInfo(SampleDisk2).absoluteFilePath());
    EXPECT_EQ(run.log[3], "drive C: " + machine.driveC());
    EXPECT_TRUE(run.log[4].startsWith("options: --unattended --group yes --overwrite ask --log /")) << run.log[4].toStdString();
    EXPECT_EQ(run.log[5], "start: corv_ins A:\\");
    EXPECT_EQ(run.log.last(), "end: exit status 0 (completed)");

    // Every window shown is hidden or unloaded later.
    const QStringList shown = run.linesStartingWith("window shown: ");
    EXPECT_EQ(shown, QStringList({"window shown: Form1 (modal)", "window shown: Wait", "window shown: Install (modal)"}));
    for (const char* name : {"Form1", "Wait", "Install"}) {
        const qsizetype at = run.log.indexOf(QRegularExpression(QString("^window shown: %1\\b.*").arg(name)));
        const qsizetype gone = run.log.indexOf(QRegularExpression(QString("^window (hidden|unloaded): %1$").arg(name)), at);
        EXPECT_GT(gone, at) << name;
    }

    EXPECT_EQ(run.boxes(), QStringList({"20|" + corvtest::DisclaimerTitle + "|" + corv::Log::visible(corv::DisclaimerText()),
                                        "64|Another disk required!|Insert disk number  2",
                                        "64|Corvane|Installation succesfull!"}));
    EXPECT_EQ(run.linesStartingWith("msgbox answered: "),
              QStringList({"msgbox answered: title \"QUOL Disclaimer\", answer 6 (Yes)",
                           "msgbox answered: title \"Another disk required!\", answer 1 (OK)",
                           "msgbox answered: title \"Corvane\", answer 1 (OK)"}));
    // Each box's type is named beside its number.
    EXPECT_EQ(run.linesStartingWith("msgbox shown: type 20,").value(0).section(" (type 20: ", 1),
              "Yes/No, stop)");
    EXPECT_TRUE(run.logHas("(type 64: OK, information)"));

    QStringList installed;
    for (const auto& copy : SampleCopies)
        installed << QString("file installed: %1 -> %2, %3 bytes")
                         .arg(copy.source, copy.destination)
                         .arg(QFileInfo(corvtest::SampleProductDir + '/' + copy.product).size());
    EXPECT_EQ(run.linesStartingWith("file installed: "), installed);
    EXPECT_EQ(run.linesStartingWith("directory created: "), QStringList({"directory created: C:\\windows\\corvane"}));

    EXPECT_EQ(run.linesStartingWith("DDE "),
              QStringList({
                  "DDE open PROGMAN|PROGMAN: answered",
                  // A first installation: there is no group to delete yet.
                  "DDE execute [DeleteGroup(Corvane)]: Foreign application won't perform DDE method or operation",
                  "DDE execute [CreateGroup(Corvane)]: acknowledged",
                  "DDE execute [AddItem(c:\\windows\\corvane\\corvane.exe,Corvane,"
                  "c:\\windows\\corvane\\corvane.ico)]: acknowledged",
                  "DDE execute [AddItem(c:\\windows\\corvane\\cal.exe,Calendar,"
                  "c:\\windows\\corvane\\cal.ico)]: acknowledged",
                  "DDE execute [AddItem(c:\\windows\\corvane\\readme.txt,Read Me,)]: acknowledged",
              }));
    // Program Manager said why it refused, and that reason is no fault.
    EXPECT_TRUE(run.logHas("Program Manager's reason: no such group: Corvane"));
    EXPECT_TRUE(run.logHas("no earlier group Corvane to delete"));
    EXPECT_FALSE(run.logHas("error: the earlier group"));
}

TEST_F(SampleLogTest, FileNotInstalledIsLoggedWithItsReasonAndTheOutcomeWithItsStatus)
{
    ASSERT_EQ(corvtest::runLauncher(machine, {"--unattended", SampleDisk1, SampleDisk2}).exitCode, 0);
    const QString readOnly = machine.hostPath("c:\\windows\\corvane\\cal.exe");
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));

    const SetupRun run = corvtest::runLauncher(machine, {"--unattended", "--overwrite", "all", SampleDisk1, SampleDisk2});
    EXPECT_EQ(run.exitCode, 5) << run.standardError.toStdString();
    EXPECT_EQ(run.linesStartingWith("file not installed: "),
              QStringList({"file not installed: a:\\cal.ex_ -> c:\\windows\\corvane\\cal.exe: "
                           "the existing file is read-only"}));
    EXPECT_EQ(run.linesStartingWith("file installed: ").size(), qsizetype(std::size(SampleCopies)) - 1);
    ASSERT_FALSE(run.log.isEmpty());
    EXPECT_EQ(run.log.last(), "end: exit status 5 (completed with errors)");
}

TEST_F(SampleLogTest, QuestionWithoutAnAnswerIsLoggedBeforeTheOutcome)
{
    const SetupRun run = corvtest::runLauncher(machine, {"--unattended", SampleDisk1});
    EXPECT_EQ(run.exitCode, 6);
    ASSERT_GE(run.log.size(), 2);
    EXPECT_EQ(run.log[run.log.size() - 2],
              "unattended: no answer for the box \"Another disk required!\", asked again: Insert disk number  2");
    EXPECT_EQ(run.log.last(), "end: exit status 6 (unanswered question)");
}

// A distribution of many files on one disk, large enough to take seconds to
// install: FileCount files "f00001.dat", ... of FileSize bytes each, every
// one of its own bytes, copied as they are (not compressed).
constexpr int FileCount = 5000;
constexpr int FileSize = 8192;
// The installation is killed once the log names this many files installed.
constexpr int KillAfter = 200;

QString manyFileName(int number) { return QString("f%1.dat").arg(number, 5, 10, QChar('0')); }

QString writeManyFileDistribution(const TempMachine& machine)
{
    const QString disk = machine.root() + "/many";
    QDir().mkpath(disk);
    QString script = "[Def]\r\nprogramcapt=Many files\r\ndefdir=many\r\nneedspace=1\r\ndefgroup=Many\r\n"
                     "[SystemFiles]\r\nfile 1=EndMark\r\n[Files]\r\n";
    QByteArray bytes(FileSize, '\0');
    for (int n = 1; n <= FileCount; ++n) {
        QRandomGenerator(quint32(n)).fillRange(reinterpret_cast<quint32*>(bytes.data()), FileSize / 4);
        QFile file(disk + '/' + manyFileName(n));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != FileSize)
            return {};
        script += QString("file %1=%2,%2,1\r\n").arg(n).arg(manyFileName(n));
    }
    script += QString("file %1=EndMark\r\n[GrpFiles]\r\nfile 1=EndMark\r\n").arg(FileCount + 1);
    QFile inf(disk + "/install.inf");
    if (!inf.open(QIODevice::WriteOnly) || inf.write(script.toLatin1()) != script.size())
        return {};
    return disk;
}

// The log's complete lines (those its writer ended with a line break).
QStringList completeLines(const QByteArray& log)
{
    QStringList lines = QString::fromUtf8(log).split('\n');
    lines.removeLast(); // after the last line break: empty, or a line being written
    return lines;
}

qsizetype countStartingWith(const QStringList& lines, const QString& event)
{
    return std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.mid(24).startsWith(event); });
}

TEST(InterruptedInstallLog, KilledInTheCopiesTheLogIsIntactAndNamesTheLastFileCompleted)
{
    TempMachine machine;
    const QString disk = writeManyFileDistribution(machine);
    ASSERT_FALSE(disk.isEmpty());
    machine.mapDrive('A', {disk});
    const QString logPath = corvtest::setupLogPath(machine);
    const auto running = corvtest::startSetup(
        machine, "A:\\",
        StartWithoutGroup + "always msgbox * -> OK\n",
        disk);
    QProcess& setup = *running;
    ASSERT_TRUE(setup.waitForStarted());

    ASSERT_TRUE(corvtest::waitUntil(
        [&] {
            return countStartingWith(completeLines(corvtest::readFile(logPath)), "file installed: ") >= KillAfter ||
                   setup.waitForFinished(0);
        },
        120s, "the log lists " + std::to_string(KillAfter) + " files installed", 5ms));
    ASSERT_EQ(setup.state(), QProcess::Running) << "the installation ended before the kill";
    setup.kill(); // SIGKILL
    ASSERT_TRUE(setup.waitForFinished());
    ASSERT_EQ(setup.exitStatus(), QProcess::CrashExit);

    // Intact line by line: every line complete, time-stamped, and the copies
    // logged in the script's order, each with its full size.
    const QByteArray log = corvtest::readFile(logPath);
    ASSERT_TRUE(log.endsWith('\n'));
    static const QRegularExpression stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [a-z])");
    static const QRegularExpression copied(R"(^file installed: a:\\(f\d{5}\.dat) -> c:\\windows\\many\\(f\d{5}\.dat), (\d+) bytes$)");
    QStringList installed;
    for (const QString& line : completeLines(log)) {
        EXPECT_TRUE(stamped.match(line).hasMatch()) << line.toStdString();
        EXPECT_FALSE(line.mid(24).startsWith("end: ")) << "the run ended: " << line.toStdString();
        if (!line.mid(24).startsWith("file installed: "))
            continue;
        const auto m = copied.match(line.mid(24));
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        EXPECT_EQ(m.captured(1), manyFileName(int(installed.size()) + 1));
        EXPECT_EQ(m.captured(2), m.captured(1));
        EXPECT_EQ(m.captured(3).toInt(), FileSize);
        installed << m.captured(2);
    }
    ASSERT_GE(installed.size(), KillAfter);
    ASSERT_LT(installed.size(), FileCount);

    // Every file the log names is complete at its destination, the last one
    // included.
    const QString destination = machine.hostPath("c:\\windows\\many");
    ASSERT_FALSE(destination.isEmpty());
    for (const QString& name : installed)
        ASSERT_EQ(corvtest::readFile(destination + '/' + name), corvtest::readFile(disk + '/' + name)) << name.toStdString();

    // Beyond them, only the file after the last one named may be there: in
    // place and complete (killed between its rename and its log line), or
    // as the one temporary file being written at the kill, holding the
    // beginning of its bytes.
    const QString next = manyFileName(int(installed.size()) + 1);
    const QByteArray nextBytes = corvtest::readFile(disk + '/' + next);
    QStringList others = QDir(destination).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : installed)
        others.removeOne(name);
    EXPECT_LE(others.size(), 1) << others.join(' ').toStdString();
    for (const QString& name : others) {
        if (name == next) {
            EXPECT_EQ(corvtest::readFile(destination + '/' + name), nextBytes);
            continue;
        }
        EXPECT_TRUE(QRegularExpression(R"(^~CV[0-9a-f]{4}\.TMP$)").match(name).hasMatch()) << name.toStdString();
        EXPECT_TRUE(nextBytes.startsWith(corvtest::readFile(destination + '/' + name))) << name.toStdString();
    }
}

} // namespace

namespace {

TEST(VisibleText, EscapesEveryCharacterThatMovesHidesOrTurnsText)
{
    const struct {
        char16_t character;
        const char* shown; // nullptr: shown as itself
    } cases[] = {
        {u'\r', "\\r"},    {u'\n', "\\n"},    {u'\t', "\\t"},    {0x00, "\\0"},      {0x01, "\\x01"},
        {0x1b, "\\x1b"},   {0x1f, "\\x1f"},   {0x7f, "\\x7f"},   {0x80, "\\x80"},    {0x81, "\\x81"},
        {0x85, "\\x85"},   {0x9b, "\\x9b"},   {0x9d, "\\x9d"},   {0x9f, "\\x9f"},    {0x2028, "\\u2028"},
        {0x2029, "\\u2029"}, {0x202a, "\\u202a"}, {0x202b, "\\u202b"}, {0x202c, "\\u202c"}, {0x202d, "\\u202d"},
        {0x202e, "\\u202e"}, {0x2066, "\\u2066"}, {0x2067, "\\u2067"}, {0x2068, "\\u2068"}, {0x2069, "\\u2069"},
        // kept: printable neighbours of the escaped ranges, a backslash
        {u' ', nullptr},    {u'~', nullptr},    {0xa0, nullptr},    {0xe9, nullptr},     {0x2026, nullptr},
        {0x2027, nullptr},  {0x202f, nullptr},  {0x2065, nullptr},  {0x206a, nullptr},   {u'\\', nullptr},
        {u'%', nullptr},
    };
    for (const auto& c : cases) {
        const QString character(QChar(c.character));
        const QString expected = c.shown ? QString(c.shown) : character;
        EXPECT_EQ(corv::Log::visible("a" + character + "b"), "a" + expected + "b") << "U+" << std::hex << int(c.character);
        // Escaped text shows as it is: escaping twice changes nothing.
        EXPECT_EQ(corv::Log::visible(corv::Log::visible(character)), expected) << "U+" << std::hex << int(c.character);
    }
}

TEST(LogLines, ControlCharactersAreWrittenVisiblyOnOneLineAndNothingAfterANulIsLost)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/one.log";
    ASSERT_TRUE(corv::Log::open(path));
    corv::Log::write(QString("window X: caption \"") + QChar(0) + "after the NUL\rCR\nLF\x01\x7f" + QChar(0x85) +
                     "end\"");
    corv::Log::write("next");

    const QStringList lines = QString::fromUtf8(corvtest::readFile(path)).split('\n');
    ASSERT_EQ(lines.size(), 3); // two lines and the empty text after the last line break
    EXPECT_EQ(lines[0].mid(24), "window X: caption \"\\0after the NUL\\rCR\\nLF\\x01\\x7f\\x85end\"");
    EXPECT_EQ(lines[1].mid(24), "next");
}

TEST(LogLines, ACaptionFromTheScriptWithControlCharactersIsOneLineWithAllItsText)
{
    TempMachine machine;
    // Not a NUL: the profile reader ends a value there.
    // Windows-1252: 0x85 is an ellipsis, 0x93 and 0x94 quotes, 0x81 undefined.
    const QByteArray caption = QByteArray("Corvane") + '\x02' + "Setup\x01" + "after \x85 \x93q\x94 \x81";
    const QString disk = corvtest::oneDisk(machine, {{"install.inf", "[Def]\r\nprogramcapt=" + caption + "\r\ndefdir=corvane\r\n"}});

    const SetupRun run = corvtest::runSetup(machine, "A:\\", AnswersUpToInstall + "form Install click Cmd_Cancel\n" +
                                                             CancelYes,
                                            disk);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 3) << run.standardError.toStdString();
    const QStringList waitLines = run.linesStartingWith("window Wait: caption ");
    ASSERT_EQ(waitLines.size(), 1);
    EXPECT_TRUE(waitLines[0].startsWith(QString::fromUtf8("window Wait: caption \"Corvane\\x02Setup\\x01after \u2026 "
                                                          "\u201cq\u201d \\x81\", left")))
        << waitLines[0].toStdString();
    const QByteArray log = corvtest::readFile(corvtest::setupLogPath(machine));
    EXPECT_FALSE(log.contains('\0'));
    EXPECT_EQ(log.count('\n'), run.log.size());
}

} // namespace
