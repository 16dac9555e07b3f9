/*
 * Edits, serializes and hit-tests tables held as rows of strings, where rows may differ in length.
 * Each editing function validates the block with check_table, tests its own indices and limits,
 * and only then pads the rows to one width and changes cells, so a refused call has touched
 * nothing. All of them except set finish by recomputing the height from the row count. Clipboard
 * text passes through parse_tsv and parse into a separate grid before paste merges it, and to_tsv
 * applies the quoting that parse undoes. The functions keep no state between calls beyond the
 * block they are given.
 */
#include "core/table.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/limits.h"
#include "core/text.h"

namespace pimo::table {

namespace {

// The ceiling check_table accepts. insert_row and paste stop at the lower kMaxVisibleRows, so a
// table between the two limits can still be edited or shortened but not grown.
constexpr std::size_t kMaxRows = limits::max_table_rows;
constexpr std::size_t kMaxColumns = limits::max_table_columns;
// 476 rows of 42 units stay within the 20,000-unit container height.
constexpr std::size_t kMaxVisibleRows = 476;
constexpr std::size_t kMaxCellUnits = limits::max_cell_units;
// UTF-8 spends at most three bytes on one UTF-16 unit (a four-byte character counts as two units),
// so 100,000 units fit in 300,000 bytes.
constexpr std::size_t kMaxCellBytes = 300'000;
// The same three bytes per unit: 3 × 2,097,152 = 6,291,456.
constexpr std::size_t kMaxClipboardBytes = 6'291'456;

constexpr std::string_view kOutsideCell = "That cell is outside the table.";
constexpr std::string_view kCellTooLong = "A table cell exceeds 100,000 characters.";
constexpr std::string_view kClipboardTooLarge = "Table clipboard content exceeds 2 MiB characters.";

std::unexpected<Error> fail_with(std::string_view message) { return fail(std::string(message)); }

// Gives 0 when there are no rows or every row is empty. Limit checks use this real count, while
// indexing uses grid_width, which raises it to 1.
std::size_t longest_row(const Grid& grid) {
    std::size_t longest = 0;
    for (const auto& row : grid) longest = std::max(longest, row.size());
    return longest;
}

// The width every padding, indexing and writing of columns works with.
std::size_t grid_width(const Grid& grid) { return std::max<std::size_t>(1, longest_row(grid)); }

// resize also cuts rows that are longer than the width, so callers must pass at least the longest
// row's length or cells are lost.
void pad(Grid& grid, std::size_t width) {
    for (auto& row : grid) row.resize(width);
}

// Must run after the row count changes. Three rows give 3 × 42 = 126 units; the clamp holds very
// tall tables at the largest allowed side.
void fit_height(model::NoteBlock& table) {
    const float height = static_cast<float>(table.cells.size()) * row_height;
    table.height = std::clamp(height, row_height, limits::max_note_side);
}

}  // namespace

// Rows of unequal length pass, even rows without cells, so callers must pad before indexing a row
// by the table's width.
Result<void> check_table(const model::NoteBlock& table) {
    if (table.kind != model::BlockKind::Table || table.cells.empty()) return fail("Select a non-empty table.");
    if (table.cells.size() > kMaxRows || longest_row(table.cells) > kMaxColumns)
        return fail("Invalid table dimensions.");
    return {};
}

Result<void> insert_row(model::NoteBlock& table, std::size_t index) {
    if (auto ok = check_table(table); !ok) return ok;
    if (index > table.cells.size()) return fail("That row is outside the table.");
    if (table.cells.size() >= kMaxVisibleRows)
        return fail("Tables support " + std::to_string(kMaxVisibleRows) + " visible rows.");
    const std::size_t width = grid_width(table.cells);
    pad(table.cells, width);
    // The index may equal the row count, which makes this the end iterator and appends.
    table.cells.insert(table.cells.begin() + static_cast<std::ptrdiff_t>(index), std::vector<std::string>(width));
    fit_height(table);
    return {};
}

Result<void> delete_row(model::NoteBlock& table, std::size_t row) {
    if (auto ok = check_table(table); !ok) return ok;
    if (row >= table.cells.size()) return fail_with(kOutsideCell);
    if (table.cells.size() == 1) return fail("Keep at least one row, or delete the whole table.");
    // Padding first keeps the width when the longest row is the one removed: with rows of 3 and 1
    // cells, deleting the first leaves one row of 3 cells rather than 1.
    pad(table.cells, grid_width(table.cells));
    table.cells.erase(table.cells.begin() + static_cast<std::ptrdiff_t>(row));
    fit_height(table);
    return {};
}

Result<void> insert_column(model::NoteBlock& table, std::size_t index) {
    if (auto ok = check_table(table); !ok) return ok;
    const std::size_t width = grid_width(table.cells);
    if (index > width) return fail("That column is outside the table.");
    // Tested before padding, so a table already at the limit is refused unchanged.
    if (longest_row(table.cells) >= kMaxColumns)
        return fail("Tables support " + std::to_string(kMaxColumns) + " columns.");
    pad(table.cells, width);
    // Safe to offset by index only because every row now has exactly width cells and index is at
    // most width.
    for (auto& row : table.cells) row.insert(row.begin() + static_cast<std::ptrdiff_t>(index), std::string());
    fit_height(table);
    return {};
}

Result<void> delete_column(model::NoteBlock& table, std::size_t column) {
    if (auto ok = check_table(table); !ok) return ok;
    const std::size_t width = grid_width(table.cells);
    if (column >= width) return fail_with(kOutsideCell);
    // Uses the stored length, not grid_width, and guarantees that every padded row keeps at least
    // one cell after the erase.
    if (longest_row(table.cells) < 2) return fail("Keep at least one column, or delete the whole table.");
    pad(table.cells, width);
    for (auto& row : table.cells) row.erase(row.begin() + static_cast<std::ptrdiff_t>(column));
    fit_height(table);
    return {};
}

Result<void> set(model::NoteBlock& table, std::size_t row, std::size_t column, std::string_view text) {
    if (auto ok = check_table(table); !ok) return ok;
    const std::size_t width = grid_width(table.cells);
    if (row >= table.cells.size() || column >= width) return fail_with(kOutsideCell);
    if (text::utf16_len(text) > kMaxCellUnits) return fail_with(kCellTooLong);
    // The column was checked against the table's width, not this row's length, so a short row
    // needs its missing cells before it is indexed.
    pad(table.cells, width);
    table.cells[row][column] = std::string(text);
    return {};
}

Result<void> transpose(model::NoteBlock& table) {
    if (auto ok = check_table(table); !ok) return ok;
    // The row count becomes the column count, so it has to meet the column limit.
    if (table.cells.size() > kMaxColumns) return fail("Transposing would exceed 50 columns.");
    const std::size_t width = grid_width(table.cells);
    pad(table.cells, width);
    // Sized with the dimensions swapped: 2 rows of 3 cells become 3 rows of 2, and the cell at (0,
    // 2) moves to (2, 0).
    Grid turned(width, std::vector<std::string>(table.cells.size()));
    for (std::size_t r = 0; r < table.cells.size(); ++r)
        for (std::size_t c = 0; c < width; ++c) turned[c][r] = std::move(table.cells[r][c]);
    table.cells = std::move(turned);
    fit_height(table);
    return {};
}

Result<void> paste(model::NoteBlock& table, std::size_t row, std::size_t column, std::string_view clipboard) {
    if (auto ok = check_table(table); !ok) return ok;
    if (row >= table.cells.size() || column >= grid_width(table.cells)) return fail_with(kOutsideCell);
    // Parsing goes into its own grid, so malformed text is reported before the table is touched.
    auto pasted = parse_tsv(clipboard);
    if (!pasted) return std::unexpected(pasted.error());
    // The block may run past the right and bottom edges. A 2 by 2 block pasted at (2, 2) of a 3 by
    // 3 table needs max(3, 2 + 2) = 4 rows and likewise 4 columns.
    const std::size_t rows = std::max(table.cells.size(), row + pasted->size());
    const std::size_t width = std::max(longest_row(table.cells), column + longest_row(*pasted));
    if (rows > kMaxVisibleRows || width > kMaxColumns) return fail("Pasting would exceed the table dimensions.");

    // New rows start without any cells, so the resize has to come before the padding that fills
    // them.
    table.cells.resize(rows);
    pad(table.cells, std::max<std::size_t>(1, width));
    for (std::size_t i = 0; i < pasted->size(); ++i) {
        auto& source = (*pasted)[i];
        // Empty pasted cells overwrite too, including those parse added to even out short rows;
        // cells outside the block keep their text.
        for (std::size_t j = 0; j < source.size(); ++j) table.cells[row + i][column + j] = std::move(source[j]);
    }
    fit_height(table);
    return {};
}

// Works on a const table and so cannot pad it: short rows are written as if padded, giving every
// line the same number of fields.
Result<std::string> to_tsv(const model::NoteBlock& table) {
    if (auto ok = check_table(table); !ok) return std::unexpected(ok.error());
    const std::size_t width = grid_width(table.cells);
    std::string out;
    std::size_t last_row = 0;
    for (std::size_t r = 0; r < table.cells.size(); ++r) {
        const auto& row = table.cells[r];
        for (std::size_t c = 0; c < width; ++c) {
            if (c > 0) {
                out.push_back('\t');
            } else if (r > 0) {
                out.push_back('\n');
                // Remembers where the current row's text starts, so the end of the function can
                // tell whether the last row wrote anything.
                last_row = out.size();
            }
            const std::string_view field = c < row.size() ? std::string_view(row[c]) : std::string_view();
            if (field.find_first_of("\"\t\n\r") == std::string_view::npos) {
                out += field;
            } else {
                out.push_back('"');
                for (char ch : field) {
                    // Quotes inside a quoted field are doubled: a"b is written as "a""b".
                    if (ch == '"') out.push_back('"');
                    out.push_back(ch);
                }
                out.push_back('"');
            }
            if (out.size() > kMaxClipboardBytes) return fail_with(kClipboardTooLarge);
        }
    }
    // A last row that writes as nothing leaves the text ending in a line break, which
    // the reader takes for the end of the row before, as text from other programs
    // ends: the row's own line break keeps it.
    if (table.cells.size() > 1 && out.size() == last_row) out.push_back('\n');
    return out;
}

Result<Grid> parse_tsv(std::string_view clipboard) {
    if (text::utf16_len(clipboard) > limits::max_text_units) return fail_with(kClipboardTooLarge);
    // Any failure of the quoted reading leads to the second one, where quotes are ordinary
    // characters: "a"b fails at the b, then is read as one cell with its quotes kept. If both
    // fail, the caller sees the second error.
    if (auto quoted = parse(clipboard, true)) return quoted;
    return parse(clipboard, false);
}

// A one-pass state machine. in_quotes makes tabs and line breaks part of the cell, after_quote
// allows only a tab, a line break or the end of the text, and after_line_end tells whether the
// last row is already stored.
Result<Grid> parse(std::string_view text, bool quotes) {
    Grid grid;
    std::vector<std::string> row;
    std::string cell;
    bool in_quotes = false;
    bool after_quote = false;
    bool after_line_end = false;

    const auto too_many_columns = [&] { return row.size() >= kMaxColumns; };
    const auto end_cell = [&] {
        row.push_back(std::move(cell));
        // A moved-from string has an unspecified value, so it is cleared before the next cell is
        // collected.
        cell.clear();
        after_quote = false;
    };

    // The specials are all ASCII, so the text is read byte by byte; the bytes of
    // other characters go into the cell unchanged.
    std::size_t i = 0;
    while (i < text.size()) {
        const char ch = text[i];
        if (in_quotes) {
            if (ch == '"') {
                // A doubled quote stands for one quote and the cell goes on; a single one closes
                // it.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    cell.push_back('"');
                    i += 2;
                } else {
                    in_quotes = false;
                    after_quote = true;
                    ++i;
                }
            } else {
                cell.push_back(ch);
                ++i;
            }
        } else if (ch == '\t') {
            if (too_many_columns()) return fail("Too many table columns.");
            end_cell();
            ++i;
        } else if (ch == '\n' || ch == '\r') {
            if (too_many_columns()) return fail("Too many table columns.");
            end_cell();
            if (grid.size() >= kMaxVisibleRows) return fail("Too many table rows.");
            grid.push_back(std::move(row));
            row.clear();
            // A carriage return followed by a line feed counts as one break, otherwise it would
            // add an empty row.
            i += (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            after_line_end = true;
            // Skips the reset of after_line_end at the bottom of the loop.
            continue;
        } else if (after_quote) {
            return fail("Unexpected content after a quoted table cell.");
        } else if (quotes && ch == '"' && cell.empty()) {
            in_quotes = true;
            ++i;
        } else {
            cell.push_back(ch);
            ++i;
        }
        after_line_end = false;
        if (cell.size() > kMaxCellBytes) return fail_with(kCellTooLong);
    }

    if (in_quotes) return fail("Unclosed quoted table cell.");
    // Stores a row not ended by a line break. A final break adds no row, while empty text still
    // yields one row with one empty cell.
    if (text.empty() || !after_line_end) {
        if (too_many_columns()) return fail("Too many table columns.");
        end_cell();
        grid.push_back(std::move(row));
    }
    pad(grid, longest_row(grid));
    return grid;
}

std::optional<Cell> hit_test(const model::NoteBlock& table, float x, float y) {
    if (table.kind != model::BlockKind::Table || table.cells.empty()) return std::nullopt;
    const float rows = static_cast<float>(table.cells.size());
    const bool inside = table.x <= x && x < table.x + table.width && table.y <= y && y <= table.y + table.height;
    // The block can be taller than its rows, and the space below them belongs to no cell. Written
    // as a negated comparison, the test also refuses NaN.
    if (!inside || !(y < table.y + rows * row_height)) return std::nullopt;
    const std::size_t width = grid_width(table.cells);
    const float column_width = table.width / static_cast<float>(width);
    // Rounding of large coordinates must not give a row past the last one.
    const auto row = std::min(static_cast<std::size_t>((y - table.y) / row_height), table.cells.size() - 1);
    // With a width of 300 and 3 columns, an offset of 250 gives 250 / 100, so column 2. The width
    // is above zero here, since the half-open x test holds no point otherwise.
    const auto column = std::min(static_cast<std::size_t>((x - table.x) / column_width), width - 1);
    return Cell{row, column};
}

// The column is limited by the longest row, not by the chosen one, so in a table with uneven rows
// the result may lie past that row's stored cells.
Cell clamp(const model::NoteBlock& table, std::size_t row, std::size_t column) {
    if (table.cells.empty()) return Cell{0, 0};
    const std::size_t longest = longest_row(table.cells);
    return Cell{std::min(row, table.cells.size() - 1), longest == 0 ? 0 : std::min(column, longest - 1)};
}

bool cell_stays(const Grid& before, const Grid& after, Cell cell) {
    // Equal row counts and row lengths are what allow both grids to be indexed with the same r and
    // c below.
    const bool same_shape =
        std::ranges::equal(before, after, [](const auto& a, const auto& b) { return a.size() == b.size(); });
    if (!same_shape || cell.row >= before.size() || cell.column >= before[cell.row].size()) return false;
    const bool own_changed = before[cell.row][cell.column] != after[cell.row][cell.column];
    // Where the other changed cells lie: in the cell's row, in its column, elsewhere.
    bool in_row = false;
    bool in_column = false;
    bool elsewhere = false;
    for (std::size_t r = 0; r < before.size(); ++r) {
        for (std::size_t c = 0; c < before[r].size(); ++c) {
            if ((r == cell.row && c == cell.column) || before[r][c] == after[r][c]) continue;
            // Once the cell's own text differs, a single further difference settles the answer.
            if (own_changed) return false;
            in_row = in_row || r == cell.row;
            in_column = in_column || c == cell.column;
            elsewhere = elsewhere || (r != cell.row && c != cell.column);
        }
    }
    // For the cell (0, 0), a change at (0, 1) alone sets one flag and passes; changes at (0, 1)
    // and (1, 0) set two and fail. Identical grids set none and pass.
    return int(in_row) + int(in_column) + int(elsewhere) <= 1;
}

}  // namespace pimo::table
