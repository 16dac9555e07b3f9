#pragma once
// What the update strip and the File view's card read and press. The update
// flow is not in the workbench yet: until it is, the window shows an idle
// update, keeps the strip flag, and sends checks through the command.

#include "app/update/status.h"
#include "app/workbench/workbench.h"

namespace pimo::window {

struct UpdateShown {
    bool strip = false;
    update::Status status;
    bool automatic = false;
};

inline UpdateShown update_shown(const workbench::Workbench& workbench) {
    return {workbench.updates.strip, update::Status{}, false};
}

inline void press_update(workbench::Workbench& workbench, update::Action action) {
    if (action == update::Action::Later) {
        workbench.updates.strip = false;
        workbench.repaint(workbench::area::Update);
    } else if (action == update::Action::Retry) {
        workbench.run(workbench::Cmd::CheckForUpdates);
    }
}

inline void check_updates(workbench::Workbench& workbench) { workbench.run(workbench::Cmd::CheckForUpdates); }

inline void toggle_automatic_updates(workbench::Workbench&) {}

}  // namespace pimo::window
