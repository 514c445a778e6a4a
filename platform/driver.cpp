#include "platform/driver.h"

#include "platform/controls.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/machine.h"
#include "platform/msgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWindow>
#include <QTest>
#include <cstdio>
#include <deque>

namespace corv::Driver {

namespace {

struct Step {
    bool always = false;
    bool box = false;
    QString window; // a box's title or a form's name
    QString verb;   // box: the answer; form: type, click, key, state, expect-focus, log
    QStringList args;
    // A box's form steps: "first" ones run while it is shown, "then" ones
    // once it has closed and the program waits for events again.
    QString attach; // "", "first" or "then"
    std::vector<Step> first, then;
};

std::optional<Step> parseStep(QString line, QString& error)
{
    Step step;
    line = line.trimmed();
    if (line.startsWith("always ")) {
        step.always = true;
        line = line.mid(7).trimmed();
    }
    if (line.startsWith("msgbox ")) {
        step.box = true;
        const qsizetype arrow = line.indexOf(" -> ");
        if (arrow < 0) {
            error = "no \" -> \" in: " + line;
            return std::nullopt;
        }
        step.window = line.mid(7, arrow - 7).trimmed();
        QStringList words = line.mid(arrow + 4).trimmed().split(' ', Qt::SkipEmptyParts);
        if (words.size() >= 2 && (words.last() == "first" || words.last() == "then"))
            step.attach = words.takeLast();
        if (words.isEmpty()) {
            error = "no answer in: " + line;
            return std::nullopt;
        }
        step.verb = words[0];
        if (words.size() >= 3 && words[1] == "insert")
            step.args = words.mid(2);
        return step;
    }
    if (line.startsWith("form ")) {
        const QStringList words = line.split(' ');
        if (words.size() < 3) {
            error = "too short: " + line;
            return std::nullopt;
        }
        step.window = words[1];
        step.verb = words[2];
        if (step.verb == "type") {
            // The text is the rest of the line after the control's name, blanks included.
            const QString control = words.value(3);
            const qsizetype prefix = QString("form " + step.window + " type " + control + " ").size();
            step.args << control << line.mid(prefix);
        } else {
            step.args = words.mid(3);
        }
        return step;
    }
    error = "unknown step: " + line;
    return std::nullopt;
}

class Pilot : public QObject {
public:
    std::deque<Step> steps;
    std::vector<Step> standing;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handle(QWidget* window);
    void answerBox(QMessageBox* box, const Step& step);
    void actOnForm(Form* form, const Step& step);
    void runOnForms(const std::vector<Step>& formSteps);
    void answerWithSteps(QMessageBox* box, const Step& step);
    [[noreturn]] void unanswered(const QString& what);
    QString lastStandingBox_;
    int standingRepeats_ = 0;
};

Pilot* g_pilot = nullptr;

// The window as shown: on a desktop with the window manager's title bar and
// frame around it, taken from the screen once the window manager has framed
// it; the client area is the window's own drawing.
QImage framedShot(QWidget& window)
{
    const QPixmap client = window.grab();
    if (QGuiApplication::platformName() != "xcb" || !window.windowHandle())
        return client.toImage();
    if (!QTest::qWaitFor([&] { return !window.windowHandle()->frameMargins().isNull(); }, 3000))
        return client.toImage(); // no window manager frames it
    const QRect frame = window.frameGeometry();
    QPixmap shot = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    QPainter painter(&shot);
    painter.drawPixmap(window.geometry().topLeft() - frame.topLeft(), client);
    return shot.toImage();
}

// With CORVANE_SCREENSHOTS set, every window the driver meets is grabbed
// into that folder before it is answered: 01-QUOL Disclaimer.png, ...
void saveScreenshot(QWidget* window, const QString& name)
{
    static int count = 0;
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QString file = name;
    file.replace(QRegularExpression("[^A-Za-z0-9 _.!-]"), "_");
    framedShot(*window).save(QString("%1/%2-%3.png").arg(folder).arg(++count, 2, 10, QChar('0')).arg(file));
}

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

