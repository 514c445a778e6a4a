#pragma once
// A real X server (Xvfb, on a display number it picks itself) with a real
// window manager (openbox, icewm or fluxbox in their default settings, or
// icewm with settings of the test's own), for tests where what the window
// manager does matters. Each window manager keeps its settings in a folder
// of the object's own. Both are ended, by their process ids, with the object.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

namespace corvtest {

class XDisplay {
public:
    struct Icewm {
        QByteArray preferences; // icewm's prefoverride file
        QByteArray theme;       // its theme file
    };
    enum class Manager { Openbox, Icewm, Fluxbox };
    explicit XDisplay(Manager manager = Manager::Openbox);
    explicit XDisplay(const Icewm& icewm); // with icewm
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ready() const { return reason_.isEmpty(); }
    QString reason() const { return reason_; } // why not, for GTEST_SKIP
    QString display() const { return display_; } // ":N"
    QString manager() const { return manager_; }  // "openbox", ...
    // Runs xdotool with `arguments` on this display; its standard output.
    QString xdotool(const QStringList& arguments, int* exitCode = nullptr) const;

private:
    void start(const QString& windowManager, const QStringList& arguments, const QProcessEnvironment& extra);

    QProcess server_, windowManager_;
    QTemporaryDir config_;
    QString display_, reason_, manager_;
};

const char* managerName(XDisplay::Manager manager);
// Names a test case by its window manager (gtest's parameter printer).
inline std::ostream& operator<<(std::ostream& os, XDisplay::Manager manager) { return os << managerName(manager); }

} // namespace corvtest
