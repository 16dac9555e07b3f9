#pragma once
// Helpers shared by the store tests: a private temporary folder, a raw SQLite
// connection for looking at and tampering with the file, a recorder of the rows a
// connection writes, and small deterministic workspaces.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/model.h"
#include "store/store.h"

namespace pimo::store::support {

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A plain SQLite connection of its own, for reading and tampering with a file.
class RawDb {
public:
    explicit RawDb(const std::filesystem::path& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Runs a batch; returns the SQLite error text, empty on success.
    std::string exec(const std::string& sql);
    // The first column of the first row, or none when there is no row.
    std::optional<std::int64_t> integer(const std::string& sql);
    std::optional<std::string> text(const std::string& sql);
    // The first column of every row, as text.
    std::vector<std::string> column(const std::string& sql);
    // Every row of every table, each value with its storage class, in a fixed order.
    std::string dump();
    sqlite3* handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Records every row inserted, updated or deleted through one connection.
class WriteLog {
public:
    struct Write {
        int op;  // SQLITE_INSERT, SQLITE_UPDATE, SQLITE_DELETE
        std::string table;
        std::int64_t rowid;
    };

    explicit WriteLog(sqlite3* db);
    ~WriteLog();

    void clear() { writes.clear(); }
    std::size_t count(const std::string& table, int op = 0) const;
    std::size_t total() const { return writes.size(); }
    // "table:op" for every write, for messages.
    std::string describe() const;

    std::vector<Write> writes;

private:
    sqlite3* db_;
};

// A timestamp a fixed number of seconds after a fixed moment, offset +01:00.
model::Timestamp at(std::int64_t seconds);

// A small workspace with fixed ids and times: two notebooks (one with nested
// groups), three sections, five pages with text, a to-do, a table, a picture,
// free strokes, a connector and versions, and one recycle-bin page.
model::Workspace small_workspace();

// The page with that id (in a section or the recycle bin), for changing it in tests.
model::NotePage& page_of(model::Workspace& workspace, const std::string& id);

// Names the first place where two workspaces differ, or "" when they are equal.
std::string difference(const model::Workspace& a, const model::Workspace& b);

// Opens a store, failing the test on error.
Store open_store(const std::filesystem::path& path);

}  // namespace pimo::store::support

namespace pimo::store::support {

// The shape of a database: every table with its columns (name, type, NOT NULL,
// default, key), every index with its columns, and every foreign key, one per line
// in a fixed order, so that two files can be compared.
std::string describe_schema(RawDb& db);

}  // namespace pimo::store::support
