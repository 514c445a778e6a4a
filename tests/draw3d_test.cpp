// The three-dimensional look, checked in pixels on grabbed windows: sunken
// frames one pixel outside the tagged controls, etched lines, and the
// install and overwrite windows as they come out on screen.
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"

#include "assets/assets.h"
#include "fileservices/draw3d.h"
#include "fileservices/runstate.h"
#include "install/install.h"
#include "overwrite/warn.h"
#include "platform/machine/machine.h"
#include "platform/windows/screen.h"

#include <QPushButton>
#include <QRadioButton>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <gtest/gtest.h>

using corvtest::TempMachine;

namespace {

// The colours that the checks expect: dark grey and white for the two sides of the 3D look,
// Background for window area where nothing was drawn.
const QColor DarkGrey(128, 128, 128);
const QColor White(255, 255, 255);
const QColor Background(192, 192, 192);

std::string rgb(const QColor& c)
{
    return "(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + ")";
}

// Pixels of a row or column that do not have the colour expected; empty when
// all do. x1/y1 inclusive.
std::string offColour(const QImage& image, int x0, int y0, int x1, int y1, const QColor& expected)
{
    // Both ends of both ranges are included, and a range whose end lies before its start passes
    // without looking at a pixel. Alpha is ignored, since rgb() is what gets compared.
    std::string wrong;
    int count = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (image.pixelColor(x, y).rgb() != expected.rgb() && count++ < 4)
                wrong += " (" + std::to_string(x) + "," + std::to_string(y) + ")=" + rgb(image.pixelColor(x, y));
    // Every wrong pixel is counted but just the first four are listed, which keeps the message
    // short when a whole edge is missing. The empty string means success, so callers compare with
    // "".
    return count ? std::to_string(count) + " pixels off, e.g." + wrong : "";
}

// Expects a sunken frame with outer corners (x0, y0) and (x1, y1) in pixels:
// dark grey along the top and left, white along the bottom and right (which
// are drawn last and so own the two far corners).
void expectSunkenFrame(const QImage& image, int x0, int y0, int x1, int y1, const std::string& what)
{
    // Top and left stop one pixel short because the far corners already belong to white edges: for
    // a frame from (71,47) to (161,73) the top is checked up to x = 160.
    EXPECT_EQ(offColour(image, x0, y0, x1 - 1, y0, DarkGrey), "") << what << ": top edge";
    EXPECT_EQ(offColour(image, x0, y0, x0, y1 - 1, DarkGrey), "") << what << ": left edge";
    EXPECT_EQ(offColour(image, x0, y1, x1, y1, White), "") << what << ": bottom edge";
    EXPECT_EQ(offColour(image, x1, y0, x1, y1, White), "") << what << ": right edge";
}

// The frame one pixel outside a control's widget, in window pixels.
void expectFrameAround(const QImage& image, QWidget* window, QWidget* control, const std::string& what)
{
    // mapTo gives window coordinates even for a control nested in panels. Position plus width is
    // already the first pixel outside: a button at x = 72 that is 89 wide has its frame at 71 and
    // 161.
    const QPoint topLeft = control->mapTo(window, QPoint(0, 0));
    expectSunkenFrame(image, topLeft.x() - 1, topLeft.y() - 1, topLeft.x() + control->width(),
                      topLeft.y() + control->height(), what);
}

// Qt does not handle deferred deletions in a bare processEvents() call made outside an event loop,
// so they are sent explicitly. Otherwise a window released by deleteLater could live on into the
// next test.
void flushEvents()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Paints the window, lets pending events run and returns its picture. The checks use widget
// coordinates as image coordinates, which holds while one widget pixel is one image pixel. Tests
// that pass the same name overwrite each other's saved picture.
QImage grabbed(QWidget& window, const QString& pngName)
{
    window.repaint();
    QApplication::processEvents();
    const QImage image = window.grab().toImage();
    // Kept beside the test programs, to be looked at when a check fails.
    image.save(QString(CORV_BIN_DIR) + "/../screenshots-" + pngName);
    return image;
}

class WindowsLayer : public ::testing::Test {
protected:
    // GoogleTest calls this once for each suite derived from the fixture, so in a full run both
    // initialisations are called repeatedly in one process.
    static void SetUpTestSuite()
    {
        corv::initWindowsLayer();
        corv::initAssets();
    }
};

// --- a window made for the test ----------------------------------------------

