// The readme window: its release notes line by line, and the window as the
// user meets it: read-only text, the centred OK button and window, the focus
// order, and OK closing it.
#include "readme/readme.h"

#include "assets/assets.h"
#include "platform/windows/screen.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Checks the release notes as a string and as the lines the window shows, then works the window
// with keys and mouse clicks. Two tests share out the 34 lines between them: one holds the lines
// compared in full, the other those of which only the beginning and end are fixed. The window is
// reached through the global corv::Form1, so each use loads it, shows it, and unloads it again
// with its pending deletions carried out. The Windows layer and the assets have to be initialised
// before the first load.
QStringList readmeLines() { return corv::ReadmeText().split("\r\n"); }

TEST(ReadmeText, Has34LinesJoinedByCarriageReturnAndLineFeed)
{
    const QString text = corv::ReadmeText();
    EXPECT_FALSE(text.startsWith("\r\n"));
    // A line end at either edge would add an empty entry to the split: "a\r\nb" gives 2 lines, but
    // "a\r\nb\r\n" gives 3.
    EXPECT_FALSE(text.endsWith("\r\n"));
    const QStringList lines = readmeLines();
    ASSERT_EQ(lines.size(), 34);
    for (int i = 0; i < lines.size(); ++i) {
        // The split has used up the whole pairs, so a character found here stood without its
        // partner.
        EXPECT_FALSE(lines[i].contains('\r') || lines[i].contains('\n')) << "line " << i + 1 << " has a lone line end";
        // A tab counts as one character, so the indented lines are wider on the screen than this
        // number.
        EXPECT_LE(lines[i].size(), 76) << "line " << i + 1;
    }
}

// The lines as the readme window shows them: the blocks of its text box.
QStringList shownLines()
{
    corv::initWindowsLayer();
    corv::initAssets();
    corv::ReadmeWindow& form = corv::Form1.load();
    form.Show();
    QApplication::processEvents();
    QStringList lines;
    // With another kind of widget the list stays empty, and the caller's check of the line count
    // fails.
    if (const auto* edit = qobject_cast<QPlainTextEdit*>(form.Text1->widget()))
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next())
            lines << block.text();
    corv::Form1.unload();
    QApplication::processEvents();
    // processEvents() does not carry out deferred deletions outside a running event loop, so they
    // are sent by hand. Otherwise the old window's widgets would live on into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return lines;
}

TEST(ReadmeText, FixedLinesWordForWord)
{
    const QStringList lines = shownLines();
    ASSERT_EQ(lines.size(), 34) << lines.join('\n').toStdString();
    // Numbers count from 1, as a reader counts lines. Those left out here are in the table of the
    // next test, and a line added to the notes shifts the numbers in both.
    const std::pair<int, const char*> fixed[] = {
        {1, "\t\t\tCorvane.Exe Ver 1.0 by Q.U.O.L."},
        {3, "\t\t\t     Release Date: 05/13/95"},
        {4, ""},
        {5, "Thank you for trying Corvane.  To install it, just run 'setup.exe' from"},
        {7, "is the first edition,  it is optimized to run on 640x480 screen resolution."},
        {8, "Though, it should run fine on higher resolution."},
        {9, ""},
        {10, "LEGAL DISCLAIMERS: Under no circumstances will any members of Q.U.O.L."},
        {12, "or any other damages or claims arising from the use of this product,"},
        {13, "including loss of profits or any other commercial damages, even if we have"},
        {14, "been advised of the possibility of such damages."},
        {15, ""},
        {16, "FILE DESCRIPTION: Corvane.Exe is a basic file manager and a calendar program"},
        {17, "with a Mac like interface.  It contain a notepad and everyday to-do list."},
        {18, ""},
        {19, "PROGRAM REQUIREMENT:"},
        {20, "*Microsoft Windows 3.1 or higher."},
        {21, "*386sx or faster computer."},
        {22, "*2 Meg or more memory"},
        {23, ""},
        {24, "WHERE TO GET LATEST UPDATES:"},
        {27, ""},
        {28, "HOW TO CONTACT THE AUTHOR:"},
        {31, "*Regular-Mail to:"},
        {32, "\t\tQUOL"},
    };
    for (const auto& [number, text] : fixed)
        EXPECT_EQ(lines[number - 1], text) << "line " << number;
}

TEST(ReadmeText, LinesWithTheirOwnTextKeepTheFixedParts)
{
    const QStringList lines = readmeLines();
    ASSERT_EQ(lines.size(), 34);
    const struct {
        int number;
        const char* begins;
        const char* ends;
    } framed[] = {
        {2, "\t\t\t", ""},
        {6, "windows.  This program requires ", " in order to run.  Because this"},
        {11, "include ", " be liable for special, incidental, consequential, indirect,"},
        {25, "*", ""},
        {26, "*", ""},
        {29, "*E-mail to: ", ""},
        {30, "*", ""},
        {33, "\t\t", ""},
        {34, "\t\t", ""},
    };
    for (const auto& f : framed) {
        const QString& line = lines[f.number - 1];
        EXPECT_TRUE(line.startsWith(f.begins)) << "line " << f.number << ": " << line.toStdString();
        EXPECT_TRUE(line.endsWith(f.ends)) << "line " << f.number << ": " << line.toStdString();
        EXPECT_GT(line.size(), qstrlen(f.begins) + qstrlen(f.ends)) << "line " << f.number << " has no text of its own";
        EXPECT_FALSE(line.trimmed().isEmpty());
    }
    EXPECT_EQ(lines[5], "windows.  This program requires CORVRT.DLL in order to run.  Because this");
}

