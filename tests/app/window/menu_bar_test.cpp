/*
 * Builds the menu bar from the application's key map and checks it from three sides: its
 * structure, the text of its rows, and where a triggered item goes. An item carries its action's
 * name as its object name and its keystroke as plain text after a tab, so the tests read both
 * straight from the QAction. The helpers walk the bar's menus in order and split or look up that
 * text. The last test registers handlers on nested widgets and moves the focus between them to see
 * which one receives each action.
 */
#include "app/window/menu_bar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "app/editor/editor_actions.h"
#include "app/keys/actions.h"
#include "app/keys/key_bindings.h"
#include "app/keys/key_text.h"

namespace pimo::window {
namespace {

// Keeps the bar's order, which the tests rely on when they index menus by position. Actions
// without a menu are left out.
std::vector<QMenu*> menus_of(QMenuBar* bar) {
    std::vector<QMenu*> found;
    for (QAction* action : bar->actions()) {
        if (action->menu()) found.push_back(action->menu());
    }
    return found;
}

// The item's label and its shortcut text, as QMenu shows them in two columns.
std::pair<QString, QString> columns(const QAction* action) {
    // "Save\tCtrl+S" gives "Save" and "Ctrl+S". Text without a tab gives a single part, hence the
    // size check before taking the last one.
    const QStringList parts = action->text().split('\t');
    return {parts.front(), parts.size() > 1 ? parts.back() : QString()};
}

bool is_known_action(const std::string& name) {
    // Held in a local so that the begin and end used below belong to the same list.
    const auto editor_names = editor::action_names();
    return std::find(actions::all.begin(), actions::all.end(), name) != actions::all.end() ||
           std::find(editor_names.begin(), editor_names.end(), name) != editor_names.end();
}

TEST(MenuBar, SevenMenusInsideTheWindow) {
    QWidget window;
    QMenuBar* bar = make_menu_bar(&window, key_map());
    EXPECT_FALSE(bar->isNativeMenuBar());
    EXPECT_EQ(bar->parentWidget(), &window);
    QStringList titles;
    for (QMenu* menu : menus_of(bar)) titles << menu->title();
    EXPECT_EQ(titles, (QStringList{"Pimo", "File", "Edit", "Insert", "Format", "View", "Help"}));
}

TEST(MenuBar, EveryItemNamesAnActionAndShowsItsFirstKeystroke) {
    QWidget window;
    QMenuBar* bar = make_menu_bar(&window, key_map());
    int items = 0;
    for (QMenu* menu : menus_of(bar)) {
        const QList<QAction*> actions = menu->actions();
        ASSERT_FALSE(actions.isEmpty());
        EXPECT_FALSE(actions.front()->isSeparator()) << menu->title().toStdString();
        EXPECT_FALSE(actions.back()->isSeparator()) << menu->title().toStdString();
        for (int i = 0; i < actions.size(); ++i) {
            const QAction* action = actions[i];
            if (action->isSeparator()) {
                EXPECT_FALSE(actions[i - 1]->isSeparator()) << "doubled separator in " << menu->title().toStdString();
                continue;
            }
            ++items;
            const std::string name = action->objectName().toStdString();
            EXPECT_TRUE(is_known_action(name)) << name;
            // With Qt's default role, macOS may move an item to the application menu because of
            // its wording.
            EXPECT_EQ(action->menuRole(), QAction::NoRole) << name;
            // The keystroke is display text only. A real QAction shortcut would make Qt trigger
            // the item itself, beside the key map's own handling.
            EXPECT_TRUE(action->shortcut().isEmpty()) << name;
            const std::vector<keymap::Keystroke> keys = key_map().keystrokes_for(name);
            // An action with several keystrokes shows the first; one with none must have an empty
            // second column.
            const QString expected =
                keys.empty() ? QString() : QString::fromStdString(pimo::keys::text(keys.front().notation()));
            EXPECT_EQ(columns(action).second, expected) << name;
        }
    }
    // Items per menu in the order of the titles, from Pimo to Help, 51 in all; separators are not
    // counted.
    EXPECT_EQ(items, 4 + 12 + 8 + 9 + 4 + 13 + 1);
}

TEST(MenuBar, AFewItemsAsTheUserSeesThem) {
    QWidget window;
    const std::vector<QMenu*> menus = menus_of(make_menu_bar(&window, key_map()));
    ASSERT_EQ(menus.size(), 7u);
    // The index counts separators too, so adding one shifts the rows after it.
    const auto row = [&](int menu, int index) {
        const QAction* action = menus[menu]->actions().at(index);
        return action->isSeparator() ? QString("—") : action->text();
    };
    // The application menu: one separator where the Services submenu would stand.
    EXPECT_EQ(row(0, 2), "Get Started\tCtrl+/");
    EXPECT_EQ(row(0, 3), "—");
    EXPECT_EQ(row(0, 4), "Quit Pimo\tCtrl+Q");
    // The four items counted for this menu above, plus its separator.
    EXPECT_EQ(menus[0]->actions().size(), 5);
    EXPECT_EQ(row(1, 0), "New Page\tCtrl+N");
    EXPECT_EQ(row(1, 2), "New Section…");
    EXPECT_EQ(row(1, 7), "Save\tCtrl+S");
    EXPECT_EQ(row(2, 3), "Cut\tCtrl+X");
    EXPECT_EQ(row(2, 6), "Select All\tCtrl+A");
    EXPECT_EQ(row(5, 6), "Zoom In\tCtrl+=");
    EXPECT_EQ(row(5, 7), "Zoom Out\tCtrl+-");
    EXPECT_EQ(row(6, 0), "Get Started\tCtrl+/");
    // Get Started stands in two menus; equal names mean both rows stand for the same action.
    EXPECT_EQ(menus[6]->actions().at(0)->objectName(), menus[0]->actions().at(2)->objectName());
}

// Matches the label without its keystroke, so a changed binding doesn't matter. The menu title is
// needed because a label can occur in two menus. Returns null when nothing matches.
QAction* item(QMenuBar* bar, const QString& menu_title, const QString& label) {
    for (QMenu* menu : menus_of(bar)) {
        if (menu->title() != menu_title) continue;
        for (QAction* action : menu->actions()) {
            if (action->text().split('\t').front() == label) return action;
        }
    }
    return nullptr;
}

TEST(MenuBar, ItemsDispatchFromTheFocusedWidget) {
    QWidget window;
    keymap::set_context(&window, "Workbench");
    auto* field = new QWidget(&window);
    keymap::set_context(field, "Editor");
    field->setFocusPolicy(Qt::StrongFocus);
    // Has neither a context nor handlers of its own, so whatever is dispatched from it can only be
    // taken by the window.
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    std::vector<std::string> calls;
    const auto record = [&](QWidget* widget, std::string_view action, std::string who) {
        keymap::on_action(widget, action, [&calls, who = std::move(who)] {
            calls.push_back(who);
            // Returning true says the action was taken, so the search ends at this widget.
            return true;
        });
    };
    // Copy has a handler on both the field and the window, so the record shows which one wins.
    // Select All has one only on the field, Save only on the window.
    record(field, actions::CopyNote, "field copies text");
    record(field, "editor::SelectAll", "field selects all");
    record(&window, actions::CopyNote, "window copies the note");
    record(&window, actions::Save, "window saves");

    QMenuBar* bar = make_menu_bar(&window, key_map());
    window.show();
    field->setFocus();
    // Until its window is active, a widget given the focus is not yet the application's focus
    // widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    item(bar, "Edit", "Copy")->trigger();
    item(bar, "Edit", "Select All")->trigger();
    item(bar, "File", "Save")->trigger();
    other->setFocus();
    item(bar, "Edit", "Copy")->trigger();
    item(bar, "Edit", "Select All")->trigger();  // no text field: nobody takes it
    // Five triggers leave four entries. With the field focused, it takes Copy and Select All, and
    // Save goes up to the window. With the other widget focused, Copy reaches the window and
    // Select All finds no handler.
    EXPECT_EQ(calls, (std::vector<std::string>{"field copies text", "field selects all", "window saves",
                                               "window copies the note"}));
}

}  // namespace
}  // namespace pimo::window
