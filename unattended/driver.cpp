#include "unattended/driver.h"

#include "platform/windows/controls.h"
#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "platform/windows/msgbox.h"
#include "unattended/answers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace corv::Driver {

namespace {

using Answers::Step;

// How long a window manager may take to make a window active when asked.
// Offscreen the window becomes active at once.
constexpr int ActivationTimeoutMs = 5000;

// Runs events until `done` holds or `timeoutMs` has passed; returns `done`.
template <class Done> bool runEventsUntil(Done done, int timeoutMs)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return done();
}

// A person types into a window once it is active: access keys need it. The
// driver asks for it as a click on the title bar would.
bool activate(QWidget* window)
{
    if (window->isActiveWindow())
        return true;
    window->activateWindow();
    const QPointer<QWidget> guard(window);
    return runEventsUntil([&] { return !guard || guard->isActiveWindow(); }, ActivationTimeoutMs) && guard;
}

// The text a key types, as a keyboard layout gives it.
QString textOfKey(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return "\r";
    case Qt::Key_Escape: return "\x1b";
    case Qt::Key_Tab: return "\t";
    case Qt::Key_Backspace: return "\b";
    default: break;
    }
    if (key < 0x20 || key >= 0x7f)
        return {};
    const QChar character(key);
    return modifiers & Qt::ShiftModifier ? QString(character) : QString(character.toLower());
}

// A key pressed and released. A key event that does not come from the
// window system goes through the shortcut map first (QApplication::notify
// does that for played-back input), so access keys work as from a keyboard.
void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    const QPointer<QWidget> guard(target);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    // The press may have run a handler that closed the window.
    if (!guard)
        return;
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

// A key named in a step: one character ("c") or a key sequence's name
// ("Return", "Alt+S"), to the focused control.
void sendKey(QWidget* window, const QString& name)
{
    if (!activate(window))
        Log::write("driver: " + window->objectName() + " is not active: the key " + name + " may go nowhere");
    QWidget* target = window->focusWidget();
    if (!target)
        target = window;
    if (name.size() == 1) {
        pressKey(target, name[0].toUpper().unicode(), Qt::NoModifier, name);
        return;
    }
    const QKeySequence sequence = QKeySequence::fromString(name);
    if (sequence.isEmpty())
        return;
    const QKeyCombination key = sequence[0];
    pressKey(target, key.key(), key.keyboardModifiers(), textOfKey(key.key(), key.keyboardModifiers()));
}

// Whether the widget takes text from an input method: an input method asks
// the focused widget first. A read-only box says it is one (it still takes
// part in input, for selecting), and gets no text.
bool takesInputMethodText(QWidget* target)
{
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImReadOnly);
    QCoreApplication::sendEvent(target, &query);
    return query.value(Qt::ImEnabled).toBool() && !query.value(Qt::ImReadOnly).toBool();
}

// Text as a person enters it: the characters of the keyboard as keys, any
// other (an accented letter, a character of another script) committed as an
// input method does. A read-only box refuses both, and keeps its text.
void typeText(QWidget* target, const QString& text)
{
    QString composed;
    auto commitComposed = [&] {
        if (!composed.isEmpty() && takesInputMethodText(target)) {
            QInputMethodEvent commit;
            commit.setCommitString(composed);
            QCoreApplication::sendEvent(target, &commit);
        }
        composed.clear();
    };
    for (const QChar character : text) {
        if (character.unicode() < 0x20 || character.unicode() >= 0x7f) {
            composed += character;
            continue;
        }
        commitComposed();
        pressKey(target, character.toUpper().unicode(), Qt::NoModifier, QString(character));
    }
    commitComposed();
}

// A left click as the mouse sends it: pressed and released over the button,
// or over the indicator of an option or check box, which takes clicks only
// there and on its caption.
void clickButton(QAbstractButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    QPoint at = button->rect().center();
    if (qobject_cast<QRadioButton*>(button))
        at = button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button).center();
    else if (qobject_cast<QCheckBox*>(button))
        at = button->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, button).center();
    const QPointF local(at);
    const QPointF global(button->mapToGlobal(at));
    const QPointer<QAbstractButton> guard(button);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    if (!guard)
        return;
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &release);
}

class Pilot : public QObject {
public:
    explicit Pilot(Answers::Script script) : answers_(std::move(script)) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handle(QWidget* window);
    void answerBox(QMessageBox* box, const Step& step);
    void actOnForm(Form* form, const Step& step);
    void runOnForms(const std::vector<Step>& formSteps);
    void answerWithSteps(QMessageBox* box, const Step& step);
    [[noreturn]] void unanswered(const QString& what);
    Answers::Answerer answers_;
};

Pilot* g_pilot = nullptr;

// The window as shown: on a desktop, the screen's pixels under the window
// and the title bar and frame the window manager put around it, once the
// window is framed, exposed and its drawing is on the screen.
QImage framedShot(QWidget& window)
{
    if (QGuiApplication::platformName() != "xcb" || !window.windowHandle())
        return window.grab().toImage();
    QWindow* handle = window.windowHandle();
    if (!runEventsUntil([&] { return handle->isExposed() && !handle->frameMargins().isNull(); }, 3000))
        return window.grab().toImage(); // no window manager frames it
    window.repaint();
    QGuiApplication::sync();
    const QRect frame = window.frameGeometry();
    return window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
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
    actOnForm(form, *choice.step);
    while (!choice.step->always && guard && guard->isVisible())
        if (const auto next = answers_.nextFor(name))
            actOnForm(form, *next);
        else
            break;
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
            clickButton(button);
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
            clickButton(button);
        return;
    }
    if (step.verb == "type") {
        auto* edit = qobject_cast<QLineEdit*>(control->widget());
        if (!edit)
            unanswered("the window " + form->name() + ": " + controlName + " is not a text box");
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        pressKey(edit, Qt::Key_Delete, Qt::NoModifier, {});
        typeText(edit, step.args.value(1));
        return;
    }
    unanswered("the step " + step.verb);
}

void Pilot::unanswered(const QString& what)
{
    const QString message = "unattended: no answer for " + what;
    Log::write(message);
    std::fprintf(stderr, "corv_ins: %s\n", Log::visible(message).toLocal8Bit().constData());
    endProgramNow(ExitStatus::Unanswered);
}

} // namespace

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
