/*
 * Checks how page snapshots are added, thinned by age, tidied and read back, using a real SQLite
 * file. The store works through its own connection, while RawDb opens a second one on the same
 * file to plant rows and to see what was committed. The time is passed in, as kNow or an offset
 * from it, so ages are exact. A snapshot row holds the page's JSON without bytes, plus a files
 * text that maps container ids to digests; the bytes sit in snapshot_files under their digest.
 * Reading back joins the two through a cache that the caller owns.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/model_json.h"
#include "core/recognition.h"
#include "store/snapshots.h"
#include "tests/store/faulty_vfs.h"
#include "tests/store/support.h"

using namespace pimo;
using namespace pimo::store;
using support::RawDb;
using support::TempDir;

namespace {

// A text that does not parse marks the test as failed but still yields a default time, so the
// caller goes on with a valid object.
model::Timestamp time_of(const char* text) {
    auto parsed = model::timestamp::parse(text);
    if (!parsed) ADD_FAILURE() << "not a time: " << text;
    return parsed.value_or(model::Timestamp{});
}

// Moves t by seconds and nanoseconds, either of which may be negative, and keeps nanos within 0 to
// 999'999'999. Only these two fields change, so the UTC offset of t is kept.
model::Timestamp plus(model::Timestamp t, std::int64_t seconds, std::int64_t nanos = 0) {
    t.utc_seconds += seconds;
    const std::int64_t total = static_cast<std::int64_t>(t.nanos) + nanos;
    // Integer division rounds towards zero, so a negative total needs its borrow rounded up by
    // hand. With t.nanos 0 and nanos -100, total is -100: one second is taken off here and the
    // next line gives 999'999'900.
    t.utc_seconds += total >= 0 ? total / 1'000'000'000 : -((-total + 999'999'999) / 1'000'000'000);
    t.nanos = static_cast<std::uint32_t>(((total % 1'000'000'000) + 1'000'000'000) % 1'000'000'000);
    return t;
}

// Noon on a summer day, local time one hour east of UTC.
const model::Timestamp kNow = time_of("2025-06-15T12:00:00.0000000+01:00");

// The tests compute expected digests with the same function over the same bytes, so no digest is
// written out by hand.
std::string digest_of(const model::Data& data) { return recognition::digest(data.bytes()); }

// The JSON text a snapshot of the page must hold.
std::string expected_json(model::NotePage page) {
    // The page is taken by value, so clearing it here leaves the caller's page whole.
    page.versions.clear();
    // A default Data holds no value at all, which differs from a Data holding an empty buffer.
    for (auto& block : page.blocks) block.data = model::Data();
    return model::to_json(page);
}

// The id also gives the file name, so id "b" yields "b.png". Distinct ids matter because the files
// text is keyed by them.
model::NoteBlock picture(const std::string& id, model::Data::Buffer bytes) {
    model::NoteBlock block;
    block.id = id;
    block.kind = model::BlockKind::Image;
    block.file_name = id + ".png";
    block.media_type = "image/png";
    block.data = model::Data(std::move(bytes));
    return block;
}

// Writes one snapshot row as it stands, for rows this program would never write.
void insert_snapshot(RawDb& raw, std::int64_t id, const std::string& page_id, const std::string& created,
                     const std::string& json = "{}", const std::string& files = "{}") {
    // ASSERT in a void helper returns from the helper only; the calling test goes on, with the
    // failure recorded.
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw.handle(),
                                 "INSERT INTO snapshots (id, page_id, created, json, files) VALUES (?1, ?2, ?3, ?4, ?5)",
                                 -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_int64(st, 1, id);
    // SQLITE_TRANSIENT makes SQLite take its own copy, and the explicit length keeps any zero byte
    // inside the text.
    sqlite3_bind_text(st, 2, page_id.data(), static_cast<int>(page_id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, created.data(), static_cast<int>(created.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, files.data(), static_cast<int>(files.size()), SQLITE_TRANSIENT);
    // EXPECT rather than ASSERT, so that the statement is still finalized when the insert is
    // refused, for instance for an id already in use.
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(raw.handle());
    sqlite3_finalize(st);
}

// Stores the bytes under whatever digest is given, without checking that they match; the collision
// tests rely on that. Pass at least one byte: an empty vector may hand over a null pointer, which
// SQLite would bind as NULL.
void insert_file(RawDb& raw, const std::string& digest, const model::Data::Buffer& bytes) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), "INSERT INTO snapshot_files (digest, data) VALUES (?1, ?2)", -1, &st,
                                 nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, digest.data(), static_cast<int>(digest.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(raw.handle());
    sqlite3_finalize(st);
}

// A store holding the small workspace, whose reports are collected.
class Snapshots : public ::testing::Test {
protected:
    void SetUp() override {
        store.emplace(support::open_store(path()));
        // The workspace has to be saved first, since a page without a row in the database gets no
        // snapshot.
        auto saved = store->save(workspace, Dirty{});
        ASSERT_TRUE(saved) << saved.error().to_string();
        store->set_report([this](const std::string& line) { reports.push_back(line); });
        // A connection of its own sees only what the store has committed, so an open transaction
        // cannot pass for a finished one.
        raw.emplace(path());
    }

    std::filesystem::path path() const { return dir / "pimo.db"; }
    model::NotePage page(const std::string& id) { return support::page_of(workspace, id); }

    // True only when a snapshot was stored. False means either that nothing was stored or that the
    // call failed, and in the second case the test is already marked as failed.
    bool add(const model::NotePage& p, const model::Timestamp& now = kNow) {
        auto added = store->add_snapshot(p, now);
        EXPECT_TRUE(added) << added.error().to_string();
        return added && *added;
    }

    // -1 stands for a query that gave no number, so it cannot be mistaken for an empty table.
    std::int64_t count(const std::string& table) { return raw->integer("SELECT count(*) FROM " + table).value_or(-1); }
    // Ids come back as text, which is why the expected lists hold "2" and not 2.
    std::vector<std::string> ids_of(const std::string& page_id) {
        return raw->column("SELECT id FROM snapshots WHERE page_id = '" + page_id + "' ORDER BY id");
    }

    // Members are destroyed in reverse order, so raw and store close the database before dir goes.
    TempDir dir;
    model::Workspace workspace = support::small_workspace();
    std::optional<Store> store;
    std::optional<RawDb> raw;
    std::vector<std::string> reports;
};

// ---- Adding

TEST_F(Snapshots, StoresThePageWithoutItsVersionsAndWithItsBytesMovedOut) {
    const model::NotePage monday = page("page-1");
    // Without saved versions in the page, the test could not tell whether they were left out of
    // the JSON.
    ASSERT_FALSE(monday.versions.empty());
    EXPECT_TRUE(add(monday));
    EXPECT_EQ(raw->text("SELECT page_id FROM snapshots"), "page-1");
    EXPECT_EQ(raw->text("SELECT created FROM snapshots"), model::timestamp::format(kNow));
    EXPECT_EQ(raw->text("SELECT json FROM snapshots"), expected_json(monday));
    EXPECT_EQ(raw->text("SELECT files FROM snapshots"), "{}");

    const model::NotePage garden = page("page-3");
    EXPECT_TRUE(add(garden));
    EXPECT_EQ(raw->text("SELECT json FROM snapshots WHERE page_id = 'page-3'"), expected_json(garden));
    const std::string picture_digest = digest_of(garden.blocks[0].data);
    // block-6 holds an empty buffer, not a missing one. It is still named in the files text and
    // gets a row of length 0, so that reading back can tell the two apart.
    const std::string empty_digest = digest_of(garden.blocks[1].data);
    EXPECT_EQ(raw->text("SELECT files FROM snapshots WHERE page_id = 'page-3'"),
              R"({"block-5":")" + picture_digest + R"(","block-6":")" + empty_digest + R"("})");
    EXPECT_EQ(count("snapshot_files"), 2);
    // The length 9 is given because the literal has a zero byte after its fourth character, where
    // a plain C string would end.
    EXPECT_EQ(raw->text("SELECT data FROM snapshot_files WHERE digest = '" + picture_digest + "'"),
              std::string("\x89PNG\0\1\2\3\xff", 9));
    EXPECT_EQ(raw->integer("SELECT length(data) FROM snapshot_files WHERE digest = '" + empty_digest + "'"), 0);
    EXPECT_TRUE(reports.empty());
}

TEST_F(Snapshots, KeepsEveryFieldOfThePageAndOrdersTheFilesByContainerId) {
    model::NotePage p = page("page-2");
    p.title = "Every field";
    p.level = 2;
    p.is_favorite = true;
    p.is_collapsed = true;
    p.paper = model::PaperStyle::Dots;
    p.paper_color = 0xFF123456;
    p.created = time_of("2024-01-02T03:04:05.0000001-07:30");
    p.modified = time_of("2025-05-06T07:08:09.1234567+09:00");
    // The blocks are appended as b, a, B at indexes 1 to 3, yet the files text must list B, a, b:
    // ids are ordered by byte value, where capitals come before small letters.
    p.blocks.push_back(picture("b", {1}));
    p.blocks.push_back(picture("a", {2}));
    p.blocks.push_back(picture("B", {3}));
    model::InkStroke stroke;
    stroke.id = "ink-1";
    stroke.points = {{1.5f, 2.5f, 0.25f}};
    p.ink.push_back(stroke);
    ASSERT_TRUE(add(p));
    EXPECT_EQ(raw->text("SELECT json FROM snapshots"), expected_json(p));
    EXPECT_EQ(raw->text("SELECT files FROM snapshots"),
              R"({"B":")" + digest_of(p.blocks[3].data) + R"(","a":")" + digest_of(p.blocks[2].data) + R"(","b":")" +
                  digest_of(p.blocks[1].data) + R"("})");
}

// Each case gets a database of its own, so its first snapshot is the only one the changed page can
// be compared with.
TEST(SnapshotChanges, OnlyAPageThatDiffersFromTheNewestSnapshotIsStored) {
    struct Case {
        const char* name;
        std::function<void(model::NotePage&)> change;
        bool stored;
    };
    // What counts is the content a snapshot would hold. Saved versions are not part of it, and
    // equal bytes in a new buffer have the same digest, so neither stores a row; a new modified
    // time alone does.
    const Case cases[] = {
        {"unchanged", [](model::NotePage&) {}, false},
        {"title", [](model::NotePage& p) { p.title += "!"; }, true},
        {"modified time", [](model::NotePage& p) { p.modified = plus(p.modified, 1); }, true},
        {"saved versions only", [](model::NotePage& p) { p.versions.push_back(model::PageVersion{}); }, false},
        {"bytes in a new buffer, equal", [](model::NotePage& p) { p.blocks[0].data = model::Data(model::Data::Buffer(p.blocks[0].data.bytes().begin(), p.blocks[0].data.bytes().end())); }, false},
        {"other bytes", [](model::NotePage& p) { p.blocks[0].data = model::Data(model::Data::Buffer{9, 9}); }, true},
        {"bytes taken away", [](model::NotePage& p) { p.blocks[0].data = model::Data(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        model::Workspace workspace = support::small_workspace();
        Store store = support::open_store(dir / "pimo.db");
        ASSERT_TRUE(store.save(workspace, Dirty{}));
        const model::NotePage before = support::page_of(workspace, "page-3");
        ASSERT_EQ(store.add_snapshot(before, kNow), true);
        // Copied from the page just stored, so the case's change is the only difference between
        // the two.
        model::NotePage after = before;
        c.change(after);
        EXPECT_EQ(store.add_snapshot(after, plus(kNow, 1)), c.stored);
        RawDb raw(dir / "pimo.db");
        EXPECT_EQ(raw.integer("SELECT count(*) FROM snapshots"), c.stored ? 2 : 1);
    }
}

TEST_F(Snapshots, APageWithoutARowStoresNothingButIsStillThinned) {
    model::NotePage ghost;
    ghost.id = "ghost";
    // 31 days is past the 30-day limit, while the second row is an hour old. Only the first may
    // go, although the page itself is in no table.
    insert_snapshot(*raw, 1, "ghost", model::timestamp::format(plus(kNow, -31 * 86'400)));
    insert_snapshot(*raw, 2, "ghost", model::timestamp::format(plus(kNow, -3'600)));
    // False without a report or an error: a page that has no row in the database is passed over,
    // and the thinning is committed all the same.
    EXPECT_FALSE(add(ghost));
    EXPECT_EQ(ids_of("ghost"), std::vector<std::string>{"2"});
    EXPECT_EQ(count("snapshot_files"), 0);
}

TEST_F(Snapshots, TheNewestSnapshotIsReadAgainAfterAnotherConnectionChangedIt) {
    const model::NotePage monday = page("page-1");
    ASSERT_TRUE(add(monday));
    EXPECT_FALSE(add(monday, plus(kNow, 1)));
    // Changes the stored JSON behind the store's back. If the store relied on what it remembered
    // of its own last write, the next add would take the page for unchanged and return false.
    ASSERT_EQ(raw->exec("UPDATE snapshots SET json = '{}'"), "");
    EXPECT_TRUE(add(monday, plus(kNow, 2)));
    EXPECT_EQ(count("snapshots"), 2);
}

TEST_F(Snapshots, ASnapshotThinnedAwayIsStoredAgain) {
    const model::NotePage monday = page("page-1");
    ASSERT_TRUE(add(monday));
    // At 40 days the only snapshot is past the 30-day limit, so the tidy removes it although it is
    // the page's newest.
    const model::Timestamp later = plus(kNow, 40 * 86'400);
    ASSERT_TRUE(store->tidy_snapshots(nullptr, later));
    EXPECT_EQ(count("snapshots"), 0);
    // What the store knows of the newest snapshot must not outlive the row, or this unchanged page
    // would be left with no snapshot at all.
    EXPECT_TRUE(add(monday, later));
    EXPECT_FALSE(add(monday, plus(later, 1)));
    EXPECT_EQ(count("snapshots"), 1);
}

TEST_F(Snapshots, EqualBytesInTwoContainersAreStoredOnce) {
    model::NotePage p = page("page-2");
    p.blocks.push_back(picture("first", {7, 7, 7}));
    p.blocks.push_back(picture("second", {7, 7, 7}));
    ASSERT_TRUE(add(p));
    // Index 0 is the page's own block, which has no bytes and so does not show in the files text;
    // index 1 is "first".
    const std::string digest = digest_of(p.blocks[1].data);
    EXPECT_EQ(count("snapshot_files"), 1);
    EXPECT_EQ(raw->text("SELECT files FROM snapshots"),
              R"({"first":")" + digest + R"(","second":")" + digest + R"("})");
}

// ---- Bytes that only share their digest

TEST_F(Snapshots, BytesThatOnlyShareTheStoredDigestAreRefusedAndChangeNothing) {
    // A digest may be shared by different bytes, so the store has to compare the bytes before it
    // reuses a row. Otherwise the snapshot would read back with someone else's picture.
    const model::NotePage garden = page("page-3");
    const std::string digest = digest_of(garden.blocks[0].data);
    insert_file(*raw, digest, {0xde, 0xad});  // other bytes under the picture's digest
    // A snapshot the thinning would drop, to see that nothing at all is committed.
    insert_snapshot(*raw, 1, "page-3", model::timestamp::format(plus(kNow, -40 * 86'400)));
    const std::string before = raw->dump();

    auto added = store->add_snapshot(garden, kNow);
    // A refusal is not an error: the call succeeds with false and sends one line to the report
    // function.
    ASSERT_TRUE(added) << added.error().to_string();
    EXPECT_FALSE(*added);
    EXPECT_EQ(reports, std::vector<std::string>{"pimo: could not keep a snapshot: Other attachment bytes are already "
                                                "stored under the digest " + digest + "."});
    // The dump covers the old row as well: its thinning belonged to the same transaction and was
    // rolled back with the rest.
    EXPECT_EQ(raw->dump(), before);
    EXPECT_FALSE(store->connection().in_transaction());

    // Once the row holds the right bytes again, the snapshot is kept and reads back whole.
    ASSERT_EQ(raw->exec("DELETE FROM snapshot_files"), "");
    ASSERT_TRUE(add(garden));
    auto moments = store->snapshot_moments("page-3");
    // One moment, not two: this add commits, so its thinning now removes the row that is 40 days
    // old.
    ASSERT_TRUE(moments && moments->size() == 1u);
    SnapshotBytes bytes;
    auto read = store->snapshot(moments->back().id, bytes);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->blocks[0].data, garden.blocks[0].data);
}

TEST_F(Snapshots, ARowChangedByAnotherConnectionIsComparedAgain) {
    model::NotePage garden = page("page-3");
    // The first add has compared or written these bytes, so a store that remembers buffers already
    // checked would be tempted to skip the next check.
    ASSERT_TRUE(add(garden));
    const std::string digest = digest_of(garden.blocks[0].data);
    // Another copy of the program swaps the stored bytes for colliding ones.
    ASSERT_EQ(raw->exec("DELETE FROM snapshot_files WHERE digest = '" + digest + "'"), "");
    insert_file(*raw, digest, {1, 2, 3});

    garden.title = "Changed";  // the very same picture buffer as before
    // The title differs, so a row is due, but the stored bytes no longer match the picture and the
    // snapshot is refused.
    EXPECT_FALSE(add(garden, plus(kNow, 60)));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(count("snapshots"), 1);
}

TEST_F(Snapshots, EqualBytesInAnotherBufferAreComparedAndAccepted) {
    ASSERT_TRUE(add(page("page-3")));
    // A fresh load gives new buffers holding the same bytes.
    Store other = support::open_store(path());
    auto loaded = other.load();
    ASSERT_TRUE(loaded && *loaded);
    // Stored through the first store but loaded through the second, so no buffer can be recognised
    // by its address and the contents must be compared.
    model::NotePage garden = support::page_of(**loaded, "page-3");
    garden.title = "Reloaded";
    EXPECT_TRUE(add(garden, plus(kNow, 60)));
    EXPECT_TRUE(reports.empty());
    // Still the picture and the empty attachment from the first add; the equal bytes brought no
    // new rows.
    EXPECT_EQ(count("snapshot_files"), 2);
}

TEST_F(Snapshots, AContainerIdSharedWithAnotherContainerIsRefused) {
    model::NotePage p = page("page-3");
    // The files text is keyed by container id, so two containers with one id could not both keep
    // their bytes. The snapshot is refused as a whole instead of losing one of them.
    p.blocks[1].id = p.blocks[0].id;
    EXPECT_FALSE(add(p));
    EXPECT_EQ(reports,
              std::vector<std::string>{"pimo: could not keep a snapshot: More than one container of the page has the id block-5."});
    EXPECT_EQ(count("snapshots"), 0);
    EXPECT_EQ(count("snapshot_files"), 0);
}

// Works without the fixture, whose SetUp would replace the default report function.
TEST(SnapshotReports, GoToStandardErrorByDefault) {
    TempDir dir;
    model::Workspace workspace = support::small_workspace();
    Store store = support::open_store(dir / "pimo.db");
    ASSERT_TRUE(store.save(workspace, Dirty{}));
    const model::NotePage garden = support::page_of(workspace, "page-3");
    {
        RawDb raw(dir / "pimo.db");
        // Planting other bytes under the picture's digest is the quickest way to make the add
        // report something.
        insert_file(raw, digest_of(garden.blocks[0].data), {0});
    }
    testing::internal::CaptureStderr();
    auto added = store.add_snapshot(garden, kNow);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(added, false);
    // rfind with position 0 matches only at the start of the text, so this checks the prefix and
    // leaves the digest out.
    EXPECT_EQ(err.rfind("pimo: could not keep a snapshot: Other attachment bytes", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
}

// ---- Retention

struct ThinCase {
    const char* name;
    std::vector<std::string> created;  // one snapshot each, ids from 1
    // Position in created plus one, as text: the first time given is id "1".
    std::vector<std::string> kept;     // ids
};

TEST_F(Snapshots, ThinningFollowsTheRetentionRuleToItsBoundaries) {
    const std::string now = model::timestamp::format(kNow);  // 2025-06-15T12:00:00+01:00
    // Both parts are negated, so ago(86'400, 100) is one day and 100 ns before kNow. 100 ns is one
    // step in the last of the seven decimals these time texts carry.
    auto ago = [](std::int64_t seconds, std::int64_t nanos = 0) {
        return model::timestamp::format(plus(kNow, -seconds, -nanos));
    };
    // The rule behind the cases: a snapshot older than 30 days goes, and an earlier one goes when
    // a strictly later one of the same date is itself over a day old. With ago(90'000) and
    // ago(86'400) both stay; 100 ns more on the second and the first goes. Dates are taken in each
    // time's own offset: 23:45 at +00:00 is already 2 June at +01:00, yet counts as 1 June and
    // displaces 23:30.
    const ThinCase cases[] = {
        {"a day old exactly stays", {ago(86'400)}, {"1"}},
        {"in the future stays", {model::timestamp::format(plus(kNow, 3'600))}, {"1"}},
        {"everything of the last day stays", {ago(86'400), ago(3'600), now}, {"1", "2", "3"}},
        {"thirty days old exactly stays", {ago(2'592'000)}, {"1"}},
        {"older than thirty days goes", {ago(2'592'000, 100)}, {}},
        {"9:00 goes for 17:00 of the same day",
         {"2025-06-12T09:00:00.0000000+01:00", "2025-06-12T17:00:00.0000000+01:00"},
         {"2"}},
        {"an earlier one stays while the later one is a day old exactly",
         {ago(86'400 + 3'600), ago(86'400)},
         {"1", "2"}},
        {"an earlier one goes once the later one is over a day old",
         {ago(86'400 + 3'600), ago(86'400, 100)},
         {"2"}},
        {"23:30 and 00:30 fall on two dates",
         {"2025-06-01T23:30:00.0000000+01:00", "2025-06-02T00:30:00.0000000+01:00"},
         {"1", "2"}},
        {"each date is read in its own offset",
         {"2025-06-01T23:30:00.0000000+01:00", "2025-06-01T23:45:00.0000000+00:00"},
         {"2"}},
        {"the same instant twice both stay",
         {"2025-06-01T10:00:00.0000000+01:00", "2025-06-01T10:00:00.0000000+01:00"},
         {"1", "2"}},
        {"a time that does not parse is never thinned", {"yesterday", "1999-01-01"}, {"1", "2"}},
    };
    for (const ThinCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses ids from 1 and the same page, so the rows of the case before have to
        // go first.
        ASSERT_EQ(raw->exec("DELETE FROM snapshots"), "");
        for (std::size_t i = 0; i < c.created.size(); ++i)
            insert_snapshot(*raw, static_cast<std::int64_t>(i + 1), "page-1", c.created[i]);
        insert_snapshot(*raw, 100, "page-2", ago(40 * 86'400));  // another page's rows are left alone
        // Calls the rule directly on the store's connection, so no new snapshot is added that
        // could blur the result.
        auto done = thin(store->connection(), "page-1", kNow);
        ASSERT_TRUE(done) << done.error().to_string();
        EXPECT_EQ(ids_of("page-1"), c.kept);
        EXPECT_EQ(ids_of("page-2"), std::vector<std::string>{"100"});
    }
}

TEST_F(Snapshots, AddingThinsThePageFirst) {
    insert_snapshot(*raw, 1, "page-1", model::timestamp::format(plus(kNow, -31 * 86'400)));
    // Rows 2 and 3 share a date five days back, so the 17:00 one displaces the 09:00 one, while
    // row 1 goes for its age.
    insert_snapshot(*raw, 2, "page-1", "2025-06-10T09:00:00.0000000+01:00");
    insert_snapshot(*raw, 3, "page-1", "2025-06-10T17:00:00.0000000+01:00");
    ASSERT_TRUE(add(page("page-1")));
    // Id 4 is the snapshot just added, following the highest id that was left.
    EXPECT_EQ(ids_of("page-1"), (std::vector<std::string>{"3", "4"}));
    // The unchanged page stores nothing, yet its thinning is committed.
    insert_snapshot(*raw, 10, "page-1", model::timestamp::format(plus(kNow, -31 * 86'400)));
    EXPECT_FALSE(add(page("page-1")));
    EXPECT_EQ(ids_of("page-1"), (std::vector<std::string>{"3", "4"}));
}

// ---- Tidying

class Tidy : public Snapshots {
protected:
    // The base SetUp has to run first because it opens raw.
    void SetUp() override {
        Snapshots::SetUp();
        // "gone" has left the workspace and the database; its picture is named by nobody else.
        gone_digest = recognition::digest(std::vector<std::uint8_t>{4, 4});
        insert_file(*raw, gone_digest, {4, 4});
        insert_file(*raw, "0000000000000000", {5});  // named by no snapshot at all
    }

    // Plants three snapshots of "gone" that name the same bytes: row 2 has the given age, row 1 is
    // two hours older, and row 3 has a time that does not parse. With 86'400 the ages are 26 and
    // 24 hours; since kNow is noon, whole days back put both on one date.
    void gone_snapshots(std::int64_t newest_age_seconds, std::int64_t nanos = 0) {
        insert_snapshot(*raw, 1, "gone", model::timestamp::format(plus(kNow, -newest_age_seconds - 7'200, -nanos)),
                        "{}", R"({"pic":")" + gone_digest + R"("})");
        insert_snapshot(*raw, 2, "gone", model::timestamp::format(plus(kNow, -newest_age_seconds, -nanos)), "{}",
                        R"({"pic":")" + gone_digest + R"("})");
        insert_snapshot(*raw, 3, "gone", "corrupt", "{}", R"({"pic":")" + gone_digest + R"("})");
    }

    // A null set means that the caller does not know which pages are open; no page is then treated
    // as gone.
    store::Result<void> tidy(const std::unordered_set<std::string>* held) { return store->tidy_snapshots(held, kNow); }

    std::string gone_digest;
    // Pages the window still has open. "gone" is not among them and has no row in the database
    // either.
    const std::unordered_set<std::string> held = {"page-1", "page-2", "page-3", "page-4", "page-5", "page-6"};
};

TEST_F(Tidy, AGonePageKeepsItsSnapshotsForADayAfterItsNewest) {
    // Row 2 is exactly a day old, not over it, so the page keeps everything. Row 1 is 26 hours old
    // and stays too, because the later one of its date is not yet over a day old.
    gone_snapshots(86'400);
    ASSERT_TRUE(tidy(&held));
    EXPECT_EQ(ids_of("gone"), (std::vector<std::string>{"1", "2", "3"}));  // thinned only: all within a day or unreadable
    EXPECT_EQ(count("snapshot_files"), 1);  // the unnamed bytes went
}

TEST_F(Tidy, AGonePageLosesEverySnapshotOnceItsNewestIsOverADayOld) {
    // 100 ns past the day is enough. Only times that can be read decide the age of the newest, so
    // row 3 cannot hold the page back.
    gone_snapshots(86'400, 100);
    ASSERT_TRUE(tidy(&held));
    EXPECT_TRUE(ids_of("gone").empty());  // the unreadable one goes with them
    // Bytes are swept after the snapshots, in one call: those of "gone" lose their last name here
    // and go along with the unnamed ones.
    EXPECT_EQ(count("snapshot_files"), 0);
}

// Either place is enough to keep a page from counting as gone: page-6 is only in the database,
// "held-only" only in the window's set. Both rows are days old, so a page taken for gone would
// lose row 2 as well.
TEST_F(Tidy, APageHeldByTheWindowOrStoredIsOnlyThinned) {
    for (const char* page_id : {"page-6", "held-only"}) {
        SCOPED_TRACE(page_id);
        ASSERT_EQ(raw->exec("DELETE FROM snapshots"), "");
        insert_snapshot(*raw, 1, page_id, "2025-06-10T09:00:00.0000000+01:00");
        insert_snapshot(*raw, 2, page_id, "2025-06-10T17:00:00.0000000+01:00");
        std::unordered_set<std::string> window = held;
        window.insert("held-only");
        if (std::string(page_id) == "page-6") window.erase("page-6");  // in the database only
        ASSERT_TRUE(tidy(&window));
        EXPECT_EQ(ids_of(page_id), std::vector<std::string>{"2"});
    }
}

TEST_F(Tidy, WithoutAHeldSetOnlyTheRetentionRuleRemovesSnapshots) {
    // With a held set all of these would go, since the newest readable one is three days old.
    gone_snapshots(3 * 86'400);
    insert_snapshot(*raw, 4, "gone", model::timestamp::format(plus(kNow, -40 * 86'400)), "{}",
                    R"({"pic":")" + gone_digest + R"("})");
    ASSERT_TRUE(tidy(nullptr));
    // Of the two on one date the later stays; the corrupt one is never thinned.
    EXPECT_EQ(ids_of("gone"), (std::vector<std::string>{"2", "3"}));
    // Rows 2 and 3 still name the bytes. A time that does not parse does not stop a row from
    // protecting what its files text names.
    EXPECT_EQ(count("snapshot_files"), 1);
}

TEST_F(Tidy, BytesNamedOnlyByAnUnreadableFilesTextAreDropped) {
    // The closing brace is left off, so the text is not JSON although the digest stands in it. In
    // the second row the value is a number instead of a digest. Neither protects any bytes, but
    // both snapshots stay.
    insert_snapshot(*raw, 1, "page-1", model::timestamp::format(kNow), "{}", R"({"pic":")" + gone_digest + R"(")");
    insert_snapshot(*raw, 2, "page-1", model::timestamp::format(kNow), "{}", R"({"pic":7})");
    ASSERT_TRUE(tidy(nullptr));
    EXPECT_EQ(count("snapshot_files"), 0);
    EXPECT_EQ(count("snapshots"), 2);
}

TEST_F(Tidy, ARowWhosePageIdCannotBeReadFailsTheTidyAndChangesNothing) {
    // Rows this old would all be removed by a tidy that succeeds, so an unchanged dump shows that
    // no part of the work was kept.
    gone_snapshots(40 * 86'400);
    // SQLite keeps a blob as a blob even in a text column, so the page id is of the wrong kind
    // when the tidy reads it.
    ASSERT_EQ(raw->exec("INSERT INTO snapshots (id, page_id, created, json, files) VALUES (9, x'00', '', '', '')"), "");
    const std::string before = raw->dump();
    auto done = tidy(&held);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().to_string(), "Unexpected blob value in column page_id (text expected).");
    EXPECT_EQ(raw->dump(), before);
    EXPECT_FALSE(store->connection().in_transaction());
}

// ---- Listing and reading back

TEST_F(Snapshots, TheNewestSnapshotIsTheOneAddedLast) {
    // No snapshot is a normal answer: the call succeeds and holds no value.
    auto none = store->latest_snapshot("page-1");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    model::NotePage p = page("page-1");
    ASSERT_TRUE(add(p, plus(kNow, 300)));
    p.title = "Later, with an earlier clock";
    // The second add carries a time five minutes earlier than the first, as after a clock was set
    // back. The latest snapshot goes by the order of adding, the list of moments by time.
    ASSERT_TRUE(add(p, kNow));
    auto latest = store->latest_snapshot("page-1");
    ASSERT_TRUE(latest && *latest);
    EXPECT_EQ(model::timestamp::format(**latest), model::timestamp::format(kNow));

    auto moments = store->snapshot_moments("page-1");
    ASSERT_TRUE(moments);
    ASSERT_EQ(moments->size(), 2u);
    EXPECT_EQ((*moments)[0].id, 2);  // earliest first
    EXPECT_EQ((*moments)[1].id, 1);

    ASSERT_EQ(raw->exec("UPDATE snapshots SET created = 'not a time' WHERE id = 2"), "");
    latest = store->latest_snapshot("page-1");
    ASSERT_TRUE(latest);
    // The row added last decides even when its time cannot be read; the store does not fall back
    // to row 1.
    EXPECT_FALSE(*latest);
}

TEST_F(Snapshots, MomentsComeInTimeOrderByInstantAndKeepTheirOffsets) {
    insert_snapshot(*raw, 1, "page-1", "2025-06-15T10:00:00.0000000+01:00");
    insert_snapshot(*raw, 2, "page-1", "2025-06-15T08:30:00.0000000+00:00");  // 09:30 at +01:00
    insert_snapshot(*raw, 3, "page-1", "unreadable");
    insert_snapshot(*raw, 4, "page-1", "2025-06-15T11:00:00.0000000+02:00");  // the same instant as 1
    insert_snapshot(*raw, 5, "page-2", "2025-06-15T07:00:00.0000000+01:00");
    // Row 6 has a number where a time belongs. Like row 3 it is left out of the list, and the call
    // still succeeds.
    ASSERT_EQ(raw->exec("INSERT INTO snapshots (id, page_id, created, json, files) VALUES (6, 'page-1', 5, '', '')"), "");
    auto moments = store->snapshot_moments("page-1");
    ASSERT_TRUE(moments) << moments.error().to_string();
    // Rows 1 and 4 are both 09:00 UTC, so the lower id comes first, and each keeps the offset it
    // was written with. Row 5 belongs to another page.
    const std::vector<SnapshotMoment> expected = {
        {2, time_of("2025-06-15T08:30:00.0000000+00:00")},
        {1, time_of("2025-06-15T10:00:00.0000000+01:00")},
        {4, time_of("2025-06-15T11:00:00.0000000+02:00")},
    };
    EXPECT_EQ(*moments, expected);
}

TEST_F(Snapshots, ASnapshotReadsBackAsThePageWithItsBytes) {
    model::NotePage garden = page("page-3");
    // Gives the page a version, so that reading back without any shows they were left out.
    garden.versions.push_back(model::PageVersion{});
    ASSERT_TRUE(add(garden));
    SnapshotBytes bytes;
    auto read = store->snapshot(1, bytes);
    ASSERT_TRUE(read) << read.error().to_string();
    ASSERT_TRUE(*read);
    model::NotePage expected = garden;
    expected.versions.clear();
    EXPECT_EQ(**read, expected);
    // One entry for each digest: the picture and the empty attachment.
    EXPECT_EQ(bytes.size(), 2u);
    EXPECT_EQ((*read)->blocks[0].data.buffer(), bytes.at(digest_of(garden.blocks[0].data)));

    // An unknown id is not an error either; the result holds no page.
    auto missing = store->snapshot(99, bytes);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

TEST_F(Snapshots, SnapshotsNamingTheSameBytesShareOneBufferReadOnce) {
    model::NotePage garden = page("page-3");
    ASSERT_TRUE(add(garden));
    garden.title = "Second";
    ASSERT_TRUE(add(garden, plus(kNow, 60)));
    // The cache is the caller's and is passed to both reads; it is what lets them share buffers.
    SnapshotBytes bytes;
    auto first = store->snapshot(1, bytes);
    ASSERT_TRUE(first && *first);
    // With the rows gone, only the cache can give the bytes.
    ASSERT_EQ(raw->exec("DELETE FROM snapshot_files"), "");
    auto second = store->snapshot(2, bytes);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->title, "Second");
    // The same buffer, not just equal bytes, so many snapshots of a page cost the memory of one
    // picture.
    EXPECT_EQ((*first)->blocks[0].data.buffer(), (*second)->blocks[0].data.buffer());
    EXPECT_EQ((*second)->blocks[0].data, garden.blocks[0].data);
}

TEST_F(Snapshots, MissingBytesLeaveTheContainerWithoutAndUnreadableTextsGiveNone) {
    const model::NotePage garden = page("page-3");
    ASSERT_TRUE(add(garden));
    // Removes the picture's row but keeps the empty one. A missing row leaves its container
    // without a value, while a stored empty row still gives it an empty value.
    ASSERT_EQ(raw->exec("DELETE FROM snapshot_files WHERE length(data) > 0"), "");
    SnapshotBytes bytes;
    auto read = store->snapshot(1, bytes);
    ASSERT_TRUE(read && *read);
    EXPECT_FALSE((*read)->blocks[0].data.has_value());
    EXPECT_TRUE((*read)->blocks[1].data.has_value());

    struct Case {
        const char* name;
        const char* json;
        const char* files;
        bool page;
    };
    // JSON that is not exactly one page gives no page. A files text that cannot be used costs only
    // the bytes, so the page itself is still returned.
    const Case cases[] = {
        {"json not a page", R"({"id":7})", "{}", false},
        {"json followed by more", R"({"id":"x"} {})", "{}", false},
        {"json not a text", nullptr, "{}", false},
        {"files not an object", R"({"id":"x","blocks":[{"id":"block-6"}]})", "[]", true},
        {"files not a text", R"({"id":"x","blocks":[{"id":"block-6"}]})", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(raw->exec("DELETE FROM snapshots WHERE id = 5"), "");
        insert_snapshot(*raw, 5, "page-3", "2025-06-15T10:00:00.0000000+01:00", c.json ? c.json : "",
                        c.files ? c.files : "");
        // insert_snapshot can bind only text, so a null pointer in the case stands for a value put
        // in afterwards by SQL.
        if (!c.json) {
            ASSERT_EQ(raw->exec("UPDATE snapshots SET json = 12 WHERE id = 5"), "");
        }
        if (!c.files) {
            ASSERT_EQ(raw->exec("UPDATE snapshots SET files = x'01' WHERE id = 5"), "");
        }
        SnapshotBytes fresh;
        auto got = store->snapshot(5, fresh);
        ASSERT_TRUE(got) << got.error().to_string();
        // ASSERT, because the page is dereferenced below.
        ASSERT_EQ(got->has_value(), c.page);
        if (c.page) {
            // The empty row of block-6 is still in the table, but without a usable files text
            // nothing leads to it.
            EXPECT_FALSE((*got)->blocks[0].data.has_value());
        }
    }
}

TEST_F(Snapshots, BytesRowsOfTheWrongKindOrSizeAreRefused) {
    const model::NotePage garden = page("page-3");
    ASSERT_TRUE(add(garden));
    const std::string digest = digest_of(garden.blocks[0].data);
    struct Case {
        const char* name;
        std::string sql;
        std::string error;
    };
    // 16'777'217 bytes is one more than 16 MiB, which is 16 times 1'048'576. The second case
    // overwrites the text left by the first, so no reset is needed between them.
    const Case cases[] = {
        {"a text", "UPDATE snapshot_files SET data = 'text' WHERE digest = '" + digest + "'",
         "Unexpected text value in column data (blob expected)."},
        {"too large", "UPDATE snapshot_files SET data = zeroblob(16777217) WHERE digest = '" + digest + "'",
         "The attachment bytes stored under the digest " + digest + " are too large."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(raw->exec(c.sql), "");
        SnapshotBytes bytes;
        auto read = store->snapshot(1, bytes);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().to_string(), c.error);
        // A failed read must leave nothing in the cache, or a later read with it would take the
        // entry and skip the refused row.
        EXPECT_TRUE(bytes.empty());
    }
}

// ---- Failures

TEST(SnapshotFaults, AFailingWriteAnywhereLeavesTheFileAsItWas) {
    TempDir dir;
    // SQLite picks its VFS when a database is opened, so this has to exist before the store, and
    // being declared first it also outlives it.
    support::FaultyVfs vfs;
    model::Workspace workspace = support::small_workspace();
    Store store = support::open_store(dir / "pimo.db");
    ASSERT_TRUE(store.save(workspace, Dirty{}));
    model::NotePage garden = support::page_of(workspace, "page-3");
    {
        RawDb raw(dir / "pimo.db");
        // Both rows are past 30 days: the first gives the add something to thin, the second is
        // there for the tidy below.
        insert_snapshot(raw, 1, "page-3", model::timestamp::format(plus(kNow, -40 * 86'400)));
        insert_snapshot(raw, 2, "gone", model::timestamp::format(plus(kNow, -40 * 86'400)));
    }
    int failures = 0;
    // Round n makes write number n fail. The loop ends at the first n that the add does not reach,
    // so each of its writes has failed once by then.
    for (int n = 1;; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        std::string before;
        {
            // Opened and closed before the failure is armed, so that this connection neither uses
            // up the count nor holds a lock.
            RawDb raw(dir / "pimo.db");
            before = raw.dump();
        }
        // New bytes in each round keep the page different from its newest snapshot, even after a
        // round whose commit went through.
        garden.blocks[0].data = model::Data(model::Data::Buffer(4096, static_cast<std::uint8_t>(n)));
        vfs.fail_write(n);
        auto added = store.add_snapshot(garden, plus(kNow, n));
        // Has to be read before the reset. The reset in turn comes before the checks, so that they
        // run on a working file system.
        const bool fired = vfs.fired();
        vfs.reset();
        if (!fired) {
            ASSERT_TRUE(added && *added);
            break;
        }
        ++failures;
        if (added) continue;  // the failure came after the commit
        EXPECT_FALSE(store.connection().in_transaction());
        RawDb raw(dir / "pimo.db");
        EXPECT_EQ(raw.dump(), before);
    }
    // Guards against a loop that ends at once because no failure ever fired.
    EXPECT_GT(failures, 0);

    // Leaves "gone" out, and it has no row among the pages either, so the tidy has snapshots and
    // bytes to remove.
    const std::unordered_set<std::string> held = {"page-3"};
    failures = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("tidy write " + std::to_string(n));
        std::string before;
        {
            RawDb raw(dir / "pimo.db");
            before = raw.dump();
        }
        vfs.fail_write(n);
        auto tidied = store.tidy_snapshots(&held, plus(kNow, 1'000));
        const bool fired = vfs.fired();
        vfs.reset();
        if (!fired) {
            ASSERT_TRUE(tidied);
            break;
        }
        ++failures;
        // Ends the loop where the one above goes on: a committed tidy leaves the next round
        // nothing to remove, while each add brings new bytes.
        if (tidied) break;  // the failure came after the commit
        EXPECT_FALSE(store.connection().in_transaction());
        RawDb raw(dir / "pimo.db");
        EXPECT_EQ(raw.dump(), before);
    }
    EXPECT_GT(failures, 0);
    RawDb raw(dir / "pimo.db");
    // However the loop ended, the last tidy was committed, so the old row of "gone" must be out of
    // the file.
    EXPECT_EQ(raw.column("SELECT page_id FROM snapshots WHERE page_id = 'gone'").size(), 0u);
}

}  // namespace
