// Where the keys go when a part that took them closes, in the window as main()
// wires it: a context menu closed over an open edit, a dialog that went to
// another page, a note a command inserted, and the page timeline under a
// dialog and as it closes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QThreadPool>
#include <QWindow>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/editor/editor_view.h"
#include "app/keys/keymap.h"
#include "app/surface/target.h"
#include "app/window/key_wiring.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "app/workbench/workbench.h"
#include "core/blocks.h"
#include "tests/app/window/keyed_window.h"
#include "tests/app/workbench/harness.h"

namespace pimo::testing {
namespace {

// The window on a notebook file whose first section holds the pages "Plan"
// (selected: a note "log" and a table whose rows read "a", "b" and "c", "d"),
// "Errands" (a to-do "call the bank") and "Spare", and whose recycle bin holds
// the page "Gone" of that section.
struct App : window::testing::KeyedWindow {
    // Room for the page's notes, as the window opens on a screen.
    explicit App(const std::filesystem::path& database)
        : KeyedWindow(database, {window::MainWindow::kWidth, window::MainWindow::kHeight}) {}

    QWidget* editor_view() const { return find("editor-overlay")->findChild<editor::EditorView*>(); }
    editor::EditorView* search_field() const { return window.findChild<editor::EditorView*>("search-pane-field"); }

    // A click as the window delivers it, at a point in window coordinates.
    void click_at(workbench::Point at, Qt::MouseButton button) {
        QTest::mouseClick(window.windowHandle(), button, Qt::NoModifier, QPoint(int(at.x), int(at.y)));
        QApplication::processEvents();
    }
    // A click on the middle of a widget of the window.
    void click_on(QWidget* widget, Qt::MouseButton button = Qt::LeftButton) {
        const QPoint at = widget->mapTo(&window, widget->rect().center());
        click_at({float(at.x()), float(at.y())}, button);
    }
    // The window point of a point on the selected page.
    workbench::Point on_page(float x, float y) const {
        const auto at = workbench->surface.to_window({x, y});
        return {at.x, at.y};
    }

};

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused) << "nothing holds the keyboard";
    QTest::keyClick(focused, key, modifiers);
    QApplication::processEvents();
}

void type(const char* text) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused) << "nothing holds the keyboard";
    QTest::keyClicks(focused, text);
    QApplication::processEvents();
}

class KeysBack : public ::testing::Test {
protected:
    KeysBack() {
        auto& section = workspace.notebooks.at(0).sections.at(0);
        for (auto& each : workspace.notebooks.at(0).sections)
            for (auto& page : each.pages) page.mut().blocks.clear();
        model::NotePage plan, errands, spare, gone;
        plan.title = "Plan";
        errands.title = "Errands";
        spare.title = "Spare";
        gone.title = "Gone";
        model::NoteBlock note;
        note.text = "log";
        model::NoteBlock table;
        table.kind = model::BlockKind::Table;
        table.cells = {{"a", "b"}, {"c", "d"}};
        table.y = 460.0f;
        table.height = 84.0f;
        plan.blocks = {note, table};
        model::NoteBlock to_do;
        to_do.kind = model::BlockKind::Checklist;
        to_do.text = "call the bank";
        errands.blocks = {to_do};
        ids = {plan.id, errands.id, gone.id, note.id, table.id, to_do.id};
        section.pages = {plan, errands, spare};
        workspace.trash.push_back(model::DeletedPage{section.id, model::now(), gone});
        workspace.settings.selected_page_id = plan.id;
    }

    std::unique_ptr<App> open() {
        const auto database = folder.path() / ("case-" + std::to_string(++files) + ".db");
        store_workspace(database, workspace);
        return std::make_unique<App>(database);
    }

    const model::NoteBlock* block(const std::string& id) const {
        const auto* page = app->workbench->session.selected_page();
        return page ? model::find_block(*page, id) : nullptr;
    }
    QWidget* focused() const { return QApplication::focusWidget(); }
    QWidget* page_list() const { return app->find("page-list"); }

