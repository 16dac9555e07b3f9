#pragma once
// The grid of a table container: inserting and deleting rows and columns, setting
// a cell, transposing, the tab-separated clipboard form in both directions,
// pasting a block of cells and the geometry that finds the cell under a point.
//
// Every changing operation leaves the container exactly as it was when it fails.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/model.h"

namespace pimo::table {

using Grid = std::vector<std::vector<std::string>>;

// Every row is this tall on the page.
inline constexpr float row_height = 42.0f;

struct Cell {
    std::size_t row = 0;
    std::size_t column = 0;

    friend bool operator==(const Cell&, const Cell&) = default;
};

// Success when the container is a table of 1 to 500 rows with at most 50 cells a row.
Result<void> check_table(const model::NoteBlock& table);

// Inserts a row of empty cells before the index (appends at the row count).
Result<void> insert_row(model::NoteBlock& table, std::size_t index);
Result<void> delete_row(model::NoteBlock& table, std::size_t row);
// Inserts an empty cell at the index in every row (appends at the width).
Result<void> insert_column(model::NoteBlock& table, std::size_t index);
Result<void> delete_column(model::NoteBlock& table, std::size_t column);
// Replaces one cell's text; the height is left alone.
Result<void> set(model::NoteBlock& table, std::size_t row, std::size_t column, std::string_view text);
// Cell (r, c) becomes cell (c, r).
Result<void> transpose(model::NoteBlock& table);
// Writes the clipboard's cells over the grid from (row, column), growing it as needed.
Result<void> paste(model::NoteBlock& table, std::size_t row, std::size_t column, std::string_view clipboard);

// The grid as clipboard text: tab-separated fields, rows separated by line feeds,
// fields with a quote, tab or line break quoted.
Result<std::string> to_tsv(const model::NoteBlock& table);
// Clipboard text as a rectangular grid: read with quotes first, and without them
// when that fails.
Result<Grid> parse_tsv(std::string_view clipboard);
// The reader behind parse_tsv.
Result<Grid> parse(std::string_view text, bool quotes);

// The cell under a page point, or none outside the table's rows.
std::optional<Cell> hit_test(const model::NoteBlock& table, float x, float y);
// The nearest existing cell; (0, 0) for a grid without rows.
Cell clamp(const model::NoteBlock& table, std::size_t row, std::size_t column);

// Whether the cell at (row, column) of `before` is still the one at the same
// place in `after`, as far as the two grids tell: they have the same shape, and
// either only that cell's text differs, or its text is the same and every cell
// that differs lies in its row, or every one in its column, or every one in
// neither. Rows moved, a transpose or a row removed and another added move
// cells without changing the shape, and so change cells both in the cell's row
// and outside it, or the cell together with others.
bool cell_stays(const Grid& before, const Grid& after, Cell cell);

}  // namespace pimo::table
