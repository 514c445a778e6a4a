/*
 * Reads and drives an X11 desktop over one XCB connection. start() has to succeed before the
 * queries and requests are used, since it sets the connection, the root window and the unmapped
 * scratch window they rely on. Queries are round trips to the server that give an empty or zero
 * value when no reply comes. Requests made through sendToRoot() return before they have any
 * effect, so a test calls sync() before it checks the outcome; that waits for the window manager
 * first and the program second.
 */
#include "tests/support/xdesktop.h"

#include "tests/support/distributions.h"
#include "tests/support/e2e.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace corvtest {

XDesktop::XDesktop(XDisplay::Manager manager) : x_(std::make_unique<XDisplay>(manager)) {}

XDesktop::XDesktop(const XDisplay::Icewm& icewm) : x_(std::make_unique<XDisplay>(icewm)) {}

// The body runs before x_ is destroyed, so the connection is closed while the server is still up.
XDesktop::~XDesktop()
{
    if (connection_)
        xcb_disconnect(connection_);
}

QString XDesktop::start()
{
    if (!x_->ready())
        return x_->reason();
    connection_ = xcb_connect(display().toLatin1().constData(), nullptr);
    // xcb_connect() returns an object even on failure, never null. It still has to be released,
    // which the destructor does.
    if (xcb_connection_has_error(connection_))
        return "cannot connect to " + display();
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    if (!waitFor([&] { return !cardinals(root_, "_NET_SUPPORTING_WM_CHECK").empty(); }))
        return "the window manager does not manage the screen";
    // Replies to pings come to the root window.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Programs send their ping answers to the root with the substructure masks; without this
    // selection pinged() would never receive one.
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    // The window is never mapped, so the window manager does not manage it, yet still gets its
    // configure requests. syncWindowManager() depends on that.
    scratch_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, scratch_, root_, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_flush(connection_);
    return {};
}

xcb_atom_t XDesktop::atom(const char* name) const
{
    // The 0 means "create if missing", so a name nobody has used yet gets a new atom;
    // XCB_ATOM_NONE comes back only when the request fails.
    auto* reply = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, strlen(name), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

QString XDesktop::atomName(xcb_atom_t a) const
{
    auto* reply = xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, a), nullptr);
    if (!reply)
        return {};
    const QString name = QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    free(reply);
    return name;
}

QByteArray XDesktop::property(xcb_window_t window, const char* name) const
{
    // The length is counted in units of 4 bytes, so at most 4096 bytes are read and a longer value
    // is cut there. A property that is not set gives an empty result.
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (!reply)
        return {};
    // The value's length is in bytes already, whatever the format.
    const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return bytes;
}

std::vector<uint32_t> XDesktop::cardinals(xcb_window_t window, const char* name) const
{
    const QByteArray bytes = property(window, name);
    // Meant for properties of format 32. Bytes that do not fill a whole value are dropped: 10
    // bytes give 2 values.
    std::vector<uint32_t> values(bytes.size() / 4);
    if (!values.empty())
        memcpy(values.data(), bytes.constData(), values.size() * 4);
    return values;
}

QString XDesktop::title(xcb_window_t window) const { return QString::fromUtf8(property(window, "_NET_WM_NAME")); }

// Blocks for up to 20 seconds when no such window comes, so it is a slow way to check that one is
// absent. The loop does not stop at the first match: of several windows with the same title, the
// last in the client list is returned.
xcb_window_t XDesktop::window(const QString& title) const
{
    xcb_window_t found = 0;
    waitFor([&] {
        for (uint32_t w : cardinals(root_, "_NET_CLIENT_LIST"))
            if (this->title(w) == title)
                found = w;
        return found != 0;
    });
    return found;
}

xcb_window_t XDesktop::owner(xcb_window_t window) const
{
    const auto v = cardinals(window, "WM_TRANSIENT_FOR");
    return v.empty() ? 0 : v[0];
}

int XDesktop::state(xcb_window_t window) const
{
    const auto v = cardinals(window, "WM_STATE");
    // Only the first value is the state; the property also carries an icon window. A window
    // without the property reads as 0, which is also the number for withdrawn.
    return v.empty() ? 0 : int(v[0]);
}

QStringList XDesktop::states(xcb_window_t window) const
{
    QStringList names;
    for (uint32_t a : cardinals(window, "_NET_WM_STATE"))
        names << atomName(a);
    return names;
}

QStringList XDesktop::allowedActions(xcb_window_t window) const
{
    QStringList actions;
    for (uint32_t a : cardinals(window, "_NET_WM_ALLOWED_ACTIONS"))
        actions << atomName(a).remove("_NET_WM_ACTION_");
    return actions;
}

xcb_window_t XDesktop::activeWindow() const
{
    const auto v = cardinals(root_, "_NET_ACTIVE_WINDOW");
    return v.empty() ? 0 : v[0];
}

xcb_window_t XDesktop::inputFocus() const
{
    auto* reply = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    const xcb_window_t focus = reply ? reply->focus : 0;
    free(reply);
    return focus;
}

QRect XDesktop::frame(xcb_window_t window) const
{
    xcb_window_t top = window;
    // Climbs from the client through the window manager's frame to the child of the root. The root
    // has parent 0, so asking for its own frame ends at once with the root.
    for (;;) {
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, top), nullptr);
        if (!tree)
            return {};
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == root_ || parent == 0)
            break;
        top = parent;
    }
    auto* g = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, top), nullptr);
    if (!g)
        return {};
    // The topmost window's parent is the root, so x and y are screen coordinates. X leaves the
    // border out of the width: 400 with a border of 1 gives 402.
    const QRect rect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    free(g);
    return rect;
}

