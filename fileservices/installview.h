#pragma once
// What the installation run and the shared operations show and ask: the
// run, the copy walk, the overwrite question and the group items talk to the
// windows through this alone. The install window implements it with the
// controls the user sees (Txt_Dest, the group choice, Lbl_List, List1, its
// Program Manager link) and the overwrite window's question; tests implement
// it with a recorder.

#include <QString>
#include <optional>

namespace corv {

// The user's answer to the overwrite question. Cancel asks again whether to
// cancel the installation: a confirmed cancel ends it, a withdrawn one
// overwrites the file as Yes does, without repainting the window first.
enum class OverwriteAnswer { Yes, YesToAll, No, CancelConfirmed, CancelWithdrawn };

class InstallView {
public:
    virtual ~InstallView() = default;

    // The destination as typed (Txt_Dest), and the proposal put back after
    // a refused one.
    virtual QString DestinationText() = 0;
    virtual void SetDestinationText(const QString& text) = 0;
    // Whether the user wants the Program Manager group (Yes or No chosen).
    virtual bool GroupWanted() = 0;
    // The window's current drive set back, after a refused destination.
    virtual void SelectDrive(const QString& drive) = 0;

    // The caption above the list: "Now copying file ...".
    virtual void ShowCopying(const QString& caption) = 0;
    // A line of the list for a file installed.
    virtual void ShowInstalled(const QString& path) = 0;
    // The overwrite question about SrcFile and DstFile, and the user's
    // answer; the walk acts on it.
    virtual OverwriteAnswer AskOverwrite(const QString& question) = 0;
    // A message box of the run; without a title it shows the application's.
    // Returns the answer.
    virtual int Message(const QString& text, int type, const std::optional<QString>& title = std::nullopt) = 0;
    // The install window painted again whole, after a disk prompt or an
    // overwrite answer; and with its list and caption before the copies.
    virtual void RefreshWindow() = 0;
    virtual void RefreshBeforeCopying() = 0;
    // The install window leaves the screen before the group is made.
    virtual void HideWindow() = 0;
    // The conversation with Program Manager: opened, one command string at a
    // time, and ended.
    virtual void OpenProgramManagerConversation() = 0;
    virtual void ExecuteInProgramManager(const QString& command) = 0;
    virtual void EndProgramManagerConversation() = 0;
    // Passes of pending window events, so that Cancel works during the run.
    virtual void PendingEvents(int passes = 1) = 0;
};

} // namespace corv
