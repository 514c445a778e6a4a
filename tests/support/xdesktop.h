#pragma once
// The windows of a real X11 desktop as a window manager sees them, read and
// acted on over XCB: an XDisplay (Xvfb with openbox or icewm) and one client
// connection to it. Properties, frames, pixels grabbed from the screen (not
// with xwd, which draws Qt windows black), and requests as a user's actions
// make them (close, maximize, keys).

#include "tests/support/xdisplay.h"

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QElapsedTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

namespace corvtest {

class TempMachine;

class XDesktop {
public:
    explicit XDesktop(XDisplay::Manager manager = XDisplay::Manager::Openbox);
    explicit XDesktop(const XDisplay::Icewm& icewm); // with icewm
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    // Empty once the window manager manages the screen; else why not.
    QString start();
    QString display() const { return x_->display(); }
    QString manager() const { return x_->manager(); }
    xcb_window_t root() const { return root_; }

    xcb_atom_t atom(const char* name) const;
    QString atomName(xcb_atom_t atom) const;
    QByteArray property(xcb_window_t window, const char* name) const;
    std::vector<uint32_t> cardinals(xcb_window_t window, const char* name) const;
    QString title(xcb_window_t window) const;
    // The managed window titled `title`, once it is there; 0 when it does not come.
    xcb_window_t window(const QString& title) const;
    xcb_window_t owner(xcb_window_t window) const; // WM_TRANSIENT_FOR
    int state(xcb_window_t window) const;          // WM_STATE: 1 normal, 3 minimized
    QStringList states(xcb_window_t window) const; // _NET_WM_STATE names
    // The actions the window manager offers, without _NET_WM_ACTION_: CLOSE, ...
    QStringList allowedActions(xcb_window_t window) const;
    xcb_window_t activeWindow() const;
    // The window that has the keyboard's focus (X's input focus).
    xcb_window_t inputFocus() const;

    // The window with the window manager's frame, on the screen; its client
    // area on the screen; the pixels of a window in its own coordinates.
    QRect frame(xcb_window_t window) const;
    QRect clientOnScreen(xcb_window_t window) const;
    QImage grab(xcb_window_t window, QRect area) const;
    QImage grabScreen(QRect area) const { return grab(root_, area); }

    // Requests as the close and maximize buttons send them.
    void requestClose(xcb_window_t window) const;
    void requestMaximize(xcb_window_t window) const;
    // Makes the window active through the window manager.
    bool activate(xcb_window_t window) const;
    void destroy(xcb_window_t window) const;
    xcb_connection_t* connection() const { return connection_; }

    // xdotool on this display; a key typed into a window.
    QString xdotool(const QStringList& args, int* exitCode = nullptr) const { return x_->xdotool(args, exitCode); }
    void key(xcb_window_t window, const QString& key) const;

    // Polls `ready` for up to 20 seconds.
    template <class F> static bool waitFor(F ready)
    {
        QElapsedTimer timer;
        timer.start();
        while (!ready()) {
            if (timer.elapsed() > 20000)
                return false;
            QThread::msleep(50);
        }
        return true;
    }
    // Waits until the window manager, and then the program owning `client`,
    // have handled every request and key sent before: after a request that
    // must change nothing, what is checked next is what they did with it.
    // The window manager is asked to move a window of the test's own, the
    // program pinged twice (_NET_WM_PING, which Qt answers from its event
    // loop); both answer in the order of what reached them. False when
    // either does not answer.
    bool sync(xcb_window_t client) const;
    // The window manager alone (the program may be held still).
    bool syncWindowManager() const;

private:
    // A client message about `window` to the window manager.
    bool pinged(xcb_window_t client) const;
    void sendToRoot(xcb_window_t window, const char* type, std::array<uint32_t, 5> data) const;

    std::unique_ptr<XDisplay> x_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t scratch_ = 0; // an unmapped window of the test's own
};

// The sample's first disk in drive A: of `machine`, a system file already
// there (so the overwrite window comes), and corv_ins started on `desktop`
// with nothing to answer its windows but the test.
std::unique_ptr<QProcess> startSampleOnDesktop(const TempMachine& machine, const XDesktop& desktop);

} // namespace corvtest
