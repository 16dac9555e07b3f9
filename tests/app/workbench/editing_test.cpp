// The note editing bridge: starting edits by kind, the 450 ms commit, committing
// per target and its failures, the editor's events, the looks and inserting text.

#include <gtest/gtest.h>

#include "app/surface/overlays.h"
#include "app/surface/surface.h"
#include "core/blocks.h"
#include "core/rich_text.h"
#include "core/table.h"
#include "tests/app/workbench/notebook_fixture.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

using namespace std::chrono_literals;

class Editing : public NotebookTest {};

TEST_F(Editing, TypingCommitsOnce450msAfterTheLastKey) {
    bench().begin_edit(ids.text);
    ASSERT_TRUE(bench().typing.editing);
    const std::size_t before = history();
    type("a");
    EXPECT_EQ(bench().saving.status, "Editing…");
    clock().advance(300ms);
    type("b");  // postpones the commit
    clock().advance(449ms);
    EXPECT_EQ(history(), before);
    EXPECT_EQ(note(ids.text).text, "hello");
    clock().advance(1ms);
    ASSERT_EQ(history(), before + 1);
    EXPECT_EQ(last_label(), "Edit text");
    EXPECT_EQ(note(ids.text).text, "helloab");
    EXPECT_EQ(bench().typing.editing->committed, "helloab");
    EXPECT_EQ(bench().saving.status, kSavingStatus);
    EXPECT_TRUE(bench().typing.editing);  // a commit keeps the edit open
}

TEST_F(Editing, TypingAndDeletingBeforeTheCommitWritesNothing) {
    bench().begin_edit(ids.text);
    const std::size_t before = history();
    type("x");
    editor().backspace();
    clock().advance(1s);
    EXPECT_EQ(history(), before);
    EXPECT_EQ(bench().saving.status, "Editing…");
}

TEST_F(Editing, EscapeEndsTheEditAndKeepsTheText) {
    bench().begin_edit(ids.text);
    type("!");
    window->platform.window.focused = platform::Focus::Editor;
    emit editor().emitted(editor::EditorEvent{editor::EditorEvent::Cancel{}});
    EXPECT_FALSE(bench().typing.editing);
    EXPECT_EQ(note(ids.text).text, "hello!");
    EXPECT_EQ(bench().surface.selected, ids.text);
    EXPECT_EQ(bench().focus(), platform::Focus::Canvas);
}

// An edit that held the keys ends: they go where a click on the edited note or
// table puts them, the page surface, while it is still selected once the
// operation is through; a title's edit and a note that went leave them with the
// window's root, and a command that places the keys itself still places them.
TEST_F(Editing, TheKeysGoToTheNoteAnEndedEditLeavesSelected) {
    enum class Begin { Note, Cell, Title };
    struct Case {
        const char* name;
        Begin begin;
        std::function<void(Workbench&)> end;
        platform::Focus focus;
    };
    const auto escape = [](Workbench& bench) {
        emit bench.typing.editor->emitted(editor::EditorEvent{editor::EditorEvent::Cancel{}});
    };
    const auto enter = [](Workbench& bench) {
        emit bench.typing.editor->emitted(editor::EditorEvent{editor::EditorEvent::Submit{}});
    };
    const auto command = [](Cmd cmd) { return [cmd](Workbench& bench) { bench.run(cmd); }; };
    const std::vector<Case> cases{
        {"Escape in a note", Begin::Note, escape, platform::Focus::Canvas},
        {"Escape in a cell", Begin::Cell, escape, platform::Focus::Canvas},
        {"Escape in a title", Begin::Title, escape, platform::Focus::Root},
        {"Enter in a title", Begin::Title, enter, platform::Focus::Root},
        {"To Do Tag", Begin::Note, command(Cmd::ToggleToDo), platform::Focus::Canvas},
        {"Clear format", Begin::Note, command(Cmd::ClearFormat), platform::Focus::Canvas},
        {"To Do Tag on a cell's table", Begin::Cell, command(Cmd::ToggleToDo), platform::Focus::Canvas},
        {"Delete note", Begin::Note, command(Cmd::DeleteNote), platform::Focus::Root},
        {"Cut note", Begin::Note, command(Cmd::CutNote), platform::Focus::Root},
        {"another page", Begin::Note, [this](Workbench& bench) { bench.navigate(ids.gamma); }, platform::Focus::Root},
        {"New page", Begin::Note, command(Cmd::NewPage), platform::Focus::Editor},
        {"Insert table", Begin::Note, command(Cmd::InsertTable), platform::Focus::Field},
        {"Find", Begin::Note, command(Cmd::Find), platform::Focus::Search},
    };
    int files = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        database = folder.path() / ("case-" + std::to_string(++files) + ".db");
        store_workspace(database, editing_workspace(ids));
        window = std::make_unique<Window>(database);
        switch (c.begin) {
            case Begin::Note: bench().begin_edit(ids.text); break;
            case Begin::Cell: bench().begin_edit_cell(ids.table, 1, 0); break;
            case Begin::Title: bench().begin_edit_title(); break;
        }
        ASSERT_TRUE(bench().typing.editing);
        type("x");
        window->platform.window.focused = platform::Focus::Editor;
        c.end(bench());
        EXPECT_EQ(bench().focus(), c.focus);
        if (c.focus == platform::Focus::Canvas) {
            EXPECT_FALSE(bench().typing.editing);
            EXPECT_EQ(bench().surface.selected, c.begin == Begin::Cell ? ids.table : ids.text);
        }
    }
}

TEST_F(Editing, EnterInATitleEndsTheEditAndFocusesTheRoot) {
    bench().begin_edit_title();
    ASSERT_TRUE(bench().typing.editing);
    EXPECT_EQ(editor().selection(), (editor::Range{0, 5}));  // the whole title selected
    EXPECT_EQ(editor().mode(), editor::EditorMode::Title);
    type("Renamed");
    emit editor().emitted(editor::EditorEvent{editor::EditorEvent::Submit{}});
    EXPECT_FALSE(bench().typing.editing);
    EXPECT_EQ(page(ids.alpha).title, "Renamed");
    EXPECT_EQ(bench().focus(), platform::Focus::Root);
}

TEST_F(Editing, AnEmptiedTitleIsStoredAsUntitled) {
    bench().begin_edit_title();
    editor().backspace();  // the selected title goes
    ASSERT_TRUE(bench().flush_text());
    EXPECT_EQ(page(ids.alpha).title, "Untitled");
    EXPECT_EQ(bench().typing.editing->committed, "Untitled");
}

