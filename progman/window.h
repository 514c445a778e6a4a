#pragma once
// Program Manager's window: every group as a panel with its title (the
// active group's highlighted) and its items as icons with their names under
// them. It only shows the groups; changes come through DDE.

#include "progman/groupstore.h"

#include <QWidget>

class QVBoxLayout;

namespace corv::progman {

class Window : public QWidget {
    Q_OBJECT
public:
    explicit Window(const GroupStore& store, QWidget* parent = nullptr);

    // Builds the panels again from the groups as they are now.
    void refresh();

private:
    QWidget* makeGroupPanel(const Group& group, bool active);

    const GroupStore& store_;
    QVBoxLayout* panels_;
};

} // namespace corv::progman
