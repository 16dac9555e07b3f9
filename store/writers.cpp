/*
 * Turns a workspace into rows of the notebook database. The notebook tree is deleted and inserted
 * afresh, while pages and their blocks, strokes and versions are matched by id, so that rows which
 * did not change stay untouched. all_pages flattens the tree and the trash into slots, and
 * PageWriter writes a page's row and its content through statements it keeps. note_empty_tables
 * must run before the writer's first write, because the shortcuts for empty tables rest on what it
 * found. No transaction is opened here: the caller needs one around these calls, or a failure
 * leaves a partial write.
 */
#include "store/writers.h"

#include <unordered_set>

#include "core/timestamp.h"
#include "store/columns.h"
#include "store/values.h"

namespace pimo::store {

namespace {

// The three organisation inserts have no conflict clause, since write_organisation empties their
// tables first.
constexpr const char* kInsertNotebook = "INSERT INTO notebooks (id, position, title, color) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kInsertGroup =
    "INSERT INTO section_groups (id, notebook_id, parent_id, position, title, color, collapsed) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kInsertSection =
    "INSERT INTO sections (id, notebook_id, group_id, position, title, color) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// The WHERE skips the update when no column differs. It compares with IS NOT because some columns
// may be NULL: with <>, a `deleted_at` going from NULL to a time would compare as NULL, not as a
// difference. A new column has to be added to the insert list, the SET list and both sides of this
// comparison, or its changes go unsaved.
constexpr const char* kUpsertPage =
    "INSERT INTO pages (id, section_id, position, title, created, modified, level, favorite, collapsed, paper, "
    "paper_color, deleted_from, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
    "ON CONFLICT (id) DO UPDATE SET section_id = excluded.section_id, position = excluded.position, "
    "title = excluded.title, created = excluded.created, modified = excluded.modified, level = excluded.level, "
    "favorite = excluded.favorite, collapsed = excluded.collapsed, paper = excluded.paper, "
    "paper_color = excluded.paper_color, deleted_from = excluded.deleted_from, deleted_at = excluded.deleted_at "
    "WHERE (section_id, position, title, created, modified, level, favorite, collapsed, paper, paper_color, "
    "deleted_from, deleted_at) IS NOT (excluded.section_id, excluded.position, excluded.title, excluded.created, "
    "excluded.modified, excluded.level, excluded.favorite, excluded.collapsed, excluded.paper, "
    "excluded.paper_color, excluded.deleted_from, excluded.deleted_at)";

// The plain inserts that a save writing many pages runs first into a table that
// began empty: they write the row an upsert would, and when the id is already
// there they write nothing and the upsert follows.
constexpr const char* kInsertPage =
    "INSERT INTO pages (id, section_id, position, title, created, modified, level, favorite, collapsed, paper, "
    "paper_color, deleted_from, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
    "ON CONFLICT (id) DO NOTHING";
// insert_or_upsert binds one list of values to either statement, so this insert must number its
// parameters exactly as kUpsertBlock does.
constexpr const char* kInsertBlock =
    "INSERT INTO blocks (id, page_id, position, kind, x, y, width, height, text, format, marks, checked, tags, "
    "cells, file_name, media_type) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16) "
    "ON CONFLICT (id) DO NOTHING";
// Takes the same ten parameters, in the same order, as kUpsertConnector.
constexpr const char* kInsertConnector =
    "INSERT INTO strokes (id, page_id, position, tool, color, width, points, from_block, to_block, arrow) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT (id) DO NOTHING";

// `page_id` is among the updated columns, so a block that turns up on another page takes its
// existing row along.
constexpr const char* kUpsertBlock =
    "INSERT INTO blocks (id, page_id, position, kind, x, y, width, height, text, format, marks, checked, tags, "
    "cells, file_name, media_type) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16) "
    "ON CONFLICT (id) DO UPDATE SET page_id = excluded.page_id, position = excluded.position, kind = excluded.kind, "
    "x = excluded.x, y = excluded.y, width = excluded.width, height = excluded.height, text = excluded.text, "
    "format = excluded.format, marks = excluded.marks, checked = excluded.checked, tags = excluded.tags, "
    "cells = excluded.cells, file_name = excluded.file_name, media_type = excluded.media_type "
    "WHERE (page_id, position, kind, x, y, width, height, text, format, marks, checked, tags, cells, file_name, "
    "media_type) IS NOT (excluded.page_id, excluded.position, excluded.kind, excluded.x, excluded.y, "
    "excluded.width, excluded.height, excluded.text, excluded.format, excluded.marks, excluded.checked, "
    "excluded.tags, excluded.cells, excluded.file_name, excluded.media_type)";

// Bytes already stored under a block id are neither compared nor replaced, which spares rewriting
// large blobs. Replacing them takes a delete first.
constexpr const char* kInsertAttachment =
    "INSERT INTO attachments (block_id, data) VALUES (?1, ?2) ON CONFLICT (block_id) DO NOTHING";
constexpr const char* kDeleteAttachment = "DELETE FROM attachments WHERE block_id = ?1";

// A stored free stroke keeps the row it was first given; only its position is changed later, by
// kMoveStroke.
constexpr const char* kInsertFreeStroke =
    "INSERT INTO strokes (id, page_id, position, tool, color, width, points) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
    "ON CONFLICT (id) DO NOTHING";
// The test on the position leaves a row that is already in place unwritten.
constexpr const char* kMoveStroke = "UPDATE strokes SET position = ?2 WHERE id = ?1 AND position IS NOT ?2";
// Unlike a free stroke, a stored connector also gets new points, ends and arrow. Tool, color and
// width are not in the SET list and stay as first inserted.
constexpr const char* kUpsertConnector =
    "INSERT INTO strokes (id, page_id, position, tool, color, width, points, from_block, to_block, arrow) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT (id) DO UPDATE SET page_id = excluded.page_id, position = excluded.position, "
    "points = excluded.points, from_block = excluded.from_block, to_block = excluded.to_block, "
    "arrow = excluded.arrow "
    "WHERE (page_id, position, points, from_block, to_block, arrow) IS NOT (excluded.page_id, excluded.position, "
    "excluded.points, excluded.from_block, excluded.to_block, excluded.arrow)";

// A version's text and description are written once; for an id already stored only the position
// can change, through kMoveVersion.
constexpr const char* kInsertVersion =
    "INSERT INTO versions (id, page_id, position, created, description, json) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT (id) DO NOTHING";
constexpr const char* kMoveVersion = "UPDATE versions SET position = ?2 WHERE id = ?1 AND position IS NOT ?2";

// The one query that names a table takes it from this closed set.
const char* ids_query(ContentTable table) {
    // SQLite cannot bind a table name as a parameter, so each table has its own fixed text and no
    // SQL is put together at run time.
    switch (table) {
    case ContentTable::Blocks: return "SELECT id FROM blocks WHERE page_id = ?1";
    case ContentTable::Strokes: return "SELECT id FROM strokes WHERE page_id = ?1";
    case ContentTable::Versions: return "SELECT id FROM versions WHERE page_id = ?1";
    }
    // Reached only by a value outside the enumeration; it gives the function a result on every
    // path.
    return "SELECT id FROM blocks WHERE page_id = ?1";
}

// Deletes by id alone; delete_departed_rows passes only ids it has just read for the page at hand.
const char* delete_query(ContentTable table) {
    switch (table) {
    case ContentTable::Blocks: return "DELETE FROM blocks WHERE id = ?1";
    case ContentTable::Strokes: return "DELETE FROM strokes WHERE id = ?1";
    case ContentTable::Versions: return "DELETE FROM versions WHERE id = ?1";
    }
    return "DELETE FROM blocks WHERE id = ?1";
}

// The SQL of each of PageWriter's queries, in the order of its enumeration.
constexpr const char* kQuerySql[] = {kUpsertPage,       kInsertPage,       kUpsertBlock,     kInsertBlock,
                                     kInsertAttachment, kDeleteAttachment, kInsertFreeStroke, kMoveStroke,
                                     kUpsertConnector,  kInsertConnector,  kInsertVersion,    kMoveVersion};


// EXISTS stops at the first row it finds, so the question costs the same for a large table as for
// a small one.
const char* table_query(ContentTable table) {
    switch (table) {
    case ContentTable::Blocks: return "SELECT EXISTS (SELECT 1 FROM blocks)";
    case ContentTable::Strokes: return "SELECT EXISTS (SELECT 1 FROM strokes)";
    case ContentTable::Versions: return "SELECT EXISTS (SELECT 1 FROM versions)";
    }
    return "SELECT EXISTS (SELECT 1 FROM blocks)";
}

// True when the query's single value is 0, that is, when the table it asks about has no row.
Result<bool> holds_nothing(sqlite::Connection& db, const char* exists_query) {
    auto st = db.prepare(exists_query);
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    // A query that gave no row counts as "not empty", which leads to the general path, correct for
    // a table in either state.
    return *row && st->integer(0) == 0;
}

std::int64_t index(std::size_t i) { return static_cast<std::int64_t>(i); }

// An enumeration's stored number.
template <class E>
std::int64_t stored(E value) {
    // Goes through one unsigned byte, so an enumeration stored this way must keep its values
    // within 0 to 255.
    return static_cast<std::uint8_t>(value);
}

}  // namespace

// Lists the pages section by section in workspace order, then the trash. The slots point into the
// workspace, so they hold only while it lives and its page lists are not changed.
std::vector<PageSlot> all_pages(const model::Workspace& workspace) {
    // Counts first so that the list is allocated once. Sections of 3 and 2 pages with 1 page in
    // the trash reserve 6 slots, whose positions are 0, 1, 2, 0, 1 and 0.
    std::size_t count = workspace.trash.size();
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections) count += section.pages.size();
    std::vector<PageSlot> out;
    out.reserve(count);
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections)
            for (std::size_t i = 0; i < section.pages.size(); ++i)
                out.push_back(PageSlot{section.id, index(i), &section.pages[i], nullptr});
    // A trashed page has no section; its slot carries the trash entry instead, from which
    // write_row takes the original section and the deletion time.
    for (std::size_t i = 0; i < workspace.trash.size(); ++i)
        out.push_back(PageSlot{std::nullopt, index(i), &workspace.trash[i].page, &workspace.trash[i]});
    return out;
}

