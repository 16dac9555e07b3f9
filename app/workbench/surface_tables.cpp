// Table commands of the workbench: editing one cell at a time in the shared
// editor, moving between cells with Tab, Shift-Tab and Enter, the table dialog's
// grid and text area, and the table commands on the selected table at its
// active cell. The table arithmetic itself is surface/tables.cpp.

#include <algorithm>

#include "app/surface/tables.h"
#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"
#include "core/blocks.h"
#include "core/table.h"

namespace pimo::workbench {

namespace {

// Edits tables one cell at a time through the shared editor, or whole through a dialog. A cell's
// text is committed before the next cell is looked up, so moving works on the table as the session
// holds it. The dialog keeps its own copy, as fields or tab-separated text, until it is accepted.
// Stored tables are changed inside session.edit_page, which finds the note by id in the copy it
// hands over.
constexpr std::string_view kSelectTable = "Select a table first.";

// A missing field becomes an empty string rather than being skipped, so later cells keep their
// columns.
std::vector<std::vector<std::string>> texts_of(
    const std::vector<std::vector<std::unique_ptr<editor::Editor>>>& grid) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(grid.size());
    for (const auto& row : grid) {
        auto& texts = rows.emplace_back();
        texts.reserve(row.size());
        for (const auto& field : row) texts.push_back(field ? field->text() : std::string());
    }
    return rows;
}

}  // namespace

// Hands out a copy of the block, so callers can keep it while the session changes. No page, no
// selection, a note that is gone and a note of another kind all give the same message.
Result<model::NoteBlock> Workbench::selected_table() const {
    const model::NotePage* page = session.selected_page();
    if (!surface.selected || !page) return fail(std::string(kSelectTable));
    const model::NoteBlock* note = model::find_block(*page, *surface.selected);
    if (!note || note->kind != model::BlockKind::Table) return fail(std::string(kSelectTable));
    return *note;
}

// Ends the open edit before looking up the page and note, because ending it can commit text and
// change the page under those pointers.
void Workbench::begin_edit_cell(const std::string& table, std::size_t row, std::size_t column) {
    Batch batch(*this);
    if (!end_editing()) {
        // The cell's own edit, open because its commit was refused: asked for
        // again, it takes the keys back, as a note's edit does.
        const auto* cell = typing.editing ? typing.editing->target.get_if<surface::Target::Cell>() : nullptr;
        if (cell && cell->table == table && cell->row == row && cell->column == column)
            focus_on(platform::Focus::Editor);
        return;
    }
    const auto page_id = session.selected_page_id();
    const model::NotePage* page = page_id ? session.page(*page_id) : nullptr;
    const model::NoteBlock* note = page ? model::find_block(*page, table) : nullptr;
    if (!note) return;
    if (!note->cells.empty())
        activate_cell(*page_id, *note, row, column);
    else
        table_dialog(note->id);  // what the edit-table command does for this note
}

// Replaces the editor's content and typing.editing, so callers must first have ended the previous
// edit or committed its text.
void Workbench::activate_cell(const std::string& page, const model::NoteBlock& table, std::size_t row,
                              std::size_t column) {
    Batch batch(*this);
    load_cell(page, table, row, column);
    focus_on(platform::Focus::Editor);
    repaint(area::Page);
}

void Workbench::load_cell(const std::string& page, const model::NoteBlock& table, std::size_t row,
                          std::size_t column) {
    // The clamped cell serves the text, the edit target and the scroll alike, so a stale row or
    // column goes no further.
    const surface::Cell cell = surface::clamp_cell(table, row, column);
    surface.selected = table.id;
    surface.cell = cell;
    std::string text;
    // A row without this column, or a table without this row, gives empty text instead of an
    // out-of-range read.
    if (cell.row < table.cells.size() && cell.column < table.cells[cell.row].size())
        text = table.cells[cell.row][cell.column];
    // The steps of the cell edited before end here.
    end_steps();
    // Fill the editor before the next line moves the text away, and before StoredSteps::of reads
    // the editor.
    typing.editor->set_content(editor::EditorMode::Cell, text, {}, cell_look(cell.row));
    typing.editing = Editing{page, std::move(text), surface::Target{surface::Target::Cell{table.id, cell.row, cell.column}}};
    typing.stored = StoredSteps::of(*typing.editor, workspace().revision);
    surface.scroll = surface::cell_scroll(table, cell, surface.scroll, surface.bounds, surface.zoom);
}

