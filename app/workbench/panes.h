#pragma once
// What the navigator and the page list offer besides their rows: the context
// menus of notebooks, sections, section groups and pages, and the payload of a
// page drag.

#include <optional>
#include <string>
#include <vector>

#include "app/workbench/records.h"

namespace pimo {
class Session;
}

namespace pimo::panes {

using MenuItems = std::vector<std::optional<workbench::ContextMenu::Item>>;

MenuItems notebook_menu();
MenuItems section_menu();
MenuItems group_menu();

// The page menu for a page of the session; its first two rows when the page is not found.
MenuItems page_menu(const Session& session, std::string_view page_id);

// A page being dragged in the page list; the preview shows its title.
struct DraggedPage {
    std::string title;  // without the favourite star
    std::string page;

    friend bool operator==(const DraggedPage&, const DraggedPage&) = default;
};

}  // namespace pimo::panes