// Replaces the whole tree instead of comparing it. Outside a transaction, a failure after the
// DELETE would leave the tables empty or half filled.
Result<void> write_organisation(sqlite::Connection& db, const std::vector<model::Notebook>& notebooks) {
    if (auto done = db.exec("DELETE FROM notebooks; DELETE FROM section_groups; DELETE FROM sections;"); !done)
        return done;
    for (std::size_t n = 0; n < notebooks.size(); ++n) {
        const auto& notebook = notebooks[n];
        if (auto done = db.run(kInsertNotebook, notebook.id, index(n), notebook.title, notebook.color); !done)
            return done;
        // Groups and sections are numbered separately and start again at 0 in each notebook, so a
        // position means something only together with its notebook.
        for (std::size_t g = 0; g < notebook.section_groups.size(); ++g) {
            const auto& group = notebook.section_groups[g];
            if (auto done = db.run(kInsertGroup, group.id, notebook.id, group.parent_id, index(g), group.title,
                                   group.color, group.is_collapsed);
                !done)
                return done;
        }
        for (std::size_t i = 0; i < notebook.sections.size(); ++i) {
            const auto& section = notebook.sections[i];
            if (auto done = db.run(kInsertSection, section.id, notebook.id, section.group_id, index(i), section.title,
                                   section.color);
                !done)
                return done;
        }
    }
    return {};
}