struct Shape {
    // The tests fill this struct with designated initialisers, which must follow the order of
    // declaration; reordering the fields breaks those calls.
    enum Kind { Button, HorizontalLine, VerticalLine } kind = Button;
    QString tag = {};
    QColor lineColour = Qt::black;
    bool etch = false; // the paint step calls Draw3DLine on it
};

// One control on a small window whose paint step draws the 3D look.
class Sample : public corv::Form {
public:
    // Sizes are in units of 15 to the pixel, so the client area is 240 by 120 pixels. shape_ is
    // set after the base constructor has finished, hence createControls(), which reads it, must
    // not be needed before then.
    explicit Sample(Shape shape)
        : Form({.name = "Sample", .caption = "Sample", .clientWidth = 3600, .clientHeight = 1800}), shape_(std::move(shape))
    {
    }
    // Null until createControls() has run; afterwards the one control on the window, whichever
    // kind the shape asked for.
    corv::Control* control = nullptr;
    // Scale mode found right after Draw3DControls in the latest paint, so a mode left changed by
    // the drawing is noticed.
    int modeSeenAfterDrawing = 0;

protected:
    void createControls() override
    {
        switch (shape_.kind) {
        case Shape::Button: {
            auto* button = add<corv::CommandButton>("Command1", nullptr, "OK");
            // Divided by 15 this is a button at (72,48) of 89 by 25 pixels, from which the frame
            // positions in the tests follow.
            button->setGeometry({1080, 720, 1335, 375});
            control = button;
            break;
        }
        case Shape::HorizontalLine:
            // Runs along pixel row 100 from the left edge for 200 pixels; the vertical line below
            // lies in column 100 in the same way.
            control = add<corv::Line>("Line1", 0, 1500, 3000, 1500);
            break;
        case Shape::VerticalLine:
            control = add<corv::Line>("Line1", 1500, 0, 1500, 1500);
            break;
        }
        control->tag = shape_.tag;
        // BorderColor belongs to lines; for a button the cast gives null and the colour of the
        // shape goes unused.
        if (auto* line = dynamic_cast<corv::Line*>(control))
            line->BorderColor = shape_.lineColour;
    }
    void Form_Paint() override
    {
        // The cast is unchecked, so etch may be set only together with one of the two line kinds.
        if (shape_.etch)
            corv::Draw3DLine(*static_cast<corv::Line*>(control));
        corv::Draw3DControls(*this);
        modeSeenAfterDrawing = scaleMode();
    }

private:
    Shape shape_;
};

class Draw3D : public WindowsLayer {
protected:
    // Creates and shows the window and remembers it for TearDown. A second call replaces the
    // pointer, so a test that needs several windows has to unload the previous one first.
    Sample& show(Shape shape)
    {
        sample = new Sample(std::move(shape));
        sample->load();
        sample->Show();
        return *sample;
    }
    void TearDown() override
    {
        // Tests that unload their windows in a loop set the pointer to null, which keeps this from
        // unloading the same window twice.
        if (sample)
            sample->Unload();
        flushEvents();
    }
    Sample* sample = nullptr;
};

TEST_F(Draw3D, ButtonTagged3DGetsASunkenFrameOnePixelOutside)
{
    Sample& form = show({.tag = "3D"});
    const QImage image = grabbed(form, "draw3d-button.png");
    // The pixel numbers below are derived from this geometry, so a wrong layout ends the test here
    // rather than as a series of colour failures.
    ASSERT_EQ(form.control->widget()->geometry(), QRect(72, 48, 89, 25));
    // 1065/15 = 71, 705/15 = 47, 2415/15 = 161, 1095/15 = 73
    EXPECT_EQ(offColour(image, 71, 47, 160, 47, DarkGrey), "") << "top edge";
    EXPECT_EQ(offColour(image, 71, 47, 71, 72, DarkGrey), "") << "left edge";
    EXPECT_EQ(offColour(image, 71, 73, 161, 73, White), "") << "bottom edge";
    EXPECT_EQ(offColour(image, 161, 47, 161, 73, White), "") << "right edge";
    // The ring one pixel further out, from (70,46) to (162,74), must be untouched, which proves
    // that the frame is one pixel thick and stands where expected.
    EXPECT_EQ(offColour(image, 70, 46, 162, 46, Background), "") << "nothing above the frame";
    EXPECT_EQ(offColour(image, 70, 74, 162, 74, Background), "") << "nothing below the frame";
    EXPECT_EQ(offColour(image, 70, 46, 70, 74, Background), "") << "nothing left of the frame";
    EXPECT_EQ(offColour(image, 162, 46, 162, 74, Background), "") << "nothing right of the frame";
}

