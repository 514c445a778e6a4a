// Message boxes as the user sees them: wide enough for their title, and
// centred on the screen by their outer size.
#include "platform/windows/msgbox.h"
#include "platform/windows/form.h"
#include "platform/windows/screen.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Shows the box, notes its width and answers it with its first button.
int widthOfBox(const QString& text, int type, const QString& title)
{
    int width = 0;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        width = box->width();
        box->buttons().first()->click();
    });
    corv::MsgBox(text, type, title);
    return width;
}

// The title in the title bar's bold face, with room for its icon and three
// buttons on either side.
int roomForTitle(const QString& title)
{
    QFont bold = QApplication::font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(title) + 100;
}

TEST(MsgBox, IsWideEnoughForItsTitle)
{
    const struct {
        const char* text;
        int type;
        const char* title;
    } cases[] = {
        {"Please type the directory to install into.", 16, "Error creating SubDirectory"},
        {"x", 0, "Corvane.EXE Setup"},
        {"Insert disk number  2", 64, "Another disk required!"},
    };
    for (const auto& c : cases)
        EXPECT_GE(widthOfBox(c.text, c.type, c.title), roomForTitle(c.title)) << c.title;
}

// Offscreen no window manager draws a frame: the box is centred by the
// layer's own metrics (border and caption of a fixed double border), at its
// final size, at its first showing. Boxes of several sizes, one line and many.
TEST(MsgBox, IsCentredOnTheScreenByItsOuterSize)
{
    const int border = corv::Form::frameWidthPixels(corv::BorderStyle::FixedDouble);
    const QSize frame(2 * border, 2 * border + corv::Form::captionHeightPixels());
    const QSize screen(corv::pixels(corv::Screen::width()), corv::pixels(corv::Screen::height()));
    const struct {
        QString text;
        int type;
        const char* title;
    } cases[] = {
        {"Insert disk number  2", 64, "Another disk required!"},
        {"Installation succesfull!", 0, ""},
        {QString("A long line of warning text that the box must wrap over more than one line. ").repeated(6), 20,
         "QUOL Disclaimer"},
        {"one\rtwo\rthree\rfour\rfive\rsix", 4, "Lines"},
    };
    for (const auto& c : cases) {
        QSize size;
        QPoint at; // of the client area
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            size = box->size();
            at = box->geometry().topLeft();
            box->buttons().first()->click();
        });
        corv::MsgBox(c.text, c.type, QString(c.title));
        ASSERT_TRUE(size.isValid()) << c.title << ": no box shown";
        const QSize outer = size + frame;
        const QPoint frameAt((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2);
        EXPECT_EQ(at, frameAt + QPoint(border, border + corv::Form::captionHeightPixels()))
            << c.title << ", " << size.width() << 'x' << size.height();
    }
}

} // namespace
