/*
 * Keeps the selection to a block of the selected page: showing a page sets it, and a later check
 * drops it once that block is gone.
 */
#include "app/workbench/stand_ins.h"

#include "core/session.h"

namespace pimo::workbench {

void PendingSurface::show_page(const Session& session, const model::OptText& note) {
    scroll = {};
    selected.reset();
    const auto* page = session.selected_page();
    if (!page || !note) return;
    for (const auto& block : page->blocks)
        if (block.id == *note) selected = note;
}

void PendingSurface::forget_missing(const Session& session) {
    if (!selected) return;
    const auto* page = session.selected_page();
    if (page)
        for (const auto& block : page->blocks)
            if (block.id == *selected) return;
    // Also reached when no page is selected, so the selection is cleared then too.
    selected.reset();
}

}  // namespace pimo::workbench
