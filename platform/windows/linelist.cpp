/*
 * Keeps appended lines in a single byte buffer and lets the widget style draw those in view.
 * addLine records the text, drops the cached line size and queues one layoutLines call; a paint
 * that comes first runs that layout itself. The vertical scroll bar counts lines and the
 * horizontal one pixels, and paintEvent turns both values back into coordinates. A change of font,
 * style or last line must clear the cached size before updateScrollBars reads it.
 */
#include "platform/windows/linelist.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace corv {

LineList::LineList(QWidget* parent) : QAbstractScrollArea(parent)
{
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setSingleStep(1);
}

void LineList::addLine(const QString& line)
{
    text_ += line.toUtf8();
    ends_.push_back(text_.size());
    // Lines added before the next event pass share one measuring and one
    // paint, as a list view lays out its items once after a batch.
    lineSize_ = {};
    if (!layoutPending_) {
        layoutPending_ = true;
        // With this as the context object, Qt drops the queued call if the list is destroyed
        // first.
        QMetaObject::invokeMethod(this, [this] { layoutLines(); }, Qt::QueuedConnection);
    }
}

QString LineList::line(qsizetype index) const
{
    if (index < 0 || index >= count())
        return {};
    const qsizetype start = index == 0 ? 0 : ends_[std::size_t(index - 1)];
    return QString::fromUtf8(text_.constData() + start, ends_[std::size_t(index)] - start);
}

void LineList::layoutLines()
{
    layoutPending_ = false;
    updateScrollBars();
    viewport()->update();
}

QStyleOptionViewItem LineList::lineOption(qsizetype index) const
{
    QStyleOptionViewItem option;
    option.initFrom(this);
    // initFrom sets this state for the whole widget while the pointer is over it; left in, every
    // line would be drawn as hovered.
    option.state &= ~QStyle::State_MouseOver;
    option.font = font();
    option.fontMetrics = fontMetrics();
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = Qt::ElideRight;
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = line(index);
    option.viewItemPosition = QStyleOptionViewItem::OnlyOne;
    return option;
}

QSize LineList::lineSize() const
{
    // An empty size means not measured yet. A list without lines keeps the invalid size, height
    // -1, which is why callers test the height before dividing by it.
    if (lineSize_.isEmpty() && count() > 0) {
        const QStyleOptionViewItem last = lineOption(count() - 1);
        lineSize_ = style()->sizeFromContents(QStyle::CT_ItemViewItem, &last, QSize(), this);
    }
    return lineSize_;
}

void LineList::updateScrollBars()
{
    const QSize size = lineSize();
    const QSize view = viewport()->size();
    // Whole lines only: a viewport 105 pixels high with lines of 20 shows 5, so 12 lines give a
    // range of 0 to 7. A viewport lower than one line still counts as 1.
    const int visible = size.height() > 0 ? qMax(1, view.height() / size.height()) : 1;
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setRange(0, qMax(0, int(count()) - visible));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setRange(0, qMax(0, size.width() - view.width()));
}

void LineList::paintEvent(QPaintEvent* event)
{
    if (layoutPending_)
        layoutLines();
    const QSize size = lineSize();
    if (count() == 0 || size.height() <= 0)
        return;
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const int first = verticalScrollBar()->value() + qMax(0, dirty.top()) / size.height();
    const int x = -horizontalScrollBar()->value();
    const int width = qMax(size.width(), viewport()->width());
    for (int row = first; row < count(); ++row) {
        const int y = (row - verticalScrollBar()->value()) * size.height();
        if (y > dirty.bottom())
            break;
        QStyleOptionViewItem option = lineOption(row);
        option.rect = QRect(x, y, width, size.height());
        style()->drawControl(QStyle::CE_ItemViewItem, &option, &painter, this);
    }
}

void LineList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void LineList::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        lineSize_ = {};
        updateScrollBars();
    }
    QAbstractScrollArea::changeEvent(event);
}

// The vertical offset is in lines, not pixels, so nothing is shifted here; the repaint takes its
// positions from the scroll bars.
void LineList::scrollContentsBy(int, int) { viewport()->update(); }

} // namespace corv