    saveScreenshot(window, name);
    const QCursor* pointer = QApplication::overrideCursor();
    Log::write("pointer over " + name + ": " + (pointer && pointer->shape() == Qt::WaitCursor ? "hourglass" : "default"));

    if (!steps.empty() && steps.front().box == bool(box) && steps.front().window == name) {
        lastStandingBox_.clear();
        if (box) {
            const Step step = steps.front();
            steps.pop_front();
            answerWithSteps(box, step);
            return;
        }
        // The window's consecutive steps, until one of them hides or closes it.
        const QPointer<QWidget> guard(window);
        while (guard && guard->isVisible() && !steps.empty() && !steps.front().box && steps.front().window == name) {
            const Step step = steps.front();
            steps.pop_front();
            actOnForm(form, step);
        }
        return;
    }
    const Step* rule = nullptr;
    for (const Step& candidate : standing)
        if (candidate.box == bool(box) &&
            (candidate.window == name || (box && candidate.window == "*" && box->buttons().size() == 1))) {
            rule = &candidate;
            break;
        }
    if (!rule)
        unanswered(box ? "the box \"" + name + "\": " + Log::visible(msgBoxInfo(box).text) : describeForm(*form));
    // The same question again and again means its answer never arrives
    // (a disk prompt for a disk that is not there). A window asks the same
    // question only when it says the same: the overwrite window asks anew
    // for every file.
    const QString key = box ? name + '\n' + msgBoxInfo(box).text : describeForm(*form);
    standingRepeats_ = key == lastStandingBox_ ? standingRepeats_ + 1 : 1;
    lastStandingBox_ = key;
    if (standingRepeats_ > 3)
        unanswered(box ? "the box \"" + name + "\", asked again: " + Log::visible(msgBoxInfo(box).text)
                       : describeForm(*form) + ", shown again");
    const Step step = *rule;
    if (box)
        answerWithSteps(box, step);
    else
        actOnForm(form, step);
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
        actOnForm(target, step);
    }
}

void Pilot::answerBox(QMessageBox* box, const Step& step)
{
    if (step.verb == "fail")
        unanswered("the box \"" + msgBoxInfo(box).title + "\": " + Log::visible(msgBoxInfo(box).text));
    if (!step.args.isEmpty() && step.args[0].compare("a", Qt::CaseInsensitive) == 0)
        Machine::instance().mapDrive('A', step.args.mid(1).join(' ').split(';'));
    const int wanted = answerOfButton(step.verb);
    for (QAbstractButton* button : box->buttons())
        if (answerOfButton(button->text()) == wanted) {
            button->click();
            return;
        }
    unanswered("the box \"" + step.window + "\": it has no button " + step.verb);
}

// "control Install.Txt_Dest: "c:\corvane"", a list box line by line.
void logControl(const QString& formName, const Control& control)
{
    const QString name = "control " + formName + '.' + control.name();
    auto quoted = [](const QString& text) { return '"' + Log::visible(text) + '"'; };
    if (auto* text = dynamic_cast<const TextBox*>(&control))
        Log::write(name + ": " + quoted(text->text()));
    else if (auto* label = dynamic_cast<const Label*>(&control))
        Log::write(name + ": " + quoted(label->caption()));
    else if (auto* check = dynamic_cast<const CheckBox*>(&control))
        Log::write(name + QString(": value %1").arg(check->value()));
    else if (auto* option = dynamic_cast<const OptionButton*>(&control))
        Log::write(name + QString(": value %1").arg(option->value() ? 1 : 0));
    else if (auto* list = dynamic_cast<const ListBox*>(&control)) {
        Log::write(name + QString(": %1 lines").arg(list->ListCount()));
        for (int i = 0; i < list->ListCount(); ++i)
            Log::write(name + QString(" line %1: ").arg(i + 1) + quoted(list->List(i)));
    } else if (auto* drives = dynamic_cast<const DriveListBox*>(&control))
        Log::write(name + ": " + quoted(drives->drive()));
    else
        Log::write(name + ": no text");
}

