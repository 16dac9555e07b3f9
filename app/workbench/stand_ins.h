#pragma once
// The parts of the window's state that belong to the page surface, the page
// timeline, the search pane, text recognition, self-update and backlinks, as
// far as the workbench uses them until those modules bring their own types.
// Each holds only what the workbench reads or writes today.

#include <optional>
#include <string>
#include <unordered_map>

#include "app/workbench/task_slot.h"
#include "core/model.h"

namespace pimo {
class Session;
}

namespace pimo::workbench {

// The page canvas state.
struct PendingSurface {
    struct Bounds {
        float x = 0.0f;
        float y = 0.0f;
        float width = 0.0f;
        float height = 0.0f;
    };
    struct Scroll {
        float x = 0.0f;
        float y = 0.0f;
    };

    float zoom = 1.0f;
    Scroll scroll;
    Bounds bounds;  // recorded by the canvas on its last layout
    bool space_pan = false;
    model::OptText selected;  // the selected note
    model::DrawingTool tool = model::DrawingTool::Select;
    model::Color ink_color = 0xFF673AB7;  // the pen's default ink

    // Shows the selected page from a clean state, selecting the note when it is on that page.
    void show_page(const Session& session, const model::OptText& note);
    // Drops the selection when its note is no longer on the selected page.
    void forget_missing(const Session& session);
};

// The open page timeline.
struct PendingTimeline {
    model::OptText page;  // the page it shows
};

// The search pane: its debounce.
struct PendingSearch {
    explicit PendingSearch(platform::Clock& clock) : task(clock) {}
    TaskSlot task;
};

// Text recognition: its cache and its debounce.
struct PendingRecognition {
    explicit PendingRecognition(platform::Clock& clock) : task(clock) {}
    TaskSlot task;
    std::unordered_map<std::string, std::pair<std::string, std::string>> cache;  // key to (digest, text)
};

// Self-update: the daily check.
struct PendingUpdates {
    explicit PendingUpdates(platform::Clock& clock) : schedule(clock) {}
    bool strip = false;
    TaskSlot schedule;
};

// The memo of pages linking to the selected page.
struct PendingBacklinks {};

}  // namespace pimo::workbench
