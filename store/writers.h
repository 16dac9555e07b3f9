#pragma once
// The row writers a save runs inside its transaction: the tree of notebooks,
// groups and sections; a page's own row; a page's content. Each writes only rows
// whose values differ from the stored ones.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "store/error.h"
#include "store/sqlite.h"

namespace pimo::store {

// The tables that hold a page's content rows.
enum class ContentTable { Blocks, Strokes, Versions };

// A page with the data of its row, in the order pages are written.
struct PageSlot {
    std::optional<std::string_view> section_id;  // none for a recycle-bin page
    std::int64_t position = 0;                   // index in the section or the recycle bin
    const model::PageRef* page = nullptr;
    const model::DeletedPage* entry = nullptr;   // the recycle-bin entry, when in the bin
};

// Every page: each notebook's sections' pages in order, then the recycle bin.
std::vector<PageSlot> all_pages(const model::Workspace& workspace);

// Deletes and rewrites the notebooks, section_groups and sections tables.
Result<void> write_organisation(sqlite::Connection& db, const std::vector<model::Notebook>& notebooks);

// Upserts the page's row; nothing is written when every column already holds its value.
Result<void> write_page_row(sqlite::Connection& db, const model::NotePage& page,
                            std::optional<std::string_view> section_id, std::int64_t position,
                            const model::DeletedPage* entry);

// Writes the page's containers, attachments, strokes and versions, and deletes the
// rows of those that left the page. The page's row must exist.
Result<void> write_page_content(sqlite::Connection& db, const model::NotePage& page);

// The ids stored in one content table for a page, in no particular order.
Result<std::vector<std::string>> ids(sqlite::Connection& db, ContentTable table, std::string_view page_id);

}  // namespace pimo::store
