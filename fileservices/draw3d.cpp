#include "fileservices/draw3d.h"

#include "platform/base/errors.h"
#include "platform/windows/screen.h"

namespace corv {

namespace {

const QColor DarkGrey(128, 128, 128);
const QColor White(255, 255, 255);

// The frame lies one pixel outside the control on all four sides: dark grey
// along the top and left, white along the bottom and right.
void drawFrame(Surface& surface, const Control& control)
{
    const int px = Screen::twipsPerPixelX();
    const int py = Screen::twipsPerPixelY();
    const int left = control.Left(), top = control.Top();
    const int x0 = left - px, y0 = top - py;
    const int x1 = left + control.Width(), y1 = top + control.Height();
    surface.Line(x0, y0, x1, y0, DarkGrey);
    surface.Line(x0, y0, x0, y1, DarkGrey);
    surface.Line(x0, y1, x1, y1, White);
    surface.Line(x1, y0, x1, y1, White);
}

} // namespace

void Draw3DControls(Form& window)
{
    ErrorTrap trap; // a control whose tag or position cannot be read gets no frame
    int savedMode = 0;
    trap.step([&] { savedMode = window.scaleMode(); });
    trap.step([&] { window.setScaleMode(1); });
    for (Control* control : window.controls()) {
        trap.step([&] {
            if (control->tag.toUpper().contains("3D"))
                drawFrame(window, *control);
        });
    }
    trap.step([&] { window.setScaleMode(savedMode); });
}

void Draw3DBorder(Form& window, PictureBox& container, Control& control)
{
    const int savedMode = window.scaleMode();
    window.setScaleMode(1);
    drawFrame(container, control);
    window.setScaleMode(savedMode);
}

void Draw3DLine(Line& line)
{
    if (line.tag.toUpper().contains("NO 3D"))
        return;
    line.BorderColor = DarkGrey;
    const int px = Screen::twipsPerPixelX();
    const int py = Screen::twipsPerPixelY();
    Form& window = line.form();
    if (std::abs(line.X1 - line.X2) > std::abs(line.Y1 - line.Y2))
        window.Line(line.X2, line.Y2 + py, line.X1, line.Y1 + py, White);
    else
        window.Line(line.X2 + px, line.Y2, line.X1 + px, line.Y1, White);
}

} // namespace corv
