// Moving the selection: opening a page, opening a section, and the page list's
// keyboard steps, which walk the list's rows exactly as they are shown.

#include <algorithm>
#include <cstdint>

#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"
#include "core/outline.h"

namespace pimo::workbench {
namespace {

// Below this width the navigation pane folds away whenever a page opens.
constexpr float kNarrowWindow = 680.0f;

// Returns null for an unknown id. The pointer leads into the workspace's own storage, so don't
// hold it across an edit that may add, move or remove sections.
const model::NoteSection* section_by_id(const model::Workspace& workspace, std::string_view id) {
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections)
            if (section.id == id) return &section;
    return nullptr;
}

// The selected page in its section's outline, for the page list's left and right keys.
struct OutlineSpot {
    std::string page_id;
    const model::NoteSection* section = nullptr;
    // Position in the section's full page list, collapsed pages included; it isn't a row number of
    // the list on screen.
    std::size_t index = 0;
    outline::Entry entry;
};

// Searches all notebooks for the selected page and copies its outline entry, relying on the
// outline having one entry per page in page order. Gives nothing when no page is selected or no
// section holds it.
std::optional<OutlineSpot> selected_spot(const Session& session) {
    const auto selected = session.selected_page_id();
    if (!selected) return std::nullopt;
    for (const auto& notebook : session.workspace().notebooks)
        for (const auto& section : notebook.sections)
            for (std::size_t i = 0; i < section.pages.size(); ++i)
                if (section.pages[i]->id == *selected)
                    return OutlineSpot{*selected, &section, i, outline::build(section.pages)[i]};
    return std::nullopt;
}

}  // namespace

// Returns false if the open edit can't be ended or the page can't be selected, and in both cases
// the timeline stays open and no snapshot is taken here.
bool Workbench::navigate(const std::string& page_id, model::OptText block) {
    Batch batch(*this);
    if (!end_editing()) return false;
    // Comes after the edit has ended and before snapshot_due is read, so the test below sees what
    // the finished edit added.
    saving.absorb();
    const auto current = session.selected_page_id();
    std::optional<std::string> left;
    // The page being left is noted before the selection moves, since afterwards the session names
    // the new page. Opening the page already selected doesn't count as leaving it.
    if (current && *current != page_id && saving.snapshot_due.contains(*current)) left = current;
    if (!session.select_page(page_id)) return false;
    if (timeline) {
        timeline.reset();
        repaint(area::Timeline);
    }
    if (left) take_snapshot(*left, true);
    take_snapshot(page_id, true);
    surface.show_page(session, block);
    page_opened();
    return true;
}

void Workbench::page_opened() {
    sync_section();
    // Only ever folds the pane; widening the window later doesn't bring it back from here.
    if (services_.window.width() < kNarrowWindow) view_flags.show_navigation = false;
    reveal_selection();
    saving.settings_changed();
    repaint();
}

// Opens the section's first page, or gives an empty section an untitled page and opens that. The
// edit is ended before the section is looked up, because ending it may change the workspace the
// pointer leads into.
void Workbench::select_section(const std::string& section_id) {
    Batch batch(*this);
    if (!end_editing()) return;
    const auto* section = section_by_id(workspace(), section_id);
    if (!section) return;
    view_flags.nav_section = section_id;
    repaint(area::Navigation);
    if (!section->pages.empty()) {
        navigate(section->pages.front()->id);
        return;
    }
    auto added = session.append_page(section_id, "Untitled page", true);
    if (!added) {
        error(added.error());
        return;
    }
    navigate(*added);
}

// Lists the pages in display order, which step_page relies on to move by rows. Recent order is
// flat, with every row at level 0 and without subpages; otherwise the rows come from the visible
// part of the outline.
std::vector<PageRow> Workbench::visible_pages() const {
    std::vector<PageRow> rows;
    const auto id = current_section_id();
    if (!id) return rows;
    const auto* section = section_by_id(workspace(), *id);
    if (!section) return rows;
    const auto& pages = section->pages;
    if (view_flags.recent_order) {
        std::vector<std::size_t> order(pages.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Sorts indexes and leaves the section's own order alone. The swapped comparison puts the
        // newest first, and the stable sort keeps ties in section order: times 10, 30, 30 give the
        // order 1, 2, 0.
        std::stable_sort(order.begin(), order.end(),
                         [&pages](std::size_t a, std::size_t b) { return pages[b]->modified < pages[a]->modified; });
        rows.reserve(order.size());
        for (const std::size_t i : order) rows.push_back(PageRow{pages[i]->id, 0, false});
        return rows;
    }
    const auto entries = outline::build(pages);
    for (const auto& entry : outline::visible(pages, entries, session.selected_page_id()))
        rows.push_back(PageRow{pages[entry.index]->id, entry.level, entry.has_subpages()});
    return rows;
}

// Moves by rows without wrapping round: a step of -1 from row 0 gives -1 and ends there. Nothing
// happens either when the selected page has no row in the list.
void Workbench::step_page(std::int32_t delta) {
    Batch batch(*this);
    const auto rows = visible_pages();
    const auto selected = session.selected_page_id();
    if (!selected) return;
    const auto at = std::find_if(rows.begin(), rows.end(), [&](const PageRow& row) { return row.page == *selected; });
    if (at == rows.end()) return;
    // Worked out in signed 64 bits so that a step above the first row shows as a negative number
    // instead of wrapping to a huge one.
    const std::int64_t next = static_cast<std::int64_t>(at - rows.begin()) + delta;
    if (next < 0 || next >= static_cast<std::int64_t>(rows.size())) return;
    navigate(rows[static_cast<std::size_t>(next)].page);
    focus_on(platform::Focus::PageList);
}

// Folds an open parent first; on a page that is folded or has no subpages, it goes to the parent
// page. The parent is an index into the same page list. A top-level page with nothing to fold just
// gets the list focused.
void Workbench::page_left() {
    Batch batch(*this);
    const auto spot = selected_spot(session);
    if (!spot) return;
    const auto& pages = spot->section->pages;
    if (spot->entry.has_subpages() && !pages[spot->index]->is_collapsed)
        run(Cmd::CollapseSubpages, spot->page_id);
    else if (spot->entry.parent)
        navigate(pages[*spot->entry.parent]->id);
    focus_on(platform::Focus::PageList);
}

// The reverse of page_left: unfolds a folded parent first, and on one already open steps into its
// first subpage. That subpage is at index + 1, because subpages directly follow their parent in
// the section's page list.
void Workbench::page_right() {
    Batch batch(*this);
    const auto spot = selected_spot(session);
    if (!spot) return;
    const auto& pages = spot->section->pages;
    if (spot->entry.has_subpages() && pages[spot->index]->is_collapsed)
        run(Cmd::ExpandSubpages, spot->page_id);
    else if (spot->entry.has_subpages())
        navigate(pages[spot->index + 1]->id);
    focus_on(platform::Focus::PageList);
}

}  // namespace pimo::workbench
