// progman [--prefix DIR] [--offscreen] | progman [--prefix DIR] --list
//   | progman [--prefix DIR] --screenshot FILE
#include "platform/dde/dde.h"
#include "platform/base/errors.h"
#include "platform/machine/machine.h"
#include "progman/groupstore.h"
#include "progman/server.h"
#include "progman/window.h"

#include <QApplication>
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
};

const char* const kUsage =
    "usage: progman [--prefix DIR] [--offscreen]   serve DDE and show the groups\n"
    "       progman [--prefix DIR] --list          print the groups and items\n"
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
        else
            return std::nullopt;
    }
    if (options.list && !options.screenshot.isEmpty())
        return std::nullopt;
    return options;
}

// The prefix named on the command line, else the environment's (70 when it
// names none).
QString prefixOf(const Options& options)
{
    return options.prefix.isEmpty() ? corv::Machine::defaultPrefix() : options.prefix;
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
