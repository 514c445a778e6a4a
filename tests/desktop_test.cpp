// The windows on a real X11 desktop: an Xvfb server with the openbox window
// manager, the setup program run as a child on the xcb platform and acted on
// through the window manager (minimize and close requests, keys). What the
// window manager sees is read over XCB: the Motif hints, the window type,
// the owner of each modal window, the window state and the frame.
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/qtprint.h"
#include "tests/support/xdisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <algorithm>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

using corvtest::binPath;
using corvtest::TempMachine;

namespace {

// Motif hint bits, as the window manager reads them.
constexpr uint32_t Functions = 1, Decorations = 2;
constexpr uint32_t FuncMove = 4, FuncMinimize = 8, FuncMaximize = 16, FuncClose = 32;
constexpr uint32_t DecorBorder = 2, DecorTitle = 8, DecorMenu = 16, DecorMinimize = 32, DecorMaximize = 64;

struct MotifHints {
    uint32_t flags = 0, functions = 0, decorations = 0;
    bool operator==(const MotifHints&) const = default;
};
std::ostream& operator<<(std::ostream& os, const MotifHints& h)
{
    return os << "{flags " << h.flags << ", functions " << h.functions << ", decorations " << h.decorations << '}';
}

// An X server with a window manager, for the tests of this file.
class Desktop {
public:
    // Empty when it started; else why not.
    QString start()
    {
        if (!x_.ready())
            return x_.reason();
        connection_ = xcb_connect(display().toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(connection_))
            return "cannot connect to " + display();
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        if (!waitFor([&] { return !cardinals(root_, "_NET_SUPPORTING_WM_CHECK").empty(); }))
            return "openbox does not manage the screen";
        return {};
    }

    ~Desktop()
    {
        if (connection_)
            xcb_disconnect(connection_);
    }

    QString display() const { return x_.display(); }

    xcb_atom_t atom(const char* name) const
    {
        auto* reply = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, strlen(name), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    }

    QString atomName(xcb_atom_t a) const
    {
        auto* reply = xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, a), nullptr);
        if (!reply)
            return {};
        const QString name = QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        free(reply);
        return name;
    }

    QByteArray property(xcb_window_t window, const char* name) const
    {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        if (!reply)
            return {};
        // The value's length is in bytes already, whatever the format.
        const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        free(reply);
        return bytes;
    }

    std::vector<uint32_t> cardinals(xcb_window_t window, const char* name) const
    {
        const QByteArray bytes = property(window, name);
        std::vector<uint32_t> values(bytes.size() / 4);
        if (!values.empty())
            memcpy(values.data(), bytes.constData(), values.size() * 4);
        return values;
    }

    QString title(xcb_window_t window) const { return QString::fromUtf8(property(window, "_NET_WM_NAME")); }

    // The managed window titled `title`, once it is there.
    xcb_window_t window(const QString& title) const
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

    MotifHints motifHints(xcb_window_t window) const
    {
        const auto v = cardinals(window, "_MOTIF_WM_HINTS");
        return v.size() >= 3 ? MotifHints{v[0], v[1], v[2]} : MotifHints{};
    }

    QString windowType(xcb_window_t window) const
    {
        const auto v = cardinals(window, "_NET_WM_WINDOW_TYPE");
        return v.empty() ? QString() : atomName(v[0]);
    }

    xcb_window_t owner(xcb_window_t window) const
    {
        const auto v = cardinals(window, "WM_TRANSIENT_FOR");
        return v.empty() ? 0 : v[0];
    }

    // 1 normal, 3 minimized (iconic).
    int state(xcb_window_t window) const
    {
        const auto v = cardinals(window, "WM_STATE");
        return v.empty() ? 0 : int(v[0]);
    }

    // The window with the window manager's frame, on the screen.
    QRect frame(xcb_window_t window) const
    {
        xcb_window_t top = window;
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
        const QRect rect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
        free(g);
        return rect;
    }

    // The pixels of a window (root: the screen as shown), in its coordinates.
    QImage grab(xcb_window_t window, QRect area) const
    {
        auto* reply = xcb_get_image_reply(connection_,
                                          xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, area.x(),
                                                        area.y(), area.width(), area.height(), ~0u),
                                          nullptr);
        if (!reply)
            return {};
        const QImage image = QImage(xcb_get_image_data(reply), area.width(), area.height(), QImage::Format_RGB32).copy();
        free(reply);
        return image;
    }
    QImage grabScreen(QRect area) const { return grab(root_, area); }

    // The window's client area as it lies on the screen.
    QRect clientOnScreen(xcb_window_t window) const
    {
        auto* at = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
        auto* g = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        QRect rect;
        if (at && g)
            rect = QRect(at->dst_x, at->dst_y, g->width, g->height);
        free(at);
        free(g);
        return rect;
    }

    // The actions the window manager offers for the window (without the
    // _NET_WM_ACTION_ prefix): MINIMIZE, MAXIMIZE_HORZ, CLOSE, RESIZE, ...
    QStringList allowedActions(xcb_window_t window) const
    {
        QStringList actions;
        for (uint32_t a : cardinals(window, "_NET_WM_ALLOWED_ACTIONS"))
            actions << atomName(a).remove("_NET_WM_ACTION_");
        return actions;
    }

    // Asks the window manager to close the window, as its close button does.
    void requestClose(xcb_window_t window) const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_CLOSE_WINDOW");
        event.data.data32[1] = 2; // from a pager or the user's action
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    // Asks the window manager to maximize the window, as its maximize
    // button does.
    void requestMaximize(xcb_window_t window) const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_WM_STATE");
        event.data.data32[0] = 1; // add
        event.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
        event.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        event.data.data32[3] = 2;
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    QStringList states(xcb_window_t window) const
    {
        QStringList names;
        for (uint32_t a : cardinals(window, "_NET_WM_STATE"))
            names << atomName(a);
        return names;
    }

    // xdotool on this display: keys through the keyboard, window actions
    // through the window manager.
    void xdotool(const QStringList& args) const { x_.xdotool(args); }
    void key(xcb_window_t window, const QString& key) const
    {
        xdotool({"windowfocus", "--sync", QString::number(window)});
        xdotool({"key", key});
    }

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

    // Lets the window manager and the program act on a request that must
    // change nothing; what is checked afterwards is the state, not the time.
    static void settle() { QThread::msleep(1000); }