TEST_F(Draw3D, TagsContaining3DInAnyCaseAreFramed)
{
    // The tag is matched as a substring without regard to case, so even "NO 3D" frames a button;
    // that wording has its special meaning for lines. "3 D" does not match because of the blank.
    const struct {
        const char* tag;
        bool framed;
    } cases[] = {{"3D", true}, {"3d", true}, {"my 3D panel", true}, {"NO 3D", true},
                 {"", false},  {"2D", false}, {"3 D", false}};
    for (const auto& c : cases) {
        Sample& form = show({.tag = c.tag});
        const QImage image = grabbed(form, "draw3d-tag.png");
        // Two opposite corners are enough to recognise a frame: the top left one is dark grey, the
        // bottom right one white.
        const bool framed = image.pixelColor(71, 47) == DarkGrey && image.pixelColor(161, 73) == White;
        EXPECT_EQ(framed, c.framed) << "tag \"" << c.tag << "\"";
        if (!c.framed) {
            // Without a frame the whole top row has to be background, which also catches one that
            // was drawn in part.
            EXPECT_EQ(offColour(image, 71, 47, 161, 47, Background), "") << "tag \"" << c.tag << "\"";
        }
        sample->Unload();
        sample = nullptr;
        flushEvents();
    }
}

TEST_F(Draw3D, ScaleModeIsRestoredAfterTheFrames)
{
    Sample& form = show({.tag = "3D"});
    // Set after the window was shown, so the paint made by grabbed() is the one that meets mode 3.
    // The frame must land on the same pixels as in the default mode, and the mode must survive the
    // drawing.
    form.setScaleMode(3);
    const QImage image = grabbed(form, "draw3d-scalemode.png");
    EXPECT_EQ(form.modeSeenAfterDrawing, 3);
    EXPECT_EQ(form.scaleMode(), 3);
    expectSunkenFrame(image, 71, 47, 161, 73, "frame drawn in pixel scale mode");
}

// Rows (or columns) that hold anything but the background.
QList<int> markedRows(const QImage& image, bool columns)
{
    QList<int> marked;
    const int n = columns ? image.width() : image.height();
    for (int i = 0; i < n; ++i) {
        // offColour returns text when a pixel differs, so a non-empty answer marks the line.
        // Indices come out in ascending order, and tests can compare the list directly.
        const bool any = columns ? !offColour(image, i, 0, i, image.height() - 1, Background).empty()
                                 : !offColour(image, 0, i, image.width() - 1, i, Background).empty();
        if (any)
            marked << i;
    }
    return marked;
}

TEST_F(Draw3D, LineTagged3DGetsNoFrameButIsEtched)
{
    Sample& form = show({.kind = Shape::HorizontalLine, .tag = "3D", .etch = true});
    const QImage image = grabbed(form, "draw3d-hline.png");
    // The line lies at 1500 / 15 = 100 and its white companion one row below. A frame around it
    // would mark further rows, so the exact list proves both the etching and the missing frame.
    EXPECT_EQ(markedRows(image, false), (QList<int>{100, 101}));
    EXPECT_EQ(offColour(image, 0, 100, 199, 100, DarkGrey), "");
    EXPECT_EQ(offColour(image, 0, 101, 199, 101, White), "");
    // Draw3DLine changes the line's own colour property from the black it was given; the grey is
    // not merely painted over it.
    EXPECT_EQ(static_cast<corv::Line*>(form.control)->BorderColor, DarkGrey);
}

TEST_F(Draw3D, LineTagged3DIsNotTouchedByTheFrames)
{
    // Same tag as in the test before but without Draw3DLine, which leaves Draw3DControls alone
    // with the line: one row is marked and the colour stays black.
    Sample& form = show({.kind = Shape::HorizontalLine, .tag = "3D", .lineColour = Qt::black});
    const QImage image = grabbed(form, "draw3d-hline-plain.png");
    EXPECT_EQ(markedRows(image, false), (QList<int>{100}));
    EXPECT_EQ(offColour(image, 0, 100, 199, 100, Qt::black), "");
}