// The writer lives for this one call and what it learns is lost with it; a save of many pages does
// better to share one PageWriter.
Result<void> write_page_row(sqlite::Connection& db, const model::NotePage& page,
                            std::optional<std::string_view> section_id, std::int64_t position,
                            const model::DeletedPage* entry) {
    return PageWriter(db).write_row(page, section_id, position, entry);
}

// Writes the blocks, strokes and versions only; the page's own row is left to write_page_row.
Result<void> write_page_content(sqlite::Connection& db, const model::NotePage& page) {
    return PageWriter(db).write_content(page);
}

// Records which tables have no rows before this writer adds any. The answers are not refreshed, so
// they mean "began empty" and stay set once rows arrive. Run it inside the save's transaction: if
// rows came from elsewhere afterwards, delete_departed_rows would skip its search and leave
// departed rows behind.
Result<void> PageWriter::note_empty_tables() {
    for (ContentTable table : {ContentTable::Blocks, ContentTable::Strokes, ContentTable::Versions}) {
        auto empty = holds_nothing(db_, table_query(table));
        if (!empty) return std::unexpected(empty.error());
        // The enumeration's value is the index, here and wherever the flag is read.
        empty_[static_cast<std::size_t>(table)] = *empty;
    }
    // Attachments and pages are not among the ContentTable values, so each has a flag of its own.
    auto empty = holds_nothing(db_, "SELECT EXISTS (SELECT 1 FROM attachments)");
    if (!empty) return std::unexpected(empty.error());
    no_attachments_ = *empty;
    empty = holds_nothing(db_, "SELECT EXISTS (SELECT 1 FROM pages)");
    if (!empty) return std::unexpected(empty.error());
    no_pages_ = *empty;
    return {};
}

