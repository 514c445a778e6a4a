#pragma once
// A stand-in for the install window in the run's own process: it records what
// the installation run, the copy walk and the group steps show and ask, in
// order, holds the destination typed and the group choice, and answers as a
// test says.

#include "fileservices/installview.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>

namespace corvtest {

class RecordingView : public corv::InstallView {
public:
    QStringList events;
    QString destination; // the text of Txt_Dest
    bool groupWanted = false;
    // The answer to a box; OK unless the test says otherwise.
    std::function<int(const QString& text, int type, const QString& title)> onMessage;
    // The answer to the overwrite question; No unless the test says otherwise.
    std::function<corv::OverwriteAnswer(const QString& question)> onAskOverwrite;
    // What Program Manager does with a command (it may raise its errors).
    std::function<void(const QString& command)> onProgramManager;

    QString DestinationText() override { return destination; }
    void SetDestinationText(const QString& text) override
    {
        destination = text;
        events << "destination: " + text;
    }
    bool GroupWanted() override { return groupWanted; }
    void SelectDrive(const QString& drive) override { events << "drive: " + drive; }
    // Called as each copy begins (a file may appear under its name then).
    std::function<void(const QString& caption)> onShowCopying;
    void ShowCopying(const QString& caption) override
    {
        events << "copying: " + caption;
        if (onShowCopying)
            onShowCopying(caption);
    }
    void ShowInstalled(const QString& path) override { events << "installed: " + path; }
    corv::OverwriteAnswer AskOverwrite(const QString& question) override
    {
        events << "ask: " + question;
        return onAskOverwrite ? onAskOverwrite(question) : corv::OverwriteAnswer::No;
    }
    int Message(const QString& text, int type, const std::optional<QString>& title) override
    {
        events << QString("box %1|%2|%3").arg(type).arg(title.value_or("Corvane.EXE Setup"), text);
        return onMessage ? onMessage(text, type, title.value_or("Corvane.EXE Setup")) : 1;
    }
    void RefreshWindow() override { events << "refresh"; }
    void RefreshBeforeCopying() override { events << "refresh before copying"; }
    void HideWindow() override { events << "hidden"; }
    void OpenProgramManagerConversation() override { events << "progman: open"; }
    void ExecuteInProgramManager(const QString& command) override
    {
        events << "progman: " + command;
        if (onProgramManager)
            onProgramManager(command);
    }
    void EndProgramManagerConversation() override { events << "progman: end"; }
    void PendingEvents(int) override {}

    // The events that start with `prefix`, in order.
    QStringList only(const QString& prefix) const
    {
        return events.filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
    }
};

} // namespace corvtest
