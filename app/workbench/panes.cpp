// The operations behind the window's views: ribbon tabs, context menus, the
// navigator's folding, the File view's Back, the notice's Dismiss and the page
// drag with its drop.

#include "app/workbench/panes.h"

#include <utility>

#include "app/workbench/batch.h"
#include "app/workbench/ribbon.h"
#include "app/workbench/workbench.h"

namespace pimo::panes {

namespace {

using workbench::Cmd;
using Item = workbench::ContextMenu::Item;

// Returns an optional so that rows and the std::nullopt separators can stand side by side in one
// braced list.
std::optional<Item> row(Cmd cmd, const char* label) { return Item{cmd, label}; }

}  // namespace

MenuItems notebook_menu() {
    return {row(Cmd::NewSection, "New section"), row(Cmd::NewSectionGroup, "New section group"),
            row(Cmd::RenameNotebook, "Rename notebook"), std::nullopt, row(Cmd::DeleteNotebook, "Delete notebook")};
}

MenuItems section_menu() {
    return {row(Cmd::RenameSection, "Rename section"),
            row(Cmd::SectionColor, "Section color…"),
            row(Cmd::MoveSection, "Move to notebook or group…"),
            row(Cmd::MoveSectionUp, "Move up"),
            row(Cmd::MoveSectionDown, "Move down"),
            std::nullopt,
            row(Cmd::DeleteSection, "Delete section")};
}

MenuItems group_menu() {
    return {row(Cmd::NewSection, "New section in group"),
            row(Cmd::NewSectionGroup, "New nested group"),
            row(Cmd::RenameSectionGroup, "Rename group"),
            row(Cmd::MoveSectionGroup, "Move group…"),
            row(Cmd::MoveSectionGroupUp, "Move up"),
            row(Cmd::MoveSectionGroupDown, "Move down"),
            std::nullopt,
            row(Cmd::UngroupSections, "Ungroup (keep all notes)")};
}

// Builds the menu from the page's place in its section's outline, so the subpage rows depend on
// its level, its children and whether it is collapsed.
MenuItems page_menu(const Session& session, std::string_view page_id) {
    MenuItems items{row(Cmd::RenamePage, "Rename"), row(Cmd::DuplicatePage, "Duplicate page")};
    const auto place = Session::outline_for(session.workspace().notebooks, page_id);
    if (!place) return items;
    const auto& page = *session.workspace().notebooks[place->notebook].sections[place->section].pages[place->page];
    // The same index serves the section's pages and the outline: entry n of the outline describes
    // page n.
    const auto& entry = place->outline[place->page];
    // Pages at level 0 or 1 are offered a subpage; from level 2 on the row is left out.
    if (entry.level <= 1) items.push_back(row(Cmd::NewSubpage, "New subpage"));
    if (entry.has_subpages())
        items.push_back(page.is_collapsed ? row(Cmd::ExpandSubpages, "Expand subpages")
                                          : row(Cmd::CollapseSubpages, "Collapse subpages"));
    items.push_back(row(Cmd::MovePageToSection, "Move to section…"));
    items.push_back(row(Cmd::MovePageUp, "Move up"));
    items.push_back(row(Cmd::MovePageDown, "Move down"));
    items.push_back(row(Cmd::MakeSubpage, "Make subpage"));
    items.push_back(row(Cmd::PromotePage, "Promote page"));
    items.push_back(row(Cmd::ToggleFavorite, page.is_favorite ? "Remove favorite" : "Favorite"));
    items.push_back(std::nullopt);
    items.push_back(row(Cmd::DeletePage, "Delete page"));
    return items;
}

}  // namespace pimo::panes

