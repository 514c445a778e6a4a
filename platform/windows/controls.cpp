/*
 * Puts the old platform's form controls over Qt widgets. A control that shows something creates
 * its widget in its constructor and hands it to setWidget(), after which the typed accessors cast
 * widget() back to that type without a check. Position, visibility and colour are set in the base
 * class, which skips the Qt part while there is no widget, as for lines, drive lists and directory
 * lists. Button clicks reach the form's handlers through dispatch(), while the drive and directory
 * lists call onChange directly, so an error raised there goes to whoever set the value. Text boxes
 * are also entered in a shared map from handle to object.
 */
#include "platform/windows/controls.h"

#include "platform/windows/dispatch.h"
#include "platform/base/errors.h"
#include "platform/windows/linelist.h"
#include "platform/machine/machine.h"
#include "platform/windows/screen.h"

#include <QCheckBox>
#include <fcntl.h>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace corv {

// --- Control ---------------------------------------------------------------

Control::Control(Form& form, ControlKind kind, QString name, Control* container)
    : form_(form), kind_(kind), name_(std::move(name)), container_(container)
{
}

Control::~Control() = default;

// A container without a widget passes the form on, so a child always gets a parent.
QWidget* Control::childParent() const { return widget_ ? widget_ : &form_; }

// Constructors call this before they use widget(). Focus starts switched off here, so a control
// that takes the focus needs its policy set afterwards, as OptionButton does in its toggled
// handler.
void Control::setWidget(QWidget* widget)
{
    widget_ = widget;
    widget->setParent(container_ ? container_->childParent() : &form_);
    widget->setObjectName(name_);
    widget->setFocusPolicy(Qt::NoFocus);
}


void Control::setGeometry(Geometry g)
{
    // The twips are kept as given, so Left() and the others return the exact number set and not
    // one converted back from whole pixels.
    geometry_ = g;
    if (widget_)
        widget_->setGeometry(pixels(g.left), pixels(g.top), pixels(g.width), pixels(g.height));
}

void Control::setLeft(int twips)
{
    // Starts from geometry_ and not from the virtual Left() and Top(), which raise an error for a
    // Line.
    Geometry g = geometry_;
    g.left = twips;
    setGeometry(g);
}

void Control::setTop(int twips)
{
    Geometry g = geometry_;
    g.top = twips;
    setGeometry(g);
}

void Control::setVisible(bool visible)
{
    visible_ = visible;
    if (widget_)
        widget_->setVisible(visible);
}

void Control::setBackColor(const QColor& color)
{
    if (!widget_)
        return;
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Base, color);
    widget_->setPalette(palette);
}

// repaint() paints before it returns, so progress shows even in a loop that handles no events;
// update() only queues, and Qt merges several queued requests into one paint.
void Control::Refresh()
{
    if (!widget_)
        return;
    // Asked again within a frame, the repaint waits for the next event pass.
    if (frameDue(lastRepaint_))
        widget_->repaint();
    else
        widget_->update();
}

// --- Buttons ---------------------------------------------------------------

CommandButton::CommandButton(Form& form, QString name, Control* container, const QString& caption)
    : Control(form, ControlKind::CommandButton, std::move(name), container)
{
    auto* b = new QPushButton(caption);
    setWidget(b);
    b->setAutoDefault(false);
    // onClick is looked up at the click, so the form can set it after construction; without a
    // handler the click does nothing.
    QObject::connect(b, &QPushButton::clicked, b, [this] {
        if (onClick)
            dispatch(onClick);
    });
}

QPushButton* CommandButton::button() const { return static_cast<QPushButton*>(widget()); }

void CommandButton::click() { button()->click(); }