TEST_F(Editing, BeginningTheEditedNoteAgainOnlyFocusesTheEditor) {
    bench().begin_edit(ids.text);
    type("a");
    type("b");
    editor().select_utf16(1, 1);
    bench().focus_on(platform::Focus::Root);
    bench().begin_edit(ids.text);
    EXPECT_EQ(bench().focus(), platform::Focus::Editor);
    EXPECT_EQ(editor().selection(), (editor::Range{1, 1}));
    EXPECT_GT(editor().undo_size(), 0u);
}

// The grip bar above the edited note lies outside the editor: its first press
// ends the edit and selects the note (a drag moves it); the second press of a
// double click there takes the edit up again as it stood, its caret and the
// editor's steps, so the next key lands where the writer left the caret and
// Undo takes back what the editor would. Once anything changed between the two
// presses (a move), the double click starts the edit afresh. A table's cell edit
// comes back the same way from its table's grip bar or border, the table's cell
// cursor on its cell; a double click on another cell begins that cell's edit.
// "A" is typed at the start of "hello" (of the cell "c"), then a pause of
// `pause`, then the presses, then "B".
TEST_F(Editing, ADoubleClickOnTheEditedNotesGripTakesUpItsEdit) {
    enum class Ends { TakenUp, Selected, Moved, Afresh };
    enum class Edits { Note, Cell };
    enum class At { Grip, Border, EditedCell, OtherCell };
    struct Case {
        const char* name;
        std::chrono::milliseconds pause;
        bool drag;
        bool second_press;
        Ends ends;
        const char* after_undo;  // the text after "B" and one Undo, in an open edit
        Edits edits = Edits::Note;
        At at = At::Grip;
    };
    const std::vector<Case> cases{
        {"a double click, typing paused", 2s, false, true, Ends::TakenUp, "Ahello"},
        {"a double click within a second of the typing", 300ms, false, true, Ends::TakenUp, "hello"},
        {"a single click", 2s, false, false, Ends::Selected, ""},
        {"a drag", 2s, true, false, Ends::Moved, ""},
        {"a drag, then the double click's second press", 2s, true, true, Ends::Afresh, "Ahello"},
        {"a table's cell, a double click on its grip", 2s, false, true, Ends::TakenUp, "Ac", Edits::Cell},
        {"a table's cell, a double click within a second of the typing", 300ms, false, true, Ends::TakenUp, "c",
         Edits::Cell},
        {"a table's cell, a double click on its border", 2s, false, true, Ends::TakenUp, "Ac", Edits::Cell, At::Border},
        {"a table's cell, a double click on the cell", 2s, false, true, Ends::Afresh, "Ac", Edits::Cell,
         At::EditedCell},
        {"a table's cell, a double click on another cell", 2s, false, true, Ends::Afresh, "b", Edits::Cell,
         At::OtherCell},
    };
    using Target = surface::Target;
    // The text the page holds for `target`.
    const auto stored = [this](const Target& target) {
        if (const auto* cell = target.get_if<Target::Cell>()) return note(ids.table).cells[cell->row][cell->column];
        return note(ids.text).text;
    };
    int files = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        database = folder.path() / ("grip-" + std::to_string(++files) + ".db");
        store_workspace(database, editing_workspace(ids));
        window = std::make_unique<Window>(database);
        bench().surface.bounds = {0.0f, 0.0f, 800.0f, 400.0f};
        const bool cell = c.edits == Edits::Cell;
        const std::string id = cell ? ids.table : ids.text;
        const Target edited = cell ? Target{Target::Cell{ids.table, 1, 0}} : Target{Target::Note{ids.text}};
        const bool on_cell = c.at == At::EditedCell || c.at == At::OtherCell;
        const surface::Cell pressed_cell = c.at == At::OtherCell ? surface::Cell{0, 1} : surface::Cell{1, 0};
        const Target ends_on = on_cell ? Target{Target::Cell{ids.table, pressed_cell.row, pressed_cell.column}} : edited;
        const model::NoteBlock before = note(id);
        const std::string original = stored(edited);
        if (cell)
            bench().begin_edit_cell(ids.table, 1, 0);
        else
            bench().begin_edit(ids.text);
        window->platform.window.focused = platform::Focus::Editor;
        editor().doc_start();
        type("A");
        clock().advance(c.pause);
        const surface::Point scroll = bench().surface.scroll;
        // The middle of a cell of the table's two columns.
        const surface::Point cell_middle{before.x + before.width * (0.25f + 0.5f * static_cast<float>(pressed_cell.column)),
                                         before.y + table::row_height * (0.5f + static_cast<float>(pressed_cell.row))};
        const surface::Point pressed = c.at == At::Grip     ? surface::Point{before.x + 100.0f, before.y - 6.0f}
                                       : c.at == At::Border ? surface::Point{before.x + before.width + 2.0f, before.y + 60.0f}
                                                            : cell_middle;
        const surface::Point dragged{pressed.x + 40.0f, pressed.y + 30.0f};
        bench().on_surface_down({pressed, 1, false});
        if (c.drag) bench().on_gesture_move({dragged, false});
        bench().on_gesture_up({c.drag ? dragged : pressed});
        if (c.second_press) bench().on_surface_down({c.drag ? dragged : pressed, 2, false});
        EXPECT_EQ(bench().surface.scroll, scroll) << "no press moves the view";
        EXPECT_EQ(bench().surface.selected, id);
        const model::NoteBlock& now = note(id);
        EXPECT_EQ(now.x, before.x + (c.drag ? 40.0f : 0.0f));
        EXPECT_EQ(now.y, before.y + (c.drag ? 30.0f : 0.0f));
        if (c.ends == Ends::Selected || c.ends == Ends::Moved) {
            EXPECT_FALSE(bench().typing.editing);
            EXPECT_EQ(bench().focus(), platform::Focus::Canvas);
            EXPECT_EQ(stored(edited), "A" + original);
            continue;
        }
        ASSERT_TRUE(bench().typing.editing);
        EXPECT_EQ(bench().typing.editing->target, ends_on);
        if (const auto* at = ends_on.get_if<Target::Cell>()) {
            EXPECT_EQ(bench().surface.cell, (surface::Cell{at->row, at->column}));
        }
        EXPECT_EQ(bench().focus(), platform::Focus::Editor);
        const std::string shown = editor().text();
        if (c.ends == Ends::Afresh) {
            EXPECT_EQ(shown, stored(ends_on)) << "the edit begins on what is stored";
        }
        const std::size_t caret = c.ends == Ends::TakenUp ? 1 : shown.size();
        EXPECT_EQ(editor().selection(), (editor::Range{caret, caret}));
        type("B");
        EXPECT_EQ(editor().text(), c.ends == Ends::TakenUp ? "AB" + original : shown + "B");
        bench().run(Cmd::Undo);
        ASSERT_TRUE(bench().typing.editing);
        EXPECT_EQ(editor().text(), c.after_undo);
        EXPECT_EQ(stored(ends_on), c.after_undo);
    }
}

