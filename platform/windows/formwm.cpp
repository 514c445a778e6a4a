#include "platform/windows/form.h"

#include "platform/base/log.h"
#include "platform/windows/dispatch.h"
#include "platform/windows/modal.h"
#include "platform/windows/screen.h"
#include "platform/windows/wmhints.h"

#include <QCloseEvent>
#include <QStringList>
#include <QTimer>
#include <algorithm>

// What a form asks of the window manager and how it answers it: the window
// type and title-bar buttons, the outer size with the frame the window
// manager draws, the window state, and close requests.

namespace corv {

namespace {
// How long the window manager may take to report the state of the other
// windows it minimizes along with one.
constexpr int OthersFollowMs = 300;

QString stateName(int state) { return QStringList{"normal", "minimized", "maximized"}.value(state); }
} // namespace

void logReportedStates()
{
    watchReportedStates([](QWidget& window, bool iconic) {
        if (auto* form = qobject_cast<Form*>(&window))
            Log::write("window state: " + form->name() + ' ' + stateName(iconic ? vbMinimized : vbNormal) +
                       " (as the window manager reports)");
    });
}

// A modal window is a dialog to the window manager; the others are plain windows.
Qt::WindowFlags Form::windowFlagsFor(bool modal) const
{
    Qt::WindowFlags flags = (modal ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style_.controlBox)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style_.minButton)
        flags |= Qt::WindowMinimizeButtonHint;
    // A window that only follows the others takes no keys; given the focus
    // (as the window in front is minimized), it would pass it to the modal
    // window it lies behind, and a window manager would bring that back.
    if (style_.followsOthers)
        flags |= Qt::WindowDoesNotAcceptFocus;
    return flags;
}

int Form::frameWidthPixels(BorderStyle border) { return border == BorderStyle::FixedSingle ? 1 : 4; }

QSize Form::outerExtraPixels() const
{
    if (const auto frame = windowManagerFrame(*this))
        return {frame->left() + frame->right(), frame->top() + frame->bottom()};
    const int frame = frameWidthPixels(style_.border);
    return {2 * frame, 2 * frame + captionHeightPixels()};
}

int Form::classicWidth() const { return (width() + 2 * frameWidthPixels(style_.border)) * TwipsPerPixel; }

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
    stateAsked_ = true;
    QWidget::setWindowState(state == vbMinimized ? Qt::WindowMinimized : Qt::WindowNoState);
    stateAsked_ = false;
}

void Form::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isModal())
        takeActivationFromBlocked(*this);
    if (event->type() != QEvent::WindowStateChange || !loaded_ || refuseMinimize() || refuseMaximize())
        return;
    // On a desktop the log says what the window manager reports (below),
    // not what was only asked: it may refuse.
    if (!windowManagerReportsStates())
        Log::write("window state: " + name() + ' ' + stateName(windowState()));
    if (style_.followsOthers && !stateAsked_)
        followOthers();
    dispatch([this] { Form_Resize(); });
}

// No window here can be maximized; a window manager that maximizes one all
// the same (fluxbox does, for a window of fixed size) gets it back.
bool Form::refuseMaximize()
{
    if (!(QWidget::windowState() & Qt::WindowMaximized))
        return false;
    Log::write("window state: " + name() + " stays normal: it cannot be maximized");
    QTimer::singleShot(0, this, [this] { QWidget::setWindowState(QWidget::windowState() & ~Qt::WindowMaximized); });
    return true;
}

// The window manager minimized or restored this window by itself (a button
// of its own, a task bar, a request of another program). Restored, the
// program's other windows come back with it. Minimized while the others
// stay up, it comes back, with any the window manager took along; minimized
// with them, it stays so.
void Form::followOthers()
{
    const auto restoreAll = [] {
        for (Form* form : Forms::loaded())
            if (form->isVisible() && form->windowState() == vbMinimized)
                form->QWidget::setWindowState(form->QWidget::windowState() & ~Qt::WindowMinimized);
    };
    if (windowState() != vbMinimized) {
        QTimer::singleShot(0, this, restoreAll);
        return;
    }
    bool othersUp = false;
    for (Form* form : Forms::loaded())
        othersUp |= form != this && form->isVisible() && form->windowState() != vbMinimized;
    if (!othersUp)
        return; // minimized together
    Log::write("window state: " + name() + " is not minimized alone: it is restored");
    // The window manager may be minimizing the others with it (those it
    // takes for its own): they are restored once that has come.
    QTimer::singleShot(OthersFollowMs, this, restoreAll);
}

// A modal window without a minimize button stays up when the window manager
// minimizes it (alone or with the window it blocks): the question it asks
// must stay in sight.
bool Form::refuseMinimize()
{
    if (!isModal() || style_.minButton || !keepUpWhenMinimized(*this))
        return false;
    Log::write("window state: " + name() + " stays normal: it has no minimize button");
    return true;
}

void Form::closeEvent(QCloseEvent* event)
{
    event->ignore();
    // Without a control menu the user cannot close the window.
    if (style_.controlBox)
        dispatch([this] { Unload(); });
}


} // namespace corv
