#pragma once
// The list box's widget: lines of text of one height, drawn by the style as
// a QListView with items of one size draws its items. Adding a line costs
// the same whatever the list holds: nothing is laid out again; the scroll
// range and the visible lines are brought up to date once, at the next
// event pass or paint. The lines are kept as one block of UTF-8 text and the
// end of each, not one string each: a list of thousands of lines costs little
// more than its text, and only the lines drawn are decoded.

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QStyleOptionViewItem>
#include <vector>

namespace corv {

class LineList : public QAbstractScrollArea {
public:
    explicit LineList(QWidget* parent = nullptr);

    void addLine(const QString& line);
    qsizetype count() const { return qsizetype(ends_.size()); }
    // The line at index, or an empty string past the end.
    QString line(qsizetype index) const;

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

    QByteArray text_;          // every line, UTF-8, one after the other
    std::vector<qsizetype> ends_; // where each line ends in text_
    mutable QSize lineSize_;
    bool layoutPending_ = false;
};

} // namespace corv
