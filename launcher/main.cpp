// corvsetup: the launcher (the "Setup.exe" of the messages). Maps the
// distribution's disk folders to drive A: of the emulated machine, makes
// sure Program Manager runs, and starts the setup program with A:\.
//
//   corvsetup [--prefix DIR] [--log FILE] [unattended options] DISKDIR...
//   corvsetup insert [--prefix DIR] DISKDIR...   "insert" other disks into A:
//   corvsetup list | show | uninstall | forget ...  the installation records
//
// Every run ends with one outcome line on standard output (launcher/outcome.h;
// a record command's goes to standard error under --json and --tsv).
#include "launcher/options.h"
#include "launcher/outcome.h"
#include "launcher/records.h"
#include "platform/base/commandline.h"
#include "platform/dde/dde.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "platform/machine/runlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using corv::ExitStatus;

// A refusal of the launcher's own: the reason on standard error, the outcome
// line on standard output.
int refuse(const QString& message, ExitStatus status)
{
    std::fprintf(stderr, "corvsetup: %s\n", qPrintable(corv::Log::visible(message)));
    corv::reportRefusal(status);
    return int(status);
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
    std::printf("Drive A: now holds %s\n", qPrintable(corv::Log::visible(corv::Machine::instance().driveFolders('A').join(';'))));
    return 0;
}

// A destination written as a host path ("/home/me/x", "~/x") rather than
// as a Windows one.
bool isHostPath(const QString& dest) { return dest.startsWith('/') || dest.startsWith('~'); }

// The options as the log's header gives them.
QString optionsText(const corv::LauncherOptions& o)
{
    QStringList words;
    if (o.unattended)
        words << "--unattended" << "--group" << (o.group ? "yes" : "no") << "--overwrite" << o.overwrite;
    if (!o.dest.isEmpty())
        words << "--dest" << o.dest;
    words << "--log" << QFileInfo(o.logFile).absoluteFilePath();
    return words.join(' ');
}

