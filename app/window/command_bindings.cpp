/*
 * Registers a listener on the root widget for each row of the command table, so that a key action
 * ends in the workbench's `run` with no target.
 */
#include "app/window/command_bindings.h"

#include <QPointer>
#include <QWidget>

#include "app/keys/keymap.h"
#include "app/workbench/commands.h"
#include "app/workbench/workbench.h"

namespace pimo::window {

void bind_commands(QWidget* root, workbench::Workbench& workbench) {
    // A QPointer turns null when the workbench is destroyed; the listener then reports the action
    // as not handled.
    const QPointer<workbench::Workbench> target(&workbench);
    for (const workbench::CommandAction& row : workbench::command_actions) {
        keymap::on_action(root, row.action, [target, command = row.command] {
            if (!target) return false;
            target->run(command, std::nullopt);
            return true;
        });
    }
}

}  // namespace pimo::window
