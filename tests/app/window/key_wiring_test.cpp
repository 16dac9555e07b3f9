// Keys and menu items in the main window reach the workbench's commands, Undo
// and Redo reach the text being edited, and the keys go on where the writer sees
// them when an edit ends.

#include "app/window/key_wiring.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QThreadPool>
#include <QWindow>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/editor/editor_view.h"
#include "app/keys/keymap.h"
#include "app/kit/button.h"
#include "app/surface/target.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "app/workbench/ribbon.h"
#include "app/workbench/workbench.h"
#include "core/blocks.h"
#include "core/connectors.h"
#include "core/limits.h"
#include "core/session.h"
#include "core/rich_text.h"
#include "tests/app/fakes/fake_clipboard.h"
#include "tests/app/fakes/fake_clock.h"
#include "tests/app/fakes/fake_platform.h"
#include "tests/app/fakes/fake_prompter.h"
#include "tests/app/fakes/window_manager.h"
#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::window {
namespace {

class KeyWiring : public ::testing::Test {
protected:
    KeyWiring() {
        std::filesystem::create_directories(folder);
        store::Environment environment;
        environment.variable = [database = (folder / "pimo.db").string()](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "PIMO_DB") return database;
            return std::nullopt;
        };
        environment.account_home = [] { return std::optional<std::string>(); };
        workbench = std::make_unique<Workbench>(
            workbench::Services{clock, prompter, errors, defaults, info, urls, panels, clipboard, std::move(environment)});
        window.attach(*workbench);
        dispatcher.reset(install_keys(*qApp, window, *workbench));
        window.show();
        window.root()->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ~KeyWiring() override {
        dispatcher.reset();
        window.hide();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // A new note on the selected page, in edit with the keys in it; its editor's view.
    QWidget* edit_new_note() {
        workbench->run(workbench::Cmd::NewText);
        QApplication::processEvents();
        EXPECT_TRUE(workbench->typing.editing);
        auto* view = window.findChild<QWidget*>("editor-overlay")->findChild<editor::EditorView*>();
        EXPECT_EQ(QApplication::focusWidget(), view);
        return view;
    }

    // The text of the note in edit, or a word that says why there is none.
    std::string edited_text() const {
        if (!workbench->typing.editing) return "(no edit)";
        if (!workbench->typing.editing->target.is<surface::Target::Note>()) return "(not a note)";
        return workbench->typing.editor->text();
    }

    std::size_t page_count() const {
        std::size_t count = 0;
        for (const auto& notebook : workbench->session.workspace().notebooks)
            for (const auto& section : notebook.sections) count += section.pages.size();
        return count;
    }

    QAction* item(const QString& label) {
        for (QAction* menu : window.menuBar()->actions()) {
            for (QAction* action : menu->menu()->actions()) {
                if (action->text().split('\t').front() == label) return action;
            }
        }
        ADD_FAILURE() << label.toStdString();
        return nullptr;
    }

    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("pimo-keys-" + std::to_string(std::random_device()()));
    fakes::FakeClock clock;
    fakes::FakePrompter prompter;
    fakes::FakeStderr errors;
    fakes::FakeUserDefaults defaults;
    fakes::FakeWindowInfo info;
    fakes::FakeUrlOpener urls;
    fakes::FakeFilePanels panels;
    testing::FakeClipboard clipboard;
    fakes::WindowManager window_manager;
    std::unique_ptr<Workbench> workbench;
    MainWindow window;
    std::unique_ptr<keymap::KeyDispatcher> dispatcher;
};

TEST_F(KeyWiring, KeysAndMenuItemsRunTheirCommands) {
    // Every command closes the context menu: the visible sign that it ran.
    workbench->overlays.menu = workbench::ContextMenu{};
    QTest::keyClick(window.root(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_FALSE(workbench->overlays.menu);

    workbench->overlays.menu = workbench::ContextMenu{};
    QTest::keyClick(window.root(), Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(workbench->overlays.menu);

    workbench->timeline = timeline::Timeline{};
    item("Page Timeline")->trigger();
    EXPECT_TRUE(workbench->timeline);
    item("Zoom In")->trigger();
    EXPECT_FALSE(workbench->timeline);
}

TEST_F(KeyWiring, EscapeOnTheRootDismisses) {
    workbench->overlays.menu = workbench::ContextMenu{};
    QTest::keyClick(window.root(), Qt::Key_Escape);
    EXPECT_FALSE(workbench->overlays.menu);
}

TEST_F(KeyWiring, TheMenuBarShowsTheKeyMapsKeystrokes) {
    EXPECT_FALSE(window.menuBar()->isNativeMenuBar());
    EXPECT_EQ(item("Save")->text(), "Save\tCtrl+S");
    EXPECT_EQ(window.menuBar()->actions().size(), 7);
}

// Keys go where the keyboard is, as a user's do.
void type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    QApplication::processEvents();
}

// Each menu opened by a click and closed with Escape, no item chosen, gives the
// keys back to where they were: letters reach the note being edited, and the
// window's keys the window.
TEST_F(KeyWiring, EscapeInAMenuGivesTheKeysBack) {
    QMenuBar* bar = window.menuBar();
    const auto open_and_escape = [&](QAction* title) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return title->menu()->isVisible(); }));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_FALSE(title->menu()->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
    };
    ASSERT_EQ(bar->actions().size(), 7);
    for (QAction* title : bar->actions()) {
        SCOPED_TRACE(title->text().toStdString());
        QWidget* note = edit_new_note();
        ASSERT_NO_FATAL_FAILURE(open_and_escape(title));
        EXPECT_EQ(QApplication::focusWidget(), note);
        type("typed");
        EXPECT_EQ(edited_text(), "typed");

        const std::size_t pages = page_count();
        ASSERT_NO_FATAL_FAILURE(open_and_escape(title));
        press(Qt::Key_N, Qt::ControlModifier);
        EXPECT_EQ(page_count(), pages + 1);
    }
}

// While a note is edited, closing the palette without ending the edit, or
// leaving a search field with Escape, gives the keys back to the note.
TEST_F(KeyWiring, ThePaletteAndTheSearchFieldsGiveTheKeysBackToTheEditedNote) {
    using workbench::Cmd;
    const auto palette_entry = [&](const QString& query, Cmd command) {
        press(Qt::Key_P, Qt::ControlModifier);
        type(query);
        const auto* open = workbench->overlays.modal
                               ? workbench->overlays.modal->kind.get_if<dialogs::Kind::CommandPalette>()
                               : nullptr;
        ASSERT_TRUE(open);
        EXPECT_EQ(open->palette.chosen(), command_palette::Target{command_palette::Target::Cmd{command}});
        press(Qt::Key_Return);
    };
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const std::vector<Case> cases{
        {"Escape in the palette",
         [&] {
             press(Qt::Key_P, Qt::ControlModifier);
             ASSERT_TRUE(workbench->overlays.modal);
             press(Qt::Key_Escape);
         }},
        {"the palette's Bold", [&] { palette_entry("Bold", Cmd::Bold); }},
        {"the palette's Zoom In",
         [&] {
             const float zoom = workbench->surface.zoom;
             palette_entry("Zoom In", Cmd::ZoomIn);
             EXPECT_GT(workbench->surface.zoom, zoom);
         }},
        {"Escape in the search pane",
         [&] {
             press(Qt::Key_F, Qt::ControlModifier);
             ASSERT_TRUE(workbench->view_flags.show_search);
             type("note");
             press(Qt::Key_Escape);
             EXPECT_FALSE(workbench->view_flags.show_search);
         }},
        {"Escape in the title bar's search field",
         [&] {
             QTest::mouseClick(window.findChild<QWidget*>("title-search-field"), Qt::LeftButton);
             type("note");
             ASSERT_TRUE(workbench->view_flags.show_search);
             press(Qt::Key_Escape);
             EXPECT_FALSE(workbench->view_flags.show_search);
         }},
        {"Escape in the title bar's search field, nothing typed",
         [&] {
             QTest::mouseClick(window.findChild<QWidget*>("title-search-field"), Qt::LeftButton);
             ASSERT_EQ(QApplication::focusWidget(), window.findChild<QWidget*>("title-search-field"));
             press(Qt::Key_Escape);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* note = edit_new_note();
        type("before ");
        ASSERT_NO_FATAL_FAILURE(c.leave());
        EXPECT_FALSE(workbench->overlays.modal);
        EXPECT_EQ(QApplication::focusWidget(), note);
        type("after");
        EXPECT_EQ(edited_text(), "before after");
    }
}

// A palette entry outside the commands that keep the edit still ends it.
TEST_F(KeyWiring, APaletteEntryThatEndsTheEditLeavesTheKeysWithTheWindow) {
    edit_new_note();
    const std::size_t pages = page_count();
    press(Qt::Key_P, Qt::ControlModifier);
    type("Duplicate page");
    press(Qt::Key_Return);
    EXPECT_EQ(page_count(), pages + 1);
    EXPECT_FALSE(workbench->typing.editing);
    EXPECT_EQ(QApplication::focusWidget(), window.root());
}


// Keys as the keyboard sends them: to an open menu while one is open, else to
// whatever holds the keyboard.
QWidget* keyboard_receiver() {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    return QApplication::focusWidget();
}
void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* receiver = keyboard_receiver();
    ASSERT_TRUE(receiver) << "nothing holds the keyboard";
    QTest::keyClick(receiver, key, modifiers);
    QApplication::processEvents();
}
// Alt pressed and let go with no other key between.
void lone_alt() { key(Qt::Key_Alt); }

// A lone Alt takes nothing: the typing after it reaches the edited note, and the
// keys after Alt, Down and Escape act where they would have without the Alt.
TEST_F(KeyWiring, ALoneAltLeavesTheKeysWhereTheyWere) {
    QWidget* note = edit_new_note();
    type("one");
    ASSERT_NO_FATAL_FAILURE(lone_alt());
    EXPECT_EQ(QApplication::focusWidget(), note);
    EXPECT_FALSE(QApplication::activePopupWidget());
    type("two");
    EXPECT_EQ(edited_text(), "onetwo");

    ASSERT_NO_FATAL_FAILURE(lone_alt());
    ASSERT_NO_FATAL_FAILURE(key(Qt::Key_Down));
    ASSERT_NO_FATAL_FAILURE(key(Qt::Key_Escape));
    const std::size_t pages = page_count();
    ASSERT_NO_FATAL_FAILURE(key(Qt::Key_N, Qt::ControlModifier));
    EXPECT_EQ(page_count(), pages + 1);

    // The same with the keys on the window itself.
    window.root()->setFocus();
    ASSERT_NO_FATAL_FAILURE(lone_alt());
    EXPECT_EQ(QApplication::focusWidget(), window.root());
    ASSERT_NO_FATAL_FAILURE(key(Qt::Key_Down));
    ASSERT_NO_FATAL_FAILURE(key(Qt::Key_Escape));
    ASSERT_NO_FATAL_FAILURE(key(Qt::Key_N, Qt::ControlModifier));
    EXPECT_EQ(page_count(), pages + 2);
}

// F10 opens the first menu from the keyboard; the arrows walk the menus and
// Enter chooses, and Escape closes with the keys back where they were.
TEST_F(KeyWiring, F10OpensTheMenusAndEscapeGivesTheKeysBack) {
    QMenu* first = window.menuBar()->actions().front()->menu();
    QWidget* note = edit_new_note();
    type("one");
    ASSERT_NO_FATAL_FAILURE(key(Qt::Key_F10));
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), first);
    ASSERT_NO_FATAL_FAILURE(key(Qt::Key_Escape));
    EXPECT_FALSE(QApplication::activePopupWidget());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
    EXPECT_EQ(QApplication::focusWidget(), note);
    type("two");
    EXPECT_EQ(edited_text(), "onetwo");

    // File is the second menu, opened by Right with its first item, New Page, lit.
    const std::size_t pages = page_count();
    ASSERT_NO_FATAL_FAILURE(key(Qt::Key_F10));
    ASSERT_NO_FATAL_FAILURE(key(Qt::Key_Right));
    QMenu* file = window.menuBar()->actions().at(1)->menu();
    ASSERT_EQ(QApplication::activePopupWidget(), file);
    ASSERT_TRUE(file->activeAction());
    EXPECT_EQ(file->activeAction()->objectName(), "pimo::NewPage");
    ASSERT_NO_FATAL_FAILURE(key(Qt::Key_Return));
    EXPECT_FALSE(QApplication::activePopupWidget());
    EXPECT_EQ(page_count(), pages + 1);
}

