#include "platform/windows/form.h"

#include "platform/base/log.h"
#include "platform/windows/dispatch.h"
#include "platform/windows/modal.h"
#include "platform/windows/screen.h"
#include "platform/windows/wmhints.h"

#include <QCloseEvent>
#include <QStringList>
#include <algorithm>

// What a form asks of the window manager and how it answers it: the window
// type and title-bar buttons, the outer size with the frame the window
// manager draws, the window state, and close requests.

namespace corv {

// A modal window is a dialog to the window manager; the others are plain windows.
Qt::WindowFlags Form::windowFlagsFor(bool modal) const
{
    Qt::WindowFlags flags = (modal ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style_.controlBox)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style_.minButton)
        flags |= Qt::WindowMinimizeButtonHint;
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
