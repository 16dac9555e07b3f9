/*
 * One key map feeds both the event filter and the menu bar, so the keystrokes the menus show are
 * the ones the dispatcher looks up. The root's handlers turn actions into workbench calls.
 */
#include "app/window/key_wiring.h"

#include <QApplication>
#include <QPointer>

#include "app/keys/actions.h"
#include "app/keys/key_bindings.h"
#include "app/window/command_bindings.h"
#include "app/window/main_window.h"
#include "app/window/menu_bar.h"
#include "app/window/root_widget.h"
#include "app/workbench/workbench.h"

namespace pimo::window {

keymap::KeyDispatcher* install_keys(QApplication& application, MainWindow& window, workbench::Workbench& workbench) {
    auto* dispatcher = new keymap::KeyDispatcher(key_map(), &application);
    application.installEventFilter(dispatcher);
    window.setMenuBar(make_menu_bar(&window, key_map()));

    RootWidget* root = window.root();
    // The handlers belong to the root and can outlive the workbench. The guarded pointer then
    // reads null, and they return false instead of calling into a deleted object.
    const QPointer<workbench::Workbench> target(&workbench);
    keymap::on_action(root, actions::Dismiss, [target] {
        if (!target) return false;
        target->dismiss();
        return true;
    });
    keymap::on_action(root, actions::Quit, [target] {
        if (!target) return false;
        target->quit();
        return true;
    });
    keymap::on_action(root, actions::CommandPalette, [target] {
        if (!target) return false;
        target->open_palette(false);
        return true;
    });
    bind_commands(root, workbench);
    return dispatcher;
}

}  // namespace pimo::window
