#pragma once
// What the update strip and the File view's card read and press: one place
// where the window meets the workbench's update flow.

#include "app/update/status.h"
#include "app/workbench/workbench.h"

namespace pimo::window {

struct UpdateShown {
    bool strip = false;
    update::Status status;
    bool automatic = false;
};

inline UpdateShown update_shown(workbench::Workbench& workbench) {
    return {workbench.updates().strip, workbench.updates().status, workbench.automatic_updates()};
}

inline void press_update(workbench::Workbench& workbench, update::Action action) { workbench.press_update(action); }

inline void check_updates(workbench::Workbench& workbench) { workbench.run(workbench::Cmd::CheckForUpdates); }

inline void toggle_automatic_updates(workbench::Workbench& workbench) { workbench.toggle_automatic_updates(); }

}  // namespace pimo::window
