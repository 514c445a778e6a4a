#pragma once
// The answer script of an unattended run, and the choice of its answer to
// each window or box the program shows. Pure: the script is text, a window
// is its kind, name and what it says; the driver (unattended/driver.h) acts
// on the widgets.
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
// Empty lines and lines starting with '#' are skipped.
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

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

namespace corv::Answers {

struct Step {
    bool always = false;
    bool box = false;
    QString window; // a box's title or a form's name
    QString verb;   // box: the answer; form: type, click, key, state, expect-focus, shot, close, log
    QStringList args;
    // A box's form steps: "first" ones run while it is shown, "then" ones
    // once it has closed and the program waits for events again.
    QString attach; // "", "first" or "then"
    std::vector<Step> first, then;
    bool operator==(const Step&) const = default;
};

struct Script {
    std::deque<Step> steps;     // in the order the windows are expected
    std::vector<Step> standing; // the "always" rules
};

struct Parsed {
    Script script;
    QString error; // "" when the whole text was understood
};

// Reads a whole answer script; the first line it cannot read is the error.
Parsed parse(const QString& text);

// A window or box as the program shows it.
struct Question {
    bool box = false;
    QString window; // a box's title or a form's name
    QString said;   // what it says: a box's text, a form's caption and labels
    int buttons = 0; // a box's buttons
};

// The answer to one question: the step to take, or why there is none.
struct Choice {
    std::optional<Step> step;
    QString unanswered; // what to report when there is no step
};

// Takes the script's steps in order and falls back on its standing rules.
class Answerer {
public:
    explicit Answerer(Script script) : script_(std::move(script)) {}

    Choice answer(const Question& question);
    // The next step when it is one more for the form just answered, so a
    // window's consecutive steps run together.
    std::optional<Step> nextFor(const QString& form);

private:
    const Step* standingRuleFor(const Question& question) const;
    Script script_;
    QString lastStandingQuestion_;
    int standingRepeats_ = 0;
};

// How often in a row a standing rule may answer the very same question.
// A fourth time means its answer never takes effect: a disk prompt answered
// Retry for a disk that is not there, a refused destination that comes back.
// A person would give up there; the run ends as unanswered instead of
// looping for ever. A question counts as the same only when its window says
// the same: the overwrite window asks anew for every file, so a standing
// answer to it is never cut short.
inline constexpr int MaxSameStandingAnswers = 3;

} // namespace corv::Answers