// The field of the open dialog that Escape and Enter reach.
editor::Editor& dialog_field(dialogs::Modal& modal) {
    if (auto* prompt = modal.kind.get_if<dialogs::Kind::Prompt>()) return *prompt->field;
    if (auto* color = modal.kind.get_if<dialogs::Kind::Color>()) return *color->field;
    if (auto* font = modal.kind.get_if<dialogs::Kind::Font>()) return *font->size;
    return *modal.kind.get_if<dialogs::Kind::CommandPalette>()->palette.query;
}

// Font, Font color, Insert hyperlink, Link to page and Insert symbol act on the
// edited text and leave its edit open: however their dialog closes, the next key
// goes to that edit. Once the edit has ended, and after Rename page, which ends
// it with no window telling where the keys were, they go to the window's root.
TEST_F(Editing, TheKeysGoBackToTheEditWhenItsDialogCloses) {
    enum class Close { Accept, EnterInField, CancelButton, EscapeInField, EscapeKey, EndEditFirst };
    struct Case {
        Cmd command;
        Close close;
        platform::Focus focus;
    };
    std::vector<Case> cases;
    for (Cmd command : {Cmd::InsertLink, Cmd::ChooseFont, Cmd::FontColor, Cmd::InsertPageLink, Cmd::InsertSymbol}) {
        for (Close close : {Close::Accept, Close::EnterInField, Close::CancelButton, Close::EscapeInField, Close::EscapeKey})
            cases.push_back({command, close, platform::Focus::Editor});
        cases.push_back({command, Close::EndEditFirst, platform::Focus::Root});
    }
    for (Close close : {Close::Accept, Close::CancelButton, Close::EscapeKey})
        cases.push_back({Cmd::RenamePage, close, platform::Focus::Root});

    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "command " << static_cast<int>(c.command) << ", close "
                                        << static_cast<int>(c.close));
        bench().begin_edit(ids.text);
        editor().select_utf16(0, 2);
        bench().run(c.command);
        ASSERT_TRUE(bench().overlays.modal);
        if (auto* prompt = bench().overlays.modal->kind.get_if<dialogs::Kind::Prompt>();
            prompt && c.command == Cmd::InsertLink)
            prompt->field->set_text("https://example.org");
        editor::Editor& field = dialog_field(*bench().overlays.modal);
        switch (c.close) {
            case Close::Accept: bench().accept_modal(); break;
            case Close::EnterInField: field.newline(); break;
            case Close::CancelButton: bench().cancel_modal(); break;
            case Close::EscapeInField: field.escape(); break;
            case Close::EscapeKey: bench().dismiss(); break;
            case Close::EndEditFirst:
                ASSERT_TRUE(bench().end_editing());
                bench().cancel_modal();
                break;
        }
        EXPECT_FALSE(bench().overlays.modal);
        EXPECT_EQ(bench().focus(), c.focus);
        EXPECT_EQ(window->platform.prompter.count(), 0u) << window->platform.prompter.last().detail;
        ASSERT_TRUE(bench().end_editing());
    }
}

TEST_F(Editing, StartingANoteLoadsItsTextRunsAndLook) {
    bench().begin_edit(ids.text);
    ASSERT_TRUE(bench().typing.editing);
    EXPECT_EQ(bench().typing.editing->page, ids.alpha);
    EXPECT_EQ(bench().typing.editing->target, (surface::Target{surface::Target::Note{ids.text}}));
    EXPECT_EQ(editor().text(), "hello");
    EXPECT_EQ(editor().selection(), (editor::Range{5, 5}));
    EXPECT_EQ(editor().mode(), editor::EditorMode::Note);
    EXPECT_EQ(bench().surface.selected, ids.text);
    const auto& look = editor().look();
    EXPECT_EQ(look.inset_x, 12.0f);
    EXPECT_EQ(look.inset_y, 12.0f);
    EXPECT_EQ(look.width, note(ids.text).width);
    EXPECT_TRUE(look.wrap);
    EXPECT_TRUE(look.grow);
    EXPECT_FALSE(look.todo);
}

TEST_F(Editing, DividersStartNothing) {
    bench().begin_edit(ids.divider);
    EXPECT_FALSE(bench().typing.editing);
}

TEST_F(Editing, AStartedEditEndsTheOneBefore) {
    bench().begin_edit_title();
    type("T");
    bench().begin_edit(ids.text);
    EXPECT_EQ(page(ids.alpha).title, "T");
    EXPECT_EQ(bench().typing.editing->target, (surface::Target{surface::Target::Note{ids.text}}));
}

TEST_F(Editing, ACommittedNoteKeepsItsHeightWithinLimits) {
    struct Case {
        std::string text;
        float low, high;
    };
    for (const Case& c : {Case{"", 40.0f, 100.0f}, Case{std::string(300, '\n'), 300.0f, 20000.0f},
                          Case{std::string(3000, '\n'), 20000.0f, 20000.0f}}) {
        bench().begin_edit(ids.text);
        editor().edit({0, editor().text().size()}, c.text, false);
        ASSERT_TRUE(bench().flush_text());
        const float height = note(ids.text).height;
        EXPECT_GE(height, c.low) << c.text.size();
        EXPECT_LE(height, c.high) << c.text.size();
        ASSERT_TRUE(bench().end_editing());
    }
}

TEST_F(Editing, AFailedCommitShowsInTheStatusAndKeepsTheEdit) {
    struct Case {
        const char* name;
        std::function<void(NotebookTest&)> spoil;
        std::function<void(NotebookTest&)> mend;
        std::string message;
    };
    const std::vector<Case> cases{
        {"note deleted",
         [](NotebookTest& t) { ASSERT_TRUE(t.bench().session.delete_block(t.ids.alpha, t.ids.text)); },
         [](NotebookTest& t) { ASSERT_TRUE(t.bench().session.undo()); },
         "The note being edited no longer exists."},
        {"too long", [](NotebookTest& t) { t.editor().edit({0, 0}, std::string(2 * 1024 * 1024 + 1, 'x'), false); },
         [](NotebookTest& t) { t.editor().edit({0, t.editor().text().size()}, "fine", false); },
         "Text exceeds the 2 MiB container limit."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench().begin_edit(ids.text);
        ASSERT_TRUE(bench().typing.editing);
        type("z");
        c.spoil(*this);
        const std::string typed = editor().text();
        EXPECT_FALSE(bench().flush_text());
        EXPECT_EQ(bench().saving.status, c.message);
        EXPECT_TRUE(bench().typing.editing);
        EXPECT_EQ(editor().text(), typed);
        EXPECT_FALSE(bench().end_editing());
        EXPECT_TRUE(bench().typing.editing);
        // The command gate refuses to go on.
        const std::size_t prompts = window->platform.prompter.count();
        bench().run(Cmd::ToggleNavigation);
        ASSERT_EQ(window->platform.prompter.count(), prompts + 1);
        EXPECT_EQ(window->platform.prompter.last().detail, "Resolve the current text edit before continuing.");
        c.mend(*this);
        ASSERT_TRUE(bench().end_editing());
    }
}

TEST_F(Editing, ATimedCommitFailureStaysInTheStatusBar) {
    bench().begin_edit(ids.text);
    type("z");
    ASSERT_TRUE(bench().session.delete_block(ids.alpha, ids.text));
    const std::size_t prompts = window->platform.prompter.count();
    clock().advance(450ms);
    EXPECT_EQ(bench().saving.status, "The note being edited no longer exists.");
    EXPECT_EQ(window->platform.prompter.count(), prompts);
}

TEST_F(Editing, EditedContentFollowsTheTarget) {
    EXPECT_FALSE(bench().edited_content());
    bench().begin_edit_title();
    EXPECT_EQ(bench().edited_content(), (EditedContent{EditedContent::Title{"Alpha"}}));
    bench().begin_edit(ids.text);
    const auto content = bench().edited_content();
    ASSERT_TRUE(content);
    const auto* stored = std::get_if<EditedContent::Note>(&content->value);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->text, "hello");
}

