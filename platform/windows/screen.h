#pragma once
// The screen and the small global services of the windows layer: size in
// twips, the mouse pointer, one pass of pending events, activating a window
// by its title, and SendMessage for the one edit-control message in use.

#include <QElapsedTimer>
#include <QString>

namespace corv {

constexpr int TwipsPerPixel = 15;

// The mouse pointer's shapes.
constexpr int vbDefault = 0, vbHourglass = 11;
constexpr int pixels(int twips) { return twips / TwipsPerPixel; }

namespace Screen {
int width();  // twips
int height(); // twips
int twipsPerPixelX();
int twipsPerPixelY();
// vbDefault or vbHourglass.
int mousePointer();
void setMousePointer(int pointer);
}

// Lets every pending window event run once (Basic's DoEvents), or `passes`
// times in a row. Single passes asked for within a frame of the last one
// are left out: a loop that asks after every step of a few hundred
// microseconds would otherwise spend its time painting, while the screen
// shows no more and a click still waits a frame at most.
void DoEvents(int passes = 1);

// The shortest time between two passes of events or two repaints of one
// control that loops ask for: about one frame of the screen.
constexpr int FrameMilliseconds = 16;

// True when `clock` is unstarted or a frame has passed since it was last
// restarted; then restarts it.
bool frameDue(QElapsedTimer& clock);

// Activates the visible top-level window titled `title`; 5 when none is.
void AppActivate(const QString& title);

constexpr int WM_USER = 0x0400;
constexpr int EM_SETREADONLY = WM_USER + 31;

// Sends a message to the control whose window handle is `hwnd`.
long SendMessage(int hwnd, int message, int wParam, long lParam);

} // namespace corv
