#pragma once
// Finding things: the search pane and the title bar's field with their hits,
// the selected page's backlinks, and the palette's recently chosen targets.
// The workbench runs the searches (search_requests.cpp, palette.cpp); this part
// holds their state and keeps the recent targets, calling nothing.

#include <vector>

#include "app/search/backlinks.h"
#include "app/search/search_pane.h"
#include "app/workbench/command_palette.h"

namespace pimo::workbench {

struct Finding {
    explicit Finding(platform::Clock& clock) : search(clock) {}

    search_pane::SearchPane search;
    // A memo of the selected page's backlinks, filled as the views read it.
    mutable links::Backlinks backlinks;
    // The palette's targets, the last chosen first.
    std::vector<command_palette::Target> recent_targets;

    // A target chosen in the palette goes to the front of the recent ones.
    void remember(const command_palette::Target& target);
};

}  // namespace pimo::workbench