// --- the window ---------------------------------------------------------------

class ReadmeWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        corv::initWindowsLayer();
        corv::initAssets();
    }
    void SetUp() override
    {
        form = &corv::Form1.load();
        form->Show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // After the test that clicks OK the form is already unloaded, so unload() must accept that
        // too.
        corv::Form1.unload();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(corv::Form1.exists());
    }
    QWidget* focus() const { return QApplication::focusWidget(); }

    // Valid from SetUp() until the form is unloaded. Once OK has been clicked, ask corv::Form1
    // instead of using this pointer.
    corv::ReadmeWindow* form = nullptr;
};

TEST_F(ReadmeWindowTest, ShowsTheReleaseNotes)
{
    // The box must hand back the CR LF pairs, although its document keeps each line as a separate
    // block.
    EXPECT_EQ(form->Text1->text(), corv::ReadmeText());
    EXPECT_EQ(form->caption(), "IMPORTANT NOTES YOU MUST RAED! FROM: READ_ME.TXT");
}

TEST_F(ReadmeWindowTest, TextBoxRefusesTyping)
{
    EXPECT_TRUE(form->Text1->readOnly());
    QPlainTextEdit* edit = qobject_cast<QPlainTextEdit*>(form->Text1->widget());
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, "typed");
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Return);
    // Moves the caret to the end, so that the Backspace after it has text in front of it to
    // delete.
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form->Text1->text(), corv::ReadmeText());
}

TEST_F(ReadmeWindowTest, TextBoxScrollsToTheLastLine)
{
    QPlainTextEdit* edit = qobject_cast<QPlainTextEdit*>(form->Text1->widget());
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(edit->textCursor().block().text(), readmeLines().last());
    // Above 0 only if the notes are taller than the box and it really scrolled.
    EXPECT_GT(edit->verticalScrollBar()->value(), 0);
}

TEST_F(ReadmeWindowTest, OkButtonIsCentredHorizontally)
{
    const corv::CommandButton& ok = *form->Command1;
    EXPECT_EQ(ok.Left(), form->Width() / 2 - ok.Width() / 2);
    EXPECT_EQ(ok.Top(), 4140) << "the top is not changed";
    // The property could be right while the widget stayed where it was, so the real position is
    // compared too, in pixels.
    EXPECT_EQ(ok.widget()->x(), corv::pixels(ok.Left()));
}

TEST_F(ReadmeWindowTest, WindowIsCentredOnTheScreen)
{
    EXPECT_EQ(form->Left(), corv::Screen::width() / 2 - form->Width() / 2);
    EXPECT_EQ(form->Top(), corv::Screen::height() / 2 - form->Height() / 2);
    EXPECT_EQ(form->pos(), QPoint(corv::pixels(form->Left()), corv::pixels(form->Top())));
}

TEST_F(ReadmeWindowTest, FocusStartsOnOkAndTabGoesToTheTextAndBack)
{
    QWidget* ok = form->Command1->widget();
    QWidget* text = form->Text1->widget();
    // Stops the test on a wrong start, as the keys below go to whatever has the focus.
    ASSERT_EQ(focus(), ok);
    QTest::keyClick(focus(), Qt::Key_Tab);
    EXPECT_EQ(focus(), text);
    QTest::keyClick(focus(), Qt::Key_Tab);
    EXPECT_EQ(focus(), ok);
    // Qt reports Shift+Tab as a key of its own, Key_Backtab. With two stops in the ring, going
    // back from OK also lands on the text.
    QTest::keyClick(focus(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focus(), text);
    EXPECT_EQ(form->Text1->text(), corv::ReadmeText()) << "Tab typed into the text";
}

TEST_F(ReadmeWindowTest, HeadingNeverTakesTheFocus)
{
    EXPECT_EQ(form->Label1->widget()->focusPolicy(), Qt::NoFocus);
    // Six Tabs go three times round the two stops. The loop ends if nothing has the focus, since
    // keyClick() needs a widget.
    for (int i = 0; i < 6 && focus(); ++i) {
        EXPECT_NE(focus(), form->Label1->widget());
        QTest::keyClick(focus(), Qt::Key_Tab);
    }
    QTest::mouseClick(form->Label1->widget(), Qt::LeftButton);
    EXPECT_NE(focus(), form->Label1->widget());
}

TEST_F(ReadmeWindowTest, ClickingOkUnloadsTheWindow)
{
    QTest::mouseClick(form->Command1->button(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(corv::Form1.exists());
    EXPECT_TRUE(corv::Forms::find("Form1") == nullptr);
}

TEST_F(ReadmeWindowTest, TitleBarCannotCloseTheWindow)
{
    // close() sends the same close event as the title bar. The form must refuse it and also stay
    // visible, because a hidden form would still exist.
    form->close();
    QApplication::processEvents();
    EXPECT_TRUE(corv::Form1.exists());
    EXPECT_TRUE(form->isVisible());
}

} // namespace
