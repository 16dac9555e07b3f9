/*
 * Checks how the store keeps recognized texts, a table that maps a key to a digest and a text. The
 * fixture holds two connections to one database file in a temporary directory: the store under
 * test, and a raw one that reads the table directly or plants rows and triggers behind the store's
 * back. Tests write through the store, then compare what it reads back with what the file holds.
 * The last test needs no fixture, because its faulty file system has to be in place before the
 * store is opened.
 */
#include <gtest/gtest.h>

#include "tests/store/faulty_vfs.h"
#include "tests/store/support.h"

using namespace pimo;
using namespace pimo::store;
using support::RawDb;
using support::TempDir;

namespace {

class Recognized : public ::testing::Test {
protected:
    // The store goes first: opening it is what puts the table there for the raw connection to
    // query.
    void SetUp() override {
        store.emplace(support::open_store(path()));
        raw.emplace(path());
    }

    std::filesystem::path path() const { return dir / "pimo.db"; }

    // The assertion returns from this helper only, so after a failed write the calling test is
    // marked failed but still runs on.
    void keep(const std::string& key, const std::string& digest, const std::string& text) {
        auto done = store->keep_recognized(key, digest, text);
        ASSERT_TRUE(done) << done.error().to_string();
    }

    // A failed read is recorded as a test failure before the empty map is returned, so it cannot
    // pass for an empty table.
    RecognizedTexts read() {
        auto texts = store->recognized();
        EXPECT_TRUE(texts) << texts.error().to_string();
        return texts.value_or(RecognizedTexts{});
    }

    std::vector<std::string> keys() { return raw->column("SELECT key FROM recognized ORDER BY key"); }