OptionButton::OptionButton(Form& form, QString name, Control* container, const QString& caption)
    : Control(form, ControlKind::OptionButton, std::move(name), container)
{
    auto* r = new QRadioButton(caption);
    setWidget(r);
    // toggled also fires for a change made by setValue(), so selecting by code runs onClick just
    // as the mouse does. Selecting the member already selected fires nothing, and the member that
    // loses the selection only has its focus policy changed.
    QObject::connect(r, &QRadioButton::toggled, r, [this](bool on) {
        // Tab reaches a group of option buttons once, at its selected member.
        radio()->setFocusPolicy(on && tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        if (on && onClick)
            dispatch(onClick);
    });
}

QRadioButton* OptionButton::radio() const { return static_cast<QRadioButton*>(widget()); }
bool OptionButton::value() const { return radio()->isChecked(); }
void OptionButton::setValue(bool selected) { radio()->setChecked(selected); }

CheckBox::CheckBox(Form& form, QString name, Control* container, const QString& caption)
    : Control(form, ControlKind::CheckBox, std::move(name), container)
{
    setWidget(new QCheckBox(caption));
}

int CheckBox::value() const { return static_cast<QCheckBox*>(widget())->isChecked() ? 1 : 0; }
// Any number but 0 checks the box, so setValue(2) reads back as 1.
void CheckBox::setValue(int value) { static_cast<QCheckBox*>(widget())->setChecked(value != 0); }

// --- Text and lists --------------------------------------------------------

namespace {
QHash<int, TextBox*>& handles()
{
    // The map does not own the boxes: each enters itself when constructed and leaves when
    // destroyed.
    static QHash<int, TextBox*> map;
    return map;
}
// Raised by 4 before each use, so the first box gets 0x2004 and the next 0x2008. Numbers are not
// handed out again, so the handle of a destroyed box does not find a newer one.
int g_nextHandle = 0x2000;
} // namespace

// Exactly one of line_ and multi_ is set here and stays set; the other methods test line_ to tell
// which widget they have.
TextBox::TextBox(Form& form, QString name, Control* container, bool multiLine)
    : Control(form, ControlKind::TextBox, std::move(name), container), handle_(g_nextHandle += 4)
{
    if (multiLine) {
        multi_ = new QPlainTextEdit;
        // A bar that came and went would change the width of the text area, and with it the places
        // where lines wrap.
        multi_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        multi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        multi_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        multi_->setTabStopDistance(multi_->fontMetrics().horizontalAdvance(' ') * 8);
        setWidget(multi_);
    } else {
        line_ = new QLineEdit;
        setWidget(line_);
    }
    handles().insert(handle_, this);
}

TextBox::~TextBox() { handles().remove(handle_); }

TextBox* TextBox::fromHandle(int handle) { return handles().value(handle, nullptr); }

QString TextBox::text() const
{
    if (line_)
        return line_->text();
    // Qt separates lines with a single LF, callers get CR LF: "a" and "b" on two lines are 3
    // characters in Qt and 4 here. Lengths and offsets taken from this text therefore differ from
    // Qt's cursor positions.
    QString t = multi_->toPlainText();
    return t.replace('\n', "\r\n");
}

void TextBox::setText(const QString& text)
{
    if (line_) {
        line_->setText(text);
        return;
    }
    QString t = text;
    t.replace("\r\n", "\n");
    multi_->setPlainText(t);
}

bool TextBox::readOnly() const { return line_ ? line_->isReadOnly() : multi_->isReadOnly(); }

void TextBox::setReadOnly(bool readOnly)
{
    if (line_) {
        line_->setReadOnly(readOnly);
        return;
    }
    multi_->setReadOnly(readOnly);
    // Must follow setReadOnly(), which sets the interaction flags itself and would overwrite
    // these. Selecting by keyboard stays possible; switching back to editable restores Qt's
    // editing flags.
    if (readOnly)
        multi_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

ListBox::ListBox(Form& form, QString name, Control* container)
    : Control(form, ControlKind::ListBox, std::move(name), container)
{
    setWidget(new LineList);
}

LineList* ListBox::list() const { return static_cast<LineList*>(widget()); }
void ListBox::AddItem(const QString& item) { list()->addLine(item); }
int ListBox::ListCount() const { return int(list()->count()); }
QString ListBox::List(int index) const { return list()->line(index); }

// --- Containers and pictures -----------------------------------------------

Frame::Frame(Form& form, QString name, Control* container, const QString& caption)
    : Control(form, ControlKind::Frame, std::move(name), container)
{
    setWidget(new QGroupBox(caption));
}

class PictureBox::Panel : public QWidget {
public:
    explicit Panel(PictureBox& owner) : owner_(owner) { setAutoFillBackground(true); }
    QPixmap picture;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!picture.isNull()) {
            QPainter painter(this);
            painter.drawPixmap(0, 0, picture);
        }
        // The picture's painter has ended with its block. Qt allows one active painter on a widget
        // at a time, and paintDrawings() is given the widget, not that painter. Coming last puts
        // the drawings over the picture.
        owner_.paintDrawings(*this);
    }

private:
    PictureBox& owner_;
};

PictureBox::PictureBox(Form& form, QString name, Control* container)
    : Control(form, ControlKind::PictureBox, std::move(name), container), panel_(new Panel(*this))
{
    setWidget(panel_);
}

void PictureBox::setPicture(const QPixmap& picture, bool autoSize)
{
    panel_->picture = picture;
    // setGeometry() takes twips, so the pixel size is converted first; the corner stays where it
    // was.
    if (autoSize)
        setGeometry({Left(), Top(), picture.width() * TwipsPerPixel, picture.height() * TwipsPerPixel});
    panel_->update();
}

