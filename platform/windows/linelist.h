#pragma once
// The list box's widget: lines of text of one height, drawn by the style as
// a QListView with items of one size draws its items. Adding a line costs
// the same whatever the list holds: nothing is laid out again; the scroll
// range and the visible lines are brought up to date once, at the next
// event pass or paint.

#include <QAbstractScrollArea>
#include <QStringList>
#include <QStyleOptionViewItem>

namespace corv {

class LineList : public QAbstractScrollArea {
public:
    explicit LineList(QWidget* parent = nullptr);

    void addLine(const QString& line);
    qsizetype count() const { return lines_.size(); }
    QString line(qsizetype index) const { return lines_.value(index); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // As a list view with items of one size: every line is as high and as
    // wide as the last one, and at least as wide as the viewport.
    QSize lineSize() const;
    QStyleOptionViewItem lineOption(qsizetype index) const;
    void updateScrollBars();
    void layoutLines();

    QStringList lines_;
    mutable QSize lineSize_;
    bool layoutPending_ = false;
};

} // namespace corv
