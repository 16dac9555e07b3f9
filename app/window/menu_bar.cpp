#include "app/window/menu_bar.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>

#include "app/keys/key_text.h"
#include "app/keys/menus.h"

namespace pimo::window {

namespace {

// Qt's Escape in a menu steps back into the bar's keyboard navigation, where the
// bar holds the keyboard outside the window's root: the key map never sees the
// keys, so Ctrl+N or the letters meant for the edited note would go nowhere.
// Escape in a menu, opened by a click or by F10, closes it as a click elsewhere
// does, and the keys go back to where they were.
class EscapeLeavesTheBar final : public QObject {
public:
    explicit EscapeLeavesTheBar(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
        static_cast<QWidget*>(watched)->hide();
        return true;
    }
};

// As on this desktop, a lone Alt does not take the keyboard: Qt's own keyboard
// navigation of the bar holds the keys outside the window's root and draws no
// sign of it, so the typing after an Alt would go nowhere.
class NoAltNavigation final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == QStyle::SH_MenuBar_AltKeyNavigation) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// F10 opens the first menu, as on this desktop: the arrows then move through the
// menus and their items, Enter chooses, and Escape closes, the keys going back to
// where they were. It is the bar's own key, not the key map's: it acts only when
// no element of the window took it.
class F10OpensTheBar final : public QObject {
public:
    explicit F10OpensTheBar(QMenuBar* bar) : QObject(bar), bar_(bar) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F10 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        if (!bar_->isVisible() || !bar_->isEnabled() || bar_->actions().isEmpty()) return false;
        bar_->setActiveAction(bar_->actions().front());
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
    auto* style = new NoAltNavigation;
    style->setParent(bar);
    bar->setStyle(style);
    window->installEventFilter(new F10OpensTheBar(bar));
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
