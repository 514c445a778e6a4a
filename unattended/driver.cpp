#include "unattended/driver.h"

#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/windows/controls.h"
#include "platform/windows/msgbox.h"
#include "unattended/answers.h"
#include "unattended/input.h"
#include "unattended/pilot.h"
#include "unattended/screenshot.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdio>

namespace corv::Driver {

namespace {
Pilot* g_pilot = nullptr;

// "the window Warn "Overwrite Warning!": File already exist!, ...": its name,
// its caption and what its visible labels say, so the reader of standard
// error knows which question it was.
QString describeForm(const Form& form)
{
    QString text = "the window " + form.name() + " \"" + form.caption() + '"';
    QStringList said;
    for (const Control* control : form.controls())
        if (auto* label = dynamic_cast<const Label*>(control); label && label->visible() && !label->caption().isEmpty())
            said << Log::visible(label->caption());
    return said.isEmpty() ? text : text + ": " + said.join(' ');
}

// Whether the step acts on its window as a person would, rather than only
// reading what the window shows.
bool actsOnWindow(const Answers::Step& step)
{
    static const QStringList looking{"log", "expect-focus", "shot"};
    return !looking.contains(step.verb);
}

} // namespace

QString stepText(const Answers::Step& step)
{
    const QString head = (step.box ? "msgbox " : "form ") + step.window;
    return step.box ? head + " -> " + step.verb : (head + ' ' + step.verb + ' ' + step.args.join(' ')).trimmed();
}

bool Pilot::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && (qobject_cast<QMessageBox*>(w) || (qobject_cast<Form*>(w) && w->isModal()))) {
            QPointer<QWidget> guard(w);
            QTimer::singleShot(0, this, [this, guard] {
                if (guard && guard->isVisible())
                    handle(guard);
            });
        }
    }
    return false;
}

void Pilot::handle(QWidget* window)
{
    auto* box = qobject_cast<QMessageBox*>(window);
    auto* form = qobject_cast<Form*>(window);
    const QString name = box ? msgBoxInfo(box).title : form->name();
    ++progress_;

    saveScreenshot(window, name);
    const QCursor* pointer = QApplication::overrideCursor();
    // No override is the default pointer; any other shape is named as such.
    const QString shape = !pointer                              ? "default"
                          : pointer->shape() == Qt::WaitCursor  ? "hourglass"
                          : pointer->shape() == Qt::ArrowCursor ? "default (arrow)"
                                                                : QString("shape %1").arg(int(pointer->shape()));
    Log::write("pointer over " + name + ": " + shape);

    const Answers::Question question{.box = bool(box),
                                     .window = name,
                                     .said = box ? Log::visible(msgBoxInfo(box).text) : describeForm(*form),
                                     .buttons = box ? int(box->buttons().size()) : 0};
    const Answers::Choice choice = answers_.answer(question);
    if (!choice.step)
        unanswered(choice.unanswered);
    if (box) {
        answerWithSteps(box, *choice.step);
        return;
    }
    // The window's consecutive steps, until one of them hides or closes it
    // (a standing rule is one step).
    const QPointer<QWidget> guard(window);
    Step last = *choice.step;
    actOnForm(form, last);
    while (!choice.step->always && guard && guard->isVisible())
        if (const auto next = answers_.nextFor(name))
            actOnForm(form, last = *next);
        else
            break;
    if (guard && guard->isVisible())
        checkAnsweredAfterSteps(form, last);
}

// A modal window still open after its steps, with nothing else coming,
// would wait for a person for ever: the run ends as unanswered instead.
// Its steps may still have something to come (a box's "then" steps).
void Pilot::checkAnsweredAfterSteps(Form* form, const Step& last)
{
    const QPointer<Form> guard(form);
    const quint64 seen = progress_;
    QTimer::singleShot(StillOpenTimeoutMs, Qt::PreciseTimer, this, [this, guard, seen, last] {
        if (guard && guard->isVisible() && progress_ == seen)
            unanswered(QString("the window %1: it is still open %2 s after the step \"%3\"")
                           .arg(guard->name())
                           .arg(StillOpenTimeoutMs / 1000)
                           .arg(stepText(last)));
    });
}

// A box's own form steps before and after its answer.
void Pilot::answerWithSteps(QMessageBox* box, const Step& step)
{
    runOnForms(step.first);
    answerBox(box, step);
    if (!step.then.empty())
        QTimer::singleShot(0, this, [this, later = step.then] { runOnForms(later); });
}

// Steps for windows that are loaded but not newly shown (behind a box, or
// still open after one has closed).
void Pilot::runOnForms(const std::vector<Step>& formSteps)
{
    for (const Step& step : formSteps) {
        Form* target = Forms::find(step.window);
        if (!target)
            unanswered("the window " + step.window + ": it is not loaded");
        // A person can act only on a window that is shown; what a step only
        // looks at (log, expect-focus, shot) is read also from a hidden one.
        const QPointer<Form> guard(target);
        if (!target->isVisible() && actsOnWindow(step)) {
            Log::write("driver: " + step.window + " is hidden: the step \"" + stepText(step) + "\" waits for it");
            if (!runEventsUntil([&] { return !guard || guard->isVisible(); }, HiddenWindowTimeoutMs) || !guard)
                unanswered(QString("the step \"%1\": the window %2 is hidden and was not shown again within %3 s")
                               .arg(stepText(step), step.window)
                               .arg(HiddenWindowTimeoutMs / 1000));
        }
        actOnForm(target, step);
    }
}

void Pilot::unanswered(const QString& what)
{
    const QString message = "unattended: no answer for " + what;
    Log::write(message);
    std::fprintf(stderr, "corv_ins: %s\n", Log::visible(message).toLocal8Bit().constData());
    endProgramNow(ExitStatus::Unanswered);
}

QString start(const QString& script)
{
    Answers::Parsed parsed = Answers::parse(script);
    if (!parsed.error.isEmpty())
        return parsed.error;
    delete g_pilot;
    g_pilot = new Pilot(std::move(parsed.script));
    qApp->installEventFilter(g_pilot);
    return {};
}

} // namespace corv::Driver
