#pragma once
// What lies over the window: the one open dialog, the context menu, the notice
// bar, where a dragged page would land, and the workbench's subscriptions to
// the editors' events (ended before the editors go). The workbench opens and
// closes them (dialogs.cpp, panes.cpp); this part holds them and calls nothing.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/workbench/modal.h"
#include "app/workbench/records.h"
#include "core/session.h"

namespace pimo::workbench {

struct Overlays {
    std::optional<dialogs::Modal> modal;
    std::optional<ContextMenu> menu;
    std::optional<Notice> notice;
    // The row of the page a drag is over, and where the page would go.
    std::optional<std::pair<std::string, Placement>> drop_target;
    std::vector<dialogs::Subscription> subscriptions;
};

}  // namespace pimo::workbench
