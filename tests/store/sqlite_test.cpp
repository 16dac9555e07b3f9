/*
 * Checks the thin C++ layer over SQLite on in-memory databases: binding and reading values, error
 * texts, and the cache of prepared statements. Statements are either prepared directly or borrowed
 * through cached(), which hands out a lease that gives the statement back when it ends. A
 * statement is bound, then run or stepped, and reset before it is bound again.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "store/sqlite.h"
#include "tests/store/support.h"

using namespace pimo::store;
using support::TempDir;

namespace {

// Each call opens a separate, empty database that lives as long as its connection. It aborts on
// failure because ASSERT cannot be used in a function that returns a value.
sqlite::Connection memory() {
    auto db = sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db) std::abort();
    return std::move(*db);
}

}  // namespace

TEST(Sqlite, BindsEmptyTextAndBlobsAsValuesNotNull) {
    auto db = memory();
    ASSERT_TRUE(db.exec("CREATE TABLE t (a TEXT NOT NULL, b BLOB NOT NULL)"));
    auto st = db.prepare("INSERT INTO t VALUES (?1, ?2)");
    ASSERT_TRUE(st);
    // A default string_view has a null data pointer, which SQLite itself would bind as NULL. The
    // NOT NULL columns make the insert fail if that happens.
    st->bind(1, std::string_view());
    st->bind_blob(2, {});
    ASSERT_TRUE(st->run());
    auto read = db.prepare("SELECT typeof(a), length(a), typeof(b), length(b) FROM t");
    // value_or(false) makes an error and a missing row fail alike.
    ASSERT_TRUE(read && read->step().value_or(false));
    EXPECT_EQ(read->text(0), "text");
    EXPECT_EQ(read->integer(1), 0);
    EXPECT_EQ(read->text(2), "blob");
    EXPECT_EQ(read->integer(3), 0);
}

TEST(Sqlite, BindsTextWithItsExactLength) {
    auto db = memory();
    ASSERT_TRUE(db.exec("CREATE TABLE t (a TEXT)"));
    // 23 counts the 22 characters written and the literal's closing zero. The text thus has one
    // zero inside and one at its end, and both must survive.
    const std::string with_zero("a\0b'; DROP TABLE t; --", 23);
    auto st = db.prepare("INSERT INTO t VALUES (?1)");
    ASSERT_TRUE(st);
    st->bind(1, with_zero);
    ASSERT_TRUE(st->run());
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    st->reset();
    st->bind(1, std::string_view(with_zero).substr(0, 1));
    ASSERT_TRUE(st->run());
    auto read = db.prepare("SELECT a FROM t ORDER BY rowid");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->step().value_or(false));
    EXPECT_EQ(read->text(0), with_zero);
    ASSERT_TRUE(read->step().value_or(false));
    EXPECT_EQ(read->text(0), "a");
}

TEST(Sqlite, ReportsStorageClassesAsStored) {
    auto db = memory();
    // Plain literals have no column behind them, so no type affinity can convert the values before
    // they are read.
    auto st = db.prepare("SELECT 1, 1.5, 'x', x'00', NULL");
    ASSERT_TRUE(st && st->step().value_or(false));
    EXPECT_EQ(st->type(0), sqlite::Type::Integer);
    EXPECT_EQ(st->type(1), sqlite::Type::Real);
    EXPECT_EQ(st->type(2), sqlite::Type::Text);
    EXPECT_EQ(st->type(3), sqlite::Type::Blob);
    EXPECT_EQ(st->type(4), sqlite::Type::Null);
}

TEST(Sqlite, FailuresCarrySqlitesText) {
    auto db = memory();
    auto bad = db.prepare("SELEC 1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), "near \"SELEC\": syntax error");
    ASSERT_TRUE(db.exec("CREATE TABLE t (a INTEGER PRIMARY KEY)"));
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)"));
    auto twice = db.exec("INSERT INTO t VALUES (1)");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().to_string(), "UNIQUE constraint failed: t.a");
    // A value bound past the last parameter fails the step, not silently.
    auto st = db.prepare("SELECT ?1");
    ASSERT_TRUE(st);
    // bind returns nothing to check here; the error it meets is kept and comes out of the next
    // step.
    st->bind(2, std::int64_t{5});
    auto row = st->step();
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error().to_string(), "column index out of range");
}

TEST(Sqlite, CachesSixteenStatementsDroppingTheLeastRecentlyUsed) {
    auto db = memory();
    const auto sql = [](int i) { return "SELECT " + std::to_string(i); };
    // How often the statement behind a lease has run: a fresh one has never run.
    const auto runs = [&](int i) {
        // The lease ends with this function, so the statement is back in the cache before the next
        // call. Each number makes a different text and so a separate entry.
        auto lease = db.cached(sql(i));
        if (!lease) std::abort();
        // Read before the step, which would raise the count. The last argument 0 leaves the
        // counter as it is, so runs add up while the statement stays cached.
        const int count = sqlite3_stmt_status((*lease)->handle(), SQLITE_STMTSTATUS_RUN, 0);
        (void)(*lease)->step();
        return count;
    };
    for (int i = 0; i < 16; ++i) EXPECT_EQ(runs(i), 0) << i;
    // Using statement 0 again makes 1 the least recently used one, dropped for 16.
    EXPECT_EQ(runs(0), 1);
    EXPECT_EQ(runs(16), 0);
    // The kept statements are checked before 1, since asking for one that was dropped prepares it
    // anew and pushes another out.
    for (int i : {0, 2, 15, 16}) EXPECT_GT(runs(i), 0) << i;
    EXPECT_EQ(runs(1), 0);
}

TEST(Sqlite, ALeaseResetsItsStatementAndIsNeverSharedWhileLent) {
    auto db = memory();
    ASSERT_TRUE(db.exec("CREATE TABLE t (a); INSERT INTO t VALUES (1), (2);"));
    {
        auto outer = db.cached("SELECT a FROM t WHERE a >= ?1 ORDER BY a");
        ASSERT_TRUE(outer);
        (*outer)->bind(1, std::int64_t{1});
        ASSERT_TRUE((*outer)->step().value_or(false));
        EXPECT_EQ((*outer)->integer(0), 1);
        // The same text asked for while lent gets a statement of its own.
        auto inner = db.cached("SELECT a FROM t WHERE a >= ?1 ORDER BY a");
        ASSERT_TRUE(inner);
        // With a shared handle, the inner bind and step would disturb the outer query halfway
        // through its rows.
        EXPECT_NE((*inner)->handle(), (*outer)->handle());
        (*inner)->bind(1, std::int64_t{2});
        ASSERT_TRUE((*inner)->step().value_or(false));
        EXPECT_EQ((*inner)->integer(0), 2);
        // The outer statement goes on to its second row, untouched by the value 2 bound to the
        // inner one.
        ASSERT_TRUE((*outer)->step().value_or(false));
        EXPECT_EQ((*outer)->integer(0), 2);
    }
    // Given back, the statement starts over with nothing bound.
    auto again = db.cached("SELECT a FROM t WHERE a >= ?1 ORDER BY a");
    ASSERT_TRUE(again);
    // Comparing with NULL is not true for any row, so none comes back; a leftover 1 or 2 would
    // give one. value_or(true) makes an error fail the check too.
    EXPECT_FALSE((*again)->step().value_or(true));  // NULL bound: no row
}