void PictureBox::repaintDrawings() { panel_->update(); }

Image::Image(Form& form, QString name, Control* container)
    : Control(form, ControlKind::Image, std::move(name), container)
{
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidget(label);
}

void Image::setPicture(const QPixmap& picture) { static_cast<QLabel*>(widget())->setPixmap(picture); }

Label::Label(Form& form, QString name, Control* container, const QString& caption, bool wordWrap)
    : Control(form, ControlKind::Label, std::move(name), container)
{
    auto* label = new QLabel;
    // Left to itself, Qt would guess the format and could show a caption containing tags as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(wordWrap);
    setWidget(label);
    // Comes after setWidget() and setWordWrap(), since setCaption() reads both the widget and its
    // wrap setting.
    setCaption(caption);
}

// The old platform wrapped a label's caption at blanks only; Qt would also
// break a path after its colon or a backslash. A word joiner between the
// characters of a word keeps it whole.
static QString wrappedAtBlanksOnly(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        // "C:\A b" gets three joiners, between C and the colon, the colon and the backslash, and
        // the backslash and A. None touches the space, which stays the one place to break.
        if (i + 1 < text.size() && text[i] != ' ' && text[i + 1] != ' ')
            out += QChar(0x2060);
    }
    return out;
}

void Label::setCaption(const QString& caption)
{
    // Keeps the caption as given, so caption() returns neither the joiners nor the replaced NULs.
    // The NULs become spaces before the joiners are added, so a line can break there too.
    caption_ = caption;
    QString shown = caption;
    shown.replace(QChar(0), ' ');
    auto* label = static_cast<QLabel*>(widget());
    label->setText(label->wordWrap() ? wrappedAtBlanksOnly(shown) : shown);
}

// --- Windowless controls ---------------------------------------------------

Line::Line(Form& form, QString name, int x1, int y1, int x2, int y2)
    : Control(form, ControlKind::Line, std::move(name), nullptr), X1(x1), Y1(y1), X2(x2), Y2(y2)
{
}

int Line::Left() const { raise(ErrNoProperty, "Line.Left"); }
int Line::Top() const { raise(ErrNoProperty, "Line.Top"); }
int Line::Width() const { raise(ErrNoProperty, "Line.Width"); }
int Line::Height() const { raise(ErrNoProperty, "Line.Height"); }

DriveListBox::DriveListBox(Form& form, QString name, Control* container)
    : Control(form, ControlKind::DriveListBox, std::move(name), container),
      drive_(QString(Machine::instance().currentDrive().toLower()) + ':')
{
}

// Only the first character counts. Both checks come before any change, so a refused drive leaves
// the old one in place and onChange is not called.
void DriveListBox::setDrive(const QString& drive)
{
    if (drive.isEmpty())
        raise(ErrDeviceUnavailable, drive);
    const QChar letter = drive[0].toLower();
    if (Machine::instance().driveFolders(letter).isEmpty())
        raise(ErrDeviceUnavailable, drive);
    const QString next = QString(letter) + ':';
    if (next == drive_)
        return;
    // Stored before the call, so the handler already reads the new drive.
    drive_ = next;
    if (onChange)
        onChange();
}

DirListBox::DirListBox(Form& form, QString name, Control* container)
    : Control(form, ControlKind::DirListBox, std::move(name), container)
{
    Machine& machine = Machine::instance();
    try {
        path_ = machine.currentDirectory(machine.currentDrive());
    } catch (const RuntimeError&) {
        // Without a current directory to read, the list starts at the root of the drive, so that
        // the form can still be built.
        path_ = QString(machine.currentDrive()) + ":\\";
    }
}

void DirListBox::setPath(const QString& path)
{
    Machine& machine = Machine::instance();
    QString next;
    // "a:" and "a: " are bare drives; "a:\" is not and is taken as a path to the root.
    const bool bareDrive = path.size() >= 2 && path[1] == ':' && path.mid(2).trimmed().isEmpty();
    if (bareDrive) {
        next = machine.currentDirectory(path[0]);
    } else {
        // Opened only as a test: O_DIRECTORY makes a plain file fail, and O_PATH needs no
        // permission to read the directory.
        if (!machine.openExisting(path, O_PATH | O_DIRECTORY))
            raise(ErrPathNotFound, path);
        next = machine.parse(path).text();
    }
    // A path that differs only in case counts as the same: the old spelling stays and onChange is
    // not called.
    if (next.compare(path_, Qt::CaseInsensitive) == 0)
        return;
    path_ = next;
    if (onChange)
        onChange();
}

} // namespace corv