// While a search field has the keys, Undo and Redo act on the field's own text
// and stop there, and the keys that format a note or insert a link do nothing:
// the page behind the search, its history and the file stay as they were, and
// the field keeps the keys.
TEST_F(KeyWiring, KeysInASearchFieldActOnTheFieldOnly) {
    using namespace std::chrono_literals;
    // A page whose history has a step to undo and one to redo, a note selected.
    edit_new_note();
    type("first");
    const std::string page_id = *workbench->session.selected_page_id();
    const std::string first = workbench->typing.editing->target.get_if<surface::Target::Note>()->id;
    press(Qt::Key_Escape);
    edit_new_note();
    type("second");
    press(Qt::Key_Escape);
    workbench->run(workbench::Cmd::Undo);
    workbench->surface.selected = first;
    window.root()->setFocus();
    clock.advance(2s);
    const std::filesystem::path database = folder / "pimo.db";
    const auto stored_page = [&]() -> std::optional<model::NotePage> {
        const auto held = testing::stored_workspace(database);
        if (!held) return std::nullopt;
        const Session session(*held);
        const model::NotePage* page = session.page(page_id);
        return page ? std::optional<model::NotePage>(*page) : std::nullopt;
    };
    const model::NotePage page = *workbench->session.page(page_id);
    const std::optional<model::NotePage> stored = stored_page();
    ASSERT_TRUE(stored);

    struct Field {
        const char* name;
        const char* id;
        std::function<void()> focus;
    };
    const std::vector<Field> fields{
        {"the search pane's field", "search-pane-field", [&] { press(Qt::Key_F, Qt::ControlModifier); }},
        {"the title bar's field", "title-search-field",
         [&] { QTest::mouseClick(window.findChild<QWidget*>("title-search-field"), Qt::LeftButton); }},
    };
    struct Keys {
        const char* name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        bool typing_taken_back;  // else "milk" stays
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrl_shift = Qt::ControlModifier | Qt::ShiftModifier;
    const std::vector<Keys> cases{
        {"Ctrl+Z three times", {{Qt::Key_Z, ctrl}, {Qt::Key_Z, ctrl}, {Qt::Key_Z, ctrl}}, true},
        {"Ctrl+Shift+Z", {{Qt::Key_Z, ctrl_shift}}, false},
        {"Ctrl+Y", {{Qt::Key_Y, ctrl}}, false},
        {"Ctrl+Z, Ctrl+Shift+Z", {{Qt::Key_Z, ctrl}, {Qt::Key_Z, ctrl_shift}}, false},
        {"Ctrl+Z, Ctrl+Y", {{Qt::Key_Z, ctrl}, {Qt::Key_Y, ctrl}}, false},
        {"Ctrl+B", {{Qt::Key_B, ctrl}}, false},
        {"Ctrl+I", {{Qt::Key_I, ctrl}}, false},
        {"Ctrl+U", {{Qt::Key_U, ctrl}}, false},
        {"Ctrl+Shift+X", {{Qt::Key_X, ctrl_shift}}, false},
        {"Ctrl+K", {{Qt::Key_K, ctrl}}, false},
        {"Ctrl+Shift+K", {{Qt::Key_K, ctrl_shift}}, false},
    };
    for (const Field& field : fields) {
        for (const Keys& c : cases) {
            SCOPED_TRACE(std::string(field.name) + ", " + c.name);
            field.focus();
            auto* view = window.findChild<editor::EditorView*>(field.id);
            ASSERT_TRUE(view);
            ASSERT_EQ(QApplication::focusWidget(), view);
            const std::string before = view->editor()->text();
            type("milk");
            ASSERT_EQ(view->editor()->text(), "milk");
            for (const auto& [k, modifiers] : c.keys) press(k, modifiers);
            EXPECT_EQ(QApplication::focusWidget(), view);
            EXPECT_FALSE(workbench->overlays.modal);
            EXPECT_EQ(view->editor()->text(), c.typing_taken_back ? before : "milk");
            EXPECT_EQ(*workbench->session.page(page_id), page);
            EXPECT_EQ(workbench->surface.selected, first);
            clock.advance(2s);
            EXPECT_EQ(stored_page(), stored);
            press(Qt::Key_Escape);
            EXPECT_FALSE(workbench->view_flags.show_search);
        }
    }

    // The menu items keep acting on the page: Format > Bold from the field bolds
    // the selected note.
    fields.front().focus();
    item("Bold")->trigger();
    EXPECT_NE(*workbench->session.page(page_id), page);
}

// A click on the search pane's close button closes it as Escape does, and a
// click on a part of the window that takes no input leaves the keys where they
// were: the edited note keeps them.
TEST_F(KeyWiring, ClicksOnPartsThatTakeNoInputLeaveTheKeysInTheEditedNote) {
    // Where a click lands: the point of the element named, in its own coordinates.
    struct Case {
        const char* name;
        const char* id;
        std::function<QPoint(QWidget*)> at;
        std::function<void()> before = [] {};
    };
    const auto center = [](QWidget* widget) { return widget->rect().center(); };
    const auto near_bottom = [](QWidget* widget) { return QPoint(widget->width() / 2, widget->height() - 8); };
    const std::vector<Case> cases{
        {"the search pane's close button", "close-search", center,
         [&] {
             press(Qt::Key_F, Qt::ControlModifier);
             ASSERT_TRUE(workbench->view_flags.show_search);
             type("note");
         }},
        {"the page title in the title bar", "page-title", center},
        {"the title bar's drag area", "title-drag-start", center},
        {"the status bar's text", "status-text", center},
        {"the empty part of the navigator", "notebooks", near_bottom},
        {"the empty part of the page list", "pages", near_bottom},
        {"the page list's heading", "pages-title", center},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* note = edit_new_note();
        type("before ");
        ASSERT_NO_FATAL_FAILURE(c.before());
        auto* target = window.findChild<QWidget*>(c.id);
        ASSERT_TRUE(target && target->isVisible());
        const QPoint at = c.at(target);
        QWidget* hit = target->childAt(at);
        if (std::string_view(c.id) != "close-search") {
            // What the click lands on takes no input of its own.
            QWidget* landed = hit ? hit : target;
            EXPECT_FALSE(dynamic_cast<theme::ClickArea*>(landed)) << landed->objectName().toStdString();
            EXPECT_EQ(landed->focusPolicy(), Qt::NoFocus) << landed->objectName().toStdString();
        }
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        QApplication::processEvents();
        EXPECT_FALSE(workbench->view_flags.show_search);
        ASSERT_TRUE(workbench->typing.editing);
        EXPECT_EQ(QApplication::focusWidget(), note);
        type("after");
        EXPECT_EQ(edited_text(), "before after");
        press(Qt::Key_Escape);
    }
}

}  // namespace
}  // namespace pimo::window

// --- Undo and Redo inside a text edit ---------------------------------------------------

namespace pimo::testing {
namespace {

using namespace std::chrono_literals;

// The window as main() wires it, on a notebook file whose selected page "Plan"
// holds a note "log" and a table whose first cell reads "a".
struct EditWindow {
    explicit EditWindow(const std::filesystem::path& database)
        : workbench(std::make_unique<Workbench>(services(database))) {
        window.attach(*workbench);
        keys.reset(window::install_keys(*qApp, window, *workbench));
        window.show();
        window.root()->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ~EditWindow() {
        window.hide();
        keys.reset();
        workbench.reset();
    }

    workbench::Services services(const std::filesystem::path& database) {
        const workbench::Services recorded = platform.services(database);
        return {recorded.clock,
                recorded.prompter,
                recorded.errors,
                recorded.defaults,
                window,
                recorded.urls,
                recorded.panels,
                recorded.clipboard,
                recorded.environment,
                recorded.update_backend,
                recorded.recognition_executor};
    }

    Platform platform;
    window::MainWindow window;
    std::unique_ptr<Workbench> workbench;
    std::unique_ptr<keymap::KeyDispatcher> keys;
};

// Keys as the user types them: to whatever holds the keyboard.
void keys_to_focus(const char* text) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused) << "nothing holds the keyboard";
    QTest::keyClicks(focused, text);
}

void key_to_focus(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused) << "nothing holds the keyboard";
    QTest::keyClick(focused, key, modifiers);
}

// The first page of the workspace, selected, holding a note "log" and below it
// a table whose rows read "a", "b" and "c", "d".
struct NoteAndTable {
    std::string page, note, table;
};

NoteAndTable note_and_table(model::Workspace& workspace) {
    auto& page = workspace.notebooks.at(0).sections.at(0).pages.at(0).mut();
    model::NoteBlock note;
    note.text = "log";
    model::NoteBlock table;
    table.kind = model::BlockKind::Table;
    table.cells = {{"a", "b"}, {"c", "d"}};
    table.y = 460.0f;
    table.height = 84.0f;
    page.blocks = {note, table};
    workspace.settings.selected_page_id = page.id;
    return {page.id, note.id, table.id};
}

enum class Edited { Note, Title, Cell };

// One thing the user does while the text is edited, and the text shown after
// it; where given, the selection after it in UTF-16 units.
struct Step {
    enum Kind { Keys, Pause, ShortPause, Backspace, Enter, SelectWord, Bold, Heading, End, Undo, Redo, Reopen } kind;
    std::string keys;
    std::string shown;
    std::optional<std::pair<std::size_t, std::size_t>> selected = {};
    // Whether the note has the Heading 1 format, in the window and in the file.
    std::optional<bool> heading = {};
};

struct UndoCase {
    const char* name;
    std::vector<Step> steps;
    // What the page's Undo shows, press by press, once the edit has ended, and
    // then its Redo.
    std::vector<std::string> undone;
    std::vector<std::string> redone;
    bool note_only = false;
};

// A held Backspace: a sentence, a pause, then 150 deletions, each a step of its
// own; with `undo_inside`, 150 Undos in the edit bring them back one by one.
UndoCase held_backspace(const char* name, bool undo_inside) {
    std::string sentence;
    while (sentence.size() < 170) sentence += " the quick brown fox";
    UndoCase c{name, {{Step::Keys, sentence, "_" + sentence}, {Step::Pause, "", "_" + sentence}}, {}, {}};
    std::string shown = "_" + sentence;
    for (int i = 0; i < 150; ++i) {
        shown.pop_back();
        c.steps.push_back({Step::Backspace, "", shown});
    }
    c.steps.push_back({Step::Pause, "", shown});
    if (undo_inside) {
        for (int i = 150; i-- > 0;) c.steps.push_back({Step::Undo, "", "_" + sentence.substr(0, sentence.size() - i)});
        c.undone = {"_"};
        c.redone = {"_" + sentence};
    } else {
        // One commit stored the deletions: one Undo takes them back, the next
        // reaches what was there before the edit.
        c.undone = {"_" + sentence, "_"};
        c.redone = {"_" + sentence, shown};
    }
    return c;
}

// An edit with more committed steps than the page's history keeps: each word
// typed after a pause, then Undo for every word inside the edit. Once the
// history no longer reaches a step's entry, taking the step back records
// nothing, so no Undo after the edit brings a word back (nor a Redo: what the
// edit took back goes with it).
UndoCase long_edit(const char* name, int words) {
    UndoCase c{name, {}, {"_"}, {"_"}, true};
    std::vector<std::string> shown{"_"};
    for (int i = 0; i < words; ++i) {
        const std::string word = " w" + std::to_string(i);
        shown.push_back(shown.back() + word);
        c.steps.push_back({Step::Keys, word, shown.back()});
        c.steps.push_back({Step::Pause, "", shown.back()});
    }
    for (int i = words; i-- > 0;) c.steps.push_back({Step::Undo, "", shown[std::size_t(i)]});
    return c;
}

class UndoInAnEdit : public ::testing::Test {
protected:
    UndoInAnEdit() {
        const NoteAndTable made = note_and_table(workspace);
        auto& page = workspace.notebooks.at(0).sections.at(0).pages.at(0).mut();
        page.title = "Plan";
        // A connector from the note to the table: its route follows the note's height.
        model::InkStroke connector;
        connector.tool = model::DrawingTool::Line;
        connector.from_block_id = made.note;
        connector.to_block_id = made.table;
        page.ink = {connector};
        connectors::route(page);
        page_id = made.page;
        note_id = made.note;
        table_id = made.table;
    }

    std::string start_of(Edited edited) const {
        return edited == Edited::Note ? "log" : edited == Edited::Title ? "Plan" : "a";
    }

    void begin(Workbench& workbench, Edited edited) {
        switch (edited) {
            case Edited::Note:
                workbench.begin_edit(note_id);
                break;
            case Edited::Title:
                workbench.begin_edit_title();
                break;
            case Edited::Cell:
                workbench.begin_edit_cell(table_id, 0, 0);
                break;
        }
        QApplication::processEvents();
        key_to_focus(Qt::Key_End);
    }

    // The edited text as the page in the window, or the file, holds it.
    std::string text_in(const model::Workspace& held, Edited edited) const {
        const Session session(held);
        const auto* page = session.page(page_id);
        if (!page) return "(no page)";
        if (edited == Edited::Title) return page->title;
        for (const auto& block : page->blocks) {
            if (edited == Edited::Note && block.id == note_id) return block.text;
            if (edited == Edited::Cell && block.id == table_id) return block.cells.at(0).at(0);
        }
        return "(no note)";
    }
    // Whether the note has the Heading 1 format.
    bool heading_in(const model::Workspace& held) const {
        const Session session(held);
        const auto* page = session.page(page_id);
        const auto* note = page ? model::find_block(*page, note_id) : nullptr;
        return note && note->format->font_size == 26.0f && note->format->bold;
    }
    std::string stored(Edited edited) const {
        const auto held = stored_workspace(database);
        return held ? text_in(*held, edited) : "(no file)";
    }

