// corv_ins: the setup program. Its whole command line is the source directory
// of the distribution as a Windows path, e.g. A:\ (the launcher passes it).
#include "assets/assets.h"
#include "install/install.h"
#include "platform/base/commandline.h"
#include "unattended/driver.h"
#include "platform/base/errors.h"
#include "platform/windows/dispatch.h"
#include "platform/windows/form.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "platform/machine/runlock.h"
#include "startup/wait.h"

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// Qt's own notes (the offscreen platform's "This plugin does not support",
// a missing runtime folder of a machine without a desktop session) would
// bury the program's messages on the terminal: they go to the log, and to
// standard error only when CORVANE_QT_MESSAGES asks for them.
void qtMessagesToLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    static const bool onTerminal = !qEnvironmentVariableIsEmpty("CORVANE_QT_MESSAGES");
    if (!onTerminal && message.startsWith("This plugin does not support"))
        return; // at every window offscreen: not worth a line
    if (onTerminal || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    else if (corv::Log::isOpen())
        corv::Log::write("qt: " + message);
}

// How the run ended, for the launcher that started it (CORVANE_OUTCOME
// names the file): one "key<TAB>value" line each, texts escaped as in the
// log. The launcher prints the one outcome line of the run from it.
void writeOutcome(const QString& path, corv::ExitStatus status, const corv::RunState& run)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return; // the launcher then says that the outcome is unknown
    QString text = QString("status\t%1\n").arg(int(status));
    // The destination as typed while the install window is there; once it
    // is gone, the one the run used.
    QString destination = run.DestDir.isEmpty() ? run.DefaultDest : run.DestDir;
    if (corv::Install.exists() && corv::Install().Txt_Dest)
        destination = corv::Install().Txt_Dest->text();
    if (!destination.isEmpty())
        text += "destination\t" + corv::Log::visible(destination) + '\n';
    if (run.filesKept > 0)
        text += QString("kept\t%1\n").arg(run.filesKept);
    for (const corv::NotInstalled& missed : run.filesNotInstalled)
        text += "not installed\t" + corv::Log::visible(missed.file) + '\t' + corv::Log::visible(missed.reason) + '\n';
    file.write(text.toUtf8());
}

// The log's first lines: which program, on which machine, asked for what.
void writeLogHeader()
{
    corv::Machine& machine = corv::Machine::instance();
    corv::Log::write("log of corv_ins " + corv::programVersion() + " (Corvane setup)");
    corv::Log::write("prefix: " + machine.prefix());
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if (const QStringList folders = machine.driveFolders(letter); !folders.isEmpty())
            corv::Log::write(QString("drive %1: %2").arg(letter).arg(folders.join(';')));
    const QString options = qEnvironmentVariable("CORVANE_OPTIONS");
    corv::Log::write("options: " + (options.isEmpty() ? QString("none given (corv_ins started by itself)") : options));
}

// --help and --version, when one of them is the whole command line: any
// other command line is the source directory, whatever it holds.
std::optional<int> answerHelpOrVersion(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "--version") != 0))
        return std::nullopt;
    corv::CommandLine line("corv_ins",
                           "The Corvane setup program. Its whole command line is the source directory of the "
                           "distribution as a Windows path, such as A:\\; corvsetup starts it so. The log is "
                           "written to the file that CORVANE_LOG names, and CORVANE_DRIVER names a script of answers "
                           "for a run without a user. --help and --version are taken only as the whole command line.",
                           {"SOURCEDIR", "--help", "--version"}, false);
    line.addPositional("SOURCEDIR", "The source directory, such as A:\\ (the whole command line).");
    return line.parse(corv::CommandLine::arguments(argc, argv));
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto status = answerHelpOrVersion(argc, argv))
        return *status;
    if (!hasDisplay()) {
        std::fprintf(stderr, "corv_ins: no display. Start it on a desktop or under Xvfb (xvfb-run), "
                             "or install without windows on screen with corvsetup --unattended DISKDIR...\n");
        return 1;
    }
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    qInstallMessageHandler(qtMessagesToLog);
    QApplication app(argc, argv);
    corv::initWindowsLayer();
    // A question answered or events handled: a disk inserted meanwhile is seen.
    corv::setUserActedHook(&corv::Machine::lookAgain);
    corv::initAssets();
    QString running; // the run that holds the prefix's lock, when another does
    try {
        corv::Machine::instance().boot(corv::Machine::defaultPrefix());
        running = corv::lockPrefixForRun("corv_ins");
    } catch (const corv::RuntimeError& e) {
        std::fprintf(stderr, "corv_ins: %s\n", qPrintable(corv::Log::visible(e.detail().isEmpty() ? e.text() : e.detail())));
        return int(corv::ExitStatus::RuntimeFailure);
    }
    if (!running.isEmpty()) {
        std::fprintf(stderr, "corv_ins: %s\n", qPrintable(corv::Log::visible(running)));
        return int(corv::ExitStatus::AlreadyRunning);
    }
    // On a platform without a screen nobody sees the windows: without
    // answers the disclaimer would wait for ever.
    if (const QString platform = QGuiApplication::platformName();
        (platform == "offscreen" || platform == "minimal") && qEnvironmentVariableIsEmpty("CORVANE_DRIVER")) {
        std::fprintf(stderr,
                     "corv_ins: the %s platform shows no windows, and nobody could answer them. "
                     "Install without a person with corvsetup --unattended DISKDIR..., "
                     "or start it on a desktop or under Xvfb.\n",
                     qPrintable(platform));
        return 1;
    }

    // CORVANE_LOG names the installation log; CORVANE_DRIVER a script of
    // answers for an unattended run (see unattended/driver.h).
    if (const QString log = qEnvironmentVariable("CORVANE_LOG"); !log.isEmpty() && !corv::Log::open(log)) {
        std::fprintf(stderr, "corv_ins: cannot write the log %s: %s\n", qPrintable(corv::Log::visible(log)),
                     std::strerror(errno));
        return 1;
    }
    writeLogHeader();
    corv::Log::write("start: corv_ins " + words.join(' '));
    corv::atProgramEnd([](corv::ExitStatus status) {
        corv::Log::write(QString("end: exit status %1 (%2)").arg(int(status)).arg(corv::exitStatusName(status)));
    });
    if (const QString script = qEnvironmentVariable("CORVANE_DRIVER"); !script.isEmpty()) {
        QFile file(script);
        const QString error = file.open(QIODevice::ReadOnly) ? corv::Driver::start(QString::fromUtf8(file.readAll()))
                                                            : "cannot read " + script + ": " + file.errorString();
        if (!error.isEmpty()) {
            std::fprintf(stderr, "corv_ins: answers: %s\n", qPrintable(corv::Log::visible(error)));
            return 1;
        }
    }
    if (const QString outcome = qEnvironmentVariable("CORVANE_OUTCOME"); !outcome.isEmpty())
        return corv::runSetupProgram(words.join(' '), [outcome](corv::ExitStatus status, const corv::RunState& run) {
            writeOutcome(outcome, status, run);
        });
    return corv::runSetupProgram(words.join(' '));
}
