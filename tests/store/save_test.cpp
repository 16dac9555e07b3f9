/*
 * Checks what a save puts into the SQLite file: which rows are written for a given Dirty record,
 * how columns encode their values, and what remains after a failure. The fixture saves a small
 * workspace, loads it back and only then starts recording writes, so a test edits the loaded copy,
 * saves it with a record of what changed, and compares the recorded writes and the raw rows with
 * what it expects. The log adds up until it is cleared, so a test that counts the writes of a
 * second save clears it first. The plain tests at the end cover merging Dirty records, the order
 * of pages, rows altered by other programs, and negative zeros.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "store/writers.h"
#include "tests/store/support.h"

using namespace pimo;
using namespace pimo::store;
using support::RawDb;
using support::TempDir;
using support::WriteLog;

namespace {

// A store holding the small workspace, saved once and loaded back, with a write
// recorder on its connection.
class SavedStore : public ::testing::Test {
protected:
    // The recorder is attached last so that the first save, which writes every row, stays out of
    // the log. The load result is checked twice because a load can succeed and still hold no
    // workspace.
    void SetUp() override {
        store.emplace(support::open_store(path()));
        ASSERT_TRUE(store->save(workspace, Dirty{})) << "first save";
        auto loaded = store->load();
        ASSERT_TRUE(loaded && *loaded);
        workspace = std::move(**loaded);
        log.emplace(store->connection().handle());
    }

    std::filesystem::path path() const { return dir / "pimo.db"; }

    // Saves and checks that a fresh store reads back exactly the workspace.
    void save_and_check(const Dirty& dirty) {
        // The file is read through a second store, so nothing the first one holds in memory can
        // hide a row that was not written. It only loads, which leaves the counter alone. Tests
        // that expect memory and file to differ after a save call save directly instead.
        auto saved = store->save(workspace, dirty);
        ASSERT_TRUE(saved) << saved.error().to_string();
        auto other = support::open_store(path());
        auto loaded = other.load();
        ASSERT_TRUE(loaded) << loaded.error().to_string();
        ASSERT_TRUE(*loaded);
        EXPECT_EQ(support::difference(**loaded, workspace), "");
    }

    // The writes of the last save, meta rows aside.
    std::string content_writes() const {
        // Entries keep the order of the writes and each ends in a space, as in "pages:update
        // blocks:update ". Meta rows are left out because even an empty save writes the counter
        // there.
        std::string out;
        for (const auto& w : log->writes)
            if (w.table != "meta")
                out += w.table + (w.op == SQLITE_INSERT ? ":insert " : w.op == SQLITE_UPDATE ? ":update " : ":delete ");
        return out;
    }

    static Dirty pages(std::initializer_list<const char*> ids) {
        Dirty d;
        for (const char* id : ids) d.pages.insert(id);
        return d;
    }

    // Destruction runs from the bottom up: the recorder goes before the store whose connection it
    // uses, and the store before the directory.
    TempDir dir;
    model::Workspace workspace = support::small_workspace();
    std::optional<Store> store;
    std::optional<WriteLog> log;
};

}  // namespace

// The fixture passed an empty Dirty record, so these counts show that a first save writes
// everything whatever the record says.
TEST_F(SavedStore, TheFirstSaveWritesEverythingAndReadsBackEqual) {
    RawDb db(path());
    EXPECT_EQ(db.text("SELECT value FROM meta WHERE key = 'generation'"), "1");
    EXPECT_EQ(db.text("SELECT value FROM meta WHERE key = 'revision'"), "7");
    EXPECT_EQ(db.text("SELECT value FROM meta WHERE key = 'schema'"), "1");
    EXPECT_EQ(db.integer("SELECT count(*) FROM notebooks"), 2);
    EXPECT_EQ(db.integer("SELECT count(*) FROM section_groups"), 3);
    EXPECT_EQ(db.integer("SELECT count(*) FROM sections"), 3);
    EXPECT_EQ(db.integer("SELECT count(*) FROM pages"), 6);
    EXPECT_EQ(db.integer("SELECT count(*) FROM blocks"), 8);
    EXPECT_EQ(db.integer("SELECT count(*) FROM attachments"), 2);
    EXPECT_EQ(db.integer("SELECT count(*) FROM strokes"), 5);
    EXPECT_EQ(db.integer("SELECT count(*) FROM versions"), 1);
    EXPECT_EQ(store->generation(), 1);
    EXPECT_EQ(support::difference(workspace, support::small_workspace()), "");
    // Every page has a fingerprint, the recycle-bin page included, and nothing else has.
    EXPECT_EQ(store->fingerprints().size(), 6u);
    for (const char* id : {"page-1", "page-2", "page-3", "page-4", "page-5", "page-6"})
        EXPECT_TRUE(store->fingerprints().contains(id)) << id;
}

// A save that rewrites every page widens the page cache for its transaction only;
// whatever the connection had before is there again after a full save, a failed
// one included.
TEST_F(SavedStore, AFullSaveLeavesThePageCacheSizeAsItWas) {
    // The cache size belongs to a connection, so it has to be asked through the store's own; a raw
    // connection would report its own setting.
    auto cache_size = [&] {
        auto st = store->connection().prepare("PRAGMA cache_size");
        EXPECT_TRUE(st);
        EXPECT_TRUE(st->step().value_or(false));
        return st->integer(0);
    };
    // An unusual value shows that the save restores the earlier setting and does not merely fall
    // back to a default.
    ASSERT_TRUE(store->connection().exec("PRAGMA cache_size = -3000"));
    Dirty full;
    full.full = true;
    save_and_check(full);
    EXPECT_EQ(cache_size(), -3000);

    // Another copy saves in between: the next full save is refused, and still restores it.
    auto other = support::open_store(path());
    // The other store loads first so that its save is accepted. That save raises the counter in
    // the file past the one this store holds.
    ASSERT_TRUE(other.load());
    ASSERT_TRUE(other.save(workspace, full));
    EXPECT_FALSE(store->save(workspace, full));
    EXPECT_EQ(cache_size(), -3000);
}

TEST_F(SavedStore, ColumnsHoldTheDocumentedEncodings) {
    RawDb db(path());
    // Colours are stored as unsigned 32-bit numbers: 0xFF112233 is read back as 4279312947, not as
    // a negative integer.
    EXPECT_EQ(db.integer("SELECT color FROM notebooks WHERE id = 'nb-1'"), 0xFF112233);
    EXPECT_EQ(db.integer("SELECT paper_color FROM pages WHERE id = 'page-1'"), 0xFFFFF8E0);
    EXPECT_EQ(db.integer("SELECT typeof(x) = 'real' AND x = 48.0 FROM blocks WHERE id = 'block-1'"), 1);
    EXPECT_EQ(db.text("SELECT created FROM pages WHERE id = 'page-1'"), "2025-06-15T16:06:40.0012345+01:00");
    EXPECT_EQ(db.integer("SELECT length(points) FROM strokes WHERE id = 'stroke-1'"), 60);
    EXPECT_EQ(db.text("SELECT hex(data) FROM attachments WHERE block_id = 'block-5'"), "89504E4700010203FF");
    // Empty bytes are not the same as no bytes: block-6 has a row with a blob of length 0, while a
    // container without data has no attachment row at all.
    EXPECT_EQ(db.integer("SELECT length(data) FROM attachments WHERE block_id = 'block-6'"), 0);
    EXPECT_EQ(db.integer("SELECT typeof(data) = 'blob' FROM attachments WHERE block_id = 'block-6'"), 1);
    // Lists are kept as JSON text with accented letters unescaped. Table rows may differ in
    // length: the one with "Pears" has a single cell and is not padded.
    EXPECT_EQ(db.text("SELECT tags FROM blocks WHERE id = 'block-1'"), R"(["work","été"])");
    EXPECT_EQ(db.text("SELECT cells FROM blocks WHERE id = 'block-4'"),
              R"([["Name","Count"],["Apples","3"],["Pears"]])");
    EXPECT_EQ(db.integer("SELECT arrow FROM strokes WHERE id = 'stroke-2'"), 1);
    EXPECT_EQ(db.text("SELECT from_block || '>' || to_block FROM strokes WHERE id = 'stroke-2'"), "block-2>block-1");
    // A free stroke has NULL for its block, which tells it from a connector such as stroke-2
    // above.
    EXPECT_EQ(db.integer("SELECT from_block IS NULL AND arrow = 0 FROM strokes WHERE id = 'stroke-1'"), 1);
}

TEST_F(SavedStore, ARecycleBinPageKeepsWhereItCameFrom) {
    // An empty origin is the hard case, since it could easily be stored as NULL. It ends up in
    // deleted_from, while section_id is NULL for a page in the bin.
    workspace.trash.front().section_id = "";
    Dirty dirty;
    dirty.organisation = true;
    save_and_check(dirty);
    RawDb db(path());
    EXPECT_EQ(db.integer("SELECT section_id IS NULL FROM pages WHERE id = 'page-6'"), 1);
    EXPECT_EQ(db.integer("SELECT position FROM pages WHERE id = 'page-6'"), 0);
    // The empty text stays the empty text, not NULL.
    EXPECT_EQ(db.integer("SELECT deleted_from = '' FROM pages WHERE id = 'page-6'"), 1);
    EXPECT_EQ(db.text("SELECT deleted_at FROM pages WHERE id = 'page-6'"), "2025-06-15T17:30:00.0012345+01:00");
    EXPECT_EQ(db.integer("SELECT count(*) FROM pages WHERE deleted_at IS NOT NULL"), 1);
}

TEST_F(SavedStore, GroupsAreStoredFlatWithTheirParents) {
    RawDb db(path());
    // Groups are numbered in one run across all levels: group-3 lies two levels deep and has
    // position 2, not 0 within its parent. The dash stands for a NULL parent.
    EXPECT_EQ(db.column("SELECT id || ':' || position || ':' || coalesce(parent_id, '-') FROM section_groups "
                        "ORDER BY position"),
              (std::vector<std::string>{"group-1:0:-", "group-2:1:group-1", "group-3:2:group-2"}));
    // Sections are numbered per notebook, whatever group they are in: sec-2 has position 1
    // although it is the one section in group-3, and sec-3 starts again at 0 in nb-2.
    EXPECT_EQ(db.column("SELECT id || ':' || notebook_id || ':' || position || ':' || coalesce(group_id, '-') "
                        "FROM sections ORDER BY notebook_id, position"),
              (std::vector<std::string>{"sec-1:nb-1:0:-", "sec-2:nb-1:1:group-3", "sec-3:nb-2:0:-"}));
}

TEST_F(SavedStore, AnEmptyRecordStillRaisesTheCounter) {
    save_and_check(Dirty{});
    EXPECT_EQ(store->generation(), 2);
    EXPECT_EQ(content_writes(), "");
    // The revision did not change, so the one write is the generation going from 1 to 2.
    EXPECT_EQ(log->total(), 1u) << log->describe();
}

TEST_F(SavedStore, OneEditedPageWritesItsChangedRowsOnly) {
    // The text belongs to the block row and the time to the page row, hence one update in each
    // table.
    support::page_of(workspace, "page-1").blocks[0].text = "Call the whole team";
    support::page_of(workspace, "page-1").modified = support::at(7777);
    workspace.revision = 8;
    // A copy is needed, because the save updates the store's own map.
    const auto before = store->fingerprints();
    save_and_check(pages({"page-1"}));
    EXPECT_EQ(content_writes(), "pages:update blocks:update ");
    EXPECT_EQ(log->count("meta"), 2u) << log->describe();  // revision and generation
    EXPECT_NE(store->fingerprints().at("page-1"), before.at("page-1"));
    EXPECT_EQ(store->fingerprints().at("page-2"), before.at("page-2"));
}

TEST_F(SavedStore, ARenamedPageGetsOnlyItsRowWritten) {
    support::page_of(workspace, "page-3").title = "Roses";
    const auto before = store->fingerprints();
    save_and_check(pages({"page-3"}));
    EXPECT_EQ(content_writes(), "pages:update ");
    // A title is not part of the fingerprint, so a rename leaves the whole map equal. Only a
    // change to the page's content, as in the test above, alters its entry.
    EXPECT_EQ(store->fingerprints(), before);
}

TEST_F(SavedStore, PagesNotNamedAreNotWrittenAndUnknownIdsAreIgnored) {
    support::page_of(workspace, "page-2").title = "Not saved yet";
    // page-1 is named but unchanged, page-2 is changed but not named, and the third id matches no
    // page: none of them causes a write, and the save still succeeds.
    ASSERT_TRUE(store->save(workspace, pages({"page-1", "no-such-page"})));
    EXPECT_EQ(content_writes(), "");
    RawDb db(path());
    EXPECT_EQ(db.text("SELECT title FROM pages WHERE id = 'page-2'"), "Tuesday");
}

TEST_F(SavedStore, ReorderingContainersMovesBothRowsAndNothingElse) {
    auto& page = support::page_of(workspace, "page-1");
    // Swapping the first and third containers leaves the middle one at position 1, so two rows
    // change their position and the third is not written.
    std::swap(page.blocks[0], page.blocks[2]);
    save_and_check(pages({"page-1"}));
    EXPECT_EQ(content_writes(), "blocks:update blocks:update ");
}

TEST_F(SavedStore, DeletingAPictureDeletesItsBytes) {
    auto& page = support::page_of(workspace, "page-3");
    // Removes block-5, the first container, so block-6 goes from position 1 to 0. That explains
    // the single update next to the single delete.
    page.blocks.erase(page.blocks.begin());
    save_and_check(pages({"page-3"}));
    RawDb db(path());
    EXPECT_EQ(db.integer("SELECT count(*) FROM blocks WHERE id = 'block-5'"), 0);
    EXPECT_EQ(db.integer("SELECT count(*) FROM attachments WHERE block_id = 'block-5'"), 0);
    EXPECT_EQ(db.integer("SELECT count(*) FROM attachments"), 1);
    EXPECT_EQ(log->count("blocks", SQLITE_DELETE), 1u) << log->describe();
    EXPECT_EQ(log->count("blocks", SQLITE_UPDATE), 1u) << log->describe();  // block-6 moved up
}

TEST_F(SavedStore, BytesComeAndGoWithTheContainerKeepingItsId) {
    // Data without a buffer means the container has no bytes: the attachment row is deleted while
    // the block row stays and is not even updated.
    support::page_of(workspace, "page-3").blocks[0].data = model::Data();
    save_and_check(pages({"page-3"}));
    EXPECT_EQ(content_writes(), "attachments:delete ");
    {
        RawDb db(path());
        EXPECT_EQ(db.integer("SELECT count(*) FROM attachments WHERE block_id = 'block-5'"), 0);
    }
    // Without this the delete of the first save would still stand in front of the insert expected
    // below.
    log->clear();
    support::page_of(workspace, "page-3").blocks[0].data = model::Data(model::Data::Buffer{1, 2, 3});
    save_and_check(pages({"page-3"}));
    EXPECT_EQ(content_writes(), "attachments:insert ");
    RawDb db(path());
    EXPECT_EQ(db.text("SELECT hex(data) FROM attachments WHERE block_id = 'block-5'"), "010203");
}

TEST_F(SavedStore, AFreeStrokeIsWrittenOnceAndAfterwardsOnlyMoved) {
    auto& page = support::page_of(workspace, "page-3");
    // After the swap ink[0] is stroke-4, and the edits below apply to it. Both strokes need a new
    // position, which gives the two updates.
    std::swap(page.ink[0], page.ink[1]);
    page.ink[0].color = 0xFF0000FF;
    page.ink[0].width = 9.0f;
    page.ink[0].points.resize(1);
    ASSERT_TRUE(store->save(workspace, pages({"page-3"})));
    EXPECT_EQ(content_writes(), "strokes:update strokes:update ");
    RawDb db(path());
    EXPECT_EQ(db.column("SELECT id FROM strokes WHERE page_id = 'page-3' ORDER BY position"),
              (std::vector<std::string>{"stroke-4", "stroke-3"}));
    // The row was updated for its position only: the colour is still the one first saved, and the
    // points still take 60 bytes although one point is left in memory.
    EXPECT_EQ(db.integer("SELECT color FROM strokes WHERE id = 'stroke-4'"), 0xFF00AA00);
    EXPECT_EQ(db.integer("SELECT length(points) FROM strokes WHERE id = 'stroke-4'"), 60);
}

// Attachment bytes, like a free stroke's points, are written once per container
// id: the program gives changed bytes a new container, so bytes changed in memory
// under the same id never reach the file.
TEST_F(SavedStore, AttachmentBytesChangedUnderTheSameIdAreNotRewritten) {
    // The lambda closes its raw connection before the save and returns the text by value. The
    // dereference relies on block-5 having its attachment row from the first save.
    const std::string before = [&] {
        RawDb db(path());
        return *db.text("SELECT hex(data) FROM attachments WHERE block_id = 'block-5'");
    }();
    auto& picture = support::page_of(workspace, "page-3").blocks[0];
    ASSERT_EQ(picture.id, "block-5");
    picture.data = model::Data(model::Data::Buffer{9, 9, 9});
    ASSERT_TRUE(store->save(workspace, pages({"page-3"})));
    EXPECT_EQ(content_writes(), "");
    RawDb db(path());
    EXPECT_EQ(db.text("SELECT hex(data) FROM attachments WHERE block_id = 'block-5'"), before);
}

// A connector is a stroke tied to blocks, and its route changes when they move. Its points, ends
// and arrow are therefore compared and rewritten, while the colour stays as first saved, as with a
// free stroke.
TEST_F(SavedStore, AConnectorFollowsItsRouteEndsAndArrowButKeepsItsColour) {
    auto& connector = support::page_of(workspace, "page-1").ink[1];
    connector.points[1].y = 130.0f;
    connector.arrow_end = false;
    connector.to_block_id = "block-3";
    connector.color = 0xFFFF0000;
    ASSERT_TRUE(store->save(workspace, pages({"page-1"})));
    EXPECT_EQ(content_writes(), "strokes:update ");
    RawDb db(path());
    EXPECT_EQ(db.integer("SELECT arrow FROM strokes WHERE id = 'stroke-2'"), 0);
    EXPECT_EQ(db.text("SELECT to_block FROM strokes WHERE id = 'stroke-2'"), "block-3");
    EXPECT_EQ(db.integer("SELECT color FROM strokes WHERE id = 'stroke-2'"), 0xFF673AB7);
    // The points are stored as a blob, so the new route is checked by loading it rather than by
    // reading the column.
    auto other = support::open_store(path());
    auto loaded = other.load();
    ASSERT_TRUE(loaded && *loaded);
    const auto& stored = (*loaded)->notebooks[0].sections[0].pages[0]->ink[1];
    EXPECT_EQ(stored.points, connector.points);
}

TEST_F(SavedStore, VersionsAreWrittenOnceAndAfterwardsOnlyMoved) {
    auto& page = support::page_of(workspace, "page-1");
    model::PageVersion second = page.versions[0];
    // The copy gets an id of its own and goes to the front, so it is inserted and version-1 moves
    // from position 0 to 1. The description edited next stays in memory: both rows still read
    // "Before the meeting".
    second.id = "version-2";
    page.versions.insert(page.versions.begin(), second);
    page.versions[1].description = "Edited in memory only";
    ASSERT_TRUE(store->save(workspace, pages({"page-1"})));
    EXPECT_EQ(content_writes(), "versions:insert versions:update ");
    RawDb db(path());
    EXPECT_EQ(db.column("SELECT id || ':' || description FROM versions ORDER BY position"),
              (std::vector<std::string>{"version-2:Before the meeting", "version-1:Before the meeting"}));
}

TEST_F(SavedStore, RemovingOneRecordDeletesExactlyItsRow) {
    auto& page = support::page_of(workspace, "page-1");
    // stroke-1 is deleted and stroke-2 moves up to position 0, which accounts for the update
    // between the two deletes.
    page.ink.erase(page.ink.begin());
    page.versions.clear();
    save_and_check(pages({"page-1"}));
    EXPECT_EQ(content_writes(), "strokes:delete strokes:update versions:delete ");
}

TEST_F(SavedStore, MovingAPageRewritesTheTreeAndTouchesNoContent) {
    auto& from = workspace.notebooks[0].sections[0].pages;
    auto& to = workspace.notebooks[1].sections[0].pages;
    // Moves page-1 from sec-1 to the front of sec-3. It keeps position 0 there, page-2 goes from 1
    // to 0 and page-5 from 0 to 1.
    to.insert(to.begin(), from.front());
    from.erase(from.begin());
    Dirty dirty;
    dirty.organisation = true;
    save_and_check(dirty);
    // page-1 changes section, page-2 and page-5 change position; the others are untouched.
    EXPECT_EQ(log->count("pages", SQLITE_UPDATE), 3u) << log->describe();
    // The same number without a filter on the operation shows that no page row was deleted and
    // inserted again.
    EXPECT_EQ(log->count("pages"), 3u) << log->describe();
    for (const char* table : {"blocks", "attachments", "strokes", "versions"})
        EXPECT_EQ(log->count(table), 0u) << table;
    // The tree tables are written anew as a whole by an organisation save: 2, 3 and 3 are their
    // full row counts, although no notebook, section or group changed.
    EXPECT_EQ(log->count("notebooks", SQLITE_INSERT), 2u);
    EXPECT_EQ(log->count("sections", SQLITE_INSERT), 3u);
    EXPECT_EQ(log->count("section_groups", SQLITE_INSERT), 3u);
}

TEST_F(SavedStore, AGonePageKeepsItsRowsUntilTheNextFullSave) {
    workspace.notebooks[0].sections[1].pages.erase(workspace.notebooks[0].sections[1].pages.begin());  // page-3
    // A named page that is no longer in the workspace is treated like an unknown id. Naming it is
    // not enough to delete it; its rows go with the next save that has the organisation flag,
    // which compares the stored pages with the tree.
    ASSERT_TRUE(store->save(workspace, pages({"page-3"})));
    {
        RawDb db(path());
        EXPECT_EQ(db.integer("SELECT count(*) FROM pages WHERE id = 'page-3'"), 1);
        EXPECT_EQ(db.integer("SELECT count(*) FROM attachments"), 2);
    }
    Dirty dirty;
    dirty.organisation = true;
    save_and_check(dirty);
    RawDb db(path());
    EXPECT_EQ(db.integer("SELECT count(*) FROM pages WHERE id = 'page-3'"), 0);
    EXPECT_EQ(db.integer("SELECT count(*) FROM blocks WHERE page_id = 'page-3'"), 0);
    EXPECT_EQ(db.integer("SELECT count(*) FROM strokes WHERE page_id = 'page-3'"), 0);
    // Both attachments belonged to containers of page-3, so none is left.
    EXPECT_EQ(db.integer("SELECT count(*) FROM attachments"), 0);
    EXPECT_FALSE(store->fingerprints().contains("page-3"));
    EXPECT_EQ(store->fingerprints().size(), 5u);
}

TEST_F(SavedStore, AFullSaveRewritesStrokesVersionsAndBytes) {
    // Rows changed behind the store's back are put right by a full save.
    {
        RawDb db(path());
        // The workspace in memory is unchanged, so a save that trusts its record of what was
        // written would not notice these edits.
        ASSERT_EQ(db.exec("UPDATE strokes SET color = 1; UPDATE versions SET description = 'x';"), "");
    }
    log->clear();
    Dirty dirty;
    dirty.full = true;
    save_and_check(dirty);
    // Strokes, versions and bytes are inserted again without being compared, so the counts equal
    // the whole tables. Blocks are compared even in a full save, and as they match, none is
    // written.
    EXPECT_EQ(log->count("strokes", SQLITE_INSERT), 5u);
    EXPECT_EQ(log->count("versions", SQLITE_INSERT), 1u);
    EXPECT_EQ(log->count("attachments", SQLITE_INSERT), 2u);
    EXPECT_EQ(log->count("blocks"), 0u);
    RawDb db(path());
    EXPECT_EQ(db.integer("SELECT count(*) FROM strokes WHERE color = 1"), 0);
}

TEST_F(SavedStore, AWorkspaceWithoutNotebooksEmptiesTheTree) {
    workspace.notebooks.clear();
    Dirty dirty;
    dirty.organisation = true;
    save_and_check(dirty);
    RawDb db(path());
    EXPECT_EQ(db.integer("SELECT count(*) FROM notebooks"), 0);
    EXPECT_EQ(db.integer("SELECT count(*) FROM section_groups"), 0);
    EXPECT_EQ(db.integer("SELECT count(*) FROM sections"), 0);
    // The page left is page-6: the recycle bin is not part of the notebook tree and survives its
    // clearing.
    EXPECT_EQ(db.integer("SELECT count(*) FROM pages"), 1);
}

TEST_F(SavedStore, AFailedSaveLeavesTheFileAndTheStoreAsBefore) {
    RawDb db(path());
    const auto dump = [&] { return db.dump(); };
    const auto before = dump();
    const auto fingerprints = store->fingerprints();

    // The last page cannot be stored (NaN has no place in a NOT NULL column), after
    // every other page's rows have been written.
    model::Workspace broken = workspace;
    // An extra block on each page of the first notebook gives the save real rows to write before
    // it fails; with unchanged pages there would be nothing to roll back. The original workspace
    // must not see these blocks, as it is saved again at the end.
    for (auto& section : broken.notebooks[0].sections)
        for (auto& page : section.pages) page.mut().blocks.push_back(model::NoteBlock{});
    // page-6 is in the recycle bin, which is visited after the section pages.
    support::page_of(broken, "page-6").blocks[0].x = NAN;
    // Runs the failure through the ordinary path and the full one, since the two write different
    // sets of rows.
    for (const bool full : {false, true}) {
        Dirty dirty;
        dirty.organisation = true;
        dirty.full = full;
        auto saved = store->save(broken, dirty);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().to_string(), "NOT NULL constraint failed: blocks.x");
        EXPECT_EQ(store->generation(), 1);
        EXPECT_EQ(store->fingerprints(), fingerprints);
        // Compared inside EXPECT_TRUE so that a failure does not print two dumps of the whole
        // database.
        EXPECT_TRUE(dump() == before);
        EXPECT_FALSE(store->connection().in_transaction());
    }
    // The store goes on as if nothing had happened.
    support::page_of(workspace, "page-2").title = "After the failure";
    save_and_check(pages({"page-2"}));
    // The two failed saves used up no number: the counter goes straight from 1 to 2.
    EXPECT_EQ(store->generation(), 2);
}

TEST(Dirty, MergeUnitesPagesAndFlags) {
    Dirty a;
    a.pages = {"p1", "p2"};
    a.settings = true;
    Dirty b;
    b.pages = {"p2", "p3"};
    b.organisation = true;
    b.full = true;
    // Pages are united, so p2 appears once. A flag is set if either side has it: settings comes
    // from a, organisation and full from b.
    a.merge(b);
    EXPECT_EQ(a.pages, (std::unordered_set<std::string>{"p1", "p2", "p3"}));
    EXPECT_TRUE(a.organisation && a.settings && a.full);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(Dirty{}.empty());
    Dirty settings_only;
    settings_only.settings = true;
    // A record can name no page and still not be empty; a single flag is enough.
    EXPECT_FALSE(settings_only.empty());
}

TEST(AllPages, ListsSectionPagesThenTheRecycleBin) {
    const auto workspace = support::small_workspace();
    std::vector<std::string> order;
    // Each slot is written as id@section:position, with a star when it carries a recycle-bin
    // entry. Positions start again at 0 in each section, and a page in the bin has no section id,
    // hence "page-6@bin:0*".
    for (const auto& slot : all_pages(workspace))
        order.push_back((*slot.page)->id + "@" + std::string(slot.section_id.value_or("bin")) + ":" +
                        std::to_string(slot.position) + (slot.entry ? "*" : ""));
    EXPECT_EQ(order, (std::vector<std::string>{"page-1@sec-1:0", "page-2@sec-1:1", "page-3@sec-2:0", "page-4@sec-2:1",
                                               "page-5@sec-3:0", "page-6@bin:0*"}));
}

// A page row that another program wrote in a form of its own (a flag of 5, a time
// in another notation, a gap in the positions) is put right by the next save that
// visits the page, even though the page itself did not change.
TEST(PageRows, RowsNotInTheStoresOwnFormAreRewritten) {
    struct Case {
        const char* tamper;
        const char* check;  // true once the row is back in the store's own form
    };
    // Flags become 0 or 1, so 5 and -1 both turn into 1, and the unknown paper 9 becomes 0. A
    // colour keeps its low 32 bits: adding 4294967296 is undone and gives 4294965472, or
    // 0xFFFFF8E0. A time keeps its instant and offset but is spelt the store's way, with Z as
    // +00:00 and seven decimals. An unreadable deletion time is replaced by one that starts with
    // 20.
    const Case cases[] = {
        {"UPDATE pages SET favorite = 5 WHERE id = 'page-1'", "SELECT favorite = 1 FROM pages WHERE id = 'page-1'"},
        {"UPDATE pages SET collapsed = -1 WHERE id = 'page-5'", "SELECT collapsed = 1 FROM pages WHERE id = 'page-5'"},
        {"UPDATE pages SET paper = 9 WHERE id = 'page-2'", "SELECT paper = 0 FROM pages WHERE id = 'page-2'"},
        {"UPDATE pages SET paper_color = paper_color + 4294967296 WHERE id = 'page-1'",
         "SELECT paper_color = 4294965472 FROM pages WHERE id = 'page-1'"},
        {"UPDATE pages SET created = '2025-06-15T15:06:40.0012345Z' WHERE id = 'page-1'",
         "SELECT created = '2025-06-15T15:06:40.0012345+00:00' FROM pages WHERE id = 'page-1'"},
        {"UPDATE pages SET modified = '2025-06-15T16:07:40.00123450+01:00' WHERE id = 'page-1'",
         "SELECT modified = '2025-06-15T16:07:40.0012345+01:00' FROM pages WHERE id = 'page-1'"},
        {"UPDATE pages SET position = 7 WHERE id = 'page-2'", "SELECT position = 1 FROM pages WHERE id = 'page-2'"},
        {"UPDATE pages SET deleted_from = NULL WHERE id = 'page-6'",
         "SELECT deleted_from = '' FROM pages WHERE id = 'page-6'"},
        {"UPDATE pages SET deleted_at = '2025-06-15T16:30:00.0012345Z' WHERE id = 'page-6'",
         "SELECT deleted_at = '2025-06-15T16:30:00.0012345+00:00' FROM pages WHERE id = 'page-6'"},
        {"UPDATE pages SET deleted_at = 'later' WHERE id = 'page-6'",
         "SELECT deleted_at LIKE '20%' FROM pages WHERE id = 'page-6'"},
        {"UPDATE pages SET section_id = 'sec-9' WHERE id = 'page-6'",
         "SELECT section_id IS NULL FROM pages WHERE id = 'page-6'"},
    };
    for (const auto& c : cases) {
        // A directory and store of its own for each case keeps one altered row from affecting the
        // next.
        TempDir dir;
        const auto path = dir / "pimo.db";
        auto store = support::open_store(path);
        ASSERT_TRUE(store.save(support::small_workspace(), Dirty{}));
        RawDb db(path);
        ASSERT_EQ(db.exec(c.tamper), "") << c.tamper;
        // The check has to fail first; otherwise a tampering statement that matched no row would
        // let the case pass without testing anything.
        ASSERT_EQ(db.integer(c.check), 0) << c.check;
        // Loading after the change lets the store see the foreign row. The loaded page already has
        // the corrected value, so the save has to notice that the row itself differs.
        auto loaded = store.load();
        ASSERT_TRUE(loaded && *loaded) << c.tamper;
        Dirty dirty;
        dirty.organisation = true;
        ASSERT_TRUE(store.save(**loaded, dirty)) << c.tamper;
        EXPECT_EQ(db.integer(c.check), 1) << c.tamper;
        // And once in its own form, the row is left alone.
        WriteLog log(store.connection().handle());
        ASSERT_TRUE(store.save(**loaded, dirty));
        EXPECT_EQ(log.count("pages"), 0u) << c.tamper << ": " << log.describe();
    }
}

TEST(PageRows, AnOrganisationSaveOfAnUnchangedWorkspaceWritesNoPageRow) {
    TempDir dir;
    auto store = support::open_store(dir / "pimo.db");
    ASSERT_TRUE(store.save(support::small_workspace(), Dirty{}));
    auto loaded = store.load();
    ASSERT_TRUE(loaded && *loaded);
    // Only pages and their contents are counted, because an organisation save does write the tree
    // tables.
    WriteLog log(store.connection().handle());
    Dirty dirty;
    dirty.organisation = true;
    ASSERT_TRUE(store.save(**loaded, dirty));
    EXPECT_EQ(log.count("pages"), 0u) << log.describe();
    for (const char* table : {"blocks", "attachments", "strokes", "versions"}) EXPECT_EQ(log.count(table), 0u) << table;
}

TEST(PageRows, RowsOfAFailedSaveAreWrittenAgainByTheNext) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    auto store = support::open_store(path);
    ASSERT_TRUE(store.save(support::small_workspace(), Dirty{}));
    auto loaded = store.load();
    ASSERT_TRUE(loaded && *loaded);
    model::Workspace workspace = std::move(**loaded);
    support::page_of(workspace, "page-1").title = "Renamed";
    // Copied after the rename, so both workspaces hold the new title and differ only in page-5.
    model::Workspace broken = workspace;
    support::page_of(broken, "page-5").blocks[0].y = NAN;  // written after page-1's row
    Dirty dirty;
    dirty.pages = {"page-1", "page-5"};
    // page-1's row is written and then rolled back. If the store still counted it as saved, the
    // next save would skip it and the old title would stay in the file.
    ASSERT_FALSE(store.save(broken, dirty));
    // page-1 is the very same page object as in the failed save.
    ASSERT_TRUE(store.save(workspace, dirty));
    RawDb db(path);
    EXPECT_EQ(db.text("SELECT title FROM pages WHERE id = 'page-1'"), "Renamed");
}

// SQLite may keep a negative zero as an integer zero; only the number must survive.
TEST(Geometry, ANegativeZeroComesBackAsAZero) {
    TempDir dir;
    auto store = support::open_store(dir / "pimo.db");
    auto workspace = support::small_workspace();
    // One negative zero goes into a numeric column and one into the points blob, as the two are
    // stored in different ways.
    support::page_of(workspace, "page-1").blocks[0].x = -0.0f;
    support::page_of(workspace, "page-1").ink[0].points[0].x = -0.0f;
    ASSERT_TRUE(store.save(workspace, Dirty{}));
    auto loaded = store.load();
    ASSERT_TRUE(loaded && *loaded);
    const auto& page = support::page_of(**loaded, "page-1");
    // The two zeros compare equal, so this passes whichever sign comes back.
    EXPECT_EQ(page.blocks[0].x, 0.0f);
    EXPECT_EQ(page.ink[0].points[0].x, 0.0f);
    // Saving the page as read changes nothing in the file.
    support::WriteLog log(store.connection().handle());
    Dirty dirty;
    dirty.pages.insert("page-1");
    // The two zeros differ in their bits, so a comparison that looked at bits could take the page
    // for changed and write it again at every save.
    ASSERT_TRUE(store.save(**loaded, dirty));
    EXPECT_EQ(log.count("blocks") + log.count("strokes") + log.count("pages"), 0u) << log.describe();
}
