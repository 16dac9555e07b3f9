// Keys and menu items in the main window reach the workbench's commands, and
// Undo and Redo reach the text being edited.

#include "app/window/key_wiring.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/keys/keymap.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "app/workbench/workbench.h"
#include "tests/app/fakes/fake_clipboard.h"
#include "tests/app/fakes/fake_clock.h"
#include "tests/app/fakes/fake_platform.h"
#include "tests/app/fakes/fake_prompter.h"
#include "tests/app/workbench/harness.h"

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

enum class Edited { Note, Title, Cell };

// One thing the user does while the text is edited, and the text shown after it.
struct Step {
    enum Kind { Keys, Pause, ShortPause, Backspace, Undo, Redo } kind;
    const char* keys = "";
    std::string shown;
};

struct UndoCase {
    const char* name;
    std::vector<Step> steps;
    // What the page's Undo shows, press by press, once the edit has ended, and
    // then its Redo.
    std::vector<std::string> undone;
    std::vector<std::string> redone;
};

class UndoInAnEdit : public ::testing::Test {
protected:
    UndoInAnEdit() {
        auto& page = workspace.notebooks.at(0).sections.at(0).pages.at(0).mut();
        page.title = "Plan";
        model::NoteBlock note;
        note.text = "log";
        model::NoteBlock table;
        table.kind = model::BlockKind::Table;
        table.cells = {{"a", "b"}, {"c", "d"}};
        table.y = 460.0f;
        table.height = 84.0f;
        page.blocks = {note, table};
        page_id = page.id;
        note_id = note.id;
        table_id = table.id;
        workspace.settings.selected_page_id = page_id;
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
// reach the text and the file holds what is shown. Once the edit has ended the
// page's Undo and Redo walk the same steps, and never bring back undone text.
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
         {"_ alpha", "_ alph"}},
    };
    for (const Edited edited : {Edited::Note, Edited::Title, Edited::Cell}) {
        const std::string start = start_of(edited);
        const auto with_start = [&start](std::string text) {
            if (text.starts_with('_')) text.replace(0, 1, start);
            return text;
        };
        for (const UndoCase& c : cases) {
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
                        keys_to_focus(step.keys);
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
                if (step.kind == Step::Undo || step.kind == Step::Redo || step.kind == Step::Pause) {
                    if (step.kind != Step::Pause) app.platform.clock.advance(2s);
                    EXPECT_EQ(stored(edited), shown);
                }
            }

            key_to_focus(Qt::Key_Escape);
            ASSERT_FALSE(workbench.typing.editing);
            const auto walk = [&](Qt::KeyboardModifiers keys, const std::vector<std::string>& texts) {
                for (const std::string& expected : texts) {
                    key_to_focus(Qt::Key_Z, keys);
                    app.platform.clock.advance(2s);
                    EXPECT_EQ(text_in(workbench.workspace(), edited), with_start(expected));
                    EXPECT_EQ(stored(edited), with_start(expected));
                }
                // Nothing beyond: the steps taken back in the edit are gone for good.
                key_to_focus(Qt::Key_Z, keys);
                EXPECT_EQ(text_in(workbench.workspace(), edited), with_start(texts.back()));
            };
            walk(Qt::ControlModifier, c.undone);
            walk(Qt::ControlModifier | Qt::ShiftModifier, c.redone);
        }
    }
}

}  // namespace
}  // namespace pimo::testing
