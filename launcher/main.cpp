// corvsetup: the launcher (the "Setup.exe" of the messages). Maps the
// distribution's disk folders to drive A: of the emulated machine, makes
// sure Program Manager runs, and starts the setup program with A:\.
//
//   corvsetup [--prefix DIR] [--log FILE] [unattended options] DISKDIR...
//   corvsetup insert [--prefix DIR] DISKDIR...   "insert" other disks into A:
#include "launcher/options.h"
#include "platform/base/commandline.h"
#include "platform/dde/dde.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "platform/machine/runlock.h"

#include <QCoreApplication>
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

QString sibling(const QString& program) { return QCoreApplication::applicationDirPath() + '/' + program; }

QStringList absoluteFolders(const QStringList& folders)
{
    QStringList out;
    for (const QString& f : folders)
        out << QFileInfo(f).absoluteFilePath();
    return out;
}

int insertDisks(const corv::LauncherOptions& options)
{
    corv::Machine::instance().mapDrive('A', absoluteFolders(options.diskFolders));
    std::printf("Drive A: now holds %s\n", qPrintable(corv::Log::visible(corv::Machine::instance().driveFolders('A').join(';'))));
    return 0;
}

int runSetup(const corv::LauncherOptions& options)
{
    corv::Machine& machine = corv::Machine::instance();
    if (const QString running = corv::lockPrefixForRun("corvsetup"); !running.isEmpty())
        return fail(running, int(corv::ExitStatus::AlreadyRunning));
    machine.mapDrive('A', absoluteFolders(options.diskFolders));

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
    if (!corv::ensureProgmanRunning(sibling("progman")))
        std::fprintf(stderr, "corvsetup: Program Manager does not answer; the group cannot be created\n");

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
    return setup.exitStatus() == QProcess::NormalExit ? setup.exitCode() : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const auto parsed = corv::parseLauncherOptions(corv::CommandLine::arguments(argc, argv));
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
