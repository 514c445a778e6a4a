// The install window's controls, in creation order.
#include "install/install.h"

#include "assets/assets.h"

namespace corv {

InstallWindow::InstallWindow()
    : Form({.name = "Install",
            .caption = "Install",
            .border = BorderStyle::FixedDouble,
            .controlBox = true,
            .minButton = true,
            .clientWidth = 7245,
            .clientHeight = 2880})
{
    setWindowIcon(assetPixmap("icon"));
}

void InstallWindow::createControls()
{
    Option2 = add<OptionButton>("Option2", nullptr, "No");
    Option2->setGeometry({900, 2520, 555, 195});
    Option2->tabIndex = 2;
    Option2->tabStop = true;

    Option1 = add<OptionButton>("Option1", nullptr, "Yes");
    Option1->setGeometry({180, 2520, 735, 195});
    Option1->tabIndex = 1;
    Option1->tabStop = true;
    Option1->setValue(true);

    Dir1 = add<DirListBox>("Dir1", nullptr);
    Dir1->setGeometry({4590, 3240, 120, 255});
    Dir1->tabIndex = 6;
    Dir1->setVisible(false);

    Cmd_Start = add<CommandButton>("Cmd_Start", nullptr, "&Start");
    Cmd_Start->setGeometry({5670, 1800, 1455, 375});
    Cmd_Start->tabIndex = 3;
    Cmd_Start->tabStop = true;
    Cmd_Start->isDefault = true;
    Cmd_Start->tag = "3D";

    Check1 = add<CheckBox>("Check1", nullptr, "&OK to create?");
    Check1->setGeometry({2700, 2970, 1890, 210});
    Check1->tabIndex = 11;
    Check1->setValue(1);
    Check1->setVisible(false);

    Cmd_Cancel = add<CommandButton>("Cmd_Cancel", nullptr, "&Cancel");
    Cmd_Cancel->setGeometry({5670, 2430, 1455, 375});
    Cmd_Cancel->tabIndex = 4;
    Cmd_Cancel->tabStop = true;
    Cmd_Cancel->isCancel = true;
    Cmd_Cancel->tag = "3D";

    Fr_Dest = add<Frame>("Fr_Dest", nullptr, "D&estination SubDirectory");
    Fr_Dest->setGeometry({3780, 810, 3075, 825});
    Fr_Dest->tabIndex = 9;

    Picture2 = add<PictureBox>("Picture2", Fr_Dest);
    Picture2->setGeometry({15, 255, 2985, 465});
    Picture2->tabIndex = 12;

    Txt_Dest = add<TextBox>("Txt_Dest", Picture2, false);
    Txt_Dest->setGeometry({90, 90, 2805, 285});
    Txt_Dest->tabIndex = 0;
    Txt_Dest->tabStop = true;

    Fr_Drive = add<Frame>("Fr_Drive", nullptr, "&Source Path");
    Fr_Drive->setGeometry({465, 810, 3075, 825});
    Fr_Drive->tabIndex = 5;

    Picture1 = add<PictureBox>("Picture1", Fr_Drive);
    Picture1->setGeometry({45, 255, 3015, 540});
    Picture1->tabIndex = 13;

    Text1 = add<TextBox>("Text1", Picture1, false);
    Text1->setGeometry({90, 90, 2805, 285});
    Text1->tabIndex = 15;

    Drive1 = add<DriveListBox>("Drive1", Fr_Drive);
    Drive1->setGeometry({2100, 810, 2895, 315});
    Drive1->tabIndex = 14;
    Drive1->setVisible(false);

    List1 = add<ListBox>("List1", nullptr);
    List1->setGeometry({2250, 1800, 3090, 1005});
    List1->tabIndex = 7;
    List1->tag = "3D";
    List1->setBackColor(QColor(192, 192, 192));

    Line2 = add<corv::Line>("Line2", 0, 720, 8370, 720);

    Image1 = add<Image>("Image1", nullptr);
    Image1->setGeometry({2340, 30, 2685, 630});
    Image1->setPicture(assetPixmap("banner"));

    Line1 = add<corv::Line>("Line1", 0, 1710, 8370, 1710);
    Line1->tag = "3D";

    Label1 = add<Label>("Label1", nullptr, "Do you want install to create own Program Manager Group?", true);
    Label1->setGeometry({150, 1800, 1890, 615});
    Label1->tabIndex = 10;

    Lbl_List = add<DdeLabel>("Lbl_List", nullptr);
    Lbl_List->setGeometry({1080, 4410, 4515, 315});
    Lbl_List->tabIndex = 8;
    Lbl_List->setVisible(false);
    Lbl_List->LinkTopic = "PROGMAN|PROGMAN";
    Lbl_List->LinkTimeout = 100;

    Option1->onClick = [this] { Option1_Click(); };
    Option2->onClick = [this] { Option2_Click(); };
    Drive1->onChange = [this] { Drive1_Change(); };
    Dir1->onChange = [this] { Dir1_Change(); };
    Cmd_Cancel->onClick = [this] { Cmd_Cancel_Click(); };
    Cmd_Start->onClick = [this] { Cmd_Start_Click(); };
}

} // namespace corv
