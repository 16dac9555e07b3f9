// Keys and menu items in the main window reach the workbench's commands.

#include "app/window/key_wiring.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/editor/editor_view.h"
#include "app/keys/keymap.h"
#include "app/surface/target.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "app/workbench/workbench.h"
#include "tests/app/fakes/fake_clipboard.h"
#include "tests/app/fakes/fake_clock.h"
#include "tests/app/fakes/fake_platform.h"
#include "tests/app/fakes/fake_prompter.h"
#include "tests/app/fakes/window_manager.h"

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

}  // namespace
}  // namespace pimo::window
