#pragma once
// The parts of the window's state that belong to the search pane and backlinks,
// as far as the workbench uses them until those modules bring their own types.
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

// The memo of pages linking to the selected page.
struct PendingBacklinks {};

}  // namespace pimo::workbench
