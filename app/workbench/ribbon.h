#pragma once
// The ribbon's fixed content: tabs of named groups of buttons, each button one
// command. The ribbon view draws it, tab selection addresses tabs by index and the
// command palette walks it, tab by tab, group by group, button by button, so the
// order is part of what the table says.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workbench/records.h"

namespace pimo::ribbon {

// One button.
struct Command {
    std::optional<std::string> tip;  // none: the label serves as the tooltip
    std::string_view label;
    std::string_view icon;  // an icon of the embedded set, or "#" and a text shown in its place
    workbench::Cmd command;
    bool small;  // stacked in columns with its compact neighbours; else a large button alone

    // The text the button shows in place of an icon, when its icon names one.
    std::optional<std::string_view> glyph() const {
        if (!icon.starts_with('#')) return std::nullopt;
        return icon.substr(1);
    }
    std::string_view tooltip() const { return tip ? std::string_view(*tip) : label; }

    friend bool operator==(const Command&, const Command&) = default;
};

struct Group {
    std::string_view name;
    std::vector<Command> items;
};

struct Tab {
    std::string_view name;
    std::vector<Group> groups;
};

// The eight tabs in the order the tab strip shows them; built anew on each call.
std::vector<Tab> tabs();

}  // namespace pimo::ribbon
