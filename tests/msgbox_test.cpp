// Message boxes as the user sees them: wide enough for their title.
#include "platform/windows/msgbox.h"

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

} // namespace