// A file without a name that holds `bytes`, open for reading from its start
// and closed on exec (the caller lets the child inherit it): nothing is left
// behind, whatever ends the launcher. Memory first, else $TMPDIR's file
// system; the reason when neither can hold it.
corv::Result<int> unnamedFileHolding(const QByteArray& bytes)
{
    int fd = ::memfd_create("corvsetup-answers", MFD_CLOEXEC);
    if (fd < 0)
        fd = ::open(QFile::encodeName(QDir::tempPath()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return corv::Failure{QString::fromLocal8Bit(std::strerror(errno))};
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int why = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return corv::Failure{QString::fromLocal8Bit(std::strerror(why))};
        }
        written += n;
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// `word` as a shell reads it back: quoted unless it is plain.
QString shellWord(QString word)
{
    static const QRegularExpression plain("^[A-Za-z0-9/._+:=@%-]+$");
    if (plain.match(word).hasMatch())
        return word;
    return "'" + word.replace("'", "'\\''") + "'";
}

// What the outcome line of a killed run adds: the destination the record
// names, and how to undo what the run did.
QString afterAKill(const corv::LauncherRecord& record)
{
    QString detail = "the setup program ended abnormally";
    if (record.folder().isEmpty())
        return detail + "; nothing was recorded, so it cannot be undone";
    corv::Machine& machine = corv::Machine::instance();
    const std::optional<corv::Installation> in = corv::findInstallation(machine.prefix(), record.id());
    if (in && !in->destination.isEmpty()) {
        const corv::Result<QString> host = corv::hostFolderOf(in->destination);
        detail += "; " + in->destination + (host ? " is " + *host : ": " + host.error());
    }
    const bool defaultPrefix =
        QFileInfo(machine.prefix()).canonicalFilePath() == QFileInfo(corv::Machine::defaultPrefix()).canonicalFilePath();
    const QString prefix = defaultPrefix ? QString() : " --prefix " + shellWord(machine.prefix());
    return detail + "; corvsetup uninstall --last" + prefix + " undoes what it did";
}

// The outcome line of a run whose setup program has ended.
void reportSetupEnd(bool killed, ExitStatus status, const QString& outcomePath, const corv::LauncherRecord& record)
{
    if (killed) {
        std::fprintf(stderr, "corvsetup: the setup program ended abnormally\n");
        corv::reportRefusal(ExitStatus::RuntimeFailure, afterAKill(record));
        return;
    }
    corv::Result<corv::SetupOutcome> outcome = corv::readSetupOutcome(outcomePath);
    if (!outcome) {
        // It ended before its run began (a refused prefix, no display).
        corv::reportRefusal(status);
        return;
    }
    corv::SetupOutcome said = *outcome;
    said.status = status; // the exit status is the last word (a lost log changes it)
    corv::reportOutcome(said);
}

// Says so when Program Manager does not answer; true when it does.
bool announceProgman(bool answers)
{
    if (!answers) {
        const QString why = corv::progmanSocketProblem();
        std::fprintf(stderr, "corvsetup: Program Manager does not answer%s; the group cannot be created\n",
                     qPrintable(why.isEmpty() ? QString() : " (" + why + ")"));
    }
    return answers;
}

// The pipe through which the launcher lets a setup program that started
// while Program Manager starts talk to it (corv::ProgmanGateVariable): the
// launcher's end closed lets it through. Nothing is written: the setup
// program may have ended already, and a write would then end the launcher
// on SIGPIPE.
class ProgmanGate {
public:
    ProgmanGate()
    {
        if (::pipe2(fds_, O_CLOEXEC) != 0)
            fds_[0] = fds_[1] = -1;
    }
    ~ProgmanGate()
    {
        closeReadingEnd();
        letThrough();
    }
    ProgmanGate(const ProgmanGate&) = delete;
    ProgmanGate& operator=(const ProgmanGate&) = delete;

    bool isOpen() const { return fds_[1] >= 0; }
    int readingEnd() const { return fds_[0]; }
    // Once the setup program holds it.
    void closeReadingEnd() { closeEnd(0); }
    void letThrough() { closeEnd(1); }

private:
    void closeEnd(int end)
    {
        if (fds_[end] >= 0)
            ::close(fds_[end]);
        fds_[end] = -1;
    }
    int fds_[2];
};

int runSetup(const corv::LauncherOptions& options)
{
    corv::Machine& machine = corv::Machine::instance();
    if (isHostPath(options.dest))
        return refuse(QString("--dest %1: use a Windows path such as c:\\dir; drive C: is %2")
                          .arg(options.dest, machine.driveFolders('C').value(0)),
                      ExitStatus::RefusedAtStartup);
    if (const QString running = corv::lockPrefixForRun("corvsetup"); !running.isEmpty())
        return refuse(running, ExitStatus::AlreadyRunning);
    prepareMachine(options);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_PREFIX", machine.prefix());
    if (!options.logFile.isEmpty()) {
        env.insert("CORVANE_LOG", QFileInfo(options.logFile).absoluteFilePath());
        env.insert("CORVANE_OPTIONS", optionsText(options));
    }
    QList<int> inherited;
    corv::passRunLockTo(env, inherited);
    if (options.unattended) {
        const corv::Result<int> answers = unnamedFileHolding(corv::unattendedScript(options).toUtf8());
        if (!answers)
            return refuse("cannot write the answers for the unattended run: " + answers.error(),
                          ExitStatus::RuntimeFailure);
        inherited << *answers;
        env.insert("CORVANE_DRIVER", "/proc/self/fd/" + QString::number(*answers));
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    // The setup program's outcome comes back through a file without a name
    // too, so that a killed launcher leaves nothing in $TMPDIR.
    const corv::Result<int> outcomeFd = unnamedFileHolding({});
    if (!outcomeFd)
        return refuse("cannot create a file for the setup program's outcome: " + outcomeFd.error(),
                      ExitStatus::RuntimeFailure);
    inherited << *outcomeFd;
    const QString outcomePath = "/proc/self/fd/" + QString::number(*outcomeFd);
    env.insert("CORVANE_OUTCOME", outcomePath);
    // Started without a display, nobody could close it: it ends itself once
    // idle (and never while a run holds the prefix).
    const QStringList progmanArguments =
        hasDisplay() ? QStringList() : QStringList{"--idle-exit", QString::number(kProgmanIdleSeconds)};
    // A Program Manager that must be started starts with the setup program,
    // which waits for it at its first conversation only (ProgmanGate).
    corv::ProgmanStart progman(sibling("progman"), progmanArguments);
    bool progmanRuns = progman.answeredAtOnce();
    std::optional<ProgmanGate> gate;
    if (!progmanRuns) {
        gate.emplace();
        if (!gate->isOpen()) { // no pipe: Program Manager is waited for first
            gate.reset();
            progmanRuns = announceProgman(progman.waitUntilAnswering());
        }
    }

    corv::LauncherRecord record;
    // CORVANE_NO_RECORD is for measuring what the record costs: such a run
    // cannot be undone.
    env.remove("CORVANE_RECORD");
    if (qEnvironmentVariableIsEmpty("CORVANE_NO_RECORD"))
        if (const corv::Result<> begun = record.begin(options, progmanRuns); !begun)
            std::fprintf(stderr, "corvsetup: the installation is not recorded: %s\n", qPrintable(begun.error()));
    if (!record.folder().isEmpty())
        env.insert("CORVANE_RECORD", record.folder());
    env.remove(corv::ProgmanGateVariable);
    if (gate) {
        inherited << gate->readingEnd();
        env.insert(corv::ProgmanGateVariable, QString::number(gate->readingEnd()));
    }

    QProcess setup;
    setup.setChildProcessModifier([inherited] {
        for (const int fd : inherited)
            ::fcntl(fd, F_SETFD, 0);
    });
    setup.setProcessEnvironment(env);
    setup.setProcessChannelMode(QProcess::ForwardedChannels);
    setup.setInputChannelMode(QProcess::ForwardedInputChannel);
    // Started from the first disk, as from drive A:: the setup program looks
    // for each further disk's marker file in the current directory.
    setup.setWorkingDirectory(QFileInfo(options.diskFolders.first()).absoluteFilePath());
    setup.start(sibling("corv_ins"), {"A:\\"});
    if (!setup.waitForStarted())
        return refuse("cannot start " + sibling("corv_ins"), ExitStatus::RuntimeFailure);
    if (gate) {
        gate->closeReadingEnd();
        if (announceProgman(progman.waitUntilAnswering()))
            record.noteGroupBefore();
        gate->letThrough();
    }
    setup.waitForFinished(-1);
    const bool killed = setup.exitStatus() != QProcess::NormalExit;
    const auto status = killed ? ExitStatus::RuntimeFailure : ExitStatus(setup.exitCode());
    if (!record.folder().isEmpty())
        record.finish(killed ? std::nullopt : std::optional<int>(int(status)));
    reportSetupEnd(killed, status, outcomePath, record);
    if (options.onFailure == "rollback" && !record.folder().isEmpty() && (killed || changedSomething(int(status)))) {
        std::printf("corvsetup: rolling back installation %s, which did not complete\n", qPrintable(record.id()));
        corv::rollBack(record.id());
    }
    return int(status);
}

} // namespace

int main(int argc, char** argv)
{
    const QStringList arguments = corv::CommandLine::arguments(argc, argv);
    if (corv::isRecordCommand(arguments.mid(1))) {
        QCoreApplication app(argc, argv);
        return corv::runRecordCommand(arguments);
    }
    const auto parsed = corv::parseLauncherOptions(arguments);
    if (const int* status = std::get_if<int>(&parsed)) {
        if (*status != 0) // a usage error; --help and --version print only themselves
            corv::reportRefusal(ExitStatus(*status), "wrong command line");
        return *status;
    }
    const corv::LauncherOptions* options = &std::get<corv::LauncherOptions>(parsed);
    QCoreApplication app(argc, argv);
    try {
        corv::Machine::instance().boot(options->prefix.isEmpty() ? corv::Machine::defaultPrefix() : options->prefix);
        for (const QString& folder : options->diskFolders)
            if (const QFileInfo info(folder); !info.isDir())
                return refuse((info.exists() ? "not a folder: " : "no such folder: ") + folder,
                              ExitStatus::RefusedAtStartup);
        return options->insert ? insertDisks(*options) : runSetup(*options);
    } catch (const corv::RuntimeError& e) {
        return refuse(e.detail().isEmpty() ? e.text() : e.detail(), ExitStatus::RuntimeFailure);
    }
}
