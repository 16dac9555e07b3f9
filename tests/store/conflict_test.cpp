/*
 * Two stores opened on one database file compete to save, and a counter in the meta table decides
 * which may write. A store takes over the counter when it loads and raises it by one when it
 * saves; a save whose remembered number is behind the file's is refused as a conflict. Loading
 * again is the way out, since it brings the store level with the file. The last two tests cover a
 * counter that is absent or cannot be parsed, which is treated as 0.
 */
#include <gtest/gtest.h>

#include "tests/store/support.h"

using namespace pimo;
using namespace pimo::store;
using support::RawDb;
using support::TempDir;

namespace {

const char* const kConflict =
    "This notebook changed in another Pimo window. Export your changes, then reopen Pimo before saving.";

Dirty page_dirty(const std::string& id) {
    Dirty d;
    d.pages.insert(id);
    return d;
}

}  // namespace

TEST(Conflict, ASaveAfterAnotherCopysSaveIsRefusedUntilReload) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    auto mine = support::open_store(path);
    auto theirs = support::open_store(path);

    // Both copies start from the same saved workspace.
    ASSERT_TRUE(mine.save(support::small_workspace(), Dirty{}));
    // The load is what brings this store to generation 1; without it the save below would be
    // refused, as the next test shows.
    auto loaded = theirs.load();
    ASSERT_TRUE(loaded && *loaded);
    model::Workspace their_workspace = std::move(**loaded);
    model::Workspace my_workspace = support::small_workspace();
    EXPECT_EQ(mine.generation(), 1);
    EXPECT_EQ(theirs.generation(), 1);

    // The other copy saves first.
    support::page_of(their_workspace, "page-2").title = "Their title";
    their_workspace.revision = 20;
    ASSERT_TRUE(theirs.save(their_workspace, page_dirty("page-2")));
    EXPECT_EQ(theirs.generation(), 2);

    RawDb db(path);
    const std::string file_before = db.dump();
    const auto fingerprints_before = mine.fingerprints();

    // This copy's save meets the conflict and writes nothing, however often it tries.
    support::page_of(my_workspace, "page-1").blocks[0].text = "My text";
    support::page_of(my_workspace, "page-5").title = "My title";
    my_workspace.revision = 30;
    Dirty my_dirty = page_dirty("page-1");
    my_dirty.pages.insert("page-5");
    // Three kinds of record are tried: two named pages, nothing marked, and a full rewrite. None
    // of them gets past the counter.
    for (const Dirty& dirty : {my_dirty, Dirty{}, [] {
                                   Dirty full;
                                   full.full = true;
                                   return full;
                               }()}) {
        auto saved = mine.save(my_workspace, dirty);
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().is_conflict());
        EXPECT_EQ(saved.error().to_string(), kConflict);
        // The store must stay at 1 here. If a refused save took over the file's 2, the next
        // attempt would succeed and overwrite the other copy's title.
        EXPECT_EQ(mine.generation(), 1);
        EXPECT_EQ(mine.fingerprints(), fingerprints_before);
        EXPECT_TRUE(db.dump() == file_before);
        EXPECT_FALSE(mine.connection().in_transaction());
    }

    // Reloading gives the other copy's workspace and lets this copy save its merge.
    auto theirs_now = mine.load();
    ASSERT_TRUE(theirs_now && *theirs_now);
    EXPECT_EQ(support::difference(**theirs_now, their_workspace), "");
    EXPECT_EQ(mine.generation(), 2);
    model::Workspace merged = **theirs_now;
    support::page_of(merged, "page-1").blocks[0].text = "My text";
    support::page_of(merged, "page-5").title = "My title";
    merged.revision = 31;
    // Only what differs from the freshly loaded workspace has to be marked; the other copy's
    // page-2 is in the file already.
    Dirty merge_dirty = my_dirty;
    merge_dirty.organisation = true;
    ASSERT_TRUE(mine.save(merged, merge_dirty));
    EXPECT_EQ(mine.generation(), 3);
    EXPECT_EQ(db.text("SELECT value FROM meta WHERE key = 'generation'"), "3");

    // Now the other copy is the one behind.
    auto late = theirs.save(their_workspace, page_dirty("page-2"));
    // This store still remembers 2 while the merge has moved the file to 3.
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().is_conflict());

    // After its own reload the other copy saves again, and both see the same file.
    auto reread = theirs.load();
    ASSERT_TRUE(reread && *reread);
    EXPECT_EQ(support::difference(**reread, merged), "");
    support::page_of(**reread, "page-3").title = "Later";
    ASSERT_TRUE(theirs.save(**reread, page_dirty("page-3")));
    EXPECT_EQ(theirs.generation(), 4);
    auto final_state = support::open_store(path).load();
    ASSERT_TRUE(final_state && *final_state);
    EXPECT_EQ(support::difference(**final_state, **reread), "");
}

TEST(Conflict, ACopyThatNeverLoadedMeetsTheOthersFirstSave) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    auto first = support::open_store(path);
    auto second = support::open_store(path);
    ASSERT_TRUE(first.save(support::small_workspace(), Dirty{}));
    // Both saves carry the same workspace, so the refusal rests on the counter alone and not on
    // any difference in content.
    auto saved = second.save(support::small_workspace(), Dirty{});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is_conflict());
}

TEST(Conflict, ContentWithoutASaveCounterCountsAsZero) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    {
        auto writer = support::open_store(path);
        ASSERT_TRUE(writer.save(support::small_workspace(), Dirty{}));
    }
    {
        RawDb db(path);
        // The content stays and only its counter goes, so the load below finds a workspace at
        // generation 0 and the next save writes 1.
        ASSERT_EQ(db.exec("DELETE FROM meta WHERE key = 'generation';"), "");
    }
    auto store = support::open_store(path);
    auto loaded = store.load();
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(store.generation(), 0);
    ASSERT_TRUE(store.save(**loaded, Dirty{}));
    EXPECT_EQ(store.generation(), 1);
    RawDb db(path);
    EXPECT_EQ(db.text("SELECT value FROM meta WHERE key = 'generation'"), "1");
}

TEST(Conflict, AnUnreadableCounterCountsAsZero) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    auto store = support::open_store(path);
    {
        RawDb db(path);
        // The row goes in after opening, which creates the table. Were ' 7' read as 7, the file
        // would be ahead of this store, which has loaded nothing, and the save would be a
        // conflict.
        ASSERT_EQ(db.exec("INSERT INTO meta VALUES ('generation', ' 7');"), "");
    }
    ASSERT_TRUE(store.save(support::small_workspace(), Dirty{}));
    EXPECT_EQ(store.generation(), 1);
}
