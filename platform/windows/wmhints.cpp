#include "platform/windows/wmhints.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

namespace corv {

namespace {

// The Motif window manager hints, as the property _MOTIF_WM_HINTS holds them.
enum : uint32_t {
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
    uint32_t functions = FuncMove;
    uint32_t decorations = DecorBorder | DecorTitle;
    if (bar.controlMenu)
        decorations |= DecorMenu;
    if (bar.minimize) {
        functions |= FuncMinimize;
        decorations |= DecorMinimize;
    }
    if (bar.minimizeFunction)
        functions |= FuncMinimize;
    if (bar.close)
        functions |= FuncClose;
    const uint32_t hints[5] = {HintsFunctions | HintsDecorations, functions, decorations, 0, 0};
    static const char name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), atom->atom, atom->atom, 32, 5,
                        hints);
    free(atom);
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
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != shown && w->isVisible() && !w->isMinimized() &&
            (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            last = w;
    return last;
}

} // namespace corv