// Prepares a query at its first use and keeps it for the writer's later calls. After a failure the
// slot stays empty, so the next call tries again. The pointer returned refers to a statement this
// writer holds; callers must not keep it beyond the writer.
Result<sqlite::Statement*> PageWriter::statement(Query query) {
    auto& held = statements_[query];
    if (!held) {
        auto st = db_.cached(kQuerySql[query]);
        if (!st) return std::unexpected(st.error());
        held.emplace(std::move(*st));
    }
    // One star opens the optional, the other follows the cached handle to its statement.
    return &**held;
}

template <class... Values>
Result<void> PageWriter::run(Query query, const Values&... values) {
    auto st = statement(query);
    if (!st) return std::unexpected(st.error());
    (*st)->bind_all(values...);
    // The result is kept while the statement is reset, so a failed run also leaves it ready for
    // its next use.
    auto done = (*st)->run();
    (*st)->reset();
    return done;
}

// An upsert with its update runs inside a statement journal, since the update may
// touch the foreign keys; an insert that stops at a conflict needs none. SQLite
// copies every page a journaled statement changes into that journal first, which
// for a save filling empty tables costs as much again as writing the rows. So into
// a table that began empty, where the id is new unless this very save wrote it,
// the insert runs first, and only when it found the id does the upsert follow. The
// row ends up as the upsert alone would leave it.
template <class... Values>
Result<void> PageWriter::insert_or_upsert(bool began_empty, Query insert, Query upsert, const Values&... values) {
    if (began_empty) {
        if (auto done = run(insert, values...); !done) return done;
        // A count of 0 means the insert met an existing id and did nothing. The count belongs to
        // the latest statement, so it must be read before another one runs. If one save writes an
        // id twice, the first insert counts 1 and returns; the second counts 0 and goes on to the
        // upsert, so the later values win.
        if (db_.changes() > 0) return {};
    }
    return run(upsert, values...);
}