TEST_F(Draw3D, VerticalLineGetsItsWhiteLineToTheRight)
{
    // No tag is set, so etching does not depend on "3D" being there. For a vertical line the white
    // companion is in column 101, to the right of the grey one.
    Sample& form = show({.kind = Shape::VerticalLine, .etch = true});
    const QImage image = grabbed(form, "draw3d-vline.png");
    EXPECT_EQ(markedRows(image, true), (QList<int>{100, 101}));
    EXPECT_EQ(offColour(image, 100, 0, 100, 100, DarkGrey), "");
    EXPECT_EQ(offColour(image, 101, 0, 101, 100, White), "");
}

TEST_F(Draw3D, LineTaggedNo3DKeepsItsColourAndGetsNoShadow)
{
    // Draw3DLine is called here too, but a tag containing "no 3d" in whatever case makes it leave
    // the line alone: it stays red and row 101 stays empty.
    for (const char* tag : {"no 3d", "NO 3D", "keep: No 3D look"}) {
        Sample& form = show({.kind = Shape::HorizontalLine, .tag = tag, .lineColour = Qt::red, .etch = true});
        const QImage image = grabbed(form, "draw3d-no3d.png");
        EXPECT_EQ(markedRows(image, false), (QList<int>{100})) << tag;
        EXPECT_EQ(offColour(image, 0, 100, 199, 100, Qt::red), "") << tag;
        EXPECT_EQ(static_cast<corv::Line*>(form.control)->BorderColor, QColor(Qt::red)) << tag;
        sample->Unload();
        sample = nullptr;
        flushEvents();
    }
}

// --- the real windows --------------------------------------------------------

// Width and height that a caption needs when it wraps within `width`.
QSize wrappedTextSize(const QWidget* widget, const QString& text, int width)
{
    // The height of 10000 leaves room for wrapping, so the result shows what the text needs. A
    // single word wider than `width` makes the result wider than that, which is why a caller may
    // want to check both dimensions.
    return QFontMetrics(widget->font()).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).size();
}

// The ampersand marks the access key and is not drawn as a character, so measuring it would make
// captions look too wide.
QString withoutAccessMark(QString caption) { return caption.remove('&'); }

// A check box or option button: indicator, spacing and text side by side.
void expectIndicatorCaptionFits(QAbstractButton* button, bool radio, const std::string& what)
{
    QStyle* style = button->style();
    // Indicator width and spacing are asked of the button's own style, so the check follows the
    // style in use. `radio` must match the kind of button, because the two kinds have separate
    // metrics.
    const int indicator = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth);
    const int spacing = style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing);
    const QFontMetrics fm(button->font());
    EXPECT_LE(indicator + spacing + fm.horizontalAdvance(withoutAccessMark(button->text())), button->width()) << what;
    EXPECT_LE(fm.height(), button->height()) << what;
}

void expectButtonCaptionFits(QAbstractButton* button, const std::string& what)
{
    const QFontMetrics fm(button->font());
    // Leaves 8 pixels across and, in the next check, 4 down for the button's border, so a caption
    // that touches the edge fails too.
    EXPECT_LE(fm.horizontalAdvance(withoutAccessMark(button->text())) + 8, button->width()) << what;
    EXPECT_LE(fm.height() + 4, button->height()) << what;
}

class InstallScreenshot : public WindowsLayer {
protected:
    // The window is loaded directly, without the program's start, so the command line and the run
    // state it works with are filled in by hand first. The assertion on exists() catches a window
    // left over from an earlier test.
    void SetUp() override
    {
        const QString disk = corvtest::oneDisk(machine, {{"install.inf", "[Def]\r\ndefdir=corvane\r\n"}});
        corv::Machine::instance().setCommandLine("A:\\");
        run.SourceDir = "a:\\";
        run.ScriptBufSize = 256;
        ASSERT_FALSE(corv::Install.exists());
        form = &corv::Install.load(run);
        form->Show();
        QApplication::processEvents();
    }
    // The window goes before the machine and the run state it was loaded with, as members are
    // destroyed after TearDown. No form may remain loaded, or the next test would start with it.
    void TearDown() override
    {
        corv::Install.unload();
        flushEvents();
        EXPECT_FALSE(corv::Install.exists());
        EXPECT_TRUE(corv::Forms::loaded().isEmpty());
    }
    TempMachine machine;
    corv::RunState run;
    corv::InstallWindow* form = nullptr;
};

