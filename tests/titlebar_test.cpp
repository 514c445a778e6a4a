// The title-bar buttons of each window as a window manager that honours the
// Motif hints draws them: an Xvfb server with icewm, the setup program run
// as a child on the xcb platform through an installation. What icewm draws
// for each hint is learnt from windows this test makes itself (one button
// each, and none); each button's pixels are then looked for in the title
// bar of each of the program's windows, grabbed from the screen, and the
// actions icewm offers for each window are checked to go with its buttons.
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/xdesktop.h"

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
using corvtest::XDesktop;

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

// icewm in its default theme, told to draw the buttons the windows' hints
// speak of (control menu on the left; minimize, maximize, close on the
// right), the control menu as a plain button rather than the window's icon
// (which differs between windows), and no task bar.
const corvtest::XDisplay::Icewm IcewmSettings{
    "TitleButtonsLeft=\"s\"\nTitleButtonsRight=\"xmi\"\nShowTaskBar=0\nShowMenuButtonIcon=0\n",
    "Theme=\"default/default.theme\"\n"};

// A window of this test's own, 300 x 100, with Motif hints; a fixed size
// unless `resizable` (icewm offers maximize only then).
xcb_window_t makeWindow(const XDesktop& desktop, int x, int y, Motif hints, bool resizable)
{
    xcb_connection_t* c = desktop.connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t background = 0xc0c0c0;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, x, y, 300, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    const xcb_atom_t motif = desktop.atom("_MOTIF_WM_HINTS");
    const uint32_t motifHints[5] = {3, hints.functions, hints.decorations, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, motif, motif, 32, 5, motifHints);
    // WM_NORMAL_HINTS: program position, and a minimum and maximum size.
    uint32_t size[18] = {};
    size[0] = 4 | (resizable ? 0 : 16 | 32);
    size[5] = size[7] = 300;
    size[6] = size[8] = 100;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, size);
    xcb_map_window(c, w);
    xcb_flush(c);
    return w;
}

// The frame above the window's client area, title bar and border, as shown
// once the window manager has drawn it (two grabs alike).
QImage titleBar(const XDesktop& desktop, xcb_window_t window)
{
    QImage last, now;
    XDesktop::waitFor([&] {
        const QRect client = desktop.clientOnScreen(window);
        const QRect outer = desktop.frame(window);
        if (client.isValid() && outer.isValid() && client.y() > outer.y()) {
            last = now;
            now = desktop.grabScreen(QRect(outer.x(), outer.y(), outer.width(), client.y() - outer.y()));
        }
        QThread::msleep(150);
        return !now.isNull() && now == last;
    });
    return now;
}

// Each button as icewm draws it, in an active and in an inactive title bar.
struct ButtonLooks {
    std::map<Button, std::vector<QImage>> looks;
    QString error; // empty when every button was seen
};

// Learns the buttons from windows of the test's own: the title bar of a
// window with one button less the title bar of one with none.
ButtonLooks learnButtons(XDesktop& desktop)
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
        samples[i].window = makeWindow(desktop, 700, 10 + 125 * int(i), samples[i].hints, samples[i].resizable);
    ButtonLooks result;
    // Gone when learnt, so that they cover none of the program's windows.
    struct Cleanup {
        XDesktop& desktop;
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
        sample.inactive = titleBar(desktop, sample.window);
        if (!desktop.activate(sample.window) || !XDesktop::waitFor([&] {
                sample.active = titleBar(desktop, sample.window);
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
        desktop_ = new XDesktop(IcewmSettings);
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
        if (setup_ && setup_->state() != QProcess::NotRunning) {
            setup_->kill();
            setup_->waitForFinished();
        }
    }

    void startSetup()
    {
        setup_ = corvtest::startSampleOnDesktop(machine_, *desktop_);
        ASSERT_NE(setup_->error(), QProcess::FailedToStart);
    }

    QString log() const { return QString::fromUtf8(corvtest::readFile(corvtest::setupLogPath(machine_))); }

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
        XDesktop::waitFor([&] {
            bar = titleBar(*desktop_, w);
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
        // The start-up window alone may be minimized without a button: it
        // goes down with the install window when the program asks.
        const bool minimizedWithOthers = title == "Corvane File Manager and Calendar - Setup";
        EXPECT_EQ(actions.contains("MINIMIZE"), wanted(Button::Minimize) || minimizedWithOthers)
            << title.toStdString() << ": " << actions.join(' ').toStdString();
        for (const char* refused : {"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"})
            EXPECT_FALSE(actions.contains(refused)) << title.toStdString() << ": " << actions.join(' ').toStdString();
        return w;
    }

    static inline XDesktop* desktop_ = nullptr;
    static inline QString skipReason_;
    static inline ButtonLooks buttons_;
    TempMachine machine_;
    std::unique_ptr<QProcess> setup_;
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
    ASSERT_TRUE(XDesktop::waitFor([&] { return log().contains("msgbox answered: title \"CANCEL???\", answer 7"); }));

    desktop_->key(install, "Return");
    const xcb_window_t warn = expectButtons("Overwrite Warning!", {});
    ASSERT_NE(warn, 0u);
    desktop_->key(warn, "n");

    // The disk prompt, an information box with OK (type 64): it can be closed.
    ASSERT_NE(expectButtons("Another disk required!", {Button::Menu, Button::Close}), 0u);
}

} // namespace
