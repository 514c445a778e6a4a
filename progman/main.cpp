// progman [--prefix DIR] [--offscreen] | progman [--prefix DIR] --list
//   | progman [--prefix DIR] --screenshot FILE
#include "platform/base/commandline.h"
#include "platform/dde/dde.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "progman/groupstore.h"
#include "progman/server.h"
#include "progman/window.h"

#include <QApplication>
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
};

corv::CommandLine commandLine()
{
    corv::CommandLine line("progman", "The Program Manager of the emulated machine: keeps the groups, shows them in "
                                      "a window and answers the setup program's DDE commands.",
                           {"[--prefix DIR] [--offscreen]", "[--prefix DIR] --list",
                            "[--prefix DIR] --screenshot FILE"});
    line.addOption({"prefix", "The machine's prefix folder (default: $CORVANE_PREFIX, else "
                              "$XDG_DATA_HOME/corvane, else ~/.local/share/corvane).", "DIR"});
    line.addOption({"offscreen", "Serve DDE with the window offscreen."});
    line.addOption({"list", "Print every group and its items as text, and exit."});
    line.addOption({"screenshot", "Save the window as a PNG file, and exit.", "FILE"});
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
    Options options{line.value("prefix"), line.value("screenshot"), line.isSet("list"), line.isSet("offscreen")};
    if (options.list && line.isSet("screenshot"))
        return line.usageError("--list and --screenshot go apart");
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

int serve(QApplication& app, const QString& prefix)
{
    QLockFile lock(prefix + "/progman.lock");
    if (corv::progmanAnswers() || !lock.tryLock(0)) {
        warn("Program Manager already runs for " + prefix);
        return 1;
    }
    corv::progman::GroupStore store = loadGroups();
    corv::progman::Server server(store);
    QString error;
    if (const QString problem = corv::progmanSocketProblem(); !problem.isEmpty())
        error = problem;
    if (!error.isEmpty() || !server.listen(corv::progmanSocketPath(), &error)) {
        warn("cannot listen on " + corv::progmanSocketName() + ": " + error);
        return 1;
    }
    corv::progman::Window window(store);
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
        if (options->list) {
            QCoreApplication app(argc, argv);
            corv::Machine::instance().boot(prefixOf(*options));
            return printList();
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
        return serve(app, corv::Machine::instance().prefix());
    } catch (const corv::RuntimeError& e) {
        warn(e.text() + ": " + e.detail());
        return 1;
    }
}
