// The five programs' common command line: --help, -h, --version, an option's
// value after '=', and an unknown option, run as child processes without a
// display. corv_ins takes --help and --version only as its whole command
// line; anything else is its source directory.
#include "tests/support/e2e.h"
#include "tests/support/program.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {

using corvtest::binPath;
using corvtest::ProgramOptions;
using corvtest::runProgram;

// No display of any kind: help and version must not need one.
ProgramOptions withoutDisplay()
{
    ProgramOptions options;
    options.environment.remove("QT_QPA_PLATFORM");
    options.environment.remove("DISPLAY");
    options.environment.remove("WAYLAND_DISPLAY");
    return options;
}

const QStringList Programs = {"corv_ins", "corvsetup", "progman", "mkdist", "szdd"};

TEST(CommandLine, HelpAndVersionAnswerWithoutADisplay)
{
    for (const QString& program : Programs) {
        for (const QString& help : {QString("--help"), QString("-h")}) {
            if (program == "corv_ins" && help == "-h")
                continue; // its source directory: below
            const auto run = runProgram(binPath(program), {help}, withoutDisplay());
            EXPECT_EQ(run.exitCode, 0) << program.toStdString() << ' ' << help.toStdString();
            EXPECT_TRUE(run.standardOutput.startsWith("Usage: " + program + ' ')) << run.standardOutput.toStdString();
            // corv_ins takes -h as a source directory, and says so by leaving it out.
            EXPECT_TRUE(run.standardOutput.contains(program == "corv_ins" ? "  --help " : "  -h, --help "))
                << run.standardOutput.toStdString();
            EXPECT_TRUE(run.standardOutput.contains("  --version ")) << run.standardOutput.toStdString();
            EXPECT_EQ(run.standardError, "") << program.toStdString();
        }
        const auto run = runProgram(binPath(program), {"--version"}, withoutDisplay());
        EXPECT_EQ(run.exitCode, 0) << program.toStdString();
        EXPECT_TRUE(QRegularExpression("^" + program + R"( \(Corvane setup\) \d+\.\d+\.\d+\n$)")
                        .match(run.standardOutput)
                        .hasMatch())
            << run.standardOutput.toStdString();
        EXPECT_EQ(run.standardError, "") << program.toStdString();
    }
}