// Commits the cell, then asks next_cell where to go in the table as it now stands. No next cell
// leads to the top-left one; a row past the end is appended first.
void Workbench::move_table_cell(bool backwards, bool down) {
    Batch batch(*this);
    if (!typing.editing) return;
    const auto* target = typing.editing->target.get_if<surface::Target::Cell>();
    if (!target) return;
    // Copied out because target points into typing.editing, which a commit or the next load may
    // replace.
    const surface::Cell current{target->row, target->column};
    if (!flush_text()) return;
    const auto page_id = session.selected_page_id();
    const model::NotePage* page = page_id ? session.page(*page_id) : nullptr;
    const model::NoteBlock* table = page && surface.selected ? model::find_block(*page, *surface.selected) : nullptr;
    if (!table) return;
    const std::optional<surface::Cell> next = surface::next_cell(*table, current, backwards, down);
    if (!next) {
        activate_cell(*page_id, *table, 0, 0);
        return;
    }
    if (next->row < table->cells.size()) {
        activate_cell(*page_id, *table, next->row, next->column);
        return;
    }
    // Reached when the next row is past the end: with 3 rows, numbered 0 to 2, a next row of 3 is
    // inserted at index 3 and then opened. The id and count are copied because the edit may leave
    // table pointing at old data.
    const std::string id = table->id;
    const std::size_t rows = table->cells.size();
    auto appended = session.edit_page(*page_id, "Append table row", false, [&](model::NotePage& copy) -> Result<void> {
        model::NoteBlock* grown = model::find_block(copy, id);
        if (!grown) return {};
        return table::insert_row(*grown, rows);
    });
    if (!appended) {
        tell(appended.error().message);
    }
    // Look the table up again after the edit; if appending failed, the cell just left is reopened.
    const model::NotePage* now = session.page(*page_id);
    const model::NoteBlock* updated = now ? model::find_block(*now, id) : nullptr;
    if (!updated) return;
    if (appended)
        activate_cell(*page_id, *updated, next->row, next->column);
    else
        activate_cell(*page_id, *updated, current.row, current.column);
}

Result<void> Workbench::edit_selected_table_cell() {
    auto table = selected_table();
    if (!table) return std::unexpected(table.error());
    begin_edit_cell(table->id, surface.cell.row, surface.cell.column);
    return {};
}

// An unknown id or a note that isn't a table falls back to the insert form. kind.table then stays
// unset, which later makes save_table insert a new block instead of editing one.
void Workbench::table_dialog(model::OptText table_id) {
    Batch batch(*this);
    const model::NotePage* page = session.selected_page();
    if (!page) return;
    const model::NoteBlock* table = table_id ? model::find_block(*page, *table_id) : nullptr;
    if (table && table->kind != model::BlockKind::Table) table = nullptr;
    std::string title = table ? "Edit table" : "Insert table";
    const surface::Grid rows = surface::dialog_rows(table);
    // Relies on dialog_rows giving at least one row and one column, even for a new table: front()
    // on an empty grid is undefined, here and where the first field takes the focus.
    const std::size_t cols = rows.front().size();

    dialogs::Kind::Table kind;
    if (table) kind.table = table->id;
    std::vector<dialogs::Subscription> watching;
    editor::Editor* focused = nullptr;
    if (rows.size() * cols <= surface::max_grid_cells) {
        kind.grid.reserve(rows.size());
        for (const auto& row : rows) {
            auto& fields = kind.grid.emplace_back();
            fields.reserve(row.size());
            for (const auto& text : row) {
                fields.push_back(field(text));
                watching.push_back(watch(*fields.back()));
            }
        }
        focused = kind.grid.front().front().get();
    } else {
        model::NoteBlock whole;
        whole.kind = model::BlockKind::Table;
        whole.cells = rows;
        auto text = table::to_tsv(whole);
        // Remembers that the table couldn't be turned into text, so the area opens empty.
        // accept_table then takes empty text as no change instead of clearing the table.
        kind.area_withheld = !text;
        kind.area = field("");
        editor::EditorLook look = kind.area->look();
        look.wrap = true;
        kind.area->set_content(editor::EditorMode::Area, text ? std::move(*text) : std::string(), {}, look);
        watching.push_back(watch(*kind.area));
        focused = kind.area.get();
    }
    open_modal(std::move(title), dialogs::Kind{std::move(kind)}, std::move(watching), focused);
}

