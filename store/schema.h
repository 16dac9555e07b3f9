#pragma once
// The database schema: five migration steps, each committed together with the
// schema version it reaches in PRAGMA user_version.

#include <cstdint>

#include "store/error.h"
#include "store/sqlite.h"

namespace pimo::store::schema {

// The newest schema version this program knows.
inline constexpr std::int64_t kNewest = 5;

// The schema version of the database: PRAGMA user_version.
Result<std::int64_t> version(sqlite::Connection& db);

// Fails with "This database was written by a newer Pimo." for a version above
// kNewest or a negative one. Only reads.
Result<void> check_version(sqlite::Connection& db);

// Fails when a table or column the store reads at the database's version is
// missing, with SQLite's own wording ("no such column: id"). Only reads, so a
// file that could never load is refused before anything is written to it.
// A file at version 0 that holds a table the migrations do not create belongs to
// another program and is refused too: "This database belongs to another
// program: it holds a table named contacts."
Result<void> check_tables(sqlite::Connection& db);

// Refuses a database written by a newer program (check_version), then applies
// each missing step in its own immediate transaction. A step already applied by another process after it
// took the write lock is skipped.
Result<void> migrate(sqlite::Connection& db);

}  // namespace pimo::store::schema