TEST_F(Editing, LooksTakeTheirValues) {
    bench().surface.zoom = 1.5f;
    const auto title = bench().title_look();
    EXPECT_EQ(title.format.font_family, "Segoe UI");
    EXPECT_EQ(title.format.font_size, 32.0f);
    EXPECT_EQ(title.inset_x, 10.0f);
    EXPECT_EQ(title.inset_y, 1.5999985f);
    EXPECT_EQ(title.zoom, 1.5f);
    EXPECT_FALSE(title.wrap);
    const auto header = bench().cell_look(0);
    const auto body = bench().cell_look(1);
    EXPECT_TRUE(header.format.bold);
    EXPECT_FALSE(body.format.bold);
    EXPECT_EQ(body.format.font_size, 14.0f);
    EXPECT_EQ(body.format.color, 0xFF353535u);
    EXPECT_EQ(body.inset_y, 11.699999f);
    auto field = bench().field("x");
    EXPECT_EQ(field->look().format.font_size, 13.0f);
    EXPECT_EQ(field->look().format.color, bench().palette().slot(2));
    EXPECT_EQ(field->look().placeholder_color, bench().palette().slot(3));
    EXPECT_EQ(field->look().inset_y, 5.575f);
    EXPECT_EQ(field->look().zoom, 1.0f);
    auto area = bench().area("a\nb");
    EXPECT_EQ(area->mode(), editor::EditorMode::Area);
    EXPECT_EQ(area->look().inset_y, 6.0f);
    EXPECT_EQ(area->text(), "a\nb");
}

TEST_F(Editing, InsertTextGoesToTheCaretOfTheEditedNote) {
    bench().begin_edit(ids.text);
    editor().select_utf16(0, 0);
    ASSERT_TRUE(bench().insert_text(">"));
    EXPECT_EQ(editor().text(), ">hello");
    ASSERT_TRUE(bench().flush_text());
    EXPECT_EQ(note(ids.text).text, ">hello");
}

TEST_F(Editing, InsertTextWithAPictureSelectedMakesANewNote) {
    bench().surface.selected = ids.picture;
    bench().surface.scroll = {-100.0f, 10.0f};
    const std::size_t notes = page(ids.alpha).blocks.size();
    ASSERT_TRUE(bench().insert_text("new"));
    ASSERT_EQ(page(ids.alpha).blocks.size(), notes + 1);
    const auto& made = page(ids.alpha).blocks.back();
    EXPECT_EQ(made.width, 560.0f);
    EXPECT_EQ(made.height, 60.0f);
    EXPECT_EQ(made.x, 0.0f);
    EXPECT_EQ(made.y, 145.0f);
    EXPECT_EQ(editor().text(), "new");
    ASSERT_TRUE(bench().end_editing());
    EXPECT_EQ(page(ids.alpha).blocks.back().text, "new");
}

TEST_F(Editing, InsertTextDuringATitleEditStartsTheSelectedNote) {
    bench().surface.selected = ids.text;
    bench().begin_edit_title();
    ASSERT_TRUE(bench().insert_text("!"));
    EXPECT_EQ(bench().typing.editing->target, (surface::Target{surface::Target::Note{ids.text}}));
    EXPECT_EQ(editor().text(), "hello!");
}

TEST_F(Editing, ATableEditsItsActiveCellAndCommitsThroughTheTable) {
    bench().surface.cell = {1, 0};
    bench().begin_edit(ids.table);
    ASSERT_TRUE(bench().typing.editing);
    EXPECT_EQ(bench().typing.editing->target, (surface::Target{surface::Target::Cell{ids.table, 1, 0}}));
    EXPECT_EQ(editor().text(), "c");
    EXPECT_EQ(editor().mode(), editor::EditorMode::Cell);
    EXPECT_FALSE(editor().look().format.bold);  // only the header row is bold
    type("x");
    ASSERT_TRUE(bench().flush_text());
    EXPECT_EQ(note(ids.table).cells[1][0], "cx");
    EXPECT_EQ(last_label(), "Edit text");
}

TEST_F(Editing, EnterAndTabInACellMoveTheEdit) {
    struct Case {
        editor::EditorEvent event;
        std::size_t row, column;
    };
    const std::vector<Case> cases{
        {editor::EditorEvent{editor::EditorEvent::Tab{false}}, 0, 1},
        {editor::EditorEvent{editor::EditorEvent::Submit{}}, 1, 0},
        {editor::EditorEvent{editor::EditorEvent::Tab{true}}, 0, 0},
    };
    for (const Case& c : cases) {
        bench().surface.cell = {0, 0};
        bench().begin_edit(ids.table);
        type("!");
        emit editor().emitted(c.event);
        ASSERT_TRUE(bench().typing.editing);
        const auto* cell = bench().typing.editing->target.get_if<surface::Target::Cell>();
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->row, c.row);
        EXPECT_EQ(cell->column, c.column);
        ASSERT_TRUE(bench().end_editing());
    }
    EXPECT_EQ(note(ids.table).cells[0][0], "a!!!");
}

TEST_F(Editing, ACellOutsideItsTableFailsToCommit) {
    bench().surface.cell = {1, 1};
    bench().begin_edit(ids.table);
    type("x");
    ASSERT_TRUE(bench().session.edit_page(ids.alpha, "shrink", false, [this](model::NotePage& copy) -> Result<void> {
        for (auto& block : copy.blocks)
            if (block.id == ids.table) block.cells = {{"a"}};
        return {};
    }));
    EXPECT_FALSE(bench().flush_text());
    EXPECT_EQ(bench().saving.status, "That cell is outside the table.");
    EXPECT_TRUE(bench().typing.editing);
}

