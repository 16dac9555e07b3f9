// Command handlers on a real session: the page a command acts on, new pages and
// their fallbacks, history, view settings, messages
// and the save alert.

#include <sqlite3.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include "app/workbench/handlers.h"
#include "core/table.h"
#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

// Sends commands to a workbench that runs on a database in a temporary folder, and checks the
// session, the view state, the save state and the prompts shown by a fake prompter. Commands take
// an optional target id; several tests pass ids that don't fit, to see which page or section is
// used instead. Cases in a loop share one workbench, so the state left by one case is the start of
// the next, and counts of undo steps or pages are taken just before each command. Tests that need
// no pages at all open a second window on an empty database.
class Handlers : public ::testing::Test {
protected:
    // Dereferences the selected id unchecked, so it needs a workspace with a selected page; the
    // tests on an empty workspace ask their own window instead.
    std::string selected() const { return *workbench.session.selected_page_id(); }
    const model::NoteSection& first_section() const { return workbench.workspace().notebooks.at(0).sections.at(0); }
    const model::NotePage& page(const std::string& id) const { return *workbench.session.page(id); }
    std::string last_undo_label() const { return workbench.session.undo_entries().back().label; }

    // The order of these members matters: the window opens a database inside the folder, and the
    // two references point into the window. Destruction runs the other way, so the window is gone
    // before its folder.
    TempFolder folder;
    Window window{folder.path() / "pimo.db"};
    Workbench& workbench = *window;
    fakes::FakePrompter& prompter = window.platform.prompter;
};

TEST_F(Handlers, AFavoriteIsToggledOnTheTargetPageOnlyWhenItIsALivePage) {
    // A copy of the id, not a reference, so it stays valid while the commands change the
    // workspace.
    const std::string other = first_section().pages.at(1)->id;
    ASSERT_NE(other, selected());
    struct Case {
        const char* what;
        model::OptText target;
        std::string flipped;
    };
    // Flipped is the page whose flag must change. A section's id or an unknown id is no page, so
    // the command falls back to the selected page instead of failing.
    const Case cases[] = {
        {"no target", std::nullopt, selected()},
        {"another page", other, other},
        {"a section", first_section().id, selected()},
        {"an unknown id", std::string("gone"), selected()},
    };
    for (const Case& c : cases) {
        // Read afresh for each case, because three of the four flip the same selected page back
        // and forth.
        const bool before = page(c.flipped).is_favorite;
        const std::size_t steps = workbench.session.undo_entries().size();
        workbench.run(Cmd::ToggleFavorite, c.target);
        EXPECT_EQ(page(c.flipped).is_favorite, !before) << c.what;
        EXPECT_EQ(workbench.session.undo_entries().size(), steps + 1) << c.what;
        EXPECT_EQ(last_undo_label(), "Favorite page") << c.what;
        EXPECT_TRUE(workbench.session.undo_entries().back().structure) << c.what;
        // The page that changed has to be marked for saving, also when it isn't the one on screen.
        EXPECT_TRUE(workbench.saving.dirty.pages.contains(c.flipped)) << c.what;
    }
}

TEST_F(Handlers, UndoAndRedoPutTheFavoriteBackAndForth) {
    const std::string id = selected();
    const bool before = page(id).is_favorite;
    workbench.run(Cmd::ToggleFavorite);
    workbench.run(Cmd::Undo);
    EXPECT_EQ(page(id).is_favorite, before);
    workbench.run(Cmd::Redo);
    EXPECT_EQ(page(id).is_favorite, !before);
    // With nothing left to redo the command does nothing and says nothing.
    const std::size_t prompts = prompter.count();
    workbench.run(Cmd::Redo);
    EXPECT_EQ(prompter.count(), prompts);
}

