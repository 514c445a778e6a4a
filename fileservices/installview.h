#pragma once
// What the shared operations show and ask while they install: the copy walk,
// the overwrite answer and the group items talk to the windows through this
// alone. The install window implements it with the controls the user sees
// (Lbl_List, List1, its Program Manager link) and the overwrite window's
// question; tests implement it with a recorder.

#include <QString>
#include <optional>

namespace corv {

class InstallView {
public:
    virtual ~InstallView() = default;

    // The caption above the list: "Now copying file ...".
    virtual void ShowCopying(const QString& caption) = 0;
    // A line of the list for a file installed.
    virtual void ShowInstalled(const QString& path) = 0;
    // The overwrite question about SrcFile and DstFile; the answer copies or
    // skips the file itself before the walk goes on.
    virtual void AskOverwrite(const QString& question) = 0;
    // A message box of the run (the disk prompts, a file not installed);
    // without a title it shows the application's. Returns the answer.
    virtual int Message(const QString& text, int type, const std::optional<QString>& title = std::nullopt) = 0;
    // The install window painted again whole, after a disk prompt or an
    // overwrite answer.
    virtual void RefreshWindow() = 0;
    // One command string to Program Manager over the open conversation, and
    // the end of that conversation.
    virtual void ExecuteInProgramManager(const QString& command) = 0;
    virtual void EndProgramManagerConversation() = 0;
    // Passes of pending window events, so that Cancel works during the run.
    virtual void PendingEvents(int passes = 1) = 0;
};

} // namespace corv
