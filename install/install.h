#pragma once
// The install window: the source path, the destination to type, the program
// group choice, Start and Cancel, and the list of installed files. Its Start
// button starts the installation run (install/installationrun.h), which it
// serves as the run's view.

#include "fileservices/runstate.h"
#include "install/installationrun.h"
#include "platform/windows/controls.h"
#include "install/ddelabel.h"

#include <functional>

namespace corv {

class InstallWindow : public Form, public InstallView {
public:
    explicit InstallWindow(RunState& run);

    // The start-up window behind this one, minimised and restored with it
    // and unloaded at the end; and the overwrite window's question. Both are
    // given by the start-up sequence, which owns those windows.
    Form* startupWindow = nullptr;
    std::function<OverwriteAnswer(const QString& question)> overwriteQuestion;

    // What the run, the copy walk and the group steps read, show and ask.
    QString DestinationText() override;
    void SetDestinationText(const QString& text) override;
    bool GroupWanted() override;
    void SelectDrive(const QString& drive) override;
    void ShowCopying(const QString& caption) override;
    void ShowInstalled(const QString& path) override;
    OverwriteAnswer AskOverwrite(const QString& question) override;
    int Message(const QString& text, int type, const std::optional<QString>& title = std::nullopt) override;
    void RefreshWindow() override;
    void RefreshBeforeCopying() override;
    void HideWindow() override;
    void OpenProgramManagerConversation() override;
    void ExecuteInProgramManager(const QString& command) override;
    void EndProgramManagerConversation() override;
    void PendingEvents(int passes = 1) override;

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
    void Cmd_Start_Click(); // starts the installation run
    void EndWithStartupWindow();

    RunState& run_;
    InstallationRun installation_;
};

inline FormSlot<InstallWindow> Install{"Install"};

} // namespace corv
