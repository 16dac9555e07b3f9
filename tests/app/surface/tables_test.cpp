/*
 * Checks how table notes step, clamp, scroll, size, edit, copy and save, first through free
 * functions on plain blocks and then through a Workbench. The workbench tests put notes on a page
 * with PageWindow, drive the bench and read back the page, the status text, the last undo label
 * and the undo count. The edited cell, the selected cell and the scroll live on the bench, while
 * the cells live in the page. A change made through the session therefore reaches the open edit
 * once take_up_changes has run.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/surface/tables.h"
#include "app/workbench/workbench.h"
#include "core/table.h"
#include "tests/app/surface/page_window.h"
#include "tests/app/workbench/take_up.h"

using namespace pimo;
using namespace pimo::surface;
using pimo::surface::test::blank_rows;
using pimo::surface::test::note_at;
using pimo::surface::test::PageWindow;
using pimo::surface::test::table_of;

namespace {

// Null covers two cases: no edit is open, or the open edit targets something other than a table
// cell. The pointer leads into bench.editing, so fetch it again after anything that may move or
// end the edit.
const surface::Target::Cell* edited_cell(const Workbench& bench) {
    return bench.editing ? bench.editing->target.get_if<surface::Target::Cell>() : nullptr;
}

// The cell being edited as (row, column), or (-1, -1).
std::pair<long, long> edited(const Workbench& bench) {
    // The casts to long let (-1, -1) stand for no cell, which the unsigned indexes of a Cell could
    // not express.
    const auto* cell = edited_cell(bench);
    return cell ? std::pair<long, long>(long(cell->row), long(cell->column)) : std::pair<long, long>(-1, -1);
}

}  // namespace

// --- Stepping, clamping and placing ---------------------------------------------

TEST(TableCells, TabShiftTabAndEnterStepThroughARaggedTable) {
    // The rows are uneven on purpose: stepping uses the widest row, so row 0 counts as three
    // columns and (0, 2) is a valid stop although nothing is stored there.
    const model::NoteBlock table = table_of({{"a", "b"}, {"c", "d", "e"}});
    struct Case {
        Cell from;
        bool backwards, down;
        std::optional<Cell> want;
    };
    // Each case reads from, backwards, down, want. A result one row past the end, such as (2, 0)
    // here, asks the caller to append a row, while nullopt means there is nowhere to go. Going
    // down keeps the column: (1, 1) leads to (2, 1).
    const Case cases[] = {
        {{0, 0}, false, false, Cell{0, 1}},
        {{0, 2}, false, false, Cell{1, 0}},   // three columns although the first row has two
        {{1, 2}, false, false, Cell{2, 0}},   // past the end: a row is to be added
        {{0, 0}, true, false, std::nullopt},  // before the first cell
        {{1, 0}, true, false, Cell{0, 2}},
        {{0, 1}, false, true, Cell{1, 1}},
        {{1, 1}, false, true, Cell{2, 1}},
        {{1, 1}, true, true, Cell{0, 1}},
        {{0, 1}, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from.row << "," << c.from.column << " back " << c.backwards << " down "
                                        << c.down);
        EXPECT_EQ(next_cell(table, c.from, c.backwards, c.down), c.want);
    }
}

TEST(TableCells, ClampingGuardsTheEmptyTable) {
    // With no rows there is no valid index, so clamping falls back to (0, 0), and the column count
    // below falls back to 1 instead of 0.
    EXPECT_EQ(clamp_cell(table_of({}), 5, 7), (Cell{0, 0}));
    // The column clamps to the widest row: (9, 9) becomes (1, 1) because the second row has two
    // cells.
    EXPECT_EQ(clamp_cell(table_of({{"a"}, {"b", "c"}}), 9, 9), (Cell{1, 1}));
    EXPECT_EQ(table_columns(table_of({})), 1u);
}

TEST(TableCells, ScrollingBringsTheCellIntoViewWithAMargin) {
    model::NoteBlock table = table_of(blank_rows(40, 3), 100, 200);  // columns 180 wide
    const model::Rect bounds{0, 0, 400, 300};
    // The cell spans 100 to 280 across and 200 to 242 down, wholly inside the 400 by 300 view, so
    // the scroll stays put.
    EXPECT_EQ(cell_scroll(table, {0, 0}, {0, 0}, bounds, 1.0f), (Point{0, 0}));
    // Column 2 ends at 100 + 540 = 640. Bringing that edge into a 400 wide view takes 240, and the
    // margin of 8 makes 248. The row is already visible, so y stays 0.
    EXPECT_EQ(cell_scroll(table, {0, 2}, {0, 0}, bounds, 1.0f), (Point{100 + 540 - 400 + 8, 0}));
    // At zoom 2 the view is 200 × 150 page units.
    EXPECT_EQ(cell_scroll(table, {20, 0}, {0, 0}, bounds, 2.0f), (Point{100 + 180 - 200 + 8, 200 + 42 * 21 - 150 + 8}));
    // Here the view starts beyond the cell, so the near edges count: the left edge 100 less 8
    // gives 92, and the top edge 200 + 42 less 8 gives 234.
    EXPECT_EQ(cell_scroll(table, {1, 0}, {500, 900}, bounds, 1.0f), (Point{92, 234}));
}

TEST(TableCells, NewTablesGoUnderTheLowestNote) {
    model::NotePage page;
    EXPECT_EQ(new_table(&page, blank_rows(2, 1)).y, 145.0f) << "144 on an empty page, clamped";
    // The notes end at 300 + 200 = 500 and 150 + 50 = 200. The lowest bottom edge counts, not the
    // last note in the list, and a gap of 24 below it gives 524.
    page.blocks = {note_at(0, 300, 100, 200), note_at(0, 150, 100, 50)};
    const model::NoteBlock table = new_table(&page, {{"a", "b", "c"}, {"d"}});
    EXPECT_EQ(table.kind, model::BlockKind::Table);
    EXPECT_EQ(table.x, 48.0f);
    EXPECT_EQ(table.y, 524.0f);
    // Three columns of 180 make 540 and two rows of 42 make 84. The short second row does not
    // narrow the table.
    EXPECT_EQ(table.width, 540.0f);
    EXPECT_EQ(table.height, 84.0f);
    // One column would be 180 wide, so the minimum of 360 applies. In the next two checks 50
    // columns would need 9000 and 500 rows 21,000, and both are cut to their maximum.
    EXPECT_EQ(new_table(&page, blank_rows(1, 1)).width, 360.0f);
    EXPECT_EQ(new_table(&page, blank_rows(1, 50)).width, 3600.0f);
    EXPECT_EQ(new_table(&page, blank_rows(500, 1)).height, 20'000.0f);
}

TEST(TableCells, SavedRowsMustFitTheTableLimits) {
    struct Case {
        Grid rows;
        bool fits;
    };
    // The row limit follows from the height limit: 476 rows of 42 are 19,992, which fits in
    // 20,000, while 477 rows are 20,034. A grid without rows is refused, and so is a grid holding
    // a row without cells.
    const Case cases[] = {
        {blank_rows(1, 1), true},   {blank_rows(476, 50), true}, {blank_rows(477, 1), false},
        {blank_rows(500, 1), false}, {blank_rows(1, 51), false},  {{}, false},
        {{{"a"}, {}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(fits_table(c.rows), c.fits) << c.rows.size();
}

// --- Cell editing on a workbench -------------------------------------------------

TEST(TableEditing, TabInTheLastCellAppendsARowAndEditsItsFirstCell) {
    PageWindow w({table_of({{"h1", "h2", "h3"}, {"a", "b", "c"}, {"d", "e", "f"}})});
    Workbench& bench = w.bench();
    const std::string id = w.note(0).id;
    bench.begin_edit_cell(id, 2, 2);
    EXPECT_EQ(edited(bench), (std::pair<long, long>(2, 2)));
    EXPECT_EQ(bench.editor->text(), "f");
    EXPECT_EQ(bench.editor->mode(), editor::EditorMode::Cell);
    // Tab from (2, 2) steps to (3, 0), one row past the end, so the row has to be appended before
    // the edit can move there.
    bench.move_table_cell(false, false);
    EXPECT_EQ(w.last_label(), "Append table row");
    EXPECT_EQ(w.note(0).cells.size(), 4u);
    EXPECT_EQ(edited(bench), (std::pair<long, long>(3, 0)));
    EXPECT_EQ(bench.surface.cell, (Cell{3, 0}));

    bench.move_table_cell(false, true);  // Enter in the last row
    EXPECT_EQ(w.note(0).cells.size(), 5u);
    EXPECT_EQ(edited(bench), (std::pair<long, long>(4, 0)));
}

TEST(TableEditing, ShiftTabStaysInTheFirstCellAndWrapsToTheRowAbove) {
    PageWindow w({table_of({{"a", "b"}, {"c", "d", "e"}})});
    Workbench& bench = w.bench();
    // Taken before any stepping, so the last check proves that moving between existing cells
    // records no undo step, not even on the cell that the short row lacks.
    const auto before = w.undo_count();
    bench.begin_edit_cell(w.note(0).id, 0, 0);
    bench.move_table_cell(true, false);
    EXPECT_EQ(edited(bench), (std::pair<long, long>(0, 0)));
    bench.begin_edit_cell(w.note(0).id, 1, 0);
    // Going back from (1, 0) lands on the last column of the widest row, (0, 2), although row 0
    // stores two cells.
    bench.move_table_cell(true, false);
    EXPECT_EQ(edited(bench), (std::pair<long, long>(0, 2)));
    EXPECT_EQ(bench.editor->text(), "") << "the missing cell of a short row edits as empty text";
    EXPECT_EQ(w.undo_count(), before);
}

TEST(TableEditing, AFullTableKeepsTheCellAndSaysWhy) {
    PageWindow w({table_of(blank_rows(476, 2))});
    Workbench& bench = w.bench();
    const auto before = w.undo_count();
    // Row 475 is the last of the 476 allowed, so Tab here would need a row too many. The refusal
    // must leave the rows, the undo history and the open edit as they were.
    bench.begin_edit_cell(w.note(0).id, 475, 1);
    bench.move_table_cell(false, false);
    EXPECT_EQ(bench.status, "Tables support 476 visible rows.");
    EXPECT_EQ(w.note(0).cells.size(), 476u);
    EXPECT_EQ(w.undo_count(), before);
    EXPECT_EQ(edited(bench), (std::pair<long, long>(475, 1)));
}

TEST(TableEditing, ActivatingClampsTheCellAndScrollsItIntoView) {
    PageWindow w({table_of({{"a"}, {"b", "c"}}, 100, 2000)});
    Workbench& bench = w.bench();
    bench.begin_edit_cell(w.note(0).id, 9, 9);
    EXPECT_EQ(edited(bench), (std::pair<long, long>(1, 1)));
    EXPECT_EQ(bench.editor->text(), "c");
    EXPECT_EQ(bench.surface.selected, w.note(0).id);
    // The clamped cell is in row 1, whose bottom edge is at 2000 + 2 × 42 = 2084. With 600 of view
    // height and the margin of 8, the scroll becomes 1492.
    EXPECT_EQ(bench.surface.scroll.y, 2000.0f + 84.0f - 600.0f + 8.0f);
}

TEST(TableEditing, AnEditFollowsItsTableWhenItShrinksUnderIt) {
    using Change = std::function<void(Grid&)>;
    struct Case {
        const char* what;
        Cell edited;
        Change change;
        std::pair<long, long> after;  // (-1, -1): the edit ended
        std::string text;
    };
    const Grid start{{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}};
    // The edit holds on to its position, not to its content, and clamps when that position is
    // gone. Removing the last row takes (2, 1) to (1, 1), which holds "e". Removing the first row
    // takes (2, 0) to (1, 0), where "g" has moved up.
    const Case cases[] = {
        {"last row removed", {2, 1}, [](Grid& g) { g.pop_back(); }, {1, 1}, "e"},
        {"first row removed", {2, 0}, [](Grid& g) { g.erase(g.begin()); }, {1, 0}, "g"},
        {"last column removed", {0, 2}, [](Grid& g) { for (auto& row : g) row.pop_back(); }, {0, 1}, "b"},
        {"rows and columns removed", {2, 2}, [](Grid& g) { g = {{"x", "y"}, {"z", "w"}}; }, {1, 1}, "w"},
        {"a cell still there keeps its edit", {1, 1}, [](Grid& g) { g.pop_back(); }, {1, 1}, "typed"},
        {"table emptied", {1, 1}, [](Grid& g) { g.clear(); }, {-1, -1}, ""},
        {"table emptied under its first cell", {0, 0}, [](Grid& g) { g.clear(); }, {-1, -1}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageWindow w({table_of(start, 48, 200)});
        Workbench& bench = w.bench();
        const std::string id = w.note(0).id, page = w.page().id;
        bench.begin_edit_cell(id, c.edited.row, c.edited.column);
        // Replaces the whole text of the cell with text that is still only in the editor. It shows
        // afterwards whether the edit was kept, since "typed" occurs in no cell of the grid, or
        // restarted from another cell.
        bench.editor->edit({0, bench.editor->text().size()}, "typed", false);
        // The change goes straight to the session and not through a table command of the bench, so
        // the table shrinks while the edit still points at its old cell.
        ASSERT_TRUE(bench.session.edit_page(page, "Table edit", false, [&](model::NotePage& p) -> Result<void> {
            c.change(p.blocks[0].cells);
            return {};
        }));
        // Must run before the checks, because this is where the bench compares its open edit with
        // the changed page.
        pimo::testing::take_up_changes(bench);
        EXPECT_EQ(edited(bench), c.after);
        // With the table emptied the edit has ended, so there is no editor state left to compare.
        if (!bench.editing) continue;
        EXPECT_EQ(bench.editor->text(), c.text);
        EXPECT_EQ(bench.editor->mode(), editor::EditorMode::Cell);
        EXPECT_EQ(bench.surface.cell, (Cell{std::size_t(c.after.first), std::size_t(c.after.second)}));
        EXPECT_EQ(bench.surface.selected, id);
        // An edit that moved must take the new cell's text as its committed text as well as its
        // editor text. Otherwise the bench would hold text from the old cell as the baseline for
        // the new one.
        if (c.text != "typed") {
            EXPECT_EQ(bench.editing->committed, c.text);
        }
    }
}

TEST(TableEditing, UndoingAnAppendedRowMovesTheEditBackIntoTheTable) {
    PageWindow w({table_of({{"h1", "h2"}, {"a", "b"}})});
    Workbench& bench = w.bench();
    bench.begin_edit_cell(w.note(0).id, 1, 1);
    bench.move_table_cell(false, false);  // Tab in the last cell appends a row
    ASSERT_EQ(edited(bench), (std::pair<long, long>(2, 0)));
    // Undo takes away the appended row under the open edit at (2, 0). The row clamps to 1 and the
    // column stays 0, so the edit lands on "a" and not on (1, 1), where Tab was pressed.
    ASSERT_TRUE(bench.session.undo());
    pimo::testing::take_up_changes(bench);
    EXPECT_EQ(w.note(0).cells.size(), 2u);
    EXPECT_EQ(edited(bench), (std::pair<long, long>(1, 0)));
    EXPECT_EQ(bench.editor->text(), "a");
}

TEST(TableEditing, AnEmptyTableOpensItsDialogInstead) {
    model::NoteBlock empty = table_of({});
    PageWindow w({empty});
    // Clamping would give (0, 0) even here, but no such cell exists, so the edit turns into the
    // table dialog and no cell edit is opened.
    w.bench().begin_edit_cell(w.note(0).id, 0, 0);
    ASSERT_TRUE(w.bench().modal);
    EXPECT_EQ(w.bench().modal->title, "Edit table");
    EXPECT_FALSE(w.bench().editing);
}

TEST(TableEditing, WithoutASelectedTableTheCommandsSaySo) {
    PageWindow w({note_at(100, 200)});
    Workbench& bench = w.bench();
    const std::string want = "Select a table first.";
    EXPECT_EQ(bench.edit_selected_table_cell().error().message, want);
    EXPECT_EQ(bench.copy_table_text().error().message, want);
    EXPECT_EQ(bench.paste_table_text("x").error().message, want);
    EXPECT_EQ(bench.apply_table_command(Cmd::DeleteRow).error().message, want);
    // A selected note that is not a table must give the same error as no selection at all.
    bench.surface.selected = w.note(0).id;
    EXPECT_EQ(bench.apply_table_command(Cmd::DeleteRow).error().message, want);
}

TEST(TableCommands, ActAtTheClampedCellWithoutMovingIt) {
    PageWindow w({table_of({{"a", "b"}, {"c", "d"}})});
    Workbench& bench = w.bench();
    bench.surface.selected = w.note(0).id;
    bench.surface.cell = {7, 7};  // saved before the table shrank
    // (7, 7) acts as (1, 1) in the two by two table, so the new row becomes row 2. The stored cell
    // stays (7, 7) and is clamped afresh for each command.
    ASSERT_TRUE(bench.apply_table_command(Cmd::InsertRowBelow));
    EXPECT_EQ(w.last_label(), "Table edit");
    EXPECT_EQ(w.note(0).cells, (Grid{{"a", "b"}, {"c", "d"}, {"", ""}}));
    EXPECT_EQ(bench.surface.cell, (Cell{7, 7}));
    // The table now has three rows, so the same stored cell acts as (2, 1), in the row just added.
    // That cell is blank already, and the command still succeeds.
    ASSERT_TRUE(bench.apply_table_command(Cmd::ClearCell));
    EXPECT_EQ(w.note(0).cells[2], (std::vector<std::string>{"", ""}));
    // Three rows of two become two rows of three. The steps build on each other: the column
    // deleted next is the former first row, "a" and "b".
    ASSERT_TRUE(bench.apply_table_command(Cmd::Transpose));
    EXPECT_EQ(w.note(0).cells, (Grid{{"a", "c", ""}, {"b", "d", ""}}));
    bench.surface.cell = {0, 0};
    ASSERT_TRUE(bench.apply_table_command(Cmd::DeleteColumn));
    EXPECT_EQ(w.note(0).cells, (Grid{{"c", ""}, {"d", ""}}));
    const auto before = w.undo_count();
    EXPECT_TRUE(bench.apply_table_command(Cmd::Bold)) << "other commands change nothing";
    EXPECT_EQ(w.undo_count(), before);
}

TEST(TableCommands, TheLastRowCannotBeDeleted) {
    PageWindow w({table_of({{"a", "b"}})});
    Workbench& bench = w.bench();
    bench.surface.selected = w.note(0).id;
    // The refusal is an error result and must not leave an undo step behind.
    const auto before = w.undo_count();
    EXPECT_EQ(bench.apply_table_command(Cmd::DeleteRow).error().message,
              "Keep at least one row, or delete the whole table.");
    EXPECT_EQ(w.undo_count(), before);
}

TEST(TableClipboard, CopiesQuotedCellsAndPastesAtTheClampedCell) {
    PageWindow w({table_of({{"a\tb", "c"}, {"line\nbreak", "d"}})});
    Workbench& bench = w.bench();
    bench.surface.selected = w.note(0).id;
    // Tabs part the cells and newlines part the rows, so a cell that contains either is quoted to
    // survive being pasted back. The last row has no newline after it.
    EXPECT_EQ(*bench.copy_table_text(), "\"a\tb\"\tc\n\"line\nbreak\"\td");
    // (9, 9) clamps to (1, 1), so the paste replaces "d" and does not grow the table.
    bench.surface.cell = {9, 9};
    ASSERT_TRUE(bench.paste_table_text("x"));
    EXPECT_EQ(w.last_label(), "Paste table cells");
    EXPECT_EQ(w.note(0).cells[1][1], "x");
}

// --- The table dialog ------------------------------------------------------------

TEST(TableDialog, InsertingStartsFromThreeByThreeWithHeadings) {
    PageWindow w({});
    Workbench& bench = w.bench();
    // Passing no id means a new table is to be inserted, which is why the dialog's table is empty
    // below. Nine cells are few enough for the grid, so there is no text area.
    bench.table_dialog(std::nullopt);
    ASSERT_TRUE(bench.modal);
    EXPECT_EQ(bench.modal->title, "Insert table");
    EXPECT_EQ(bench.modal->kind.accept_label(), "Save");
    EXPECT_EQ(bench.table_cells(), (Grid{{"Heading 1", "Heading 2", "Heading 3"}, {"", "", ""}, {"", "", ""}}));
    const auto* dialog = bench.modal->kind.get_if<dialogs::Kind::Table>();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->table);
    EXPECT_FALSE(dialog->area);
}

TEST(TableDialog, FourHundredCellsMakeAGridAndMoreMakeTheTextArea) {
    struct Case {
        std::size_t rows, cols;
        bool grid;
    };
    // 20 × 20 is exactly 400 and still gets one field per cell, while 21 × 20 is 420 and gets the
    // text area. A null area is how the two forms are told apart.
    for (const Case c : {Case{20, 20, true}, Case{21, 20, false}}) {
        PageWindow w({table_of(blank_rows(c.rows, c.cols))});
        w.bench().table_dialog(w.note(0).id);
        ASSERT_TRUE(w.bench().modal);
        EXPECT_EQ(w.bench().modal->title, "Edit table");
        const auto* dialog = w.bench().modal->kind.get_if<dialogs::Kind::Table>();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->table, w.note(0).id);
        EXPECT_EQ(dialog->area == nullptr, c.grid) << c.rows;
        if (c.grid) {
            EXPECT_EQ(w.bench().table_cells(), blank_rows(c.rows, c.cols));
        }
    }
}

TEST(TableDialog, ARaggedTableIsPaddedAndSavedBack) {
    PageWindow w({table_of({{"a"}, {"b", "c", "d"}})});
    Workbench& bench = w.bench();
    bench.table_dialog(w.note(0).id);
    EXPECT_EQ(bench.table_cells(), (Grid{{"a", "", ""}, {"b", "c", "d"}}));
    auto* dialog = bench.modal->kind.get_if<dialogs::Kind::Table>();
    // This field stands for a cell the table did not have. The first row was padded to three for
    // the dialog, and saving writes the padding too, so the stored table becomes rectangular. Use
    // the dialog pointer before accepting, since that closes the modal.
    dialog->grid[0][1]->set_text("new");
    bench.accept_modal();
    EXPECT_FALSE(bench.modal);
    EXPECT_EQ(w.last_label(), "Edit table");
    EXPECT_EQ(w.note(0).cells, (Grid{{"a", "new", ""}, {"b", "c", "d"}}));
    EXPECT_EQ(w.note(0).height, 84.0f);
}

TEST(TableDialog, ResizingKeepsToItsLimits) {
    PageWindow w({table_of(blank_rows(1, 1))});
    Workbench& bench = w.bench();
    bench.table_dialog(w.note(0).id);
    // Reads the dialog afresh at each call and takes the width from the first row, with a guard
    // for a grid without rows.
    const auto size = [&] {
        const Grid cells = bench.table_cells();
        return std::pair<std::size_t, std::size_t>(cells.size(), cells.empty() ? 0 : cells[0].size());
    };
    bench.resize_table(-1, 0);
    bench.resize_table(0, -1);
    EXPECT_EQ(size(), (std::pair<std::size_t, std::size_t>(1, 1))) << "never below one row or column";
    // Ten of the sixty steps have no effect: the dialog opens with one column, 49 steps reach 50,
    // and the rest are refused.
    for (int i = 0; i < 60; ++i) bench.resize_table(0, 1);
    EXPECT_EQ(size(), (std::pair<std::size_t, std::size_t>(1, 50)));
    // Each row adds 50 cells, so seven steps take the grid from 1 to 8 rows and 400 cells, where
    // the remaining three are refused.
    for (int i = 0; i < 10; ++i) bench.resize_table(1, 0);
    EXPECT_EQ(size(), (std::pair<std::size_t, std::size_t>(8, 50))) << "no row added at 400 cells or more";
    bench.resize_table(0, -1);
    EXPECT_EQ(size(), (std::pair<std::size_t, std::size_t>(8, 49)));
    bench.resize_table(0, 1);
    EXPECT_EQ(size(), (std::pair<std::size_t, std::size_t>(8, 50))) << "8 × 50 is still 400";
    // Shrinks to 7 × 50, going through 49 columns on the way, so that growth is tried again from
    // below the limit and not just at it.
    bench.resize_table(-1, 0);
    bench.resize_table(0, -1);
    bench.resize_table(0, 1);
    EXPECT_EQ(size(), (std::pair<std::size_t, std::size_t>(7, 50)));
    bench.resize_table(1, 0);
    EXPECT_EQ(size(), (std::pair<std::size_t, std::size_t>(8, 50))) << "350 cells, so one more row fits";
    // The last field of the regrown grid shows that fields added by resizing are the ones that get
    // saved, at the same row and column.
    bench.modal->kind.get_if<dialogs::Kind::Table>()->grid[7][49]->set_text("corner");
    bench.accept_modal();
    EXPECT_EQ(w.note(0).cells.size(), 8u);
    EXPECT_EQ(w.note(0).cells[7][49], "corner");
}

TEST(TableDialog, SavingRefusesRowsBeyondTheLimits) {
    PageWindow w({table_of(blank_rows(2, 2))});
    Workbench& bench = w.bench();
    const auto before = w.undo_count();
    const std::string id = w.note(0).id;
    const std::string want = "Tables support up to 476 rows and 50 columns.";
    // The rows the message names are the rows that fit the tallest note: 477 would
    // be drawn past the note's frame.
    EXPECT_EQ(bench.save_table(id, blank_rows(477, 1)).error().message, want);
    EXPECT_EQ(bench.save_table(id, blank_rows(500, 1)).error().message, want);
    EXPECT_EQ(bench.save_table(id, blank_rows(1, 51)).error().message, want);
    EXPECT_EQ(bench.save_table(id, {}).error().message, want);
    EXPECT_EQ(w.undo_count(), before);
    ASSERT_TRUE(bench.save_table(id, blank_rows(476, 1)));
    EXPECT_EQ(w.note(0).height, 476 * 42.0f);
    EXPECT_LE(w.note(0).height, 20'000.0f);
    // An id that matches no note is reported as success, so the count of one new undo step comes
    // from the 476 row save alone.
    ASSERT_TRUE(bench.save_table(std::string("gone"), blank_rows(1, 1)));
    EXPECT_EQ(w.undo_count(), before + 1) << "a table that is gone records nothing";
}

TEST(TableDialog, TheLargeFormParsesTheAreaAndAWithheldAreaSavesNothing) {
    // 21 × 20 cells of 20,000 characters: its text passes what the clipboard form
    // takes, so the area starts empty.
    Grid huge = blank_rows(21, 20);
    for (auto& row : huge)
        for (auto& cell : row) cell = std::string(20'000, 'x');
    // Both tables have 420 cells, enough for the text area. The first carries 8,400,000
    // characters, and the second is blank, so its area can be filled and saved normally.
    PageWindow w({table_of(huge), table_of(blank_rows(21, 20), 48, 1400)});
    Workbench& bench = w.bench();
    const auto before = w.undo_count();

    bench.table_dialog(w.note(0).id);
    auto* dialog = bench.modal->kind.get_if<dialogs::Kind::Table>();
    ASSERT_TRUE(dialog && dialog->area);
    EXPECT_TRUE(dialog->area->text().empty());
    // Accepting an area whose text was withheld must not be read as an empty table, or opening and
    // accepting the dialog would wipe the cells.
    bench.accept_modal();
    EXPECT_EQ(w.undo_count(), before);
    EXPECT_TRUE(w.note(0).cells == huge) << "an untouched empty area leaves the table as it was";

    bench.table_dialog(w.note(1).id);
    // The first dialog closed with its modal, so the pointer has to be fetched again from the new
    // one.
    dialog = bench.modal->kind.get_if<dialogs::Kind::Table>();
    ASSERT_TRUE(dialog && dialog->area);
    // The text is parsed as tabs and newlines into two rows of two, and it replaces the 21 × 20
    // table as a whole, not just its first cells.
    dialog->area->set_text("a\tb\nc\td");
    bench.accept_modal();
    EXPECT_EQ(w.last_label(), "Edit table");
    EXPECT_EQ(w.note(1).cells, (Grid{{"a", "b"}, {"c", "d"}}));
}