// A key as the keyboard would send it, shortcuts and access keys included.
void sendKey(QWidget* window, const QString& key)
{
    // A person types into a window once it is active; access keys need it.
    if (!window->isActiveWindow() && !QTest::qWaitForWindowActive(window))
        Log::write("driver: " + window->objectName() + " is not active: the key " + key + " may go nowhere");
    QWidget* target = window->focusWidget();
    if (!target)
        target = window;
    if (key.size() == 1) {
        QTest::keyClick(target, key[0].toLatin1());
        return;
    }
    const QKeySequence sequence = QKeySequence::fromString(key);
    if (sequence.isEmpty())
        return;
    QTest::keyClick(target, sequence[0].key(), sequence[0].keyboardModifiers());
}

void Pilot::actOnForm(Form* form, const Step& step)
{
    const QString controlName = step.args.value(0);
    Control* control = form->control(controlName);
    Log::write("driver: " + form->name() + ' ' + step.verb + ' ' + step.args.join(' '));
    if (step.verb == "key") {
        sendKey(form, controlName);
        return;
    }
    if (step.verb == "state") {
        form->setWindowState(controlName == "minimized" ? vbMinimized : vbNormal);
        return;
    }
    if (step.verb == "expect-focus") {
        QWidget* focus = form->focusWidget();
        Log::write("focus " + form->name() + '.' + (focus ? focus->objectName() : QString("(none)")));
        return;
    }
    if (step.verb == "shot") {
        // A window the driver never answers (one shown without waiting,
        // such as the start-up window) grabbed while this one is up.
        Form* other = Forms::find(controlName);
        if (!other)
            unanswered("the window " + controlName + ": it is not loaded");
        saveScreenshot(other, other->name());
        return;
    }
    if (step.verb == "close") {
        // As the control menu's Close does: a window without one refuses it.
        form->close();
        return;
    }
    if (!control || !control->widget())
        unanswered("the window " + form->name() + ": it has no control " + controlName);
    if (step.verb == "log") {
        logControl(form->name(), *control);
        return;
    }
    if (step.verb == "click") {
        if (auto* button = qobject_cast<QAbstractButton*>(control->widget()))
            button->click();
        return;
    }
    if (step.verb == "type") {
        auto* edit = qobject_cast<QLineEdit*>(control->widget());
        if (!edit)
            unanswered("the window " + form->name() + ": " + controlName + " is not a text box");
        edit->setFocus(Qt::OtherFocusReason);
        // Through the keyboard, so a read-only box keeps its text.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, step.args.value(1));
        return;
    }
    unanswered("the step " + step.verb);
}

void Pilot::unanswered(const QString& what)
{
    const QString message = "unattended: no answer for " + what;
    Log::write(message);
    std::fprintf(stderr, "corv_ins: %s\n", message.toLocal8Bit().constData());
    endProgramNow(ExitStatus::Unanswered);
}

} // namespace

QString start(const QString& script)
{
    auto* pilot = new Pilot;
    Step* attachingBox = nullptr; // a box line ending in "first" or "then"
    for (const QString& line : script.split('\n')) {
        if (line.trimmed().isEmpty() || line.trimmed().startsWith('#'))
            continue;
        QString error;
        auto step = parseStep(line, error);
        if (!step) {
            delete pilot;
            return error;
        }
        Step* owner = attachingBox;
        if (owner && !step->box && !step->always) {
            (owner->attach == "first" ? owner->first : owner->then).push_back(*step);
            continue;
        }
        attachingBox = nullptr;
        if (step->always) {
            pilot->standing.push_back(*step);
            if (step->box && !step->attach.isEmpty())
                attachingBox = &pilot->standing.back();
        } else {
            pilot->steps.push_back(*step);
            if (step->box && !step->attach.isEmpty())
                attachingBox = &pilot->steps.back();
        }
    }
    delete g_pilot;
    g_pilot = pilot;
    qApp->installEventFilter(pilot);
    return {};
}

} // namespace corv::Driver
