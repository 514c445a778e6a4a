#pragma once
// A window's controls as one table, the way a window's design lists them:
// one row a control with its kind, name, container, position and size in
// twips, caption, tab index, tag and the few properties set at design time.
// buildControls creates them in the table's order (the order of the
// window's control list) and puts each one in the window's member that
// names it.

#include "platform/windows/controls.h"

#include <functional>
#include <span>
#include <type_traits>

namespace corv {

// Properties set at design time.
enum ControlFlag : unsigned {
    NoFlags = 0,
    TabStop = 1 << 0,
    Hidden = 1 << 1,
    Default = 1 << 2,   // a command button's default role (Return)
    Cancel = 1 << 3,    // a command button's cancel role (Escape)
    Selected = 1 << 4,  // an option button selected, a check box checked
    MultiLine = 1 << 5, // a text box of several lines
    WordWrap = 1 << 6,  // a label whose caption wraps
};

struct ControlRow;

// The kind of a row's control, and the window's member it goes into.
struct ControlSlot {
    std::function<Control*(Form&, const ControlRow&, Control* container)> create;
};

struct ControlRow {
    ControlSlot kind;
    const char* name;
    const char* container; // nullptr: on the window itself
    Geometry twips;        // a line's end points: x1, y1, x2, y2
    const char* caption;
    int tabIndex; // -1: none
    const char* tag;
    unsigned flags;
};

namespace layout_detail {
template <class T> T* make(Form& form, const ControlRow& row, Control* container)
{
    if constexpr (std::is_same_v<T, corv::Line>)
        return form.add<T>(row.name, row.twips.left, row.twips.top, row.twips.width, row.twips.height);
    else if constexpr (std::is_same_v<T, TextBox>)
        return form.add<T>(row.name, container, bool(row.flags & MultiLine));
    else if constexpr (std::is_same_v<T, Label>)
        return form.add<T>(row.name, container, row.caption, bool(row.flags & WordWrap));
    else if constexpr (std::is_constructible_v<T, Form&, QString, Control*, const QString&>)
        return form.add<T>(row.name, container, row.caption);
    else
        return form.add<T>(row.name, container);
}
} // namespace layout_detail

// A control of kind T kept in the window's member: slot<OptionButton>(&InstallWindow::Option2).
template <class T, class Window> ControlSlot slot(T* Window::*member)
{
    return {[member](Form& form, const ControlRow& row, Control* container) -> Control* {
        T* control = layout_detail::make<T>(form, row, container);
        static_cast<Window&>(form).*member = control;
        return control;
    }};
}

// A control of kind T that the window finds by its name (one of a control array).
template <class T> ControlSlot slot()
{
    return {[](Form& form, const ControlRow& row, Control* container) -> Control* {
        return layout_detail::make<T>(form, row, container);
    }};
}

// Creates the rows' controls on the form, in order. A container must come
// before the controls it holds.
void buildControls(Form& form, std::span<const ControlRow> rows);

} // namespace corv
