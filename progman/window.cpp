/*
 * Shows a GroupStore's groups as a column of framed panels, each a title bar above a list of
 * icons. The window only reads the store: refresh() discards the panels and builds them all again,
 * once from the constructor and then whenever it is called after a change. Item icons are read
 * from the machine's files anew at each rebuild, with a drawn generic icon wherever none can be
 * had.
 */
#include "progman/window.h"

#include "platform/base/errors.h"
#include "platform/machine/machine.h"

#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

namespace corv::progman {

namespace {

constexpr int kIconSize = 32;
const QColor kGrey(192, 192, 192);
const QColor kNavy(0, 0, 128);

// The icon of a program without one of its own: a small window.
QIcon genericIcon()
{
    // Painted on the first call and shared afterwards; that call needs a running QApplication,
    // since a QPixmap cannot be made before one.
    static const QIcon icon = [] {
        QPixmap pixmap(kIconSize, kIconSize);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.fillRect(3, 5, 26, 22, Qt::white);
        p.fillRect(3, 5, 26, 5, kNavy);
        p.setPen(Qt::black);
        // A one-pixel pen covers one pixel more than the width and height given, so 25 by 21
        // outlines exactly the 26 by 22 fill: columns 3 to 28, rows 5 to 26.
        p.drawRect(3, 5, 25, 21);
        p.fillRect(6, 14, 12, 2, kGrey.darker(150));
        p.fillRect(6, 18, 18, 2, kGrey.darker(150));
        return QIcon(pixmap);
    }();
    return icon;
}

QIcon itemIcon(const Item& item)
{
    if (item.iconPath.isEmpty())
        return genericIcon();
    std::optional<QString> host;
    try {
        host = Machine::instance().find(item.iconPath);
    } catch (const RuntimeError&) {
        return genericIcon(); // a drive without a disk: no icon to read
    }
    if (!host)
        return genericIcon();
    QImageReader reader(*host);
    // An index of 0 or below takes the image the reader starts at.
    if (item.iconIndex > 0)
        reader.jumpToImage(item.iconIndex);
    const QImage image = reader.read();
    if (image.isNull())
        return genericIcon();
    // The longer side becomes 32 and the shape is kept: 64 by 32 shrinks to 32 by 16, and 16 by 16
    // grows to 32 by 32.
    return QIcon(QPixmap::fromImage(image.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

QLabel* makeTitle(const QString& text, bool active)
{
    auto* title = new QLabel(text);
    title->setAlignment(Qt::AlignCenter);
    // Without this a label leaves its background unpainted, and the palette's Window colour below
    // would not show.
    title->setAutoFillBackground(true);
    title->setContentsMargins(2, 2, 2, 2);
    QPalette palette = title->palette();
    palette.setColor(QPalette::Window, active ? kNavy : Qt::white);
    palette.setColor(QPalette::WindowText, active ? Qt::white : Qt::black);
    title->setPalette(palette);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    return title;
}

} // namespace

Window::Window(const GroupStore& store, QWidget* parent) : QWidget(parent), store_(store), panels_(new QVBoxLayout(this))
{
    setWindowTitle("Program Manager");
    setWindowIcon(genericIcon());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kGrey);
    setPalette(palette);
    setAutoFillBackground(true);
    panels_->setContentsMargins(6, 6, 6, 6);
    panels_->setSpacing(6);
    // The panels change with every refresh; the window keeps the size it has.
    panels_->setSizeConstraint(QLayout::SetNoConstraint);
    resize(520, 400);
    refresh();
}

void Window::refresh()
{
    // takeAt() hands over the layout item only; its widget is still the window's child and would
    // stay on screen, so both are deleted. The deletion is immediate, so no panel may call
    // refresh() from its own event handling.
    while (QLayoutItem* old = panels_->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    // The active group is told by address: activeGroup() points into the same list that groups()
    // returns, and is null when none is active.
    for (const Group& group : store_.groups())
        panels_->addWidget(makeGroupPanel(group, &group == store_.activeGroup()), 1);
    if (store_.groups().isEmpty()) {
        auto* none = new QLabel("No program groups");
        none->setAlignment(Qt::AlignCenter);
        panels_->addWidget(none, 1);
    }
}

// The panel has no parent until refresh() adds it to the layout, which makes it the window's
// child.
QWidget* Window::makeGroupPanel(const Group& group, bool active)
{
    auto* panel = new QFrame;
    panel->setObjectName("group:" + group.name);
    panel->setFrameStyle(QFrame::Box | QFrame::Plain);
    panel->setLineWidth(1);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(makeTitle(group.name, active));
    // An inactive title is white like the icons below it: a rule keeps it a title bar.
    auto* rule = new QFrame;
    rule->setFrameStyle(QFrame::HLine | QFrame::Plain);
    layout->addWidget(rule);

    auto* icons = new QListWidget;
    icons->setViewMode(QListView::IconMode);
    icons->setMovement(QListView::Static);
    icons->setResizeMode(QListView::Adjust);
    icons->setWrapping(true);
    icons->setWordWrap(true);
    icons->setIconSize(QSize(kIconSize, kIconSize));
    icons->setGridSize(QSize(88, 68));
    icons->setFrameStyle(QFrame::NoFrame);
    // Room for one grid row of 68 pixels with 8 to spare, however many panels share the window.
    icons->setMinimumHeight(76);
    for (const Item& item : group.items) {
        // Naming the list as parent appends the entry to it and makes the list its owner.
        auto* entry = new QListWidgetItem(itemIcon(item), item.name, icons);
        entry->setToolTip(item.commandLine);
    }
    layout->addWidget(icons, 1);
    return panel;
}

} // namespace corv::progman
