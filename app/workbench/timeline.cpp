// The page timeline in the window: opening it on the selected page, stepping
// through its moments, restoring one, and the bar's handlers.

#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

void Workbench::open_timeline() {
    Batch batch(*this);
    const auto selected = session.selected_page_id();
    const model::NotePage* page = selected ? session.page(*selected) : nullptr;
    if (!page) return;
    std::vector<store::SnapshotMoment> snapshots;
    if (Store* store = saving.store()) {
        // A store that cannot list them offers the saved versions alone.
        if (auto listed = store->snapshot_moments(page->id)) snapshots = std::move(*listed);
    }
    if (page->versions.empty() && snapshots.empty()) {
        services_.prompter.show({platform::PromptLevel::Info, "No earlier versions yet",
                                 "Pimo keeps a snapshot of a page every few minutes while you work on it, and when "
                                 "you open or leave it. Come back after some changes, or save a version from "
                                 "History › Save Version.",
                                 {"Close"}},
                                {});
        return;
    }
    timeline::Timeline opened;
    opened.page_id = page->id;
    opened.moments = timeline::moments(*page, snapshots, services_.clock.wall());
    opened.index = opened.moments.size() - 1;
    if (!timeline) keys_before_timeline_ = keys_now().value_or(KeysBefore{});
    surface.selected.reset();
    surface.hovered.reset();
    if (overlays.menu) {
        overlays.menu.reset();
        repaint(area::Notices);
    }
    timeline = std::move(opened);
    focus_on(platform::Focus::Timeline);
    repaint(area::Timeline | area::Page);
}

void Workbench::choose_moment(std::size_t index, bool force) {
    if (!timeline) return;
    Batch batch(*this);
    // Taken out for the read, so that nothing reached from here sees a half-chosen timeline.
    timeline::Timeline open = std::move(*timeline);
    timeline.reset();
    const bool changed = timeline::choose(open, index, force, saving.store(), session.page(open.page_id));
    timeline = std::move(open);
    if (changed) repaint(area::Timeline | area::Page);
}

void Workbench::restore_from_timeline() {
    if (!timeline) return;
    Batch batch(*this);
    timeline::Timeline closing = std::move(*timeline);
    timeline.reset();
    repaint(area::Timeline | area::Page);
    if (!closing.shown) return;
    if (auto restored = session.restore_snapshot(closing.page_id, *closing.shown); !restored) error(restored.error());
    surface.show_page(session, std::nullopt);
    focus_on(platform::Focus::Canvas);
}

void Workbench::close_timeline() {
    Batch batch(*this);
    // The keys leave the bar while it still shows: a bar hidden with the keys
    // would pass them along the window's focus chain on the way.
    timeline_gives_keys_back();
    if (timeline) {
        timeline.reset();
        repaint(area::Timeline | area::Page);
    }
}

void Workbench::timeline_back() {
    if (!timeline) return;
    choose_moment(timeline->index == 0 ? 0 : timeline->index - 1, true);
}

void Workbench::timeline_forward() {
    if (!timeline) return;
    choose_moment(std::min(timeline->index + 1, timeline->moments.size() - 1), true);
}

void Workbench::timeline_press(std::size_t index) {
    if (!timeline || index >= timeline->moments.size()) return;
    choose_moment(index, true);
}

void Workbench::timeline_drag(std::size_t index) {
    if (!timeline || index >= timeline->moments.size()) return;
    choose_moment(index, false);
}

}  // namespace pimo::workbench
