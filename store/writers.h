#pragma once
// The row writers a save runs inside its transaction: the tree of notebooks,
// groups and sections; a page's own row; a page's content. Each writes only rows
// whose values differ from the stored ones.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/model.h"
#include "store/columns.h"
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

// Writes the rows and content of many pages within one save, as write_page_row and
// write_page_content do one at a time: the statements are taken from the
// connection's cache once and kept until the writer goes, and the JSON texts and
// points blobs are built in buffers reused from one row to the next.
class PageWriter {
public:
    explicit PageWriter(sqlite::Connection& db) : db_(db) {}

    // Looks which content tables hold no row now, at the start of a save that may
    // write many pages. Until the save ends, a page met for the first time has no
    // stored rows in such a table to list or delete, and a container without bytes
    // has no attachment row to delete unless this save wrote one for it. Into a table
    // that began empty, rows go first by a plain insert, see insert_or_upsert.
    Result<void> note_empty_tables();

    Result<void> write_row(const model::NotePage& page, std::optional<std::string_view> section_id,
                           std::int64_t position, const model::DeletedPage* entry);
    Result<void> write_content(const model::NotePage& page);

private:
    enum Query {
        kUpsertPageRow,
        kInsertPageRow,
        kUpsertBlockRow,
        kInsertBlockRow,
        kInsertAttachmentRow,
        kDeleteAttachmentRow,
        kInsertFreeStrokeRow,
        kMoveStrokeRow,
        kUpsertConnectorRow,
        kInsertConnectorRow,
        kInsertVersionRow,
        kMoveVersionRow,
        kQueries
    };
    // The statement of the query, borrowed from the cache on first use.
    Result<sqlite::Statement*> statement(Query query);
    // Binds the values, runs the statement once and makes it ready again.
    template <class... Values>
    Result<void> run(Query query, const Values&... values);
    // Runs the upsert, or first the insert that is ignored when the id exists if the
    // table began empty: the same row either way, see writers.cpp.
    template <class... Values>
    Result<void> insert_or_upsert(bool began_empty, Query insert, Query upsert, const Values&... values);

    template <class Records>
    Result<void> delete_departed_rows(ContentTable table, const model::NotePage& page, const Records& records,
                                      bool first);
    Result<void> write_block(const model::NotePage& page, const model::NoteBlock& block, std::size_t position);
    Result<void> write_stroke(const model::NotePage& page, const model::InkStroke& stroke, std::size_t position);
    Result<void> write_version(const model::NotePage& page, const model::PageVersion& version,
                               std::size_t position);

    sqlite::Connection& db_;
    std::array<std::optional<sqlite::Lease>, kQueries> statements_;
    columns::ColumnTexts texts_;
    std::vector<std::uint8_t> points_;
    // What note_empty_tables found, indexed by ContentTable, then the attachments and pages.
    std::array<bool, 3> empty_{};
    bool no_attachments_ = false;
    bool no_pages_ = false;
    // Pages whose content this writer wrote, and containers it gave an attachment row.
    std::unordered_set<std::string_view> pages_written_;
    std::unordered_set<std::string_view> attachments_written_;
};

// The ids stored in one content table for a page, in no particular order.
Result<std::vector<std::string>> ids(sqlite::Connection& db, ContentTable table, std::string_view page_id);

}  // namespace pimo::store