    TempFolder folder;
    std::filesystem::path database;
    int files = 0;
    model::Workspace workspace = small_workspace();
    std::string page_id, note_id, table_id;
};

// Ctrl+Z and Ctrl+Shift+Z in a note, a title or a cell take back and bring back
// one step of typing each, committed or not: the edit stays open, the next keys
// reach the text as the writer typed it and the file holds what is shown. Once
// the edit has ended, the page's Undo and Redo walk what each commit stored, and
// never bring back text undone in the edit.
TEST_F(UndoInAnEdit, UndoAndRedoTakeBackTheTypingAndTheEditGoesOn) {
    const std::vector<UndoCase> cases{
        {"one step",
         {{Step::Keys, " alpha", "_ alpha"}, {Step::Pause, "", "_ alpha"}, {Step::Undo, "", "_"},
          {Step::Keys, " delta", "_ delta"}, {Step::Pause, "", "_ delta"}},
         {"_"},
         {"_ delta"}},
        {"two steps across commits",
         {{Step::Keys, " alpha", "_ alpha"}, {Step::Pause, "", "_ alpha"}, {Step::Keys, " beta", "_ alpha beta"},
          {Step::Pause, "", "_ alpha beta"}, {Step::Undo, "", "_ alpha"}, {Step::Keys, " gamma", "_ alpha gamma"},
          {Step::Pause, "", "_ alpha gamma"}, {Step::Undo, "", "_ alpha"}, {Step::Keys, " delta", "_ alpha delta"},
          {Step::Pause, "", "_ alpha delta"}},
         {"_ alpha", "_"},
         {"_ alpha", "_ alpha delta"}},
        {"undo then redo",
         {{Step::Keys, " alpha", "_ alpha"}, {Step::Pause, "", "_ alpha"}, {Step::Keys, " beta", "_ alpha beta"},
          {Step::Pause, "", "_ alpha beta"}, {Step::Undo, "", "_ alpha"}, {Step::Undo, "", "_"},
          {Step::Redo, "", "_ alpha"}, {Step::Redo, "", "_ alpha beta"}, {Step::Keys, " delta", "_ alpha beta delta"},
          {Step::Pause, "", "_ alpha beta delta"}},
         {"_ alpha beta", "_ alpha", "_"},
         {"_ alpha", "_ alpha beta", "_ alpha beta delta"}},
        {"undo then type then undo",
         {{Step::Keys, " alpha", "_ alpha"}, {Step::Pause, "", "_ alpha"}, {Step::Keys, " beta", "_ alpha beta"},
          {Step::Pause, "", "_ alpha beta"}, {Step::Undo, "", "_ alpha"}, {Step::Keys, " gamma", "_ alpha gamma"},
          {Step::Undo, "", "_ alpha"}, {Step::Redo, "", "_ alpha gamma"}, {Step::Pause, "", "_ alpha gamma"}},
         {"_ alpha", "_"},
         {"_ alpha", "_ alpha gamma"}},
        // Typing within a second is one step, though the text was committed between.
        {"one step over two commits",
         {{Step::Keys, " al", "_ al"}, {Step::ShortPause, "", "_ al"}, {Step::Keys, "pha", "_ alpha"},
          {Step::Pause, "", "_ alpha"}, {Step::Undo, "", "_"}, {Step::Keys, " delta", "_ delta"},
          {Step::Pause, "", "_ delta"}},
         {"_"},
         {"_ delta"}},
        // A Backspace is a step of its own, though no commit came between.
        {"two steps in one commit",
         {{Step::Keys, " alpha", "_ alpha"}, {Step::Backspace, "", "_ alph"}, {Step::Undo, "", "_ alpha"},
          {Step::Undo, "", "_"}, {Step::Redo, "", "_ alpha"}, {Step::Pause, "", "_ alpha"}},
         {"_"},
         {"_ alpha"}},
        // The text comes back as typed, its last space too, though a title is stored trimmed.
        {"words typed after an undo keep their space",
         {{Step::Keys, " alpha bravo ", "_ alpha bravo "}, {Step::Pause, "", "_ alpha bravo "},
          {Step::Keys, "charlie ", "_ alpha bravo charlie "}, {Step::Undo, "", "_ alpha bravo "},
          {Step::Keys, "delta", "_ alpha bravo delta"}, {Step::Pause, "", "_ alpha bravo delta"}},
         {"_ alpha bravo ", "_"},
         {"_ alpha bravo ", "_ alpha bravo delta"}},
        held_backspace("held Backspace, undone in the edit", true),
        held_backspace("held Backspace, undone after the edit", false),
        // The lines make the note taller and move the connector's end: still the
        // edit's own steps.
        {"lines in a note a connector ends at",
         {{Step::Enter, "", "_\n"}, {Step::Keys, "one", "_\none"}, {Step::Enter, "", "_\none\n"},
          {Step::Keys, "two", "_\none\ntwo"}, {Step::Enter, "", "_\none\ntwo\n"},
          {Step::Keys, "three", "_\none\ntwo\nthree"}, {Step::Pause, "", "_\none\ntwo\nthree"},
          {Step::Undo, "", "_\none\ntwo\n"}, {Step::Undo, "", "_\none\ntwo"}, {Step::Keys, " word", "_\none\ntwo word"},
          {Step::Pause, "", "_\none\ntwo word"}},
         {"_\none\ntwo", "_"},
         {"_\none\ntwo", "_\none\ntwo word"},
         true},
        // Undo puts back the selection the step found, though the caret moved since;
        // Redo the one it left.
        {"bold on a selection",
         {{Step::Keys, " alpha", "_ alpha"}, {Step::Pause, "", "_ alpha"},
          {Step::SelectWord, "", "_ alpha", std::pair<std::size_t, std::size_t>{4, 9}},
          {Step::Bold, "", "_ alpha", std::pair<std::size_t, std::size_t>{4, 9}},
          {Step::End, "", "_ alpha", std::pair<std::size_t, std::size_t>{9, 9}},
          {Step::Undo, "", "_ alpha", std::pair<std::size_t, std::size_t>{4, 9}},
          {Step::Redo, "", "_ alpha", std::pair<std::size_t, std::size_t>{4, 9}},
          {Step::Undo, "", "_ alpha", std::pair<std::size_t, std::size_t>{4, 9}},
          {Step::Undo, "", "_", std::pair<std::size_t, std::size_t>{3, 3}}},
         {"_"},
         {"_"},
         true},
        long_edit("more steps than the page's history keeps", 104),
        // Undo goes past the edit's steps into the entry an earlier edit of the
        // note left, and Redo comes back the same way, the typing included.
        {"undo past the edit's steps and redo",
         {{Step::Keys, "one", "_one"}, {Step::Pause, "", "_one"}, {Step::Reopen, "", "_one"},
          {Step::Keys, " two", "_one two"}, {Step::Pause, "", "_one two"}, {Step::Undo, "", "_one"},
          {Step::Undo, "", "_"}, {Step::Redo, "", "_one"}, {Step::Redo, "", "_one two"}},
         {"_one", "_"},
         {"_one", "_one two"}},
        // A paragraph command with the caret only changes the note's format:
        // Redo brings the format back, and Undo takes it again.
        {"a whole-note format",
         {{Step::Keys, " alpha", "_ alpha"}, {Step::Pause, "", "_ alpha"},
          {Step::Heading, "", "_ alpha", {}, true}, {Step::Undo, "", "_ alpha", {}, false},
          {Step::Redo, "", "_ alpha", {}, true}, {Step::Undo, "", "_ alpha", {}, false},
          {Step::Undo, "", "_", {}, false}, {Step::Redo, "", "_ alpha", {}, false},
          {Step::Redo, "", "_ alpha", {}, true}},
         {"_ alpha", "_"},
         {"_ alpha", "_ alpha"},
         true},
    };
    for (const Edited edited : {Edited::Note, Edited::Title, Edited::Cell}) {
        const std::string start = start_of(edited);
        const auto with_start = [&start](std::string text) {
            if (text.starts_with('_')) text.replace(0, 1, start);
            return text;
        };
        for (const UndoCase& c : cases) {
            if (c.note_only && edited != Edited::Note) continue;
            SCOPED_TRACE(std::string(c.name) + (edited == Edited::Note    ? ", note"
                                                : edited == Edited::Title ? ", title"
                                                                          : ", cell"));
            database = folder.path() / ("case-" + std::to_string(++files) + ".db");
            store_workspace(database, workspace);
            EditWindow app(database);
            Workbench& workbench = *app.workbench;
            begin(workbench, edited);
            ASSERT_TRUE(workbench.typing.editing);
            QWidget* editor = QApplication::focusWidget();
            ASSERT_TRUE(editor);
            for (const Step& step : c.steps) {
                switch (step.kind) {
                    case Step::Keys:
                        keys_to_focus(step.keys.c_str());
                        break;
                    case Step::Enter:
                        key_to_focus(Qt::Key_Return);
                        break;
                    case Step::SelectWord:
                        key_to_focus(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
                        break;
                    case Step::Bold:
                        key_to_focus(Qt::Key_B, Qt::ControlModifier);
                        break;
                    case Step::Heading:
                        workbench.run(workbench::Cmd::Heading1);
                        break;
                    case Step::Reopen:
                        key_to_focus(Qt::Key_Escape);
                        ASSERT_FALSE(workbench.typing.editing);
                        begin(workbench, edited);
                        break;
                    case Step::End:
                        key_to_focus(Qt::Key_End);
                        break;
                    case Step::Pause:
                        app.platform.clock.advance(1500ms);
                        break;
                    case Step::ShortPause:
                        app.platform.clock.advance(600ms);
                        break;
                    case Step::Backspace:
                        key_to_focus(Qt::Key_Backspace);
                        break;
                    case Step::Undo:
                        key_to_focus(Qt::Key_Z, Qt::ControlModifier);
                        break;
                    case Step::Redo:
                        key_to_focus(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                        break;
                }
                const std::string shown = with_start(step.shown);
                ASSERT_TRUE(workbench.typing.editing) << "the edit ended";
                EXPECT_EQ(QApplication::focusWidget(), editor);
                EXPECT_EQ(workbench.typing.editor->text(), shown);
                if (step.selected) {
                    EXPECT_EQ(workbench.typing.editor->selection_utf16(), *step.selected);
                }
                if (step.heading) {
                    EXPECT_EQ(heading_in(workbench.workspace()), *step.heading);
                    app.platform.clock.advance(2s);
                    const auto held = stored_workspace(database);
                    EXPECT_EQ(held && heading_in(*held), *step.heading);
                }
                if (step.kind == Step::Undo || step.kind == Step::Redo || step.kind == Step::Pause) {
                    if (step.kind != Step::Pause) app.platform.clock.advance(2s);
                    // A title is stored as it is cleaned, and the editor keeps it as typed.
                    EXPECT_EQ(stored(edited), edited == Edited::Title ? limits::clean_title(shown) : shown);
                }
            }

            key_to_focus(Qt::Key_Escape);
            ASSERT_FALSE(workbench.typing.editing);
            const auto walk = [&](Qt::KeyboardModifiers keys, const std::vector<std::string>& texts) {
                const auto as_stored = [&](const std::string& text) {
                    return edited == Edited::Title ? limits::clean_title(with_start(text)) : with_start(text);
                };
                for (const std::string& expected : texts) {
                    key_to_focus(Qt::Key_Z, keys);
                    app.platform.clock.advance(2s);
                    EXPECT_EQ(text_in(workbench.workspace(), edited), as_stored(expected));
                    EXPECT_EQ(stored(edited), as_stored(expected));
                }
                // Nothing beyond: the steps taken back in the edit are gone for good.
                key_to_focus(Qt::Key_Z, keys);
                EXPECT_EQ(text_in(workbench.workspace(), edited), as_stored(texts.back()));
            };
            walk(Qt::ControlModifier, c.undone);
            walk(Qt::ControlModifier | Qt::ShiftModifier, c.redone);
        }
    }
}

// Undo in an edit walks on past the edit's steps into another text's entry (a
// cell of the same page): that Undo ends the edit, and Redo comes back the same
// way, every step of the edit included: the typing, the bold and the file.
TEST_F(UndoInAnEdit, AnUndoThatEndsTheEditComesBackByRedo) {
    database = folder.path() / "walk-on.db";
    store_workspace(database, workspace);
    EditWindow app(database);
    Workbench& workbench = *app.workbench;
    const auto note_in = [&](const model::Workspace& held) {
        const Session session(held);
        const auto* page = session.page(page_id);
        const auto* note = page ? model::find_block(*page, note_id) : nullptr;
        return note ? std::make_pair(note->text, note->marks)
                    : std::make_pair(std::string("(no note)"), std::vector<model::TextMark>{});
    };

    begin(workbench, Edited::Cell);
    keys_to_focus(" c1");
    app.platform.clock.advance(1500ms);
    key_to_focus(Qt::Key_Escape);
    begin(workbench, Edited::Note);
    keys_to_focus(" one");
    app.platform.clock.advance(1500ms);
    key_to_focus(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    key_to_focus(Qt::Key_B, Qt::ControlModifier);
    key_to_focus(Qt::Key_End);
    keys_to_focus(" two");
    app.platform.clock.advance(1500ms);
    ASSERT_TRUE(workbench.typing.editing);
    const auto written = note_in(workbench.workspace());
    ASSERT_EQ(written.first, "log one two");
    ASSERT_FALSE(written.second.empty());

    int undos = 0;
    while (text_in(workbench.workspace(), Edited::Cell) != "a" && undos < 10) {
        key_to_focus(Qt::Key_Z, Qt::ControlModifier);
        ++undos;
    }
    EXPECT_EQ(undos, 4);
    EXPECT_FALSE(workbench.typing.editing);
    EXPECT_EQ(note_in(workbench.workspace()).first, "log");

    for (int i = 0; i < undos; ++i) key_to_focus(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(text_in(workbench.workspace(), Edited::Cell), "a c1");
    EXPECT_EQ(note_in(workbench.workspace()), written);
    app.platform.clock.advance(2s);
    const auto held = stored_workspace(database);
    ASSERT_TRUE(held);
    EXPECT_EQ(note_in(*held), written);
    EXPECT_EQ(text_in(*held, Edited::Cell), "a c1");
}

// A paste longer than a text may hold: a note over 2 MiB, a cell over 100,000
// characters. The commit refuses it, and the edit stays open on it.
struct RefusedPaste {
    Edited edited;
    std::size_t units;  // of the edited text once pasted into
    const char* refusal;
};
const RefusedPaste kRefusedPastes[] = {
    {Edited::Note, 2'097'153, "Text exceeds the 2 MiB container limit."},
    {Edited::Cell, 100'001, "A table cell exceeds 100,000 characters."},
};

// Lines of text that make `before` `units` long.
std::string paste_to_length(const std::string& before, std::size_t units) {
    std::string pasted;
    pasted.reserve(units);
    while (before.size() + pasted.size() < units) pasted += (pasted.size() % 61 == 60) ? '\n' : 'p';
    return pasted;
}

// The edit's commit refused the paste: Undo takes the paste back inside the edit,
// without a commit first, the text last stored shows again and the refusal
// leaves the status; Redo brings the paste back, refused again. Past the paste,
// Undo walks on through the edit's steps as ever.
TEST_F(UndoInAnEdit, APasteTheCommitRefusedIsTakenBackInTheEdit) {
    for (const RefusedPaste& c : kRefusedPastes) {
        SCOPED_TRACE(c.edited == Edited::Note ? "note" : "cell");
        database = folder.path() / ("refused-" + std::to_string(++files) + ".db");
        store_workspace(database, workspace);
        EditWindow app(database);
        Workbench& workbench = *app.workbench;
        workbench.typing.editor->set_clipboard(app.platform.clipboard);
        begin(workbench, c.edited);
        QWidget* editor = QApplication::focusWidget();
        keys_to_focus(" abc");
        app.platform.clock.advance(1500ms);
        const std::string typed = start_of(c.edited) + " abc";
        ASSERT_EQ(stored(c.edited), typed);
        const std::string pasted = typed + paste_to_length(typed, c.units);
        app.platform.clipboard.contents = pasted.substr(typed.size());
        key_to_focus(Qt::Key_V, Qt::ControlModifier);
        app.platform.clock.advance(3s);
        ASSERT_TRUE(workbench.typing.editor->text() == pasted);
        ASSERT_EQ(workbench.saving.status, c.refusal);
        const std::size_t prompts = app.platform.prompter.count();

        key_to_focus(Qt::Key_Z, Qt::ControlModifier);
        app.platform.clock.advance(2s);
        ASSERT_TRUE(workbench.typing.editing);
        EXPECT_EQ(QApplication::focusWidget(), editor);
        EXPECT_EQ(workbench.typing.editor->text(), typed);
        EXPECT_NE(workbench.saving.status, c.refusal);
        EXPECT_EQ(stored(c.edited), typed);

        key_to_focus(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        app.platform.clock.advance(2s);
        EXPECT_TRUE(workbench.typing.editor->text() == pasted) << workbench.typing.editor->text().size();
        EXPECT_EQ(workbench.saving.status, c.refusal);
        EXPECT_EQ(stored(c.edited), typed);

        key_to_focus(Qt::Key_Z, Qt::ControlModifier);
        key_to_focus(Qt::Key_Z, Qt::ControlModifier);
        app.platform.clock.advance(2s);
        ASSERT_TRUE(workbench.typing.editing);
        EXPECT_EQ(workbench.typing.editor->text(), start_of(c.edited));
        EXPECT_EQ(stored(c.edited), start_of(c.edited));
        EXPECT_EQ(app.platform.prompter.count(), prompts) << app.platform.prompter.last().detail;
    }
}

// While the commit refuses the edited text, nothing but the edit can mend it:
// Escape leaves the keys in the edit, a press on the paper takes none, and a
// double-click on the note or the cell edited, or asking for its edit again
// while the keys are elsewhere, gives them back. There Ctrl+A and Backspace
// empty the text, and the next commit stores it.
TEST_F(UndoInAnEdit, AnEditWhoseCommitIsRefusedKeepsTheKeys) {
    enum class Then { Escape, PaperThenDoubleClick, AskedForAgain };
    for (const RefusedPaste& c : kRefusedPastes) {
        for (const Then then : {Then::Escape, Then::PaperThenDoubleClick, Then::AskedForAgain}) {
            SCOPED_TRACE(std::string(c.edited == Edited::Note ? "note, " : "cell, ") +
                         (then == Then::Escape                 ? "Escape"
                          : then == Then::PaperThenDoubleClick ? "a press on the paper, then a double-click"
                                                               : "asked for again"));
            database = folder.path() / ("kept-" + std::to_string(++files) + ".db");
            store_workspace(database, workspace);
            EditWindow app(database);
            // Room for paper beside the note and the table.
            app.window.resize(1200, 800);
            QApplication::processEvents();
            Workbench& workbench = *app.workbench;
            workbench.typing.editor->set_clipboard(app.platform.clipboard);
            begin(workbench, c.edited);
            QWidget* editor = QApplication::focusWidget();
            app.platform.clipboard.contents = paste_to_length(start_of(c.edited), c.units);
            key_to_focus(Qt::Key_V, Qt::ControlModifier);
            app.platform.clock.advance(3s);
            ASSERT_EQ(workbench.saving.status, c.refusal);

            QWindow* handle = app.window.windowHandle();
            QWidget* page_view = app.window.findChild<QWidget*>("surface");
            ASSERT_TRUE(page_view);
            switch (then) {
                case Then::Escape:
                    key_to_focus(Qt::Key_Escape);
                    break;
                case Then::PaperThenDoubleClick: {
                    // Paper beside the note and the table, where no note is.
                    const QPoint paper =
                        page_view->mapTo(&app.window, QPoint(page_view->width() - 40, page_view->height() / 2));
                    QWidget* under = app.window.childAt(paper);
                    ASSERT_TRUE(under == page_view || (page_view->isAncestorOf(under) &&
                                                       !app.window.findChild<QWidget*>("editor-overlay")->isAncestorOf(under)));
                    const surface::Point on_page = workbench.surface.to_page({float(paper.x()), float(paper.y())});
                    ASSERT_FALSE(workbench.hit(on_page));
                    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, paper);
                    QApplication::processEvents();
                    EXPECT_EQ(QApplication::focusWidget(), editor) << "the press took the keys";
                    // The edited note or cell where the page shows it, in its editor's box.
                    QWidget* box = app.window.findChild<QWidget*>("editor-overlay");
                    const QRect shown = QRect(box->mapTo(page_view, QPoint(0, 0)), box->size()) & page_view->rect();
                    ASSERT_FALSE(shown.isEmpty()) << "the edited text is out of view";
                    QTest::mouseDClick(handle, Qt::LeftButton, Qt::NoModifier, page_view->mapTo(&app.window, shown.center()));
                    break;
                }
                case Then::AskedForAgain:
                    app.window.root()->setFocus();
                    if (c.edited == Edited::Note) {
                        workbench.begin_edit(note_id);
                    } else {
                        workbench.begin_edit_cell(table_id, 0, 0);
                    }
                    break;
            }
            QApplication::processEvents();
            ASSERT_TRUE(workbench.typing.editing);
            EXPECT_EQ(QApplication::focusWidget(), editor);
            key_to_focus(Qt::Key_A, Qt::ControlModifier);
            key_to_focus(Qt::Key_Backspace);
            EXPECT_EQ(workbench.typing.editor->text(), "");
            app.platform.clock.advance(2s);
            EXPECT_EQ(stored(c.edited), "");
            EXPECT_NE(workbench.saving.status, c.refusal);
        }
    }
}

// An edit that ends having taken back what it did not bring back is a change
// of its own: as any new change does, it empties the redo list, the entries
// made before the edit included (a page renamed and taken back), whether it
// ends by Escape or moves on to the next cell. An Undo that walks out of the
// edit keeps its Redo: Redo comes back along the same way, exactly.
TEST_F(UndoInAnEdit, AnEditThatTookBackEmptiesTheRedoList) {
    enum class Act { Begin, Type, Pause, Escape, NextCell, Rename, RenameOther, Undo, Redo };
    struct Step {
        Act act;
        const char* shown;  // the edited text after the step ("_": as it began)
        const char* title;  // the page's title
        const char* other;  // the other page's title ("": as it began)
    };
    struct Case {
        const char* name;
        Edited edited;
        std::vector<Step> steps;
    };
    const auto taken_back_then = [](Act ending) {
        std::vector<Step> steps{{Act::Begin, "_", "Plan", ""},     {Act::Type, "_ one", "Plan", ""},
                                {Act::Pause, "_ one", "Plan", ""}, {Act::Escape, "_ one", "Plan", ""},
                                {Act::Rename, "_ one", "Renamed", ""}, {Act::Undo, "_ one", "Plan", ""},
                                {Act::Begin, "_ one", "Plan", ""}, {Act::Undo, "_", "Plan", ""}};
        if (ending == Act::NextCell) steps.push_back({Act::NextCell, "_", "Plan", ""});
        steps.push_back({Act::Escape, "_", "Plan", ""});
        // Nothing to redo: neither the text taken back nor the rename made on it.
        steps.push_back({Act::Redo, "_", "Plan", ""});
        return steps;
    };
    const std::vector<Case> cases{
        {"a note's edit, ended by Escape", Edited::Note, taken_back_then(Act::Escape)},
        {"a cell's edit, ended by Escape", Edited::Cell, taken_back_then(Act::Escape)},
        {"a cell's edit, moved on to the next cell", Edited::Cell, taken_back_then(Act::NextCell)},
        {"another page's entry before the edit, walked out to and back",
         Edited::Note,
         {{Act::RenameOther, "_", "Plan", "Second"},
          {Act::Begin, "_", "Plan", "Second"},
          {Act::Type, "_ one", "Plan", "Second"},
          {Act::Pause, "_ one", "Plan", "Second"},
          {Act::Undo, "_", "Plan", "Second"},
          {Act::Undo, "_", "Plan", ""},
          {Act::Redo, "_", "Plan", "Second"},
          {Act::Redo, "_ one", "Plan", "Second"},
          {Act::Redo, "_ one", "Plan", "Second"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        database = folder.path() / ("redo-" + std::to_string(++files) + ".db");
        store_workspace(database, workspace);
        EditWindow app(database);
        Workbench& workbench = *app.workbench;
        std::string other_page;
        for (const auto& page : workbench.workspace().notebooks.at(0).sections.at(0).pages)
            if (other_page.empty() && page->id != page_id) other_page = page->id;
        ASSERT_FALSE(other_page.empty());
        const std::string other_title = workbench.session.page(other_page)->title;
        const auto with_start = [&](std::string text) {
            if (text.starts_with('_')) text.replace(0, 1, start_of(c.edited));
            return text;
        };
        const auto title_of = [](const model::Workspace& held, const std::string& id) {
            const auto* page = Session(held).page(id);
            return page ? page->title : std::string("(no page)");
        };
        int n = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++n));
            switch (step.act) {
                case Act::Begin:
                    begin(workbench, c.edited);
                    ASSERT_TRUE(workbench.typing.editing);
                    break;
                case Act::Type:
                    keys_to_focus(" one");
                    break;
                case Act::Pause:
                    app.platform.clock.advance(1500ms);
                    break;
                case Act::Escape:
                    key_to_focus(Qt::Key_Escape);
                    ASSERT_FALSE(workbench.typing.editing);
                    break;
                case Act::NextCell:
                    key_to_focus(Qt::Key_Tab);
                    ASSERT_TRUE(workbench.typing.editing);
                    break;
                case Act::Rename:
                    rename(workbench, page_id, "Renamed");
                    break;
                case Act::RenameOther:
                    rename(workbench, other_page, "Second");
                    break;
                case Act::Undo:
                    key_to_focus(Qt::Key_Z, Qt::ControlModifier);
                    break;
                case Act::Redo:
                    key_to_focus(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                    break;
            }
            QApplication::processEvents();
            const std::string other = *step.other ? step.other : other_title;
            if (step.act == Act::Type) {
                EXPECT_EQ(workbench.typing.editor->text(), with_start(step.shown));
                continue;
            }
            EXPECT_EQ(text_in(workbench.workspace(), c.edited), with_start(step.shown));
            EXPECT_EQ(title_of(workbench.workspace(), page_id), step.title);
            EXPECT_EQ(title_of(workbench.workspace(), other_page), other);
            if (step.act == Act::Undo || step.act == Act::Redo) {
                app.platform.clock.advance(2s);
                const auto held = stored_workspace(database);
                ASSERT_TRUE(held);
                EXPECT_EQ(text_in(*held, c.edited), with_start(step.shown));
                EXPECT_EQ(title_of(*held, page_id), step.title);
                EXPECT_EQ(title_of(*held, other_page), other);
            }
        }
    }
}

// --- A walk of Undo and Redo in and after edits, against a model ------------------------

// The edited note as the walk sees it: the text (as its hash and size, so that
// a 1 MB note costs the model little), the marks, the note's format and the
// selection.
struct NoteState {
    std::size_t hash = 0;
    std::size_t size = 0;
    std::vector<editor::Mark> marks;
    model::TextFormat format;
    std::pair<std::size_t, std::size_t> selection;

    bool same_content(const NoteState& other) const {
        return hash == other.hash && size == other.size && marks == other.marks && format == other.format;
    }
};

// A plain model of the history: the note's states in order and the one shown.
// Undo and Redo inside an edit move by one state; the page's Undo goes back to
// the nearest state an entry keeps (one entry per commit of a change), its Redo
// forward by one. The entries below the shown state are at most 100 and weigh
// at most 64 MiB, the oldest leaving first.
class HistoryModel {
public:
    using Selection = std::pair<std::size_t, std::size_t>;
    struct State {
        NoteState note;
        std::uint64_t weight = 0;  // the page's, as it was stored in this state
        bool kept = false;         // an entry keeps it
        Selection found;           // what Undo back to it selects: what the next change found
        Selection left;            // what Redo to it selects: what its own change left
    };

    explicit HistoryModel(NoteState start, std::uint64_t weight) {
        states_.push_back({std::move(start), weight, false, {}, {}});
    }
    // The selection the last Undo (Redo) in the edit should have put back.
    Selection undone_selection() const { return states_[cursor_].found; }
    Selection redone_selection() const { return states_[cursor_].left; }

    const State& shown() const { return states_[cursor_]; }
    bool at_newest() const { return cursor_ + 1 == states_.size(); }

    // A change: a new state after the shown one, whose Undo puts back the shown
    // state with the selection the change found.
    void change(std::pair<std::size_t, std::size_t> found, NoteState after) {
        states_[cursor_].found = found;
        // The entry that kept the shown state waits on the redo list, and goes
        // with it; the next commit records it again.
        states_[cursor_].kept = false;
        states_.resize(cursor_ + 1);
        const Selection left = after.selection;
        states_.push_back({std::move(after), 0, false, {}, left});
        reached_ = ceiling_ = ++cursor_;
        floor_ = std::max(floor_, cursor_ > kEditorSteps ? cursor_ - kEditorSteps : 0);
    }
    // Typing that goes on in the step of the shown state.
    void extend(NoteState after) {
        states_[cursor_].left = after.selection;
        states_[cursor_].note = std::move(after);
    }

    // The page stores the shown state; a change since the state stored last is
    // an entry keeping that one.
    void commit(std::uint64_t weight) {
        if (!states_[cursor_].note.same_content(states_[stored_].note)) {
            states_[stored_].kept = true;
            trim();
        }
        stored_ = cursor_;
        if (weight != 0) states_[cursor_].weight = weight;  // 0: not seen yet
    }
    // A command on the note: its entry keeps the shown state (committed just before).
    // `ended`: the command changed nothing and the edit's steps end there (a
    // command refused keeps them).
    void command(std::pair<std::size_t, std::size_t> found, NoteState after, std::uint64_t weight, bool ended) {
        if (after.same_content(states_[cursor_].note)) {
            if (ended) floor_ = ceiling_ = cursor_;
            return;
        }
        change(found, std::move(after));
        states_[cursor_ - 1].kept = true;
        trim();
        stored_ = cursor_;
        states_[cursor_].weight = weight;
    }

    void begin_edit() { floor_ = ceiling_ = reached_ = cursor_; }

    // Undo in the edit: one step while the edit has one; past them, the page's
    // entry, which its Redo walks back across with the selection it left.
    enum class Undone { Nothing, Step, Entry };
    bool can_undo_in_edit() const {
        if (cursor_ > floor_) return true;
        for (std::size_t i = 0; i < cursor_; ++i)
            if (states_[i].kept) return true;
        return false;
    }
    Undone undo_in_edit(std::pair<std::size_t, std::size_t> live) {
        if (cursor_ > floor_) {
            --cursor_;
            stored_ = cursor_;
            return Undone::Step;
        }
        states_[cursor_].left = live;
        if (!page_undo()) return Undone::Nothing;
        floor_ = cursor_;
        return Undone::Entry;
    }
    bool page_undo() {
        std::size_t k = cursor_;
        while (k > 0 && !states_[k - 1].kept) --k;
        if (k == 0) return false;
        --k;
        states_.erase(states_.begin() + std::ptrdiff_t(k + 1), states_.begin() + std::ptrdiff_t(cursor_));
        ceiling_ = ceiling_ >= cursor_ ? ceiling_ - (cursor_ - k - 1) : k;
        reached_ = reached_ >= cursor_ ? reached_ - (cursor_ - k - 1) : k;
        cursor_ = k;
        stored_ = k;
        return true;
    }
    // Redo: one state forward; a step of the edit's own puts back the selection
    // its change left, an entry of the page's the caret where the text changed.
    Undone redo(std::pair<std::size_t, std::size_t> live = {}) {
        if (at_newest()) return Undone::Nothing;
        const bool own = cursor_ < ceiling_;
        if (!own) {
            // The page's entry: its redo records one keeping the shown state.
            states_[cursor_].found = live;
            states_[cursor_].kept = true;
        }
        ++cursor_;
        ceiling_ = std::max(ceiling_, cursor_);
        reached_ = std::max(reached_, cursor_);
        stored_ = cursor_;
        trim();
        return own ? Undone::Step : Undone::Entry;
    }
    // The end of an edit: one that took back what it did not bring back is a
    // change of its own, and every state past the shown one goes for good.
    void end_edit() {
        if (reached_ > cursor_) {
            // The entry that kept the shown state waited on the redo list with them.
            states_[cursor_].kept = false;
            states_.resize(cursor_ + 1);
        }
        floor_ = ceiling_ = reached_ = cursor_;
    }
    // The page's Undo and Redo outside an edit.
    void page_moved() { floor_ = ceiling_ = reached_ = cursor_; }
    // What the page weighs once it holds the shown state.
    void stored_weight(std::uint64_t weight) { states_[stored_].weight = weight; }
    // Past the edit's steps the caret goes where the text changed; a Redo
    // (Undo) back across puts it there again.
    void crossed(Selection caret, bool back) {
        if (back) {
            states_[cursor_].found = caret;
        } else {
            states_[cursor_].left = caret;
        }
    }

    std::string sizes() const {
        std::string out;
        for (std::size_t i = 0; i < states_.size(); ++i)
            out += (i == cursor_ ? "[" : "") + std::to_string(states_[i].note.size) + (states_[i].kept ? "k" : "") +
                   (i == cursor_ ? "]" : "") + " ";
        return out;
    }
    std::string weights() const {
        std::string out;
        for (std::size_t i = 0; i < cursor_; ++i)
            if (states_[i].kept) out += std::to_string(states_[i].weight) + " ";
        return out;
    }
    std::size_t entries() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i < cursor_; ++i) n += states_[i].kept;
        return n;
    }

private:
    static constexpr std::size_t kEditorSteps = 200;

    void trim() {
        std::vector<std::size_t> kept;
        std::uint64_t weight = 0;
        for (std::size_t i = 0; i < cursor_; ++i) {
            if (!states_[i].kept) continue;
            kept.push_back(i);
            weight += states_[i].weight;
        }
        std::size_t oldest = 0;
        while (kept.size() - oldest >= 2 &&
               (kept.size() - oldest > session::max_undo_entries || weight > session::max_undo_weight)) {
            states_[kept[oldest]].kept = false;
            weight -= states_[kept[oldest]].weight;
            ++oldest;
        }
    }

    std::vector<State> states_;
    std::size_t cursor_ = 0;
    std::size_t floor_ = 0;    // the oldest state the edit's own steps reach
    std::size_t ceiling_ = 0;  // the newest
    std::size_t reached_ = 0;  // the newest state shown since the edit began
    std::size_t stored_ = 0;  // the state the page holds
};

class UndoWalk : public UndoInAnEdit {
protected:
    enum class Act { Type, Pause, Backspaces, Bold, WholeNote, Undo, Redo, Escape, Open, PageUndo, PageRedo };

    NoteState observe(Workbench& workbench) const {
        const auto& block = *model::find_block(*workbench.session.page(page_id), note_id);
        NoteState state;
        if (workbench.typing.editing) {
            const auto& editor = *workbench.typing.editor;
            state.hash = std::hash<std::string>{}(editor.text());
            state.size = editor.text().size();
            state.marks = editor.marks();
            state.selection = editor.selection_utf16();
        } else {
            state.hash = std::hash<std::string>{}(block.text);
            state.size = block.text.size();
            state.marks = rich_text::byte_runs(block);
        }
        state.format = block.format;
        return state;
    }
    std::uint64_t weight(Workbench& workbench) const { return session::page_weight(*workbench.session.page(page_id)); }

    // One seeded walk on a note holding `text`; false after the first action the
    // model does not agree with.
    // The walk begins with `lead` words, each its own step and commit.
    bool walk(std::uint32_t seed, const std::string& text, int lead, int actions) {
        auto& page = workspace.notebooks.at(0).sections.at(0).pages.at(0).mut();
        model::find_block(page, note_id)->text = text;
        database = folder.path() / ("walk-" + std::to_string(++files) + ".db");
        store_workspace(database, workspace);
        EditWindow app(database);
        Workbench& workbench = *app.workbench;
        std::mt19937 random(seed);
        begin(workbench, Edited::Note);
        HistoryModel model(observe(workbench), weight(workbench));
        model.begin_edit();
        int word = 0;
        bool typing = false;  // the typing step is open: more words go into it
        std::string trace;
        const std::array<workbench::Cmd, 4> whole_note{workbench::Cmd::Heading1, workbench::Cmd::NormalText,
                                                       workbench::Cmd::AlignCenter, workbench::Cmd::GrowFont};
        for (int i = 0; i < 2 * lead + actions; ++i) {
            const bool editing = workbench.typing.editing.has_value();
            Act act;
            if (i < 2 * lead) {
                act = i % 2 ? Act::Pause : Act::Type;
            } else if (!editing) {
                const int r = int(random() % 10);
                act = r < 4 ? Act::PageUndo : r < 7 ? Act::PageRedo : Act::Open;
            } else {
                const int r = int(random() % 100);
                act = r < 30   ? Act::Type
                      : r < 50 ? Act::Pause
                      : r < 55 ? Act::Backspaces
                      : r < 59 ? Act::Bold
                      : r < 62 ? Act::WholeNote
                      : r < 80 ? Act::Undo
                      : r < 95 ? Act::Redo
                               : Act::Escape;
            }
            trace += " " + std::to_string(int(act));
            const auto live = [&] { return workbench.typing.editor->selection_utf16(); };
            std::optional<HistoryModel::Selection> expected_selection;
            switch (act) {
                case Act::Type: {
                    const auto found = live();
                    keys_to_focus((" w" + std::to_string(word++)).c_str());
                    if (typing) {
                        model.extend(observe(workbench));
                    } else {
                        model.change(found, observe(workbench));
                    }
                    typing = true;
                    break;
                }
                case Act::Pause:
                    app.platform.clock.advance(1100ms);
                    model.commit(weight(workbench));
                    typing = false;
                    break;
                case Act::Backspaces: {
                    const int n = 1 + int(random() % 3);
                    for (int b = 0; b < n && workbench.typing.editor->text().size() > 8; ++b) {
                        const auto found = live();
                        key_to_focus(Qt::Key_Backspace);
                        model.change(found, observe(workbench));
                    }
                    typing = false;
                    break;
                }
                case Act::Bold:
                case Act::WholeNote: {
                    if (act == Act::Bold) {
                        key_to_focus(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
                    } else {
                        key_to_focus(Qt::Key_End);
                    }
                    const auto found = live();
                    // The command stores the typing first, as the walk does here
                    // to see what the page weighs.
                    workbench.flush_text();
                    model.commit(weight(workbench));
                    if (act == Act::Bold) {
                        key_to_focus(Qt::Key_B, Qt::ControlModifier);
                    } else {
                        workbench.run(whole_note[random() % whole_note.size()]);
                    }
                    model.command(found, observe(workbench), weight(workbench),
                                  workbench.typing.editor->undo_size() == 0);
                    typing = false;
                    break;
                }
                case Act::Undo:
                case Act::Redo: {
                    // The typing is stored first.
                    // A key with something to take back (bring back) stores the
                    // typing first; one with nothing leaves the typing step open.
                    const auto found = live();
                    key_to_focus(Qt::Key_Z, act == Act::Undo ? Qt::ControlModifier
                                                             : Qt::ControlModifier | Qt::ShiftModifier);
                    // What that state weighs the page tells when it holds it again.
                    if (act == Act::Undo ? model.can_undo_in_edit() : !model.at_newest()) model.commit(0);
                    const auto moved = act == Act::Redo ? model.redo(found) : model.undo_in_edit(found);
                    if (moved == HistoryModel::Undone::Step) {
                        expected_selection = act == Act::Redo ? model.redone_selection() : model.undone_selection();
                    }
                    if (moved == HistoryModel::Undone::Entry) model.crossed(live(), act == Act::Undo);
                    // A key that moved nothing leaves the typing step open.
                    if (moved != HistoryModel::Undone::Nothing) typing = false;
                    break;
                }
                case Act::Escape:
                    workbench.flush_text();
                    model.commit(weight(workbench));
                    key_to_focus(Qt::Key_Escape);
                    model.end_edit();
                    typing = false;
                    break;
                case Act::Open:
                    begin(workbench, Edited::Note);
                    model.begin_edit();
                    break;
                case Act::PageUndo:
                    key_to_focus(Qt::Key_Z, Qt::ControlModifier);
                    model.page_undo();
                    model.page_moved();
                    break;
                case Act::PageRedo:
                    key_to_focus(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                    model.redo();
                    model.page_moved();
                    break;
            }
            if (act == Act::Undo || act == Act::Redo || act == Act::PageUndo || act == Act::PageRedo)
                model.stored_weight(weight(workbench));
            const NoteState is = observe(workbench);
            const NoteState& expected = model.shown().note;
            const bool same = is.same_content(expected) && (!expected_selection || is.selection == *expected_selection);
            const bool edit_open = act != Act::Escape && (editing || act == Act::Open);
            const std::size_t entries = workbench.session.undo_entries().size();

            if (!same || workbench.typing.editing.has_value() != edit_open || entries != model.entries()) {
                ADD_FAILURE() << "seed " << seed << ", action " << i << " of" << trace << ": the note has "
                              << is.size << " bytes, " << is.marks.size() << " marks, selection " << is.selection.first
                              << "-" << is.selection.second << ", " << entries << " entries; the model "
                              << expected.size << " bytes, " << expected.marks.size() << " marks, selection "
                              << (expected_selection ? std::to_string(expected_selection->first) + "-" +
                                                           std::to_string(expected_selection->second)
                                                     : std::string("any"))
                              << ", "
                              << model.entries() << " entries";
                if (std::getenv("PIMO_WALK_DETAIL")) {  // what each side holds, to see where they parted
                    for (const auto& e : workbench.session.undo_entries()) std::fprintf(stderr, "%llu ", (unsigned long long)e.weight);
                    std::fprintf(stderr, "\n%s\n", model.weights().c_str());
                    for (const auto& e : workbench.session.undo_entries()) {
                        const auto* kept = std::get_if<model::PageRef>(&e.state);
                        const auto* b = kept ? model::find_block(**kept, note_id) : nullptr;
                        std::fprintf(stderr, "%zu ", b ? b->text.size() : 0);
                    }
                    std::fprintf(stderr, "| redo ");
                    for (const auto& e : workbench.session.redo_entries()) {
                        const auto* kept = std::get_if<model::PageRef>(&e.state);
                        const auto* b = kept ? model::find_block(**kept, note_id) : nullptr;
                        std::fprintf(stderr, "%zu%s ", b ? b->text.size() : 0, e.joined ? "j" : "");
                    }
                    std::fprintf(stderr, "\n%s\n", model.sizes().c_str());
                }
                return false;
            }
        }
        // The file holds what is shown once the edit ends and the save ran.
        if (workbench.typing.editing) {
            workbench.flush_text();
            model.commit(weight(workbench));
            key_to_focus(Qt::Key_Escape);
        }
        app.platform.clock.advance(2s);
        const auto held = stored_workspace(database);
        if (!held) {
            ADD_FAILURE() << "seed " << seed << ": no file";
            return false;
        }
        const Session stored_session(*held);
        const auto* stored_page = stored_session.page(page_id);
        const auto* block = stored_page ? model::find_block(*stored_page, note_id) : nullptr;
        NoteState in_file;
        if (block) {
            in_file.hash = std::hash<std::string>{}(block->text);
            in_file.size = block->text.size();
            in_file.marks = rich_text::byte_runs(*block);
            in_file.format = block->format;
        }
        if (!in_file.same_content(model.shown().note)) {
            ADD_FAILURE() << "seed " << seed << ": the file holds " << in_file.size << " bytes, the model "
                          << model.shown().note.size;
            return false;
        }
        return true;
    }
};

// Seeded walks of typing, pauses, Backspaces, Bold, whole-note formats, Undo,
// Redo, leaving and opening the edit and the page's Undo and Redo after it,
// checked after every action against the model: on a small note, and on a
// 1 MB note whose entries pass the history's weight long before its count.
TEST_F(UndoWalk, EveryActionAgreesWithTheModel) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        if (!walk(seed, "log", seed % 3 == 0 ? 110 : 0, 300)) break;
    }
    std::string large;
    while (large.size() < 1024 * 1024) large += "A paragraph of the note that runs on long enough to wrap onto a line.\n";
    walk(101, large, 70, 200);
}

// --- Where the keys go when an edit ends ----------------------------------------------

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    key_to_focus(key, modifiers);
    QApplication::processEvents();
}

enum class Begin { Note, Cell, Title };

// The window as main() wires it, each case on a new file whose selected page
// holds a note "log" and a table whose cell in row 1, column 0 reads "c".
class KeysAfterAnEdit : public ::testing::Test {
protected:
    KeysAfterAnEdit() {
        const NoteAndTable made = note_and_table(workspace);
        note_id = made.note;
        table_id = made.table;
    }

    std::unique_ptr<EditWindow> open() {
        database = folder.path() / ("case-" + std::to_string(++files) + ".db");
        store_workspace(database, workspace);
        return std::make_unique<EditWindow>(database);
    }

    // Starts the edit with the keys in it, typing " milk" at the end.
    void begin(Workbench& workbench, Begin edited) {
        switch (edited) {
            case Begin::Note: workbench.begin_edit(note_id); break;
            case Begin::Cell: workbench.begin_edit_cell(table_id, 1, 0); break;
            case Begin::Title: workbench.begin_edit_title(); break;
        }
        QApplication::processEvents();
        ASSERT_TRUE(workbench.typing.editing);
        key_to_focus(Qt::Key_End);
        keys_to_focus(" milk");
    }

    static QWidget* surface(EditWindow& app) { return app.window.findChild<QWidget*>("surface"); }
    static QWidget* editor_view(EditWindow& app) {
        return app.window.findChild<QWidget*>("editor-overlay")->findChild<editor::EditorView*>();
    }
    static const model::NoteBlock* block(Workbench& workbench, const std::string& id) {
        return model::find_block(*workbench.session.selected_page(), id);
    }
    // How many notes of the page have the kind, text and cells of this one.
    static std::size_t copies(Workbench& workbench, const model::NoteBlock& note) {
        const auto& blocks = workbench.session.selected_page()->blocks;
        return std::size_t(std::count_if(blocks.begin(), blocks.end(), [&note](const model::NoteBlock& other) {
            return other.kind == note.kind && other.text == note.text && other.cells == note.cells;
        }));
    }
    // The shown ribbon tab's button for the command.
    static QWidget* ribbon_button(EditWindow& app, Cmd command) {
        const auto tabs = ribbon::tabs();
        const auto& groups = tabs.at(app.workbench->view_flags.ribbon_tab).groups;
        for (std::size_t g = 0; g < groups.size(); ++g)
            for (std::size_t i = 0; i < groups[g].items.size(); ++i)
                if (groups[g].items[i].command == command)
                    return app.window.findChild<QWidget*>(QString("ribbon-%1").arg(100 * g + i));
        return nullptr;
    }
    // A click as the window delivers it, at a point of one of its widgets.
    static void click_in_window(EditWindow& app, QWidget* widget, QPoint at, Qt::MouseButton button) {
        QWindow* handle = app.window.windowHandle();
        QTest::mouseClick(handle, button, Qt::NoModifier, handle->mapFromGlobal(widget->mapToGlobal(at)));
        QApplication::processEvents();
    }

    TempFolder folder;
    int files = 0;
    // The file of the window `open` made last.
    std::filesystem::path database;
    model::Workspace workspace = small_workspace();
    std::string note_id, table_id;
};

// Once a note's or a cell's edit has ended with Escape, or a note's with To Do
// Tag, the note stays selected and the keys act on it as after a click on it (on
// that cell): Delete and Backspace delete it, undoably, Ctrl+C and Ctrl+X copy
// and cut it, Enter edits it (the cell) again, and a second Escape deselects it.
TEST_F(KeysAfterAnEdit, TheKeysActOnTheNoteTheEditLeavesSelected) {
    struct End {
        const char* name;
        Begin edited;
        std::function<void(EditWindow&)> end;
    };
    const auto escape = [](EditWindow&) { press(Qt::Key_Escape); };
    const std::vector<End> ends{
        {"Escape in a note", Begin::Note, escape},
        {"To Do Tag", Begin::Note,
         [](EditWindow& app) {
             QWidget* button = ribbon_button(app, Cmd::ToggleToDo);
             ASSERT_TRUE(button);
             QTest::mouseClick(button, Qt::LeftButton);
             QApplication::processEvents();
         }},
        {"Escape in a cell", Begin::Cell, escape},
    };
    struct Then {
        const char* name;
        std::function<void(Workbench&, const model::NoteBlock& ended)> act;
    };
    const auto deletes = [](Qt::Key key) {
        return [key](Workbench& workbench, const model::NoteBlock& ended) {
            press(key);
            EXPECT_FALSE(block(workbench, ended.id));
            press(Qt::Key_Z, Qt::ControlModifier);
            ASSERT_TRUE(block(workbench, ended.id));
            EXPECT_EQ(*block(workbench, ended.id), ended);
        };
    };
    const std::vector<Then> thens{
        {"Delete", deletes(Qt::Key_Delete)},
        {"Backspace", deletes(Qt::Key_Backspace)},
        {"Ctrl+C then paste",
         [](Workbench& workbench, const model::NoteBlock& ended) {
             press(Qt::Key_C, Qt::ControlModifier);
             press(Qt::Key_V, Qt::ControlModifier);
             EXPECT_TRUE(block(workbench, ended.id));
             EXPECT_EQ(copies(workbench, ended), 2u);
         }},
        {"Ctrl+X then paste",
         [](Workbench& workbench, const model::NoteBlock& ended) {
             press(Qt::Key_X, Qt::ControlModifier);
             EXPECT_FALSE(block(workbench, ended.id));
             press(Qt::Key_V, Qt::ControlModifier);
             EXPECT_EQ(copies(workbench, ended), 1u);
         }},
        {"Enter",
         [](Workbench& workbench, const model::NoteBlock& ended) {
             press(Qt::Key_Return);
             ASSERT_TRUE(workbench.typing.editing);
             const bool table = ended.kind == model::BlockKind::Table;
             const surface::Target edited = table ? surface::Target{surface::Target::Cell{ended.id, 1, 0}}
                                                  : surface::Target{surface::Target::Note{ended.id}};
             EXPECT_EQ(workbench.typing.editing->target, edited);
             keys_to_focus("s");
             EXPECT_EQ(workbench.typing.editor->text(), table ? "c milks" : "log milks");
         }},
        {"Escape",
         [](Workbench& workbench, const model::NoteBlock& ended) {
             press(Qt::Key_Escape);
             EXPECT_FALSE(workbench.surface.selected);
             EXPECT_TRUE(block(workbench, ended.id));
         }},
    };
    for (const End& end : ends) {
        for (const Then& then : thens) {
            SCOPED_TRACE(std::string(end.name) + ", then " + then.name);
            const auto app = open();
            Workbench& workbench = *app->workbench;
            ASSERT_NO_FATAL_FAILURE(begin(workbench, end.edited));
            ASSERT_NO_FATAL_FAILURE(end.end(*app));
            ASSERT_FALSE(workbench.typing.editing);
            const std::string& id = end.edited == Begin::Cell ? table_id : note_id;
            EXPECT_EQ(workbench.surface.selected, id);
            EXPECT_EQ(QApplication::focusWidget(), surface(*app));
            ASSERT_TRUE(block(workbench, id));
            const model::NoteBlock ended = *block(workbench, id);
            then.act(workbench, ended);
            EXPECT_EQ(app->platform.prompter.count(), 0u) << app->platform.prompter.last().detail;
        }
    }
}

// After a title's edit the keys go to the window's root, as before; commands
// that end a note's edit and place the keys themselves still place them.
TEST_F(KeysAfterAnEdit, TheTitleAndCommandsThatPlaceTheKeysKeepTheirPlaces) {
    struct Case {
        const char* name;
        Begin edited;
        std::function<void()> end;
        std::function<QWidget*(EditWindow&)> keys;
        std::optional<surface::Target> editing;
    };
    const std::vector<Case> cases{
        {"Escape in a title", Begin::Title, [] { press(Qt::Key_Escape); },
         [](EditWindow& app) -> QWidget* { return app.window.root(); }, std::nullopt},
        {"Ctrl+F in a note", Begin::Note, [] { press(Qt::Key_F, Qt::ControlModifier); },
         [](EditWindow& app) { return app.window.findChild<QWidget*>("search-pane-field"); },
         surface::Target{surface::Target::Note{note_id}}},
        {"Ctrl+N in a note", Begin::Note, [] { press(Qt::Key_N, Qt::ControlModifier); }, editor_view,
         surface::Target{surface::Target::Title{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto app = open();
        Workbench& workbench = *app->workbench;
        ASSERT_NO_FATAL_FAILURE(begin(workbench, c.edited));
        c.end();
        EXPECT_EQ(QApplication::focusWidget(), c.keys(*app));
        EXPECT_EQ(workbench.typing.editing ? std::optional(workbench.typing.editing->target) : std::nullopt,
                  c.editing);
    }
}

// With a note's context menu open, Escape closes the menu and nothing else: the
// edit goes on and the next word lands in the note; a note only selected stays
// selected until a second Escape.
TEST_F(KeysAfterAnEdit, EscapeWithAContextMenuOpenClosesOnlyTheMenu) {
    const auto app = open();
    Workbench& workbench = *app->workbench;
    QWidget* menu = app->window.findChild<QWidget*>("context-menu");
    ASSERT_TRUE(menu);
    ASSERT_NO_FATAL_FAILURE(begin(workbench, Begin::Note));
    QWidget* note = QApplication::focusWidget();
    ASSERT_EQ(note, editor_view(*app));
    const QPoint middle = note->rect().center();
    const QPoint on_surface = note->mapTo(surface(*app), middle);

    click_in_window(*app, note, middle, Qt::RightButton);
    ASSERT_TRUE(workbench.overlays.menu);
    EXPECT_TRUE(menu->isVisible());
    press(Qt::Key_Escape);
    EXPECT_FALSE(workbench.overlays.menu);
    EXPECT_FALSE(menu->isVisible());
    ASSERT_TRUE(workbench.typing.editing);
    EXPECT_EQ(QApplication::focusWidget(), note);
    keys_to_focus(" after");
    EXPECT_EQ(workbench.typing.editor->text(), "log milk after");

    press(Qt::Key_Escape);
    ASSERT_FALSE(workbench.typing.editing);
    click_in_window(*app, surface(*app), on_surface, Qt::RightButton);
    ASSERT_TRUE(workbench.overlays.menu);
    EXPECT_EQ(workbench.surface.selected, note_id);
    press(Qt::Key_Escape);
    EXPECT_FALSE(workbench.overlays.menu);
    EXPECT_EQ(workbench.surface.selected, note_id);
    press(Qt::Key_Escape);
    EXPECT_FALSE(workbench.surface.selected);
    EXPECT_EQ(block(workbench, note_id)->text, "log milk after");
}


// --- Where the keys go back when a part that took them closes --------------------------

// What holds the keys before a part takes them: the note's edit with " milk"
// typed, the note left selected by that edit's end, or the search pane's field
// with "milk" typed over a selected note.
enum class Holder { Edit, SelectedNote, SearchField };

const char* name_of(Holder holder) {
    return holder == Holder::Edit ? "an edit" : holder == Holder::SelectedNote ? "a selected note" : "the search field";
}

// The palette, the search pane, the title bar's field and a prompt (New notebook,
// cancelled) each close without moving the writer elsewhere: the next key acts
// on what held the keys before, or, where the command that opened the part
// ended the edit, on the note that edit left selected.
TEST_F(KeysAfterAnEdit, WhatTakesTheKeysForAWhileGivesThemBackToWhatHeldThem) {
    const auto escape_in = [](Workbench& workbench, const char* opened) {
        ASSERT_TRUE(workbench.overlays.modal || workbench.view_flags.show_search ||
                    std::string_view(opened) == "title")
            << opened;
        press(Qt::Key_Escape);
    };
    struct Part {
        const char* name;
        std::function<void(EditWindow&)> open_and_close;
    };
    const std::vector<Part> parts{
        {"the palette",
         [&](EditWindow& app) {
             press(Qt::Key_P, Qt::ControlModifier);
             ASSERT_TRUE(app.workbench->overlays.modal);
             ASSERT_TRUE(app.workbench->overlays.modal->kind.get_if<dialogs::Kind::CommandPalette>());
             keys_to_focus("zoom");
             escape_in(*app.workbench, "palette");
         }},
        {"the search pane",
         [&](EditWindow& app) {
             press(Qt::Key_F, Qt::ControlModifier);
             ASSERT_EQ(QApplication::focusWidget(), app.window.findChild<QWidget*>("search-pane-field"));
             keys_to_focus("log");
             escape_in(*app.workbench, "search");
             EXPECT_FALSE(app.workbench->view_flags.show_search);
         }},
        {"the title bar's field",
         [&](EditWindow& app) {
             QWidget* field = app.window.findChild<QWidget*>("title-search-field");
             QTest::mouseClick(field, Qt::LeftButton);
             QApplication::processEvents();
             ASSERT_EQ(QApplication::focusWidget(), field);
             keys_to_focus("log");
             escape_in(*app.workbench, "title");
             EXPECT_FALSE(app.workbench->view_flags.show_search);
         }},
        {"a cancelled prompt",
         [&](EditWindow& app) {
             press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
             ASSERT_TRUE(app.workbench->overlays.modal);
             ASSERT_TRUE(app.workbench->overlays.modal->kind.get_if<dialogs::Kind::Prompt>());
             escape_in(*app.workbench, "prompt");
         }},
    };
    struct Case {
        const char* part;
        Holder from;
        Holder back_to;
    };
    const std::vector<Case> cases{
        {"the palette", Holder::Edit, Holder::Edit},
        {"the palette", Holder::SelectedNote, Holder::SelectedNote},
        {"the palette", Holder::SearchField, Holder::SearchField},
        {"the search pane", Holder::Edit, Holder::Edit},
        {"the search pane", Holder::SelectedNote, Holder::SelectedNote},
        {"the title bar's field", Holder::Edit, Holder::Edit},
        {"the title bar's field", Holder::SelectedNote, Holder::SelectedNote},
        // New notebook ends the edit: the keys go where its end leaves them.
        {"a cancelled prompt", Holder::Edit, Holder::SelectedNote},
        {"a cancelled prompt", Holder::SelectedNote, Holder::SelectedNote},
        {"a cancelled prompt", Holder::SearchField, Holder::SearchField},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " from " + name_of(c.from));
        const auto app = open();
        Workbench& workbench = *app->workbench;
        ASSERT_NO_FATAL_FAILURE(begin(workbench, Begin::Note));
        if (c.from != Holder::Edit) press(Qt::Key_Escape);
        if (c.from == Holder::SearchField) {
            press(Qt::Key_F, Qt::ControlModifier);
            keys_to_focus("milk");
        }
        const auto part = std::find_if(parts.begin(), parts.end(), [&](const Part& p) { return p.name == c.part; });
        ASSERT_NE(part, parts.end());
        ASSERT_NO_FATAL_FAILURE(part->open_and_close(*app));
        EXPECT_FALSE(workbench.overlays.modal);
        switch (c.back_to) {
            case Holder::Edit:
                ASSERT_TRUE(workbench.typing.editing);
                EXPECT_EQ(QApplication::focusWidget(), editor_view(*app));
                keys_to_focus(" after");
                EXPECT_EQ(workbench.typing.editor->text(), "log milk after");
                break;
            case Holder::SelectedNote:
                EXPECT_FALSE(workbench.typing.editing);
                EXPECT_EQ(workbench.surface.selected, note_id);
                EXPECT_EQ(QApplication::focusWidget(), surface(*app));
                press(Qt::Key_Delete);
                EXPECT_FALSE(block(workbench, note_id));
                break;
            case Holder::SearchField: {
                auto* field = app->window.findChild<editor::EditorView*>("search-pane-field");
                ASSERT_TRUE(workbench.view_flags.show_search);
                EXPECT_EQ(QApplication::focusWidget(), field);
                // The caret where it was: the next letter goes on after the text.
                keys_to_focus("s");
                EXPECT_EQ(field->editor()->text(), "milks");
                EXPECT_TRUE(block(workbench, note_id));
                break;
            }
        }
        EXPECT_EQ(app->platform.prompter.count(), 0u) << app->platform.prompter.last().detail;
    }
}

// While the File view covers the window no key acts on what it hides: the page,
// its notes and the page list stay as they are, in the window and in the file,
// and the view stays. One Escape closes it, and the keys go back to the note.
// The keys of New notebook and Open / Import close the view first, as its
// entries do: their prompt and panel show over the page, and once they are
// answered the keys are back with the note.
TEST_F(KeysAfterAnEdit, NoKeyActsOnWhatTheFileViewHides) {
    struct Keys {
        const char* name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        const char* typed = "";
        bool closes = false;
    };
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const std::vector<Keys> rows{
        {"Delete", {{Qt::Key_Delete, none}}},
        {"Backspace", {{Qt::Key_Backspace, none}}},
        {"Ctrl+X", {{Qt::Key_X, ctrl}}},
        {"Ctrl+C, Ctrl+V", {{Qt::Key_C, ctrl}, {Qt::Key_V, ctrl}}},
        {"Enter and typing", {{Qt::Key_Return, none}}, "words"},
        {"typing", {}, "words"},
        {"F6 and arrows", {{Qt::Key_F6, none}, {Qt::Key_Up, none}, {Qt::Key_Down, none}, {Qt::Key_Delete, none}}},
        {"Ctrl+Z, Ctrl+Shift+Z", {{Qt::Key_Z, ctrl}, {Qt::Key_Z, ctrl | Qt::ShiftModifier}}},
        {"Ctrl+N", {{Qt::Key_N, ctrl}}},
        {"Ctrl+B", {{Qt::Key_B, ctrl}}},
        {"Tab, Delete", {{Qt::Key_Tab, none}, {Qt::Key_Delete, none}}},
        {"Ctrl+Shift+N", {{Qt::Key_N, ctrl | Qt::ShiftModifier}}, "", true},
        {"Ctrl+O", {{Qt::Key_O, ctrl}}, "", true},
    };
    for (const Holder from : {Holder::Edit, Holder::SelectedNote}) {
        for (const Keys& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " after " + name_of(from));
            const auto app = open();
            Workbench& workbench = *app->workbench;
            ASSERT_NO_FATAL_FAILURE(begin(workbench, Begin::Note));
            if (from == Holder::SelectedNote) press(Qt::Key_Escape);
            QTest::mouseClick(app->window.findChild<QWidget*>("tab-file"), Qt::LeftButton);
            QApplication::processEvents();
            ASSERT_TRUE(workbench.view_flags.show_file_view);
            EXPECT_FALSE(workbench.typing.editing);
            app->platform.clock.advance(2s);
            const model::Workspace shown = workbench.workspace();
            const auto stored = stored_workspace(database);
            ASSERT_TRUE(stored);
            ASSERT_EQ(block(workbench, note_id)->text, "log milk");

            for (const auto& [key, modifiers] : row.keys) press(key, modifiers);
            if (*row.typed) keys_to_focus(row.typed);
            QApplication::processEvents();
            app->platform.clock.advance(2s);
            EXPECT_EQ(workbench.view_flags.show_file_view, !row.closes);
            if (row.closes) {
                // New notebook's prompt or the import panel, over the page.
                EXPECT_NE(workbench.overlays.modal.has_value(), !app->platform.panels.pending.empty());
                app->platform.panels.choose(std::nullopt);
            }
            EXPECT_FALSE(workbench.typing.editing);
            EXPECT_EQ(workbench.workspace().notebooks, shown.notebooks);
            EXPECT_EQ(workbench.session.selected_page_id(), shown.settings.selected_page_id);
            EXPECT_EQ(workbench.workspace().settings.zoom, shown.settings.zoom);
            const auto after = stored_workspace(database);
            ASSERT_TRUE(after);
            EXPECT_EQ(after->notebooks, stored->notebooks);

            if (workbench.view_flags.show_file_view || workbench.overlays.modal) press(Qt::Key_Escape);
            EXPECT_FALSE(workbench.view_flags.show_file_view);
            EXPECT_FALSE(workbench.overlays.modal);
            EXPECT_EQ(workbench.surface.selected, note_id);
            EXPECT_EQ(QApplication::focusWidget(), surface(*app));
            EXPECT_EQ(app->platform.prompter.count(), 0u) << app->platform.prompter.last().detail;
        }
    }
}

// The menu bar stays in reach over the File view. An item that would change what
// the view hides closes it first, so the change happens in sight: New notebook
// and Open / Import too, as the view's entries do; Save and Help leave it shown.
// An entry of the palette opened over the view closes it before it acts; a
// cancelled palette leaves the view as it was, with the keys.
TEST_F(KeysAfterAnEdit, AMenuItemThatActsOnWhatTheFileViewHidesClosesItFirst) {
    struct Case {
        const char* name;
        const char* action;
        bool closes;
        // What the user does next in the part the item opened, if anything.
        std::function<void(EditWindow&)> then = {};
    };
    const auto palette = [](Qt::Key key) {
        return [key](EditWindow& app) {
            ASSERT_TRUE(app.workbench->overlays.modal);
            EXPECT_TRUE(app.workbench->view_flags.show_file_view);
            keys_to_focus("Weekly");
            press(key);
        };
    };
    const std::vector<Case> cases{
        {"Undo", "pimo::Undo", true},
        {"Cut", "pimo::CutNote", true},
        {"Bold", "pimo::Bold", true},
        {"Zoom In", "pimo::ZoomIn", true},
        {"New Page", "pimo::NewPage", true},
        {"Save", "pimo::Save", false},
        {"New Notebook", "pimo::NewNotebook", true,
         [](EditWindow& app) {
             ASSERT_TRUE(app.workbench->overlays.modal);
             keys_to_focus("Ledger");
             press(Qt::Key_Return);
         }},
        {"Open / Import", "pimo::Import", true,
         [this](EditWindow& app) {
             const auto text = folder.path() / "errands.txt";
             std::ofstream(text) << "eggs\n";
             app.platform.panels.choose(text);
             // The file is read in the background; the page comes with its answer.
             for (int round = 0; round < 5; ++round) {
                 QThreadPool::globalInstance()->waitForDone();
                 QApplication::processEvents();
             }
         }},
        {"a palette page", "pimo::CommandPalette", true, palette(Qt::Key_Return)},
        {"a cancelled palette", "pimo::CommandPalette", false, palette(Qt::Key_Escape)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto app = open();
        Workbench& workbench = *app->workbench;
        ASSERT_NO_FATAL_FAILURE(begin(workbench, Begin::Note));
        app->platform.clock.advance(2s);
        QTest::mouseClick(app->window.findChild<QWidget*>("tab-file"), Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_TRUE(workbench.view_flags.show_file_view);
        const model::Workspace shown = workbench.workspace();

        auto* item = app->window.menuBar()->findChild<QAction*>(c.action);
        ASSERT_TRUE(item);
        item->trigger();
        QApplication::processEvents();
        if (c.then) {
            ASSERT_NO_FATAL_FAILURE(c.then(*app));
        }
        EXPECT_FALSE(workbench.overlays.modal);
        EXPECT_EQ(workbench.view_flags.show_file_view, !c.closes);
        if (c.closes) {
            // What the item did shows, with the keys back where they were.
            EXPECT_TRUE(workbench.workspace().notebooks != shown.notebooks ||
                        workbench.workspace().settings != shown.settings);
            EXPECT_NE(QApplication::focusWidget(), app->window.findChild<QWidget*>("backstage"));
        } else {
            EXPECT_EQ(workbench.workspace().notebooks, shown.notebooks);
            EXPECT_EQ(workbench.session.selected_page_id(), shown.settings.selected_page_id);
            EXPECT_EQ(QApplication::focusWidget(), app->window.findChild<QWidget*>("backstage"));
        }
        EXPECT_EQ(app->platform.prompter.count(), 0u) << app->platform.prompter.last().detail;
    }
}

// Undo and Redo walk the notebook's one history; when the entry they put back
// is another page than the one shown, that page is shown, as opening it shows
// it: the writer sees what changed. Pressed in an edit whose own steps are used
// up, the edit ends first. The shown page's own entry shows no other page.
TEST_F(KeysAfterAnEdit, UndoAndRedoShowThePageTheyChange) {
    struct Case {
        const char* name;
        bool elsewhere;       // another page shown when the key is pressed
        bool from_title;      // pressed in that page's title edit, nothing typed
        bool redo;
    };
    const std::vector<Case> cases{
        {"Undo of another page's entry", true, false, false},
        {"Undo of another page's entry, from an edit there", true, true, false},
        {"Redo of another page's entry", true, false, true},
        {"Redo of another page's entry, from an edit there", true, true, true},
        {"Undo of the shown page's own entry", false, false, false},
        {"Redo of the shown page's own entry", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto app = open();
        Workbench& workbench = *app->workbench;
        const std::string first = *workbench.session.selected_page_id();
        std::string other;
        for (const auto& notebook : workbench.workspace().notebooks)
            for (const auto& section : notebook.sections)
                for (const auto& page : section.pages)
                    if (other.empty() && page->id != first) other = page->id;
        ASSERT_FALSE(other.empty());
        const std::string other_title = workbench.session.page(other)->title;

        ASSERT_NO_FATAL_FAILURE(begin(workbench, Begin::Note));
        app->platform.clock.advance(2s);
        press(Qt::Key_Escape);
        if (c.redo) {
            press(Qt::Key_Z, Qt::ControlModifier);
            ASSERT_EQ(block(workbench, note_id)->text, "log");
        }
        if (c.elsewhere) {
            ASSERT_TRUE(workbench.navigate(other));
            QApplication::processEvents();
        }
        if (c.from_title) {
            workbench.begin_edit_title();
            QApplication::processEvents();
            ASSERT_TRUE(workbench.typing.editing);
        }
        press(Qt::Key_Z, c.redo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        const std::string expected = c.redo ? "log milk" : "log";

        EXPECT_EQ(workbench.session.selected_page_id(), first);
        ASSERT_TRUE(block(workbench, note_id));
        EXPECT_EQ(block(workbench, note_id)->text, expected);
        EXPECT_FALSE(workbench.typing.editing);
        // Shown as opening the page shows it: nothing selected there; the shown
        // page's own Undo leaves the selection alone.
        EXPECT_EQ(workbench.surface.selected, c.elsewhere ? model::OptText() : model::OptText(note_id));
        EXPECT_EQ(workbench.session.page(other)->title, other_title);
        app->platform.clock.advance(2s);
        const auto stored = stored_workspace(database);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->settings.selected_page_id, first);
        EXPECT_EQ(app->platform.prompter.count(), 0u) << app->platform.prompter.last().detail;
    }
}

// Undo and Redo of an entry of the whole notebook, pressed on a page of another
// section, show what they change: a page that comes back or goes to another
// section opens, as opening it shows it; a page gone from a section that is
// still there opens that section; a replacement on other pages opens the first
// of them, the notice's Undo as well. A change no page shows (a section's name,
// a section gone with its page) leaves the shown page and its selected note.
TEST_F(KeysAfterAnEdit, UndoAndRedoOfTheWholeNotebookShowWhatTheyChange) {
    enum class Change { DeletePage, MovePage, NewSection, ReplaceAll, RenameSection };
    // UndoThenRedo: Ctrl+Z, then Ctrl+Shift+Z at once, with nothing shown between.
    enum class Press { Undo, Redo, NoticeUndo, UndoThenRedo };
    struct Case {
        const char* name;
        Change change;
        Press press;
        const char* page;     // shown after the key; none: the page shown before, its note still selected
        const char* section;  // the section shown after the key
    };
    const std::vector<Case> cases{
        {"Undo of a deleted page", Change::DeletePage, Press::Undo, "Quick notes", "Getting started"},
        {"Redo of a deleted page", Change::DeletePage, Press::Redo, "Welcome to Pimo", "Getting started"},
        {"Redo of a deleted page at once after its Undo", Change::DeletePage, Press::UndoThenRedo, "Welcome to Pimo",
         "Getting started"},
        {"Undo of a page moved to another section", Change::MovePage, Press::Undo, "Quick notes", "Getting started"},
        {"Redo of a page moved to another section", Change::MovePage, Press::Redo, "Quick notes", "Projects"},
        {"Undo of a new section", Change::NewSection, Press::Undo, nullptr, "Personal"},
        {"Redo of a new section", Change::NewSection, Press::Redo, "Untitled page", "Fresh"},
        {"Undo of a Replace all on another page", Change::ReplaceAll, Press::Undo, "Quick notes", "Getting started"},
        {"Undo of a Replace all by the notice", Change::ReplaceAll, Press::NoticeUndo, "Quick notes",
         "Getting started"},
        {"Redo of a Replace all on another page", Change::ReplaceAll, Press::Redo, "Quick notes", "Getting started"},
        {"Undo of a rename of the shown section", Change::RenameSection, Press::Undo, nullptr, "Personal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto app = open();
        Workbench& workbench = *app->workbench;
        const auto page_named = [&](std::string_view title) {
            for (const auto& notebook : workbench.workspace().notebooks)
                for (const auto& section : notebook.sections)
                    for (const auto& page : section.pages)
                        if (page->title == title) return page->id;
            return std::string();
        };
        const auto section_named = [&](std::string_view title) {
            for (const auto& notebook : workbench.workspace().notebooks)
                for (const auto& section : notebook.sections)
                    if (section.title == title) return section.id;
            return std::string();
        };
        const std::string quick = page_named("Quick notes");
        const std::string reading = page_named("Reading list");
        const std::string personal = section_named("Personal");
        ASSERT_TRUE(workbench.navigate(page_named("Weekly planning")));
        switch (c.change) {
            case Change::DeletePage:
                ASSERT_TRUE(workbench.session.delete_page(quick));
                break;
            case Change::MovePage:
                ASSERT_TRUE(workbench.session.move_page(quick, section_named("Projects"), 1));
                break;
            case Change::NewSection:
                ASSERT_TRUE(workbench.session.add_section(workbench.workspace().notebooks.at(0).id, "Fresh", {}));
                break;
            case Change::ReplaceAll: {
                workbench.replace_dialog();
                auto* dialog = workbench.overlays.modal->kind.get_if<dialogs::Kind::ReplaceText>();
                ASSERT_TRUE(dialog);
                dialog->find->set_text("remember");
                dialog->replace->set_text("RECALL");
                workbench.set_replace_scope(SearchScope::AllNotebooks);
                workbench.accept_modal();
                ASSERT_TRUE(workbench.overlays.notice && workbench.overlays.notice->undoable);
                break;
            }
            case Change::RenameSection:
                ASSERT_TRUE(workbench.session.rename_section(personal, "Private"));
                break;
        }
        take_up_changes(workbench);
        const std::string quick_text =
            workbench.session.page(quick) ? workbench.session.page(quick)->blocks.at(0).text : std::string();
        if (c.press == Press::Redo) press(Qt::Key_Z, Qt::ControlModifier);
        const model::Workspace before = workbench.workspace();
        // Shown from another section, a note of it selected.
        const std::string todo = workbench.session.page(reading)->blocks.at(0).id;
        ASSERT_TRUE(workbench.navigate(reading, todo));
        QApplication::processEvents();
        ASSERT_EQ(workbench.surface.selected, todo);

        switch (c.press) {
            case Press::Undo:
                press(Qt::Key_Z, Qt::ControlModifier);
                break;
            case Press::Redo:
                press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                break;
            case Press::UndoThenRedo:
                press(Qt::Key_Z, Qt::ControlModifier);
                ASSERT_EQ(workbench.session.selected_page_id(), quick);
                ASSERT_EQ(workbench.current_section_id(), section_named("Getting started"));
                press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                break;
            case Press::NoticeUndo: {
                auto* button = app->window.findChild<QWidget*>("notice-undo");
                ASSERT_TRUE(button && button->isVisible());
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                QApplication::processEvents();
                break;
            }
        }

        // Undone and done again, the notebook is as it was before the keys.
        if (c.press == Press::UndoThenRedo) {
            EXPECT_FALSE(workbench.session.page(quick));
        } else {
            ASSERT_NE(workbench.workspace().notebooks, before.notebooks) << "the key changed nothing";
        }
        const std::string expected = c.page ? page_named(c.page) : reading;
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(workbench.session.selected_page_id(), expected);
        EXPECT_EQ(workbench.current_section_id(), section_named(c.section));
        // Shown as opening the page shows it: its row in the list, no note
        // selected; nothing moved keeps the note selected.
        const auto rows = workbench.visible_pages();
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const PageRow& row) { return row.page == expected; }));
        EXPECT_EQ(workbench.surface.selected, c.page ? model::OptText() : model::OptText(todo));
        if (c.change == Change::ReplaceAll) {
            const auto* page = workbench.session.page(quick);
            ASSERT_TRUE(page);
            EXPECT_EQ(page->blocks.at(0).text, c.press == Press::Redo ? quick_text : "Things to remember\u2026");
            EXPECT_EQ(quick_text, "Things to RECALL\u2026");
        }
        app->platform.clock.advance(2s);
        const auto stored = stored_workspace(database);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->settings.selected_page_id, expected);
        if (c.press == Press::UndoThenRedo) {
            EXPECT_TRUE(std::any_of(stored->trash.begin(), stored->trash.end(),
                                    [&](const model::DeletedPage& gone) { return gone.page->id == quick; }));
        }
        EXPECT_EQ(app->platform.prompter.count(), 0u) << app->platform.prompter.last().detail;
    }
}

}  // namespace
}  // namespace pimo::testing
