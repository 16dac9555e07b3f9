// The recognised-text cache: read whole at start, pruned to the current sources,
// and written one finished recognition at a time.

#include "store/recognized.h"

#include "store/store.h"
#include "store/transaction.h"

namespace pimo::store {

namespace {

std::unexpected<Error> not_text(const sqlite::Statement& st, int column) {
    return fail(sqlite::type_mismatch(st, column, "text"));
}

}  // namespace

// A single row with a non-text value fails the whole read, so the caller gets either every row or
// an error.
Result<RecognizedTexts> Store::recognized() {
    auto st = db_.cached("SELECT key, digest, text FROM recognized");
    if (!st) return std::unexpected(st.error());
    RecognizedTexts texts;
    auto read = (*st)->each_row([&](const sqlite::Statement& row) -> Result<void> {
        // SQLite types each value rather than each column, so all three are checked before being
        // read as text.
        for (int column = 0; column < 3; ++column)
            if (row.type(column) != sqlite::Type::Text) return not_text(row, column);
        texts.insert_or_assign(std::string(row.text(0)),
                               RecognizedText{std::string(row.text(1)), std::string(row.text(2))});
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return texts;
}

// With rows a, b and c and `keep` holding a and c, only b is deleted; an empty `keep` deletes
// every row.
Result<void> Store::forget_recognized(const std::unordered_set<std::string>& keep) {
    return immediate(db_, [&]() -> Result<void> {
        // Every key is read before the first deletion changes the table under the scan.
        std::vector<std::string> gone;
        {
            auto st = db_.cached("SELECT key FROM recognized");
            if (!st) return std::unexpected(st.error());
            auto read = (*st)->each_row([&](const sqlite::Statement& row) -> Result<void> {
                if (row.type(0) != sqlite::Type::Text) return not_text(row, 0);
                std::string key(row.text(0));
                if (!keep.contains(key)) gone.push_back(std::move(key));
                return {};
            });
            // A key that is not text ends the call here, before any row is deleted.
            if (!read) return read;
        }
        auto remove = db_.cached("DELETE FROM recognized WHERE key = ?1");
        if (!remove) return std::unexpected(remove.error());
        return (*remove)->run_each(gone);
    });
}

// The key must be unique in the table for the conflict clause to work; a repeated key has its
// digest and text replaced together.
Result<void> Store::keep_recognized(std::string_view key, std::string_view digest, std::string_view text) {
    auto st = db_.cached(
        "INSERT INTO recognized (key, digest, text) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (key) DO UPDATE SET digest = excluded.digest, text = excluded.text");
    if (!st) return std::unexpected(st.error());
    (*st)->bind(1, key);
    (*st)->bind(2, digest);
    (*st)->bind(3, text);
    return (*st)->run();
}

// Stores all rows or none. It begins its own transaction, which SQLite refuses inside an open one,
// so the caller must not hold one.
Result<void> Store::keep_recognized(const RecognizedTexts& rows) {
    if (rows.empty()) return {};
    if (auto begun = db_.exec("BEGIN IMMEDIATE"); !begun) return begun;
    Result<void> done;
    // The first failure stops the loop and stays in `done`, which skips the commit.
    for (const auto& [key, row] : rows)
        if (done = keep_recognized(key, row.digest, row.text); !done) break;
    if (done) done = db_.exec("COMMIT");
    // A failed COMMIT can leave the transaction open, while some errors make SQLite roll back by
    // itself, hence the test.
    if (!done && db_.in_transaction()) db_.exec_code("ROLLBACK");
    return done;
}

}  // namespace pimo::store
