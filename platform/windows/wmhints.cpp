/*
 * Exchanges window properties with the X11 window manager and picks the owner of a modal window.
 * setTitleBar and offerNoFocus write properties over Qt's own xcb connection and flush it; without
 * such a connection they do nothing. Minimizing is learned the other way round: StateWatch sees a
 * property change, reads WM_STATE and calls back, while waitUntilWithdrawn polls the same
 * property.
 */
#include "platform/windows/wmhints.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstring>
#include <vector>

namespace corv {

namespace {

// The Motif window manager hints, as the property _MOTIF_WM_HINTS holds them.
enum : uint32_t {
    // Three sets of bits for three different fields: which fields count, the functions allowed and
    // the decorations drawn. Values repeat between the sets (HintsDecorations and DecorBorder are
    // both 2), so a bit must go into its own field.
    HintsFunctions = 1u << 0,
    HintsDecorations = 1u << 1,
    FuncMove = 1u << 2,
    FuncMinimize = 1u << 3,
    FuncMaximize = 1u << 4,
    FuncClose = 1u << 5,
    DecorBorder = 1u << 1,
    DecorTitle = 1u << 3,
    DecorMenu = 1u << 4,
    DecorMinimize = 1u << 5,
    DecorMaximize = 1u << 6,
};

// Null before the application object exists or when Qt does not run on X11; callers take that as
// nothing to do.
xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

void setTitleBar(QWidget& window, const TitleBar& bar)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    // Moving, a border and a title are granted to every window, maximizing to none. With just
    // controlMenu and close set, functions becomes 4 + 32 = 36 and decorations 2 + 8 + 16 = 26.
    uint32_t functions = FuncMove;
    uint32_t decorations = DecorBorder | DecorTitle;
    if (bar.controlMenu)
        decorations |= DecorMenu;
    if (bar.minimize) {
        functions |= FuncMinimize;
        decorations |= DecorMinimize;
    }
    // Allows minimizing without asking for a button in the title bar.
    if (bar.minimizeFunction)
        functions |= FuncMinimize;
    if (bar.close)
        functions |= FuncClose;
    // The order is fixed: flags, functions, decorations, input mode, status. The flags name only
    // the functions and decorations, so the last two stay 0.
    const uint32_t hints[5] = {HintsFunctions | HintsDecorations, functions, decorations, 0, 0};
    static const char name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return;
    // winId() creates the native window if there is none yet, so this can be called before the
    // window is shown. The property's type is its own atom, and its data are five 32-bit items.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), atom->atom, atom->atom, 32, 5,
                        hints);
    free(atom);
    // xcb buffers requests; without the flush this one could wait until something else is sent.
    xcb_flush(connection);
}

namespace {
// Asks the server and waits for the reply. A failed request gives XCB_ATOM_NONE, and free accepts
// the null reply.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(atom);
    return value;
}
} // namespace

// Takes WM_TAKE_FOCUS out of the window's WM_PROTOCOLS list and writes the remaining entries back,
// so other protocols, such as the close request, stay in force.
void offerNoFocus(QWidget& window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    const xcb_window_t id = xcb_window_t(window.winId());
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t takeFocus = internAtom(connection, "WM_TAKE_FOCUS");
    // The length of 32 counts 32-bit units, so up to 32 atoms are read. The reply gives its length
    // in bytes, hence the division by 4 below.
    auto* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, protocols, XCB_ATOM_ATOM, 0, 32), nullptr);
    if (!reply)
        return;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    std::vector<xcb_atom_t> kept;
    for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
        if (atoms[i] != takeFocus)
            kept.push_back(atoms[i]);
    // atoms points into the reply, so the entries to keep are copied out before it is freed.
    free(reply);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, protocols, XCB_ATOM_ATOM, 32, uint32_t(kept.size()),
                        kept.data());
    xcb_flush(connection);
}

std::optional<QMargins> windowManagerFrame(const QWidget& window)
{
    // Every window here has the same title bar and border, so a frame seen
    // once also tells the size of a window that is not shown yet.
    static std::optional<QMargins> lastSeen;
    if (QGuiApplication::platformName() != "xcb")
        return std::nullopt; // the offscreen platform makes up a frame of its own
    const QWindow* handle = window.windowHandle();
    // Null margins mean that no frame has been reported yet; they must not overwrite a frame seen
    // earlier.
    if (handle && window.isVisible() && !handle->frameMargins().isNull())
        lastSeen = handle->frameMargins();
    return lastSeen;
}

