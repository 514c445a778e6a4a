// progman [--prefix DIR] [--offscreen] [--idle-exit SECONDS]
//   | progman [--prefix DIR] --list | --quit | --remove-group NAME
//   | progman [--prefix DIR] --screenshot FILE
#include "platform/dde/dde.h"
#include "platform/dde/ddeparameter.h"
#include "platform/base/errors.h"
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
#include <cstring>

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

const char* const kUsage =
    "usage: progman [--prefix DIR] [--offscreen] [--idle-exit SECONDS]\n"
    "                                              serve DDE and show the groups; with\n"
    "                                              --idle-exit, end after SECONDS without a\n"
    "                                              conversation while no installation runs\n"
    "       progman [--prefix DIR] --list          print the groups and items\n"
    "       progman [--prefix DIR] --quit          end the prefix's Program Manager\n"
    "       progman [--prefix DIR] --remove-group NAME   delete a group\n"
    "       progman [--prefix DIR] --screenshot FILE  save the window as PNG\n";

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "--list")
            options.list = true;
        else if (arg == "--offscreen")
            options.offscreen = true;
        else if (arg == "--prefix" && i + 1 < argc)
            options.prefix = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--screenshot" && i + 1 < argc)
            options.screenshot = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--quit")
            options.quit = true;
        else if (arg == "--remove-group" && i + 1 < argc && argv[i + 1][0] != '\0')
            options.removeGroup = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--idle-exit" && i + 1 < argc) {
            bool number = false;
            options.idleExitSeconds = QString::fromLocal8Bit(argv[++i]).toInt(&number);
            if (!number || options.idleExitSeconds <= 0)
                return std::nullopt;
        } else
            return std::nullopt;
    }
    const int oneShots = int(options.list) + int(options.quit) + int(!options.removeGroup.isEmpty()) +
                         int(!options.screenshot.isEmpty());
    if (oneShots > 1 || (oneShots > 0 && options.idleExitSeconds > 0))
        return std::nullopt;
    if (options.prefix.isEmpty())
        options.prefix = corv::Machine::defaultPrefix();
    return options;
}

void warn(const QString& text) { std::fprintf(stderr, "progman: %s\n", qPrintable(text)); }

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
    const corv::progman::Outcome outcome = store.deleteGroup(name);
    if (!outcome.ok())
        warn("cannot delete the group " + name + ": " + outcome.refusal);
    return outcome.ok() ? 0 : 1;
}

// The commands that act on a prefix and end: they never make one.
int runOneShot(const Options& options)
{
    if (!QFileInfo(options.prefix).isDir()) {
        warn("there is no prefix " + options.prefix);
        return 1;
    }
    corv::Machine::instance().boot(options.prefix);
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
    if (const corv::progman::Outcome made = store.writeGroupListIfMissing(); !made.ok())
        warn(made.refusal);
    corv::progman::Server server(store);
    QString error;
    if (!server.listen(corv::progmanSocketPath(), &error)) {
        warn("cannot listen on " + corv::progmanSocketPath() + ": " + error);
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
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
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
        corv::Machine::instance().boot(options->prefix);
        if (!options->screenshot.isEmpty())
            return saveScreenshot(app, options->screenshot);
        return serve(app, corv::Machine::instance().prefix(), options->idleExitSeconds);
    } catch (const corv::RuntimeError& e) {
        warn(e.text() + ": " + e.detail());
        return 1;
    }
}