    struct Ids {
        std::string plan, errands, gone, note, table, to_do;
    } ids;
    TempFolder folder;
    int files = 0;
    model::Workspace workspace = small_workspace();
    std::unique_ptr<App> app;
};

// --- A context menu over an open edit ----------------------------------------------------

// An edit and a context menu that leaves it open: the paper's menu over the
// title's edit, another cell's menu over a cell's edit, the note's own menu over
// its edit.
struct MenuOverAnEdit {
    const char* name;
    std::function<void(Workbench&)> begin;
    // Where the right-click lands, in window coordinates.
    std::function<workbench::Point(App&)> menu_at;
};

class MenuKeysBack : public KeysBack {
protected:
    std::vector<MenuOverAnEdit> edits() {
        return {
            {"the title's edit, the paper's menu", [](Workbench& w) { w.begin_edit_title(); },
             [](App& a) { return a.on_page(300.0f, 350.0f); }},
            {"a cell's edit, another cell's menu", [this](Workbench& w) { w.begin_edit_cell(ids.table, 1, 0); },
             [this](App& a) {
                 const model::NoteBlock& t = *block(ids.table);
                 return a.on_page(t.x + t.width * 0.75f, t.y + t.height * 0.25f);
             }},
            {"a note's edit, its own menu", [this](Workbench& w) { w.begin_edit(ids.note); },
             [](App& a) {
                 QWidget* view = a.editor_view();
                 const QPoint at = view->mapTo(&a.window, view->rect().center());
                 return workbench::Point{float(at.x()), float(at.y())};
             }},
        };
    }

    // Opens the edit, types " v1" at its end and opens the menu over it; the
    // text typed so far.
    std::string open_menu_over(const MenuOverAnEdit& edit) {
        Workbench& workbench = *app->workbench;
        edit.begin(workbench);
        QApplication::processEvents();
        EXPECT_TRUE(workbench.typing.editing);
        if (!workbench.typing.editing) return {};
        const surface::Target edited = workbench.typing.editing->target;
        press(Qt::Key_End);
        type(" v1");
        const std::string typed = workbench.typing.editor->text();

        const workbench::Point at = edit.menu_at(*app);
        QWidget* surface = app->find("surface");
        EXPECT_TRUE(surface->rect().contains(surface->mapFrom(&app->window, QPoint(int(at.x), int(at.y)))));
        if (!edited.is<surface::Target::Note>()) {
            const model::NoteBlock* hit = workbench.hit(workbench.surface.to_page({at.x, at.y}));
            EXPECT_EQ(hit ? hit->id : "", edited.is<surface::Target::Cell>() ? ids.table : "");
        }
        app->click_at(at, Qt::RightButton);
        EXPECT_TRUE(workbench.overlays.menu);
        EXPECT_TRUE(workbench.typing.editing && workbench.typing.editing->target == edited);
        return typed;
    }
};

// Closed without a command, by Escape or by a click on a part of the window
// that takes no input, the menu gives the keys back to the edit: the next word
// lands in it, after what was typed.
TEST_F(MenuKeysBack, AContextMenuClosedWithoutACommandGivesTheKeysBackToTheEdit) {
    struct Close {
        const char* name;
        std::function<void(App&)> close;
    };
    const std::vector<Close> closes{
        {"Escape", [](App&) { press(Qt::Key_Escape); }},
        {"a click on the status bar's text", [](App& a) { a.click_on(a.find("status-text")); }},
    };
    for (const MenuOverAnEdit& edit : edits()) {
        for (const Close& close : closes) {
            SCOPED_TRACE(std::string(edit.name) + ", closed by " + close.name);
            app = open();
            Workbench& workbench = *app->workbench;
            const std::string typed = open_menu_over(edit);
            ASSERT_TRUE(workbench.overlays.menu);
            ASSERT_TRUE(workbench.typing.editing);
            const surface::Target edited = workbench.typing.editing->target;
            close.close(*app);
            EXPECT_FALSE(workbench.overlays.menu);
            ASSERT_TRUE(workbench.typing.editing);
            EXPECT_EQ(workbench.typing.editing->target, edited);
            EXPECT_EQ(focused(), app->editor_view());
            type(" v2");
            ASSERT_TRUE(workbench.typing.editing);
            EXPECT_EQ(workbench.typing.editor->text(), typed + " v2");
            EXPECT_EQ(app->platform.prompter.count(), 0u) << app->platform.prompter.last().detail;
        }
    }
}

