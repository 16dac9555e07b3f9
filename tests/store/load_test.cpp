/*
 * Checks what Store::load makes of a database, from an intact one to rows changed by hand and
 * files with random bytes overwritten. The fixture saves the small workspace to a temporary file;
 * a test then alters it through a separate raw connection and loads it, using a fresh store when
 * the result is what matters and one kept open when it is about what a failed load leaves behind.
 * Three outcomes are kept apart: a default in place of an unreadable value, a refused load with an
 * exact message, and bad text that is repaired and reported.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "core/interchange.h"
#include "core/validate.h"
#include "store/fingerprint.h"
#include "tests/store/support.h"

using namespace pimo;
using namespace pimo::store;
using support::RawDb;
using support::TempDir;

namespace {

// A database holding the small workspace, to be tampered with and read back.
class StoredWorkspace : public ::testing::Test {
protected:
    // The store is local, so it is gone before the test body runs. This save gives the file
    // generation 1, the number later tests expect to see.
    void SetUp() override {
        auto store = support::open_store(path());
        ASSERT_TRUE(store.save(support::small_workspace(), Dirty{}));
    }

    std::filesystem::path path() const { return dir / "pimo.db"; }

    // exec returns an empty string on success and SQLite's message otherwise. A failed assertion
    // leaves just this helper, so the calling test is marked as failed but carries on.
    void tamper(const std::string& sql) {
        RawDb db(path());
        ASSERT_EQ(db.exec(sql), "") << sql;
    }

    // Loads with a fresh store; fails the test when the load fails or finds nothing.
    model::Workspace load() {
        auto store = support::open_store(path());
        auto loaded = store.load();
        if (!loaded) {
            // The ASSERT macros return without a value and so cannot be used in a function
            // returning a Workspace; the failure is recorded and an empty workspace handed back.
            ADD_FAILURE() << loaded.error().to_string();
            return {};
        }
        if (!*loaded) {
            ADD_FAILURE() << "nothing loaded";
            return {};
        }
        // Two layers are taken off: the result, which may be an error, and the optional inside it,
        // which is empty when the database holds nothing.
        return std::move(**loaded);
    }

    TempDir dir;
};

// Looks through the sections first and then the recycle bin. The pointer leads into w and is good
// only as long as w lives; an unknown id gives null, so a caller that dereferences at once relies
// on the page being there.
const model::NotePage* find_page(const model::Workspace& w, const std::string& id) {
    for (const auto& notebook : w.notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages)
                if (page->id == id) return &*page;
    for (const auto& entry : w.trash)
        if (entry.page->id == id) return &*entry.page;
    return nullptr;
}

}  // namespace

TEST(Load, ANewDatabaseHoldsNothingAndKeepsTheCounter) {
    TempDir dir;
    auto store = support::open_store(dir / "pimo.db");
    auto loaded = store.load();
    ASSERT_TRUE(loaded);
    // Finding nothing is a success with an empty optional, not an error.
    EXPECT_FALSE(*loaded);
    EXPECT_EQ(store.generation(), 0);
    EXPECT_TRUE(store.fingerprints().empty());
    // The load must also end its read transaction on this early way out.
    EXPECT_FALSE(store.connection().in_transaction());
}

TEST_F(StoredWorkspace, ReadsBackWhatWasSaved) {
    // difference gives an empty string for equal workspaces and otherwise a text, which then
    // appears in the failure.
    EXPECT_EQ(support::difference(load(), support::small_workspace()), "");
}

// A load reads with a small page cache of its own; the connection's setting is
// given back afterwards, whether the load succeeds or fails.
// Containers and marks stored with the same format are loaded sharing one value:
// a change to the format of one of them, saved and loaded again, stays with it.
TEST_F(StoredWorkspace, AChangedSharedFormatStaysWithItsOwner) {
    model::Workspace workspace = load();
    ASSERT_FALSE(workspace.notebooks.empty());
    ASSERT_FALSE(workspace.notebooks[0].sections.empty());
    ASSERT_FALSE(workspace.notebooks[0].sections[0].pages.empty());
    model::PageRef& ref = workspace.notebooks[0].sections[0].pages[0];
    {
        model::NotePage& page = ref.mut();
        while (page.blocks.size() < 2) page.blocks.emplace_back();
        // Both containers get the same default format and two marks that split the six letters of
        // "shared" into 0 to 2 and 3 to 5. That makes six equal formats in all, two on containers
        // and four on marks.
        for (std::size_t i = 0; i < 2; ++i) {
            model::NoteBlock& block = page.blocks[i];
            block.text = "shared";
            block.format = model::TextFormat{};
            block.marks = {model::TextMark{0, 3, model::TextFormat{}, std::nullopt},
                           model::TextMark{3, 3, model::TextFormat{}, std::nullopt}};
        }
    }
    const std::string id = ref->id;
    {
        auto store = support::open_store(path());
        // The loaded content is not used. Loading gives this new store the file's generation and
        // fingerprints before it saves the workspace edited above.
        ASSERT_TRUE(store.load());
        Dirty dirty;
        dirty.pages.insert(id);
        ASSERT_TRUE(store.save(workspace, dirty));
    }

    model::Workspace loaded = load();
    const model::NotePage* stored = find_page(loaded, id);
    ASSERT_NE(stored, nullptr);
    ASSERT_GE(stored->blocks.size(), 2u);
    // Without this check the test could pass for the wrong reason: if the formats were not shared
    // after loading, changing one could not reach the others anyway.
    ASSERT_TRUE(stored->blocks[0].format.same(stored->blocks[1].format));
    ASSERT_TRUE(stored->blocks[0].marks[0].format.same(stored->blocks[1].marks[1].format));

    model::PageRef& again = loaded.notebooks[0].sections[0].pages[0];
    ASSERT_EQ(again->id, id);
    model::NotePage& page = again.mut();
    // Two of the six sharing formats are changed, one on a container and one on a mark in the
    // other container, so a leak in either direction would show.
    page.blocks[0].format.mut().font_size = 30.0f;
    page.blocks[1].marks[0].format.mut().bold = true;
    {
        auto store = support::open_store(path());
        ASSERT_TRUE(store.load());
        Dirty dirty;
        dirty.pages.insert(id);
        ASSERT_TRUE(store.save(loaded, dirty));
    }

    const model::Workspace last = load();
    const model::NotePage* changed = find_page(last, id);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->blocks[0].format->font_size, 30.0f);
    EXPECT_EQ(changed->blocks[1].format, model::TextFormat{});
    EXPECT_TRUE(changed->blocks[1].marks[0].format->bold);
    // These three marks and the format of the second container are the four that were not touched,
    // and they must still have the default format.
    for (const auto& [block, mark] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 1}})
        EXPECT_EQ(changed->blocks[block].marks[mark].format, model::TextFormat{}) << block << ", " << mark;
    // Compares the whole page with the edited one in memory, which also catches a change outside
    // the formats.
    EXPECT_EQ(*changed, *again);
}

TEST_F(StoredWorkspace, TheConnectionKeepsItsPageCacheSetting) {
    auto store = support::open_store(path());
    // Asks the store's own connection, since cache_size belongs to a connection and another one
    // would answer with its own value.
    const auto cache_size = [&] {
        auto st = store.connection().prepare("PRAGMA cache_size");
        EXPECT_TRUE(st && st->step().value_or(false));
        return st ? st->integer(0) : 0;
    };
    // A negative cache_size is an amount in KiB instead of a number of pages, so this asks for
    // roughly 3 MB. Being unlike SQLite's default, it shows that the earlier value came back and
    // not just some standard one.
    ASSERT_TRUE(store.connection().exec("PRAGMA cache_size = -3000"));
    ASSERT_TRUE(store.load());
    EXPECT_EQ(cache_size(), -3000);

    // Marks stored as a blob make the load fail, so the second half covers giving the setting back
    // on the error path.
    tamper("UPDATE blocks SET marks = x'5b5d' WHERE id = 'block-1'");
    EXPECT_FALSE(store.load());
    EXPECT_EQ(cache_size(), -3000);
}

TEST_F(StoredWorkspace, FingerprintsCoverExactlyTheLoadedPages) {
    auto store = support::open_store(path());
    auto loaded = store.load();
    ASSERT_TRUE(loaded && *loaded);
    std::unordered_map<std::string, std::uint64_t> expected;
    // The expected map is worked out from the loaded pages themselves, recycle bin included, so
    // both a missing and a surplus entry in the store would show.
    for (const auto& notebook : (*loaded)->notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages) expected[page->id] = fingerprint(*page);
    for (const auto& entry : (*loaded)->trash) expected[entry.page->id] = fingerprint(*entry.page);
    // Guards the comparison below against passing on two empty maps.
    EXPECT_EQ(expected.size(), 6u);
    EXPECT_EQ(store.fingerprints(), expected);
    EXPECT_EQ(store.generation(), 1);
}

TEST_F(StoredWorkspace, UnreadableSettingsGiveTheDefaults) {
    for (const char* sql : {"UPDATE meta SET value = 'not json' WHERE key = 'settings';",
                            "DELETE FROM meta WHERE key = 'settings';"}) {
        // The second statement runs on the file left by the first, so unreadable settings are
        // tried first and missing ones after. Notebooks and revision must come through unharmed in
        // both.
        tamper(sql);
        const auto w = load();
        EXPECT_EQ(w.settings, model::WorkspaceSettings{}) << sql;
        EXPECT_EQ(w.notebooks.size(), 2u) << sql;
        EXPECT_EQ(w.revision, 7) << sql;
    }
}

TEST_F(StoredWorkspace, UnreadableRevisionsReadAsZero) {
    // A leading space, a trailing letter, a sign without digits and an empty text are each refused
    // as a whole instead of being read in part: "7a" does not give 7. The last value has twenty
    // digits and is beyond any 64-bit integer.
    for (const char* value : {" 7", "7a", "+", "", "99999999999999999999"}) {
        tamper(std::string("UPDATE meta SET value = '") + value + "' WHERE key = 'revision';");
        EXPECT_EQ(load().revision, 0) << '"' << value << '"';
    }
    // A plus sign in front of digits is accepted, which shows that "+" above fails for want of
    // digits.
    tamper("UPDATE meta SET value = '+12' WHERE key = 'revision';");
    EXPECT_EQ(load().revision, 12);
}

TEST_F(StoredWorkspace, UnreadableContainerColumnsGiveTheirDefaults) {
    // All four columns hold text, the storage class the load expects, but no usable content. '[1]'
    // is even valid JSON, only with a number where a tag should be. Such columns fall back one by
    // one and the container keeps its text, whereas a blob in the same place would fail the load.
    tamper("UPDATE blocks SET format = '{', marks = 'nope', tags = '[1]', cells = '' WHERE id = 'block-1';");
    const auto w = load();
    const auto& block = find_page(w, "page-1")->blocks[0];
    EXPECT_EQ(block.format, model::TextFormat{});
    EXPECT_TRUE(block.marks.empty());
    EXPECT_TRUE(block.tags.empty());
    EXPECT_TRUE(block.cells.empty());
    EXPECT_EQ(block.text, "Call the team about the plan");
}

TEST_F(StoredWorkspace, UnreadableTimesReadAsNow) {
    tamper("UPDATE pages SET created = 'yesterday', modified = '' WHERE id = 'page-2';"
           "UPDATE versions SET created = '2025-13-01T00:00:00Z';");
    // The exact time of the load cannot be known, so it is enclosed between two readings of the
    // clock; the first has to be taken before loading. The versions get a date in month 13, which
    // has the right shape but names no day.
    const auto before = model::now();
    const auto w = load();
    const auto after = model::now();
    const auto* page = find_page(w, "page-2");
    EXPECT_GE(page->created, before);
    EXPECT_LE(page->modified, after);
    EXPECT_GE(find_page(w, "page-1")->versions[0].created, before);
}

TEST_F(StoredWorkspace, OutOfRangeCodesReadAsTheEverydayValues) {
    tamper("UPDATE notebooks SET color = 4294967296 WHERE id = 'nb-1';"
           "UPDATE notebooks SET color = -1 WHERE id = 'nb-2';"
           "UPDATE blocks SET kind = 7 WHERE id = 'block-1';"
           "UPDATE strokes SET tool = 8 WHERE id = 'stroke-1';"
           "UPDATE strokes SET tool = 99 WHERE id = 'stroke-3';"
           "UPDATE pages SET paper = 4, favorite = 5, collapsed = -3 WHERE id = 'page-2';");
    const auto w = load();
    // Colours keep their low 32 bits: 4294967296 is 2 to the power of 32 and leaves 0, while -1
    // becomes 4294967295. They are not replaced by a default as the unknown kinds, tools and paper
    // styles below are.
    EXPECT_EQ(w.notebooks[0].color, 0u);
    EXPECT_EQ(w.notebooks[1].color, 4294967295u);
    EXPECT_EQ(find_page(w, "page-1")->blocks[0].kind, model::BlockKind::Text);
    EXPECT_EQ(find_page(w, "page-1")->ink[0].tool, model::DrawingTool::Pen);
    EXPECT_EQ(find_page(w, "page-3")->ink[0].tool, model::DrawingTool::Pen);
    const auto* page = find_page(w, "page-2");
    EXPECT_EQ(page->paper, model::PaperStyle::Plain);
    // A flag is true for anything but zero, so 5 and -3 both count as set.
    EXPECT_TRUE(page->is_favorite);
    EXPECT_TRUE(page->is_collapsed);
}

TEST_F(StoredWorkspace, PointsAreReadInWholeGroups) {
    tamper("UPDATE strokes SET points = zeroblob(25) WHERE id = 'stroke-1';"
           "UPDATE strokes SET points = x'' WHERE id = 'stroke-3';");
    const auto w = load();
    // 25 is odd, so two equal groups cannot use it up: the bytes left over at the end are dropped
    // and do not fail the load.
    EXPECT_EQ(find_page(w, "page-1")->ink[0].points.size(), 2u);
    EXPECT_TRUE(find_page(w, "page-3")->ink[0].points.empty());
}

TEST_F(StoredWorkspace, PagesWithoutASectionGoToTheRecycleBin) {
    // The first page names no section at all; the second names one that does not exist but
    // remembers where it was deleted from.
    tamper("UPDATE pages SET section_id = NULL, deleted_from = NULL, deleted_at = NULL WHERE id = 'page-2';"
           "UPDATE pages SET section_id = 'gone', deleted_from = 'sec-9' WHERE id = 'page-4';");
    const auto before = model::now();
    const auto w = load();
    // One page was in the recycle bin before, and the two without a section join it.
    ASSERT_EQ(w.trash.size(), 3u);
    // In the order of the page rows' positions: page-6 (0), page-2 (1), page-4 (1).
    EXPECT_EQ(w.trash[0].page->id, "page-6");
    // page-2 and page-4 share position 1, so their order is not relied on and they are looked up
    // by id. The pointers lead into w.trash, which must not change while the map is in use.
    std::map<std::string, const model::DeletedPage*> by_id;
    for (const auto& entry : w.trash) by_id[entry.page->id] = &entry;
    EXPECT_EQ(by_id.at("page-2")->section_id, "");
    // With no deletion time stored, the time of the load stands in for it.
    EXPECT_GE(by_id.at("page-2")->deleted, before);
    EXPECT_EQ(by_id.at("page-4")->section_id, "sec-9");
    // A page that goes to the recycle bin must not be listed in its section as well.
    EXPECT_EQ(w.notebooks[0].sections[0].pages.size(), 1u);
}

TEST_F(StoredWorkspace, OrphanRowsAreDropped) {
    // Foreign keys are switched off for this connection because the rows name parents that do not
    // exist. block-x is copied from block-1, so its other columns are valid and the missing page
    // is the one reason to leave it out.
    tamper("PRAGMA foreign_keys = OFF;"
           "INSERT INTO section_groups VALUES ('g-x', 'nb-x', NULL, 9, 'Lost', 0, 0);"
           "INSERT INTO sections VALUES ('sec-x', 'nb-x', NULL, 9, 'Lost', 0);"
           "INSERT INTO blocks SELECT 'block-x', 'page-x', position, kind, x, y, width, height, text, format, "
           "marks, checked, tags, cells, file_name, media_type FROM blocks WHERE id = 'block-1';"
           "INSERT INTO strokes (id, page_id, position, tool, color, width, points) "
           "VALUES ('stroke-x', 'page-x', 0, 2, 0, 1.0, x'');"
           "INSERT INTO versions VALUES ('version-x', 'page-x', 0, 't', 'd', '{}');");
    EXPECT_EQ(support::difference(load(), support::small_workspace()), "");
}

TEST_F(StoredWorkspace, AttachmentsAreReadAsHeld) {
    const auto w = load();
    const auto& blocks = find_page(w, "page-3")->blocks;
    // Data converts to bool by whether there is any, not by its size, so presence and length are
    // checked one after the other.
    ASSERT_TRUE(blocks[0].data);
    EXPECT_EQ(blocks[0].data.size(), 9u);
    ASSERT_TRUE(blocks[1].data);  // a row of zero bytes is empty data, not none
    EXPECT_EQ(blocks[1].data.size(), 0u);
    EXPECT_FALSE(find_page(w, "page-1")->blocks[0].data);
}

TEST_F(StoredWorkspace, ContainersSharingAPositionBothLoad) {
    // Position gives an order and not an identity: with all three containers at 0, a load that
    // used it as a key would lose two of them.
    tamper("UPDATE blocks SET position = 0 WHERE page_id = 'page-1';");
    // The temporary workspace lives until the end of this full statement, which is long enough for
    // the pointer into it.
    EXPECT_EQ(find_page(load(), "page-1")->blocks.size(), 3u);
}

// Rows written by another program, or a damaged file: a value of the wrong storage
// class or out of range fails the load with a message, and the store keeps what it had.
TEST_F(StoredWorkspace, ValuesOfTheWrongKindFailTheLoadAndChangeNothing) {
    struct Case {
        const char* sql;
        // Either the message of the failed load or, where a constraint stops the statement, the
        // one SQLite gives.
        const char* message;
    };
    // The numbers sit just past a limit or well beyond it: 2147483648 and -2147483649 are one step
    // outside a 32-bit integer, 1e300 does not fit a float, and 16777217 is 16 MiB plus one byte.
    // The last two cases have the right storage class and pass the column checks; it is the
    // validation of the finished workspace that refuses them, hence the different wording.
    const Case cases[] = {
        // A TEXT column turns numbers into text, so only blobs and NULL stay foreign there.
        {"UPDATE notebooks SET title = x'3432' WHERE id = 'nb-1'",
         "Unexpected blob value in column title (text expected)."},
        {"UPDATE notebooks SET color = 'red' WHERE id = 'nb-1'",
         "Unexpected text value in column color (integer expected)."},
        {"UPDATE notebooks SET color = 1.5 WHERE id = 'nb-1'",
         "Unexpected real value in column color (integer expected)."},
        {"UPDATE notebooks SET id = NULL WHERE id = 'nb-1'", "Unexpected null value in column id (text expected)."},
        {"UPDATE section_groups SET collapsed = x'01' WHERE id = 'group-1'",
         "Unexpected blob value in column collapsed (integer expected)."},
        {"UPDATE sections SET group_id = x'35' WHERE id = 'sec-1'",
         "Unexpected blob value in column group_id (text expected)."},
        {"UPDATE pages SET level = 2147483648 WHERE id = 'page-1'", "Value out of range in column level."},
        {"UPDATE pages SET level = -2147483649 WHERE id = 'page-1'", "Value out of range in column level."},
        {"UPDATE pages SET created = x'00' WHERE id = 'page-1'",
         "Unexpected blob value in column created (text expected)."},
        {"UPDATE pages SET deleted_at = x'33' WHERE id = 'page-6'",
         "Unexpected blob value in column deleted_at (text expected)."},
        {"UPDATE blocks SET x = 'left' WHERE id = 'block-1'", "Unexpected text value in column x (real expected)."},
        {"UPDATE blocks SET height = 1e300 WHERE id = 'block-1'", "Value out of range in column height."},
        {"UPDATE blocks SET marks = x'5b5d' WHERE id = 'block-1'",
         "Unexpected blob value in column marks (text expected)."},
        {"UPDATE attachments SET data = 'bytes' WHERE block_id = 'block-5'",
         "Unexpected text value in column data (blob expected)."},
        {"UPDATE strokes SET points = 'abc' WHERE id = 'stroke-1'",
         "Unexpected text value in column points (blob expected)."},
        {"UPDATE strokes SET width = -3.5e38 * 10 WHERE id = 'stroke-1'", "Value out of range in column width."},
        {"UPDATE strokes SET arrow = NULL WHERE id = 'stroke-2'", "NOT NULL constraint failed: strokes.arrow"},
        {"UPDATE versions SET json = x'37'", "Unexpected blob value in column json (text expected)."},
        {"UPDATE pages SET title = NULL WHERE id = 'page-1'", "NOT NULL constraint failed: pages.title"},
        {"UPDATE meta SET value = x'31' WHERE key = 'revision'",
         "The meta value of revision is blob where text is stored."},
        {"UPDATE strokes SET points = zeroblob(1200012) WHERE id = 'stroke-1'",
         "The stored notebook is invalid: Invalid ink stroke."},
        {"UPDATE attachments SET data = zeroblob(16777217) WHERE block_id = 'block-5'",
         "The stored notebook is invalid: Attachment exceeds 16 MiB."},
    };
    // One store serves all cases. What it learned from this good load is what it must still hold
    // after each failed one.
    auto store = support::open_store(path());
    auto good = store.load();
    ASSERT_TRUE(good && *good);
    const auto fingerprints = store.fingerprints();
    for (const auto& c : cases) {
        RawDb db(path());
        // The savepoint ties the altered row and the new generation together, and lets a refused
        // statement be undone before the next case.
        ASSERT_EQ(db.exec("SAVEPOINT tamper;"), "");
        const std::string failed = db.exec(c.sql);
        if (!failed.empty()) {
            // The schema itself refuses some values; that is the store's safety too.
            EXPECT_EQ(failed, c.message) << c.sql;
            // ROLLBACK TO undoes the changes but leaves the savepoint open, so it has to be
            // released as well.
            ASSERT_EQ(db.exec("ROLLBACK TO tamper; RELEASE tamper;"), "");
            continue;
        }
        // The file now says generation 5 while the store knows 1. A load that took over the number
        // before failing would be caught by the check for 1 below.
        ASSERT_EQ(db.exec("UPDATE meta SET value = '5' WHERE key = 'generation'; RELEASE tamper;"), "");
        auto loaded = store.load();
        ASSERT_FALSE(loaded) << c.sql;
        EXPECT_EQ(loaded.error().to_string(), c.message) << c.sql;
        // A damaged value must not look like a clash with another writer, which callers can tell
        // apart through is_conflict.
        EXPECT_FALSE(loaded.error().is_conflict());
        EXPECT_EQ(store.generation(), 1) << c.sql;
        EXPECT_EQ(store.fingerprints(), fingerprints) << c.sql;
        EXPECT_FALSE(store.connection().in_transaction());
        // Put the file back for the next case.
        ASSERT_EQ(db.exec("PRAGMA foreign_keys = OFF; DELETE FROM meta; DELETE FROM notebooks; DELETE FROM "
                          "section_groups; DELETE FROM sections; DELETE FROM pages; DELETE FROM blocks; DELETE FROM "
                          "attachments; DELETE FROM strokes; DELETE FROM versions;"),
                  "");
        // A separate store writes the file back, because saving through the first one would change
        // the very generation and fingerprints under test.
        auto writer = support::open_store(path());
        ASSERT_TRUE(writer.save(support::small_workspace(), Dirty{}));
    }
}

// Whatever a damaged file holds, opening and loading it ends in a workspace or an
// error, never in a crash, and a load that fails leaves the store as it was.
TEST_F(StoredWorkspace, DamagedFilesNeverCrashTheLoad) {
    {
        // Move everything from the log into the main file so that damage reaches the data.
        RawDb db(path());
        ASSERT_EQ(db.exec("PRAGMA wal_checkpoint(TRUNCATE);"), "");
    }
    std::string pristine;
    {
        std::ifstream in(path(), std::ios::binary);
        pristine.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Makes sure that there is data beyond a first page of 4096 bytes for the damage to land in.
    ASSERT_GT(pristine.size(), 4096u);
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so each run
    // damages the same bytes and a failing trial can be repeated.
    std::mt19937 rng(20250615);
    int loaded = 0, refused = 0;
    for (int trial = 0; trial < 150; ++trial) {
        std::string damaged = pristine;
        // Between 1 and 12 bytes are overwritten. A new byte may happen to equal the old one, so a
        // trial can change fewer than that, or even nothing.
        const int flips = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < flips; ++i) {
            // Keep the first page's header intact half of the time, so that damage reaches the tables.
            const std::size_t lowest = trial % 2 == 0 ? 100 : 0;
            const std::size_t at = lowest + rng() % (damaged.size() - lowest);
            damaged[at] = static_cast<char>(rng());
        }
        // A log left by the previous trial could be replayed over the new file and hide its
        // damage, so both side files go before the database is written and opened.
        std::filesystem::remove(path().string() + "-wal");
        std::filesystem::remove(path().string() + "-shm");
        {
            // The braces close the stream, so all bytes have reached the file before SQLite opens
            // it.
            std::ofstream out(path(), std::ios::binary | std::ios::trunc);
            out.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
        }
        // Opened directly and not through the helper, because a refusal at this point is one of
        // the accepted outcomes.
        auto store = Store::open(path());
        if (!store) {
            ++refused;
            continue;
        }
        auto result = store->load();
        if (result) {
            ++loaded;
        } else {
            ++refused;
            EXPECT_FALSE(result.error().to_string().empty());
            // This store has never loaded anything, so leaving it as it was means generation 0 and
            // no fingerprints.
            EXPECT_EQ(store->generation(), 0);
            EXPECT_TRUE(store->fingerprints().empty());
        }
    }
    // How many trials load and how many are refused is left open; what counts is that all 150 came
    // to an end.
    EXPECT_EQ(loaded + refused, 150);
}

TEST_F(StoredWorkspace, AWorkspaceBreakingTheModelRulesIsRefused) {
    auto store = support::open_store(path());
    ASSERT_TRUE(store.load());
    const auto fingerprints = store.fingerprints();
    std::string notebooks;
    // With the two notebooks already stored this makes 101. Their positions run from 10 to 108,
    // clear of the existing ones.
    for (int i = 0; i < 99; ++i)
        notebooks += "INSERT INTO notebooks VALUES ('extra-" + std::to_string(i) + "', " + std::to_string(10 + i) +
                     ", 'Extra', 0);";
    // The higher generation shows which loads were taken over: it must stay at 1 after the refusal
    // and become 9 once the load succeeds.
    tamper(notebooks + "UPDATE meta SET value = '9' WHERE key = 'generation';");
    auto loaded = store.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().to_string(), "The stored notebook is invalid: Invalid workspace collections.");
    EXPECT_EQ(store.generation(), 1);
    EXPECT_EQ(store.fingerprints(), fingerprints);

    // One notebook fewer is within the limit of 100.
    tamper("DELETE FROM notebooks WHERE id = 'extra-0';");
    auto fine = store.load();
    ASSERT_TRUE(fine) << fine.error().to_string();
    EXPECT_EQ((*fine)->notebooks.size(), 100u);
    EXPECT_EQ(store.generation(), 9);

    // 3 fits an integer column easily, so the column check lets it pass and the model's own rule
    // for pages refuses it.
    tamper("UPDATE pages SET level = 3 WHERE id = 'page-1';");
    auto bad_level = store.load();
    ASSERT_FALSE(bad_level);
    EXPECT_EQ(bad_level.error().to_string(), "The stored notebook is invalid: Invalid page.");
}

TEST_F(StoredWorkspace, ContentOfAPageThatComesApartInTheScanStillLoadsWhole) {
    // Two stored page ids that are not UTF-8 are both read as the first page's id, and
    // sort on either side of the second page's rows: the first page gets both its
    // containers, in the order read, and the second page its own.
    // Format, marks, checked, tags, cells, file name and media type of each container.
    const std::string rest = ", '{}', '[]', 0, '[]', '[]', '', '');";
    // By their bytes the stored page ids sort as 70 FE, 70 FE 41, 70 FF. Once repaired, the first
    // and third read alike and the middle one has an A at its end, so the rows of one page arrive
    // in two runs with another page's row between them. A load that took a change of id as the end
    // of a page would lose "second" or attach it wrongly.
    tamper("INSERT INTO pages SELECT CAST(x'70EFBFBD' AS TEXT), section_id, 90, 'Apart', created, modified, 0, 0, 0, "
           "0, paper_color, NULL, NULL FROM pages WHERE id = 'page-1';"
           "INSERT INTO pages SELECT CAST(x'70EFBFBD41' AS TEXT), section_id, 91, 'Between', created, modified, 0, 0, "
           "0, 0, paper_color, NULL, NULL FROM pages WHERE id = 'page-1';"
           "INSERT INTO blocks VALUES ('apart-1', CAST(x'70FE' AS TEXT), 0, 0, 48, 140, 520, 100, 'first'" + rest +
           "INSERT INTO blocks VALUES ('apart-2', CAST(x'70FE41' AS TEXT), 0, 0, 48, 140, 520, 100, 'between'" + rest +
           "INSERT INTO blocks VALUES ('apart-3', CAST(x'70FF' AS TEXT), 1, 0, 48, 140, 520, 100, 'second'" + rest);
    const model::Workspace w = load();
    // The replacement character is built as a string of its own because a hex escape takes in all
    // hex digits that follow: written in one literal, the A in the next line would become part of
    // the last escape.
    const model::NotePage* apart = find_page(w, "p" + std::string("\xEF\xBF\xBD"));
    const model::NotePage* between = find_page(w, "p" + std::string("\xEF\xBF\xBD") + "A");
    ASSERT_NE(apart, nullptr);
    ASSERT_NE(between, nullptr);
    std::vector<std::string> texts;
    for (const auto& block : apart->blocks) texts.push_back(block.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(between->blocks.size(), 1u);
    EXPECT_EQ(between->blocks[0].text, "between");
}

namespace {

// A damaged file can hold text that is not UTF-8: each bad byte is read as U+FFFD,
// one line names the row, and what was read can be written out and read again.
struct RepairCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::string sql;
    // The expected report, compared in full and in order: one line for a row, however many bad
    // bytes it has.
    std::vector<std::string> lines;
    // An ASSERT inside such a function leaves only the function, and the test goes on with its
    // remaining steps.
    std::function<void(const model::Workspace&)> check;
    // A stored version is never rewritten in place: only a full save replaces it.
    bool needs_full_save = false;
};

const std::string kFffd = "\xEF\xBF\xBD";

// Each case runs on a new fixture and so on an undamaged database of its own.
class RepairedText : public StoredWorkspace, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(RepairedText, IsReadAsReplacementCharactersAndReported) {
    const auto& c = GetParam();
    tamper(c.sql);
    auto store = support::open_store(path());
    std::vector<std::string> lines;
    // Set before loading, since the lines are given out while the rows are read. The callback
    // stays in place for the second load further down.
    store.set_report([&](const std::string& line) { lines.push_back(line); });
    auto loaded = store.load();
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    ASSERT_TRUE(*loaded);
    const model::Workspace& w = **loaded;
    EXPECT_EQ(lines, c.lines);
    c.check(w);
    // Repair changes the text, and the result must still keep the rules of the model or it could
    // not be saved.
    ASSERT_TRUE(validate::workspace(w));

    // Every page can be kept as a version and read back, which text that is not
    // UTF-8 would have made impossible.
    validate::pages(w, [](const model::NotePage& page) {
        const auto again = interchange::read_page(interchange::page_json(page));
        ASSERT_TRUE(again) << page.id << ": " << again.error().message;
        EXPECT_EQ(again->title, page.title);
        EXPECT_EQ(again->blocks, page.blocks);
    });

    // Saved back without a full rewrite, the file holds the repaired text and reads
    // without a report: what was repaired is not mistaken for what is stored.
    Dirty tree;
    // No page is listed as changed, so the save has to know by itself which rows were repaired.
    // The version case asks for a full save as well.
    tree.organisation = true;
    tree.full = c.needs_full_save;
    ASSERT_TRUE(store.save(w, tree));
    // Emptied so that a line found afterwards can only come from the second load.
    lines.clear();
    auto reread = store.load();
    ASSERT_TRUE(reread) << reread.error().to_string();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(support::difference(**reread, w), "");
}

// CAST of a blob to TEXT relabels the bytes without checking them, which is how bytes that are not
// UTF-8 get into a text column here. Where a statement inserts the bad byte with replace or the ||
// operator, the text around it stays as stored and the case shows that it survives the repair.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairedText,
    ::testing::Values(
        RepairCase{"NotebookTitle", "UPDATE notebooks SET title = CAST(x'576F80726B' AS TEXT) WHERE id = 'nb-1'",
                   {"pimo: repaired text that was not UTF-8 in table notebooks, row nb-1"},
                   [](const model::Workspace& w) { EXPECT_EQ(w.notebooks[0].title, "Wo" + kFffd + "rk"); }},
        RepairCase{"GroupTitle", "UPDATE section_groups SET title = CAST(x'47C3' AS TEXT) WHERE id = 'group-2'",
                   {"pimo: repaired text that was not UTF-8 in table section_groups, row group-2"},
                   [](const model::Workspace& w) { EXPECT_EQ(w.notebooks[0].section_groups[1].title, "G" + kFffd); }},
        // An id and the references to it are repaired alike, so they still meet.
        RepairCase{"SectionId",
                   "UPDATE sections SET id = CAST(x'736563FF' AS TEXT) WHERE id = 'sec-2';"
                   "UPDATE pages SET section_id = CAST(x'736563FF' AS TEXT) WHERE section_id = 'sec-2'",
                   {"pimo: repaired text that was not UTF-8 in table sections, row sec" + kFffd,
                    "pimo: repaired text that was not UTF-8 in table pages, row page-3",
                    "pimo: repaired text that was not UTF-8 in table pages, row page-4"},
                   [](const model::Workspace& w) {
                       const auto& sections = w.notebooks[0].sections;
                       const auto at = std::find_if(sections.begin(), sections.end(),
                                                    [](const auto& s) { return s.id == "sec" + kFffd; });
                       ASSERT_NE(at, sections.end());
                       // Had the section's id and the pages' references been repaired differently,
                       // the pages would have ended up in the recycle bin and this section would
                       // be empty.
                       EXPECT_FALSE(at->pages.empty());
                   }},
        RepairCase{"PageTitle", "UPDATE pages SET title = CAST(x'4D6F6EED' AS TEXT) WHERE id = 'page-1'",
                   {"pimo: repaired text that was not UTF-8 in table pages, row page-1"},
                   [](const model::Workspace& w) { EXPECT_EQ(find_page(w, "page-1")->title, "Mon" + kFffd); }},
        RepairCase{"NoteText",
                   "UPDATE blocks SET text = CAST(x'43616C6C80' AS TEXT) || ' the team' WHERE id = 'block-1'",
                   {"pimo: repaired text that was not UTF-8 in table blocks, row block-1"},
                   [](const model::Workspace& w) {
                       EXPECT_EQ(find_page(w, "page-1")->blocks[0].text, "Call" + kFffd + " the team");
                   }},
        // Latin-1 "été" inside the stored list of tags.
        RepairCase{"Tags", "UPDATE blocks SET tags = CAST(x'5B22776F726B222C22E974E9225D' AS TEXT) WHERE id = 'block-1'",
                   {"pimo: repaired text that was not UTF-8 in table blocks, row block-1"},
                   [](const model::Workspace& w) {
                       // Both bad bytes are replaced one for one and the t between them stays. The
                       // list can only come out like this if the repair happens before the JSON is
                       // read; otherwise the column would count as unreadable and give no tags.
                       EXPECT_EQ(find_page(w, "page-1")->blocks[0].tags,
                                 (std::vector<std::string>{"work", kFffd + "t" + kFffd}));
                   }},
        // Formats and marks of the written shape are read without a check of their
        // own: a bad byte in any of their strings is still found and repaired.
        RepairCase{"FormatFontFamily",
                   "UPDATE blocks SET format = replace(format, '\"fontFamily\":\"', "
                   "'\"fontFamily\":\"' || CAST(x'FF' AS TEXT)) WHERE id = 'block-1'",
                   {"pimo: repaired text that was not UTF-8 in table blocks, row block-1"},
                   [](const model::Workspace& w) {
                       // The bad byte was put in front of the stored font name, whatever that is,
                       // so only the beginning is compared.
                       EXPECT_TRUE(find_page(w, "page-1")->blocks[0].format->font_family.starts_with(kFffd));
                   }},
        RepairCase{"MarkLink",
                   "UPDATE blocks SET marks = '[{\"start\":0,\"length\":1,\"format\":{},\"link\":\"li' || "
                   "CAST(x'FF' AS TEXT) || '\"}]' WHERE id = 'block-1'",
                   {"pimo: repaired text that was not UTF-8 in table blocks, row block-1"},
                   [](const model::Workspace& w) {
                       const auto& marks = find_page(w, "page-1")->blocks[0].marks;
                       ASSERT_EQ(marks.size(), 1u);
                       EXPECT_EQ(marks[0].link, "li" + kFffd);
                   }},
        RepairCase{"MarkFontFamily",
                   "UPDATE blocks SET marks = '[{\"start\":0,\"length\":1,\"format\":{\"fontFamily\":\"' || "
                   "CAST(x'C3' AS TEXT) || '\"},\"link\":null}]' WHERE id = 'block-1'",
                   {"pimo: repaired text that was not UTF-8 in table blocks, row block-1"},
                   [](const model::Workspace& w) {
                       const auto& marks = find_page(w, "page-1")->blocks[0].marks;
                       ASSERT_EQ(marks.size(), 1u);
                       // C3 announces a two-byte character, but the next byte is the closing
                       // quote. Only C3 may be replaced: if the quote went with it, the string
                       // would not end and the marks would be lost.
                       EXPECT_EQ(marks[0].format->font_family, kFffd);
                   }},
        RepairCase{"Cells", "UPDATE blocks SET cells = CAST(x'5B5B2241C3225D5D' AS TEXT) WHERE id = 'block-4'",
                   {"pimo: repaired text that was not UTF-8 in table blocks, row block-4"},
                   [](const model::Workspace& w) {
                       const model::NotePage* page = nullptr;
                       // The case does not assume which page holds block-4, so all pages are
                       // searched. The pointer stays valid because w outlives this function.
                       validate::pages(w, [&](const model::NotePage& p) {
                           for (const auto& b : p.blocks) {
                               if (b.id == "block-4") page = &p;
                           }
                       });
                       ASSERT_NE(page, nullptr);
                       for (const auto& b : page->blocks) {
                           if (b.id == "block-4") {
                               EXPECT_EQ(b.cells, (std::vector<std::vector<std::string>>{{"A" + kFffd}}));
                           }
                       }
                   }},
        RepairCase{"VersionDescription",
                   "UPDATE versions SET description = CAST(x'C0AF' AS TEXT) WHERE id = 'version-1'",
                   {"pimo: repaired text that was not UTF-8 in table versions, row version-1"},
                   [](const model::Workspace& w) {
                       // The bytes C0 AF have the form of a two-byte character that UTF-8 forbids.
                       // Replacement goes byte by byte, so two characters come out and not one.
                       EXPECT_EQ(find_page(w, "page-1")->versions[0].description, kFffd + kFffd);
                   },
                   true},
        RepairCase{"Settings",
                   "UPDATE meta SET value = replace(value, 'forest', CAST(x'666FED' AS TEXT)) WHERE key = 'settings'",
                   {"pimo: repaired text that was not UTF-8 in table meta, row settings"},
                   [](const model::Workspace& w) { EXPECT_EQ(w.settings.theme, "fo" + kFffd); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