// Heading 1 on the first line of a five-line note, "My " typed at its start,
// then Ctrl+Z four times, with the 450 ms commit before or after the presses:
// each press steps back once through the note's own changes (the typing, the
// heading, the text it was given) while the edit goes on, and what one press
// removed never comes back, not even by the page's Undo once the edit ended.
TEST_F(Editing, EachUndoStepsBackOnceAcrossTheCommit) {
    struct Shown {
        std::string text;
        std::vector<editor::Mark> marks;
        bool operator==(const Shown&) const = default;
    };
    const auto shown = [this] {
        if (bench().typing.editing) return Shown{editor().text(), editor().marks()};
        return Shown{note(ids.text).text, rich_text::byte_runs(note(ids.text))};
    };
    // Ctrl+Z, which the window takes while a text is edited: the editor's own
    // steps first, then the page's Undo.
    const auto press = [this] {
        bench().run(Cmd::Undo);
        EXPECT_TRUE(bench().typing.editing);
    };
    struct Case {
        const char* name;
        std::chrono::milliseconds after_typing;
        std::chrono::milliseconds after_first_press;
    };
    int made = 0;
    for (const Case& c : {Case{"before the commit", 0ms, 0ms}, Case{"after the commit", 450ms, 0ms},
                          Case{"commit between the presses", 0ms, 450ms},
                          Case{"after the commit, and again", 450ms, 450ms}}) {
        SCOPED_TRACE(c.name);
        window.reset();
        database = folder.path() / ("case-" + std::to_string(++made) + ".db");
        store_workspace(database, editing_workspace(ids));
        window = std::make_unique<Window>(database);
        const std::string lines = "Daily log\nwoke\nwrote\nread\nslept";
        ASSERT_TRUE(bench().session.edit_page(ids.alpha, "setup", false, [&](model::NotePage& page) -> Result<void> {
            for (auto& block : page.blocks)
                if (block.id == ids.text) block.text = lines;
            return {};
        }));
        take_up_changes(bench());
        const Shown plain = Shown{lines, rich_text::byte_runs(note(ids.text))};
        bench().surface.selected = ids.text;
        bench().begin_edit(ids.text);
        editor().select_utf16(0, 0);
        bench().run(Cmd::Heading1);
        ASSERT_TRUE(bench().typing.editing);
        const Shown heading = shown();
        ASSERT_NE(heading.marks, plain.marks);
        for (const char* key : {"M", "y", " "}) type(key);
        clock().advance(c.after_typing);

        press();
        EXPECT_EQ(shown(), heading);
        clock().advance(c.after_first_press);
        press();
        EXPECT_EQ(shown(), plain);
        press();
        EXPECT_EQ(shown().text, "hello");
        press();
        EXPECT_EQ(shown().text, "hello");
        ASSERT_TRUE(bench().end_editing());
        bench().run(Cmd::Undo);
        EXPECT_EQ(shown().text, "hello");
    }
}

// Undo and Redo in the edit leave the caret where the step they take back or
// bring back ended, and the typing goes on there.
TEST_F(Editing, UndoAndRedoInTheEditLeaveTheCaretAtTheEndOfWhatChanged) {
    bench().begin_edit(ids.text);
    editor().select_utf16(2, 2);
    type("y");
    type("y");
    clock().advance(1500ms);
    editor().select_utf16(6, 6);
    type("!");
    bench().run(Cmd::Undo);
    EXPECT_EQ(editor().text(), "heyyllo");
    EXPECT_EQ(editor().selection(), editor::Range::caret(6));
    bench().run(Cmd::Undo);
    EXPECT_EQ(editor().text(), "hello");
    EXPECT_EQ(editor().selection(), editor::Range::caret(2));
    bench().run(Cmd::Redo);
    EXPECT_EQ(editor().text(), "heyyllo");
    EXPECT_EQ(editor().selection(), editor::Range::caret(4));
    type("s");
    EXPECT_EQ(editor().text(), "heyysllo");
    ASSERT_TRUE(bench().end_editing());
    EXPECT_EQ(note(ids.text).text, "heyysllo");
}

// Undo while a note is edited takes back what is not the note's own change as
// it always did: the edit ends first. With nothing to take back, the edit goes on.
TEST_F(Editing, UndoOfAnythingElseEndsTheEdit) {
    struct Case {
        const char* name;
        std::function<void()> before;  // with the note in edit
        bool redo;
        bool goes_on;
    };
    const auto rename = [this](const std::string& page_id) {
        ASSERT_TRUE(bench().session.rename_page(page_id, "Renamed"));
        take_up_changes(bench());
    };
    const std::vector<Case> cases{
        {"nothing to undo", [] {}, false, true},
        {"nothing to redo", [] {}, true, true},
        {"another page's rename", [&] { rename(ids.gamma); }, false, false},
        {"this page's rename", [&] { rename(ids.alpha); }, false, false},
        {"a cell's text",
         [this] {
             bench().begin_edit_cell(ids.table, 0, 0);
             type("z");
             ASSERT_TRUE(bench().flush_text());
         },
         false, false},
        {"a cell's text undone by the page",
         [this] {
             bench().begin_edit_cell(ids.table, 0, 0);
             type("z");
             ASSERT_TRUE(bench().end_editing());
             bench().run(Cmd::Undo);
         },
         true, false},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        database = folder.path() / ("else-" + std::to_string(++made) + ".db");
        store_workspace(database, editing_workspace(ids));
        window = std::make_unique<Window>(database);
        c.before();
        bench().begin_edit(ids.text);
        ASSERT_TRUE(bench().typing.editing);
        const std::size_t undo = bench().session.undo_entries().size();
        const std::size_t redo = bench().session.redo_entries().size();
        bench().run(c.redo ? Cmd::Redo : Cmd::Undo);
        EXPECT_EQ(bool(bench().typing.editing), c.goes_on);
        if (c.goes_on) {
            EXPECT_EQ(editor().text(), "hello");
        } else {
            EXPECT_EQ(bench().session.undo_entries().size(), c.redo ? undo + 1 : undo - 1);
            EXPECT_EQ(bench().session.redo_entries().size(), c.redo ? redo - 1 : redo + 1);
        }
    }
}