// An Undo that puts back another selected page by itself, not by opening it
// (the new page it takes back was in the shown page's section), shows that page
// from its start with no note selected, not at the scroll and selection the
// page it leaves had. A step that keeps the shown page keeps both.
TEST_F(Handlers, APageAnUndoPutsOnScreenIsShownFromItsStart) {
    const std::string shown = selected();
    ASSERT_FALSE(page(shown).blocks.empty());
    struct Case {
        const char* what;
        Cmd change;
        bool other_page;
    };
    const Case cases[] = {
        {"a new page, its title being edited", Cmd::NewPage, true},
        {"a favourite of the shown page", Cmd::ToggleFavorite, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        workbench.run(c.change);
        // Makes sure the command did, or did not, leave the shown page as the case says. Otherwise
        // the Undo below would test the wrong branch.
        ASSERT_EQ(selected() != shown, c.other_page);
        // The note is always taken from the page shown at first, even while a new page is
        // selected. Its id is merely a value that the Undo must clear or keep.
        const std::string note = page(shown).blocks.at(0).id;
        // Far from the start, so a scroll that was reset can't be mistaken for one that was kept.
        workbench.surface.scroll = {0.0f, 34'000.0f};
        workbench.surface.selected = note;
        workbench.run(Cmd::Undo);
        ASSERT_EQ(selected(), shown);
        if (c.other_page) {
            EXPECT_EQ(workbench.surface.scroll, (surface::Point{0.0f, 0.0f}));
            EXPECT_EQ(workbench.surface.selected, std::nullopt);
        } else {
            EXPECT_EQ(workbench.surface.scroll, (surface::Point{0.0f, 34'000.0f}));
            EXPECT_EQ(workbench.surface.selected, note);
        }
    }
}

TEST_F(Handlers, ANewPageGoesToTheNamedSectionElseTheCurrentOne) {
    const auto& notebook = workbench.workspace().notebooks.at(0);
    // The loop below needs a second section, or other would stay empty.
    ASSERT_GE(notebook.sections.size(), 2u);
    const std::string first = *workbench.current_section_id();
    std::string other;
    for (const auto& section : notebook.sections)
        if (section.id != first) other = section.id;
    struct Case {
        const char* what;
        model::OptText target;
        std::optional<std::string> section;  // none: the current one
    };
    // The order matters. The first case makes the other section current, so the page id and the
    // missing target then add their pages there too; the last case goes back to the first section.
    // A page's id does not lead to that page's section as such: the command uses the current one.
    const Case cases[] = {
        {"a section", other, other},
        {"a page id", selected(), std::nullopt},
        {"no target", std::nullopt, std::nullopt},
        {"the first section", first, first},
    };
    for (const Case& c : cases) {
        // Worked out before the command runs and copied, since the command itself can change which
        // section is current.
        const std::string expected = c.section ? *c.section : *workbench.current_section_id();
        const std::size_t pages = workbench.session.section(expected)->pages.size();
        workbench.run(Cmd::NewPage, c.target);
        // Looked up again after the command, which has changed the workspace since the count was
        // taken.
        const auto* section = workbench.session.section(expected);
        ASSERT_EQ(section->pages.size(), pages + 1) << c.what;
        const auto& added = *section->pages.back();
        EXPECT_EQ(added.title, "Untitled page") << c.what;
        EXPECT_EQ(selected(), added.id) << c.what;
        EXPECT_TRUE(workbench.saving.dirty.organisation) << c.what;
        // The section the page went to is the current one from now on.
        EXPECT_EQ(workbench.current_section_id(), expected) << c.what;
    }
}

TEST_F(Handlers, ANewPageWithNoSectionAnywhereMakesANotebook) {
    // A second database beside the fixture's own, written before the window opens it, so the
    // workbench starts without a notebook.
    const auto database = folder.path() / "empty.db";
    store_workspace(database, model::Workspace{});
    Window empty(database);
    ASSERT_TRUE(empty->workspace().notebooks.empty());
    empty->run(Cmd::NewPage);
    ASSERT_EQ(empty->workspace().notebooks.size(), 1u);
    const auto& notebook = empty->workspace().notebooks.front();
    EXPECT_EQ(notebook.title, "My notebook");
    ASSERT_EQ(notebook.sections.size(), 1u);
    ASSERT_EQ(notebook.sections.front().pages.size(), 1u);  // its own page, no second one
    // The page made along with the notebook is selected too, so the command ends as it does in a
    // workspace that has sections.
    EXPECT_EQ(empty->session.selected_page_id(), notebook.sections.front().pages.front()->id);
    // The user types the new page's title at once.
    ASSERT_TRUE(empty->typing.editing);
    EXPECT_EQ(empty->typing.editing->page, notebook.sections.front().pages.front()->id);
    EXPECT_TRUE(empty->typing.editing->target.is<surface::Target::Title>());
}

TEST_F(Handlers, SavingAVersionNamesItAndSaysSo) {
    const std::string id = selected();
    const std::size_t versions = page(id).versions.size();
    workbench.run(Cmd::SaveVersion);
    // Asserted before back() is read, so the description checked is that of the new version and
    // not of an older one.
    ASSERT_EQ(page(id).versions.size(), versions + 1);
    EXPECT_EQ(page(id).versions.back().description, "Saved version");
    EXPECT_EQ(last_undo_label(), "Save page version");
    // Nothing to save the version of: nothing happens.
    const auto database = folder.path() / "empty.db";
    store_workspace(database, model::Workspace{});
    Window empty(database);
    empty->run(Cmd::SaveVersion);
    EXPECT_EQ(empty.platform.prompter.count(), 0u);
    EXPECT_TRUE(empty->session.undo_entries().empty());
}

TEST_F(Handlers, ViewSettingsChangeWithoutAnUndoStepAndAreSaved) {
    struct Case {
        Cmd command;
        // A pointer to member lets one loop body read either setting, as settings.*c.flag.
        bool model::WorkspaceSettings::*flag;
    };
    for (const Case& c : {Case{Cmd::ToggleTabs, &model::WorkspaceSettings::horizontal_tabs},
                          Case{Cmd::ToggleRibbon, &model::WorkspaceSettings::ribbon_collapsed}}) {
        const bool before = workbench.workspace().settings.*c.flag;
        const std::size_t steps = workbench.session.undo_entries().size();
        // Writes out what is pending first. The settings flag seen after the command then comes
        // from this command, not from the case before.
        ASSERT_TRUE(workbench.write_pending(false));
        workbench.run(c.command);
        EXPECT_EQ(workbench.workspace().settings.*c.flag, !before) << int(code_of(c.command));
        // Unlike page edits, a view setting adds no step, so Undo never brings a ribbon or tab
        // change back.
        EXPECT_EQ(workbench.session.undo_entries().size(), steps);
        EXPECT_TRUE(workbench.saving.dirty.settings);
        EXPECT_EQ(workbench.saving.status, kSavingStatus);
    }
}

TEST_F(Handlers, ViewFlagsAndZoom) {
    workbench.run(Cmd::ToggleFullPage);
    EXPECT_TRUE(workbench.view_flags.full_page);
    workbench.run(Cmd::ToggleNavigation);
    EXPECT_FALSE(workbench.view_flags.show_navigation);
    // Focus can't go to a page list that is hidden, so the command leaves full page and shows the
    // navigation again; both were switched the other way above.
    workbench.run(Cmd::FocusPages);
    EXPECT_FALSE(workbench.view_flags.full_page);
    EXPECT_TRUE(workbench.view_flags.show_navigation);
    EXPECT_EQ(workbench.focus(), platform::Focus::PageList);

    workbench.run(Cmd::ToggleRecentEdits);
    EXPECT_TRUE(workbench.view_flags.recent_order);
    workbench.run(Cmd::ShowFile);
    workbench.run(Cmd::ShowFile);  // never closes it
    EXPECT_TRUE(workbench.view_flags.show_file_view);

    // Starts from a known zoom of 1.0. One step is 0.1, so one in and two out give 1.1, 1.0 and
    // 0.9.
    workbench.run(Cmd::ZoomReset);
    workbench.run(Cmd::ZoomIn);
    EXPECT_FLOAT_EQ(workbench.surface.zoom, 1.1f);
    workbench.run(Cmd::ZoomOut);
    workbench.run(Cmd::ZoomOut);
    EXPECT_FLOAT_EQ(workbench.surface.zoom, 0.9f);
    // Thirty more steps of 0.1 from 0.9 would end below zero; the zoom stops at 0.25 instead.
    for (int i = 0; i < 30; ++i) workbench.run(Cmd::ZoomOut);
    EXPECT_FLOAT_EQ(workbench.surface.zoom, 0.25f);
    workbench.run(Cmd::ZoomReset);
    EXPECT_FLOAT_EQ(workbench.surface.zoom, 1.0f);
    // The zoom is also held in the workspace settings, and the two must agree.
    EXPECT_FLOAT_EQ(workbench.workspace().settings.zoom, 1.0f);
}

TEST_F(Handlers, AboutAndHelpAreInformationalMessages) {
    workbench.run(Cmd::About);
    EXPECT_EQ(prompter.last().level, platform::PromptLevel::Info);
    EXPECT_EQ(prompter.last().title, "Pimo 1.3.8");
    EXPECT_EQ(prompter.last().buttons, std::vector<std::string>{"Close"});
    EXPECT_TRUE(prompter.last().detail.starts_with("Pimo is a notebook for the Linux desktop: "));
    EXPECT_NE(prompter.last().detail.find("a SQLite database on this computer."), std::string::npos);
    // A text without a blank line is one paragraph, so the count starts at 1 and two separators
    // make 3. The search goes on 2 characters further, past the pair it has just found.
    std::size_t paragraphs = 1;
    for (std::size_t at = prompter.last().detail.find("\n\n"); at != std::string::npos;
         at = prompter.last().detail.find("\n\n", at + 2))
        ++paragraphs;
    EXPECT_EQ(paragraphs, 3u);

    workbench.run(Cmd::Help);
    EXPECT_EQ(prompter.last().level, platform::PromptLevel::Info);
    EXPECT_EQ(prompter.last().title, "Make yourself at home");
    const std::string& help = prompter.last().detail;
    // The opening phrase is exactly 44 characters long, so this pins the start and leaves open
    // what follows it.
    EXPECT_EQ(help.substr(0, 44), "Double-click a page title or note to edit it");
    EXPECT_NE(help.find("\n\nCtrl+S saves. Ctrl+F searches. Ctrl+Z / Ctrl+Shift+Z undo and redo. Ctrl+N adds a "
                        "page, Ctrl+Alt+Shift+N a subpage. Ctrl+B / Ctrl+I / Ctrl+U format text. F6 moves to the "
                        "page list."),
              std::string::npos);
    EXPECT_NE(help.find("hold Space or use the middle button to pan; Ctrl+scroll zooms."), std::string::npos);
    EXPECT_TRUE(help.ends_with("\n\nRight-click a notebook, section or page for more. Export a .kestrelia backup "
                               "regularly."));
}

TEST_F(Handlers, PastingCellsNeedsTextOnTheClipboard) {
    // An empty optional means a clipboard with no text. The test selects no table, yet the message
    // is about the clipboard and not about a missing table.
    window.platform.clipboard.contents.reset();
    workbench.run(Cmd::PasteCells);
    EXPECT_EQ(prompter.last().title, "Could not complete the action");
    EXPECT_EQ(prompter.last().detail, "The clipboard does not contain text.");
}

TEST_F(Handlers, WordCountShowsTheSelectedPagesStatisticsAndNothingWithoutAPage) {
    workbench.run(Cmd::WordCount);
    EXPECT_EQ(prompter.last().title, "Page statistics");
    EXPECT_EQ(prompter.last().level, platform::PromptLevel::Info);

    const auto database = folder.path() / "empty.db";
    store_workspace(database, model::Workspace{});
    Window empty(database);
    // With no page there are no figures to show, and the command stays silent rather than
    // reporting an error.
    empty->run(Cmd::WordCount);
    EXPECT_EQ(empty.platform.prompter.count(), 0u);
}

TEST_F(Handlers, TheActiveCellStaysInsideATableThatLostRowsOrColumns) {
    model::NoteBlock grid;
    grid.kind = model::BlockKind::Table;
    grid.cells = {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}};
    // A new block has its id from the start. It is noted here because that id is how the table is
    // found once it is on the page.
    const std::string table_id = grid.id;
    const std::string id = selected();
    ASSERT_TRUE(workbench.session.add_block(id, grid));
    // Edits the table through the session and not through a table command, so nothing but the call
    // to keep_active_cell below can correct the active cell.
    const auto change = [&](Result<void> (*edit)(model::NoteBlock&)) {
        ASSERT_TRUE(workbench.session.edit_page(id, "Table edit", false, [&](model::NotePage& page) -> Result<void> {
            for (auto& note : page.blocks)
                if (note.id == table_id) return edit(note);
            return {};
        }));
    };
    struct Case {
        const char* what;
        Result<void> (*edit)(model::NoteBlock&);
        table::Cell acted_on;
        surface::Cell kept;
    };
    // One table passes through all the cases: 3 × 3, then 2 × 3, 2 × 2 and 3 × 2. With row 2 gone
    // the last row is 1, so {2, 1} becomes {1, 1}; with column 2 gone {0, 2} becomes {0, 1}. {1,
    // 1} still lies inside after a row is added and is kept.
    const Case cases[] = {
        {"the last of three rows deleted", [](model::NoteBlock& t) { return table::delete_row(t, 2); }, {2, 1}, {1, 1}},
        {"the last column deleted", [](model::NoteBlock& t) { return table::delete_column(t, 2); }, {0, 2}, {0, 1}},
        {"a row added", [](model::NoteBlock& t) { return table::insert_row(t, 0); }, {1, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        workbench.surface.selected = table_id;
        change(c.edit);
        keep_active_cell(workbench, c.acted_on);
        EXPECT_EQ(workbench.surface.cell, c.kept) << c.what;
    }
    // Without a selected note the active cell is left alone.
    workbench.surface.selected.reset();
    // Outside the table on purpose: a cell that was limited to some grid would not stay at {5, 5}.
    workbench.surface.cell = {5, 5};
    keep_active_cell(workbench, {0, 0});
    EXPECT_EQ(workbench.surface.cell, (surface::Cell{5, 5}));
}

// A 3 × 3 table on the selected page, selected, with the active cell at (row, column).
std::string select_table(Workbench& workbench, std::size_t row, std::size_t column) {
    model::NoteBlock grid;
    grid.kind = model::BlockKind::Table;
    grid.cells = {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}};
    grid.height = 126;
    const std::string id = grid.id;
    // EXPECT_TRUE and not ASSERT_TRUE, which can't be used in a function that returns a value.
    EXPECT_TRUE(workbench.session.add_block(*workbench.session.selected_page_id(), grid));
    pimo::testing::take_up_changes(workbench);
    workbench.surface.selected = id;
    // Set without a check against the grid, so that a case can leave the active cell outside it.
    workbench.surface.cell = {row, column};
    return id;
}

// Searches the selected page alone. The reference points into the session, so the tests call this
// again after a command instead of keeping the result.
const model::NoteBlock& table_on(const Workbench& workbench, const std::string& id) {
    for (const auto& note : workbench.session.selected_page()->blocks)
        if (note.id == id) return note;
    // There is no note to refer to, and GoogleTest reports the exception as a failure of the test
    // that called.
    throw std::logic_error("no such table");
}

TEST_F(Handlers, TableCommandsChangeTheGridAtTheActiveCellAndKeepItInside) {
    using Grid = std::vector<std::vector<std::string>>;
    struct Case {
        Cmd command;
        surface::Cell active;
        Grid grid;
        surface::Cell kept;
    };
    // A row or column put in before the active cell does not push that cell along: after
    // InsertColumnLeft at {0, 0} it is on the new empty column. {7, 9} counts as {2, 2}, the
    // nearest cell. DeleteRow then removes row 2 and the cell moves up to {1, 2}; InsertRowAbove
    // puts the empty row at 2 and the cell stays there.
    const Case cases[] = {
        {Cmd::DeleteRow, {2, 1}, {{"a", "b", "c"}, {"d", "e", "f"}}, {1, 1}},
        {Cmd::DeleteColumn, {0, 2}, {{"a", "b"}, {"d", "e"}, {"g", "h"}}, {0, 1}},
        {Cmd::ClearCell, {1, 1}, {{"a", "b", "c"}, {"d", "", "f"}, {"g", "h", "i"}}, {1, 1}},
        {Cmd::InsertRowBelow, {0, 0}, {{"a", "b", "c"}, {"", "", ""}, {"d", "e", "f"}, {"g", "h", "i"}}, {0, 0}},
        {Cmd::InsertColumnLeft, {0, 0}, {{"", "a", "b", "c"}, {"", "d", "e", "f"}, {"", "g", "h", "i"}}, {0, 0}},
        {Cmd::Transpose, {0, 1}, {{"a", "d", "g"}, {"b", "e", "h"}, {"c", "f", "i"}}, {0, 1}},
        // An active cell left outside the grid acts on the nearest cell and stays there.
        {Cmd::DeleteRow, {7, 9}, {{"a", "b", "c"}, {"d", "e", "f"}}, {1, 2}},
        {Cmd::InsertRowAbove, {7, 9}, {{"a", "b", "c"}, {"d", "e", "f"}, {"", "", ""}, {"g", "h", "i"}}, {2, 2}},
    };
    for (const Case& c : cases) {
        // Each case gets a table of its own, so the expected grids all start from the same nine
        // letters.
        const std::string id = select_table(workbench, c.active.row, c.active.column);
        // Counted after the table was added, so the one step expected below is the command's own.
        const std::size_t steps = workbench.session.undo_entries().size();
        workbench.run(c.command);
        EXPECT_EQ(table_on(workbench, id).cells, c.grid) << int(code_of(c.command));
        EXPECT_EQ(workbench.surface.cell, c.kept) << int(code_of(c.command));
        EXPECT_EQ(workbench.session.undo_entries().size(), steps + 1);
        EXPECT_EQ(last_undo_label(), "Table edit");
    }
}

TEST_F(Handlers, TableCommandsNeedASelectedTable) {
    workbench.surface.selected.reset();
    for (const Cmd command : {Cmd::DeleteRow, Cmd::Transpose, Cmd::CopyTable}) {
        workbench.run(command);
        EXPECT_EQ(prompter.last().detail, "Select a table first.") << int(code_of(command));
    }
}

TEST_F(Handlers, TablesGoToAndComeFromTheClipboardAsText) {
    const std::string id = select_table(workbench, 1, 1);
    workbench.run(Cmd::CopyTable);
    // Tabs part the cells and newlines the rows, with no newline after the last row.
    EXPECT_EQ(window.platform.clipboard.writes, (std::vector<std::string>{"a\tb\tc\nd\te\tf\ng\th\ti"}));
    window.platform.clipboard.contents = "x\ty";
    workbench.run(Cmd::PasteCells);
    // Pasting starts at the active cell {1, 1} and goes right: "x" replaces "e" and "y" replaces
    // "f", while "d" before it stays.
    EXPECT_EQ(table_on(workbench, id).cells[1], (std::vector<std::string>{"d", "x", "y"}));
}

TEST_F(Handlers, PaperStylesAreOnePageEditEach) {
    const std::string id = selected();
    workbench.run(Cmd::PaperRuled);
    EXPECT_EQ(page(id).paper, model::PaperStyle::Ruled);
    EXPECT_EQ(last_undo_label(), "Paper style");
    // The target given here names no page, and the command still changes the selected one.
    workbench.run(Cmd::PaperDots, std::string("another page's id is not looked at"));
    EXPECT_EQ(page(id).paper, model::PaperStyle::Dots);
    workbench.run(Cmd::PaperPlain);
    EXPECT_EQ(page(id).paper, model::PaperStyle::Plain);
}

TEST_F(Handlers, SaveShowsANewFailureAgain) {
    // A database whose writes now fail: every save fails.
    sqlite3* db = nullptr;
    // A second connection to the file the workbench has open. Triggers are part of the database
    // itself, so they also act on the workbench's connection and remain after this one is closed.
    ASSERT_EQ(sqlite3_open((folder.path() / "pimo.db").c_str(), &db), SQLITE_OK);
    // Both ways of writing to meta are covered, an update and an insert. RAISE(ABORT) makes the
    // statement fail, and the save with it.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE UPDATE ON meta BEGIN SELECT RAISE(ABORT, 'full'); END;"
                           "CREATE TRIGGER refuse_insert BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'full'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Gives the save something to write; the change stays unsaved through all three attempts.
    rename(workbench, selected(), "Changed");
    // Counts the save alerts by title, so other prompts don't disturb the numbers. Each comparison
    // adds 0 or 1.
    const auto failures = [this] {
        std::size_t n = 0;
        for (const auto& shown : prompter.shown) n += shown.prompt.title == "Your changes have not been saved";
        return n;
    };
    workbench.save_now();
    ASSERT_EQ(failures(), 1u);
    workbench.save_now();  // the timer's save: the alert is not repeated
    EXPECT_EQ(failures(), 1u);
    // A save the user asks for must answer, so the alert is shown again even though the failure is
    // the same as before.
    workbench.run(Cmd::Save);
    EXPECT_EQ(failures(), 2u);
}

}  // namespace
}  // namespace pimo::testing
