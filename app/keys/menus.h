#pragma once
// The menu bar as data: seven menus of labelled actions and separators. The bar
// sits inside the window on this platform, so there is no system Services menu
// and no item takes a system editing role: Cut, Copy, Paste and Select All reach a
// text field because every item dispatches its action from the focused widget.

#include <string_view>
#include <vector>

namespace pimo::menus {

// An action item, or a separator when the action is empty.
struct Item {
    std::string_view label;
    std::string_view action;

    bool separator() const { return action.empty(); }

    friend bool operator==(const Item&, const Item&) = default;
};

struct Menu {
    std::string_view title;
    std::vector<Item> items;
};

// The seven menus, left to right.
std::vector<Menu> menus();

}  // namespace pimo::menus