TEST_F(InstallScreenshot, SunkenFramesAroundTheTaggedControlsAndTheTextBoxes)
{
    const QImage image = grabbed(*form, "install-window.png");
    ASSERT_EQ(image.size(), QSize(483, 192));
    // These two positions anchor the numbers below: 378 + 97 = 475 and 120 + 25 = 145 give the far
    // corner of the frame around Cmd_Start, with 377 and 119 as the near one.
    ASSERT_EQ(form->Cmd_Start->widget()->geometry(), QRect(378, 120, 97, 25));
    ASSERT_EQ(form->List1->widget()->geometry(), QRect(150, 120, 206, 67));

    expectSunkenFrame(image, 377, 119, 475, 145, "Cmd_Start");
    expectSunkenFrame(image, 377, 161, 475, 187, "Cmd_Cancel");
    expectSunkenFrame(image, 149, 119, 356, 187, "List1");
    // Fr_Drive at (31,54), Picture1 at (3,17) in it, Text1 at (6,6,187,19) in the panel.
    expectSunkenFrame(image, 31 + 3 + 6 - 1, 54 + 17 + 6 - 1, 31 + 3 + 6 + 187, 54 + 17 + 6 + 19, "Text1");
    // Fr_Dest at (252,54), Picture2 at (1,17) in it, Txt_Dest at (6,6,187,19).
    expectSunkenFrame(image, 252 + 1 + 6 - 1, 54 + 17 + 6 - 1, 252 + 1 + 6 + 187, 54 + 17 + 6 + 19, "Txt_Dest");
    // The same two frames again, now located from the widgets. Together with the fixed numbers
    // this shows that frame and control agree and that both are in the intended place.
    expectFrameAround(image, form, form->Text1->widget(), "Text1 by its widget");
    expectFrameAround(image, form, form->Txt_Dest->widget(), "Txt_Dest by its widget");
}

TEST_F(InstallScreenshot, EtchedRulesAcrossTheWholeWidth)
{
    const QImage image = grabbed(*form, "install-window.png");
    // The window is 483 pixels wide, so column 482 is its last and the rules must reach both
    // borders.
    EXPECT_EQ(offColour(image, 0, 48, 482, 48, DarkGrey), "") << "Line2";
    EXPECT_EQ(offColour(image, 0, 49, 482, 49, White), "") << "Line2's white line";
    EXPECT_EQ(offColour(image, 0, 114, 482, 114, DarkGrey), "") << "Line1";
    EXPECT_EQ(offColour(image, 0, 115, 482, 115, White), "") << "Line1's white line";
    EXPECT_EQ(offColour(image, 0, 47, 482, 47, Background), "");
    EXPECT_EQ(offColour(image, 0, 113, 482, 113, Background), "");
}

TEST_F(InstallScreenshot, BottomMarginOfFivePixels)
{
    const QImage image = grabbed(*form, "install-window.png");
    int lowest = 0;
    // Controls without a widget and hidden ones are passed over. Top plus height is the first row
    // below a control, so 187 in a window 192 high leaves the five rows of margin.
    for (corv::Control* c : form->controls())
        if (c->widget() && c->widget()->isVisible())
            lowest = std::max(lowest, c->widget()->mapTo(form, QPoint(0, c->widget()->height())).y());
    EXPECT_EQ(lowest, 187);
    EXPECT_EQ(form->height(), 192);
    // Only the white lower edges of the frames may stand in the last row
    // that a control reaches.
    EXPECT_EQ(offColour(image, 0, 188, 482, 191, Background), "");
}

TEST_F(InstallScreenshot, BannerAtItsPlace)
{
    const QImage image = grabbed(*form, "install-window.png");
    QWidget* banner = form->Image1->widget();
    EXPECT_EQ(banner->mapTo(form, QPoint(0, 0)), QPoint(156, 2));
    EXPECT_EQ(banner->size(), QSize(179, 42));
    const QImage picture = corv::assetPixmap("banner").toImage();
    ASSERT_EQ(picture.size(), QSize(179, 42));
    int differing = 0, opaque = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y).alpha() == 255) {
                // Pixels that are not fully opaque mix with the window behind them and cannot be
                // compared. Counting the opaque ones makes sure that the comparison below had
                // something to compare.
                ++opaque;
                differing += image.pixelColor(156 + x, 2 + y).rgb() != picture.pixelColor(x, y).rgb();
            }
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(differing, 0);
}