Result<void> PageWriter::write_row(const model::NotePage& page, std::optional<std::string_view> section_id,
                                   std::int64_t position, const model::DeletedPage* entry) {
    // The formatted times are locals because views of them are bound below; they have to last
    // until the statement has run.
    const std::string created = model::timestamp::format(page.created);
    const std::string modified = model::timestamp::format(page.modified);
    const std::string deleted = entry ? model::timestamp::format(entry->deleted) : std::string();
    // Without a trash entry both deletion columns are bound as NULL, which also clears them when a
    // page comes back from the trash.
    const auto from_section = entry ? std::optional<std::string_view>(entry->section_id) : std::nullopt;
    const auto deleted_at = entry ? std::optional<std::string_view>(deleted) : std::nullopt;
    return insert_or_upsert(no_pages_, kInsertPageRow, kUpsertPageRow, page.id, section_id, position, page.title,
                            created, modified, page.level, page.is_favorite, page.is_collapsed, stored(page.paper),
                            page.paper_color, from_section, deleted_at);
}

// For each of the three tables, rows whose records have left the page are deleted first, then the
// remaining records are written with their list index as position. An error stops at once and
// leaves the earlier writes to the caller's rollback.
Result<void> PageWriter::write_content(const model::NotePage& page) {
    // Only this page's own writes give rows its id: met for the first time, it has
    // none in a table that began empty.
    const bool first = pages_written_.insert(page.id).second;

    if (auto done = delete_departed_rows(ContentTable::Blocks, page, page.blocks, first); !done) return done;
    for (std::size_t i = 0; i < page.blocks.size(); ++i)
        if (auto done = write_block(page, page.blocks[i], i); !done) return done;

    // Strokes follow the blocks, so the page's blocks are already stored when a connector naming
    // them is written.
    if (auto done = delete_departed_rows(ContentTable::Strokes, page, page.ink, first); !done) return done;
    for (std::size_t i = 0; i < page.ink.size(); ++i)
        if (auto done = write_stroke(page, page.ink[i], i); !done) return done;

    if (auto done = delete_departed_rows(ContentTable::Versions, page, page.versions, first); !done) return done;
    for (std::size_t i = 0; i < page.versions.size(); ++i)
        if (auto done = write_version(page, page.versions[i], i); !done) return done;
    return {};
}

// Deletes the rows of `table` stored for the page whose ids the page no longer holds.
template <class Records>
Result<void> PageWriter::delete_departed_rows(ContentTable table, const model::NotePage& page,
                                              const Records& records, bool first) {
    // Both conditions are needed: a page written a second time by this writer may have rows even
    // though the table began empty.
    if (first && empty_[static_cast<std::size_t>(table)]) return {};
    // The ids are collected in full before anything is deleted, so no row is removed under a
    // running query. With a, b and c stored and a, c and d on the page, only b is deleted here; d
    // is inserted by the caller's loop.
    auto stored = ids(db_, table, page.id);
    if (!stored) return std::unexpected(stored.error());
    if (stored->empty()) return {};
    // Holds views into the page's own id strings, which outlive this set.
    std::unordered_set<std::string_view> kept;
    kept.reserve(records.size());
    for (const auto& r : records) kept.insert(r.id);
    // Prepared when the first departed id turns up, so a page that lost nothing costs no extra
    // statement.
    std::optional<sqlite::Statement> remove;
    for (const auto& id : *stored) {
        if (kept.contains(id)) continue;
        if (!remove) {
            auto prepared = db_.prepare(delete_query(table));
            if (!prepared) return std::unexpected(prepared.error());
            remove = std::move(*prepared);
        }
        remove->bind(1, id);
        auto done = remove->run();
        // Reset comes before the error check, and it frees the statement for the next id.
        remove->reset();
        if (!done) return done;
    }
    return {};
}

