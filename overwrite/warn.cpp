#include "overwrite/warn.h"

#include "assets/assets.h"
#include "fileservices/draw3d.h"
#include "fileservices/fileservices.h"
#include "fileservices/globals.h"
#include "install/install.h"
#include "platform/errors.h"
#include "platform/msgbox.h"
#include "platform/screen.h"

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

void WarnWindow::createControls()
{
    struct ButtonPlace {
        int index;
        const char* caption;
        int left;
        int tabIndex;
    };
    // Created from the right: Cancel, No, Yes to All, Yes.
    const ButtonPlace places[] = {{WarnCancel, "&Cancel", 5400, 1},
                                {WarnNo, "&No", 3960, 0},
                                {WarnYesToAll, "Yes to &All", 2520, 2},
                                {WarnYes, "&Yes", 1080, 3}};
    for (const ButtonPlace& place : places) {
        auto* button = add<CommandButton>(QString("Cmd_Warn(%1)").arg(place.index), nullptr, place.caption);
        button->setGeometry({place.left, 720, 1335, 375});
        button->tabIndex = place.tabIndex;
        button->tabStop = true;
        button->tag = "3D";
        button->onClick = [this, index = place.index] { Cmd_Warn_Click(index); };
        button->onKeyPress = [this, index = place.index](int key) { Cmd_Warn_KeyPress(index, key); };
        Cmd_Warn[place.index] = button;
    }
    Cmd_Warn[WarnCancel]->isCancel = true;
    Cmd_Warn[WarnNo]->isDefault = true;

    Picture1 = add<PictureBox>("Picture1", nullptr);
    Picture1->setGeometry({240, 360, 480, 480});
    Picture1->tabIndex = 5;
    Picture1->setPicture(assetPixmap("question"), true);

    Lbl_Warn = add<Label>("Lbl_Warn", nullptr, "", true);
    Lbl_Warn->setGeometry({1080, 120, 5655, 495});
    Lbl_Warn->tabIndex = 4;
}

void WarnWindow::Form_Load()
{
    moveTo((Screen::width() - Width()) / 2, (Screen::height() - Height()) / 2);
    Screen::setMousePointer(0);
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

void WarnWindow::CopyAndReport()
{
    InstallWindow& install = Install();
    install.Lbl_List->setCaption("Now copying file " + ScriptBuf);
    bool installed = false;
    try {
        installed = ExpandFile(SrcFile, DstFile);
    } catch (const RuntimeError& e) {
        // The disk left the drive, say: this file is counted, the walk goes on.
        reportFileNotInstalled(SrcFile, DstFile, e.text());
    }
    if (installed) {
        install.List1->AddItem(DstFile);
        install.List1->Refresh();
    }
    DoEvents();
}

void WarnWindow::Cmd_Warn_Click(int index)
{
    Hide();
    switch (index) {
    case WarnYes:
        Install().Refresh();
        CopyAndReport();
        break;
    case WarnYesToAll:
        Install().Refresh();
        CopyAndReport();
        AskOverwrite = False;
        break;
    case WarnNo:
        break;
    case WarnCancel:
        if (MsgBox("Are you sure you want to cancel install?", 292, "CANCEL???") == IDYES) {
            MsgBox("Installation aborted", 64, "Install");
            endProgramNow(ExitStatus::Cancelled);
        }
        CopyAndReport();
        break;
    }
}

} // namespace corv
