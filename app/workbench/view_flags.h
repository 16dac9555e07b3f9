#pragma once
// How the window is laid out and what its panes show: full page, the
// navigation and search panes, the File view, the page list's order, the
// notebooks folded and the section groups opened in the navigator, the section
// it shows, the ribbon's tab and the theme to go back to. Plain values the
// workbench's commands set and the views read; it calls nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/model.h"

namespace pimo::workbench {

struct ViewFlags {
    // The section the navigator shows as current; follows the selection.
    model::OptText nav_section;
    std::unordered_set<std::string> collapsed_notebooks;
    std::unordered_set<std::string> revealed_groups;
    // The theme of the other brightness that "Dark mode" goes back to.
    std::optional<std::string_view> previous_theme;
    std::size_t ribbon_tab = 0;
    bool full_page = false;
    bool show_navigation = true;
    bool show_search = false;
    bool recent_order = false;
    bool show_file_view = false;
};

}  // namespace pimo::workbench
