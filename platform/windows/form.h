#pragma once
// Forms (windows) of the old platform over Qt widgets: load and unload,
// modal show with its own nested loop, hide, outer size and position in
// twips, window state, and a paint step whose line drawings last until the
// next repaint. A form is created through its FormSlot where the program
// loads or shows it, and created anew after it has been unloaded, until the
// program has begun to end: from then on creating a window is an error.
//
// The QWidget itself is the client area; the frame and title bar are the
// window manager's: the outer size is the client size plus the frame it
// reports, or fixed metrics where there is none (offscreen).

#include <QColor>
#include <QLine>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QEventLoop;
class QKeySequence;

namespace corv {

class Control;
class CommandButton;
class PictureBox;

// Something lines can be drawn on: a form or a picture panel.
class Surface {
public:
    virtual ~Surface() = default;
    int scaleMode() const { return scaleMode_; } // 1 twips, 3 pixels
    void setScaleMode(int mode) { scaleMode_ = mode; }
    // Draws a straight line in the surface's scale mode; it lasts until the
    // next repaint of the form.
    void Line(double x1, double y1, double x2, double y2, const QColor& color);

protected:
    struct DrawnLine {
        QLineF line; // pixels
        QColor color;
        bool operator==(const DrawnLine&) const = default;
    };
    void paintDrawings(QWidget& widget) const;
    void clearDrawings() { drawings_.clear(); }
    const std::vector<DrawnLine>& drawings() const { return drawings_; }

private:
    int scaleMode_ = 1;
    std::vector<DrawnLine> drawings_;
};

enum class BorderStyle { FixedSingle, FixedDouble };
enum WindowState { vbNormal = 0, vbMinimized = 1, vbMaximized = 2 };

struct FormStyle {
    QString name;
    QString caption;
    BorderStyle border = BorderStyle::FixedDouble;
    bool controlBox = false;
    bool minButton = false;
    // Minimized and restored only with the program's other windows, never
    // alone: the window manager may iconify it (when the program asks, as
    // its window in front is minimized) but shows no button for it; a
    // minimize of it alone is undone, and restoring it restores the others.
    bool followsOthers = false;
    int clientWidth = 0;  // twips
    int clientHeight = 0; // twips
};

class Form : public QWidget, public Surface {
    Q_OBJECT
public:
    explicit Form(FormStyle style);
    ~Form() override;

    QString name() const { return style_.name; }

    // Lifecycle. load() creates the controls and runs the load step once.
    void load();
    void Show();      // modeless
    void ShowModal(); // returns when the form is hidden or unloaded
    void Hide();
    void Unload();    // runs the unload step; doing it again does nothing
    void Refresh();   // repaints at once

    QString caption() const { return windowTitle(); }
    void setCaption(const QString& caption) { setWindowTitle(caption); }

    // Outer position and size in twips.
    // The outer width by the old platform's fixed frame metrics, whatever
    // frame the window manager draws: for layouts that keep those metrics.
    int classicWidth() const;
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const;
    int Height() const;
    void setLeft(int twips);
    void setTop(int twips);
    void setWidth(int twips);
    void setHeight(int twips);
    void moveTo(int left, int top);

    int windowState() const;
    void setWindowState(int state);

    // Controls in creation order.
    const std::vector<Control*>& controls() const { return controls_; }
    Control* control(const QString& name) const;
    // Creates a control of this form; the form owns it.
    template <class T, class... Args> T* add(Args&&... args)
    {
        auto owned = std::make_unique<T>(*this, std::forward<Args>(args)...);
        T* raw = owned.get();
        addControl(std::move(owned));
        return raw;
    }

    static int frameWidthPixels(BorderStyle border);
    static int captionHeightPixels() { return 18; }

signals:
    void unloaded();

protected:
    virtual void createControls() = 0;
    virtual void Form_Load() {}
    virtual void Form_Unload() {}
    virtual void Form_Resize() {}
    virtual void Form_Paint() {}

    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class Control;
    void addControl(std::unique_ptr<Control> control);
    void finishLayout();
    void focusFirstTabStop();
    void applyTabOrder();
    void pressButton(CommandButton* button);
    CommandButton* roleButton(bool cancel) const;
    Control* sharedAccessKeyTarget(const QKeySequence& key) const;
    void useAccessKey(Control& target);
    QSize outerExtraPixels() const;
    void quitModalLoop();
    bool refuseMinimize();
    bool refuseMaximize();
    void followOthers();
    Qt::WindowFlags windowFlagsFor(bool modal) const;

    FormStyle style_;
    std::vector<std::unique_ptr<Control>> owned_;
    std::vector<Control*> controls_;
    bool loaded_ = false;
    bool unloading_ = false;
    bool painting_ = false;
    int left_ = 0, top_ = 0;
    std::optional<int> wantedOuterWidth_, wantedOuterHeight_; // twips
    QEventLoop* modalLoop_ = nullptr;
    bool stateAsked_ = false; // the program sets the window state just now
};

// Sets the look every window shares: the classic Windows style, light-grey
// background, and the dialog font.
void initWindowsLayer();
// Logs each change of a form's state that the window manager reports
// (initWindowsLayer does it).
void logReportedStates();

// Global registry of the loaded forms, so the program knows when none is
// left and drivers can find a form by name.
namespace Forms {
QList<Form*> loaded();
Form* find(const QString& name);
// The program's end has begun: no window may be created again, so that code
// still running after its window was unloaded cannot bring a fresh one back.
void endCreation();
bool creationEnded();
// Windows may be created again, as at the start: for a test after one that
// ended the program's windows.
void restartCreation();
// Raises a run-time error naming the window that was used after the end began.
[[noreturn]] void refuseCreation(const char* name);
// Raises a run-time error naming a window used while it is not loaded.
[[noreturn]] void refuseUse(const char* name);
}

// The one instance of a form class. It is created and loaded where the
// program shows or loads it (load()), and forgotten when it unloads. Using
// it while it is not loaded is an error: reading a control never brings a
// window back.
template <class T> class FormSlot {
public:
    explicit FormSlot(const char* name) : name_(name) {}
    T& operator()() const
    {
        if (!form_)
            Forms::refuseUse(name_);
        return *form_;
    }
    // The loaded form, or a new one built from `args` and loaded.
    template <class... Args> T& load(Args&&... args)
    {
        if (form_)
            return *form_;
        if (Forms::creationEnded())
            Forms::refuseCreation(name_);
        // The load step may unload the form again (the start-up window does
        // after No at the disclaimer): the caller still gets the object,
        // which is deleted only later.
        T* created = new T(std::forward<Args>(args)...);
        form_ = created;
        QObject::connect(created, &Form::unloaded, created, [this] { form_ = nullptr; });
        created->load();
        return *created;
    }
    bool exists() const { return form_ != nullptr; }
    T* peek() const { return form_; }
    // Unloads the form when it exists; closing one that is not open does nothing.
    void unload()
    {
        if (form_)
            form_->Unload();
    }

private:
    const char* name_;
    T* form_ = nullptr;
};

} // namespace corv