    // Members are destroyed in reverse order, so both connections close before the directory
    // object goes.
    TempDir dir;
    std::optional<Store> store;
    std::optional<RawDb> raw;
};

TEST_F(Recognized, AnEmptyTableGivesAnEmptyMap) { EXPECT_TRUE(read().empty()); }

TEST_F(Recognized, WritingAKeyAgainReplacesItsDigestAndText) {
    keep("picture:a", "0123456789abcdef", "Hello\nworld");
    // An empty text is a value like any other: the key keeps its row and counts towards the two
    // below.
    keep("ink:a", "fedcba9876543210", "");
    keep("picture:a", "1111111111111111", "Hello again");
    const RecognizedTexts expected = {
        {"picture:a", {"1111111111111111", "Hello again"}},
        {"ink:a", {"fedcba9876543210", ""}},
    };
    EXPECT_EQ(read(), expected);
    EXPECT_EQ(raw->integer("SELECT count(*) FROM recognized"), 2);
    // Written in autocommit mode: another connection sees the row at once.
    EXPECT_EQ(raw->text("SELECT text FROM recognized WHERE key = 'picture:a'"), "Hello again");
}

TEST_F(Recognized, ManyRowsAreKeptTogetherOrNotAtAll) {
    keep("picture:a", "0123456789abcdef", "Before");
    const RecognizedTexts rows = {
        {"picture:a", {"1111111111111111", "After"}},
        {"ink:b", {"2222222222222222", "Handwriting"}},
    };
    // The trigger refuses only ink:b, so picture:a on its own would be accepted. It must still
    // read "Before" afterwards, whichever of the two rows is written first.
    ASSERT_EQ(raw->exec("CREATE TRIGGER refuse BEFORE INSERT ON recognized WHEN NEW.key = 'ink:b' "
                        "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END;"),
              "");
    EXPECT_FALSE(store->keep_recognized(rows));
    EXPECT_EQ(read(), (RecognizedTexts{{"picture:a", {"0123456789abcdef", "Before"}}}));

    ASSERT_EQ(raw->exec("DROP TRIGGER refuse"), "");
    ASSERT_TRUE(store->keep_recognized(rows));
    EXPECT_EQ(read(), rows);
    EXPECT_TRUE(store->keep_recognized(RecognizedTexts{}));
}

TEST_F(Recognized, ForgettingKeepsExactlyTheNamedKeys) {
    struct Case {
        const char* name;
        std::unordered_set<std::string> keep;
        std::vector<std::string> left;
    };
    // The fourth case offers near misses only: another number, a trailing space, other capitals
    // and a bare prefix. None equals a stored key, so all three rows go.
    const Case cases[] = {
        {"an empty keep set deletes every row", {}, {}},
        {"every stored key kept deletes nothing", {"ink:1", "picture:1", "picture:2"}, {"ink:1", "picture:1", "picture:2"}},
        {"keys without a row are ignored", {"picture:2", "picture:9", "ink:9"}, {"picture:2"}},
        {"keys are exact strings", {"ink:2", "picture:1 ", "PICTURE:1", "picture:"}, {}},
        {"the same id in both forms is two keys", {"picture:1"}, {"picture:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, so each case starts from the same three rows.
        ASSERT_EQ(raw->exec("DELETE FROM recognized"), "");
        keep("picture:1", "0000000000000001", "one");
        keep("picture:2", "0000000000000002", "two");
        keep("ink:1", "0000000000000003", "three");
        auto done = store->forget_recognized(c.keep);
        ASSERT_TRUE(done) << done.error().to_string();
        EXPECT_EQ(keys(), c.left);
        EXPECT_FALSE(store->connection().in_transaction());
    }
}

TEST_F(Recognized, AnUnreadableRowFailsTheReadAndTheForgetChangesNothing) {
    keep("picture:1", "0000000000000001", "one");
    // A blob stays a blob even in a text column, which makes the digest unreadable as text.
    ASSERT_EQ(raw->exec("INSERT INTO recognized (key, digest, text) VALUES ('picture:2', x'00', 'two')"), "");
    auto texts = store->recognized();
    ASSERT_FALSE(texts);
    EXPECT_EQ(texts.error().to_string(), "Unexpected blob value in column digest (text expected).");

    // Now a key is unreadable too. The forget reports the key column and not the bad digest of
    // picture:2, and the dump taken after both inserts must stay the same.
    ASSERT_EQ(raw->exec("INSERT INTO recognized (key, digest, text) VALUES (x'01', '', '')"), "");
    const std::string before = raw->dump();
    auto forgot = store->forget_recognized({});
    ASSERT_FALSE(forgot);
    EXPECT_EQ(forgot.error().to_string(), "Unexpected blob value in column key (text expected).");
    EXPECT_EQ(raw->dump(), before);
    EXPECT_FALSE(store->connection().in_transaction());
}

TEST(RecognizedFaults, AFailingWriteWhileForgettingLeavesEveryRow) {
    TempDir dir;
    support::FaultyVfs vfs;
    Store store = support::open_store(dir / "pimo.db");
    // Fifty rows of 500 characters make about 25,000 bytes, enough for the delete to touch several
    // database pages and so offer several writes to fail.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(store.keep_recognized("picture:" + std::to_string(i), "0000000000000000", std::string(500, 'x')));
    int failures = 0;
    // Round n makes the nth write fail. A failed forget must leave all 50 rows, so the next round
    // starts from the same state; the loop ends once the fault is no longer reached or the forget
    // succeeds despite it.
    for (int n = 1;; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        vfs.fail_write(n);
        auto done = store.forget_recognized({"picture:7"});
        const bool fired = vfs.fired();
        vfs.reset();
        if (!fired || done) {
            ASSERT_TRUE(done);
            break;
        }
        ++failures;
        EXPECT_FALSE(store.connection().in_transaction());
        RawDb raw(dir / "pimo.db");
        EXPECT_EQ(raw.integer("SELECT count(*) FROM recognized"), 50);
    }
    // Without at least one failed round the loop would have proved nothing.
    EXPECT_GT(failures, 0);
    RawDb raw(dir / "pimo.db");
    EXPECT_EQ(raw.column("SELECT key FROM recognized"), std::vector<std::string>{"picture:7"});
}

}  // namespace
