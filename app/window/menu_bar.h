#pragma once
// The menu bar inside the main window.

#include "app/keys/keymap.h"

class QMenuBar;
class QWidget;

namespace pimo::window {

// Builds the seven menus into a bar owned by the window. Each item shows the first
// keystroke bound to its action as text (the key map alone handles keys: no item
// has a shortcut of its own) and dispatches its action from the window's focused
// widget, so an action reaches the innermost widget that handles it, a text field
// included. The caller places the bar, for example with QMainWindow::setMenuBar.
QMenuBar* make_menu_bar(QWidget* window, const keymap::KeyMap& map);

// The text shown beside an item: the action's first keystroke, empty when none.
QString shortcut_text(const keymap::KeyMap& map, std::string_view action);

}  // namespace pimo::window
