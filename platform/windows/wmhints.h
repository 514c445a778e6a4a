#pragma once
// What a window asks of the desktop's window manager: which title-bar
// buttons and actions it has (Motif hints, read by most X11 window managers)
// and the size of the frame the window manager puts around it. Off X11 (the
// offscreen platform) setting hints does nothing and no frame is known.

#include <QMargins>
#include <functional>
#include <optional>

class QWidget;

namespace corv {

struct TitleBar {
    bool controlMenu = false;
    bool minimize = false;
    bool close = false;
    // The minimize function without its button: the window manager iconifies
    // the window when the program asks, and shows no way to do it.
    bool minimizeFunction = false;
};

// Sets the window's Motif decorations and functions: a title bar and a
// thin border always, the buttons and actions of `bar`, moving always,
// never resizing. Call it after the native window exists and before it is
// shown.
void setTitleBar(QWidget& window, const TitleBar& bar);

// Takes WM_TAKE_FOCUS out of the window's protocols, which Qt offers even
// for a window that takes no input: a window manager then counts the window
// as one to give the focus to. Fluxbox does, as another window is minimized,
// and focusing it brings up the modal window it lies behind at once: that
// window cannot be minimized. Call it after the native window exists.
void offerNoFocus(QWidget& window);

// The frame the window manager put around the shown window (pixels), once
// it has reported one; else the frame it last reported for any window.
std::optional<QMargins> windowManagerFrame(const QWidget& window);

// Makes `window` a transient of `owner` (the window it blocks), so the window
// manager keeps them together; without an owner, of the program as a whole.
void setOwner(QWidget& window, QWidget* owner);
// The window a modal window or box shown now blocks: the active window,
// else the last shown top-level window other than `shown`.
QWidget* ownerForModal(const QWidget* shown);

// A window hidden and shown again at once can be lost: the window manager,
// still managing it, takes the request to show it for one it has already
// handled, then withdraws it as it learns of the hiding. Before a hidden
// window is shown again, this lets events other than the user's run until
// the window manager has withdrawn it (WM_STATE), for `timeoutMs` at most.
void waitUntilWithdrawn(QWidget& window, int timeoutMs);

// True on X11, where the window manager reports each window's state
// (WM_STATE): whether it is minimized is then its word, not the program's.
bool windowManagerReportsStates();
// Calls `changed` whenever the window manager reports a new state of one
// of the program's top-level windows: iconic (minimized) or normal. The
// state it gives a window as it first maps it is no change.
void watchReportedStates(std::function<void(QWidget& window, bool iconic)> changed);

} // namespace corv
