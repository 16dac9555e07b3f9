#pragma once
// The window side of table editing, without widgets: how cells are counted,
// clamped and stepped through, how a cell is scrolled into view, the rows the
// table dialog starts from, and where a new table is placed. The editing
// operations themselves are `Workbench` operations built on these.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/surface/surface.h"
#include "app/keys/cmd.h"
#include "core/error.h"
#include "core/model.h"

namespace pimo::surface {

using Grid = std::vector<std::vector<std::string>>;

// Row insertion, paste and the table dialog stop here: 476 rows of 42 fill the
// tallest note, and a longer table would be drawn past its note's frame.
inline constexpr std::size_t max_rows = 476;
// Above this many cells the dialog shows one tab-separated text area.
inline constexpr std::size_t max_grid_cells = 400;

// The longest row's length, at least 1.
std::size_t table_columns(const model::NoteBlock& table);
// The cell within the table; (0, 0) for a table without rows.
Cell clamp_cell(const model::NoteBlock& table, std::size_t row, std::size_t column);
// The cell Tab (across) or Enter (down) leads to, backwards for Shift; none
// before the first cell. A row at or past the end means a row must be added.
std::optional<Cell> next_cell(const model::NoteBlock& table, Cell from, bool backwards, bool down);
// The scroll that brings the cell into the canvas, with a margin of 8.
Point cell_scroll(const model::NoteBlock& table, Cell cell, Point scroll, const model::Rect& bounds, float zoom);

// The table dialog's rows: the table's own, or the new-table rows, padded to a rectangle.
Grid dialog_rows(const model::NoteBlock* table);
// Whether the dialog's rows may be saved: 1 to 500 rows of 1 to 50 cells.
bool fits_table(const Grid& rows);
float saved_height(std::size_t rows);
// A new table of the rows placed under the page's lowest note.
model::NoteBlock new_table(const model::NotePage* page, Grid rows);

// One table command at the cell; other commands change nothing.
Result<void> apply_command(model::NoteBlock& table, Cmd command, Cell at);

}  // namespace pimo::surface