// A note taller than the page in view, edited at zoom 1 on a canvas 400 high.
// A caret move that takes the caret line out of view scrolls by the least
// distance that shows it with a margin of 8; a move within the view, loading
// the note, the commit and a repaint leave the scroll alone, and so the wheel
// moves the page freely until the caret moves again.
TEST_F(Editing, CaretMovesKeepTheCaretLineInView) {
    std::string lines;
    for (int i = 0; i < 60; ++i) lines += "line " + std::to_string(i) + (i < 59 ? "\n" : "");
    ASSERT_TRUE(bench().session.edit_page(ids.alpha, "setup", false, [&](model::NotePage& page) -> Result<void> {
        for (auto& block : page.blocks)
            if (block.id == ids.text) {
                block.text = lines;
                block.y = 100.0f;
            }
        return {};
    }));
    take_up_changes(bench());
    bench().surface.bounds = {0.0f, 0.0f, 800.0f, 400.0f};
    bench().surface.selected = ids.text;
    bench().begin_edit(ids.text);
    ASSERT_TRUE(bench().typing.editing);
    EXPECT_EQ(bench().surface.scroll, (surface::Point{0.0f, 0.0f})) << "loading leaves the caret where it falls";

    // Where a step leaves the page: as it was, moved by the wheel's turn alone,
    // or with the caret line 8 inside its top or bottom edge.
    enum class Shows { Unmoved, Wheeled, AtTop, AtBottom };
    struct Step {
        const char* name;
        std::function<void()> act;
        Shows shows;
        float wheel = 0.0f;  // how far the wheel turned (pixels, up positive)
    };
    const auto wheel = [this](float dy) {
        surface::Wheel turn;
        turn.delta = {0.0f, dy};
        bench().on_surface_scroll(turn);
    };
    const std::vector<Step> steps{
        {"typing at the end", [this] { type("!"); }, Shows::AtBottom},
        {"Left within the view", [this] { editor().left(); }, Shows::Unmoved},
        {"Ctrl+Home", [this] { editor().doc_start(); }, Shows::AtTop},
        {"Right within the view", [this] { editor().right(); }, Shows::Unmoved},
        {"Ctrl+End", [this] { editor().doc_end(); }, Shows::AtBottom},
        {"Enter", [this] { editor().newline(); }, Shows::AtBottom},
        {"the wheel", [&] { wheel(300.0f); }, Shows::Wheeled, 300.0f},
        {"the commit", [this] { clock().advance(450ms); }, Shows::Unmoved},
        {"a repaint", [this] { take_up_changes(bench()); }, Shows::Unmoved},
        {"Backspace", [this] { editor().backspace(); }, Shows::AtBottom},
        {"the wheel below the caret", [&] { wheel(-600.0f); }, Shows::Wheeled, -600.0f},
        {"Undo", [this] { bench().run(Cmd::Undo); }, Shows::AtTop},
    };
    for (const Step& step : steps) {
        const surface::Point before = bench().surface.scroll;
        step.act();
        const surface::Point after = bench().surface.scroll;
        // The caret line on the page: the editor stands 1 inside the note's border.
        const QRectF caret = editor().caret_in_layout();
        const float top = note(ids.text).y + 1.0f + float(caret.top());
        const float bottom = note(ids.text).y + 1.0f + float(caret.bottom());
        EXPECT_EQ(after.x, 0.0f) << step.name;
        switch (step.shows) {
            case Shows::Unmoved:
                EXPECT_EQ(after, before) << step.name;
                break;
            case Shows::Wheeled:
                EXPECT_EQ(after.y, before.y - step.wheel) << step.name;
                break;
            case Shows::AtTop:
                EXPECT_NEAR(after.y, top - 8.0f, 0.01f) << step.name;
                break;
            case Shows::AtBottom:
                EXPECT_NEAR(after.y, bottom + 8.0f - 400.0f, 0.01f) << step.name;
                break;
        }
    }
}

