// The title-bar buttons of each window as a window manager that honours the
// Motif hints draws them: an Xvfb server with icewm, the setup program run
// as a child on the xcb platform through an installation. What icewm draws
// for each hint is learnt from windows this test makes itself (one button
// each, and none); each button's pixels are then looked for in the title
// bar of each of the program's windows, grabbed from the screen, and the
// actions icewm offers for each window are checked to go with its buttons.
#include "tests/support/e2e.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <map>
#include <optional>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

using corvtest::binPath;
using corvtest::TempMachine;

namespace {

// Motif hints: a window's functions and decorations.
struct Motif {
    uint32_t functions, decorations;
};

enum class Button { Menu, Minimize, Maximize, Close };
const char* name(Button b)
{
    switch (b) {
    case Button::Menu: return "control menu";
    case Button::Minimize: return "minimize";
    case Button::Maximize: return "maximize";
    case Button::Close: return "close";
    }
    return "";
}
constexpr Button AllButtons[] = {Button::Menu, Button::Minimize, Button::Maximize, Button::Close};

// Polls `ready` for up to 20 seconds.
template <class F> bool waitFor(F ready)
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

// True when `part` lies in `image` somewhere, pixel for pixel.
bool contains(const QImage& image, const QImage& part)
{
    for (int y = 0; y + part.height() <= image.height(); ++y)
        for (int x = 0; x + part.width() <= image.width(); ++x) {
            bool same = true;
            for (int py = 0; same && py < part.height(); ++py)
                for (int px = 0; same && px < part.width(); ++px)
                    same = image.pixel(x + px, y + py) == part.pixel(px, py);
            if (same)
                return true;
        }
    return false;
}

// The part of `image` that differs from `base` (same size), cut out; null
// when they are the same.
QImage difference(const QImage& image, const QImage& base)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != base.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box.isEmpty() ? QImage() : image.copy(box);
}

// An X server with icewm in its default theme, told to draw the buttons the
// windows' hints speak of (control menu on the left; minimize, maximize,
// close on the right), the control menu as a plain button rather than the
// window's icon (which differs between windows), and no task bar.
class IceDesktop {
public:
    // Empty when it started; else why not.
    QString start()
    {
        for (const char* program : {"Xvfb", "icewm", "xdotool"})
            if (QStandardPaths::findExecutable(program).isEmpty())
                return QString("%1 is not installed (scripts/install-deps.sh installs it)").arg(program);
        QFile prefs(config_.path() + "/prefoverride");
        if (!config_.isValid() || !prefs.open(QIODevice::WriteOnly) ||
            prefs.write("TitleButtonsLeft=\"s\"\nTitleButtonsRight=\"xmi\"\nShowTaskBar=0\nShowMenuButtonIcon=0\n") < 0)
            return "cannot write icewm's settings";
        prefs.close();
        QFile theme(config_.path() + "/theme"); // not whatever theme the machine chose
        if (!theme.open(QIODevice::WriteOnly) || theme.write("Theme=\"default/default.theme\"\n") < 0)
            return "cannot write icewm's settings";
        theme.close();
        xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
        if (!xvfb_.waitForStarted(10000))
            return "Xvfb does not start";
        QByteArray number;
        while (!number.contains('\n') && xvfb_.waitForReadyRead(10000))
            number += xvfb_.readAllStandardOutput();
        if (!number.contains('\n'))
            return "Xvfb names no display: " + QString::fromLocal8Bit(xvfb_.readAllStandardError());
        display_ = ':' + QString::fromLatin1(number.trimmed());
        connection_ = xcb_connect(display_.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(connection_))
            return "cannot connect to " + display_;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        env.insert("ICEWM_PRIVCFG", config_.path());
        icewm_.setProcessEnvironment(env);
        icewm_.start("icewm", {});
        if (!icewm_.waitForStarted(10000))
            return "icewm does not start";
        if (!waitFor([&] { return !cardinals(screen_->root, "_NET_SUPPORTING_WM_CHECK").empty(); }))
            return "icewm does not manage the screen";
        return {};
    }

