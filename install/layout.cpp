// The install window's controls, in creation order.
#include "install/install.h"

#include "assets/assets.h"
#include "platform/windows/layout.h"

namespace corv {

// Builds the install window: the constructor sets its frame and size and hands the same RunState
// to the window and to its installation run, so both work on one set of values. The controls do
// not exist yet at that point; their pointers stay null until createControls builds them from the
// Layout table. A row that sits inside another control names a container listed earlier in the
// table. createControls then links the controls to the window's handlers.
InstallWindow::InstallWindow(RunState& run)
    : Form({.name = "Install",
            .caption = "Install",
            .border = BorderStyle::FixedDouble,
            .controlBox = true,
            .minButton = true,
            .clientWidth = 7245,
            .clientHeight = 2880}),
      run_(run),
      installation_(run)
{
    setWindowIcon(assetPixmap("icon"));
}

namespace {

using W = InstallWindow;

// clang-format off
const ControlRow Layout[] = {
    // kind and member                   name          container   left  top   width height  caption             tab tag   flags
    {slot<OptionButton>(&W::Option2),    "Option2",    nullptr,    {900, 2520, 555, 195},    "No",               2,  "",   TabStop},
    {slot<OptionButton>(&W::Option1),    "Option1",    nullptr,    {180, 2520, 735, 195},    "Yes",              1,  "",   TabStop | Selected},
    {slot<DirListBox>(&W::Dir1),         "Dir1",       nullptr,    {4590, 3240, 120, 255},   nullptr,            6,  "",   Hidden},
    {slot<CommandButton>(&W::Cmd_Start), "Cmd_Start",  nullptr,    {5670, 1800, 1455, 375},  "&Start",           3,  "3D", TabStop | Default},
    {slot<CheckBox>(&W::Check1),         "Check1",     nullptr,    {2700, 2970, 1890, 210},  "&OK to create?",   11, "",   Selected | Hidden},
    {slot<CommandButton>(&W::Cmd_Cancel),"Cmd_Cancel", nullptr,    {5670, 2430, 1455, 375},  "&Cancel",          4,  "3D", TabStop | Cancel},
    {slot<Frame>(&W::Fr_Dest),           "Fr_Dest",    nullptr,    {3780, 810, 3075, 825},   "D&estination SubDirectory", 9, "", NoFlags},
    {slot<PictureBox>(&W::Picture2),     "Picture2",   "Fr_Dest",  {15, 255, 2985, 465},     nullptr,            12, "",   NoFlags},
    {slot<TextBox>(&W::Txt_Dest),        "Txt_Dest",   "Picture2", {90, 90, 2805, 285},      nullptr,            0,  "",   TabStop},
    {slot<Frame>(&W::Fr_Drive),          "Fr_Drive",   nullptr,    {465, 810, 3075, 825},    "&Source Path",     5,  "",   NoFlags},
    {slot<PictureBox>(&W::Picture1),     "Picture1",   "Fr_Drive", {45, 255, 3015, 540},     nullptr,            13, "",   NoFlags},
    {slot<TextBox>(&W::Text1),           "Text1",      "Picture1", {90, 90, 2805, 285},      nullptr,            15, "",   NoFlags},
    {slot<DriveListBox>(&W::Drive1),     "Drive1",     "Fr_Drive", {2100, 810, 2895, 315},   nullptr,            14, "",   Hidden},
    {slot<ListBox>(&W::List1),           "List1",      nullptr,    {2250, 1800, 3090, 1005}, nullptr,            7,  "3D", NoFlags},
    {slot<corv::Line>(&W::Line2),        "Line2",      nullptr,    {0, 720, 8370, 720},      nullptr,            -1, "",   NoFlags},
    {slot<Image>(&W::Image1),            "Image1",     nullptr,    {2340, 30, 2685, 630},    nullptr,            -1, "",   NoFlags},
    {slot<corv::Line>(&W::Line1),        "Line1",      nullptr,    {0, 1710, 8370, 1710},    nullptr,            -1, "3D", NoFlags},
    {slot<Label>(&W::Label1),            "Label1",     nullptr,    {150, 1800, 1890, 615},
     "Do you want install to create own Program Manager Group?",                                                 10, "",   WordWrap},
    {slot<DdeLabel>(&W::Lbl_List),       "Lbl_List",   nullptr,    {1080, 4410, 4515, 315},  nullptr,            8,  "",   Hidden},
};
// clang-format on

} // namespace

// The table is built first because every later statement goes through a member pointer that is
// null until then. Handlers come last, so a value set while building, such as Option1's initial
// selection, reaches none of them.
void InstallWindow::createControls()
{
    buildControls(*this, Layout);
    // The list shows the window's grey, not the white of an edit field.
    List1->setBackColor(QColor(192, 192, 192));
    Image1->setPicture(assetPixmap("banner"));
    // Sets the topic alone; the link mode is switched on in OpenProgramManagerConversation, which
    // sets this same topic again, so a change to it belongs in both places.
    Lbl_List->LinkTopic = "PROGMAN|PROGMAN";
    Lbl_List->LinkTimeout = 100;

    // The Yes and No buttons only steer the hidden Check1, which is what GroupWanted reads: No
    // sets it from 1 to 0, and the run then skips the group.
    Option1->onClick = [this] { Option1_Click(); };
    Option2->onClick = [this] { Option2_Click(); };
    Drive1->onChange = [this] { Drive1_Change(); };
    Dir1->onChange = [this] { Dir1_Change(); };
    Cmd_Cancel->onClick = [this] { Cmd_Cancel_Click(); };
    // Stays connected during a run: a second press gets Busy from start() and leaves the window
    // open, as a refused destination does.
    Cmd_Start->onClick = [this] { Cmd_Start_Click(); };
}

} // namespace corv