// A cell keeps its line feeds and shows its first line, clipped to its box:
// a paste of many lines, or of one long line, and Ctrl+End leave the caret far
// below or beside the box, and the page keeps the cell's box in view, never a
// point past it.
TEST_F(Editing, ACaretInACellKeepsTheCellInView) {
    std::string lines;
    for (int i = 0; i < 300; ++i) lines += (i > 0 ? "\n" : "") + std::string("line ") + std::to_string(10000 + i);
    struct Case {
        const char* name;
        std::string pasted;
    };
    const std::vector<Case> cases{{"300 lines of 10 characters", lines},
                                  {"one line of 5,000 characters", std::string(5000, 'w')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(bench().end_editing());
        bench().surface.scroll = {0.0f, 0.0f};
        bench().surface.bounds = {0.0f, 0.0f, 800.0f, 400.0f};
        bench().begin_edit_cell(ids.table, 1, 0);
        ASSERT_TRUE(bench().typing.editing);
        const auto cell_in_view = [this] {
            const auto box = surface::editor_box(bench().session.selected_page(), bench().typing.editing->target);
            if (!box) return false;
            const surface::Surface& shown = bench().surface;
            const model::Rect& r = box->rect;
            return r.x >= shown.scroll.x && r.y >= shown.scroll.y &&
                   r.x + r.width <= shown.scroll.x + shown.bounds.width / shown.zoom &&
                   r.y + r.height <= shown.scroll.y + shown.bounds.height / shown.zoom;
        };
        ASSERT_TRUE(cell_in_view());
        // Over the whole cell: what the row before stored goes.
        editor().edit({0, editor().text().size()}, c.pasted, false);
        EXPECT_TRUE(cell_in_view()) << "after the paste, scrolled to " << bench().surface.scroll.y;
        editor().doc_start();
        editor().doc_end();
        EXPECT_TRUE(cell_in_view()) << "after Ctrl+End, scrolled to " << bench().surface.scroll.y;
    }
}

// Zoom during an edit: the note, title or cell being edited is drawn at the
// page's scale, its text and marks as the writer left them. A zoom command brings the caret's line back into view, here
// after the wheel took the view away from it; wheel zoom keeps the page point
// under the pointer where it was. The canvas is 800 × 400, the zoom 120 %.
TEST_F(Editing, ZoomKeepsTheEditedTextAtThePagesScale) {
    struct Target {
        const char* name;
        std::function<void()> begin;
    };
    const std::vector<Target> targets{
        {"a note, its typing not yet committed",
         [this] {
             bench().begin_edit(ids.text);
             editor().select_all();
             type("hi");
         }},
        {"the title", [this] { bench().begin_edit_title(); }},
        {"a cell", [this] { bench().begin_edit_cell(ids.table, 1, 0); }},
    };
    const surface::Point pointer{400.0f, 200.0f};
    struct Zoom {
        const char* name;
        std::optional<Cmd> command;  // none: the wheel with Ctrl over the pointer
    };
    const std::vector<Zoom> zooms{{"Ctrl+=", Cmd::ZoomIn},       {"Ctrl+-", Cmd::ZoomOut},
                                  {"Ctrl+0", Cmd::ZoomReset},    {"Fit width", Cmd::FitWidth},
                                  {"Ctrl+wheel", std::nullopt}};
    for (const Target& target : targets) {
        for (const Zoom& zoom : zooms) {
            SCOPED_TRACE(std::string(target.name) + ", " + zoom.name);
            ASSERT_TRUE(bench().end_editing());
            bench().surface.bounds = {0.0f, 0.0f, 800.0f, 400.0f};
            bench().surface.scroll = {0.0f, 0.0f};
            bench().set_zoom(1.2f);
            target.begin();
            ASSERT_TRUE(bench().typing.editing);
            surface::Wheel away;
            away.delta = {0.0f, -3000.0f};
            bench().on_surface_scroll(away);
            const float before = bench().surface.zoom;
            const surface::Point under = bench().surface.to_page(pointer);
            const std::string text = editor().text();
            const std::vector<editor::Mark> marks = editor().marks();
            if (zoom.command) {
                bench().run(*zoom.command);
            } else {
                surface::Wheel turn;
                turn.delta = {0.0f, 120.0f};
                turn.position = pointer;
                turn.command = true;
                bench().on_surface_scroll(turn);
            }
            const surface::Surface& shown = bench().surface;
            ASSERT_NE(shown.zoom, before);
            ASSERT_TRUE(bench().typing.editing) << "zooming leaves the edit open";
            EXPECT_EQ(editor().look().zoom, shown.zoom);
            EXPECT_EQ(editor().text(), text);
            EXPECT_EQ(editor().marks(), marks) << "only the scale changes";
            if (!zoom.command) {
                const surface::Point still = shown.to_page(pointer);
                EXPECT_NEAR(still.x, under.x, 0.01f);
                EXPECT_NEAR(still.y, under.y, 0.01f);
                continue;
            }
            // The caret's line on the page: the editor stands 1 inside its box's
            // border, its layout zoomed; a one-line editor scrolls its text sideways.
            const auto box = surface::editor_box(bench().session.selected_page(), bench().typing.editing->target);
            ASSERT_TRUE(box);
            const QRectF caret = editor().caret_in_layout();
            const float sideways = editor().look().wrap ? 0.0f : editor().scroll_x();
            const float x = box->rect.x + (1.0f + float(caret.x()) - sideways) / shown.zoom;
            const float top = box->rect.y + (1.0f + float(caret.top())) / shown.zoom;
            const float bottom = box->rect.y + (1.0f + float(caret.bottom())) / shown.zoom;
            EXPECT_GE(x, shown.scroll.x);
            EXPECT_LE(x, shown.scroll.x + 800.0f / shown.zoom);
            EXPECT_GE(top, shown.scroll.y);
            EXPECT_LE(bottom, shown.scroll.y + 400.0f / shown.zoom);
        }
    }
}

// A note of 1,500 lines needs far more than the tallest box a note keeps
// (20,000): outside its edit its text is cut at the box, while in the edit the
// view follows the caret through all of it. With the caret past the cut, a key
// or a command that ends the edit brings the view back to the box's last lines,
// 8 inside the view's bottom edge; a command that lays the text anew in the
// edit, and an Undo in the edit that takes such a command back, keep the
// caret's line in view. A press on the page that ends the edit
// acts where it was aimed and leaves the view alone: a click on blank paper
// clears the selection, a double click on another note, the wheel having taken
// the view to it, opens that note's edit, and a double click on empty paper
// makes a note at the pressed point. A press that ends the edit and chooses no
// note itself (the middle button's pan, a pen stroke, the eraser) leaves
// nothing selected once the wheel has taken the view from the edited note or
// table, so Delete removes nothing out of sight; with the note still in view it
// stays selected. Escape in a cell brings its table back as it does a note. A note its box holds whole (500 lines) keeps the scroll its
// edit ended with. The canvas is 400 high at zoom 1.
TEST_F(Editing, ALongNoteStaysInViewAfterItsEdit) {
    const auto set_lines = [this](int count) {
        std::string text;
        for (int i = 1; i <= count; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "%sline %04d of the list", i > 1 ? "\n" : "", i);
            text += line;
        }
        ASSERT_TRUE(bench().session.edit_page(ids.alpha, "setup", false, [&](model::NotePage& page) -> Result<void> {
            model::NoteBlock& block = *model::find_block(page, ids.text);
            block.text = text;
            block.format = model::TextFormat{};
            block.height = surface::fitted_height(block, block.height);
            return {};
        }));
        take_up_changes(bench());
    };
    const auto type_at_end = [this] {
        bench().begin_edit(ids.text);
        editor().doc_end();
        type(" end");
    };
    const auto escape = [this] { emit editor().emitted(editor::EditorEvent{editor::EditorEvent::Cancel{}}); };
    const auto hit_below_the_cut = [this] {
        Hit hit;
        hit.page_id = ids.alpha;
        hit.block_id = ids.text;
        hit.start = note(ids.text).text.find("line 1400");
        hit.length = 9;
        bench().open_hit(hit);
    };
    // A to-do far below the long note, and the wheel turned down until the view
    // shows it 100 below its top edge: the edit stays open.
    model::NoteBlock todo;
    todo.kind = model::BlockKind::Checklist;
    todo.text = "Try a pen";
    todo.x = 100.0f;
    todo.y = 40'000.0f;
    todo.height = 40.0f;
    const auto type_then_wheel_to_the_todo = [&] {
        ASSERT_TRUE(bench().session.add_block(ids.alpha, todo));
        take_up_changes(bench());
        type_at_end();
        surface::Wheel turn;
        turn.delta = {0.0f, bench().surface.scroll.y - (todo.y - 100.0f)};
        bench().on_surface_scroll(turn);
    };
    const auto heading_then_edit_at_end = [this] {
        bench().surface.selected = ids.text;
        bench().run(Cmd::Heading1);
        bench().begin_edit(ids.text);
        editor().doc_end();
    };
    // The wheel turned down 3,000 past where the edit left the view: the edit
    // stays open, its note or table out of sight.
    const auto wheel_away = [this] {
        surface::Wheel turn;
        turn.delta = {0.0f, -3000.0f};
        bench().on_surface_scroll(turn);
    };
    const auto type_then_wheel_away = [&] {
        type_at_end();
        wheel_away();
    };
    const auto cell_then_wheel_away = [&] {
        bench().begin_edit_cell(ids.table, 1, 0);
        type("x");
        wheel_away();
    };
    const surface::Point blank{700.0f, 200.0f};
    const auto middle_press = [&] {
        bench().on_surface_middle({blank.x, blank.y});
        bench().on_gesture_up({blank});
    };
    const auto press_with = [&](model::DrawingTool tool) {
        return [this, tool, &blank] {
            bench().surface.tool = tool;
            bench().on_surface_down({blank, 1, false});
            bench().on_gesture_move({{blank.x + 40.0f, blank.y + 30.0f}, false});
            bench().on_gesture_up({{blank.x + 40.0f, blank.y + 30.0f}});
            bench().surface.tool = model::DrawingTool::Select;
        };
    };
    const surface::Point on_the_todo{200.0f, 120.0f};
    const surface::Point on_paper{300.0f, 200.0f};
    const auto double_click = [this](surface::Point at) {
        bench().on_surface_down({at, 1, false});
        bench().on_gesture_up({at});
        bench().on_surface_down({at, 2, false});
    };
    enum class Shows {
        TheBoxsEnd,
        TheCaret,
        Unmoved,
        NothingSelected,
        StillSelected,
        TheTable,
        TheTodosEdit,
        ANewNoteThere
    };
    struct Case {
        const char* name;
        int lines;
        std::function<void()> edit;
        std::function<void()> then;
        Shows shows;
    };
    const std::vector<Case> cases{
        {"Escape after typing at its end", 1500, type_at_end, escape, Shows::TheBoxsEnd},
        {"a click on blank paper after typing at its end", 1500, type_at_end,
         [&] { bench().on_surface_down({blank, 1, false}); }, Shows::NothingSelected},
        {"a middle press on blank paper, the wheel having left the note", 500, type_then_wheel_away, middle_press,
         Shows::NothingSelected},
        {"a pen stroke on blank paper, the wheel having left the note", 500, type_then_wheel_away,
         press_with(model::DrawingTool::Pen), Shows::NothingSelected},
        {"the eraser on blank paper, the wheel having left the note", 500, type_then_wheel_away,
         press_with(model::DrawingTool::Eraser), Shows::NothingSelected},
        {"a middle press on blank paper, the wheel having left the table of the edited cell", 500,
         cell_then_wheel_away, middle_press, Shows::NothingSelected},
        {"a middle press on blank paper with the note still in view", 500, type_at_end, middle_press,
         Shows::StillSelected},
        {"Escape in a cell, the wheel having left its table", 500, cell_then_wheel_away, escape, Shows::TheTable},
        {"a double click on another note the wheel brought into view", 1500, type_then_wheel_to_the_todo,
         [&] { double_click(on_the_todo); }, Shows::TheTodosEdit},
        {"a double click on empty paper after typing at its end", 1500, type_at_end,
         [&] { double_click(on_paper); }, Shows::ANewNoteThere},
        {"a search hit below the cut, then Escape", 1500, hit_below_the_cut, escape, Shows::TheBoxsEnd},
        {"Clear formatting of the whole text", 1500,
         [&] {
             type_at_end();
             editor().select_all();
         },
         [this] { bench().run(Cmd::ClearFormat); }, Shows::TheBoxsEnd},
        {"Heading 1 with the caret at its end", 1500, type_at_end, [this] { bench().run(Cmd::Heading1); },
         Shows::TheCaret},
        {"Heading 1 in the edit, then Ctrl+Z", 1500, type_at_end,
         [this] {
             bench().run(Cmd::Heading1);
             bench().run(Cmd::Undo);
         },
         Shows::TheCaret},
        {"Heading 1 on the selected note, then Ctrl+End and Ctrl+Z in its edit", 1500, heading_then_edit_at_end,
         [this] { bench().run(Cmd::Undo); }, Shows::TheCaret},

        {"Escape at the end of a note its box holds", 500, type_at_end, escape, Shows::Unmoved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(bench().end_editing());
        set_lines(c.lines);
        bench().surface.bounds = {0.0f, 0.0f, 800.0f, 400.0f};
        bench().surface.scroll = {0.0f, 0.0f};
        c.edit();
        ASSERT_TRUE(bench().typing.editing);
        const surface::Point edited = bench().surface.scroll;
        const std::size_t notes = page(ids.alpha).blocks.size();
        ASSERT_GT(edited.y, 0.0f) << "the view followed the caret down";
        c.then();
        const surface::Point after = bench().surface.scroll;
        EXPECT_EQ(after.x, 0.0f);
        const auto edit_on = [this]() -> const model::NoteBlock* {
            const auto* target = bench().typing.editing ? bench().typing.editing->target.get_if<surface::Target::Note>()
                                                        : nullptr;
            return target ? &note(target->id) : nullptr;
        };
        switch (c.shows) {
            case Shows::TheBoxsEnd: {
                const model::NoteBlock& shown = note(ids.text);
                EXPECT_FALSE(bench().typing.editing);
                EXPECT_EQ(shown.height, 20'000.0f);
                EXPECT_EQ(after.y, shown.y + shown.height + 8.0f - 400.0f);
                break;
            }
            case Shows::TheCaret: {
                ASSERT_TRUE(bench().typing.editing);
                const QRectF caret = editor().caret_in_layout();
                const float top = note(ids.text).y + 1.0f + float(caret.top());
                const float bottom = note(ids.text).y + 1.0f + float(caret.bottom());
                EXPECT_GE(top, after.y);
                EXPECT_LE(bottom, after.y + 400.0f);
                break;
            }
            case Shows::Unmoved:
                EXPECT_LT(note(ids.text).height, 20'000.0f) << "the box holds the text";
                EXPECT_EQ(after, edited);
                break;
            case Shows::NothingSelected:
                EXPECT_FALSE(bench().typing.editing);
                EXPECT_EQ(bench().surface.selected, std::nullopt);
                EXPECT_EQ(after, edited);
                bench().delete_selection();
                EXPECT_EQ(page(ids.alpha).blocks.size(), notes) << "Delete removed a note out of sight";
                // The rows after this one need the note back.
                if (page(ids.alpha).blocks.size() != notes) bench().run(Cmd::Undo);
                break;
            case Shows::TheTable: {
                const model::NoteBlock& table = note(ids.table);
                EXPECT_FALSE(bench().typing.editing);
                EXPECT_EQ(bench().surface.selected, ids.table);
                EXPECT_TRUE(bench().surface.meets_view({table.x, table.y, table.width, table.height}))
                    << "the view at " << after.y;
                break;
            }
            case Shows::StillSelected:
                EXPECT_FALSE(bench().typing.editing);
                EXPECT_EQ(bench().surface.selected, ids.text);
                EXPECT_EQ(after, edited);
                break;
            case Shows::TheTodosEdit: {
                const model::NoteBlock* opened = edit_on();
                ASSERT_TRUE(opened);
                EXPECT_EQ(opened->id, todo.id);
                EXPECT_EQ(after, edited);
                break;
            }
            case Shows::ANewNoteThere: {
                const model::NoteBlock* made = edit_on();
                ASSERT_TRUE(made);
                EXPECT_NE(made->id, ids.text);
                EXPECT_EQ(made->x, edited.x + on_paper.x);
                EXPECT_EQ(made->y, edited.y + on_paper.y);
                EXPECT_EQ(after, edited);
                break;
            }
        }
    }
}

}  // namespace
}  // namespace pimo::testing
