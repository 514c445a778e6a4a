#include "overwrite/warn.h"

#include "platform/base/log.h"

#include "assets/assets.h"
#include "fileservices/draw3d.h"
#include "fileservices/fileservices.h"
#include "platform/windows/layout.h"
#include "platform/windows/screen.h"

namespace corv {

WarnWindow::WarnWindow()
    : Form({.name = "Warn",
            .caption = "Overwrite Warning!",
            .border = BorderStyle::FixedDouble,
            .controlBox = false,
            .minButton = false,
            .clientWidth = 7035,
            .clientHeight = 1230})
{
}

OverwriteAnswer WarnWindow::Ask(const QString& question)
{
    Lbl_Warn->setCaption(question);
    // A window closed without an answer keeps the existing file.
    answer_ = OverwriteAnswer::No;
    ShowModal();
    return answer_;
}

namespace {

// clang-format off
// The buttons are the control array Cmd_Warn, indexed by their answer and
// created from the right: Cancel, No, Yes to All, Yes.
const ControlRow Layout[] = {
    // kind and member                         name           container left  top  width height  caption       tab tag   flags
    {slot<CommandButton>(),                    "Cmd_Warn(3)", nullptr,  {5400, 720, 1335, 375},  "&Cancel",     1,  "3D", TabStop | Cancel},
    {slot<CommandButton>(),                    "Cmd_Warn(2)", nullptr,  {3960, 720, 1335, 375},  "&No",         0,  "3D", TabStop | Default},
    {slot<CommandButton>(),                    "Cmd_Warn(1)", nullptr,  {2520, 720, 1335, 375},  "Yes to &All", 2,  "3D", TabStop},
    {slot<CommandButton>(),                    "Cmd_Warn(0)", nullptr,  {1080, 720, 1335, 375},  "&Yes",        3,  "3D", TabStop},
    {slot<PictureBox>(&WarnWindow::Picture1),  "Picture1",    nullptr,  {240, 360, 480, 480},    nullptr,       5,  "",   NoFlags},
    {slot<Label>(&WarnWindow::Lbl_Warn),       "Lbl_Warn",    nullptr,  {1080, 120, 5655, 495},  "",            4,  "",   WordWrap},
};
// clang-format on

} // namespace

void WarnWindow::createControls()
{
    buildControls(*this, Layout);
    for (int index : {WarnYes, WarnYesToAll, WarnNo, WarnCancel}) {
        auto* button = static_cast<CommandButton*>(control(QString("Cmd_Warn(%1)").arg(index)));
        button->onClick = [this, index] { Cmd_Warn_Click(index); };
        button->onKeyPress = [this, index](int key) { Cmd_Warn_KeyPress(index, key); };
        Cmd_Warn[index] = button;
    }
    Picture1->setPicture(assetPixmap("question"), true);
}

void WarnWindow::Form_Load()
{
    moveTo((Screen::width() - Width()) / 2, (Screen::height() - Height()) / 2);
    Screen::setMousePointer(vbDefault);
}

void WarnWindow::Form_Paint() { Draw3DControls(*this); }

int warnAnswerForKey(int keyAscii)
{
    switch (keyAscii) {
    case 'y': case 'Y': return WarnYes;
    case 'a': case 'A': return WarnYesToAll;
    case 'n': case 'N': return WarnNo;
    case 'c': case 'C': return WarnCancel;
    default: return -1;
    }
}

void WarnWindow::Cmd_Warn_KeyPress(int, int keyAscii)
{
    const int answer = warnAnswerForKey(keyAscii);
    if (answer >= 0)
        Cmd_Warn_Click(answer);
}

void WarnWindow::Cmd_Warn_Click(int index)
{
    Hide();
    switch (index) {
    case WarnYes: answer_ = OverwriteAnswer::Yes; break;
    case WarnYesToAll: answer_ = OverwriteAnswer::YesToAll; break;
    case WarnNo: answer_ = OverwriteAnswer::No; break;
    case WarnCancel:
        answer_ = ConfirmCancelInstall() ? OverwriteAnswer::CancelConfirmed : OverwriteAnswer::CancelWithdrawn;
        break;
    }
}

} // namespace corv