void setOwner(QWidget& window, QWidget* owner)
{
    // Only an X11 window manager reads the owner; offscreen it changed which
    // window Qt made active, and keys meant for the overwrite window were lost.
    if (QGuiApplication::platformName() != "xcb")
        return;
    // windowHandle() is null until the native window exists; winId() creates it for both windows
    // before the handles are used.
    window.winId();
    if (owner)
        owner->winId();
    window.windowHandle()->setTransientParent(owner ? owner->windowHandle() : nullptr);
}

QWidget* ownerForModal(const QWidget* shown)
{
    // The window it blocks: the topmost modal one, whichever the window
    // manager has just made active (a hidden modal window hands the focus to
    // any other).
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != shown && modal->isVisible())
        return modal;
    QWidget* active = QApplication::activeWindow();
    if (active && active != shown && active->isVisible())
        return active;
    QWidget* last = nullptr;
    // The last resort when no modal or active window fits: each match replaces the one before, so
    // the last in Qt's list is taken, or null when none matches.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != shown && w->isVisible() && !w->isMinimized() &&
            (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            last = w;
    return last;
}

bool windowManagerReportsStates() { return x11Connection() != nullptr; }

namespace {

// WM_STATE: 1 normal, 3 iconic; 0 withdrawn (hidden) or none.
uint32_t reportedState(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t wmState)
{
    // WM_STATE holds the state and an icon window; just the first word is used. A missing property
    // or a failed request leaves 0, the same as withdrawn.
    auto* reply = xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, wmState, wmState, 0, 2),
                                         nullptr);
    uint32_t state = 0;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        state = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    free(reply);
    return state;
}

xcb_atom_t wmStateAtom(xcb_connection_t* connection)
{
    static const char name[] = "WM_STATE";
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t value = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(atom);
    return value;
}

// Compares each reported WM_STATE with the previous one of the same window and calls changed_ with
// true for minimized, false for restored. It always returns false, so Qt still handles the event
// itself.
class StateWatch : public QAbstractNativeEventFilter {
public:
    StateWatch(xcb_connection_t* connection, std::function<void(QWidget&, bool)> changed)
        : connection_(connection), changed_(std::move(changed))
    {
        wmState_ = wmStateAtom(connection);
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client, so it is masked off before the type
        // is compared.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (notify->atom != wmState_)
            return false;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // The attribute is tested first because winId() would create a native window for a
            // widget that has none.
            if (!window->testAttribute(Qt::WA_WState_Created) || window->winId() != notify->window)
                continue;
            // The notification tells that the property changed but not its value, so the value is
            // fetched from the server.
            const uint32_t state = reportedState(connection_, notify->window, wmState_);
            // Kept on the widget, so each window has its own history, and stored anew before the
            // callback runs. From 1 to 3 reports minimized, 3 to 1 restored, 0 to 3 minimized; 0
            // to 1 and any change to 0 report nothing.
            const QVariant last = window->property("corvReportedState");
            window->setProperty("corvReportedState", state);
            // The first normal state of a window just mapped, and a hidden
            // window's withdrawn state, are no change of state.
            if ((state == 1 || state == 3) && last.isValid() && last.toUInt() != 0 && last.toUInt() != state)
                changed_(*window, state == 3);
            else if (state == 3 && (!last.isValid() || last.toUInt() == 0))
                changed_(*window, true);
        }
        return false;
    }

private:
    xcb_connection_t* connection_;
    std::function<void(QWidget&, bool)> changed_;
    xcb_atom_t wmState_ = XCB_ATOM_NONE;
};

} // namespace

// Blocks until the window manager has marked a hidden window as withdrawn, or until the timeout. A
// visible window returns at once, as does one never created.
void waitUntilWithdrawn(QWidget& window, int timeoutMs)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window.testAttribute(Qt::WA_WState_Created) || window.isVisible())
        return;
    const xcb_atom_t wmState = wmStateAtom(connection);
    const xcb_window_t id = xcb_window_t(window.winId());
    QDeadlineTimer deadline(timeoutMs);
    while (reportedState(connection, id, wmState) != 0 && !deadline.hasExpired()) {
        // Events go on being handled during the wait, but user input is held back so that no click
        // or key acts in the middle of it. The short sleep keeps the loop from taking a whole
        // processor.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        QThread::msleep(1);
    }
}

void watchReportedStates(std::function<void(QWidget& window, bool iconic)> changed)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    static StateWatch* watch = nullptr;
    // There is one watch at a time: a new call replaces the earlier callback. Qt removes a native
    // event filter from the application when the filter is destroyed, and deleting null on the
    // first call does nothing.
    delete watch;
    watch = new StateWatch(connection, std::move(changed));
    qApp->installNativeEventFilter(watch);
}

} // namespace corv
