#include "platform/windows/msgbox.h"


#include "platform/base/log.h"
#include "platform/windows/modal.h"
#include "platform/windows/wmhints.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QKeyEvent>
#include <QPushButton>
#include <QMessageBox>
#include <vector>

namespace corv {

const QString AppTitle = "Corvane.EXE Setup";

namespace {

struct ButtonSet {
    std::vector<std::pair<QMessageBox::StandardButton, int>> buttons; // in screen order
};

ButtonSet buttonsOfType(int type)
{
    using B = QMessageBox;
    switch (type & 7) {
    case 1: return {{{B::Ok, IDOK}, {B::Cancel, IDCANCEL}}};
    case 2: return {{{B::Abort, IDABORT}, {B::Retry, IDRETRY}, {B::Ignore, IDIGNORE}}};
    case 3: return {{{B::Yes, IDYES}, {B::No, IDNO}, {B::Cancel, IDCANCEL}}};
    case MB_YESNO: return {{{B::Yes, IDYES}, {B::No, IDNO}}};
    case 5: return {{{B::Retry, IDRETRY}, {B::Cancel, IDCANCEL}}};
    default: return {{{B::Ok, IDOK}}};
    }
}

QMessageBox::Icon iconOfType(int type)
{
    switch (type & 0x70) {
    case MB_ICONSTOP: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// A carriage return alone, or with its line feed, breaks the line on screen.
QString screenText(QString text)
{
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

// The platform's boxes could not be minimized; a box without a Cancel or
// a single button had no close action either: Escape, the window manager's
// close request and Alt+F4 do nothing there.
class BoxGuard : public QObject {
public:
    BoxGuard(QMessageBox& box, bool closable) : box_(box), closable_(closable) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            return !closable_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        case QEvent::Close:
            if (closable_ || box_.clickedButton())
                return false;
            event->ignore();
            return true;
        case QEvent::WindowStateChange:
            keepUpWhenMinimized(box_);
            return false;
        case QEvent::ActivationChange:
            takeActivationFromBlocked(box_);
            return false;
        case QEvent::Move:
        case QEvent::WindowActivate:
        case QEvent::UpdateRequest:
            // The frame the window manager draws around a box is that of
            // every window: a form shown next (the readme window after the
            // disclaimer) is placed by it.
            windowManagerFrame(box_);
            return false;
        default:
            return false;
        }
    }

private:
    QMessageBox& box_;
    bool closable_;
};

// Wide enough to show the title whole in the window manager's title bar,
// beside its icon and buttons.
void fitTitle(QMessageBox& box, const QString& title)
{
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int room = 120; // the title bar's icon, buttons and margins
    const int width = QFontMetrics(bold).horizontalAdvance(title) + room;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

} // namespace

MsgBoxInfo msgBoxInfo(const QMessageBox* box)
{
    return {box->property("corvText").toString(), box->property("corvType").toInt(), box->property("corvTitle").toString()};
}

int answerOfButton(const QString& label)
{
    QString plain = label;
    plain.remove('&');
    static const std::pair<const char*, int> names[] = {{"OK", IDOK},       {"Cancel", IDCANCEL}, {"Abort", IDABORT},
                                                        {"Retry", IDRETRY}, {"Ignore", IDIGNORE}, {"Yes", IDYES},
                                                        {"No", IDNO}};
    for (const auto& [name, answer] : names)
        if (plain.compare(name, Qt::CaseInsensitive) == 0)
            return answer;
    return 0;
}

int MsgBox(const QString& text, int type, const std::optional<QString>& title)
{
    const MsgBoxInfo info{text, type, title.value_or(AppTitle)};
    QMessageBox box;
    // Qt shows the program's name in place of an empty title; a zero-width
    // space keeps the title bar empty, as the old platform showed it.
    box.setWindowTitle(info.title.isEmpty() ? QString(QChar(0x200B)) : info.title);
    box.setText(screenText(text));
    box.setTextFormat(Qt::PlainText);
    box.setIcon(iconOfType(type));
    box.setProperty("corvText", info.text);
    box.setProperty("corvType", info.type);
    box.setProperty("corvTitle", info.title);

    const ButtonSet set = buttonsOfType(type);
    std::vector<std::pair<QAbstractButton*, int>> answers;
    for (const auto& [standard, answer] : set.buttons)
        answers.emplace_back(box.addButton(standard), answer);
    const size_t defaultIndex = std::min<size_t>((type & 0x300) >> 8, answers.size() - 1);
    box.setDefaultButton(qobject_cast<QPushButton*>(answers[defaultIndex].first));
    // Only a box with a Cancel button (or a single button) answers Escape.
    for (const auto& [button, answer] : answers)
        if (answer == IDCANCEL || answers.size() == 1)
            box.setEscapeButton(button);
    const bool closable = box.escapeButton() != nullptr;

    BoxGuard guard(box, closable);
    box.installEventFilter(&guard);
    fitTitle(box, box.windowTitle());
    setOwner(box, ownerForModal(&box));
    setTitleBar(box, {.controlMenu = true, .close = closable});

    Log::write(QString("msgbox shown: type %1, title \"%2\", text \"%3\" (type %1: %4)")
                   .arg(type)
                   .arg(info.title, text, boxTypeName(type)));
    {
        const ModalPause pause;
        box.exec();
    }
    int result = IDOK;
    for (const auto& [button, answer] : answers)
        if (box.clickedButton() == button)
            result = answer;
    Log::write(QString("msgbox answered: title \"%1\", answer %2 (%3)").arg(info.title).arg(result).arg(answerName(result)));
    return result;
}

QString boxTypeName(int type)
{
    static const char* const buttons[] = {"OK", "OK/Cancel", "Abort/Retry/Ignore", "Yes/No/Cancel", "Yes/No",
                                          "Retry/Cancel"};
    static const char* const icons[] = {nullptr, "stop", "question", "exclamation", "information"};
    const int set = type & 7, icon = (type & 0xF0) >> 4, defaultButton = (type & 0x300) >> 8;
    QStringList words{set < 6 ? buttons[set] : "unknown buttons"};
    if (icon > 0)
        words << (icon < 5 ? icons[icon] : "unknown icon");
    if (defaultButton == 1)
        words << "second button default";
    else if (defaultButton == 2)
        words << "third button default";
    return words.join(", ");
}

QString answerName(int answer)
{
    static const char* const names[] = {"none", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
    return answer >= 0 && answer < 8 ? names[answer] : "unknown";
}

} // namespace corv
