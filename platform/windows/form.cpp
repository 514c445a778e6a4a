#include "platform/windows/form.h"

#include "platform/base/errors.h"

#include "platform/windows/controls.h"
#include "platform/windows/dispatch.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "platform/windows/screen.h"
#include "platform/windows/wmhints.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <algorithm>

namespace corv {

namespace {
QList<Form*>& registry()
{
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
}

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
    const double scale = scaleMode_ == 3 ? 1.0 : 1.0 / TwipsPerPixel;
    drawings_.push_back({QLineF(x1 * scale, y1 * scale, x2 * scale, y2 * scale), color});
}

void Surface::paintDrawings(QWidget& widget) const
{
    if (drawings_.empty())
        return;
    QPainter painter(&widget);
    for (const DrawnLine& d : drawings_) {
        painter.setPen(QPen(d.color, 0));
        painter.drawLine(QPoint(int(d.line.x1()), int(d.line.y1())), QPoint(int(d.line.x2()), int(d.line.y2())));
    }
}

// --- Form ------------------------------------------------------------------

// A modal window is a dialog to the window manager; the others are plain windows.
static Qt::WindowFlags windowFlagsOf(const FormStyle& style, bool modal)
{
    Qt::WindowFlags flags = (modal ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style.controlBox)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style.minButton)
        flags |= Qt::WindowMinimizeButtonHint;
    return flags;
}

Form::Form(FormStyle style) : style_(std::move(style))
{
    setWindowFlags(windowFlagsOf(style_, false));
    setObjectName(style_.name);
    setAutoFillBackground(true);
    setFixedSize(pixels(style_.clientWidth), pixels(style_.clientHeight));
}

Form::~Form() { registry().removeOne(this); }

int Form::frameWidthPixels(BorderStyle border) { return border == BorderStyle::FixedSingle ? 1 : 4; }

QSize Form::outerExtraPixels() const
{
    if (const auto frame = windowManagerFrame(*this))
        return {frame->left() + frame->right(), frame->top() + frame->bottom()};
    const int frame = frameWidthPixels(style_.border);
    return {2 * frame, 2 * frame + captionHeightPixels()};
}

int Form::Width() const { return (width() + outerExtraPixels().width()) * TwipsPerPixel; }
int Form::Height() const { return (height() + outerExtraPixels().height()) * TwipsPerPixel; }

void Form::setWidth(int twips)
{
    wantedOuterWidth_ = twips;
    setFixedWidth(std::max(0, pixels(twips) - outerExtraPixels().width()));
}

void Form::setHeight(int twips)
{
    wantedOuterHeight_ = twips;
    setFixedHeight(std::max(0, pixels(twips) - outerExtraPixels().height()));
}

// The window manager frames a window only once it is shown: an outer size
// set before then is kept by making the client area fit the real frame.
void Form::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (wantedOuterWidth_)
        setFixedWidth(std::max(0, pixels(*wantedOuterWidth_) - outerExtraPixels().width()));
    if (wantedOuterHeight_)
        setFixedHeight(std::max(0, pixels(*wantedOuterHeight_) - outerExtraPixels().height()));
}

void Form::setLeft(int twips) { moveTo(twips, top_); }
void Form::setTop(int twips) { moveTo(left_, twips); }

void Form::moveTo(int left, int top)
{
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
    loaded_ = true;
    setWindowTitle(style_.caption);
    createControls();
    finishLayout();
    registry().append(this);
    Form_Load();
}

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
    setTitleBar(*this, {.controlMenu = style_.controlBox, .minimize = style_.minButton, .close = style_.controlBox});
    QWidget::show();
    focusFirstTabStop();
    raise();
    activateWindow();
}

void Form::ShowModal()
{
    load();
    if (!loaded_)
        return;
    if (windowType() != Qt::Dialog)
        setWindowFlags(windowFlagsOf(style_, true));
    setWindowModality(Qt::ApplicationModal);
    setOwner(*this, ownerForModal(this));
    // A question window shows the default pointer; the work after it
    // brings back its own.
    const int pointer = Screen::mousePointer();
    Screen::setMousePointer(0);
    Show();
    if (isVisible()) {
        QEventLoop loop;
        modalLoop_ = &loop;
        loop.exec();
        modalLoop_ = nullptr;
    }
    Machine::lookAgain();
    Screen::setMousePointer(pointer);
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
    unloading_ = true;
    Log::write("window unloaded: " + name());
    Form_Unload();
    QWidget::hide();
    quitModalLoop();
    loaded_ = false;
    registry().removeOne(this);
    emit unloaded();
    deleteLater();
}

void Form::Refresh() { repaint(); }

int Form::windowState() const
{
    const Qt::WindowStates state = QWidget::windowState();
    if (state & Qt::WindowMinimized)
        return vbMinimized;
    if (state & Qt::WindowMaximized)
        return vbMaximized;
    return vbNormal;
}

void Form::setWindowState(int state)
{
    if (state == windowState())
        return;
    QWidget::setWindowState(state == vbMinimized ? Qt::WindowMinimized : Qt::WindowNoState);
}

void Form::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !loaded_ || refuseMinimize())
        return;
    Log::write("window state: " + name() + ' ' + QStringList{"normal", "minimized", "maximized"}.value(windowState()));
    dispatch([this] { Form_Resize(); });
}

// A modal window without a minimize button stays up when the window manager
// minimizes it (alone or with the window it blocks): the question it asks
// must stay in sight.
bool Form::refuseMinimize()
{
    if (!isModal() || style_.minButton || windowState() != vbMinimized)
        return false;
    Log::write("window state: " + name() + " stays normal: it has no minimize button");
    QTimer::singleShot(0, this, [this] {
        QWidget::setWindowState(Qt::WindowNoState);
        show();
        raise();
        activateWindow();
    });
    return true;
}

void Form::closeEvent(QCloseEvent* event)
{
    event->ignore();
    // Without a control menu the user cannot close the window.
    if (style_.controlBox)
        dispatch([this] { Unload(); });
}

void Form::paintEvent(QPaintEvent*)
{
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
        for (auto& [picture, old] : before)
            if (!picture->sameDrawings(old))
                picture->repaintDrawings();
        painting_ = false;
    }
    paintDrawings(*this);
    QPainter painter(this);
    for (Control* c : controls_) {
        auto* line = dynamic_cast<corv::Line*>(c);
        if (!line || !line->visible() || line->container())
            continue;
        painter.setPen(QPen(line->BorderColor, 0));
        painter.drawLine(pixels(line->X1), pixels(line->Y1), pixels(line->X2), pixels(line->Y2));
    }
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
    QWidget* focus = QApplication::focusWidget();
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
