#include "store/schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/transaction.h"

namespace pimo::store::schema {

namespace {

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

// True when the stored version is beyond what this program knows; a negative
// version counts as beyond too.
bool too_new(std::int64_t version) { return static_cast<std::uint64_t>(version) > static_cast<std::uint64_t>(kNewest); }

Result<void> apply(sqlite::Connection& db, std::int64_t step) {
    return immediate(db, [&]() -> Result<void> {
        auto current = version(db);
        if (!current) return std::unexpected(current.error());
        if (*current >= step) return {};
        const std::string batch = std::string(kSteps[static_cast<std::size_t>(step - 1)]) +
                                  " PRAGMA user_version = " + std::to_string(step) + ";";
        return db.exec(batch.c_str());
    });
}

// The names of the tables of the database, or the columns of one table.
Result<std::vector<std::string>> names(sqlite::Connection& db, std::string_view sql, std::string_view table = {}) {
    auto st = db.prepare(sql);
    if (!st) return std::unexpected(st.error());
    if (!table.empty()) st->bind(1, table);
    std::vector<std::string> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        out.emplace_back(st->text(0));
    }
}

constexpr std::string_view kTables = "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name";
constexpr std::string_view kColumns = "SELECT name FROM pragma_table_info(?1)";

// Each table with its columns.
using Shape = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The tables and columns each schema version has, indexed by version: the steps
// applied one by one to an empty database in memory, once per process.
const Result<std::array<Shape, kNewest + 1>>& shapes_by_version() {
    static const Result<std::array<Shape, kNewest + 1>> shapes = []() -> Result<std::array<Shape, kNewest + 1>> {
        auto db = sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
        if (!db) return std::unexpected(db.error());
        std::array<Shape, kNewest + 1> out;
        for (std::int64_t step = 1; step <= kNewest; ++step) {
            if (auto done = db->exec(kSteps[static_cast<std::size_t>(step - 1)]); !done)
                return std::unexpected(done.error());
            auto tables = names(*db, kTables);
            if (!tables) return std::unexpected(tables.error());
            for (const auto& table : *tables) {
                auto columns = names(*db, kColumns, table);
                if (!columns) return std::unexpected(columns.error());
                out[static_cast<std::size_t>(step)].emplace_back(table, std::move(*columns));
            }
        }
        return out;
    }();
    return shapes;
}

}  // namespace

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
    if (too_new(*current)) return fail("This database was written by a newer Pimo.");
    return {};
}

Result<void> check_tables(sqlite::Connection& db) {
    auto current = version(db);
    if (!current) return std::unexpected(current.error());
    if (*current <= 0 || too_new(*current)) return {};

    const auto& shapes = shapes_by_version();
    if (!shapes) return std::unexpected(shapes.error());
    for (const auto& [table, columns] : (*shapes)[static_cast<std::size_t>(*current)]) {
        auto present = names(db, kColumns, table);
        if (!present) return std::unexpected(present.error());
        if (present->empty()) return fail("no such table: " + table);
        for (const auto& column : columns)
            if (std::find(present->begin(), present->end(), column) == present->end())
                return fail("no such column: " + column);
    }
    return {};
}

Result<void> migrate(sqlite::Connection& db) {
    if (auto known = check_version(db); !known) return known;
    for (std::int64_t step = 1; step <= kNewest; ++step)
        if (auto done = apply(db, step); !done) return done;
    return {};
}

}  // namespace pimo::store::schema
