/*
 * Carries a window through its life (load, show, modal wait, hide, unload) and repaints the lines
 * drawn on it. load() enters the form in a registry that Forms::find searches, and Unload() takes
 * it out, announces it and leaves the deletion to the event loop. ShowModal() waits in a nested
 * event loop, which Hide() and Unload() end through modalLoop_. The paint step runs through
 * dispatch(), while the load and unload steps are called directly, so their errors reach whoever
 * called.
 */
#include "platform/windows/form.h"

#include "platform/base/errors.h"
#include "platform/base/log.h"
#include "platform/windows/controls.h"
#include "platform/windows/dispatch.h"
#include "platform/windows/modal.h"
#include "platform/windows/screen.h"
#include "platform/windows/wmhints.h"

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>

namespace corv {

namespace {
// How long a window manager may take to withdraw a hidden window.
constexpr int WithdrawTimeoutMs = 1000;
} // namespace

namespace {
QList<Form*>& registry()
{
    // Holds plain pointers and owns no form. Being local, the list is built at its first use,
    // whatever the order of static initialization.
    static QList<Form*> forms;
    return forms;
}
} // namespace

void initWindowsLayer()
{
    QApplication::setStyle(QStyleFactory::create("Windows"));
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    palette.setColor(QPalette::Button, QColor(192, 192, 192));
    QApplication::setPalette(palette);
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    QApplication::setFont(font);
    logReportedStates();
}

// Returned by value, so a caller can walk its list while forms unload and leave the registry.
QList<Form*> Forms::loaded() { return registry(); }

namespace {
bool g_creationEnded = false;
}

void Forms::endCreation() { g_creationEnded = true; }
bool Forms::creationEnded() { return g_creationEnded; }
void Forms::restartCreation() { g_creationEnded = false; }

void Forms::refuseCreation(const char* name)
{
    Log::write(QString("window %1 used after the program began to end").arg(name));
    raise(ErrInvalidCall, QString("the window %1 was used after the program began to end").arg(name));
}

void Forms::refuseUse(const char* name)
{
    Log::write(QString("window %1 used while it is not loaded").arg(name));
    raise(ErrInvalidCall, QString("the window %1 is not loaded").arg(name));
}

Form* Forms::find(const QString& name)
{
    for (Form* form : registry())
        if (form->name().compare(name, Qt::CaseInsensitive) == 0)
            return form;
    return nullptr;
}

// --- Surface ---------------------------------------------------------------

void Surface::Line(double x1, double y1, double x2, double y2, const QColor& color)
{
    // Any mode other than 3 counts as twips. The scale is applied now, so changing the mode later
    // leaves recorded lines where they are.
    const double scale = scaleMode_ == 3 ? 1.0 : 1.0 / TwipsPerPixel;
    drawings_.push_back({QLineF(x1 * scale, y1 * scale, x2 * scale, y2 * scale), color});
}

void Surface::paintDrawings(QWidget& widget) const
{
    if (drawings_.empty())
        return;
    QPainter painter(&widget);
    for (const DrawnLine& d : drawings_) {
        // Width 0 is a cosmetic pen, one pixel wide under any transform. The casts below cut
        // fractions off: 10.9 is drawn at 10.
        painter.setPen(QPen(d.color, 0));
        painter.drawLine(QPoint(int(d.line.x1()), int(d.line.y1())), QPoint(int(d.line.x2()), int(d.line.y2())));
    }
}

// --- Form ------------------------------------------------------------------

Form::Form(FormStyle style) : style_(std::move(style))
{
    setWindowFlags(windowFlagsFor(false));
    setObjectName(style_.name);
    setAutoFillBackground(true);
    setFixedSize(pixels(style_.clientWidth), pixels(style_.clientHeight));
}

// Covers a form deleted without Unload(); after Unload() the entry is already gone and this does
// nothing.
Form::~Form() { registry().removeOne(this); }

void Form::setLeft(int twips) { moveTo(twips, top_); }
void Form::setTop(int twips) { moveTo(left_, twips); }

void Form::moveTo(int left, int top)
{
    // The twips are kept as given, so Left() and Top() return them without the rounding to pixels.
    left_ = left;
    top_ = top;
    move(pixels(left), pixels(top));
}

Control* Form::control(const QString& name) const
{
    for (Control* c : controls_)
        if (c->name().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

void Form::addControl(std::unique_ptr<Control> control)
{
    controls_.push_back(control.get());
    owned_.push_back(std::move(control));
}

void Form::load()
{
    if (loaded_)
        return;
    // Set before the steps below, so a load() or Show() made from Form_Load does not create the
    // controls twice.
    loaded_ = true;
    setWindowTitle(style_.caption);
    createControls();
    finishLayout();
    // Entered before Form_Load, so the load step can find its own form by name, and an Unload()
    // made there finds the entry to remove.
    registry().append(this);
    Form_Load();
}

void Form::Show()
{
    load();
    if (!isVisible()) {
        Log::write("window shown: " + name() + (isModal() ? " (modal)" : ""));
        Log::write(QString("window %1: caption \"%2\", left %3, top %4, width %5, height %6")
                       .arg(name(), caption())
                       .arg(Left())
                       .arg(Top())
                       .arg(Width())
                       .arg(Height()));
    }
    setTitleBar(*this, {.controlMenu = style_.controlBox,
                        .minimize = style_.minButton,
                        .close = style_.controlBox,
                        .minimizeFunction = style_.followsOthers});
    if (style_.followsOthers)
        offerNoFocus(*this);
    waitUntilWithdrawn(*this, WithdrawTimeoutMs);
    QWidget::show();
    focusFirstTabStop();
    activateShown(*this);
}

void Form::ShowModal()
{
    load();
    // Form_Load may have unloaded the form; going on would make Show() load it a second time.
    if (!loaded_)
        return;
    if (windowType() != Qt::Dialog)
        setWindowFlags(windowFlagsFor(true));
    // Qt applies a change of modality only when the window is next shown, so this comes before
    // Show().
    setWindowModality(Qt::ApplicationModal);
    // A window minimized only with the others owns no modal window: window
    // managers minimize a window with those it owns, and a minimize of it
    // alone could then not be told from one of the window in front.
    // Owned by the program as a whole, each is minimized on its own, and the
    // program takes the other along.
    QWidget* owner = ownerForModal(this);
    if (auto* form = qobject_cast<Form*>(owner); form && form->style_.followsOthers)
        owner = nullptr;
    setOwner(*this, owner);
    const ModalPause pause;
    Show();
    // If the form was hidden again during Show(), modalLoop_ was still null and nothing was told
    // to quit; entering the loop now would wait for a quit already past.
    if (isVisible()) {
        QEventLoop loop;
        modalLoop_ = &loop;
        loop.exec();
        // The loop lives on this stack frame, so a later Hide() must not reach it.
        modalLoop_ = nullptr;
    }
}

void Form::quitModalLoop()
{
    if (modalLoop_)
        modalLoop_->quit();
}

void Form::Hide()
{
    if (isVisible())
        Log::write("window hidden: " + name());
    QWidget::hide();
    quitModalLoop();
}

void Form::Unload()
{
    if (!loaded_ || unloading_)
        return;
    // loaded_ stays true during Form_Unload, so this flag is what stops an Unload() called from
    // that step.
    unloading_ = true;
    Log::write("window unloaded: " + name());
    Form_Unload();
    QWidget::hide();
    quitModalLoop();
    loaded_ = false;
    registry().removeOne(this);
    // Sent while the object still exists, so a FormSlot drops its pointer first. Deletion is
    // deferred because Unload() may be running inside one of this form's own event handlers.
    emit unloaded();
    deleteLater();
}

void Form::Refresh() { repaint(); }

void Form::paintEvent(QPaintEvent*)
{
    // A paint that arrives while Form_Paint runs skips the handler and only draws what is recorded
    // so far.
    if (!painting_) {
        painting_ = true;
        std::vector<std::pair<PictureBox*, std::vector<DrawnLine>>> before;
        clearDrawings();
        for (Control* c : controls_)
            if (auto* picture = dynamic_cast<PictureBox*>(c)) {
                before.emplace_back(picture, picture->drawingsCopy());
                picture->resetDrawings();
            }
        dispatch([this] { Form_Paint(); });
        // Only pictures whose lines changed are repainted: one given the same two lines again is
        // left alone, one with a moved line is not.
        for (auto& [picture, old] : before)
            if (!picture->sameDrawings(old))
                picture->repaintDrawings();
        painting_ = false;
    }
    paintDrawings(*this);
    QPainter painter(this);
    for (Control* c : controls_) {
        auto* line = dynamic_cast<corv::Line*>(c);
        // Lines inside a container are not drawn here, only those placed directly on the form.
        if (!line || !line->visible() || line->container())
            continue;
        painter.setPen(QPen(line->BorderColor, 0));
        painter.drawLine(pixels(line->X1), pixels(line->Y1), pixels(line->X2), pixels(line->Y2));
    }
}

} // namespace corv
