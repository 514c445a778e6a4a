#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "platform/windows/controls.h"
#include "platform/windows/msgbox.h"
#include "unattended/input.h"
#include "unattended/pilot.h"
#include "unattended/screenshot.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <cstdio>

// Carrying out one step of the script on the widgets, as a person would.

namespace corv::Driver {

namespace {

// A box's text on one line for the terminal: its lines joined by " / ",
// and a free space that could not be read (the box says -1 bytes) said so.
QString textForTerminal(const QString& text)
{
    // A carriage return alone breaks a line on screen too; empty lines
    // (paragraph breaks) are left out. Blanks stay as the box shows them.
    static const QRegularExpression lineBreak("\r\n?|\n");
    static const QRegularExpression unreadable("^DiskSpace available: -1 Bytes$");
    QStringList lines;
    for (const QString& line : text.split(lineBreak))
        if (!line.trimmed().isEmpty())
            lines << Log::visible(line.trimmed()).replace(
                unreadable, "DiskSpace available: cannot be read (no disk in the drive, or the drive is not mapped)");
    return lines.join(" / ");
}

} // namespace

void Pilot::answerBox(QMessageBox* box, const Step& step)
{
    // A stop box with OK alone (a refusal at start-up, a run-time error)
    // says why the run ends: without a person at the screen, standard error
    // says it too. A question with the stop icon (the disclaimer) is none.
    // A box the script cannot answer is said once, by unanswered().
    if (const MsgBoxInfo info = msgBoxInfo(box);
        step.verb != "fail" && (info.type & 0x70) == MB_ICONSTOP && (info.type & 0x0F) == MB_OK)
        std::fprintf(stderr, "corv_ins: %s\n", textForTerminal(info.text).toLocal8Bit().constData());
    if (step.verb == "fail")
        unanswered("the box \"" + msgBoxInfo(box).title + "\": " + textForTerminal(msgBoxInfo(box).text));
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

namespace {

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

} // namespace

void Pilot::actOnForm(Form* form, const Step& step)
{
    const QString controlName = step.args.value(0);
    Control* control = form->control(controlName);
    Log::write("driver: " + form->name() + ' ' + step.verb + ' ' + step.args.join(' '));
    ++progress_;
    if (step.verb == "key") {
        // A person types into the active window; a key to another reaches nothing.
        if (!activate(form))
            unanswered(QString("the step \"%1\": the window %2 is not active after %3 s, the key would reach no window")
                           .arg(stepText(step), form->name())
                           .arg(ActivationTimeoutMs / 1000));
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
        else
            clickInto(control->widget());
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

} // namespace corv::Driver
