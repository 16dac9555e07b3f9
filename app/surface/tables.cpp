// Table arithmetic for editing: clamping and stepping between cells, where a
// cell scrolls to, the dialog's grid, a new table and the table commands on one
// table. The workbench's table commands (workbench/surface_tables.cpp) are
// built on these.
//
// Tables may be ragged: every operation here counts as many columns as the
// longest row has, at least one.

#include "app/surface/tables.h"

#include <algorithm>

#include "core/limits.h"
#include "core/table.h"

namespace pimo::surface {

// Starting at 1 rather than 0 keeps the result usable as a divisor and lets callers subtract 1,
// even for a table with no rows or only empty ones.
std::size_t table_columns(const model::NoteBlock& table) {
    std::size_t longest = 1;
    for (const auto& row : table.cells) longest = std::max(longest, row.size());
    return longest;
}

Cell clamp_cell(const model::NoteBlock& table, std::size_t row, std::size_t column) {
    // Without rows, size() - 1 would wrap to a huge index.
    if (table.cells.empty()) return {0, 0};
    // The column is held to the longest row, so in a ragged table the result can lie past the end
    // of a shorter row.
    return {std::min(row, table.cells.size() - 1), std::min(column, table_columns(table) - 1)};
}

std::optional<Cell> next_cell(const model::NoteBlock& table, Cell from, bool backwards, bool down) {
    // Signed arithmetic lets a step back from the first row become -1 instead of wrapping.
    const auto cols = static_cast<long long>(table_columns(table));
    const long long step = backwards ? -1 : 1;
    long long row = static_cast<long long>(from.row), column = static_cast<long long>(from.column);
    if (down) {
        row += step;
    } else {
        // Across, cells are numbered row by row. With 3 columns, Tab from row 0, column 2 gives i
        // = 3, which is row 1, column 0. Back from row 0, column 0 gives i = -1, which floors to
        // row -1 and so ends as no cell; plain division would give row 0, column -1.
        const long long i = cols * row + column + step;
        // Floor division, so that stepping back from the first column lands on
        // the last column of the row above.
        row = i >= 0 ? i / cols : -((-i + cols - 1) / cols);
        column = i - row * cols;
    }
    if (row < 0) return std::nullopt;
    return Cell{static_cast<std::size_t>(row), static_cast<std::size_t>(column)};
}

Point cell_scroll(const model::NoteBlock& table, Cell cell, Point scroll, const model::Rect& bounds, float zoom) {
    // Columns share the width equally: in a table 600 wide with 4 columns, column 2 starts 300
    // from the left edge.
    const float colw = table.width / static_cast<float>(table_columns(table));
    const model::Rect at{table.x + colw * static_cast<float>(cell.column),
                         table.y + table::row_height * static_cast<float>(cell.row), colw, table::row_height};
    return scroll_into_view(at, scroll, bounds, zoom);
}

Grid dialog_rows(const model::NoteBlock* table) {
    Grid rows;
    if (table && !table->cells.empty()) rows = table->cells;
    if (rows.empty()) rows = {{"Heading 1", "Heading 2", "Heading 3"}, {"", "", ""}, {"", "", ""}};
    std::size_t cols = 1;
    for (const auto& row : rows) cols = std::max(cols, row.size());
    // The width is the longest row's, so this only adds empty cells and never cuts text.
    for (auto& row : rows) row.resize(cols);
    return rows;
}

bool fits_table(const Grid& rows) {
    if (rows.empty() || rows.size() > max_rows) return false;
    // Each row is checked on its own, so rows of unequal length pass.
    return std::all_of(rows.begin(), rows.end(),
                       [](const auto& row) { return !row.empty() && row.size() <= limits::max_table_columns; });
}

float saved_height(std::size_t rows) {
    return std::min(static_cast<float>(rows) * table::row_height, limits::max_note_side);
}

model::NoteBlock new_table(const model::NotePage* page, Grid rows) {
    model::NoteBlock block;
    block.kind = model::BlockKind::Table;
    std::size_t cols = 0;
    for (const auto& row : rows) cols = std::max(cols, row.size());
    block.x = 48.0f;
    float y = 144.0f;
    if (page && !page->blocks.empty()) {
        // The lowest bottom edge counts, whatever the order of the blocks: one ending at 300 puts
        // the table at 324.
        y = page->blocks.front().y + page->blocks.front().height;
        for (const auto& note : page->blocks) y = std::max(y, note.y + note.height);
        y += 24.0f;
    }
    block.y = std::clamp(y, 145.0f, 99'000.0f);
    // Two columns get 360, three get 540, and from 20 on the width stays at 3600.
    block.width = std::clamp(static_cast<float>(cols) * 180.0f, 360.0f, 3600.0f);
    block.height = saved_height(rows.size());
    // Moved last, because the height above still reads the row count.
    block.cells = std::move(rows);
    return block;
}

// Edits the table in place and hands the table operation's result back unchanged. Below and right
// are insertions at the following index.
Result<void> apply_command(model::NoteBlock& table, Cmd command, Cell at) {
    switch (command) {
    case Cmd::ClearCell: return table::set(table, at.row, at.column, "");
    case Cmd::InsertRowAbove: return table::insert_row(table, at.row);
    case Cmd::InsertRowBelow: return table::insert_row(table, at.row + 1);
    case Cmd::DeleteRow: return table::delete_row(table, at.row);
    case Cmd::InsertColumnLeft: return table::insert_column(table, at.column);
    case Cmd::InsertColumnRight: return table::insert_column(table, at.column + 1);
    case Cmd::DeleteColumn: return table::delete_column(table, at.column);
    case Cmd::Transpose: return table::transpose(table);
    default: return {};
    }
}

}  // namespace pimo::surface
