#pragma once
// The overwrite window Warn: asks whether an existing file may be
// overwritten and returns the answer; the copy engine acts on it.

#include "fileservices/installview.h"
#include "platform/windows/controls.h"

#include <array>

namespace corv {

enum WarnAnswer { WarnYes = 0, WarnYesToAll = 1, WarnNo = 2, WarnCancel = 3 };

class WarnWindow : public Form {
public:
    WarnWindow();

    // Shows the question about run.SrcFile and run.DstFile modally and
    // returns the answer once the window is hidden again.
    OverwriteAnswer Ask(const QString& question);

    std::array<CommandButton*, 4> Cmd_Warn{}; // indexed by the answer
    PictureBox* Picture1 = nullptr;
    Label* Lbl_Warn = nullptr;

protected:
    void createControls() override;
    void Form_Load() override;
    void Form_Paint() override;

private:
    void Cmd_Warn_Click(int index);
    void Cmd_Warn_KeyPress(int index, int keyAscii);

    OverwriteAnswer answer_ = OverwriteAnswer::No;
};

inline FormSlot<WarnWindow> Warn{"Warn"};

// The answer a typed character gives (Y, A, N, C in either case), or -1.
int warnAnswerForKey(int keyAscii);

} // namespace corv
