#include "platform/windows/layout.h"

namespace corv {

namespace {

void applyDesignProperties(Control& control, const ControlRow& row)
{
    if (control.kind() != ControlKind::Line)
        control.setGeometry(row.twips);
    control.tabIndex = row.tabIndex;
    control.tabStop = row.flags & TabStop;
    if (row.flags & Selected) {
        if (auto* option = dynamic_cast<OptionButton*>(&control))
            option->setValue(true);
        else if (auto* check = dynamic_cast<CheckBox*>(&control))
            check->setValue(1);
    }
    if (auto* button = dynamic_cast<CommandButton*>(&control)) {
        button->isDefault = row.flags & Default;
        button->isCancel = row.flags & Cancel;
    }
    control.tag = row.tag;
    if (row.flags & Hidden)
        control.setVisible(false);
}

} // namespace

void buildControls(Form& form, std::span<const ControlRow> rows)
{
    for (const ControlRow& row : rows) {
        Control* container = row.container ? form.control(row.container) : nullptr;
        // A table naming a container it has not created yet is a fault of
        // the program itself: stop at once rather than misplace the control.
        if (row.container && !container)
            qFatal("layout of %s: %s is in %s, which is not created before it", qPrintable(form.name()), row.name,
                   row.container);
        applyDesignProperties(*row.kind.create(form, row, container), row);
    }
}

} // namespace corv
