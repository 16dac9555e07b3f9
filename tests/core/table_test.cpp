/*
 * Exercises the table functions on grids of strings held in a note block: reading and writing
 * tab-separated text, editing rows, columns and cells in place, and finding cells by position.
 * Tables of cases cover the reader, the shared check and cell_stays, while single tests walk
 * through the edits. Limits and error messages are matched exactly, so changing either in the
 * table code means changing them here. Failing edits go through expect_failure, which also
 * compares the block with a copy taken beforehand. Where an edit refits the block, the expected
 * height is 42 times the row count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/table.h"

namespace table = pimo::table;
using pimo::model::BlockKind;
using pimo::model::NoteBlock;
using pimo::table::Cell;
using pimo::table::Grid;

namespace {

NoteBlock make_table(Grid cells) {
    NoteBlock b;
    b.kind = BlockKind::Table;
    b.cells = std::move(cells);
    // Deliberately not a multiple of 42, so a test can tell a refitted height from one that was
    // left alone.
    b.height = 100.0f;
    return b;
}

Grid rows_of(std::size_t rows, std::size_t columns) {
    return Grid(rows, std::vector<std::string>(columns, "x"));
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// ---- Clipboard text in ----

struct ParseCase {
    // Becomes part of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* name;
    std::string text;
    // Holds either the grid or the error, so one comparison covers both accepted and refused text.
    pimo::Result<Grid> expected;
};

class ParseTsv : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTsv, ReadsARectangularGrid) {
    const ParseCase& c = GetParam();
    EXPECT_EQ(table::parse_tsv(c.text), c.expected);
}

// Gives a result typed for Grid. Tests of to_tsv build the unexpected value themselves, because
// that function's result carries text instead.
pimo::Result<Grid> error(const char* message) { return std::unexpected(pimo::Error{message}); }

// A final line end closes its row and opens no new one, and short rows are padded to the widest.
// Limits are tried on both sides: 49 repeats of "x\t" plus "x" make 50 columns, 50 repeats make
// 51. Rows are counted by their line ends, so 476 of them followed by an unended "x" still read as
// 477 rows, while 477 line ends fail. The 2,097,153 tabs would also break the column limit, so
// their message shows that the clipboard size is checked first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTsv,
    ::testing::Values(
        ParseCase{"Empty", "", Grid{{""}}},
        ParseCase{"OneLineBreak", "\n", Grid{{""}}},
        ParseCase{"TwoLineBreaks", "\n\n", Grid{{""}, {""}}},
        ParseCase{"CarriageReturnLineFeedIsOneLineEnd", "a\tb\r\nc", Grid{{"a", "b"}, {"c", ""}}},
        ParseCase{"LoneCarriageReturnEndsALine", "a\rb\n", Grid{{"a"}, {"b"}}},
        ParseCase{"TrailingTabGivesAnEmptyCell", "a\t", Grid{{"a", ""}}},
        ParseCase{"QuotedTabAndDoubledQuote", "\"x\ty\"\"z\"", Grid{{"x\ty\"z"}}},
        ParseCase{"QuotedLineBreaks", "\"a\nb\"\t\"c\r\nd\"\ne", Grid{{"a\nb", "c\r\nd"}, {"e", ""}}},
        ParseCase{"EmptyQuotedCell", "\"\"\tb", Grid{{"", "b"}}},
        ParseCase{"QuoteInsideAnUnquotedCell", "a\"b", Grid{{"a\"b"}}},
        ParseCase{"TextAfterAClosingQuoteReadsUnquoted", "\"a\"b", Grid{{"\"a\"b"}}},
        ParseCase{"UnclosedQuoteReadsUnquoted", "\"abc\td", Grid{{"\"abc", "d"}}},
        ParseCase{"WideCharacters", "\u00E9\t\U0001F600", Grid{{"\u00E9", "\U0001F600"}}},
        ParseCase{"FiftyColumns", repeat("x\t", 49) + "x", Grid{std::vector<std::string>(50, "x")}},
        ParseCase{"FiftyOneColumns", repeat("x\t", 50) + "x", error("Too many table columns.")},
        ParseCase{"FiftyOneColumnsBeforeALineBreak", repeat("x\t", 50) + "x\n", error("Too many table columns.")},
        ParseCase{"FiftyOneQuotedColumns", repeat("\"x\"\t", 50) + "\"x\"", error("Too many table columns.")},
        ParseCase{"RowsUpToTheLimit", repeat("x\n", 476), rows_of(476, 1)},
        ParseCase{"AnUnendedLastRowIsNotCounted", repeat("x\n", 476) + "x", rows_of(477, 1)},
        ParseCase{"TooManyRows", repeat("x\n", 477), error("Too many table rows.")},
        ParseCase{"CellAtTheByteLimit", std::string(300'000, 'a'), Grid{{std::string(300'000, 'a')}}},
        ParseCase{"CellOverTheByteLimit", std::string(300'001, 'a'),
                  error("A table cell exceeds 100,000 characters.")},
        ParseCase{"ClipboardOverTheLimit", std::string(2'097'153, '\t'),
                  error("Table clipboard content exceeds 2 MiB characters.")}),
    [](const auto& info) { return std::string(info.param.name); });

// The flag chooses whether quotes have meaning. With true, a badly quoted cell is an error, and in
// the third text the last two quotes read as one escaped quote, leaving the cell open. With false,
// quotes are plain characters and the tab between them still splits the cell.
TEST(Parse, QuotedReadingReportsItsOwnErrors) {
    EXPECT_EQ(table::parse("\"abc", true), error("Unclosed quoted table cell."));
    EXPECT_EQ(table::parse("\"a\"b", true), error("Unexpected content after a quoted table cell."));
    EXPECT_EQ(table::parse("\"a\"\"", true), error("Unclosed quoted table cell."));
    EXPECT_EQ(table::parse("\"a\tb\"", false), (Grid{{"\"a", "b\""}}));
}

TEST(ParseTsv, CountsTheClipboardInUtf16Units) {
    // 1,048,576 emoji are 2,097,152 units (4 MiB of UTF-8): inside the clipboard
    // limit, so the reader gets to refuse the one huge cell.
    std::string text = repeat("\U0001F600", 1'048'576);
    EXPECT_EQ(table::parse_tsv(text), error("A table cell exceeds 100,000 characters."));
    // One more unit makes 2,097,153, so the clipboard check now answers before the cell check.
    text += "a";
    EXPECT_EQ(table::parse_tsv(text), error("Table clipboard content exceeds 2 MiB characters."));
}

// ---- Clipboard text out ----

TEST(ToTsv, QuotesFieldsThatNeedItAndPadsRows) {
    // The second row is one cell short, so it is written with a trailing tab to keep both rows two
    // columns wide.
    const NoteBlock t = make_table({{"a", "b\"c"}, {"d"}});
    EXPECT_EQ(table::to_tsv(t), "a\t\"b\"\"c\"\nd\t");
    EXPECT_EQ(table::parse_tsv(*table::to_tsv(t)), (Grid{{"a", "b\"c"}, {"d", ""}}));
    // A tab, a line feed or a lone carriage return each force quotes, since unquoted they would
    // end the cell or the row.
    EXPECT_EQ(table::to_tsv(make_table({{"x\ty", "l\nm", "c\rr", "plain"}})), "\"x\ty\"\t\"l\nm\"\t\"c\rr\"\tplain");
    // Rows without cells are written as one empty column. The second line feed is needed because
    // "\n" alone reads back as a single row.
    EXPECT_EQ(table::to_tsv(make_table({{}, {}})), "\n\n");
}

// The hard cases end in an empty row: "a\n" reads back as one row, so the writer has to mark the
// empty row after it. In the last grid the cell holds two quote characters, which written bare
// would read back as an empty cell.
TEST(ToTsv, EveryGridReadsBackEqual) {
    const Grid grids[] = {
        {{""}},
        {{""}, {""}},                 // what two line feeds read as
        {{""}, {""}, {""}},
        {{"a"}, {""}},                // a trailing empty row
        {{"a"}, {""}, {""}},
        {{""}, {"a"}},
        {{"a", ""}, {"", ""}},        // wider rows write their tabs
        {{"\n"}, {""}},
        {{"a"}, {"\"\""}},
    };
    for (const Grid& grid : grids) {
        const auto text = table::to_tsv(make_table(grid));
        // Stops here on an error, because the next line dereferences the result.
        ASSERT_TRUE(text);
        // PrintToString shows tabs and line breaks as escapes, which keeps a failure message
        // readable.
        EXPECT_EQ(table::parse_tsv(*text), grid) << testing::PrintToString(*text);
    }
    EXPECT_EQ(table::parse_tsv("\n\n"), (Grid{{""}, {""}}));
}

TEST(ToTsv, RoundTripsAnAwkwardGrid) {
    // Mixes cells made only of quotes, a tab, a carriage return with line feed that must survive
    // as two characters, a lone space, and an empty cell at the end of the last row.
    const Grid grid = {{"", "\"", "\"\""}, {"\t", "\r\n", "a\"b"}, {"\U0001F600", " ", ""}};
    const auto text = table::to_tsv(make_table(grid));
    ASSERT_TRUE(text);
    EXPECT_EQ(table::parse_tsv(*text), grid);
}

TEST(ToTsv, RefusesTextBeyondTheLimit) {
    // Fifty cells of 126,000 bytes and 49 tabs come to 6,300,049 bytes, which is refused. With 49
    // cells the text is 6,174,048 bytes and passes, so the writer's limit lies between the two.
    NoteBlock t = make_table({std::vector<std::string>(50, std::string(126'000, 'a'))});
    EXPECT_EQ(table::to_tsv(t), std::unexpected(pimo::Error{"Table clipboard content exceeds 2 MiB characters."}));
    t.cells[0].resize(49);
    EXPECT_TRUE(table::to_tsv(t));
}

TEST(ToTsv, NeedsATable) {
    NoteBlock text;
    EXPECT_EQ(table::to_tsv(text), std::unexpected(pimo::Error{"Select a non-empty table."}));
}

// ---- Checks shared by every operation ----

struct CheckCase {
    const char* name;
    NoteBlock block;
    const char* message;  // nullptr: valid
};

class CheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTable, AcceptsOnlyTablesWithinTheLimits) {
    const CheckCase& c = GetParam();
    const auto result = table::check_table(c.block);
    if (c.message) {
        // Reading error() is only valid on a failed result, so the test must stop here if the
        // check passed.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.message);
    } else {
        EXPECT_TRUE(result);
    }
}

// Leaves the kind at its default but fills in a cell, so a refusal can only come from the kind and
// not from an empty grid.
NoteBlock text_block_with_cells() {
    NoteBlock b;
    b.cells = {{"a"}};
    return b;
}

// Ragged rows are valid, even one without cells, and the column limit applies to later rows as
// well as the first. The check allows 500 rows although inserting and pasting stop at 476, so a
// table can be valid and yet too tall to grow.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckTable,
    ::testing::Values(CheckCase{"Valid", make_table({{"a"}}), nullptr},
                      CheckCase{"Ragged", make_table({{"a"}, {}, {"a", "b"}}), nullptr},
                      CheckCase{"NotATable", text_block_with_cells(), "Select a non-empty table."},
                      CheckCase{"NoRows", make_table({}), "Select a non-empty table."},
                      CheckCase{"FiveHundredRows", make_table(rows_of(500, 1)), nullptr},
                      CheckCase{"FiveHundredAndOneRows", make_table(rows_of(501, 1)), "Invalid table dimensions."},
                      CheckCase{"FiftyOneCells", make_table({{"a"}, std::vector<std::string>(51)}),
                                "Invalid table dimensions."}),
    [](const auto& info) { return std::string(info.param.name); });

// Every failing operation must leave the container exactly as it was.
template <class Op>
void expect_failure(NoteBlock t, Op op, const std::string& message) {
    // The block arrives by value and the operation changes only this function's copy, so callers
    // can pass the same table to several failing operations.
    const NoteBlock before = t;
    const auto result = op(t);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, message);
    // Catches an operation that pads the grid or refits the height before it finds the error.
    EXPECT_EQ(t, before);
}

TEST(InsertRow, InsertsAPaddedRowAndFitsTheHeight) {
    NoteBlock t = make_table({{"a", "b"}, {"c"}});
    // The new row goes before the given index, and the short row "c" is padded to the table's
    // width in the same step. Three rows of 42 give 126.
    ASSERT_TRUE(table::insert_row(t, 1));
    EXPECT_EQ(t.cells, (Grid{{"a", "b"}, {"", ""}, {"c", ""}}));
    EXPECT_EQ(t.height, 126.0f);
    // An index equal to the row count appends.
    ASSERT_TRUE(table::insert_row(t, 3));
    EXPECT_EQ(t.cells.back(), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(t.height, 168.0f);

    // A table whose only row has no cells counts as one column wide, so both rows end up with one
    // empty cell.
    NoteBlock empty_rows = make_table({{}});
    ASSERT_TRUE(table::insert_row(empty_rows, 0));
    EXPECT_EQ(empty_rows.cells, (Grid{{""}, {""}}));
}

TEST(InsertRow, Fails) {
    // One row allows insertion at 0 or 1, so 2 is the first index refused.
    expect_failure(make_table({{"a"}}), [](NoteBlock& t) { return table::insert_row(t, 2); },
                   "That row is outside the table.");
    expect_failure(make_table(rows_of(476, 1)), [](NoteBlock& t) { return table::insert_row(t, 0); },
                   "Tables support 476 visible rows.");
    expect_failure(make_table({}), [](NoteBlock& t) { return table::insert_row(t, 0); }, "Select a non-empty table.");
    // Appending to 475 rows reaches the limit of 476 exactly, and 476 times 42 is 19,992.
    NoteBlock t = make_table(rows_of(475, 1));
    ASSERT_TRUE(table::insert_row(t, 475));
    EXPECT_EQ(t.height, 19'992.0f);
}

TEST(DeleteRow, RemovesTheRow) {
    NoteBlock t = make_table({{"a"}, {"b", "c"}, {"d"}});
    ASSERT_TRUE(table::delete_row(t, 0));
    // The remaining rows are padded as well: "d" gains an empty second cell to match "b", "c".
    EXPECT_EQ(t.cells, (Grid{{"b", "c"}, {"d", ""}}));
    EXPECT_EQ(t.height, 84.0f);
    ASSERT_TRUE(table::delete_row(t, 1));
    EXPECT_EQ(t.height, 42.0f);
    expect_failure(t, [](NoteBlock& x) { return table::delete_row(x, 0); },
                   "Keep at least one row, or delete the whole table.");
    // Unlike insertion, deletion needs an existing row, so an index equal to the row count fails.
    expect_failure(make_table({{"a"}, {"b"}}), [](NoteBlock& x) { return table::delete_row(x, 2); },
                   "That cell is outside the table.");
}

TEST(InsertColumn, InsertsAnEmptyCellInEveryRow) {
    NoteBlock t = make_table({{"a", "b"}, {"c"}});
    ASSERT_TRUE(table::insert_column(t, 1));
    // Rows are padded before the column goes in: "c" first becomes "c", "" and then gains the new
    // cell at index 1.
    EXPECT_EQ(t.cells, (Grid{{"a", "", "b"}, {"c", "", ""}}));
    // The row count has not changed, yet the height moves from 100 to 84, so a column edit refits
    // it too.
    EXPECT_EQ(t.height, 84.0f);
    ASSERT_TRUE(table::insert_column(t, 3));
    EXPECT_EQ(t.cells, (Grid{{"a", "", "b", ""}, {"c", "", "", ""}}));
    // The table is now four columns wide, so 4 would still append and 5 is the first index
    // refused.
    expect_failure(t, [](NoteBlock& x) { return table::insert_column(x, 5); }, "That column is outside the table.");
    expect_failure(make_table(rows_of(2, 50)), [](NoteBlock& x) { return table::insert_column(x, 0); },
                   "Tables support 50 columns.");
    NoteBlock widest = make_table(rows_of(1, 49));
    ASSERT_TRUE(table::insert_column(widest, 49));
    EXPECT_EQ(widest.cells[0].size(), 50u);
}

TEST(DeleteColumn, RemovesTheColumnFromEveryRow) {
    NoteBlock t = make_table({{"a", "b", "c"}, {"d"}});
    // The short row has no cell at index 1. It is padded to three cells first, so removing one
    // leaves "d" and an empty cell.
    ASSERT_TRUE(table::delete_column(t, 1));
    EXPECT_EQ(t.cells, (Grid{{"a", "c"}, {"d", ""}}));
    expect_failure(t, [](NoteBlock& x) { return table::delete_column(x, 2); }, "That cell is outside the table.");
    expect_failure(make_table({{"a"}, {"b"}}), [](NoteBlock& x) { return table::delete_column(x, 0); },
                   "Keep at least one column, or delete the whole table.");
}

TEST(Set, PadsTheGridAndLeavesTheHeight) {
    NoteBlock t = make_table({{"a", "b"}, {"c"}});
    ASSERT_TRUE(table::set(t, 1, 1, "z"));
    EXPECT_EQ(t.cells, (Grid{{"a", "b"}, {"c", "z"}}));
    // Two rows would fit to 84, so the unchanged 100 shows that setting a cell does not refit the
    // height.
    EXPECT_EQ(t.height, 100.0f);

    // Setting a cell in one row still pads the others to the widest row.
    NoteBlock ragged = make_table({{"a", "b", "c"}, {"d"}});
    ASSERT_TRUE(table::set(ragged, 0, 0, "q"));
    EXPECT_EQ(ragged.cells, (Grid{{"q", "b", "c"}, {"d", "", ""}}));

    // Exactly at the cell limit, which is accepted.
    ASSERT_TRUE(table::set(t, 0, 0, std::string(100'000, 'y')));
    expect_failure(t, [](NoteBlock& x) { return table::set(x, 2, 0, "v"); }, "That cell is outside the table.");
    expect_failure(t, [](NoteBlock& x) { return table::set(x, 0, 2, "v"); }, "That cell is outside the table.");
    // Each emoji is two UTF-16 units, so 50,001 of them make 100,002 and exceed the limit,
    // although they take only 200,004 bytes. This edit therefore counts units, whereas parse_tsv
    // accepts a cell of 300,000 bytes.
    expect_failure(t, [](NoteBlock& x) { return table::set(x, 0, 0, repeat("\U0001F600", 50'001)); },
                   "A table cell exceeds 100,000 characters.");
}

TEST(Transpose, SwapsRowsAndColumns) {
    NoteBlock t = make_table({{"a", "b", "c"}, {"d", "e", "f"}});
    ASSERT_TRUE(table::transpose(t));
    EXPECT_EQ(t.cells, (Grid{{"a", "d"}, {"b", "e"}, {"c", "f"}}));
    EXPECT_EQ(t.height, 126.0f);

    // Padding comes before the swap: the missing cell after "a" turns into the empty cell at the
    // start of the second row.
    NoteBlock ragged = make_table({{"a"}, {"b", "c"}});
    ASSERT_TRUE(table::transpose(ragged));
    EXPECT_EQ(ragged.cells, (Grid{{"a", "b"}, {"", "c"}}));

    // Rows become columns, so the 50-column limit decides how many rows can be transposed: 50 pass
    // and 51 fail.
    NoteBlock fifty = make_table(rows_of(50, 1));
    ASSERT_TRUE(table::transpose(fifty));
    EXPECT_EQ(fifty.cells, rows_of(1, 50));
    EXPECT_EQ(fifty.height, 42.0f);
    expect_failure(make_table(rows_of(51, 1)), [](NoteBlock& x) { return table::transpose(x); },
                   "Transposing would exceed 50 columns.");
}

TEST(Paste, GrowsTheGridFromTheCell) {
    NoteBlock t = make_table({{"a", "b"}, {"c", "d"}});
    // Three rows and three columns placed at row 1, column 1 need a grid of four by four. Cells
    // outside the pasted area that did not exist before are filled in empty.
    ASSERT_TRUE(table::paste(t, 1, 1, "1\t2\t3\n4\t5\t6\n7\t8\t9"));
    EXPECT_EQ(t.cells, (Grid{{"a", "b", "", ""}, {"c", "1", "2", "3"}, {"", "4", "5", "6"}, {"", "7", "8", "9"}}));
    EXPECT_EQ(t.height, 168.0f);

    NoteBlock inside = make_table({{"a", "b", "c"}, {"d", "e", "f"}});
    ASSERT_TRUE(table::paste(inside, 0, 1, "X"));
    EXPECT_EQ(inside.cells, (Grid{{"a", "X", "c"}, {"d", "e", "f"}}));
    // The grid keeps its size here, but pasting refits the height from 100 to 84 all the same.
    EXPECT_EQ(inside.height, 84.0f);
}

TEST(Paste, Fails) {
    const NoteBlock t = make_table({{"a", "b"}, {"c", "d"}});
    expect_failure(t, [](NoteBlock& x) { return table::paste(x, 2, 0, "v"); }, "That cell is outside the table.");
    expect_failure(t, [](NoteBlock& x) { return table::paste(x, 0, 2, "v"); }, "That cell is outside the table.");
    // The text itself has 51 columns, so the reader's message comes through rather than the one
    // about pasting.
    expect_failure(t, [](NoteBlock& x) { return table::paste(x, 0, 0, repeat("x\t", 50) + "x"); },
                   "Too many table columns.");
    // The reader accepts this text, as its last row is unended, but it yields 477 rows and the
    // paste refuses them.
    expect_failure(t, [](NoteBlock& x) { return table::paste(x, 0, 0, repeat("x\n", 476) + "x"); },
                   "Pasting would exceed the table dimensions.");
    // The offset counts: one row above the paste plus 476 pasted makes 477. The next case does the
    // same with one column plus 50.
    expect_failure(t, [](NoteBlock& x) { return table::paste(x, 1, 0, repeat("x\n", 476)); },
                   "Pasting would exceed the table dimensions.");
    expect_failure(t, [](NoteBlock& x) { return table::paste(x, 0, 1, repeat("x\t", 49) + "x"); },
                   "Pasting would exceed the table dimensions.");
    NoteBlock fits = t;
    // One row above plus 475 pasted fills the table to exactly 476.
    ASSERT_TRUE(table::paste(fits, 1, 0, repeat("x\n", 475)));
    EXPECT_EQ(fits.cells.size(), 476u);
    EXPECT_EQ(fits.height, 19'992.0f);
}

// ---- Geometry ----

TEST(HitTest, FindsTheCellUnderAPoint) {
    // The second row is short on purpose. Columns are measured from the widest row, so its missing
    // second cell can still be hit.
    NoteBlock t = make_table({{"a", "b"}, {"c"}});
    t.x = 100.0f;
    t.y = 200.0f;
    t.width = 200.0f;
    t.height = 300.0f;
    struct Case {
        float x, y;
        std::optional<Cell> cell;
    };
    // Points are x then y, while cells are row then column. Two columns share the width of 200, so
    // the second starts at 200. Rows are 42 tall whatever the note's height, so the second spans
    // 242 to 284. A cell owns its left and top edges but not its right and bottom ones, and NaN
    // hits nothing.
    const std::vector<Case> cases = {
        {100.0f, 200.0f, Cell{0, 0}},   {199.9f, 241.9f, Cell{0, 0}}, {200.0f, 242.0f, Cell{1, 1}},
        {299.9f, 283.9f, Cell{1, 1}},   {300.0f, 210.0f, std::nullopt},  // the right edge
        {150.0f, 284.0f, std::nullopt},                                    // below the last row, inside the note
        {99.9f, 210.0f, std::nullopt},  {150.0f, 199.9f, std::nullopt},
        {NAN, 210.0f, std::nullopt},    {150.0f, NAN, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(table::hit_test(t, c.x, c.y), c.cell) << c.x << ", " << c.y;

    // The note now ends at 250, inside the second row. Its bottom edge still counts as a hit, and
    // anything below misses although the row would reach to 284.
    NoteBlock short_note = t;
    short_note.height = 50.0f;
    EXPECT_EQ(table::hit_test(short_note, 150.0f, 250.0f), (Cell{1, 0}));
    EXPECT_EQ(table::hit_test(short_note, 150.0f, 250.1f), std::nullopt);

    NoteBlock empty_rows = make_table({{}});
    // Only the height was set on this block, so the point relies on the default position and width
    // of a note block. A row without cells acts as one column.
    EXPECT_EQ(table::hit_test(empty_rows, 500.0f, 150.0f), (Cell{0, 0}));
    // Keeps the cells and the position, so the miss comes from the kind alone.
    NoteBlock text = t;
    text.kind = BlockKind::Text;
    EXPECT_EQ(table::hit_test(text, 150.0f, 210.0f), std::nullopt);
    EXPECT_EQ(table::hit_test(make_table({}), 50.0f, 150.0f), std::nullopt);
}

TEST(Clamp, GivesTheNearestExistingCell) {
    const NoteBlock t = make_table({{"a", "b", "c"}, {"d"}});
    EXPECT_EQ(table::clamp(t, 0, 0), (Cell{0, 0}));
    // The second row holds one cell, yet column 2 is kept because the width comes from the widest
    // row.
    EXPECT_EQ(table::clamp(t, 1, 2), (Cell{1, 2}));
    EXPECT_EQ(table::clamp(t, 9, 9), (Cell{1, 2}));
    // With no rows, or with a block that is not a table, the answer falls back to row 0, column 0,
    // so callers can get a cell that does not exist.
    EXPECT_EQ(table::clamp(make_table({}), 3, 4), (Cell{0, 0}));
    EXPECT_EQ(table::clamp(make_table({{}, {}}), 3, 4), (Cell{1, 0}));
    NoteBlock text;
    EXPECT_EQ(table::clamp(text, 3, 4), (Cell{0, 0}));
}

// ---- Whether an edited cell is still the one at its row and column ----

struct StaysCase {
    const char* name;
    Grid after;
    Cell cell;
    // True if an editor open on the cell may stay there after the grid changed from before to
    // after.
    bool stays;
};

class CellStays : public ::testing::TestWithParam<StaysCase> {};

TEST_P(CellStays, OnlyWhenItsRowAndColumnReadAsBefore) {
    // No two cells are alike, so any moved row or column shows up as a change of text.
    const Grid before = {{"a1", "a2", "a3"}, {"b1", "b2", "b3"}, {"c1", "c2", "c3"}};
    const StaysCase& c = GetParam();
    EXPECT_EQ(table::cell_stays(before, c.after, c.cell), c.stays);
}

// The cell stays if the shape is the same and the changes are confined to the cell itself, to
// others in its row, to others in its column, or to cells in neither. Mixing these groups fails,
// because moved rows or a transposition look like that. On the diagonal, transposing leaves "b2"
// in place but changes both its row and its column, so the answer is false. A different shape or a
// position outside the grid fails even if the cell's own text is unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, CellStays,
    ::testing::Values(
        StaysCase{"Unchanged", {{"a1", "a2", "a3"}, {"b1", "b2", "b3"}, {"c1", "c2", "c3"}}, {1, 1}, true},
        StaysCase{"OwnCellAlone", {{"a1", "a2", "a3"}, {"b1", "b2 x", "b3"}, {"c1", "c2", "c3"}}, {1, 1}, true},
        StaysCase{"OthersInItsRow", {{"a1", "a2", "a3"}, {"b1 x", "b2", "b3 x"}, {"c1", "c2", "c3"}}, {1, 1}, true},
        StaysCase{"OthersInItsColumn", {{"a1", "a2 x", "a3"}, {"b1", "b2", "b3"}, {"c1", "c2 x", "c3"}}, {1, 1}, true},
        StaysCase{"OthersInNeither", {{"a1 x", "a2", "a3"}, {"b1", "b2", "b3"}, {"c1", "c2", "c3 x"}}, {1, 1}, true},
        StaysCase{"OwnCellWithAnother", {{"a1 x", "a2", "a3"}, {"b1", "b2 x", "b3"}, {"c1", "c2", "c3"}}, {1, 1},
                  false},
        StaysCase{"InItsRowAndInItsColumn", {{"a1", "a2 x", "a3"}, {"b1 x", "b2", "b3"}, {"c1", "c2", "c3"}}, {1, 1},
                  false},
        StaysCase{"InItsRowAndElsewhere", {{"a1 x", "a2", "a3"}, {"b1 x", "b2", "b3"}, {"c1", "c2", "c3"}}, {1, 1},
                  false},
        // Rows moved: the first row removed and an empty one appended.
        StaysCase{"RowsMoved", {{"b1", "b2", "b3"}, {"c1", "c2", "c3"}, {"", "", ""}}, {1, 1}, false},
        // Rows swapped around the edited one: its row reads the same, its column not.
        StaysCase{"RowsSwappedAroundIt", {{"c1", "c2", "c3"}, {"b1", "b2", "b3"}, {"a1", "a2", "a3"}}, {1, 1}, false},
        StaysCase{"TransposedOffTheDiagonal", {{"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"a3", "b3", "c3"}}, {1, 0},
                  false},
        StaysCase{"TransposedOnTheDiagonal", {{"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"a3", "b3", "c3"}}, {1, 1},
                  false},
        StaysCase{"ARowFewer", {{"a1", "a2", "a3"}, {"b1", "b2", "b3"}}, {1, 1}, false},
        StaysCase{"ACellFewerInAnotherRow", {{"a1", "a2"}, {"b1", "b2", "b3"}, {"c1", "c2", "c3"}}, {1, 1}, false},
        StaysCase{"OutsideTheGrid", {{"a1", "a2", "a3"}, {"b1", "b2", "b3"}, {"c1", "c2", "c3"}}, {1, 3}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

