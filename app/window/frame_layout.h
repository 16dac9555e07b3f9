#pragma once
// The window frame's geometry and texts as plain functions of state, so the
// rules for narrow windows, full page view and menu placement are tested
// without widgets.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QPoint>
#include <QSize>

#include "app/workbench/ribbon.h"
#include "core/model.h"
#include "core/session.h"

namespace pimo::window {

// Heights of the fixed bands, in points.
inline constexpr int kTitleHeight = 42;
inline constexpr int kTabRowHeight = 38;
inline constexpr int kRibbonBodyHeight = 104;
inline constexpr int kRibbonBorder = 1;
inline constexpr int kSectionTabsHeight = 34;
inline constexpr int kStatusHeight = 28;
inline constexpr int kStatusBorder = 1;
// The title bar's left inset: room for window buttons shrinks to this on Linux.
inline constexpr int kTitleInset = 8;
inline constexpr int kPageTitleMax = 420;
// The title-bar search field shows only from this window width on.
inline constexpr int kSearchFieldMinWidth = 800;

// The columns of the window body for a window `width` points wide.
struct BodyColumns {
    bool navigator = false;
    int navigator_width = 0;
    bool page_list = false;
    int page_list_width = 0;
    std::optional<int> search_width;  // set while the search pane is open

    friend bool operator==(const BodyColumns&, const BodyColumns&) = default;
};

BodyColumns body_columns(double width, bool full_page, bool show_navigation, bool show_search);

// The bands above the body; zero for a band not shown.
struct Bands {
    int title = kTitleHeight;
    int ribbon = 0;  // tab row, body and border
    int section_tabs = 0;
    int status = kStatusHeight + kStatusBorder;

    friend bool operator==(const Bands&, const Bands&) = default;
};

Bands bands(bool full_page, bool ribbon_collapsed, bool horizontal_tabs);

// The status bar's text: the save status, the page's counts or "No page
// selected", the drawing tool unless Select, and the selected note's kind.
std::string status_text(std::string_view save_status, const model::NotePage* page, model::DrawingTool tool,
                        const std::optional<std::string>& selected_note);

// The page title the title bar shows: the selected page's title, else "Pimo".
std::string title_text(const model::NotePage* page);

// The zoom readout: the zoom in percent without decimals.
std::string zoom_text(float zoom);

// Where a menu of `menu` size asked at `at` opens inside a root of `room` size:
// where asked when it fits, else moved left or up just enough to stay inside.
QPoint place_menu(QSize menu, QPoint at, QSize room);

// One column position of a ribbon group's items row: a large button alone, or
// up to three small buttons stacked. Items are indices into the group's list.
struct RibbonColumn {
    bool large = false;
    std::vector<std::size_t> items;

    friend bool operator==(const RibbonColumn&, const RibbonColumn&) = default;
};

std::vector<RibbonColumn> ribbon_columns(const ribbon::Group& group);

// The ribbon button's element index: 100 × group + item.
inline int ribbon_index(std::size_t group, std::size_t item) { return static_cast<int>(100 * group + item); }

// Whether a ribbon item shows as selected: on the Draw tab, the tool button of
// the current drawing tool. The command's offset from the first tool command is
// compared as a signed number, so commands below it never wrap onto a tool.
bool ribbon_item_selected(std::string_view tab, workbench::Cmd command, model::DrawingTool tool);

// Where a page dropped at `fraction` (0 top .. 1 bottom) of a row's height
// lands: Before under 0.3, After over 0.7, Inside between, edges included.
Placement placement_at(double fraction);

}  // namespace pimo::window
