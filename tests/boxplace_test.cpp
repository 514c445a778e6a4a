// Where message boxes come up on a real X11 desktop: an Xvfb server of
// 1024 x 768 with openbox, icewm and fluxbox (named in each case), the
// setup program run as a child on the xcb platform. Each box is centred on
// the screen by the frame the window manager draws around it, as that
// window manager reports it, not by Qt's guess.
#include "tests/support/boxes.h"
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"
#include "tests/support/xdesktop.h"

#include <QProcess>
#include <QRect>

#include <gtest/gtest.h>

using corvtest::TempMachine;
using corvtest::XDesktop;
using corvtest::XDisplay;
using corvtest::waitUntil;
using namespace std::chrono_literals;

namespace {

constexpr QSize ScreenSize(1024, 768);

class BoxPlacement : public ::testing::TestWithParam<XDisplay::Manager> {
protected:
    void SetUp() override
    {
        desktop_ = std::make_unique<XDesktop>(GetParam());
        if (const QString reason = desktop_->start(); !reason.isEmpty())
            GTEST_SKIP() << "no X server with " << GetParam() << ": " << reason.toStdString();
        setup_ = corvtest::startSampleOnDesktop(machine_, *desktop_);
        ASSERT_NE(setup_->error(), QProcess::FailedToStart);
    }
    void TearDown() override
    {
        if (setup_ && setup_->state() != QProcess::NotRunning) {
            setup_->kill();
            setup_->waitForFinished();
        }
    }

    QString log() const { return QString::fromUtf8(corvtest::readFile(corvtest::setupLogPath(machine_))); }

    // Off the centre by at most one pixel each way (odd sizes round down).
    static bool centred(const QRect& frame)
    {
        const QPoint centre((ScreenSize.width() - frame.width()) / 2, (ScreenSize.height() - frame.height()) / 2);
        return frame.isValid() && std::abs(frame.x() - centre.x()) <= 1 && std::abs(frame.y() - centre.y()) <= 1;
    }

    // The box titled `title` comes up centred by the frame the window
    // manager put around it: its frame extends past the client area.
    xcb_window_t expectCentredBox(const QString& title)
    {
        const xcb_window_t box = desktop_->window(title);
        EXPECT_NE(box, 0u) << "no box " << title.toStdString() << "; log:\n" << log().toStdString();
        if (!box)
            return 0;
        QRect frame;
        const bool ok = static_cast<bool>(waitUntil(
            [&] {
                frame = desktop_->frame(box);
                return frame != desktop_->clientOnScreen(box) && centred(frame);
            },
            10s, (title + " centred").toStdString()));
        EXPECT_TRUE(ok) << title.toStdString() << " under " << desktop_->manager().toStdString() << ": frame at "
                        << frame.x() << ',' << frame.y() << ", " << frame.width() << 'x' << frame.height();
        // It stays there: nothing moves it once the window manager has framed it.
        EXPECT_TRUE(desktop_->sync(box));
        EXPECT_EQ(desktop_->frame(box), frame) << title.toStdString();
        return box;
    }

    std::unique_ptr<XDesktop> desktop_;
    TempMachine machine_;
    std::unique_ptr<QProcess> setup_;
};

// The disclaimer, the program's first window, and the information box that
// asks for the second disk, over the install window.
TEST_P(BoxPlacement, TheDisclaimerAndTheDiskPromptAreCentredByTheirRealFrame)
{
    const xcb_window_t disclaimer = expectCentredBox(corvtest::DisclaimerTitle);
    ASSERT_NE(disclaimer, 0u);
    desktop_->key(disclaimer, "y");
    const xcb_window_t readme = desktop_->window("IMPORTANT NOTES YOU MUST RAED! FROM: READ_ME.TXT");
    ASSERT_NE(readme, 0u);
    desktop_->key(readme, "Return");
    const xcb_window_t install = desktop_->window("Install");
    ASSERT_NE(install, 0u);
    desktop_->key(install, "Return"); // Start
    // The system file is there already: No to the overwrite question.
    const xcb_window_t warn = desktop_->window("Overwrite Warning!");
    ASSERT_NE(warn, 0u);
    desktop_->key(warn, "n");
    ASSERT_TRUE(waitUntil([&] { return log().contains("msgbox shown: type 64, title \"Another disk required!\""); },
                          20s, "the disk prompt"))
        << log().toStdString();
    expectCentredBox("Another disk required!");
}

INSTANTIATE_TEST_SUITE_P(UnderEachWindowManager, BoxPlacement,
                         ::testing::Values(XDisplay::Manager::Openbox, XDisplay::Manager::Icewm,
                                           XDisplay::Manager::Fluxbox),
                         [](const auto& info) { return std::string(corvtest::managerName(info.param)); });

} // namespace
