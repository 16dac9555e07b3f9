#include "store/schema.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "store/transaction.h"

namespace pimo::store::schema {

namespace {

// Entry n - 1 holds step n. The array length is kNewest, so raising kNewest without adding a text
// leaves a null pointer at the end, which apply would turn into a std::string. Steps build on each
// other: step 5 copies the rows step 4's table holds, and dropping the old table also removes its
// index, which frees the name snapshots_by_page for the new one. Files already at a version skip
// the steps up to it, so editing an old text changes new databases only.
constexpr std::array<const char*, kNewest> kSteps = {
    // 1: the workspace tables.
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE notebooks (id TEXT PRIMARY KEY, position INTEGER NOT NULL, title TEXT NOT NULL,"
    " color INTEGER NOT NULL);"
    "CREATE TABLE section_groups (id TEXT PRIMARY KEY, notebook_id TEXT NOT NULL, parent_id TEXT,"
    " position INTEGER NOT NULL, title TEXT NOT NULL, color INTEGER NOT NULL, collapsed INTEGER NOT NULL);"
    "CREATE TABLE sections (id TEXT PRIMARY KEY, notebook_id TEXT NOT NULL, group_id TEXT,"
    " position INTEGER NOT NULL, title TEXT NOT NULL, color INTEGER NOT NULL);"
    "CREATE TABLE pages (id TEXT PRIMARY KEY, section_id TEXT, position INTEGER NOT NULL, title TEXT NOT NULL,"
    " created TEXT NOT NULL, modified TEXT NOT NULL, level INTEGER NOT NULL, favorite INTEGER NOT NULL,"
    " collapsed INTEGER NOT NULL, paper INTEGER NOT NULL, paper_color INTEGER NOT NULL, deleted_from TEXT,"
    " deleted_at TEXT);"
    "CREATE INDEX pages_by_section ON pages (section_id, position);"
    "CREATE TABLE blocks (id TEXT PRIMARY KEY,"
    " page_id TEXT NOT NULL REFERENCES pages (id) ON DELETE CASCADE, position INTEGER NOT NULL,"
    " kind INTEGER NOT NULL, x REAL NOT NULL, y REAL NOT NULL, width REAL NOT NULL, height REAL NOT NULL,"
    " text TEXT NOT NULL, format TEXT NOT NULL, marks TEXT NOT NULL, checked INTEGER NOT NULL,"
    " tags TEXT NOT NULL, cells TEXT NOT NULL, file_name TEXT NOT NULL, media_type TEXT NOT NULL);"
    "CREATE INDEX blocks_by_page ON blocks (page_id, position);"
    "CREATE TABLE attachments (block_id TEXT PRIMARY KEY REFERENCES blocks (id) ON DELETE CASCADE,"
    " data BLOB NOT NULL);"
    "CREATE TABLE strokes (id TEXT PRIMARY KEY,"
    " page_id TEXT NOT NULL REFERENCES pages (id) ON DELETE CASCADE, position INTEGER NOT NULL,"
    " tool INTEGER NOT NULL, color INTEGER NOT NULL, width REAL NOT NULL, points BLOB NOT NULL);"
    "CREATE INDEX strokes_by_page ON strokes (page_id, position);"
    "CREATE TABLE versions (id TEXT PRIMARY KEY,"
    " page_id TEXT NOT NULL REFERENCES pages (id) ON DELETE CASCADE, position INTEGER NOT NULL,"
    " created TEXT NOT NULL, description TEXT NOT NULL, json TEXT NOT NULL);"
    "CREATE INDEX versions_by_page ON versions (page_id, position);",

    // 2: connector ends and arrows; older strokes read as free strokes.
    "ALTER TABLE strokes ADD COLUMN from_block TEXT;"
    "ALTER TABLE strokes ADD COLUMN to_block TEXT;"
    "ALTER TABLE strokes ADD COLUMN arrow INTEGER NOT NULL DEFAULT 0;",

    // 3: the recognised-text cache.
    "CREATE TABLE recognized (key TEXT PRIMARY KEY, digest TEXT NOT NULL, text TEXT NOT NULL);",

    // 4: automatic page snapshots and the attachment bytes they share.
    "CREATE TABLE snapshots (id INTEGER PRIMARY KEY,"
    " page_id TEXT NOT NULL REFERENCES pages (id) ON DELETE CASCADE, created TEXT NOT NULL,"
    " json TEXT NOT NULL, files TEXT NOT NULL);"
    "CREATE INDEX snapshots_by_page ON snapshots (page_id, created);"
    "CREATE TABLE snapshot_files (digest TEXT PRIMARY KEY, data BLOB NOT NULL);",

    // 5: snapshots outlive their page: the table is rebuilt without the foreign key.
    "CREATE TABLE snapshots_kept (id INTEGER PRIMARY KEY, page_id TEXT NOT NULL, created TEXT NOT NULL,"
    " json TEXT NOT NULL, files TEXT NOT NULL);"
    "INSERT INTO snapshots_kept (id, page_id, created, json, files)"
    " SELECT id, page_id, created, json, files FROM snapshots;"
    "DROP TABLE snapshots;"
    "ALTER TABLE snapshots_kept RENAME TO snapshots;"
    "CREATE INDEX snapshots_by_page ON snapshots (page_id, created);",
};

// The columns the store reads and writes, each with the step that brought it.
struct Column {
    // The version from which the column must exist; check_tables skips the row for a database
    // below it.
    std::int64_t step;
    const char* table;
    const char* name;
};

// Rows of one table stand together within a step, because check_tables reads a table's columns
// again whenever the table name changes from one row to the next. strokes appears under steps 1
// and 2 and is therefore read twice at version 2 or later. The table names also serve ours, so a
// table created by a new step needs at least one row here.
constexpr Column kColumns[] = {
    {1, "meta", "key"}, {1, "meta", "value"},
    {1, "notebooks", "id"}, {1, "notebooks", "position"}, {1, "notebooks", "title"}, {1, "notebooks", "color"},
    {1, "section_groups", "id"}, {1, "section_groups", "notebook_id"}, {1, "section_groups", "parent_id"},
    {1, "section_groups", "position"}, {1, "section_groups", "title"}, {1, "section_groups", "color"},
    {1, "section_groups", "collapsed"},
    {1, "sections", "id"}, {1, "sections", "notebook_id"}, {1, "sections", "group_id"}, {1, "sections", "position"},
    {1, "sections", "title"}, {1, "sections", "color"},
    {1, "pages", "id"}, {1, "pages", "section_id"}, {1, "pages", "position"}, {1, "pages", "title"},
    {1, "pages", "created"}, {1, "pages", "modified"}, {1, "pages", "level"}, {1, "pages", "favorite"},
    {1, "pages", "collapsed"}, {1, "pages", "paper"}, {1, "pages", "paper_color"}, {1, "pages", "deleted_from"},
    {1, "pages", "deleted_at"},
    {1, "blocks", "id"}, {1, "blocks", "page_id"}, {1, "blocks", "position"}, {1, "blocks", "kind"},
    {1, "blocks", "x"}, {1, "blocks", "y"}, {1, "blocks", "width"}, {1, "blocks", "height"}, {1, "blocks", "text"},
    {1, "blocks", "format"}, {1, "blocks", "marks"}, {1, "blocks", "checked"}, {1, "blocks", "tags"},
    {1, "blocks", "cells"}, {1, "blocks", "file_name"}, {1, "blocks", "media_type"},
    {1, "attachments", "block_id"}, {1, "attachments", "data"},
    {1, "strokes", "id"}, {1, "strokes", "page_id"}, {1, "strokes", "position"}, {1, "strokes", "tool"},
    {1, "strokes", "color"}, {1, "strokes", "width"}, {1, "strokes", "points"},
    {1, "versions", "id"}, {1, "versions", "page_id"}, {1, "versions", "position"}, {1, "versions", "created"},
    {1, "versions", "description"}, {1, "versions", "json"},
    {2, "strokes", "from_block"}, {2, "strokes", "to_block"}, {2, "strokes", "arrow"},
    {3, "recognized", "key"}, {3, "recognized", "digest"}, {3, "recognized", "text"},
    {4, "snapshots", "id"}, {4, "snapshots", "page_id"}, {4, "snapshots", "created"}, {4, "snapshots", "json"},
    {4, "snapshots", "files"},
    {4, "snapshot_files", "digest"}, {4, "snapshot_files", "data"},
};

// The column names of a table; none when there is no such table.
Result<std::vector<std::string>> columns_of(sqlite::Connection& db, const char* table) {
    // The table names are this file's own constants, never text from elsewhere.
    auto st = db.prepare((std::string("PRAGMA table_info(") + table + ")").c_str());
    if (!st) return std::unexpected(st.error());
    std::vector<std::string> names;
    // Field 1 of a table_info row is the column's name. It is copied into a string because the
    // row's text does not outlive the step.
    auto read = st->each_row([&](const sqlite::Statement& row) { names.emplace_back(row.text(1)); });
    if (!read) return std::unexpected(read.error());
    // SQLite answers table_info for an unknown table with no rows rather than an error, hence the
    // empty list.
    return names;
}

// True when the stored version is beyond what this program knows; a negative
// version counts as beyond too.
bool too_new(std::int64_t version) { return static_cast<std::uint64_t>(version) > static_cast<std::uint64_t>(kNewest); }

// Compares with the tables of all steps, whatever the version: snapshot_files from step 4 counts
// as ours even in a file still at version 0.
bool ours(std::string_view table) {
    return std::any_of(std::begin(kColumns), std::end(kColumns),
                       [&](const Column& column) { return table == column.table; });
}

// A file no migration has touched yet is new, or another program's: a table the
// migrations would not create means the file is not ours to change.
Result<void> check_foreign_tables(sqlite::Connection& db) {
    // The underscore is escaped because LIKE takes a bare one for any character; only SQLite's own
    // names such as sqlite_sequence are left out. Sorting by name makes the table named in the
    // message the same on each run.
    auto st = db.prepare(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "ORDER BY name");
    if (!st) return std::unexpected(st.error());
    std::optional<std::string> foreign;
    auto read = st->each_row([&](const sqlite::Statement& row) {
        // Keeps the first foreign name only: with contacts, pages and zebra in the file, the
        // message names contacts.
        if (!foreign && !ours(row.text(0))) foreign.emplace(row.text(0));
    });
    if (!read) return std::unexpected(read.error());
    if (foreign) return fail("This database belongs to another program: it holds a table named " + *foreign + ".");
    return {};
}

Result<void> apply(sqlite::Connection& db, std::int64_t step) {
    return immediate(db, [&]() -> Result<void> {
        // Read again inside the transaction: another process may have applied the step while this
        // one waited for the write lock, and running a CREATE TABLE twice would fail.
        auto current = version(db);
        if (!current) return std::unexpected(current.error());
        if (*current >= step) return {};
        const std::string batch = std::string(kSteps[static_cast<std::size_t>(step - 1)]) +
                                  " PRAGMA user_version = " + std::to_string(step) + ";";
        return db.exec(batch.c_str());
    });
}

}  // namespace

// A database that has never had its version set reads as 0, which is why the steps are numbered
// from 1.
Result<std::int64_t> version(sqlite::Connection& db) {
    auto st = db.prepare("PRAGMA user_version");
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return fail("PRAGMA user_version returned no row.");
    return st->integer(0);
}

Result<void> check_version(sqlite::Connection& db) {
    auto current = version(db);
    if (!current) return std::unexpected(current.error());
    // The unsigned comparison covers both ends of the range: 6 is above 5, and -1 becomes 2^64 -
    // 1, which is above it too.
    if (too_new(*current)) return fail("This database was written by a newer Pimo.");
    return {};
}

// Stops at the first thing missing. The range of the version is not judged here; that is the job
// of check_version.
Result<void> check_tables(sqlite::Connection& db) {
    auto current = version(db);
    if (!current) return std::unexpected(current.error());
    // At version 0 no step has run, so there are no columns to expect and only the table names can
    // be judged.
    if (*current == 0) return check_foreign_tables(db);
    std::string table;
    std::vector<std::string> names;
    for (const Column& column : kColumns) {
        // At version 1, for example, strokes.from_block from step 2 is not asked for, since
        // migrate has yet to add it.
        if (column.step > *current) continue;
        // One table_info query serves a run of rows with the same table; the empty initial name
        // makes the first row load its table.
        if (table != column.table) {
            table = column.table;
            auto read = columns_of(db, column.table);
            if (!read) return std::unexpected(read.error());
            names = std::move(*read);
            // Tested before the columns, as otherwise a missing table would be reported as a
            // missing column.
            if (names.empty()) return fail("no such table: " + table);
        }
        if (std::find(names.begin(), names.end(), column.name) == names.end())
            return fail(std::string("no such column: ") + column.name);
    }
    return {};
}

// Safe to call on a database that is up to date: each step then finds its version reached and does
// nothing. At version 3, steps 1 to 3 are passed over and 4 and 5 run; if 5 fails, the file stays
// at version 4 and the next call resumes there.
Result<void> migrate(sqlite::Connection& db) {
    if (auto known = check_version(db); !known) return known;
    for (std::int64_t step = 1; step <= kNewest; ++step)
        if (auto done = apply(db, step); !done) return done;
    return {};
}

}  // namespace pimo::store::schema
