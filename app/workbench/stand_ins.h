#pragma once
// The parts of the window's state that belong to the search pane, text
// recognition, self-update and backlinks, as far as the workbench uses them
// until those modules bring their own types.
// Each holds only what the workbench reads or writes today.

#include <optional>
#include <string>
#include <unordered_map>

#include "app/workbench/task_slot.h"
#include "core/model.h"

namespace pimo::workbench {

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
