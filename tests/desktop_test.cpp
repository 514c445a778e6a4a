// The windows on a real X11 desktop: an Xvfb server with a window manager
// (each test runs under openbox, icewm and fluxbox, named in its case), the
// setup program run as a child on the xcb platform and acted on
// through the window manager (minimize and close requests, keys). What the
// window manager sees is read over XCB: the Motif hints, the window type,
// the owner of each modal window, the window state and the frame.
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/qtprint.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"
#include "tests/support/xdesktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

using corvtest::binPath;
using corvtest::TempMachine;
using corvtest::XDesktop;
using corvtest::XDisplay;
using corvtest::waitUntil;
using namespace std::chrono_literals;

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

MotifHints motifHints(const XDesktop& desktop, xcb_window_t window)
{
    const auto v = desktop.cardinals(window, "_MOTIF_WM_HINTS");
    return v.size() >= 3 ? MotifHints{v[0], v[1], v[2]} : MotifHints{};
}

QString windowType(const XDesktop& desktop, xcb_window_t window)
{
    const auto v = desktop.cardinals(window, "_NET_WM_WINDOW_TYPE");
    return v.empty() ? QString() : desktop.atomName(v[0]);
}

class DesktopTest : public ::testing::TestWithParam<XDisplay::Manager> {
protected:
    void SetUp() override
    {
        desktop_ = std::make_unique<XDesktop>(GetParam());
        if (const QString reason = desktop_->start(); !reason.isEmpty())
            GTEST_SKIP() << "no X server with " << GetParam() << ": " << reason.toStdString();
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

    // The window's client area on the screen, as shown: the light grey
    // background of the classic style at `points` (client coordinates), not
    // the black of a window never drawn on the screen.
    void expectDrawnOnScreen(xcb_window_t window, const QString& title, const std::vector<QPoint>& points)
    {
        const QRect client = desktop_->clientOnScreen(window);
        ASSERT_FALSE(client.isEmpty()) << title.toStdString();
        std::vector<QColor> seen;
        XDesktop::waitFor([&] {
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
        EXPECT_EQ(windowType(*desktop_, w), type) << title.toStdString();
        EXPECT_EQ(motifHints(*desktop_, w), hints) << title.toStdString();
        return w;
    }

    bool under(XDisplay::Manager manager) const { return GetParam() == manager; }

    std::unique_ptr<XDesktop> desktop_;
    TempMachine machine_;
    std::unique_ptr<QProcess> setup_;
};

const MotifHints NoButtons{Functions | Decorations, FuncMove, DecorBorder | DecorTitle};
// The start-up window can be minimized (with the install window) but shows no button for it.
const MotifHints StartupHints{Functions | Decorations, FuncMove | FuncMinimize, DecorBorder | DecorTitle};
const MotifHints InstallButtons{Functions | Decorations, FuncMove | FuncMinimize | FuncClose,
                                DecorBorder | DecorTitle | DecorMenu | DecorMinimize};
const MotifHints BoxWithClose{Functions | Decorations, FuncMove | FuncClose, DecorBorder | DecorTitle | DecorMenu};
const MotifHints BoxWithoutClose{Functions | Decorations, FuncMove, DecorBorder | DecorTitle | DecorMenu};
const QString Dialog = "_NET_WM_WINDOW_TYPE_DIALOG";
const QString Normal = "_NET_WM_WINDOW_TYPE_NORMAL";

TEST_P(DesktopTest, TheDisclaimerStaysUpAfterCloseRequestsAndStillAnswersNo)
{
    startSetup();
    const xcb_window_t box = expectWindow(corvtest::DisclaimerTitle, Dialog, BoxWithoutClose);
    ASSERT_NE(box, 0u);
    EXPECT_NE(desktop_->owner(box), 0u) << "a box has an owner";

    desktop_->requestClose(box);
    desktop_->key(box, "alt+F4");
    ASSERT_TRUE(desktop_->sync(box));
    EXPECT_EQ(setup_->state(), QProcess::Running);
    EXPECT_EQ(desktop_->window(corvtest::DisclaimerTitle), box);
    EXPECT_FALSE(log().contains("msgbox answered: title \"QUOL Disclaimer\"")) << log().toStdString();

    desktop_->key(box, "n");
    ASSERT_TRUE(setup_->waitForFinished(20000));
    EXPECT_TRUE(log().contains("msgbox answered: title \"QUOL Disclaimer\", answer 7")) << log().toStdString();
}

TEST_P(DesktopTest, EachWindowAsTheWindowManagerSeesItThroughAnInstallation)
{
    startSetup();
    // The disclaimer: a close request changes nothing, Yes goes on.
    const xcb_window_t disclaimer = expectWindow(corvtest::DisclaimerTitle, Dialog, BoxWithoutClose);
    ASSERT_NE(disclaimer, 0u);
    desktop_->requestClose(disclaimer);
    ASSERT_TRUE(desktop_->sync(disclaimer));
    ASSERT_EQ(desktop_->window(corvtest::DisclaimerTitle), disclaimer);
    desktop_->key(disclaimer, "y");

    const xcb_window_t readme = expectWindow("IMPORTANT NOTES YOU MUST RAED! FROM: READ_ME.TXT", Dialog, NoButtons);
    ASSERT_NE(readme, 0u);
    // Centred by its real outer frame, to within one pixel.
    const auto offCentre = [&] {
        const QRect f = desktop_->frame(readme);
        return std::max(std::abs(f.x() + f.width() / 2 - 1024 / 2), std::abs(f.y() + f.height() / 2 - 768 / 2));
    };
    EXPECT_TRUE(waitUntil([&] { return offCentre() <= 1; }, 5s, "the readme window centred"))
        << "frame at " << desktop_->frame(readme).x() << ',' << desktop_->frame(readme).y() << ", "
        << desktop_->frame(readme).width() << 'x' << desktop_->frame(readme).height();
    EXPECT_NE(desktop_->owner(readme), 0u);
    expectFixedSize(readme, "readme");
    desktop_->key(readme, "Return");

    // The start-up window behind the install window, which it owns.
    const xcb_window_t wait = expectWindow("Corvane File Manager and Calendar - Setup", Normal, StartupHints);
    const xcb_window_t install = expectWindow("Install", Dialog, InstallButtons);
    ASSERT_NE(wait, 0u);
    ASSERT_NE(install, 0u);
    // The install window is owned by the program as a whole, not by the
    // start-up window: window managers minimize a window with those it
    // owns, and the start-up window is never minimized alone.
    EXPECT_NE(desktop_->owner(install), wait);
    EXPECT_NE(desktop_->owner(install), 0u);
    EXPECT_EQ(desktop_->owner(wait), 0u);

    // 619 x 480 outside, title bar and frame included, and centred: the
    // window manager may frame it first and place it after.
    const QRect centred(QPoint((1024 - 619) / 2, (768 - 480) / 2), QSize(619, 480));
    EXPECT_TRUE(waitUntil([&] { return desktop_->frame(wait) == centred; }, 20s, "the start-up window centred"))
        << "frame at " << desktop_->frame(wait).x() << ',' << desktop_->frame(wait).y() << ", "
        << desktop_->frame(wait).width() << 'x' << desktop_->frame(wait).height();
    // The title bar is the window manager's: above the client area, not the picture.
    const QImage startup = desktop_->grabScreen(desktop_->frame(wait));
    const QRect waitFrame = desktop_->frame(wait);
    EXPECT_NE(startup.pixel(waitFrame.width() / 2, 1), startup.pixel(waitFrame.width() / 2, 40));

    // The install window, shown over the start-up window, is drawn on the
    // screen: its background, the group list and the space between them.
    expectDrawnOnScreen(install, "Install", {{30, 10}, {240, 68}, {250, 160}, {470, 100}, {10, 180}});
    expectFixedSize(wait, "Wait");
    expectFixedSize(install, "Install");
    // openbox draws a maximize button all the same; pressed, it changes
    // nothing. fluxbox maximizes the window, and the program takes it back.
    const QRect installFrame = desktop_->frame(install);
    desktop_->requestMaximize(install);
    ASSERT_TRUE(desktop_->sync(install));
    EXPECT_TRUE(waitUntil(
        [&] {
            return desktop_->frame(install) == installFrame &&
                   !desktop_->states(install).contains("_NET_WM_STATE_MAXIMIZED_HORZ");
        },
        5s, "the install window at its place and size, not maximized"))
        << desktop_->states(install).join(' ').toStdString();

    // List1 light grey; Start, the default button, with the heavier black
    // frame that Cancel lacks (install window coordinates, pixels).
    const QImage client = desktop_->grab(install, {0, 0, 483, 192});
    EXPECT_EQ(QColor(client.pixel(150 + 100, 120 + 40)), QColor(192, 192, 192));
    EXPECT_EQ(QColor(client.pixel(378, 120 + 12)), QColor(Qt::black)) << "Start's outer frame";
    EXPECT_EQ(QColor(client.pixel(378 + 48, 120)), QColor(Qt::black)) << "Start's outer frame";
    EXPECT_NE(QColor(client.pixel(378, 162 + 12)), QColor(Qt::black)) << "Cancel is no default button";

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
    ASSERT_TRUE(XDesktop::waitFor([&] { return log().contains("msgbox answered: title \"CANCEL???\", answer 7"); }));

    // Start: the system file is there already, so the overwrite window asks.
    desktop_->key(install, "Return");
    const xcb_window_t warn = expectWindow("Overwrite Warning!", Dialog, NoButtons);
    ASSERT_NE(warn, 0u);
    EXPECT_EQ(desktop_->owner(warn), install);
    desktop_->xdotool({"windowminimize", QString::number(warn)});
    ASSERT_TRUE(desktop_->sync(warn));
    EXPECT_TRUE(XDesktop::waitFor([&] { return desktop_->state(warn) == 1 && desktop_->state(install) == 1; }))
        << "the overwrite window stays up, and the install window with it";
    desktop_->key(warn, "n");
    ASSERT_TRUE(XDesktop::waitFor([&] { return log().contains("window hidden: Warn"); })) << log().toStdString();

    // The disk prompt, an information box with OK: it can be closed.
    const xcb_window_t prompt = expectWindow("Another disk required!", Dialog, BoxWithClose);
    ASSERT_NE(prompt, 0u);
    EXPECT_EQ(desktop_->owner(prompt), install);
}

// The start-up window and the install window minimize and restore
// together, and the start-up window is never left minimized alone. Under
// openbox, icewm and fluxbox (which brought the install window back at once
// while the start-up window offered to take the focus).
class MinimizeTogether : public DesktopTest {};

TEST_P(MinimizeTogether, TheStartUpAndInstallWindowsMinimizeAndRestoreAsOne)
{
    startSetup();
    const xcb_window_t disclaimer = expectWindow(corvtest::DisclaimerTitle, Dialog, BoxWithoutClose);
    ASSERT_NE(disclaimer, 0u);
    // The key once the program has handled what came with the box's showing.
    ASSERT_TRUE(desktop_->sync(disclaimer));
    desktop_->key(disclaimer, "y");
    const xcb_window_t readme = desktop_->window("IMPORTANT NOTES YOU MUST RAED! FROM: READ_ME.TXT");
    ASSERT_NE(readme, 0u);
    desktop_->key(readme, "Return");
    const xcb_window_t wait = desktop_->window("Corvane File Manager and Calendar - Setup");
    const xcb_window_t install = desktop_->window("Install");
    ASSERT_NE(wait, 0u);
    ASSERT_NE(install, 0u);
    ASSERT_TRUE(waitUntil([&] { return desktop_->state(install) == 1 && desktop_->state(wait) == 1; }, 20s,
                          "both shown"));

    // The two windows minimize and restore together, as the window manager
    // reports them (WM_STATE 3 iconic, 1 normal).
    const auto both = [&](int state) { return desktop_->state(install) == state && desktop_->state(wait) == state; };
    // Minimizing the install window takes the start-up window with it;
    // restoring either brings both back.
    for (const xcb_window_t restored : {install, wait}) {
        desktop_->xdotool({"windowminimize", QString::number(install)});
        EXPECT_TRUE(waitUntil([&] { return both(3); }, 20s, "both minimized"))
            << "install " << desktop_->state(install) << ", start-up " << desktop_->state(wait) << "; log:\n"
            << log().toStdString();
        desktop_->xdotool({"windowmap", QString::number(restored)});
        desktop_->xdotool({"windowactivate", QString::number(restored)});
        EXPECT_TRUE(waitUntil([&] { return both(1); }, 20s, std::string("both restored with the ") +
                                                              (restored == install ? "install" : "start-up") + " window"));
    }
    // A minimize request to the start-up window alone: both are normal
    // again within 2 s, and the log says so, as the window manager reports.
    const qsizetype logged = log().size();
    desktop_->xdotool({"windowminimize", QString::number(wait)});
    EXPECT_TRUE(waitUntil([&] { return log().mid(logged).contains("window state: Wait is not minimized alone"); }, 20s,
                          "the start-up window minimized alone"))
        << log().mid(logged).toStdString();
    EXPECT_TRUE(waitUntil([&] { return both(1); }, 2s, "both normal again"));
    EXPECT_TRUE(waitUntil([&] { return log().mid(logged).contains("window state: Wait normal (as the window manager reports)"); },
                          2s, "the log says the start-up window is normal again"))
        << log().mid(logged).toStdString();

}

INSTANTIATE_TEST_SUITE_P(UnderOpenboxIcewmAndFluxbox, MinimizeTogether,
                         ::testing::Values(XDisplay::Manager::Openbox, XDisplay::Manager::Icewm,
                                           XDisplay::Manager::Fluxbox),
                         [](const auto& info) { return std::string(corvtest::managerName(info.param)); });

// The overwrite question through the real window, at every showing: every
// file of the sample is there already, so the window asks seven times, and
// each showing is answered by one key typed as a person types it, into the
// window the window manager has made active (the test never gives it the
// focus itself). Under openbox, icewm and fluxbox.
struct KeySequence {
    const char* name;
    QStringList keys; // one per showing; "a" ends the questions
};

class OverwriteKeysOnTheDesktop : public DesktopTest {
protected:
    // A key typed once the window has the keyboard, as a person waits to see
    // the window before typing.
    ::testing::AssertionResult typeWhenActive(xcb_window_t window, const QString& key)
    {
        if (!window)
            return ::testing::AssertionFailure() << "no window for the key " << key.toStdString();
        const auto result = waitUntil([&] { return desktop_->activate(window) && desktop_->inputFocus() == window; }, 20s,
                                      "the window active for the key " + key.toStdString());
        // ... and once the program has handled what came with the focus.
        if (!result)
            return result;
        if (!desktop_->sync(window))
            return ::testing::AssertionFailure() << "the program does not answer before the key " << key.toStdString();
        desktop_->xdotool({"key", key});
        return result;
    }
    // The same for the windows before the questions, which this test is not
    // about: a key the window manager lost while it was still settling the
    // window (fluxbox, under load) is typed again while the window stays, up
    // to three times, so that only the questions' keys are held to one.
    template <class Answered>
    ::testing::AssertionResult typeUntilAnswered(xcb_window_t window, const QString& key, const Answered& answered)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (const auto typed = typeWhenActive(window, key); !typed)
                return typed;
            if (corvtest::waitUntil(answered, 5s, "the answer to " + key.toStdString()))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the key " << key.toStdString() << " was never taken";
    }
    // The prompt for the second disk, which is in the drive already: OK.
    template <class Log> void answerDiskPrompts(const Log& log)
    {
        const QString text = log();
        if (text.count("msgbox shown: type 64, title \"Another disk required!\"") >
            text.count("msgbox answered: title \"Another disk required!\""))
            desktop_->key(desktop_->window("Another disk required!"), "Return");
    }
    static inline const KeySequence Sequences[] = {
        {"YesNoAlternating", {"y", "n", "y", "n", "y", "n", "y"}},
        {"NoYesAlternating", {"n", "y", "n", "y", "n", "y", "n"}},
        {"ReturnAtTheFirstIsNoAndAllAtTheLast", {"Return", "n", "n", "n", "n", "n", "a"}},
        {"AllAtTheThird", {"y", "y", "a"}},
        {"AllAtTheFirst", {"a"}},
        {"YesOnlyAtTheLast", {"n", "n", "n", "n", "n", "n", "y"}},
    };
};

TEST_P(OverwriteKeysOnTheDesktop, EachShowingIsActiveAndTakesItsKey)
{
    const QByteArray OldBytes = "old";
    for (const KeySequence& sequence : Sequences) {
        SCOPED_TRACE(sequence.name);
        // Both disks in drive A:, every file of the sample there already.
        const TempMachine machine;
        const QString disk1 = machine.root() + "/disk1", disk2 = machine.root() + "/disk2";
        corvtest::copyFolder(corvtest::SampleDisk1, disk1);
        corvtest::copyFolder(corvtest::SampleDisk2, disk2);
        machine.mapDrive('A', {disk1, disk2});
        QStringList hostPaths;
        for (const auto& [path, product] : corvtest::SampleFiles) {
            const QString name = QString(path).section('\\', -1);
            hostPaths << machine.driveC() + (path.contains("\\system\\") ? "/WINDOWS/SYSTEM/" : "/WINDOWS/corvane/") + name;
            corvtest::writeFile(hostPaths.last(), OldBytes);
        }
        const auto setup = corvtest::startSetupOnDisplay(machine, "A:\\", QString(), disk1, desktop_->display());
        const auto log = [&] { return QString::fromUtf8(corvtest::readFile(corvtest::setupLogPath(machine))); };
        ASSERT_TRUE(typeUntilAnswered(desktop_->window(corvtest::DisclaimerTitle), "y", [&] {
            return log().contains("msgbox answered: title \"" + corvtest::DisclaimerTitle + "\"");
        })) << log().toStdString();
        ASSERT_TRUE(typeUntilAnswered(desktop_->window("IMPORTANT NOTES YOU MUST RAED! FROM: READ_ME.TXT"), "Return",
                                      [&] { return log().contains("window shown: Install"); }))
            << log().toStdString();
        const xcb_window_t install = desktop_->window("Install");
        ASSERT_NE(install, 0u) << log().toStdString();
        ASSERT_TRUE(typeWhenActive(install, "Return")); // Start

        QList<bool> overwritten;
        bool all = false;
        for (int showing = 0; showing < sequence.keys.size(); ++showing) {
            const QString key = sequence.keys[showing];
            const std::string at = " at showing " + std::to_string(showing + 1);
            ASSERT_TRUE(waitUntil(
                            [&] {
                                answerDiskPrompts(log);
                                return log().count("window shown: Warn") == showing + 1;
                            },
                            20s, "the question" + at))
                << log().toStdString();
            const xcb_window_t warn = desktop_->window("Overwrite Warning!");
            ASSERT_TRUE(waitUntil([&] { return desktop_->activeWindow() == warn && desktop_->inputFocus() == warn; },
                                  20s, "the window active" + at))
                << "active " << desktop_->activeWindow() << " (" << desktop_->title(desktop_->activeWindow()).toStdString()
                << "), the question " << warn << ", the install window " << install << "\n"
                << log().toStdString();
            desktop_->xdotool({"key", key});
            ASSERT_TRUE(waitUntil([&] { return log().count("window hidden: Warn") == showing + 1; }, 20s,
                                  "the key " + key.toStdString() + " answering" + at))
                << log().toStdString();
            overwritten << (key == "y" || key == "a");
            all = key == "a";
        }
        while (overwritten.size() < hostPaths.size())
            overwritten << all;
        // The copies are over once the next box comes.
        ASSERT_TRUE(waitUntil(
                        [&] {
                            answerDiskPrompts(log);
                            static const QRegularExpression nextBox("msgbox shown: type \\d+, title \"(?!Another disk)");
                            return log().section("window hidden: Warn", -1).contains(nextBox);
                        },
                        30s, "the box after the copies"))
            << log().toStdString();
        EXPECT_EQ(log().count("window shown: Warn"), sequence.keys.size());
        for (qsizetype i = 0; i < hostPaths.size(); ++i)
            EXPECT_EQ(corvtest::readFile(hostPaths[i]) != OldBytes, overwritten[i]) << hostPaths[i].toStdString();
        setup->kill();
        setup->waitForFinished();
    }
}

INSTANTIATE_TEST_SUITE_P(UnderEachWindowManager, OverwriteKeysOnTheDesktop,
                         ::testing::Values(XDisplay::Manager::Openbox, XDisplay::Manager::Icewm,
                                           XDisplay::Manager::Fluxbox),
                         [](const auto& info) { return std::string(corvtest::managerName(info.param)); });

INSTANTIATE_TEST_SUITE_P(UnderEachWindowManager, DesktopTest,
                         ::testing::Values(XDisplay::Manager::Openbox, XDisplay::Manager::Icewm,
                                           XDisplay::Manager::Fluxbox),
                         [](const auto& info) { return std::string(corvtest::managerName(info.param)); });

} // namespace