Result<void> PageWriter::write_block(const model::NotePage& page, const model::NoteBlock& block,
                                     std::size_t position) {
    if (auto done = insert_or_upsert(empty_[static_cast<std::size_t>(ContentTable::Blocks)], kInsertBlockRow,
                                     kUpsertBlockRow, block.id, page.id, index(position), stored(block.kind), block.x,
                                     block.y, block.width, block.height, block.text, texts_.format(block.format),
                                     texts_.marks(block.marks), block.checked, texts_.tags(block.tags),
                                     texts_.cells(block.cells), block.file_name.str(), block.media_type.str());
        !done)
        return done;
    // Storing bytes again for a block that has them is harmless: the insert stops at the existing
    // row.
    if (block.data) {
        // Remembered only if the table began empty, as the check below needs the set only then.
        if (no_attachments_) attachments_written_.insert(block.id);
        return run(kInsertAttachmentRow, block.id, block.data.bytes());
    }
    // No attachment row can exist if the table began empty and this writer stored none for the
    // block, so the delete is spared. If the same block id came earlier in this save with bytes,
    // the delete must still run.
    if (no_attachments_ && !attachments_written_.contains(block.id)) return {};
    return run(kDeleteAttachmentRow, block.id);
}

Result<void> PageWriter::write_stroke(const model::NotePage& page, const model::InkStroke& stroke,
                                      std::size_t position) {
    // One buffer serves all strokes to avoid an allocation for each. Encoding may move it, so the
    // span is taken afterwards and is good only until the next stroke is encoded.
    encode_points(stroke.points, points_);
    const std::span<const std::uint8_t> points(points_);
    // A connector can change under the same id, so it takes the path that compares and updates.
    // For a free stroke a known id is enough to leave its points alone.
    if (!stroke.is_free())
        return insert_or_upsert(empty_[static_cast<std::size_t>(ContentTable::Strokes)], kInsertConnectorRow,
                                kUpsertConnectorRow, stroke.id, page.id, index(position), stored(stroke.tool),
                                stroke.color, stroke.width, points, stroke.from_block_id, stroke.to_block_id,
                                stroke.arrow_end);
    if (auto done = run(kInsertFreeStrokeRow, stroke.id, page.id, index(position), stored(stroke.tool), stroke.color,
                        stroke.width, points);
        !done)
        return done;
    // Zero changes mean the stroke is already stored, and only its place may differ. When the
    // first of three strokes is erased, the other two insert nothing and move from positions 1 and
    // 2 to 0 and 1.
    if (db_.changes() > 0) return {};
    return run(kMoveStrokeRow, stroke.id, index(position));
}

// Works as for a free stroke: insert if the id is new, otherwise correct the position and leave
// the stored text alone.
Result<void> PageWriter::write_version(const model::NotePage& page, const model::PageVersion& version,
                                       std::size_t position) {
    const std::string created = model::timestamp::format(version.created);
    if (auto done =
            run(kInsertVersionRow, version.id, page.id, index(position), created, version.description, version.json);
        !done)
        return done;
    if (db_.changes() > 0) return {};
    return run(kMoveVersionRow, version.id, index(position));
}

// Gives the ids of the page's rows in one table, in no set order; a page without rows gives an
// empty list, not an error.
Result<std::vector<std::string>> ids(sqlite::Connection& db, ContentTable table, std::string_view page_id) {
    auto st = db.cached(ids_query(table));
    if (!st) return std::unexpected(st.error());
    (*st)->bind(1, page_id);
    std::vector<std::string> out;
    auto read = (*st)->each_row([&](const sqlite::Statement& row) -> Result<void> {
        // SQLite lets a column hold other types and would convert them to text on reading. Such an
        // id stops the save with an error before any row is deleted on the strength of a converted
        // value.
        if (row.type(0) != sqlite::Type::Text)
            return fail(std::string("The id column holds a ") + sqlite::type_name(row.type(0)) +
                        " value where text is stored.");
        // Copied because SQLite's text is valid only until the statement moves to the next row.
        out.emplace_back(row.text(0));
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return out;
}

}  // namespace pimo::store
