#pragma once
// Puts the key map to work in the main window.

class QApplication;

namespace pimo::keymap {
class KeyDispatcher;
}

namespace pimo::workbench {
class Workbench;
}

namespace pimo::window {

class MainWindow;

// Installs the application's key dispatcher over the key map, sets the window's
// menu bar, and makes the root listen for Quit, Dismiss and the command actions.
// The dispatcher belongs to the application; deleting it uninstalls it.
keymap::KeyDispatcher* install_keys(QApplication& application, MainWindow& window, workbench::Workbench& workbench);

}  // namespace pimo::window
