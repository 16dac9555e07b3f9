/*
 * Works out layout numbers and short display texts purely from the arguments, without touching
 * widgets or keeping state between calls. Callers apply the results: `BodyView::place` sets its
 * columns from `body_columns`, and `ContextMenuView::sync` positions its panel with `place_menu`.
 */
#include "app/window/frame_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pimo::window {

BodyColumns body_columns(double width, bool full_page, bool show_navigation, bool show_search) {
    BodyColumns columns;
    const bool wide = width >= 900;
    // Below 900 an open search pane displaces the navigator, while the page list stays. At width
    // 700 with both flags on, the page list gets 160 and the search pane 210, leaving 330.
    columns.navigator = !full_page && show_navigation && !(width < 900 && show_search);
    columns.page_list = !full_page && (width >= 680 || show_navigation);
    columns.navigator_width = columns.navigator ? (wide ? 204 : 150) : 0;
    columns.page_list_width = columns.page_list ? (wide ? 206 : 160) : 0;
    // Full page does not close the search pane. Its width is 200 up to about 667 and 310 from
    // about 1033.
    if (show_search) columns.search_width = static_cast<int>(std::lround(std::clamp(0.3 * width, 200.0, 310.0)));
    return columns;
}

// Full page returns the bands as constructed. A collapsed ribbon still keeps its tab row and
// border.
Bands bands(bool full_page, bool ribbon_collapsed, bool horizontal_tabs) {
    Bands result;
    if (!full_page) {
        result.ribbon = kTabRowHeight + (ribbon_collapsed ? 0 : kRibbonBodyHeight) + kRibbonBorder;
        if (horizontal_tabs) result.section_tabs = kSectionTabsHeight;
    }
    return result;
}

namespace {

// Indexed by the numeric value of `DrawingTool`, so the order must follow that enum; `kind_names`
// depends on the block kinds in the same way.
constexpr std::string_view tool_names[] = {"", "Type", "Pen", "Highlighter", "Eraser", "Rectangle",
                                           "Ellipse", "Line", "Connect"};
constexpr std::string_view kind_names[] = {"Text", "Heading", "Checklist", "Table", "Image", "Attachment", "Divider"};

}  // namespace

std::string status_text(std::string_view save_status, const model::NotePage* page, model::DrawingTool tool,
                        const std::optional<std::string>& selected_note) {
    std::string text(save_status);
    if (page) {
        text += "  ·  " + std::to_string(page->blocks.size()) + " notes · " + std::to_string(page->ink.size()) +
                " strokes";
    } else {
        text += "  ·  No page selected";
    }
    const auto tool_code = static_cast<std::size_t>(tool);
    // A value beyond the table adds no name instead of reading past its end.
    if (tool != model::DrawingTool::Select && tool_code < std::size(tool_names)) {
        text += " · ";
        text += tool_names[tool_code];
    }
    // An id that matches no block on this page adds nothing.
    if (page && selected_note) {
        for (const auto& block : page->blocks) {
            if (block.id != *selected_note) continue;
            const auto kind = static_cast<std::size_t>(block.kind);
            if (kind < std::size(kind_names)) {
                text += "  ·  ";
                text += kind_names[kind];
            }
            break;
        }
    }
    return text;
}

std::string title_text(const model::NotePage* page) { return page ? page->title : std::string("Pimo"); }

std::string zoom_text(float zoom) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f%%", static_cast<double>(zoom) * 100.0);
    return buffer;
}

// Pulls the menu back from the right and bottom edges first: 200 wide at x 900 in a room of 1000
// moves to 800. The clamp to 0 comes last, so a menu larger than the room keeps its top left
// corner visible.
QPoint place_menu(QSize menu, QPoint at, QSize room) {
    QPoint place = at;
    if (place.x() + menu.width() > room.width()) place.setX(room.width() - menu.width());
    if (place.y() + menu.height() > room.height()) place.setY(room.height() - menu.height());
    place.setX(std::max(0, place.x()));
    place.setY(std::max(0, place.y()));
    return place;
}

// A large item gets a column to itself; consecutive small ones stack up to three high. One large
// item followed by four small ones gives {0}, {1, 2, 3} and {4}. `std::exchange` empties `open` as
// its column is stored, so no column is added twice.
std::vector<RibbonColumn> ribbon_columns(const ribbon::Group& group) {
    std::vector<RibbonColumn> columns;
    std::optional<RibbonColumn> open;
    for (std::size_t i = 0; i < group.items.size(); ++i) {
        if (!group.items[i].small) {
            if (open) columns.push_back(*std::exchange(open, std::nullopt));
            columns.push_back({true, {i}});
            continue;
        }
        if (open && open->items.size() == 3) columns.push_back(*std::exchange(open, std::nullopt));
        if (!open) open = RibbonColumn{};
        open->items.push_back(i);
    }
    if (open) columns.push_back(*open);
    return columns;
}

bool ribbon_item_selected(std::string_view tab, workbench::Cmd command, model::DrawingTool tool) {
    if (tab != "Draw") return false;
    // Relies on the command codes from `ToolSelect` on running in `DrawingTool`'s order.
    // Subtracting as int makes an earlier command's offset negative instead of wrapping round.
    const int offset = static_cast<int>(workbench::code_of(command)) - static_cast<int>(workbench::code_of(workbench::Cmd::ToolSelect));
    return offset == static_cast<int>(tool);
}

// The limits themselves, 0.3 and 0.7, count as Inside.
Placement placement_at(double fraction) {
    if (fraction < 0.3) return Placement::Before;
    if (fraction > 0.7) return Placement::After;
    return Placement::Inside;
}

}  // namespace pimo::window