    ~IceDesktop()
    {
        if (connection_)
            xcb_disconnect(connection_);
        for (QProcess* p : {&icewm_, &xvfb_})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished();
            }
    }

    QString display() const { return display_; }

    xcb_atom_t atom(const char* name) const
    {
        auto* reply = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, strlen(name), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    }

    std::vector<uint32_t> cardinals(xcb_window_t window, const char* name) const
    {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        std::vector<uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            // The value's length is in bytes, whatever the format.
            values.assign(v, v + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        return values;
    }

    // The actions icewm offers for the window, without the _NET_WM_ACTION_
    // prefix: MOVE, CLOSE, MINIMIZE, ...
    QStringList allowedActions(xcb_window_t window) const
    {
        QStringList actions;
        for (uint32_t a : cardinals(window, "_NET_WM_ALLOWED_ACTIONS")) {
            auto* reply = xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, a), nullptr);
            if (reply)
                actions << QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply))
                               .remove("_NET_WM_ACTION_");
            free(reply);
        }
        return actions;
    }

    QString title(xcb_window_t window) const
    {
        auto* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        QString text;
        if (reply)
            text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                     xcb_get_property_value_length(reply));
        free(reply);
        return text;
    }

    // The managed window titled `title`, once it is there.
    xcb_window_t window(const QString& title) const
    {
        xcb_window_t found = 0;
        waitFor([&] {
            for (uint32_t w : cardinals(screen_->root, "_NET_CLIENT_LIST"))
                if (this->title(w) == title)
                    found = w;
            return found != 0;
        });
        return found;
    }

    // A window of this test's own, 300 x 100, with Motif hints; a fixed
    // size unless `resizable` (icewm offers maximize only then).
    xcb_window_t makeWindow(int x, int y, Motif hints, bool resizable)
    {
        const xcb_window_t w = xcb_generate_id(connection_);
        const uint32_t background = 0xc0c0c0;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, screen_->root, x, y, 300, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, &background);
        const xcb_atom_t motif = atom("_MOTIF_WM_HINTS");
        const uint32_t motifHints[5] = {3, hints.functions, hints.decorations, 0, 0};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, motif, motif, 32, 5, motifHints);
        // WM_NORMAL_HINTS: program position, and a minimum and maximum size.
        uint32_t size[18] = {};
        size[0] = 4 | (resizable ? 0 : 16 | 32);
        size[5] = size[7] = 300;
        size[6] = size[8] = 100;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                            32, 18, size);
        xcb_map_window(connection_, w);
        xcb_flush(connection_);
        return w;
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
            if (parent == screen_->root || parent == 0)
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

    // The screen's pixels in `area`.
    QImage grabScreen(QRect area) const
    {
        auto* reply = xcb_get_image_reply(connection_,
                                          xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root,
                                                        area.x(), area.y(), area.width(), area.height(), ~0u),
                                          nullptr);
        if (!reply)
            return {};
        const QImage image =
            QImage(xcb_get_image_data(reply), area.width(), area.height(), QImage::Format_RGB32).copy();
        free(reply);
        return image;
    }

    // The frame above the window's client area, title bar and border, as
    // shown once the window manager has drawn it (two grabs alike).
    QImage titleBar(xcb_window_t window) const
    {
        QImage last, now;
        waitFor([&] {
            auto* at = xcb_translate_coordinates_reply(
                connection_, xcb_translate_coordinates(connection_, window, screen_->root, 0, 0), nullptr);
            const QRect outer = frame(window);
            if (at && outer.isValid() && at->dst_y > outer.y()) {
                last = now;
                now = grabScreen(QRect(outer.x(), outer.y(), outer.width(), at->dst_y - outer.y()));
            }
            free(at);
            QThread::msleep(150);
            return !now.isNull() && now == last;
        });
        return now;
    }

    void destroy(xcb_window_t window) const
    {
        xcb_destroy_window(connection_, window);
        xcb_flush(connection_);
    }

    xcb_window_t activeWindow() const
    {
        const auto v = cardinals(screen_->root, "_NET_ACTIVE_WINDOW");
        return v.empty() ? 0 : v[0];
    }

    // Makes `window` the active one, through the window manager.
    bool activate(xcb_window_t window) const
    {
        xdotool({"windowactivate", QString::number(window)});
        return waitFor([&] { return activeWindow() == window; });
    }

    void xdotool(const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        p.waitForFinished(10000);
    }
    void key(xcb_window_t window, const QString& key) const
    {
        xdotool({"windowfocus", "--sync", QString::number(window)});
        xdotool({"key", key});
    }

private:
    QTemporaryDir config_;
    QProcess xvfb_, icewm_;
    QString display_;
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

// Each button as icewm draws it, in an active and in an inactive title bar.
struct ButtonLooks {
    std::map<Button, std::vector<QImage>> looks;
    QString error; // empty when every button was seen
};

