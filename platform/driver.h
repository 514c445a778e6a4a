#pragma once
// Answers the program's windows and message boxes as a person would, through
// the same widgets: clicks, typed text and keys. Used by the unattended mode
// and by the end-to-end tests. Every window and box it meets is logged.
//
// A script has one step per line, taken in order as the windows appear:
//   msgbox TITLE -> ANSWER            answer a box whose title is TITLE
//          (then optionally "insert a FOLDER", then "first" or "then")
//   form NAME type CONTROL TEXT       select the text of a text box, type TEXT
//   form NAME click CONTROL           click a button, option or check box
//   form NAME key KEY                 a key to the focused control
//                                     (Return, Escape, Tab, a letter, Alt+S)
//   form NAME state minimized|normal  set the window state by the title bar
//   form NAME expect-focus CONTROL    log which control has the focus
//   form NAME shot OTHER              with CORVANE_SCREENSHOTS, grab the
//                                     loaded window OTHER too (one the driver
//                                     never answers, e.g. the start-up window)
//   form NAME close                   close the window as its control menu
//                                     does (refused without a control menu)
//   form NAME log CONTROL             log the control's text, caption or
//                                     value ("control NAME.CONTROL: ..."),
//                                     a list box as one line per item
// Consecutive steps for the same window run together when it appears,
// until one of them hides or closes it.
// A box line ending in "first" or "then" owns the form lines that follow
// it: "first" ones run while the box is shown, before the answer (to look at
// the window behind it); "then" ones run once the box has closed and the
// program waits for events again (to act again in a window that stays open,
// e.g. a second attempt after a refusal). They act on the named window
// whether or not it was just shown.
// A line starting with "always " is a standing rule, used whenever the next
// step does not fit; a standing box rule titled "*" answers any box with a
// single button. "insert a FOLDER[;FOLDER]" after "->" ANSWER maps drive A:
// anew before answering (a disk change). The answer "fail" gives up on the
// box: its text goes to standard error. A window that no step answers
// ends the program with the "unanswered" exit status and a message on
// standard error.
//
// With CORVANE_SCREENSHOTS=DIR, every window and box the driver meets is
// grabbed into DIR before it is answered, as NN-NAME.png: NN counts from 01
// in the order met, NAME is a box's title or a form's name.

#include <QString>
#include <QStringList>

namespace corv::Driver {

// Starts answering from the script text; returns an error text or "".
QString start(const QString& script);

} // namespace corv::Driver