// Makes at most one change per call, and just the sign of each delta counts. Rows are tried before
// columns. The text area form has no grid to resize, so it is left alone.
void Workbench::resize_table(int row_delta, int column_delta) {
    Batch batch(*this);
    if (!overlays.modal) return;
    auto* dialog = overlays.modal->kind.get_if<dialogs::Kind::Table>();
    if (!dialog || dialog->area) return;
    auto& grid = dialog->grid;
    const std::size_t rows = grid.size();
    // With no rows the width counts as 1, so the first added row gets one field.
    const std::size_t cols = rows ? grid.front().size() : 1;
    const auto retire_field = [](std::unique_ptr<editor::Editor>& field) {
        // The field may be the sender of the event being handled.
        if (field) field.release()->deleteLater();
    };
    const auto add_field = [this](std::vector<std::unique_ptr<editor::Editor>>& row) {
        row.push_back(field(""));
        overlays.modal->subscriptions.push_back(watch(*row.back()));
    };
    // The last row stays, as does the last column below, so shrinking can't empty the grid.
    if (row_delta < 0 && rows > 1) {
        for (auto& cell : grid.back()) retire_field(cell);
        grid.pop_back();
    } else if (row_delta > 0 && rows <= surface::max_rows - 1 && rows * cols <= surface::max_grid_cells - 1) {
        auto& row = grid.emplace_back();
        for (std::size_t c = 0; c < cols; ++c) add_field(row);
    } else if (column_delta > 0 && cols < 50 && rows >= 1 && rows * (cols + 1) <= surface::max_grid_cells) {
        for (auto& row : grid) add_field(row);
    } else if (column_delta < 0 && cols > 1) {
        for (auto& row : grid) {
            retire_field(row.back());
            row.pop_back();
        }
    } else {
        return;
    }
    repaint(area::Notices);
}

// Also empty while the dialog shows its text area, since the grid has no fields then.
std::vector<std::vector<std::string>> Workbench::table_cells() const {
    if (!overlays.modal) return {};
    const auto* dialog = overlays.modal->kind.get_if<dialogs::Kind::Table>();
    return dialog ? texts_of(dialog->grid) : std::vector<std::vector<std::string>>{};
}

Result<void> Workbench::accept_table(dialogs::Kind::Table& dialog) {
    std::vector<std::vector<std::string>> rows;
    if (dialog.area) {
        const std::string& text = dialog.area->text();
        if (dialog.area_withheld && text.empty()) return {};
        auto parsed = table::parse_tsv(text);
        if (!parsed) return std::unexpected(parsed.error());
        rows = std::move(*parsed);
    } else {
        rows = texts_of(dialog.grid);
    }
    return save_table(dialog.table, std::move(rows));
}

Result<void> Workbench::save_table(model::OptText table_id, std::vector<std::vector<std::string>> rows) {
    if (!surface::fits_table(rows)) return fail("Tables support up to 476 rows and 50 columns.");
    // Worked out before rows is moved into the new block or the edited note.
    const float height = surface::saved_height(rows.size());
    if (!table_id) return insert_block(surface::new_table(session.selected_page(), std::move(rows)), false);
    const auto page_id = session.selected_page_id();
    if (!page_id) return fail("Page not found.");
    // The callback moves rows away, so it can serve one run only. If the table is gone by now, the
    // copy stays unchanged and the result is still success.
    return session.edit_page(*page_id, "Edit table", false, [&](model::NotePage& copy) -> Result<void> {
        if (model::NoteBlock* note = model::find_block(copy, *table_id)) {
            note->cells = std::move(rows);
            note->height = height;
        }
        return {};
    });
}

Result<std::string> Workbench::copy_table_text() {
    Batch batch(*this);
    (void)flush_text();  // a failed commit has been shown; the stored table is still copied
    auto table = selected_table();
    if (!table) return std::unexpected(table.error());
    return table::to_tsv(*table);
}

// Ends the edit first, so the paste lands on committed cells. If that commit is refused, nothing
// is pasted and no error is returned from here.
Result<void> Workbench::paste_table_text(std::string_view text) {
    Batch batch(*this);
    if (!end_editing()) return {};
    auto table = selected_table();
    if (!table) return std::unexpected(table.error());
    const surface::Cell at = surface::clamp_cell(*table, surface.cell.row, surface.cell.column);
    const std::string id = table->id;
    // Dereferencing the page id relies on selected_table having just found the selected page.
    return session.edit_page(*session.selected_page_id(), "Paste table cells", false,
                             [&](model::NotePage& copy) -> Result<void> {
                                 model::NoteBlock* note = model::find_block(copy, id);
                                 if (!note) return fail("The table no longer exists.");
                                 return table::paste(*note, at.row, at.column, text);
                             });
}

// Keeps the same order as pasting: end the edit, read the table, clamp the cell, then change the
// note found by id. Clamping is needed because the table may have shrunk since surface.cell was
// set.
Result<void> Workbench::apply_table_command(Cmd command) {
    Batch batch(*this);
    if (!end_editing()) {
        repaint(area::Page);
        return {};
    }
    auto table = selected_table();
    if (!table) return std::unexpected(table.error());
    const table::Cell clamped = table::clamp(*table, surface.cell.row, surface.cell.column);
    const surface::Cell at{clamped.row, clamped.column};
    const std::string id = table->id;
    return session.edit_page(*session.selected_page_id(), "Table edit", false,
                             [&](model::NotePage& copy) -> Result<void> {
                                 model::NoteBlock* note = model::find_block(copy, id);
                                 if (!note) return fail("The table no longer exists.");
                                 return surface::apply_command(*note, command, at);
                             });
}

}  // namespace pimo::workbench
