#include "app/window/menu_bar.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "app/keys/key_text.h"
#include "app/keys/menus.h"

namespace pimo::window {

namespace {

// Qt's Escape in a menu steps back into the bar's keyboard navigation, where the
// bar holds the keyboard outside the window's root: the key map never sees the
// keys, so Ctrl+N or the letters meant for the edited note would go nowhere.
// Escape in a menu opened by a click closes it as a click elsewhere does, and
// the keys go back to where they were. A menu opened from the bar's own
// keyboard navigation (Alt) steps back into it as Qt does.
class EscapeLeavesTheBar final : public QObject {
public:
    explicit EscapeLeavesTheBar(QMenuBar* bar) : QObject(bar), bar_(bar) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
        if (bar_->window()->focusWidget() == bar_) return false;
        static_cast<QWidget*>(watched)->hide();
        return true;
    }

private:
    QMenuBar* bar_;
};

}  // namespace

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
    auto* escape = new EscapeLeavesTheBar(bar);
    for (const menus::Menu& data : menus::menus()) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(data.title.data(), qsizetype(data.title.size())));
        menu->installEventFilter(escape);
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
