// corvsetup: the launcher (the "Setup.exe" of the messages). Maps the
// distribution's disk folders to drive A: of the emulated machine, makes
// sure Program Manager runs, and starts the setup program with A:\.
//
//   corvsetup [--prefix DIR] [--log FILE] [unattended options] DISKDIR...
//   corvsetup insert [--prefix DIR] DISKDIR...   "insert" other disks into A:
//   corvsetup list | show | uninstall | forget ...  the installation records
#include "launcher/options.h"
#include "launcher/records.h"
#include "platform/base/commandline.h"
#include "platform/dde/dde.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "platform/machine/runlock.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <cstdio>

namespace {

int fail(const QString& message, int status = 2)
{
    std::fprintf(stderr, "corvsetup: %s\n", qPrintable(corv::Log::visible(message)));
    return status;
}

// How long Program Manager, started without a display, waits for a
// conversation before it ends itself.
constexpr int kProgmanIdleSeconds = 600;

bool hasDisplay() { return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"); }

// The statuses of a run that may have changed the machine: cancelled,
// incomplete, completed with errors, unanswered. 1, 2 and 7 changed nothing.
bool changedSomething(int status) { return status >= 3 && status <= 6; }

QString sibling(const QString& program) { return QCoreApplication::applicationDirPath() + '/' + program; }

QStringList absoluteFolders(const QStringList& folders)
{
    QStringList out;
    for (const QString& f : folders)
        out << QFileInfo(f).absoluteFilePath();
    return out;
}

// Drive A: holds the disks; the system directory is part of the prepared
// machine, not of a run, so that an uninstall leaves it as it found it.
void prepareMachine(const corv::LauncherOptions& options)
{
    corv::Machine::instance().mapDrive('A', absoluteFolders(options.diskFolders));
    corv::Machine::instance().systemDirectory();
}

int insertDisks(const corv::LauncherOptions& options)
{
    prepareMachine(options);
    std::printf("Drive A: now holds %s\n", qPrintable(corv::Log::visible(absoluteFolders(options.diskFolders).join(';'))));
    return 0;
}

int runSetup(const corv::LauncherOptions& options)
{
    corv::Machine& machine = corv::Machine::instance();
    if (const QString running = corv::lockPrefixForRun("corvsetup"); !running.isEmpty())
        return fail(running, int(corv::ExitStatus::AlreadyRunning));
    prepareMachine(options);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_PREFIX", machine.prefix());
    if (!options.logFile.isEmpty())
        env.insert("CORVANE_LOG", QFileInfo(options.logFile).absoluteFilePath());
    QTemporaryFile answers(QDir::tempPath() + "/corvsetup-answers-XXXXXX");
    if (options.unattended) {
        if (!answers.open())
            return fail("cannot write the answers for the unattended run");
        answers.write(corv::unattendedScript(options).toUtf8());
        answers.flush();
        env.insert("CORVANE_DRIVER", answers.fileName());
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    // Started without a display, nobody could close it: it ends itself once
    // idle (and never while a run holds the prefix).
    const QStringList progmanArguments =
        hasDisplay() ? QStringList() : QStringList{"--idle-exit", QString::number(kProgmanIdleSeconds)};
    if (!corv::ensureProgmanRunning(sibling("progman"), progmanArguments))
        std::fprintf(stderr, "corvsetup: Program Manager does not answer; the group cannot be created\n");

    corv::LauncherRecord record;
    // CORVANE_NO_RECORD is for measuring what the record costs: such a run
    // cannot be undone.
    env.remove("CORVANE_RECORD");
    if (QString why; qEnvironmentVariableIsEmpty("CORVANE_NO_RECORD") && !record.begin(options, &why))
        std::fprintf(stderr, "corvsetup: the installation is not recorded: %s\n", qPrintable(why));
    if (!record.folder().isEmpty())
        env.insert("CORVANE_RECORD", record.folder());

    QProcess setup;
    corv::passRunLockTo(setup, env);
    setup.setProcessEnvironment(env);
    setup.setProcessChannelMode(QProcess::ForwardedChannels);
    setup.setInputChannelMode(QProcess::ForwardedInputChannel);
    // Started from the first disk, as from drive A:: the setup program looks
    // for each further disk's marker file in the current directory.
    setup.setWorkingDirectory(QFileInfo(options.diskFolders.first()).absoluteFilePath());
    setup.start(sibling("corv_ins"), {"A:\\"});
    if (!setup.waitForStarted())
        return fail("cannot start " + sibling("corv_ins"));
    setup.waitForFinished(-1);
    const bool killed = setup.exitStatus() != QProcess::NormalExit;
    const int status = killed ? 1 : setup.exitCode();
    if (!record.folder().isEmpty())
        record.finish(killed ? std::nullopt : std::optional<int>(status));
    if (options.onFailure == "rollback" && !record.folder().isEmpty() && (killed || changedSomething(status))) {
        std::printf("corvsetup: the installation did not complete: %s; rolling back installation %s\n",
                    killed ? "the setup program was killed"
                           : qPrintable(QString("%1 (exit status %2)").arg(corv::exitStatusName(corv::ExitStatus(status))).arg(status)),
                    qPrintable(record.id()));
        corv::uninstallNow(record.id(), "rollback");
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const QStringList arguments = corv::CommandLine::arguments(argc, argv);
    if (corv::isRecordCommand(arguments.mid(1))) {
        if (corv::recordCommandNeedsWindows(arguments.mid(1))) {
            QApplication app(argc, argv);
            return corv::runRecordCommand(arguments);
        }
        QCoreApplication app(argc, argv);
        return corv::runRecordCommand(arguments);
    }
    const auto parsed = corv::parseLauncherOptions(arguments);
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    const corv::LauncherOptions* options = &std::get<corv::LauncherOptions>(parsed);
    QCoreApplication app(argc, argv);
    try {
        corv::Machine::instance().boot(options->prefix.isEmpty() ? corv::Machine::defaultPrefix() : options->prefix);
        for (const QString& folder : options->diskFolders)
            if (!QFileInfo(folder).isDir())
                return fail("no such folder: " + folder);
        return options->insert ? insertDisks(*options) : runSetup(*options);
    } catch (const corv::RuntimeError& e) {
        return fail(e.detail().isEmpty() ? e.text() : e.detail(), int(corv::ExitStatus::RuntimeFailure));
    }
}
