#include "tests/support/xdisplay.h"
#include "tests/support/program.h"
#include "tests/support/wait.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace corvtest {

namespace {

QProcessEnvironment environmentFor(const QString& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    return env;
}

// The server and the window manager end with the test program, also when it
// is killed or aborts (a sanitizer's report) before its destructors run.
void endWithParent(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

const char* managerName(XDisplay::Manager manager)
{
    switch (manager) {
    case XDisplay::Manager::Openbox: return "openbox";
    case XDisplay::Manager::Icewm: return "icewm";
    case XDisplay::Manager::Fluxbox: return "fluxbox";
    }
    return "";
}

XDisplay::XDisplay(Manager manager)
{
    // Their settings in a folder of this object's, never the user's own.
    QProcessEnvironment extra;
    extra.insert("HOME", config_.path());
    switch (manager) {
    case Manager::Openbox: start("openbox", {"--sm-disable"}, extra); return;
    case Manager::Icewm:
        extra.insert("ICEWM_PRIVCFG", config_.path());
        start("icewm", {}, extra);
        return;
    case Manager::Fluxbox: {
        // No wallpaper: without a program to set one, fluxbox shows an
        // xmessage box about it at its start, which can take the focus
        // from the first window of a test.
        QFile overlay(config_.path() + "/overlay"), init(config_.path() + "/init");
        if (!overlay.open(QIODevice::WriteOnly) || overlay.write("background: none\n") < 0 ||
            !init.open(QIODevice::WriteOnly) ||
            init.write(("session.styleOverlay: " + overlay.fileName() + "\n").toUtf8()) < 0) {
            reason_ = "cannot write fluxbox's settings";
            return;
        }
        overlay.close();
        init.close();
        start("fluxbox", {"-rc", init.fileName()}, extra);
        return;
    }
    }
}

XDisplay::XDisplay(const Icewm& icewm)
{
    QFile preferences(config_.path() + "/prefoverride"), theme(config_.path() + "/theme");
    if (!config_.isValid() || !preferences.open(QIODevice::WriteOnly) || preferences.write(icewm.preferences) < 0 ||
        !theme.open(QIODevice::WriteOnly) || theme.write(icewm.theme) < 0) {
        reason_ = "cannot write icewm's settings";
        return;
    }
    preferences.close();
    theme.close();
    QProcessEnvironment extra;
    extra.insert("ICEWM_PRIVCFG", config_.path());
    start("icewm", {}, extra);
}

void XDisplay::start(const QString& windowManager, const QStringList& arguments, const QProcessEnvironment& extra)
{
    manager_ = windowManager;
    for (const QString& program : {QString("Xvfb"), windowManager, QString("xdotool")})
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            reason_ = QString("needs %1 (scripts/install-deps.sh installs it)").arg(program);
            return;
        }
    // -displayfd: the server picks a free display and writes its number.
    endWithParent(server_);
    endWithParent(windowManager_);
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    const QDeadlineTimer bound(30000);
    QByteArray number;
    while (!number.contains('\n') && !bound.hasExpired() && server_.state() != QProcess::NotRunning) {
        server_.waitForReadyRead(100);
        number += server_.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        reason_ = "Xvfb did not start";
        return;
    }
    display_ = ':' + QString::fromLatin1(number.trimmed());
    QProcessEnvironment env = environmentFor(display_);
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    windowManager_.setProcessEnvironment(env);
    windowManager_.start(windowManager, arguments);
    // Ready once it answers as a window manager (desktops are its to give).
    const auto answers = [&] {
        int code = -1;
        const QString desktops = xdotool({"get_num_desktops"}, &code);
        return code == 0 && desktops.trimmed().toInt() > 0;
    };
    bool ready = false;
    waitUntil([&] { return (ready = answers()) || windowManager_.state() == QProcess::NotRunning; },
              std::chrono::milliseconds(bound.remainingTime()), windowManager.toStdString() + " answers");
    if (ready)
        return;
    reason_ = windowManager + " did not start on " + display_;
}

XDisplay::~XDisplay()
{
    stop(windowManager_);
    stop(server_);
}

QString XDisplay::xdotool(const QStringList& arguments, int* exitCode) const
{
    ProgramOptions options;
    options.environment = environmentFor(display_);
    const ProgramRun run = runProgram("xdotool", arguments, options, 30000);
    if (exitCode)
        *exitCode = run.exitCode;
    return run.standardOutput;
}

} // namespace corvtest
