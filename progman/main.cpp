// progman [--prefix DIR] [--offscreen] [--idle-exit SECONDS]
//   | progman [--prefix DIR] --list | --quit | --remove-group NAME
//   | progman [--prefix DIR] --screenshot FILE
#include "platform/base/commandline.h"
#include "platform/dde/dde.h"
#include "platform/dde/ddeparameter.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "platform/machine/runlock.h"
#include "progman/groupstore.h"
#include "progman/server.h"
#include "progman/window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>
#include <QStyleFactory>
#include <cstdio>
#include <variant>

namespace {

struct Options {
    QString prefix;
    QString screenshot; // a PNG file to save the window into, then exit
    bool list = false;
    bool offscreen = false;
    bool quit = false;       // end the prefix's Program Manager
    QString removeGroup;     // delete this group
    int idleExitSeconds = 0; // end after so long without a conversation
    bool oneShot() const { return list || quit || !removeGroup.isEmpty(); }
};

corv::CommandLine commandLine()
{
    corv::CommandLine line("progman", "The Program Manager of the emulated machine: keeps the groups, shows them in "
                                      "a window and answers the setup program's DDE commands.",
                           {"[--prefix DIR] [--offscreen] [--idle-exit SECONDS]", "[--prefix DIR] --list",
                            "[--prefix DIR] --quit", "[--prefix DIR] --remove-group NAME",
                            "[--prefix DIR] --screenshot FILE"});
    line.addOption({"prefix", "The machine's prefix folder (default: $CORVANE_PREFIX, else "
                              "$XDG_DATA_HOME/corvane, else ~/.local/share/corvane).", "DIR"});
    line.addOption({"offscreen", "Serve DDE with the window offscreen."});
    line.addOption({"list", "Print every group and its items as text, and exit."});
    line.addOption({"screenshot", "Save the window as a PNG file, and exit.", "FILE"});
    line.addOption({"quit", "End the Program Manager that serves the prefix (by its ExitProgman command), and exit."});
    line.addOption({"remove-group", "Delete the group NAME (through the running Program Manager, else in its "
                                    "files), and exit.", "NAME"});
    line.addOption({"idle-exit", "End after SECONDS without a conversation, while no installation holds the "
                                 "prefix (the launcher starts it so without a display, with 600).", "SECONDS"});
    return line;
}

// The options, or the status to end with at once (help, version, a usage error).
std::variant<Options, int> parseOptions(int argc, char** argv)
{
    corv::CommandLine line = commandLine();
    if (const auto status = line.parse(corv::CommandLine::arguments(argc, argv)))
        return *status;
    if (!line.positional().isEmpty())
        return line.usageError("unexpected argument " + line.positional().first());
    Options options;
    options.prefix = line.value("prefix");
    options.screenshot = line.value("screenshot");
    options.list = line.isSet("list");
    options.offscreen = line.isSet("offscreen");
    options.quit = line.isSet("quit");
    options.removeGroup = line.value("remove-group");
    const int oneShots = int(options.list) + int(options.quit) + int(line.isSet("remove-group")) +
                         int(line.isSet("screenshot"));
    if (oneShots > 1)
        return line.usageError("--list, --quit, --remove-group and --screenshot go apart");
    if (line.isSet("remove-group") && options.removeGroup.isEmpty())
        return line.usageError("--remove-group needs a group's name");
    if (line.isSet("idle-exit")) {
        bool number = false;
        options.idleExitSeconds = line.value("idle-exit").toInt(&number);
        if (!number || options.idleExitSeconds <= 0)
            return line.usageError("--idle-exit takes a number of seconds above 0");
        if (oneShots > 0)
            return line.usageError("--idle-exit goes with serving only");
    }
    if (line.isSet("prefix") && options.prefix.isEmpty())
        return line.usageError("--prefix needs a folder");
    if (line.isSet("screenshot") && options.screenshot.isEmpty())
        return line.usageError("--screenshot needs a file");
    return options;
}

// The prefix named on the command line, else the environment's (70 when it
// names none).
QString prefixOf(const Options& options)
{
    return options.prefix.isEmpty() ? corv::Machine::defaultPrefix() : options.prefix;
}

void warn(const QString& text) { std::fprintf(stderr, "progman: %s\n", qPrintable(corv::Log::visible(text))); }

corv::progman::GroupStore loadGroups()
{
    corv::progman::GroupStore store;
    for (const QString& warning : store.load())
        warn(warning);
    return store;
}

int printList()
{
    const QByteArray text = corv::progman::listing(loadGroups().groups()).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return 0;
}

// Ends the Program Manager of the prefix by its own command, and waits until
// it no longer answers.
int quitProgman()
{
    if (!corv::progmanAnswers()) {
        warn("no Program Manager runs for " + corv::Machine::instance().prefix());
        return 1;
    }
    try {
        corv::DdeConversation conversation;
        conversation.open("PROGMAN", "PROGMAN", 50);
        conversation.execute("[ExitProgman()]", 50);
    } catch (const corv::RuntimeError& e) {
        warn("Program Manager did not take ExitProgman: " + e.text());
        return 1;
    }
    const QDeadlineTimer deadline(10000);
    while (corv::progmanAnswers())
        if (deadline.hasExpired()) {
            warn("Program Manager still answers after ExitProgman");
            return 1;
        }
    return 0;
}

// Deletes a group through the running Program Manager, or in its files when
// none runs.
int removeGroup(const QString& name)
{
    if (corv::progmanAnswers()) {
        const std::optional<QString> parameter = corv::ddeParameter(name);
        try {
            if (!parameter)
                corv::raise(corv::ErrInvalidCall, "a name that cannot be sent");
            corv::DdeConversation conversation;
            conversation.open("PROGMAN", "PROGMAN", 50);
            conversation.execute("[DeleteGroup(" + *parameter + ")]", 50);
            return 0;
        } catch (const corv::RuntimeError& e) {
            warn("cannot delete the group " + name + ": " + (e.detail().isEmpty() ? e.text() : e.detail()));
            return 1;
        }
    }
    corv::progman::GroupStore store = loadGroups();
    const corv::Result<> deleted = store.deleteGroup(name);
    if (!deleted)
        warn("cannot delete the group " + name + ": " + deleted.failure().reason);
    return deleted ? 0 : 1;
}

// The commands that act on a prefix and end: they never make one.
int runOneShot(const Options& options)
{
    const QString prefix = prefixOf(options);
    if (!QFileInfo::exists(prefix)) {
        warn("there is no prefix " + prefix);
        return 1;
    }
    corv::Machine::instance().boot(prefix);
    if (options.quit)
        return quitProgman();
    if (!options.removeGroup.isEmpty())
        return removeGroup(options.removeGroup);
    return printList();
}

// Shows the window with the groups on disk, saves what it shows, and ends;
// no conversation is served, so it may run beside a serving progman.
int saveScreenshot(QApplication& app, const QString& file)
{
    corv::progman::GroupStore store = loadGroups();
    corv::progman::Window window(store);
    window.show();
    int status = 1;
    // Once the event loop runs, the window is laid out and painted.
    QTimer::singleShot(0, &window, [&] {
        if (window.grab().save(file, "PNG"))
            status = 0;
        else
            warn("cannot save the screenshot to " + file);
        app.quit();
    });
    app.exec();
    return status;
}

// Ends the program once it has served no conversation for `seconds`, and
// only while no installation holds the prefix: a user reading the readme
// must find it there at the group step.
void endWhenIdle(QApplication& app, const corv::progman::Server& server, int seconds)
{
    auto* check = new QTimer(&app);
    check->setInterval(qMin(1000, seconds * 1000 / 4 + 1));
    QObject::connect(check, &QTimer::timeout, &app, [&app, &server, seconds] {
        if (server.idleMs() >= qint64(seconds) * 1000 && !corv::prefixRunLockHeld())
            app.quit();
    });
    check->start();
}

int serve(QApplication& app, const QString& prefix, int idleExitSeconds)
{
    QLockFile lock(prefix + "/progman.lock");
    if (corv::progmanAnswers() || !lock.tryLock(0)) {
        warn("Program Manager already runs for " + prefix);
        return 1;
    }
    corv::progman::GroupStore store = loadGroups();
    // PROGMAN.INI is there from the start, so that a group made and deleted
    // again leaves the files as they were.
    if (const corv::Result<> made = store.writeGroupListIfMissing(); !made)
        warn(made.failure().reason);
    corv::progman::Server server(store);
    const QString problem = corv::progmanSocketProblem();
    const corv::Result<> listening = problem.isEmpty() ? server.listen(corv::progmanSocketPath()) : corv::Failure{problem};
    if (!listening) {
        warn("cannot listen on " + corv::progmanSocketName() + ": " + listening.error());
        return 1;
    }
    corv::progman::Window window(store);
    if (prefix != QFileInfo(corv::Machine::defaultPrefix()).absoluteFilePath())
        window.setWindowTitle("Program Manager - " + prefix);
    if (idleExitSeconds > 0)
        endWhenIdle(app, server, idleExitSeconds);
    QObject::connect(&server, &corv::progman::Server::groupsChanged, &window, &corv::progman::Window::refresh);
    QObject::connect(&server, &corv::progman::Server::exitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    const auto parsed = parseOptions(argc, argv);
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    const Options* options = &std::get<Options>(parsed);
    try {
        if (options->oneShot()) {
            QCoreApplication app(argc, argv);
            return runOneShot(*options);
        }
        // With no display at all, serve anyway: the window is then offscreen.
        const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        if (options->offscreen || (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && noDisplay))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        app.setStyle(QStyleFactory::create("Windows"));
        corv::Machine::instance().boot(prefixOf(*options));
        if (!options->screenshot.isEmpty())
            return saveScreenshot(app, options->screenshot);
        return serve(app, corv::Machine::instance().prefix(), options->idleExitSeconds);
    } catch (const corv::RuntimeError& e) {
        warn(e.text() + ": " + e.detail());
        return 1;
    }
}
