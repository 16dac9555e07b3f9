// The table clipboard text: whatever reads as a grid that a table can hold is written
// back as clipboard text that reads as the same grid; pasting leaves a valid table, or
// the table untouched when it is refused. The first byte picks where to paste.

#include "core/table.h"
#include "fuzz/harness.h"

using namespace pimo;

namespace {

model::NoteBlock table_of(table::Grid grid) {
    model::NoteBlock block;
    block.kind = model::BlockKind::Table;
    block.cells = std::move(grid);
    return block;
}

void check_written(const table::Grid& grid) {
    const model::NoteBlock block = table_of(grid);
    if (!table::check_table(block)) return;
    auto written = table::to_tsv(block);
    PIMO_REQUIRE(written.has_value());
    auto again = table::parse_tsv(*written);
    PIMO_REQUIRE(again.has_value());
    PIMO_REQUIRE(*again == grid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text = fuzz::as_text(data + 1, size - 1);

    if (auto grid = table::parse_tsv(text)) check_written(*grid);
    // Without quotes a cell may hold quotes, which the writer must then quote.
    if (auto grid = table::parse(text, false)) check_written(*grid);

    model::NoteBlock target = table_of({{"a", "b"}, {"c", "d"}});
    const model::NoteBlock before = target;
    if (table::paste(target, data[0] & 3, (data[0] >> 2) & 3, text)) {
        PIMO_REQUIRE(table::check_table(target).has_value());
    } else {
        PIMO_REQUIRE(target == before);
    }
    return 0;
}
