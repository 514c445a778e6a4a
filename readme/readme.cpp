/*
 * Puts the release notes on the screen in a fixed-size window with one OK button. The constructor
 * gives the frame its properties, createControls makes the controls from the Layout table and sets
 * their pointers, Form_Load centres the window and fills the text box, and Form_Paint adds the 3D
 * drawing. The last two use those pointers, so the controls have to be built before either runs.
 * ReadmeText puts the text together by itself and touches no window.
 */
#include "readme/readme.h"

#include "fileservices/draw3d.h"
#include "platform/base/basic.h"
#include "platform/windows/layout.h"
#include "platform/windows/screen.h"

namespace corv {

// The client size is in the units of the Layout rectangles: the text box ends at 60 + 7335 = 7395
// across, which leaves 90 of the 7485 free at its right.
ReadmeWindow::ReadmeWindow()
    : Form({.name = "Form1",
            .caption = "IMPORTANT NOTES YOU MUST RAED! FROM: READ_ME.TXT",
            .border = BorderStyle::FixedDouble,
            .controlBox = false,
            .minButton = false,
            .clientWidth = 7485,
            .clientHeight = 4590})
{
}

namespace {

using W = ReadmeWindow;

// clang-format off
const ControlRow Layout[] = {
    // kind and member                  name        container left top  width height  caption   tab tag   flags
    {slot<CommandButton>(&W::Command1), "Command1", nullptr,  {3060, 4140, 1635, 375}, "&OK",     0,  "3D", TabStop},
    {slot<TextBox>(&W::Text1),          "Text1",    nullptr,  {60, 360, 7335, 3465},   nullptr,   1,  "3D", TabStop | MultiLine},
    {slot<corv::Line>(&W::Line1),       "Line1",    nullptr,  {0, 3975, 9450, 3975},   nullptr,   -1, "",   NoFlags},
    {slot<Label>(&W::Label1),           "Label1",   nullptr,  {30, 75, 3930, 195},
     "Please read the following infomation carefully:",                                          2,  "",   NoFlags},
};
// clang-format on

} // namespace

void ReadmeWindow::createControls()
{
    // The member pointers are null until this call sets them through the table's slots, so the
    // click handler can be attached only after it.
    buildControls(*this, Layout);
    Command1->onClick = [this] { Unload(); };
}

void ReadmeWindow::Form_Load()
{
    setTop(Screen::height() / 2 - Height() / 2);
    setLeft(Screen::width() / 2 - Width() / 2);
    // Centred by the window's real outer size; the button keeps its place
    // by the fixed metrics.
    Command1->setLeft(classicWidth() / 2 - Command1->Width() / 2);
    BuildReadmeText();
}

void ReadmeWindow::Form_Paint()
{
    Draw3DLine(*Line1);
    Draw3DControls(*this);
}

QString ReadmeText()
{
    const QString LineBreak = "\r\n";
    // The date line brings its own leading break, so it is appended below without another one.
    const QString DateLine = LineBreak + "\t\t\t" + "     Release Date: 05/13/95";
    const QString lines[] = {
        "\t\t\tCorvane.Exe Ver 1.0 by Q.U.O.L.",
        "\t\t\tFreeware: copy it freely, but unchanged.",
    };
    QString text = lines[0] + LineBreak + lines[1] + DateLine;
    const QString rest[] = {
        "",
        "Thank you for trying Corvane.  To install it, just run 'setup.exe' from",
        "windows.  This program requires CORVRT.DLL in order to run.  Because this",
        "is the first edition,  it is optimized to run on 640x480 screen resolution.",
        "Though, it should run fine on higher resolution.",
        "",
        "LEGAL DISCLAIMERS: Under no circumstances will any members of Q.U.O.L.",
        "include R. Ng be liable for special, incidental, consequential, indirect,",
        "or any other damages or claims arising from the use of this product,",
        "including loss of profits or any other commercial damages, even if we have",
        "been advised of the possibility of such damages.",
        "",
        "FILE DESCRIPTION: Corvane.Exe is a basic file manager and a calendar program",
        "with a Mac like interface.  It contain a notepad and everyday to-do list.",
        "",
        "PROGRAM REQUIREMENT:",
        "*Microsoft Windows 3.1 or higher.",
        "*386sx or faster computer.",
        "*2 Meg or more memory",
        "",
        "WHERE TO GET LATEST UPDATES:",
        "*The Corvane update area of your nearest bulletin board",
        "*The QUOL Support BBS, file area 7",
        "",
        "HOW TO CONTACT THE AUTHOR:",
        "*E-mail to: corvane@quol.example",
        "*Leave a message to QUOL in the message area of the QUOL Support BBS",
        "*Regular-Mail to:",
        "\t\tQUOL",
        "\t\t123 Example Road, Unit 4",
        "\t\tAnytown, ON  A1A 1A1",
    };
    // The break goes before each line, so the text ends without one; the empty first entry leaves
    // a blank line after the date.
    for (const QString& line : rest)
        text += LineBreak + line;
    return text;
}

void ReadmeWindow::BuildReadmeText()
{
    Text1->setText(ReadmeText());
    // Read-only stops typing but still lets the user scroll, select and copy; setText from code is
    // not affected by it.
    SendMessage(Text1->hWnd(), EM_SETREADONLY, True, 0);
}

} // namespace corv