// Learns the buttons from windows of the test's own: the title bar of a
// window with one button less the title bar of one with none.
ButtonLooks learnButtons(IceDesktop& desktop)
{
    constexpr uint32_t Resize = 2, Move = 4, Minimize = 8, Maximize = 16, Close = 32;
    constexpr uint32_t Border = 2, Handles = 4, Title = 8, MenuDecor = 16, MinimizeDecor = 32, MaximizeDecor = 64;
    struct Sample {
        std::optional<Button> button;
        Motif hints;
        bool resizable;
        xcb_window_t window = 0;
        QImage active{}, inactive{};
    };
    std::vector<Sample> samples = {
        {std::nullopt, {Move, Border | Title}, false},
        {Button::Menu, {Move, Border | Title | MenuDecor}, false},
        {Button::Minimize, {Move | Minimize, Border | Title | MinimizeDecor}, false},
        {Button::Close, {Move | Close, Border | Title}, false},
        {std::nullopt, {Move | Resize, Border | Handles | Title}, true},
        {Button::Maximize, {Move | Resize | Maximize, Border | Handles | Title | MaximizeDecor}, true},
    };
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i].window = desktop.makeWindow(700, 10 + 125 * int(i), samples[i].hints, samples[i].resizable);
    ButtonLooks result;
    // Gone when learnt, so that they cover none of the program's windows.
    struct Cleanup {
        IceDesktop& desktop;
        std::vector<Sample>& samples;
        ~Cleanup()
        {
            for (const Sample& s : samples)
                desktop.destroy(s.window);
        }
    } cleanup{desktop, samples};
    // Each sample inactive (the last one, then the one before it, active),
    // then active once icewm has drawn it so.
    if (!desktop.activate(samples.back().window))
        return {{}, "icewm does not activate a window of the test's own"};
    for (Sample& sample : samples) {
        sample.inactive = desktop.titleBar(sample.window);
        if (!desktop.activate(sample.window) || !waitFor([&] {
                sample.active = desktop.titleBar(sample.window);
                return sample.active != sample.inactive;
            }))
            return {{}, "icewm does not show a window of the test's own as active"};
    }
    // A button's look: in its own sample's title bar and in no other.
    for (const Sample& sample : samples) {
        if (!sample.button)
            continue;
        const Sample& bare = samples[sample.resizable ? 4 : 0];
        for (QImage Sample::*state : {&Sample::active, &Sample::inactive}) {
            const QImage look =
                (sample.*state).size() == (bare.*state).size() ? difference(sample.*state, bare.*state) : QImage();
            const bool elsewhere = std::any_of(samples.begin(), samples.end(), [&](const Sample& other) {
                return &other != &sample && contains(other.*state, look);
            });
            if (look.isNull() || elsewhere) {
                result.error = QString("icewm draws no %1 button of its own for its hint").arg(name(*sample.button));
                return result;
            }
            result.looks[*sample.button].push_back(look);
        }
    }
    return result;
}

class TitleBarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        desktop_ = new IceDesktop;
        skipReason_ = desktop_->start();
        if (skipReason_.isEmpty())
            buttons_ = learnButtons(*desktop_);
    }
    static void TearDownTestSuite()
    {
        delete desktop_;
        desktop_ = nullptr;
    }
    void SetUp() override
    {
        if (!skipReason_.isEmpty())
            GTEST_SKIP() << "no X server with icewm: " << skipReason_.toStdString();
        ASSERT_TRUE(buttons_.error.isEmpty()) << buttons_.error.toStdString();
    }
    void TearDown() override
    {
        if (setup_.state() != QProcess::NotRunning) {
            setup_.kill();
            setup_.waitForFinished();
        }
    }

    // The sample's first disk in drive A:, a file already at the
    // destination (so the overwrite window comes), corv_ins started on it.
    void startSetup()
    {
        const QString disk1 = machine_.root() + "/disk1";
        QDir().mkpath(disk1);
        for (const QFileInfo& entry : QDir(QString(CORV_EXAMPLES_DIR) + "/disk1").entryInfoList(QDir::Files))
            QFile::copy(entry.filePath(), disk1 + '/' + entry.fileName());
        machine_.mapDrive('A', {disk1});
        machine_.makeFolder("prefix/drive_c/WINDOWS/SYSTEM", {{"corvrt.dll", "old"}});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CORVANE_PREFIX", machine_.prefix());
        env.insert("CORVANE_LOG", machine_.root() + "/setup.log");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", desktop_->display());
        env.remove("CORVANE_DRIVER");
        setup_.setProcessEnvironment(env);
        setup_.setWorkingDirectory(disk1);
        setup_.start(binPath("corv_ins"), {"A:\\"});
        ASSERT_TRUE(setup_.waitForStarted());
    }

    QString log() const
    {
        QFile file(machine_.root() + "/setup.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The window titled `title`, its title bar with exactly the buttons
    // `shown` of the four; the window, or 0 when it does not come.
    xcb_window_t expectButtons(const QString& title, std::initializer_list<Button> shown)
    {
        const xcb_window_t w = desktop_->window(title);
        EXPECT_NE(w, 0u) << "no window " << title.toStdString() << "; log:\n" << log().toStdString();
        if (!w)
            return 0;
        QImage bar;
        const auto has = [&](Button b) {
            for (const QImage& look : buttons_.looks.at(b))
                if (contains(bar, look))
                    return true;
            return false;
        };
        const auto wanted = [&](Button b) { return std::find(shown.begin(), shown.end(), b) != shown.end(); };
        // A button, or icewm's list of actions, may come a moment after the
        // title bar itself.
        QStringList actions;
        waitFor([&] {
            bar = desktop_->titleBar(w);
            actions = desktop_->allowedActions(w);
            return actions.contains("MOVE") && std::all_of(std::begin(AllButtons), std::end(AllButtons),
                                                           [&](Button b) { return !wanted(b) || has(b); });
        });
        EXPECT_FALSE(bar.isNull()) << title.toStdString() << ": no title bar on the screen";
        if (bar.isNull())
            return 0;
        const QString shots = qEnvironmentVariable("CORV_TITLEBAR_SHOTS");
        if (!shots.isEmpty())
            bar.save(shots + '/' + QString::number(w) + ".png");
        for (Button b : AllButtons)
            EXPECT_EQ(has(b), wanted(b)) << title.toStdString() << ": the " << name(b) << " button";
        // The actions go with the buttons: neither a close nor a minimize
        // request through icewm is offered where the button is missing.
        EXPECT_TRUE(actions.contains("MOVE")) << title.toStdString() << ": " << actions.join(' ').toStdString();
        EXPECT_EQ(actions.contains("CLOSE"), wanted(Button::Close))
            << title.toStdString() << ": " << actions.join(' ').toStdString();
        EXPECT_EQ(actions.contains("MINIMIZE"), wanted(Button::Minimize))
            << title.toStdString() << ": " << actions.join(' ').toStdString();
        for (const char* refused : {"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"})
            EXPECT_FALSE(actions.contains(refused)) << title.toStdString() << ": " << actions.join(' ').toStdString();
        return w;
    }

    static inline IceDesktop* desktop_ = nullptr;
    static inline QString skipReason_;
    static inline ButtonLooks buttons_;
    TempMachine machine_;
    QProcess setup_;
};

TEST_F(TitleBarTest, EachWindowHasTheButtonsOfItsLayoutThroughAnInstallation)
{
    startSetup();
    // The disclaimer, a Yes/No box (type 20): no close button.
    const xcb_window_t disclaimer = expectButtons("QUOL Disclaimer", {Button::Menu});
    ASSERT_NE(disclaimer, 0u);
    desktop_->key(disclaimer, "y");

    const xcb_window_t readme = expectButtons("IMPORTANT NOTES YOU MUST RAED! FROM: READ_ME.TXT", {});
    ASSERT_NE(readme, 0u);
    desktop_->key(readme, "Return");

    ASSERT_NE(expectButtons("Corvane File Manager and Calendar - Setup", {}), 0u);
    const xcb_window_t install = expectButtons("Install", {Button::Menu, Button::Minimize, Button::Close});
    ASSERT_NE(install, 0u);

    // The cancel question, a Yes/No box (type 292): no close button.
    desktop_->key(install, "Escape");
    const xcb_window_t cancel = expectButtons("CANCEL???", {Button::Menu});
    ASSERT_NE(cancel, 0u);
    desktop_->key(cancel, "n");
    ASSERT_TRUE(waitFor([&] { return log().contains("msgbox answered: title \"CANCEL???\", answer 7"); }));

    desktop_->key(install, "Return");
    const xcb_window_t warn = expectButtons("Overwrite Warning!", {});
    ASSERT_NE(warn, 0u);
    desktop_->key(warn, "n");

    // The disk prompt, an information box with OK (type 64): it can be closed.
    ASSERT_NE(expectButtons("Another disk required!", {Button::Menu, Button::Close}), 0u);
}

} // namespace
