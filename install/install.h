#pragma once
// The install window: the source path, the destination to type, the program
// group choice, Start and Cancel, and the list of installed files. Its Start
// button runs the installation (install/run.cpp).

#include "platform/windows/controls.h"
#include "platform/windows/ddelabel.h"

namespace corv {

class InstallWindow : public Form {
public:
    InstallWindow();

    OptionButton* Option2 = nullptr;
    OptionButton* Option1 = nullptr;
    DirListBox* Dir1 = nullptr;
    CommandButton* Cmd_Start = nullptr;
    CheckBox* Check1 = nullptr;
    CommandButton* Cmd_Cancel = nullptr;
    Frame* Fr_Dest = nullptr;
    PictureBox* Picture2 = nullptr;
    TextBox* Txt_Dest = nullptr;
    Frame* Fr_Drive = nullptr;
    PictureBox* Picture1 = nullptr;
    TextBox* Text1 = nullptr;
    DriveListBox* Drive1 = nullptr;
    ListBox* List1 = nullptr;
    corv::Line* Line2 = nullptr;
    Image* Image1 = nullptr;
    corv::Line* Line1 = nullptr;
    Label* Label1 = nullptr;
    DdeLabel* Lbl_List = nullptr;

protected:
    void createControls() override;
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Unload() override;
    void Form_Paint() override;

private:
    void Drive1_Change();
    void Dir1_Change();
    void Option1_Click();
    void Option2_Click();
    void Cmd_Cancel_Click();
    void Cmd_Start_Click(); // the installation run

    // Checks and steps of the run (install/destination.cpp, install/diskspace.cpp).
    void CheckDirName(std::int16_t& verdict);
    void CheckDiskSpace(std::int16_t& verdict);
    bool AcceptDestination(const QString& title);
    void RefuseDestination(const QString& text, const QString& title, bool resetDrive);
    // False when the group failed, or was not confirmed (a time-out).
    bool CreateProgramGroup(bool reportSuccess);
    bool running_ = false;
};

inline FormSlot<InstallWindow> Install{"Install"};

} // namespace corv
