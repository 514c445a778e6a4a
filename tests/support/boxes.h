#pragma once
// The titles and texts of the boxes the tests look for, as SetupRun::boxes()
// lists them ("type|title|text"), and the driver steps that answer them.

#include <QString>

namespace corvtest {

inline const QString DisclaimerTitle = "QUOL Disclaimer";
inline const QString SuccessText = "Installation succesfull!";
inline const QString SuccessBox = "64|Install|" + SuccessText;
inline const QString CancelTitle = "CANCEL???";
inline const QString CancelQuestion = "292|" + CancelTitle + "|Are you sure you want to cancel install?";
inline const QString DiskTwoPrompt = "64|Another disk required!|Insert disk number  2";

// The driver steps that answer the disclaimer (Yes) and the readme (OK), so
// that the install window comes next.
inline const QString AnswersUpToInstall = "msgbox " + DisclaimerTitle + " -> Yes\nform Form1 click Command1\n";
// On to a pressed Start with "No" for the group.
inline const QString StartWithoutGroup = AnswersUpToInstall + "form Install click Option2\nform Install click Cmd_Start\n";
// "Yes" to the cancel question.
inline const QString CancelYes = "msgbox " + CancelTitle + " -> Yes\n";
// The final box answered, the install window's list logged behind it.
inline const QString FinalAnswerWithList = "msgbox Install -> OK first\nform Install log List1\n";

// The disk prompt answered with `folders` (";" between several) put into the drive.
inline QString insertDisk(const QString& folders) { return "msgbox Another disk required! -> OK insert a " + folders + "\n"; }

} // namespace corvtest