// --- A part that showed another page -----------------------------------------------------

// A dialog that went to another page gives the keys to the writer's place
// there: the note it left selected, else the page list that held them.
TEST_F(KeysBack, APartThatShowsAnotherPageGivesTheKeysToWhatItLeavesThere) {
    struct Case {
        const char* name;
        bool from_list;
        std::function<void(App&)> go;
        // The page shown after it, and what the keys do there.
        std::function<std::string()> shown;
        std::function<void(App&)> then;
    };
    const auto find_tags_go = [](App& a) {
        a.workbench->run(Cmd::FindTags);
        ASSERT_TRUE(a.workbench->overlays.modal);
        press(Qt::Key_Down);
        press(Qt::Key_Return);
    };
    const auto the_to_do_takes_the_keys = [this](App& a) {
        Workbench& w = *a.workbench;
        EXPECT_EQ(w.surface.selected, ids.to_do);
        EXPECT_EQ(focused(), a.find("surface"));
        ASSERT_TRUE(block(ids.to_do));
        const model::NoteBlock to_do = *block(ids.to_do);
        press(Qt::Key_Delete);
        EXPECT_FALSE(block(ids.to_do));
        press(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(block(ids.to_do));
        EXPECT_EQ(*block(ids.to_do), to_do);
        press(Qt::Key_Escape);
        EXPECT_FALSE(w.surface.selected);
        EXPECT_TRUE(block(ids.to_do));
    };
    // The list keeps the keys: the arrow shows the page next to the one shown.
    const auto the_list_takes_the_keys = [this](Qt::Key arrow, std::function<std::string()> next) {
        return [this, arrow, next](App& a) {
            EXPECT_EQ(focused(), page_list());
            press(arrow);
            EXPECT_EQ(a.workbench->session.selected_page_id(), next());
            EXPECT_EQ(focused(), page_list());
        };
    };
    const std::vector<Case> cases{
        {"Find Tags, Go", false, find_tags_go, [this] { return ids.errands; }, the_to_do_takes_the_keys},
        {"Find Tags, Go, from the page list", true, find_tags_go, [this] { return ids.errands; },
         the_to_do_takes_the_keys},
        {"the Recycle Bin's Restore, from the page list", true,
         [](App& a) {
             a.workbench->run(Cmd::ShowRecycleBin);
             ASSERT_TRUE(a.workbench->overlays.modal);
             press(Qt::Key_Return);
         },
         [this] { return ids.gone; },
         // Restored at the end of its section: the page before it is "Spare".
         the_list_takes_the_keys(Qt::Key_Up,
                                 [this] { return app->workbench->workspace().notebooks[0].sections[0].pages[2]->id; })},
        {"a page of the palette, from the page list", true,
         [](App& a) {
             press(Qt::Key_P, Qt::ControlModifier);
             ASSERT_TRUE(a.workbench->overlays.modal);
             type("Errands");
             press(Qt::Key_Return);
         },
         [this] { return ids.errands; },
         the_list_takes_the_keys(Qt::Key_Down,
                                 [this] { return app->workbench->workspace().notebooks[0].sections[0].pages[2]->id; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app = open();
        Workbench& workbench = *app->workbench;
        if (c.from_list) {
            press(Qt::Key_F6);
            ASSERT_EQ(focused(), page_list());
        }
        ASSERT_NO_FATAL_FAILURE(c.go(*app));
        EXPECT_FALSE(workbench.overlays.modal);
        EXPECT_EQ(workbench.session.selected_page_id(), c.shown());
        EXPECT_FALSE(workbench.typing.editing);
        ASSERT_NO_FATAL_FAILURE(c.then(*app));
        EXPECT_EQ(app->platform.prompter.count(), 0u) << app->platform.prompter.last().detail;
    }
}

// --- A note a command inserted ------------------------------------------------------------

// Runs the palette's entry for the command, typed as its name.
void palette_command(App& a, const char* name, Cmd command) {
    press(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(a.workbench->overlays.modal);
    type(name);
    const auto* open = a.workbench->overlays.modal->kind.get_if<dialogs::Kind::CommandPalette>();
    ASSERT_TRUE(open);
    // chosen() gives its entry by value: kept here, or the pointer below dangles.
    const auto entry = open->palette.chosen();
    ASSERT_TRUE(entry);
    const auto* chosen = std::get_if<command_palette::Target::Cmd>(&entry->value);
    ASSERT_TRUE(chosen && chosen->code == command) << name;
    press(Qt::Key_Return);
}

// Lets the file's background read finish and its result arrive.
void settle() {
    for (int round = 0; round < 20; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QApplication::processEvents();
    }
}

// A picture or a table inserted from the palette, with the keys on the page
// list or on the page with nothing selected: the page takes the keys with the
// new note selected, so Delete deletes that note (Ctrl+Z brings it back) and
// never the page. Keys that went to a field while the picture was read stay
// there.
TEST_F(KeysBack, ANoteACommandInsertsTakesTheKeys) {
    const auto picture = folder.path() / "dot.png";
    QImage dot(4, 4, QImage::Format_RGB32);
    dot.fill(Qt::red);
    ASSERT_TRUE(dot.save(QString::fromStdString(picture.string()), "PNG"));
    enum class From { PageList, Page };
    struct Case {
        const char* name;
        From from;
        std::function<void(App&)> insert;
    };
    const auto insert_picture = [&picture](App& a) {
        ASSERT_NO_FATAL_FAILURE(palette_command(a, "Pictures", Cmd::InsertImage));
        ASSERT_EQ(a.platform.panels.pending.size(), 1u);
        a.platform.panels.choose(picture);
        settle();
    };
    const auto insert_table = [](App& a) {
        ASSERT_NO_FATAL_FAILURE(palette_command(a, "Table", Cmd::InsertTable));
        ASSERT_TRUE(a.workbench->overlays.modal);
        press(Qt::Key_Return);
        EXPECT_FALSE(a.workbench->overlays.modal);
    };
    const std::vector<Case> cases{
        {"a picture through the file panel, from the page list", From::PageList, insert_picture},
        {"a picture through the file panel, from the page", From::Page, insert_picture},
        {"a table through the dialog, from the page list", From::PageList, insert_table},
        {"a table through the dialog, from the page", From::Page, insert_table},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app = open();
        Workbench& workbench = *app->workbench;
        if (c.from == From::PageList) {
            press(Qt::Key_F6);
            ASSERT_EQ(focused(), page_list());
        } else {
            app->click_at(app->on_page(300.0f, 350.0f), Qt::LeftButton);
            ASSERT_FALSE(workbench.surface.selected);
        }
        const std::size_t notes = workbench.session.selected_page()->blocks.size();
        ASSERT_NO_FATAL_FAILURE(c.insert(*app));
        ASSERT_EQ(workbench.session.selected_page()->blocks.size(), notes + 1);
        const model::NoteBlock inserted = workbench.session.selected_page()->blocks.back();
        EXPECT_EQ(workbench.surface.selected, inserted.id);
        EXPECT_EQ(focused(), app->find("surface"));

        press(Qt::Key_Delete);
        EXPECT_EQ(workbench.session.selected_page_id(), ids.plan);
        EXPECT_FALSE(block(inserted.id));
        EXPECT_EQ(workbench.session.selected_page()->blocks.size(), notes);
        press(Qt::Key_Z, Qt::ControlModifier);
        const model::NoteBlock* back = block(inserted.id);
        EXPECT_TRUE(back && *back == inserted);
        EXPECT_EQ(app->platform.prompter.count(), 0u) << app->platform.prompter.last().title;
    }

    SCOPED_TRACE("the keys moved to the title bar's field while the picture was read");
    app = open();
    press(Qt::Key_F6);
    ASSERT_NO_FATAL_FAILURE(palette_command(*app, "Pictures", Cmd::InsertImage));
    auto* field = app->window.findChild<editor::EditorView*>("title-search-field");
    QTest::mouseClick(field, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(focused(), field);
    app->platform.panels.choose(picture);
    settle();
    EXPECT_EQ(app->workbench->session.selected_page()->blocks.back().kind, model::BlockKind::Image);
    EXPECT_EQ(focused(), field);
    type("q");
    EXPECT_EQ(field->editor()->text(), "q");
    EXPECT_EQ(app->platform.prompter.count(), 0u) << app->platform.prompter.last().title;
}

// --- The page timeline ---------------------------------------------------------------------

class TimelineKeysBack : public KeysBack {
protected:
    // The timeline of "Plan" open on its now moment, with a saved version before it.
    void open_timeline() {
        press(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(app->workbench->timeline);
        ASSERT_GE(app->workbench->timeline->moments.size(), 2u);
        ASSERT_EQ(app->workbench->timeline->index, app->workbench->timeline->moments.size() - 1);
    }
    void save_version() {
        app->workbench->run(Cmd::SaveVersion);
        QApplication::processEvents();
        ASSERT_EQ(app->workbench->session.selected_page()->versions.size(), 1u);
    }
    // Left steps the timeline back a moment: the keys are with it.
    void left_moves_the_timeline() {
        ASSERT_TRUE(app->workbench->timeline);
        EXPECT_EQ(focused(), app->find("timeline"));
        const std::size_t index = app->workbench->timeline->index;
        press(Qt::Key_Left);
        ASSERT_TRUE(app->workbench->timeline);
        EXPECT_EQ(app->workbench->timeline->index, index - 1);
    }
};

// A dialog or the palette over the timeline, closed or accepted without leaving
// it, gives the keys back to the timeline.
TEST_F(TimelineKeysBack, ADialogOverTheTimelineGivesTheKeysBackToIt) {
    struct Case {
        const char* name;
        std::function<void(App&)> over;
    };
    const auto prompt = [](App& a) {
        a.workbench->prompt("Rename page", "Plan", std::nullopt,
                            [](Workbench&, std::string) -> Result<void> { return {}; });
        QApplication::processEvents();
        ASSERT_TRUE(a.workbench->overlays.modal);
    };
    const std::vector<Case> cases{
        {"the palette, Escape",
         [](App& a) {
             press(Qt::Key_P, Qt::ControlModifier);
             ASSERT_TRUE(a.workbench->overlays.modal);
             type("zoom");
             press(Qt::Key_Escape);
         }},
        {"the palette, a theme",
         [](App& a) {
             press(Qt::Key_P, Qt::ControlModifier);
             ASSERT_TRUE(a.workbench->overlays.modal);
             type("Pimo Dark");
             const auto* open = a.workbench->overlays.modal->kind.get_if<dialogs::Kind::CommandPalette>();
             ASSERT_TRUE(open && open->palette.chosen());
             ASSERT_TRUE(std::holds_alternative<command_palette::Target::Theme>(open->palette.chosen()->value));
             press(Qt::Key_Return);
         }},
        {"a prompt, Escape",
         [&](App& a) {
             ASSERT_NO_FATAL_FAILURE(prompt(a));
             press(Qt::Key_Escape);
         }},
        {"a prompt, Enter",
         [&](App& a) {
             ASSERT_NO_FATAL_FAILURE(prompt(a));
             press(Qt::Key_Return);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app = open();
        ASSERT_NO_FATAL_FAILURE(save_version());
        ASSERT_NO_FATAL_FAILURE(open_timeline());
        ASSERT_NO_FATAL_FAILURE(c.over(*app));
        EXPECT_FALSE(app->workbench->overlays.modal);
        ASSERT_NO_FATAL_FAILURE(left_moves_the_timeline());
        EXPECT_EQ(app->platform.prompter.count(), 0u) << app->platform.prompter.last().detail;
    }
}

// The search field held the keys before the timeline opened; the palette opened
// and closed over the timeline gives them to the timeline, not to the field, and
// closing the timeline gives them back to the field, its text as it was.
TEST_F(TimelineKeysBack, APartOverTheTimelineNeverGoesBackToAFieldLeftBeforeIt) {
    app = open();
    Workbench& workbench = *app->workbench;
    ASSERT_NO_FATAL_FAILURE(save_version());
    press(Qt::Key_F, Qt::ControlModifier);
    type("x");
    press(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(workbench.overlays.modal);
    press(Qt::Key_Escape);
    ASSERT_EQ(focused(), app->search_field());
    ASSERT_NO_FATAL_FAILURE(open_timeline());
    press(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(workbench.overlays.modal);
    press(Qt::Key_Escape);
    ASSERT_NO_FATAL_FAILURE(left_moves_the_timeline());
    type("zz");
    EXPECT_EQ(app->search_field()->editor()->text(), "x");

    press(Qt::Key_Escape);
    EXPECT_FALSE(workbench.timeline);
    EXPECT_EQ(focused(), app->search_field());
    type("y");
    EXPECT_EQ(app->search_field()->editor()->text(), "xy");
}

// While the timeline shows a past moment, a press on the page or on the blank
// part of the search results takes nothing: the bar keeps the keys, and Right
// steps forward again.
TEST_F(TimelineKeysBack, APressOnThePageOrTheResultsLeavesTheKeysWithTheBar) {
    const std::vector<std::pair<const char*, std::function<workbench::Point(App&)>>> presses{
        {"a press on the paper", [](App& a) { return a.on_page(300.0f, 350.0f); }},
        {"a press on the blank part of the result list",
         [](App& a) {
             QWidget* list = a.find("search-results");
             EXPECT_TRUE(list && list->isVisible());
             const QPoint at = list->mapTo(&a.window, QPoint(list->width() / 2, list->height() - 8));
             return workbench::Point{float(at.x()), float(at.y())};
         }},
    };
    for (const auto& [name, where] : presses) {
        SCOPED_TRACE(name);
        app = open();
        Workbench& workbench = *app->workbench;
        ASSERT_NO_FATAL_FAILURE(save_version());
        press(Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(workbench.view_flags.show_search);
        ASSERT_NO_FATAL_FAILURE(open_timeline());
        ASSERT_NO_FATAL_FAILURE(left_moves_the_timeline());
        ASSERT_TRUE(workbench.timeline->shown);
        const std::size_t index = workbench.timeline->index;
        app->click_at(where(*app), Qt::LeftButton);
        ASSERT_TRUE(workbench.timeline);
        EXPECT_EQ(focused(), app->find("timeline"));
        press(Qt::Key_Right);
        ASSERT_TRUE(workbench.timeline);
        EXPECT_EQ(workbench.timeline->index, index + 1);
        EXPECT_EQ(app->platform.prompter.count(), 0u) << app->platform.prompter.last().detail;
    }
}

// The timeline opened from the page list, closed by Escape or by its Close
// button, gives the keys back to the list.
TEST_F(TimelineKeysBack, ClosingTheTimelineGivesTheKeysBackToThePageList) {
    const std::vector<std::pair<const char*, std::function<void(App&)>>> closes{
        {"Escape", [](App&) { press(Qt::Key_Escape); }},
        {"the Close button", [](App& a) { a.click_on(a.find("timeline-close")); }},
    };
    for (const auto& [name, close] : closes) {
        SCOPED_TRACE(name);
        app = open();
        Workbench& workbench = *app->workbench;
        ASSERT_NO_FATAL_FAILURE(save_version());
        press(Qt::Key_F6);
        ASSERT_EQ(focused(), page_list());
        ASSERT_NO_FATAL_FAILURE(open_timeline());
        EXPECT_EQ(focused(), app->find("timeline"));
        close(*app);
        EXPECT_FALSE(workbench.timeline);
        EXPECT_EQ(focused(), page_list());
        press(Qt::Key_Down);
        EXPECT_EQ(workbench.session.selected_page_id(), ids.errands);
        EXPECT_EQ(app->platform.prompter.count(), 0u) << app->platform.prompter.last().detail;
    }
}

}  // namespace
}  // namespace pimo::testing
