// Page operations of the session: pages as items of their section's outline, and
// the moves of whole page groups.

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "core/session.h"

namespace pimo {

namespace {

using Pages = std::vector<model::PageRef>;

// Page handles are shared with the undo copy; each setter clones a page only when
// its value really changes.
void set_level(model::PageRef& page, std::int32_t level) {
    // Read through the shared handle first, since mut() is what makes the handle this workspace's
    // own. An unchanged page keeps its handle, and the search index folds a page again only when
    // its handle changes.
    if (page->level != level) page.mut().level = level;
}

void set_collapsed(model::PageRef& page, bool collapsed) {
    if (page->is_collapsed != collapsed) page.mut().is_collapsed = collapsed;
}

// Writes every page's effective level into its stored level.
void normalise(Pages& pages) {
    // The operations below plan with effective levels but add to and subtract from the stored
    // ones, so they call this first to make the two agree. It changes no positions, so an outline
    // taken before the commit still fits the list afterwards.
    const auto entries = outline::build(pages);
    for (std::size_t i = 0; i < pages.size(); ++i) set_level(pages[i], static_cast<std::int32_t>(entries[i].level));
}

// Takes the half-open range from `begin` to `end`. Handles are moved, not pages. Everything from
// `end` on slides down by the size of the group, which callers must allow for when they work out
// where to put it back.
Pages take_group(Pages& pages, std::size_t begin, std::size_t end) {
    const auto first = pages.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = pages.begin() + static_cast<std::ptrdiff_t>(end);
    Pages group(std::make_move_iterator(first), std::make_move_iterator(last));
    pages.erase(first, last);
    return group;
}

void put_group(Pages& pages, std::size_t at, Pages&& group) {
    // `at` counts in the list as it is now, after any removal. A position past the end appends.
    pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(std::min(at, pages.size())),
                 std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
}

void shift_levels(Pages& group, std::int32_t by) {
    if (by == 0) return;
    // Moves a whole group by the same amount, which keeps its inner shape: levels 1, 2, 2 shifted
    // by -1 become 0, 1, 1. The callers see to it that the results stay within 0 to 2.
    for (auto& page : group) set_level(page, page->level + by);
}

std::size_t group_end(const std::vector<outline::Entry>& entries, std::size_t at) {
    // One past the last page of the group, which is the page and all its descendants. With levels
    // 0, 1, 2, 1, 0 the group at 0 ends at 4 and the one at 1 ends at 3; a page without subpages
    // ends at its own position plus one.
    return static_cast<std::size_t>(entries[at].end);
}

std::int32_t level_of(const std::vector<outline::Entry>& entries, std::size_t at) {
    return static_cast<std::int32_t>(entries[at].level);
}

// The previous page with the same parent and level, walking back over deeper pages.
std::optional<std::size_t> previous_sibling(const std::vector<outline::Entry>& entries, std::size_t at) {
    // With levels 0, 1, 1, 0 the search from 3 passes the two deeper pages and gives 0, while the
    // search from 1 meets the shallower page 0 and gives none.
    const std::int32_t level = level_of(entries, at);
    for (std::size_t i = at; i-- > 0;) {
        if (level_of(entries, i) > level) continue;
        if (level_of(entries, i) == level && entries[i].parent == entries[at].parent) return i;
        // A shallower page ends the search: it is the parent or lies before the parent's other
        // children, so nothing further back can be a sibling.
        return std::nullopt;
    }
    return std::nullopt;
}

// The page right after the page's group, when it has the same parent and level.
std::optional<std::size_t> next_sibling(const std::vector<outline::Entry>& entries, std::size_t at) {
    // With levels 0, 1, 1, 0 the page at 1 has its next sibling at 2. For the page at 2 the group
    // is followed by a page of level 0, so there is none.
    const std::size_t next = group_end(entries, at);
    if (next < entries.size() && level_of(entries, next) == level_of(entries, at) &&
        entries[next].parent == entries[at].parent)
        return next;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Session::first_page_id(const model::Workspace& workspace) {
    // Goes in workspace order and skips empty sections and notebooks. The deleting operations fall
    // back on it for the selection, so no result means that nothing can be selected.
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections)
            if (!section.pages.empty()) return section.pages.front()->id;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------
// Creating, renaming, duplicating, deleting and restoring pages

Result<std::string> Session::append_page(std::string_view section_id, std::string_view title, bool select) {
    const auto at = find_section(section_id);
    if (!at) return fail("Section not found.");
    // The page goes to the end of the section's list. With `select` false the current selection
    // stays, so that a caller can add pages without leaving the one being edited.
    model::NotePage page;
    page.title = limits::clean_title(title);
    const std::string page_id = page.id;
    auto done = commit("New page", [&](model::Workspace& w) -> Result<void> {
        w.notebooks[at->first].sections[at->second].pages.emplace_back(std::move(page));
        if (select) w.settings.selected_page_id = page_id;
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return page_id;
}

Result<std::string> Session::insert_page(std::string_view section_id, std::string label, model::NotePage page) {
    const auto at = find_section(section_id);
    if (!at) return fail("Section not found.");
    // Unlike append_page this takes a finished page and keeps its id, which must therefore not be
    // in use by another page. The new page is selected in every case.
    const std::string page_id = page.id;
    auto done = commit(label, [&](model::Workspace& w) -> Result<void> {
        w.notebooks[at->first].sections[at->second].pages.emplace_back(std::move(page));
        w.settings.selected_page_id = page_id;
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return page_id;
}

Result<std::string> Session::add_subpage(std::string_view parent_id, std::string_view title) {
    const auto at = place(parent_id);
    if (!at) return std::unexpected(at.error());
    // Levels run from 0 to 2, so a parent at level 1 gets a child at level 2 and a parent at level
    // 2 is refused. The effective level is what counts, not the stored one.
    const std::int32_t level = level_of(at->outline, at->page);
    if (level > 1) return fail("Pages support two levels of subpages.");
    model::NotePage page;
    page.title = limits::clean_title(title);
    page.level = level + 1;
    const std::string page_id = page.id;
    auto done = commit("New subpage", [&](model::Workspace& w) -> Result<void> {
        auto& pages = w.notebooks[at->notebook].sections[at->section].pages;
        normalise(pages);
        // The parent is opened, since the selected new page would otherwise be hidden beneath it.
        set_collapsed(pages[at->page], false);
        // The new page goes behind all descendants of the parent and so becomes its last child.
        // For a parent at 2 whose group ends at 5, it is inserted at 5.
        put_group(pages, group_end(at->outline, at->page), Pages{model::PageRef(std::move(page))});
        w.settings.selected_page_id = page_id;
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return page_id;
}

Result<void> Session::rename_page(std::string_view page_id, std::string_view title,
                                  session::Recording recording) {
    std::string cleaned = limits::clean_title(title);
    // The change of a single page goes through edit_page instead of commit, and the caller's
    // choice of recording is passed on to it.
    return edit_page(
        page_id, "Rename page", true,
        [&](model::NotePage& page) -> Result<void> {
            page.title = std::move(cleaned);
            return {};
        },
        recording);
}

Result<std::string> Session::duplicate_page(std::string_view page_id) {
    const auto at = place(page_id);
    if (!at) return std::unexpected(at.error());
    // Just this page is copied, not its subpages. The source is a reference into workspace_, so
    // the copy is completed before the commit starts to change things.
    const model::NotePage& source = *workspace_.notebooks[at->notebook].sections[at->section].pages[at->page];

    // A default page brings the fresh id and the creation time; versions stay behind.
    model::NotePage copy;
    copy.title = limits::clean_title(source.title + " (copy)");
    // The effective level, since the copy is placed right after the source's group and is to stand
    // there as its sibling.
    copy.level = level_of(at->outline, at->page);
    copy.is_favorite = source.is_favorite;
    copy.paper = source.paper;
    copy.paper_color = source.paper_color;
    copy.blocks = source.blocks;
    copy.ink = source.ink;
    // Maps each old block id to its new one. It must be complete before the strokes are handled,
    // since a stroke may refer to any block of the page.
    std::unordered_map<std::string, std::string> renamed;
    for (auto& block : copy.blocks) {
        std::string fresh = model::new_id();
        // The exchange puts the new id into the block and hands back the old one, which becomes
        // the key of the map.
        renamed.insert_or_assign(std::exchange(block.id, fresh), fresh);
    }
    // Keeps connections inside the copy: if block a has become x, a stroke that started at a now
    // starts at x. An absent end stays absent, and an id that is not among the copied blocks is
    // left as it is.
    auto follow = [&](model::OptText& end) {
        if (!end) return;
        if (const auto it = renamed.find(*end); it != renamed.end()) *end = it->second;
    };
    for (auto& stroke : copy.ink) {
        stroke.id = model::new_id();
        follow(stroke.from_block_id);
        follow(stroke.to_block_id);
    }
    const std::string copy_id = copy.id;
    auto done = commit("Duplicate page", [&](model::Workspace& w) -> Result<void> {
        auto& pages = w.notebooks[at->notebook].sections[at->section].pages;
        normalise(pages);
        put_group(pages, group_end(at->outline, at->page), Pages{model::PageRef(std::move(copy))});
        w.settings.selected_page_id = copy_id;
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return copy_id;
}

Result<std::size_t> Session::delete_page(std::string_view page_id) {
    const auto at = place(page_id);
    if (!at) return std::unexpected(at.error());
    std::size_t trimmed = 0;
    auto done = commit("Delete page", [&](model::Workspace& w) -> Result<void> {
        auto& section = w.notebooks[at->notebook].sections[at->section];
        auto& pages = section.pages;
        // Just the page itself is deleted; its subpages stay and move up one level. Deleting the
        // first of levels 0, 1, 2, 1 leaves 0, 1, 0. The levels are changed before the erase,
        // while the outline's positions still fit the list.
        normalise(pages);
        for (std::size_t i = at->page + 1; i < group_end(at->outline, at->page); ++i)
            set_level(pages[i], pages[i]->level - 1);
        model::PageRef removed = std::move(pages[at->page]);
        pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(at->page));
        model::OptText neighbour;
        // After the erase the old position holds the page that followed, which is the first
        // subpage if there was one. If the deleted page was the last, the new last page is taken
        // instead.
        if (!pages.empty()) neighbour = pages[std::min(at->page, pages.size() - 1)]->id;
        w.trash.push_back(model::DeletedPage{.section_id = section.id, .deleted = model::now(), .page = std::move(removed)});
        trimmed = limits::trim_trash(w.trash, 1);
        auto& selected = w.settings.selected_page_id;
        // The selection changes only if it was on the deleted page. When the section has become
        // empty, the first page of the workspace takes over, or none if there is none.
        if (selected == page_id) selected = neighbour ? neighbour : first_page_id(w);
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return trimmed;
}

Result<void> Session::restore_page(std::string_view page_id, const model::OptText& section_id) {
    const auto entry = std::find_if(workspace_.trash.begin(), workspace_.trash.end(),
                                    [&](const model::DeletedPage& deleted) { return deleted.page->id == page_id; });
    if (entry == workspace_.trash.end()) return fail("That page is not in the recycle bin.");
    // Kept as a position, since an iterator into workspace_ could not be used on the workspace
    // that commit hands over.
    const auto index = static_cast<std::size_t>(entry - workspace_.trash.begin());
    // The caller's section comes first, otherwise the one the page was deleted from. If that
    // section no longer exists, the first section of the first notebook that has any is used, and
    // this holds for a section named by the caller too.
    auto at = find_section(section_id ? *section_id : entry->section_id);
    if (!at)
        for (std::size_t n = 0; n < workspace_.notebooks.size() && !at; ++n)
            if (!workspace_.notebooks[n].sections.empty()) at = std::pair<std::size_t, std::size_t>{n, 0};
    if (!at) return fail("Create a section before restoring.");
    return commit("Restore page", [&](model::Workspace& w) -> Result<void> {
        model::PageRef page = std::move(w.trash[index].page);
        w.trash.erase(w.trash.begin() + static_cast<std::ptrdiff_t>(index));
        // The page is appended to the section, so any deeper level could make it a subpage of
        // whatever stands last there.
        set_level(page, 0);
        set_collapsed(page, false);
        w.settings.selected_page_id = std::string(page_id);
        w.notebooks[at->first].sections[at->second].pages.push_back(std::move(page));
        return {};
    });
}

Result<void> Session::set_page_collapsed(std::string_view page_id, bool collapsed) {
    const auto at = place(page_id);
    if (!at) return std::unexpected(at.error());
    const std::size_t end = group_end(at->outline, at->page);
    // A page without subpages has nothing to fold, so the call succeeds without a commit.
    if (end == at->page + 1) return {};
    const auto& pages = workspace_.notebooks[at->notebook].sections[at->section].pages;
    const auto& selected = workspace_.settings.selected_page_id;
    // Collapsing hides the whole group below the page. If the selected page is in there, the
    // selection moves to the page being collapsed, so that it stays on a visible one.
    bool move_selection = false;
    if (collapsed && selected)
        for (std::size_t i = at->page + 1; i < end && !move_selection; ++i) move_selection = pages[i]->id == *selected;
    // A page that is already collapsed still needs the commit when the selection lies among its
    // hidden subpages.
    if (pages[at->page]->is_collapsed == collapsed && !move_selection) return {};
    return commit(collapsed ? "Collapse subpages" : "Expand subpages", [&](model::Workspace& w) -> Result<void> {
        set_collapsed(w.notebooks[at->notebook].sections[at->section].pages[at->page], collapsed);
        if (move_selection) w.settings.selected_page_id = std::string(page_id);
        return {};
    });
}

// ---------------------------------------------------------------------------------
// Moving page groups

Result<bool> Session::indent_page(std::string_view page_id) {
    const auto at = place(page_id);
    if (!at) return std::unexpected(at.error());
    const auto& entries = at->outline;
    if (at->page == 0) return false;
    // The previous sibling becomes the parent. Its group ends right where this page begins, so
    // raising the levels is enough and no page changes place: levels 0, 0, 1 become 0, 1, 2 when
    // the second page is indented.
    const auto previous = previous_sibling(entries, at->page);
    if (!previous) return false;
    const std::size_t end = group_end(entries, at->page);
    // The whole group goes down together, so one page at level 2 anywhere in it rules the move
    // out. With levels 0, 0, 1, 2 the second page cannot be indented.
    for (std::size_t i = at->page; i < end; ++i)
        if (level_of(entries, i) >= 2) return false;
    auto done = commit("Make subpage", [&](model::Workspace& w) -> Result<void> {
        auto& pages = w.notebooks[at->notebook].sections[at->section].pages;
        normalise(pages);
        for (std::size_t i = at->page; i < end; ++i) set_level(pages[i], pages[i]->level + 1);
        // The new parent is opened, or the indented page would vanish from view.
        set_collapsed(pages[*previous], false);
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return true;
}

Result<bool> Session::promote_page(std::string_view page_id) {
    const auto at = place(page_id);
    if (!at) return std::unexpected(at.error());
    const auto& entries = at->outline;
    const auto parent = entries[at->page].parent;
    // A page without a parent is at the top already; that is answered with false, not with an
    // error.
    if (!parent) return false;
    const auto parent_at = static_cast<std::size_t>(*parent);
    auto done = commit("Promote page", [&](model::Workspace& w) -> Result<void> {
        auto& pages = w.notebooks[at->notebook].sections[at->section].pages;
        normalise(pages);
        // Lowering the level in place would turn the siblings that follow into subpages of the
        // promoted page. The group is therefore taken out and put behind the whole group of its
        // former parent.
        Pages group = take_group(pages, at->page, group_end(entries, at->page));
        shift_levels(group, -1);
        const std::size_t size = group.size();
        // The parent's end was counted before the removal, so the group's size is taken off. With
        // levels 0, 1, 1, 0 and the page at 1 promoted, that is 3 - 1 = 2: the other child stays
        // with its parent and the promoted page follows it.
        put_group(pages, group_end(entries, parent_at) - size, std::move(group));
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return true;
}

Result<bool> Session::move_page_sibling(std::string_view page_id, std::int32_t direction) {
    const auto at = place(page_id);
    if (!at) return std::unexpected(at.error());
    const auto& entries = at->outline;
    // Just the sign counts, and 0 means down. The group moves by one sibling, however large
    // `direction` is.
    const bool up = direction < 0;
    const auto sibling = up ? previous_sibling(entries, at->page) : next_sibling(entries, at->page);
    if (!sibling) return false;
    // Going up, the sibling lies before the removed group, so its position stays valid. Going
    // down, the sibling's group slides to this page's place and the target is just behind it. With
    // levels 0, 1, 0, 1, 1 and the first page moving down, the sibling's group is 5 - 2 = 3 long,
    // so the target is 0 + 3 = 3.
    const std::size_t to = up ? *sibling : at->page + (group_end(entries, *sibling) - *sibling);
    auto done = commit("Reorder page group", [&](model::Workspace& w) -> Result<void> {
        auto& pages = w.notebooks[at->notebook].sections[at->section].pages;
        normalise(pages);
        put_group(pages, to, take_group(pages, at->page, group_end(entries, at->page)));
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return true;
}

Result<void> Session::move_page(std::string_view page_id, std::string_view section_id, std::size_t index) {
    const auto at = place(page_id);
    if (!at) return std::unexpected(at.error());
    const auto dest = find_section(section_id);
    if (!dest) return fail("Section not found.");
    return commit("Move page group", [&](model::Workspace& w) -> Result<void> {
        auto& source = w.notebooks[at->notebook].sections[at->section].pages;
        normalise(source);
        Pages group = take_group(source, at->page, group_end(at->outline, at->page));
        // The moved page becomes top level and its subpages keep their distance to it: levels 1, 2
        // become 0, 1.
        shift_levels(group, -level_of(at->outline, at->page));
        auto& target = w.notebooks[dest->first].sections[dest->second].pages;
        normalise(target);
        // `index` counts in the target list without the moved group, which matters when source and
        // target are the same section. Past the end means append.
        std::size_t to = std::min(index, target.size());
        // Never inside another top-level group: after it instead.
        for (const auto& entry : outline::build(target)) {
            const auto begin = static_cast<std::size_t>(entry.index), end = static_cast<std::size_t>(entry.end);
            // Inserted in the middle of a group, the moved page would take over the subpages
            // behind it. With target levels 0, 1, 1, 0 and `to` = 2, the first group spans 0 to 3,
            // so `to` becomes 3. Positions 0 and 3 lie on a boundary and stay.
            if (entry.level == 0 && begin < to && to < end) {
                to = end;
                break;
            }
        }
        put_group(target, to, std::move(group));
        return {};
    });
}

std::optional<MovePlan> Session::plan_move(const DropRequest& request) const {
    // Changes nothing and gives no plan when the drop is not possible, so it can be asked before a
    // move is made. move_page_relative carries out the same plan.
    const auto from = place(request.dragged);
    const auto to = place(request.target);
    if (!from || !to) return std::nullopt;
    const bool same_section = from->notebook == to->notebook && from->section == to->section;
    const auto& dragged = from->outline[from->page];
    const std::size_t begin = from->page, end = group_end(from->outline, from->page);
    const std::size_t target = to->page;
    // A group cannot be dropped on itself or on one of its own subpages, since the target would be
    // taken out together with it.
    if (same_section && target >= begin && target < end) return std::nullopt;
    // Inside makes the dragged page a child of the target; the other placements make it a sibling
    // at the target's level.
    const std::int32_t level = level_of(to->outline, target) + (request.placement == Placement::Inside ? 1 : 0);
    // How far the group reaches below the dragged page. A page with one level of subpages has
    // depth 1, so dropped inside a page at level 1 it would reach 2 + 1 = 3 and is refused.
    std::int32_t depth = 0;
    for (std::size_t i = begin; i < end; ++i)
        depth = std::max(depth, level_of(from->outline, i) - level_of(from->outline, begin));
    if (level + depth > 2) return std::nullopt;
    // Before takes the target's own position; the other placements go behind the target's whole
    // group, so that its subpages are not split off.
    std::size_t insert_at = request.placement == Placement::Before ? target : group_end(to->outline, target);
    // Converts to the list as it is once the group is taken out. Dragging the group from 1 to 3
    // behind a target whose group ends at 5 gives 5 - 2 = 3. Positions at or before the group's
    // start need no change.
    if (same_section && insert_at >= end) insert_at -= end - begin;
    return MovePlan{dragged, from->notebook, from->section, to->notebook, to->section, insert_at, level};
}

Result<bool> Session::move_page_relative(const DropRequest& request) {
    const auto plan = plan_move(request);
    if (!plan) return false;
    const bool same_section =
        plan->source_notebook == plan->target_notebook && plan->source_section == plan->target_section;
    const auto begin = static_cast<std::size_t>(plan->dragged.index);
    const auto end = static_cast<std::size_t>(plan->dragged.end);
    const auto dragged_level = static_cast<std::int32_t>(plan->dragged.level);
    // The level has to be compared too. With levels 0, 1, dropping the second page after the first
    // gives the same position 1 but level 0 instead of 1, which is a real change.
    if (same_section && plan->insert_at == begin && plan->level == dragged_level) return false;
    auto done = commit("Move page outline", [&](model::Workspace& w) -> Result<void> {
        auto& source = w.notebooks[plan->source_notebook].sections[plan->source_section].pages;
        normalise(source);
        Pages group = take_group(source, begin, end);
        shift_levels(group, plan->level - dragged_level);
        auto& target = w.notebooks[plan->target_notebook].sections[plan->target_section].pages;
        // In the same section the target list is the source list, which has been normalised
        // already.
        if (!same_section) normalise(target);
        put_group(target, plan->insert_at, std::move(group));
        // The target is opened to show what was dropped into it. It is found by id, since taking
        // out and inserting the group may have shifted its position.
        if (request.placement == Placement::Inside)
            for (auto& page : target)
                if (page->id == request.target) {
                    set_collapsed(page, false);
                    break;
                }
        w.settings.selected_page_id = request.dragged;
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return true;
}

}  // namespace pimo