namespace pimo::workbench {

void Workbench::select_ribbon_tab(std::size_t index) {
    Batch batch(*this);
    view_flags.ribbon_tab = index;
    repaint(area::Look);
    const auto tabs = ribbon::tabs();
    // The Draw tab keeps the current tool, and an index past the last tab has no name to compare.
    if (index >= tabs.size() || tabs[index].name == "Draw") return;
    using model::DrawingTool;
    const auto tool = surface.tool;
    // Only these five drawing tools give way to Select when another tab is chosen; with any other
    // tool the edit and the tool are left alone.
    if (tool == DrawingTool::Pen || tool == DrawingTool::Highlighter || tool == DrawingTool::Rectangle ||
        tool == DrawingTool::Ellipse || tool == DrawingTool::Line) {
        end_editing();  // the tool changes even when the edit cannot end
        surface.tool = DrawingTool::Select;
        repaint(area::Page | area::Look);
    }
}

std::vector<std::optional<ContextMenu::Item>> Workbench::page_menu(std::string_view page_id) const {
    return panes::page_menu(session, page_id);
}

void Workbench::open_menu(std::vector<std::optional<ContextMenu::Item>> items, model::OptText target,
                          Point position) {
    Batch batch(*this);
    // There is one slot for a menu, so opening another replaces the one that was showing.
    overlays.menu = ContextMenu{std::move(items), std::move(target), position};
    menu_takes_keys();
    repaint(area::Notices);
}

void Workbench::close_menu() {
    Batch batch(*this);
    // Without an open menu nothing is handed back, so an extra call cannot move the keys.
    if (!overlays.menu) return;
    overlays.menu.reset();
    // Closed without a command, or before its command runs: an edit the menu
    // left open goes on with its caret, and the command places the keys after.
    menu_gives_keys_back();
    repaint(area::Notices);
}

void Workbench::toggle_notebook(const std::string& notebook_id) {
    Batch batch(*this);
    // erase returns how many ids it removed: 1 means the notebook was folded and is now open, 0
    // means it was open, so its id is inserted to fold it.
    if (!view_flags.collapsed_notebooks.erase(notebook_id)) view_flags.collapsed_notebooks.insert(notebook_id);
    repaint(area::Navigation);
}

void Workbench::open_file_view() {
    Batch batch(*this);
    // The place of the keys is recorded only when the view goes from hidden to shown. A repeated
    // call would otherwise replace it with wherever the keys are while the view is up. If keys_now
    // gives nothing, the earlier record stays.
    if (!view_flags.show_file_view) {
        if (const auto now = keys_now()) keys_before_file_view_ = *now;
    }
    view_flags.show_file_view = true;
    // The keys leave whatever the view hides, an ended edit's note included.
    focus_on(platform::Focus::FileView);
    repaint(area::Look);
}

void Workbench::close_file_view() {
    Batch batch(*this);
    // accept_palette calls this whether or not the view is showing; the check keeps a hidden view
    // from sending the keys to an old place.
    if (!view_flags.show_file_view) return;
    view_flags.show_file_view = false;
    give_keys_back(keys_before_file_view_);
    repaint(area::Look);
}

void Workbench::dismiss_notice() {
    Batch batch(*this);
    if (!overlays.notice) return;
    overlays.notice.reset();
    repaint(area::Notices);
}

// Tracks a drag over the page list: the session decides whether the move is possible, and only
// then is the row marked. drop_on later uses the placement stored here.
void Workbench::plan_drop(const std::string& dragged, const std::string& row_page, Placement placement) {
    Batch batch(*this);
    if (!session.plan_move(DropRequest{dragged, row_page, placement})) {
        clear_drop_target();
        return;
    }
    auto wanted = std::make_pair(row_page, placement);
    // A drag can report the same row and placement many times; only a change is stored and
    // repainted.
    if (overlays.drop_target == wanted) return;
    overlays.drop_target = std::move(wanted);
    repaint(area::Navigation);
}

void Workbench::clear_drop_target() {
    Batch batch(*this);
    if (!overlays.drop_target) return;
    overlays.drop_target.reset();
    repaint(area::Navigation);
}

void Workbench::drop_on(const std::string& dragged, const std::string& row_page) {
    Batch batch(*this);
    // The target is taken out before anything is checked, so the mark disappears even when the
    // drop is ignored.
    auto target = std::exchange(overlays.drop_target, std::nullopt);
    if (target) repaint(area::Navigation);
    // The drop counts only on the row last planned: with a target stored for page "a", a drop on
    // page "b" moves nothing.
    if (!target || target->first != row_page) return;
    drop_page(DropRequest{dragged, row_page, target->second});
}

void Workbench::drop_page(const DropRequest& request) {
    Batch batch(*this);
    // The open text edit has to end before pages move; if it cannot, the writer is told and the
    // order stays as it was.
    if (!end_editing()) {
        tell("Resolve the current text edit before moving pages");
        return;
    }
    const Result<bool> moved = session.move_page_relative(request);
    if (!moved) {
        tell(moved.error().message);
        return;
    }
    // Three outcomes: an error is shown, false ends quietly without opening anything, and true
    // goes on to open the dragged page.
    if (!*moved) return;
    navigate(request.dragged);
}

}  // namespace pimo::workbench
