#include "app/window/menu_bar.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "app/keys/key_text.h"
#include "app/keys/menus.h"

namespace pimo::window {

QString shortcut_text(const keymap::KeyMap& map, std::string_view action) {
    const std::vector<keymap::Keystroke> keystrokes = map.keystrokes_for(action);
    if (keystrokes.empty()) return {};
    return QString::fromStdString(keys::text(keystrokes.front().notation()));
}

QMenuBar* make_menu_bar(QWidget* window, const keymap::KeyMap& map) {
    auto* bar = new QMenuBar(window);
    bar->setObjectName("menu-bar");
    bar->setNativeMenuBar(false);
    const QPointer<QWidget> root(window);
    for (const menus::Menu& data : menus::menus()) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(data.title.data(), qsizetype(data.title.size())));
        for (const menus::Item& item : data.items) {
            if (item.separator()) {
                menu->addSeparator();
                continue;
            }
            QString text = QString::fromUtf8(item.label.data(), qsizetype(item.label.size()));
            // QMenu draws what follows a tab in the shortcut column.
            if (const QString keys = shortcut_text(map, item.action); !keys.isEmpty()) text += '\t' + keys;
            QAction* action = menu->addAction(text);
            action->setObjectName(QString::fromUtf8(item.action.data(), qsizetype(item.action.size())));
            action->setMenuRole(QAction::NoRole);
            QObject::connect(action, &QAction::triggered, bar, [root, name = item.action] {
                if (!root) return;
                QWidget* focus = root->focusWidget();
                keymap::dispatch(focus ? focus : root.data(), name);
            });
        }
    }
    return bar;
}

}  // namespace pimo::window
