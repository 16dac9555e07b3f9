#pragma once
// The window root's listeners for the actions that run a command.

class QWidget;

namespace pimo::workbench {
class Workbench;
}

namespace pimo::window {

// Makes the root run each command action's command, with no target, through the
// workbench's gate. The listeners do nothing once the workbench is gone.
void bind_commands(QWidget* root, workbench::Workbench& workbench);

}  // namespace pimo::window
