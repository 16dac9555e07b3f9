#pragma once
// One immediate transaction around a piece of work.

#include <utility>

#include "store/error.h"
#include "store/sqlite.h"

namespace pimo::store {

// Runs `work` (returning a Result) inside "BEGIN IMMEDIATE": commits when it
// succeeds, rolls back when it or the commit fails, so that a failed call leaves
// the file as it was.
template <class Work>
auto immediate(sqlite::Connection& db, Work&& work) -> decltype(work()) {
    if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
    auto done = std::forward<Work>(work)();
    if (done)
        if (auto committed = db.exec("COMMIT"); !committed) done = std::unexpected(committed.error());
    // Some failures (a full disk, an I/O error) have already ended the transaction.
    if (!done && db.in_transaction()) db.exec_code("ROLLBACK");
    return done;
}

}  // namespace pimo::store