// Each program's help in two columns, as a terminal and help2man read it: an
// entry's name, at least two blanks, its text; further lines of the text under
// its first; a line broken only where the next word does not fit, so no word
// is cut; no line wider than 79 columns. The texts come back whole.
TEST(CommandLine, HelpIsInTwoCleanColumns)
{
    const int textColumn = 24, width = 79;
    const QRegularExpression entryLine(R"(^ {2,6}(\S+(?: \S+)*?)(?:  +(\S.*))?$)");
    std::map<QString, QMap<QString, QString>> texts; // program -> name -> whole text
    for (const QString& program : Programs) {
        const auto run = runProgram(binPath(program), {"--help"}, withoutDisplay());
        ASSERT_EQ(run.exitCode, 0) << program.toStdString();
        const QStringList lines = run.standardOutput.split('\n');
        bool inList = false;
        QString name, previous;
        for (const QString& line : lines) {
            const std::string where = program.toStdString() + ": \"" + line.toStdString() + '"';
            if (line == "Options:" || line == "Arguments:") {
                inList = true;
                continue;
            }
            if (!inList || line.isEmpty())
                continue;
            if (line.size() > width) {
                EXPECT_FALSE(line.trimmed().contains(' ')) << "too wide: " << where;
            }
            if (line.startsWith(QString(textColumn, ' '))) {
                const QString text = line.mid(textColumn);
                ASSERT_FALSE(name.isEmpty()) << where;
                EXPECT_FALSE(text.startsWith(' ')) << "not under the text above: " << where;
                if (!previous.isEmpty()) {
                    EXPECT_GT(previous.size() + 1 + text.section(' ', 0, 0).size(), width)
                        << "broken before the line was full: " << where;
                }
                QString& whole = texts[program][name];
                whole += (whole.isEmpty() ? "" : " ") + text;
                previous = line;
                continue;
            }
            const QRegularExpressionMatch m = entryLine.match(line);
            ASSERT_TRUE(m.hasMatch()) << "not an entry: " << where;
            name = m.captured(1);
            const QString text = m.captured(2);
            previous = text.isEmpty() ? QString() : line;
            if (!text.isEmpty()) {
                EXPECT_EQ(line.indexOf(text), textColumn) << "text out of its column: " << where;
            }
            texts[program][name] = text;
        }
        EXPECT_TRUE(texts[program].contains("--version")) << program.toStdString();
    }
    struct { const char* program; const char* name; const char* text; } whole[] = {
        {"mkdist", "INSTALL.INF", "The setup script."},
        {"mkdist", "--check", "Write nothing; report every mistake of the script with its line and its fix "
                              "(status 1 when one is an error)."},
        {"szdd", "compress|expand", "compress IN into OUT, or expand IN (an SZDD file; any other file is copied "
                                    "unchanged) into OUT."},
        {"corvsetup", "--overwrite ask|all|none", "Unattended: the answer when a file is already there: ask (the "
                                                  "run then ends with status 6), all (Yes to All) or none (No to "
                                                  "each)."},
        {"progman", "--idle-exit SECONDS", "End after SECONDS without a conversation, while no installation holds "
                                           "the prefix (the launcher starts it so without a display, with 600)."},
        {"corv_ins", "SOURCEDIR", "The source directory, such as A:\\ (the whole command line)."},
    };
    for (const auto& w : whole)
        EXPECT_EQ(texts[w.program].value(w.name), w.text) << w.program << ' ' << w.name;
}

// A refusal says what is wrong with the thing it names: the system's reason
// for a file that cannot be opened, and that a path which exists is not a
// folder rather than that there is none.
TEST(CommandLine, RefusalsGiveTheirReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("product"));
    QFile answers(dir.filePath("answers"));
    ASSERT_TRUE(answers.open(QIODevice::WriteOnly));
    answers.close();
    const QString prefix = dir.filePath("prefix"), product = dir.filePath("product");
    struct {
        const char* name;
        QString program;
        QStringList arguments;
        QList<std::pair<QString, QString>> environment;
        int status;
        QString message;
    } cases[] = {
        {"a log in a missing folder", "corv_ins", {"A:\\"},
         {{"CORVANE_LOG", "/nonexistent/x.log"}, {"CORVANE_DRIVER", answers.fileName()}}, 1,
         "corv_ins: cannot write the log /nonexistent/x.log: No such file or directory\n"},
        {"missing answers", "corv_ins", {"A:\\"}, {{"CORVANE_DRIVER", dir.filePath("none")}}, 1,
         "corv_ins: answers: cannot read " + dir.filePath("none") + ": No such file or directory\n"},
        {"a missing script", "mkdist", {product, dir.filePath("nope.inf"), dir.filePath("out")}, {}, 2,
         "mkdist: cannot read " + dir.filePath("nope.inf") + ": No such file or directory\n"},
        {"a file as a disk folder", "corvsetup", {"--prefix", prefix, "/etc/passwd"}, {}, 2,
         "corvsetup: not a folder: /etc/passwd\n"},
        {"a missing disk folder", "corvsetup", {"--prefix", prefix, dir.filePath("none")}, {}, 2,
         "corvsetup: no such folder: " + dir.filePath("none") + "\n"},
    };
    for (const auto& c : cases) {
        ProgramOptions options;
        options.environment.insert("CORVANE_PREFIX", prefix);
        for (const auto& [name, value] : c.environment)
            options.environment.insert(name, value);
        const auto run = runProgram(binPath(c.program), c.arguments, options);
        EXPECT_EQ(run.exitCode, c.status) << c.name;
        EXPECT_TRUE(run.standardError.contains(c.message)) << c.name << ": " << run.standardError.toStdString();
    }
}