private:
    corvtest::XDisplay x_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

class DesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        desktop_ = new Desktop;
        skipReason_ = desktop_->start();
    }
    static void TearDownTestSuite()
    {
        delete desktop_;
        desktop_ = nullptr;
    }
    void SetUp() override
    {
        if (!skipReason_.isEmpty())
            GTEST_SKIP() << "no X server with a window manager: " << skipReason_.toStdString();
    }
    void TearDown() override
    {
        if (setup_ && setup_->state() != QProcess::NotRunning) {
            setup_->kill();
            setup_->waitForFinished();
        }
    }

    // The sample's first disk in drive A:, a file already at the
    // destination (so the overwrite window comes), corv_ins started on it.
    void startSetup()
    {
        const QString disk1 = machine_.root() + "/disk1";
        corvtest::copyFolder(corvtest::SampleDisk1, disk1);
        machine_.mapDrive('A', {disk1});
        machine_.makeFolder("prefix/drive_c/WINDOWS/SYSTEM", {{"corvrt.dll", "old"}});
        corvtest::ProgramOptions options;
        QProcessEnvironment& env = options.environment;
        env.insert("CORVANE_PREFIX", machine_.prefix());
        env.insert("CORVANE_LOG", machine_.root() + "/setup.log");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", desktop_->display());
        env.remove("CORVANE_DRIVER");
        options.workingDir = disk1;
        setup_ = corvtest::startProgram(binPath("corv_ins"), {"A:\\"}, options);
        ASSERT_NE(setup_->error(), QProcess::FailedToStart);
    }

    QString log() const
    {
        QFile file(machine_.root() + "/setup.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The window's client area on the screen, as shown: the light grey
    // background of the classic style at `points` (client coordinates), not
    // the black of a window never drawn on the screen.
    void expectDrawnOnScreen(xcb_window_t window, const QString& title, const std::vector<QPoint>& points)
    {
        const QRect client = desktop_->clientOnScreen(window);
        ASSERT_FALSE(client.isEmpty()) << title.toStdString();
        std::vector<QColor> seen;
        Desktop::waitFor([&] {
            const QImage screen = desktop_->grabScreen(client);
            seen.clear();
            for (const QPoint& p : points)
                seen.push_back(QColor(screen.pixel(p)));
            return std::all_of(seen.begin(), seen.end(), [](const QColor& c) { return c == QColor(192, 192, 192); });
        });
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(seen[i].name().toStdString(), "#c0c0c0")
                << title.toStdString() << " on the screen at " << points[i].x() << ',' << points[i].y();
    }

    // No window here can be resized or maximized; the window manager offers
    // neither (it reads the fixed size and the Motif functions).
    void expectFixedSize(xcb_window_t window, const QString& title)
    {
        const QStringList actions = desktop_->allowedActions(window);
        EXPECT_FALSE(actions.isEmpty()) << title.toStdString();
        for (const char* refused : {"RESIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT"})
            EXPECT_FALSE(actions.contains(refused)) << title.toStdString() << ": " << actions.join(' ').toStdString();
    }

    // The window titled `title` with the properties given.
    xcb_window_t expectWindow(const QString& title, const QString& type, const MotifHints& hints)
    {
        const xcb_window_t w = desktop_->window(title);
        EXPECT_NE(w, 0u) << "no window " << title.toStdString() << "; log:\n" << log().toStdString();
        if (!w)
            return 0;
        EXPECT_EQ(desktop_->windowType(w), type) << title.toStdString();
        EXPECT_EQ(desktop_->motifHints(w), hints) << title.toStdString();
        return w;
    }

    static inline Desktop* desktop_ = nullptr;
    static inline QString skipReason_;
    TempMachine machine_;
    std::unique_ptr<QProcess> setup_;
};

const MotifHints NoButtons{Functions | Decorations, FuncMove, DecorBorder | DecorTitle};
const MotifHints InstallButtons{Functions | Decorations, FuncMove | FuncMinimize | FuncClose,
                                DecorBorder | DecorTitle | DecorMenu | DecorMinimize};
const MotifHints BoxWithClose{Functions | Decorations, FuncMove | FuncClose, DecorBorder | DecorTitle | DecorMenu};
const MotifHints BoxWithoutClose{Functions | Decorations, FuncMove, DecorBorder | DecorTitle | DecorMenu};
const QString Dialog = "_NET_WM_WINDOW_TYPE_DIALOG";
const QString Normal = "_NET_WM_WINDOW_TYPE_NORMAL";

TEST_F(DesktopTest, TheDisclaimerStaysUpAfterCloseRequestsAndStillAnswersNo)
{
    startSetup();
    const xcb_window_t box = expectWindow(corvtest::DisclaimerTitle, Dialog, BoxWithoutClose);
    ASSERT_NE(box, 0u);
    EXPECT_NE(desktop_->owner(box), 0u) << "a box has an owner";

    desktop_->requestClose(box);
    desktop_->key(box, "alt+F4");
    Desktop::settle();
    EXPECT_EQ(setup_->state(), QProcess::Running);
    EXPECT_EQ(desktop_->window(corvtest::DisclaimerTitle), box);
    EXPECT_FALSE(log().contains("msgbox answered: title \"QUOL Disclaimer\"")) << log().toStdString();

    desktop_->key(box, "n");
    ASSERT_TRUE(setup_->waitForFinished(20000));
    EXPECT_TRUE(log().contains("msgbox answered: title \"QUOL Disclaimer\", answer 7")) << log().toStdString();
}

TEST_F(DesktopTest, EachWindowAsTheWindowManagerSeesItThroughAnInstallation)
{
    startSetup();
    // The disclaimer: a close request changes nothing, Yes goes on.
    const xcb_window_t disclaimer = expectWindow(corvtest::DisclaimerTitle, Dialog, BoxWithoutClose);
    ASSERT_NE(disclaimer, 0u);
    desktop_->requestClose(disclaimer);
    Desktop::settle();
    ASSERT_EQ(desktop_->window(corvtest::DisclaimerTitle), disclaimer);
    desktop_->key(disclaimer, "y");

    const xcb_window_t readme = expectWindow("IMPORTANT NOTES YOU MUST RAED! FROM: READ_ME.TXT", Dialog, NoButtons);
    ASSERT_NE(readme, 0u);
    EXPECT_NE(desktop_->owner(readme), 0u);
    expectFixedSize(readme, "readme");
    desktop_->key(readme, "Return");

    // The start-up window behind the install window, which it owns.
    const xcb_window_t wait = expectWindow("Corvane File Manager and Calendar - Setup", Normal, NoButtons);
    const xcb_window_t install = expectWindow("Install", Dialog, InstallButtons);
    ASSERT_NE(wait, 0u);
    ASSERT_NE(install, 0u);
    EXPECT_EQ(desktop_->owner(install), wait);
    EXPECT_EQ(desktop_->owner(wait), 0u);

    // 619 x 480 outside, title bar and frame included, and centred.
    ASSERT_TRUE(Desktop::waitFor([&] { return desktop_->frame(wait).size() == QSize(619, 480); }))
        << "frame " << desktop_->frame(wait).width() << 'x' << desktop_->frame(wait).height();
    EXPECT_EQ(desktop_->frame(wait).topLeft(), QPoint((1024 - 619) / 2, (768 - 480) / 2));
    // The title bar is the window manager's: above the client area, not the picture.
    const QImage startup = desktop_->grabScreen(desktop_->frame(wait));
    const QRect waitFrame = desktop_->frame(wait);
    EXPECT_NE(startup.pixel(waitFrame.width() / 2, 1), startup.pixel(waitFrame.width() / 2, 40));

    // The install window, shown over the start-up window, is drawn on the
    // screen: its background, the group list and the space between them.
    expectDrawnOnScreen(install, "Install", {{30, 10}, {240, 68}, {250, 160}, {470, 100}, {10, 180}});
    expectFixedSize(wait, "Wait");
    expectFixedSize(install, "Install");
    // openbox draws a maximize button all the same; pressed, it changes nothing.
    const QRect installFrame = desktop_->frame(install);
    desktop_->requestMaximize(install);
    Desktop::settle();
    EXPECT_EQ(desktop_->frame(install), installFrame);
    EXPECT_FALSE(desktop_->states(install).contains("_NET_WM_STATE_MAXIMIZED_HORZ"))
        << desktop_->states(install).join(' ').toStdString();

    // List1 light grey; Start, the default button, with the heavier black
    // frame that Cancel lacks (install window coordinates, pixels).
    const QImage client = desktop_->grab(install, {0, 0, 483, 192});
    EXPECT_EQ(QColor(client.pixel(150 + 100, 120 + 40)), QColor(192, 192, 192));
    EXPECT_EQ(QColor(client.pixel(378, 120 + 12)), QColor(Qt::black)) << "Start's outer frame";
    EXPECT_EQ(QColor(client.pixel(378 + 48, 120)), QColor(Qt::black)) << "Start's outer frame";
    EXPECT_NE(QColor(client.pixel(378, 162 + 12)), QColor(Qt::black)) << "Cancel is no default button";

    // Minimizing the install window through the window manager takes the
    // start-up window with it; restoring it brings both back.
    desktop_->xdotool({"windowminimize", QString::number(install)});
    EXPECT_TRUE(Desktop::waitFor([&] { return desktop_->state(install) == 3 && desktop_->state(wait) == 3; }));
    desktop_->xdotool({"windowactivate", QString::number(install)});
    EXPECT_TRUE(Desktop::waitFor([&] { return desktop_->state(install) == 1 && desktop_->state(wait) == 1; }));

    // The cancel question: No is the answer to a close request's absence.
    desktop_->key(install, "Escape");
    const xcb_window_t cancel = expectWindow(corvtest::CancelTitle, Dialog, BoxWithoutClose);
    ASSERT_NE(cancel, 0u);
    EXPECT_EQ(desktop_->owner(cancel), install);
    // A box over the install window is drawn on the screen, to its corners.
    const QSize box = desktop_->clientOnScreen(cancel).size();
    expectDrawnOnScreen(cancel, "CANCEL???",
                        {{4, 4}, {box.width() - 5, 4}, {4, box.height() - 5}, {box.width() - 5, box.height() - 5}});
    expectFixedSize(cancel, "CANCEL???");
    desktop_->key(cancel, "n");
    ASSERT_TRUE(Desktop::waitFor([&] { return log().contains("msgbox answered: title \"CANCEL???\", answer 7"); }));

    // Start: the system file is there already, so the overwrite window asks.
    desktop_->key(install, "Return");
    const xcb_window_t warn = expectWindow("Overwrite Warning!", Dialog, NoButtons);
    ASSERT_NE(warn, 0u);
    EXPECT_EQ(desktop_->owner(warn), install);
    desktop_->xdotool({"windowminimize", QString::number(warn)});
    Desktop::settle();
    EXPECT_TRUE(Desktop::waitFor([&] { return desktop_->state(warn) == 1 && desktop_->state(install) == 1; }))
        << "the overwrite window stays up, and the install window with it";
    desktop_->key(warn, "n");
    ASSERT_TRUE(Desktop::waitFor([&] { return log().contains("window hidden: Warn"); })) << log().toStdString();

    // The disk prompt, an information box with OK: it can be closed.
    const xcb_window_t prompt = expectWindow("Another disk required!", Dialog, BoxWithClose);
    ASSERT_NE(prompt, 0u);
    EXPECT_EQ(desktop_->owner(prompt), install);
}

} // namespace
