#include "unattended/input.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QWidget>

namespace corv::Driver {

// Runs events until `done` holds or `timeoutMs` has passed; returns `done`.
bool runEventsUntil(const std::function<bool()>& done, int timeoutMs)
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
static QString textOfKey(int key, Qt::KeyboardModifiers modifiers)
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
static bool takesInputMethodText(QWidget* target)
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
    clickAt(button, at);
}

void clickAt(QWidget* widget, QPoint at)
{
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    const QPointer<QWidget> guard(widget);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    if (!guard)
        return;
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

void clickInto(QWidget* widget)
{
    if (widget->isEnabled() && (widget->focusPolicy() & Qt::ClickFocus))
        widget->setFocus(Qt::MouseFocusReason);
    clickAt(widget, widget->rect().center());
}

} // namespace corv::Driver
