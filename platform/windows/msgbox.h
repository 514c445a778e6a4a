#pragma once
// Message boxes with the platform's numeric types: buttons (type & 7), icon
// (16 stop, 32 question, 48 exclamation, 64 information) and default button
// (256 second, 512 third). Answers: OK 1, Cancel 2, Abort 3, Retry 4,
// Ignore 5, Yes 6, No 7.

#include <QString>
#include <optional>

class QMessageBox;

namespace corv {

constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// The parts of a type, added together: MB_YESNO | MB_ICONSTOP is 20, and
// MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 292.
constexpr int MB_OK = 0, MB_YESNO = 4;
constexpr int MB_ICONSTOP = 16, MB_ICONQUESTION = 32, MB_ICONEXCLAMATION = 48, MB_ICONINFORMATION = 64;
constexpr int MB_DEFBUTTON2 = 256;

extern const QString AppTitle; // "Corvane.EXE Setup"

// Shows a modal box; without a title it shows the application title (an
// empty title stays empty). The text keeps its exact characters; a carriage
// return alone breaks a line.
int MsgBox(const QString& text, int type = 0, const std::optional<QString>& title = std::nullopt);

// The exact text, type and title a shown box was given (for drivers and logs).
struct MsgBoxInfo {
    QString text;
    int type = 0;
    QString title;
};
MsgBoxInfo msgBoxInfo(const QMessageBox* box);
// Answer code of the button `label` would press ("&Yes" -> 6).
int answerOfButton(const QString& label);

// The words for a type and an answer, for the log: 292 -> "Yes/No, question,
// second button default"; 6 -> "Yes".
QString boxTypeName(int type);
QString answerName(int answer);

} // namespace corv