TEST_F(InstallScreenshot, EveryCaptionFitsItsControl)
{
    grabbed(*form, "install-window.png");
    QWidget* label = form->Label1->widget();
    // The wrapping depends on the label's width, so its size is fixed before the question is
    // measured against it.
    ASSERT_EQ(label->size(), QSize(126, 41));
    const QSize question = wrappedTextSize(label, form->Label1->caption(), label->width());
    EXPECT_LE(question.height(), label->height()) << "the group question is cut off";
    EXPECT_LE(question.width(), label->width());

    expectIndicatorCaptionFits(form->Option1->radio(), true, "Option1");
    expectIndicatorCaptionFits(form->Option2->radio(), true, "Option2");
    expectButtonCaptionFits(form->Cmd_Start->button(), "Cmd_Start");
    expectButtonCaptionFits(form->Cmd_Cancel->button(), "Cmd_Cancel");
    // Group box titles get 16 pixels of allowance, more than the buttons, since the title shares
    // its line with the border of the frame.
    for (corv::Frame* frame : {form->Fr_Drive, form->Fr_Dest}) {
        auto* box = static_cast<QGroupBox*>(frame->widget());
        EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(withoutAccessMark(box->title())) + 16, box->width())
            << frame->name().toStdString();
    }
    for (corv::TextBox* text : {form->Text1, form->Txt_Dest}) {
        const QFontMetrics fm(text->widget()->font());
        EXPECT_LE(fm.height() + 4, text->widget()->height()) << text->name().toStdString();
        EXPECT_LE(fm.horizontalAdvance(text->text()) + 8, text->widget()->width()) << text->name().toStdString();
    }
    // The measurements above hold just for the texts present at the time, so the starting values
    // are checked as well.
    EXPECT_EQ(form->Text1->text(), "A:");
    EXPECT_EQ(form->Txt_Dest->text(), "c:\\corvane");
}

class WarnScreenshot : public WindowsLayer {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(corv::Warn.exists());
        form = &corv::Warn.load();
        // Set before the window is shown, so the layout and the grabbed picture contain the long
        // question with a full path in it.
        form->Lbl_Warn->setCaption(
            "File already exist!, would you like to overwrite it? c:\\windows\\system\\corvrt.dll");
        form->Show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        corv::Warn.unload();
        flushEvents();
        EXPECT_FALSE(corv::Warn.exists());
    }
    TempMachine machine;
    corv::WarnWindow* form = nullptr;
};

TEST_F(WarnScreenshot, FramesAroundTheFourButtonsAndTheQuestionPicture)
{
    const QImage image = grabbed(*form, "warn-window.png");
    ASSERT_EQ(image.size(), QSize(469, 82));
    for (int i = 0; i < 4; ++i) {
        QWidget* button = form->Cmd_Warn[i]->widget();
        // Taken from the widget, because the index in Cmd_Warn is not assumed to run from left to
        // right.
        const int left = button->x();
        EXPECT_EQ(button->geometry(), QRect(left, 48, 89, 25)) << "button " << i;
        expectSunkenFrame(image, left - 1, 47, left + 89, 73, "Cmd_Warn(" + std::to_string(i) + ")");
    }
    QList<int> lefts;
    for (auto* b : form->Cmd_Warn)
        lefts << b->widget()->x();
    // Sorting makes the check independent of index order. The buttons stand 96 pixels apart, which
    // is 89 of width and a gap of 7.
    std::sort(lefts.begin(), lefts.end());
    EXPECT_EQ(lefts, (QList<int>{72, 168, 264, 360}));

    QWidget* picture = form->Picture1->widget();
    EXPECT_EQ(picture->geometry(), QRect(16, 24, 32, 32));
    const QImage question = corv::assetPixmap("question").toImage();
    int differing = 0;
    // Just the opaque pixels of the picture are compared, shifted by its position (16,24); the
    // transparent ones show the window behind.
    for (int y = 0; y < question.height(); ++y)
        for (int x = 0; x < question.width(); ++x)
            if (question.pixelColor(x, y).alpha() == 255)
                differing += image.pixelColor(16 + x, 24 + y).rgb() != question.pixelColor(x, y).rgb();
    EXPECT_EQ(differing, 0);
}

TEST_F(WarnScreenshot, EveryCaptionFitsItsControl)
{
    grabbed(*form, "warn-window.png");
    QWidget* label = form->Lbl_Warn->widget();
    // The label wraps its text, so what can go wrong is too many lines: the height needed at the
    // label's width is compared with the height it has.
    const QSize text = wrappedTextSize(label, form->Lbl_Warn->caption(), label->width());
    EXPECT_LE(text.height(), label->height()) << "the question is cut off";
    for (int i = 0; i < 4; ++i)
        expectButtonCaptionFits(form->Cmd_Warn[i]->button(), "Cmd_Warn(" + std::to_string(i) + ")");
}

} // namespace
