#pragma once
// The controls of the old platform's forms: a name, a tag, a container, a
// position and size in twips relative to the container, a tab index and tab
// stop, over the Qt widget that shows it. Handlers are plain functions set
// by the form (`Cmd_Start->onClick = [this] { ... }`) and run through the
// dispatcher, so an unhandled run-time error never crosses Qt's event loop.
//
// Line controls have no window: reading their left, top, width or height
// raises error 438, as it did on the old platform.

#include "platform/windows/form.h"

#include <QColor>
#include <QPixmap>
#include <QElapsedTimer>
#include <QString>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace corv {

class LineList;

enum class ControlKind { CommandButton, OptionButton, CheckBox, TextBox, ListBox, Frame, PictureBox, Image, Label, Line, DriveListBox, DirListBox };

struct Geometry {
    int left = 0, top = 0, width = 0, height = 0; // twips
};

class Control {
public:
    Control(Form& form, ControlKind kind, QString name, Control* container);
    virtual ~Control();

    ControlKind kind() const { return kind_; }
    QString name() const { return name_; }
    Form& form() const { return form_; }
    Control* container() const { return container_; }
    QWidget* widget() const { return widget_; }

    QString tag;
    int tabIndex = -1;
    bool tabStop = false;

    virtual int Left() const { return geometry_.left; }
    virtual int Top() const { return geometry_.top; }
    virtual int Width() const { return geometry_.width; }
    virtual int Height() const { return geometry_.height; }
    void setLeft(int twips);
    void setTop(int twips);
    void setGeometry(Geometry g);

    bool visible() const { return visible_; }
    void setVisible(bool visible);
    // The background of the control's text area (a list's or a text box's).
    void setBackColor(const QColor& color);
    void Refresh();

    // The QWidget that holds this control's children (the form or a container).
    QWidget* childParent() const;

protected:
    void setWidget(QWidget* widget);

private:
    friend class Form;
    Form& form_;
    ControlKind kind_;
    QString name_;
    Control* container_;
    QWidget* widget_ = nullptr;
    Geometry geometry_;
    bool visible_ = true;
    QElapsedTimer lastRepaint_;
};

class CommandButton : public Control {
public:
    CommandButton(Form& form, QString name, Control* container, const QString& caption);
    QPushButton* button() const;
    bool isDefault = false;
    bool isCancel = false;
    std::function<void()> onClick;
    // Characters typed while the button has the focus (Basic's KeyPress).
    std::function<void(int keyAscii)> onKeyPress;
    void click();
};

class OptionButton : public Control {
public:
    OptionButton(Form& form, QString name, Control* container, const QString& caption);
    bool value() const;
    void setValue(bool selected);
    std::function<void()> onClick; // when the button becomes selected
    QRadioButton* radio() const;
};

class CheckBox : public Control {
public:
    CheckBox(Form& form, QString name, Control* container, const QString& caption);
    int value() const; // 0 unchecked, 1 checked
    void setValue(int value);
};

class TextBox : public Control {
public:
    TextBox(Form& form, QString name, Control* container, bool multiLine);
    ~TextBox() override; // its handle is gone with it
    QString text() const;
    void setText(const QString& text);
    int hWnd() const { return handle_; }
    bool readOnly() const;
    void setReadOnly(bool readOnly);
    // The text box of a handle, or nullptr once it is destroyed.
    static TextBox* fromHandle(int handle);

private:
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* multi_ = nullptr;
    int handle_;
};

class ListBox : public Control {
public:
    ListBox(Form& form, QString name, Control* container);
    void AddItem(const QString& item);
    int ListCount() const;
    QString List(int index) const;
    LineList* list() const;
};

class Frame : public Control {
public:
    Frame(Form& form, QString name, Control* container, const QString& caption);
};

class PictureBox : public Control, public Surface {
public:
    PictureBox(Form& form, QString name, Control* container);
    void setPicture(const QPixmap& picture, bool autoSize);

private:
    friend class Form;
    class Panel;
    Panel* panel_;
    void resetDrawings() { clearDrawings(); }
    bool sameDrawings(const std::vector<DrawnLine>& other) const { return drawings() == other; }
    std::vector<DrawnLine> drawingsCopy() const { return drawings(); }
    void repaintDrawings();
};

class Image : public Control {
public:
    Image(Form& form, QString name, Control* container);
    void setPicture(const QPixmap& picture);
};

class Label : public Control {
public:
    Label(Form& form, QString name, Control* container, const QString& caption, bool wordWrap);
    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

private:
    QString caption_;
};

class Line : public Control {
public:
    Line(Form& form, QString name, int x1, int y1, int x2, int y2);
    int X1, Y1, X2, Y2;  // twips
    QColor BorderColor = Qt::black;
    int Left() const override;
    int Top() const override;
    int Width() const override;
    int Height() const override;
};

// Hidden holder of the current drive; setting a different drive raises
// onChange. Its drive text is the lower-case letter and a colon.
class DriveListBox : public Control {
public:
    DriveListBox(Form& form, QString name, Control* container);
    QString drive() const { return drive_; }
    void setDrive(const QString& drive); // 68 / 71 for a drive that cannot be used
    std::function<void()> onChange;

private:
    QString drive_;
};

// Hidden holder of a directory path; setting a bare drive ("a:") selects
// that drive's current directory; setting a different path raises onChange.
class DirListBox : public Control {
public:
    DirListBox(Form& form, QString name, Control* container);
    QString path() const { return path_; }
    void setPath(const QString& path); // 76 for a path that does not exist
    std::function<void()> onChange;

private:
    QString path_;
};

} // namespace corv
