#pragma once
// The answer driver's inside (see unattended/driver.h): the Pilot meets each
// window and box as it is shown, matches it to the script's next step
// (driver.cpp), and carries the step out on the widgets (steps.cpp).

#include "platform/windows/form.h"
#include "unattended/answers.h"

#include <QObject>
#include <QString>

class QMessageBox;

namespace corv::Driver {

// How long a window may stay open after its last step without anything
// else happening: its steps did not answer it (a refused close, a key
// that did nothing), and a person would be left waiting.
constexpr int StillOpenTimeoutMs = 10000;
// How long a step waits for its window while that is hidden (the install
// window during the group step) before giving up on it.
constexpr int HiddenWindowTimeoutMs = 30000;

class Pilot : public QObject {
public:
    explicit Pilot(Answers::Script script) : answers_(std::move(script)) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Step = Answers::Step;
    // Matching: the step for a window or box just shown.
    void handle(QWidget* window);
    void answerWithSteps(QMessageBox* box, const Step& step);
    void runOnForms(const std::vector<Step>& formSteps);
    void checkAnsweredAfterSteps(Form* form, const Step& last);
    // Carrying a step out.
    void answerBox(QMessageBox* box, const Step& step);
    void actOnForm(Form* form, const Step& step);
    [[noreturn]] void unanswered(const QString& what);

    Answers::Answerer answers_;
    // Counts the windows met and the steps taken: a check armed after one
    // step is moot once another has come.
    quint64 progress_ = 0;
};

// "form Warn key n": a step as the script says it.
QString stepText(const Answers::Step& step);

} // namespace corv::Driver
