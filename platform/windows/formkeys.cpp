#include "platform/windows/form.h"

#include "platform/windows/controls.h"
#include "platform/windows/dispatch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>

// A form's focus and keys: tab order, the first focus, the default and
// cancel buttons, access keys, and key presses for a button's handler.

namespace corv {

void Form::finishLayout()
{
    installEventFilter(this);
    for (Control* c : controls_)
        if (c->widget())
            c->widget()->installEventFilter(this);
    // The default button wears the heavier frame of the classic style (Qt
    // leaves room for it only around a button that may become the default).
    for (Control* c : controls_)
        if (auto* button = dynamic_cast<CommandButton*>(c); button && button->isDefault) {
            button->button()->setAutoDefault(true);
            button->button()->setDefault(true);
        }
    applyTabOrder();
}

// Frames, panels, pictures and labels never take the focus; a control that
// is no tab stop can still be clicked into; option buttons are reached by Tab
// at their selected member only.
static Qt::FocusPolicy focusPolicyOf(const Control& c)
{
    switch (c.kind()) {
    case ControlKind::Frame:
    case ControlKind::PictureBox:
    case ControlKind::Image:
    case ControlKind::Label:
        return Qt::NoFocus;
    case ControlKind::OptionButton:
        return c.tabStop && static_cast<const OptionButton&>(c).value() ? Qt::StrongFocus : Qt::ClickFocus;
    default:
        return c.tabStop ? Qt::StrongFocus : Qt::ClickFocus;
    }
}

void Form::applyTabOrder()
{
    std::vector<Control*> order;
    for (Control* c : controls_) {
        if (!c->widget())
            continue;
        c->widget()->setFocusPolicy(focusPolicyOf(*c));
        if (c->tabStop)
            order.push_back(c);
    }
    std::stable_sort(order.begin(), order.end(), [](Control* a, Control* b) { return a->tabIndex < b->tabIndex; });
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1]->widget(), order[i]->widget());
}

void Form::focusFirstTabStop()
{
    if (focusWidget() && focusWidget()->window() == this)
        return;
    Control* first = nullptr;
    for (Control* c : controls_)
        if (c->widget() && c->visible() && (c->widget()->focusPolicy() & Qt::TabFocus) && (!first || c->tabIndex < first->tabIndex))
            first = c;
    if (first)
        first->widget()->setFocus(Qt::TabFocusReason);
}


CommandButton* Form::roleButton(bool cancel) const
{
    for (Control* c : controls_)
        if (auto* b = dynamic_cast<CommandButton*>(c))
            if ((cancel ? b->isCancel : b->isDefault) && b->visible() && b->widget()->isEnabled())
                return b;
    return nullptr;
}

void Form::pressButton(CommandButton* button)
{
    if (button)
        button->click();
}

// The access key in a button's or a frame's caption, as Alt+letter.
static QKeySequence accessKeyOf(const Control& c)
{
    if (auto* button = qobject_cast<QAbstractButton*>(c.widget()))
        return QKeySequence::mnemonic(button->text());
    if (auto* frame = qobject_cast<QGroupBox*>(c.widget()))
        return QKeySequence::mnemonic(frame->title());
    return {};
}

// An access key that several visible controls share goes, as on the old
// platform, to the next of them in tab order after the focus; Qt would only
// move the focus between them. A unique one stays with Qt.
Control* Form::sharedAccessKeyTarget(const QKeySequence& key) const
{
    std::vector<Control*> sharing;
    for (Control* c : controls_)
        if (c->widget() && c->widget()->isVisible() && c->widget()->isEnabled() && accessKeyOf(*c) == key)
            sharing.push_back(c);
    if (sharing.size() < 2)
        return nullptr;
    std::stable_sort(sharing.begin(), sharing.end(), [](Control* a, Control* b) { return a->tabIndex < b->tabIndex; });
    int focusIndex = -1;
    for (Control* c : controls_)
        if (c->widget() && c->widget() == QApplication::focusWidget())
            focusIndex = c->tabIndex;
    for (Control* c : sharing)
        if (c->tabIndex > focusIndex)
            return c;
    return sharing.front();
}

// A button is pressed; a frame gives the focus to its first control in tab order.
void Form::useAccessKey(Control& target)
{
    if (auto* button = qobject_cast<QAbstractButton*>(target.widget())) {
        button->setFocus(Qt::ShortcutFocusReason);
        button->click();
        return;
    }
    Control* first = nullptr;
    for (Control* c : controls_)
        if (c->widget() && target.widget()->isAncestorOf(c->widget()) && (c->widget()->focusPolicy() & Qt::TabFocus) &&
            (!first || c->tabIndex < first->tabIndex))
            first = c;
    if (first)
        first->widget()->setFocus(Qt::ShortcutFocusReason);
}

bool Form::eventFilter(QObject* watched, QEvent* event)
{
    // Outside a dialog Qt takes the default role from a button the focus
    // leaves; here it stays with the button the layout gave it to.
    if (event->type() == QEvent::FocusOut)
        if (auto* button = qobject_cast<QPushButton*>(watched); button && button->isDefault())
            QTimer::singleShot(0, button, [button] { button->setDefault(true); });
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // A key the window system gives this window before Qt has taken it as
    // the active one (just shown again) goes to its own focus control.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != this)
        focus = focusWidget();
    // Handle each key once, where it arrives first, not again as it
    // propagates to the containers.
    if (watched != (focus ? static_cast<QObject*>(focus) : this))
        return false;
    if (key->modifiers() == Qt::AltModifier) {
        Control* target = sharedAccessKeyTarget(QKeySequence(key->keyCombination()));
        if (!target)
            return false;
        event->accept(); // a shortcut override taken here keeps Qt's shortcut map out
        if (event->type() == QEvent::KeyPress)
            useAccessKey(*target);
        return true;
    }
    if (event->type() != QEvent::KeyPress || (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier)))
        return false;
    auto* focusedButton = focus ? qobject_cast<QPushButton*>(focus) : nullptr;
    CommandButton* focusedCommand = nullptr;
    for (Control* c : controls_)
        if (focusedButton && c->widget() == focusedButton)
            focusedCommand = static_cast<CommandButton*>(c);

    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // In an option group every arrow key moves the choice, as on the old
        // platform; Qt moves it only towards a button that lies that way,
        // and this group's buttons stand side by side.
        if (auto* radio = qobject_cast<QRadioButton*>(focus)) {
            QKeyEvent sideways(QEvent::KeyPress, key->key() == Qt::Key_Up ? Qt::Key_Left : Qt::Key_Right,
                               key->modifiers());
            QCoreApplication::sendEvent(radio, &sideways);
            return true;
        }
        return false;
    case Qt::Key_Escape:
        if (CommandButton* cancel = roleButton(true)) {
            pressButton(cancel);
            return true;
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (focusedCommand) {
            pressButton(focusedCommand);
            return true;
        }
        if (qobject_cast<QPlainTextEdit*>(focus))
            return false;
        if (CommandButton* def = roleButton(false)) {
            pressButton(def);
            return true;
        }
        return false;
    default:
        if (focusedCommand && focusedCommand->onKeyPress && !key->text().isEmpty() && key->text()[0].unicode() < 256) {
            const int ascii = key->text()[0].unicode();
            dispatch([&] { focusedCommand->onKeyPress(ascii); });
        }
        return false;
    }
}

} // namespace corv