// An option's value after '=' is the same as after a blank; a value given to
// an option that takes none, and an unknown option, are usage errors that
// name the option.
TEST(CommandLine, ValuesAfterAnEqualsSignAndUnknownOptions)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath("prefix");
    const QString disk = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    const struct {
        QString program;
        QStringList arguments;
        int status;
        QString output; // what standard output holds
        QString error;  // what standard error holds
    } cases[] = {
        {"corvsetup", {"insert", "--prefix=" + prefix, disk}, 0, "Drive A: now holds " + disk, ""},
        {"corvsetup", {"insert", "--prefix", prefix, disk}, 0, "Drive A: now holds " + disk, ""},
        {"corvsetup", {"--group=maybe", "--unattended", disk}, 2, "", "corvsetup: --group takes yes or no"},
        {"corvsetup", {"--bogus", disk}, 2, "", "corvsetup: Unknown option 'bogus'."},
        {"progman", {"--prefix=" + prefix, "--list"}, 0, "", ""},
        {"progman", {"--list=all"}, 2, "", "progman: Unexpected value after '--list'."},
        {"progman", {"--bogus"}, 2, "", "progman: Unknown option 'bogus'."},
        {"mkdist", {"--check=yes", disk, disk + "/install.inf", disk}, 2, "", "mkdist: Unexpected value after '--check'."},
        {"mkdist", {"--bogus", disk, disk + "/install.inf", disk}, 2, "", "mkdist: Unknown option 'bogus'."},
        {"szdd", {"--help=me"}, 2, "", "szdd: Unexpected value after '--help'."},
        {"szdd", {"--bogus", "expand", "a", "b"}, 2, "", "szdd: Unknown option 'bogus'."},
        {"szdd", {"inflate", "a", "b"}, 2, "", "szdd: unknown command inflate (compress or expand)"},
    };
    for (const auto& c : cases) {
        const std::string what = (c.program + ' ' + c.arguments.join(' ')).toStdString();
        const auto run = runProgram(binPath(c.program), c.arguments, withoutDisplay());
        EXPECT_EQ(run.exitCode, c.status) << what << '\n' << run.standardError.toStdString();
        EXPECT_TRUE(run.standardOutput.contains(c.output)) << what << '\n' << run.standardOutput.toStdString();
        if (c.error.isEmpty()) {
            EXPECT_EQ(run.standardError, "") << what;
        } else {
            EXPECT_TRUE(run.standardError.startsWith(c.error)) << what << '\n' << run.standardError.toStdString();
            EXPECT_TRUE(run.standardError.contains("Try '" + c.program + " --help' for more information."))
                << what;
        }
    }
    // --prefix=DIR named the same prefix as --prefix DIR.
    EXPECT_TRUE(QFile::exists(prefix + "/drives.ini"));
}

// For corv_ins every other command line, options included, is a source
// directory: none of these holds install.inf, so each is refused at start-up.
TEST(CommandLine, SetupProgramTakesAnythingElseAsItsSourceDirectory)
{
    const corvtest::TempMachine machine;
    for (const QString& commandLine : {QString("-h"), QString("--help A:\\"), QString("--prefix=c:\\"),
                                       QString("--bogus"), QString("--version --help")}) {
        const corvtest::SetupRun run = corvtest::runSetup(machine, commandLine, "always msgbox * -> OK\n",
                                                          machine.driveC());
        EXPECT_EQ(run.exitCode, 2) << commandLine.toStdString();
        EXPECT_TRUE(run.logHas("start: corv_ins " + commandLine)) << commandLine.toStdString();
        EXPECT_FALSE(run.standardError.contains("Usage:")) << commandLine.toStdString();
    }
}

} // namespace
