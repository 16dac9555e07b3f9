/*
 * Turns the flat list of page levels into subtree ranges in one pass, keeping a stack of pages
 * whose subtrees are still running, then finds the shown rows by jumping over hidden ranges.
 * `visible` pairs pages and entries by position, so it needs the entries `build` made from the
 * same list in the same order.
 */
#include "core/outline.h"

#include <algorithm>

namespace pimo::outline {

namespace {

constexpr std::int32_t kMaxLevel = 2;

}  // namespace

std::vector<Entry> build(std::span<const model::PageRef> pages) {
    std::vector<Entry> entries;
    entries.reserve(pages.size());
    std::vector<std::size_t> open;  // pages whose subtree is still running
    std::int32_t previous = -1;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // A page sits at most one level below the page before it, and the starting -1 forces the
        // first page to level 0: stored levels 2, 2, 2 become 0, 1, 2.
        const std::int32_t highest = std::min(previous + 1, kMaxLevel);
        const std::int32_t level = std::clamp(pages[i]->level, 0, highest);
        while (!open.empty() && entries[open.back()].level >= level) {
            entries[open.back()].end = i;
            open.pop_back();
        }
        Entry e;
        if (!open.empty()) e.parent = open.back();
        e.index = i;
        // Stands for a page that no later page closes; otherwise the pop above overwrites it.
        e.end = pages.size();
        e.level = level;
        entries.push_back(e);
        open.push_back(i);
        previous = level;
    }
    return entries;
}

std::vector<Entry> visible(std::span<const model::PageRef> pages, std::span<const Entry> entries,
                           const model::OptText& selected_page_id) {
    std::optional<std::size_t> selected;
    if (selected_page_id) {
        const auto it = std::find_if(pages.begin(), pages.end(),
                                     [&](const model::PageRef& p) { return p->id == *selected_page_id; });
        if (it != pages.end()) selected = static_cast<std::size_t>(it - pages.begin());
    }
    // The selected page itself does not count, so selecting a collapsed page leaves its subpages
    // hidden.
    const auto holds_selected = [&](std::size_t k, std::size_t end) {
        return selected && k < *selected && *selected < end;
    };

    std::vector<Entry> rows;
    const std::size_t count = std::min(pages.size(), entries.size());
    for (std::size_t k = 0; k < count;) {
        const Entry& e = entries[k];
        rows.push_back(e);
        if (e.has_subpages() && pages[k]->is_collapsed && !holds_selected(k, e.end))
            k = std::max(e.end, k + 1);  // never stall on entries that did not come from build
        else
            ++k;
    }
    return rows;
}

}  // namespace pimo::outline