QRect XDesktop::clientOnScreen(xcb_window_t window) const
{
    // The geometry's own x and y are relative to the parent, usually the frame, so the client's
    // corner (0, 0) is translated to the root instead.
    auto* at =
        xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
    auto* g = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    QRect rect;
    if (at && g)
        rect = QRect(at->dst_x, at->dst_y, g->width, g->height);
    free(at);
    free(g);
    return rect;
}

QImage XDesktop::grab(xcb_window_t window, QRect area) const
{
    auto* reply = xcb_get_image_reply(connection_,
                                      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, area.x(), area.y(),
                                                    area.width(), area.height(), ~0u),
                                      nullptr);
    // The server refuses an area that reaches outside the window, or a window that is not
    // viewable; the caller then gets a null image.
    if (!reply)
        return {};
    // The inner QImage only borrows the reply's memory, so copy() must take the pixels before
    // free().
    const QImage image = QImage(xcb_get_image_data(reply), area.width(), area.height(), QImage::Format_RGB32).copy();
    free(reply);
    return image;
}

void XDesktop::sendToRoot(xcb_window_t window, const char* type, std::array<uint32_t, 5> data) const
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    // The event names the window it is about but is delivered to the root, where the substructure
    // masks bring it to the window manager.
    event.window = window;
    event.type = atom(type);
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
}

// Both as from the user's action (source 2), as the title-bar buttons send them.
void XDesktop::requestClose(xcb_window_t window) const { sendToRoot(window, "_NET_CLOSE_WINDOW", {0, 2}); }

void XDesktop::requestMaximize(xcb_window_t window) const
{
    const uint32_t add = 1;
    // One message carries both directions, so the window is not maximized in two separate steps.
    sendToRoot(window, "_NET_WM_STATE",
               {add, atom("_NET_WM_STATE_MAXIMIZED_VERT"), atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2});
}

bool XDesktop::activate(xcb_window_t window) const
{
    xdotool({"windowactivate", QString::number(window)});
    // The exit code of xdotool is not looked at; what counts is that the window manager names this
    // window as active.
    return waitFor([&] { return activeWindow() == window; });
}

bool XDesktop::syncWindowManager() const
{
    // A window manager gets the configure requests of every window on the
    // root, and grants those of a window it does not manage (our own,
    // unmapped one) once it has handled everything that came before.
    static uint32_t moves = 0;
    // Each call asks for a position other than the last, so an old one cannot pass for an answer:
    // the window is created at 0 and the first call in the process asks for 1.
    const uint32_t x = ++moves % 1000;
    xcb_configure_window(connection_, scratch_, XCB_CONFIG_WINDOW_X, &x);
    xcb_flush(connection_);
    return waitFor([&] {
        auto* g = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, scratch_), nullptr);
        const bool moved = g && uint32_t(g->x) == x;
        free(g);
        return moved;
    });
}

bool XDesktop::sync(xcb_window_t client) const
{
    // A close request passes through the window manager to the program. Pinging first could let
    // the ping overtake it.
    if (!syncWindowManager())
        return false;
    // The program, twice: the second ping reaches it only after the pass of
    // its event loop that handled the first, and what came with it.
    for (int ping = 0; ping < 2; ++ping)
        if (!pinged(client))
            return false;
    return true;
}

bool XDesktop::pinged(xcb_window_t client) const
{
    static uint32_t count = 0;
    // A fresh number for each ping, so that a late answer to an earlier one is not taken for this
    // one.
    const uint32_t stamp = ++count;
    xcb_client_message_event_t ping{};
    ping.response_type = XCB_CLIENT_MESSAGE;
    ping.format = 32;
    ping.window = client;
    ping.type = atom("WM_PROTOCOLS");
    ping.data.data32[0] = atom("_NET_WM_PING");
    ping.data.data32[1] = stamp;
    ping.data.data32[2] = client;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    xcb_send_event(connection_, 0, client, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
    xcb_flush(connection_);
    bool answered = false;
    return waitFor([&] {
        // Takes every queued event off the connection and drops those that are not the answer, so
        // no other code can wait for events on it meanwhile.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The high bit marks events sent by a client, as the answer is: 161 & 0x7f is 33,
            // XCB_CLIENT_MESSAGE.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* reply = reinterpret_cast<xcb_client_message_event_t*>(event);
                answered |= reply->data.data32[0] == atom("_NET_WM_PING") && reply->data.data32[1] == stamp;
            }
            free(event);
        }
        return answered;
    });
}

void XDesktop::destroy(xcb_window_t window) const
{
    // The server destroys the window outright; unlike with requestClose(), the program is not
    // asked.
    xcb_destroy_window(connection_, window);
    xcb_flush(connection_);
}

void XDesktop::key(xcb_window_t window, const QString& key) const
{
    // The key goes to whatever has the focus, so the focus must have arrived before it is typed;
    // --sync waits for that.
    xdotool({"windowfocus", "--sync", QString::number(window)});
    xdotool({"key", key});
}

std::unique_ptr<QProcess> startSampleOnDesktop(const TempMachine& machine, const XDesktop& desktop)
{
    const QString disk1 = machine.root() + "/disk1";
    // Drive A: is mapped to a copy under the machine's root, so the run does not work on the
    // shared sample folder.
    copyFolder(SampleDisk1, disk1);
    machine.mapDrive('A', {disk1});
    machine.makeFolder("prefix/drive_c/WINDOWS/SYSTEM", {{"corvrt.dll", "old"}});
    return startSetupOnDisplay(machine, "A:\\", QString(), disk1, desktop.display());
}

} // namespace corvtest
