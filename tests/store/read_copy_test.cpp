// Reading the stored workspace on a read-only connection of its own, on another
// thread, and a store on the same file taking that read up as its load; and the
// merge with the stored workspace built on it.

#include <gtest/gtest.h>

#include <thread>

#include "core/merge.h"
#include "store/other_copy.h"
#include "tests/store/support.h"

using namespace pimo;
using namespace pimo::store;
using support::RawDb;
using support::TempDir;
using support::WriteLog;

namespace {

class ReadCopy : public ::testing::Test {
protected:
    void SetUp() override {
        auto store = support::open_store(path());
        ASSERT_TRUE(store.save(support::small_workspace(), Dirty{}));
    }

    std::filesystem::path path() const { return dir / "pimo.db"; }

    // Store::read run on a thread of its own, as the window runs it.
    store::Result<std::optional<Store::Copy>> read_elsewhere(const model::Workspace* share = nullptr) {
        std::optional<store::Result<std::optional<Store::Copy>>> read;
        std::thread([&] { read.emplace(Store::read(path(), share)); }).join();
        return std::move(*read);
    }

    TempDir dir;
};

bool same_handle(const model::Workspace& a, const model::Workspace& b, const std::string& id) {
    const model::PageRef* first = nullptr;
    const model::PageRef* second = nullptr;
    for (const auto* w : {&a, &b})
        for (const auto& notebook : w->notebooks)
            for (const auto& section : notebook.sections)
                for (const auto& page : section.pages)
                    if (page->id == id) (w == &a ? first : second) = &page;
    return first && second && first->same(*second);
}

}  // namespace

TEST_F(ReadCopy, GivesWhatALoadGivesAndTheStoreTakesItUpAsItsLoad) {
    auto loader = support::open_store(path());
    auto loaded = loader.load();
    ASSERT_TRUE(loaded && *loaded);

    auto read = read_elsewhere();
    ASSERT_TRUE(read) << read.error().to_string();
    ASSERT_TRUE(*read);
    EXPECT_EQ(support::difference((*read)->workspace, **loaded), "");

    // A store that never loaded knows, once it adopts the read, what one that loaded knows.
    auto mine = support::open_store(path());
    const model::Workspace workspace = (*read)->workspace;
    mine.adopt(std::move(**read));
    EXPECT_EQ(mine.generation(), loader.generation());
    EXPECT_EQ(mine.fingerprints(), loader.fingerprints());
    // So saving what it read writes no page again.
    WriteLog log(mine.connection().handle());
    Dirty organisation;
    organisation.organisation = true;
    ASSERT_TRUE(mine.save(workspace, organisation));
    EXPECT_EQ(log.count("pages") + log.count("blocks") + log.count("strokes"), 0u) << log.describe();
}

TEST_F(ReadCopy, PagesEqualToSharedOnesComeBackAsTheirHandles) {
    auto mine = support::open_store(path());
    auto loaded = mine.load();
    ASSERT_TRUE(loaded && *loaded);
    model::Workspace ours = **loaded;
    support::page_of(ours, "page-2").title = "Changed here";

    auto read = read_elsewhere(&ours);
    ASSERT_TRUE(read && *read);
    const model::Workspace& theirs = (*read)->workspace;
    EXPECT_EQ(support::difference(theirs, **loaded), "");
    EXPECT_TRUE(same_handle(theirs, ours, "page-1"));
    EXPECT_TRUE(same_handle(theirs, ours, "page-5"));
    EXPECT_FALSE(same_handle(theirs, ours, "page-2"));
    EXPECT_EQ(theirs.trash.at(0).page, ours.trash.at(0).page);
    EXPECT_TRUE(theirs.trash.at(0).page.same(ours.trash.at(0).page));

    // The store taking up the read knows the shared handles as stored: saving ours
    // writes the one changed page and nothing else.
    mine.adopt(std::move(**read));
    WriteLog log(mine.connection().handle());
    Dirty organisation;
    organisation.organisation = true;
    ASSERT_TRUE(mine.save(ours, organisation));
    EXPECT_EQ(log.count("pages"), 1u) << log.describe();
    EXPECT_EQ(log.count("blocks"), 0u) << log.describe();
}

TEST_F(ReadCopy, AFileSavedSinceTheReadIsStillAConflict) {
    auto read = read_elsewhere();
    ASSERT_TRUE(read && *read);
    model::Workspace workspace = (*read)->workspace;

    auto other = support::open_store(path());
    ASSERT_TRUE(other.load());
    support::page_of(workspace, "page-1").title = "Theirs";
    Dirty page;
    page.pages.insert("page-1");
    ASSERT_TRUE(other.save(workspace, page));

    auto mine = support::open_store(path());
    mine.adopt(std::move(**read));
    auto saved = mine.save(workspace, page);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is_conflict());
}

TEST_F(ReadCopy, ReadsWithoutWritingAndRefusesWhatIsNotANotebook) {
    RawDb db(path());
    const std::string before = db.dump();
    ASSERT_TRUE(read_elsewhere());
    EXPECT_EQ(db.dump(), before);

    const auto missing = dir / "missing.db";
    EXPECT_FALSE(Store::read(missing));
    EXPECT_FALSE(std::filesystem::exists(missing));

    ASSERT_EQ(db.exec("UPDATE pages SET level = 9 WHERE id = 'page-1'"), "");
    auto invalid = Store::read(path());
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().to_string().rfind("The stored notebook is invalid: ", 0), 0u) << invalid.error().to_string();
}

TEST_F(ReadCopy, MergeWithTheStoredWorkspaceIsTheThreeWayMerge) {
    auto mine = support::open_store(path());
    auto loaded = mine.load();
    ASSERT_TRUE(loaded && *loaded);
    const model::Workspace base = **loaded;
    model::Workspace ours = base;
    support::page_of(ours, "page-1").title = "Ours";

    model::Workspace theirs = base;
    support::page_of(theirs, "page-3").title = "Theirs";
    {
        auto other = support::open_store(path());
        ASSERT_TRUE(other.load());
        Dirty page;
        page.pages.insert("page-3");
        ASSERT_TRUE(other.save(theirs, page));
    }

    std::optional<store::Result<MergedCopy>> merged;
    std::thread([&] { merged.emplace(merge_with_stored(path(), base, ours, nullptr)); }).join();
    ASSERT_TRUE(*merged) << merged->error().to_string();
    auto expected = merge::three_way(base, ours, theirs);
    ASSERT_TRUE(expected);
    EXPECT_EQ(support::difference((*merged)->merged.workspace, expected->workspace), "");
    EXPECT_EQ((*merged)->merged.report, expected->report);

    // Again with what was read, without reading it.
    std::filesystem::remove(path());
    auto again = merge_with_stored(path(), base, ours, (*merged)->theirs);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(support::difference(again->merged.workspace, expected->workspace), "");

    // An empty file has nothing to merge with.
    support::open_store(dir / "empty.db");
    auto empty = merge_with_stored(dir / "empty.db", base, ours, nullptr);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().to_string(), "The notebook storage is empty.");
}

// A long save made on a connection of its own, on another thread, for the store on
// the same file to take up.
TEST_F(ReadCopy, ASaveMadeApartWritesWhatTheStoresOwnSaveWritesAndTheStoreGoesOnFromIt) {
    model::Workspace replacement = support::small_workspace();
    support::page_of(replacement, "page-1").title = "Replaced";
    auto& pages = replacement.notebooks.at(0).sections.at(0).pages;
    pages.pop_back();
    Dirty full;
    full.full = full.organisation = true;

    // What the store's own save leaves in a copy of the file.
    const auto reference = dir / "reference.db";
    std::filesystem::copy_file(path(), reference);
    std::string expected;
    {
        auto store = support::open_store(reference);
        ASSERT_TRUE(store.load());
        ASSERT_TRUE(store.save(replacement, full));
        expected = RawDb(reference).dump();
    }

    auto mine = support::open_store(path());
    ASSERT_TRUE(mine.load());
    std::optional<store::Result<Store::Copy>> saved;
    std::thread([&] { saved.emplace(Store::save_apart(path(), mine.generation(), replacement, full)); }).join();
    ASSERT_TRUE(*saved) << saved->error().to_string();
    EXPECT_EQ(RawDb(path()).dump(), expected);
    mine.adopt(std::move(**saved));
    EXPECT_EQ(mine.generation(), *RawDb(path()).integer("SELECT value FROM meta WHERE key = 'generation'"));

    // The store knows what was written: its next save writes the one changed page.
    support::page_of(replacement, "page-3").title = "Then changed";
    Dirty page;
    page.pages.insert("page-3");
    {
        WriteLog log(mine.connection().handle());
        ASSERT_TRUE(mine.save(replacement, page));
        EXPECT_EQ(log.count("pages"), 1u) << log.describe();
        EXPECT_EQ(log.count("blocks"), 0u) << log.describe();
    }
    // And a later full save of the tree still takes away the rows of a page gone since.
    replacement.notebooks.at(0).sections.at(1).pages.pop_back();
    Dirty organisation;
    organisation.organisation = true;
    ASSERT_TRUE(mine.save(replacement, organisation));
    auto reloaded = support::open_store(path()).load();
    ASSERT_TRUE(reloaded && *reloaded);
    EXPECT_EQ(support::difference(**reloaded, replacement), "");
}

TEST_F(ReadCopy, ASaveApartRefusesAFileSavedSinceAndAMissingOneAndWritesNothing) {
    auto mine = support::open_store(path());
    ASSERT_TRUE(mine.load());
    {
        auto other = support::open_store(path());
        auto theirs = other.load();
        ASSERT_TRUE(theirs && *theirs);
        support::page_of(**theirs, "page-1").title = "Theirs";
        Dirty page;
        page.pages.insert("page-1");
        ASSERT_TRUE(other.save(**theirs, page));
    }
    const std::string before = RawDb(path()).dump();
    Dirty full;
    full.full = full.organisation = true;
    auto saved = Store::save_apart(path(), mine.generation(), support::small_workspace(), full);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is_conflict());
    EXPECT_EQ(RawDb(path()).dump(), before);

    const auto missing = dir / "missing.db";
    EXPECT_FALSE(Store::save_apart(missing, 0, support::small_workspace(), full));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// The merge read and written in one write transaction: no other save can come
// between its read and its write, and the store on the file goes on from what it
// wrote; a merge that fails writes nothing.
TEST_F(ReadCopy, AMergeReadAndWrittenInOneStepHoldsTheFileUntilItHasWritten) {
    auto mine = support::open_store(path());
    auto loaded = mine.load();
    ASSERT_TRUE(loaded && *loaded);
    const model::Workspace base = **loaded;
    model::Workspace ours = base;
    support::page_of(ours, "page-1").title = "Ours";
    model::Workspace theirs = base;
    support::page_of(theirs, "page-3").title = "Theirs";
    auto opened = Store::open(path(), std::chrono::milliseconds(0));
    ASSERT_TRUE(opened);
    Store other = std::move(*opened);
    ASSERT_TRUE(other.load());
    Dirty page;
    page.pages.insert("page-3");
    ASSERT_TRUE(other.save(theirs, page));
    const auto expected = merge::three_way(base, ours, theirs);
    ASSERT_TRUE(expected);

    // The other copy tries to save again while the merge has read the file.
    support::page_of(theirs, "page-3").title = "Theirs again";
    std::optional<store::Result<void>> meanwhile;
    std::optional<store::Result<Store::Copy>> written;
    std::thread([&] {
        written.emplace(Store::write_merged(path(), &ours, [&](const model::Workspace& stored) -> store::Result<model::Workspace> {
            meanwhile.emplace(other.save(theirs, page));
            auto merged = merge::three_way(base, ours, stored);
            if (!merged) return store::fail(merged.error().message);
            return merged->workspace;
        }));
    }).join();
    ASSERT_TRUE(*written) << written->error().to_string();
    ASSERT_TRUE(meanwhile);
    EXPECT_FALSE(*meanwhile);
    EXPECT_EQ(support::difference((*written)->workspace, expected->workspace), "");
    auto stored = support::open_store(path()).load();
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(support::difference(**stored, (*written)->workspace), "");

    // The window's store takes it up and saves on without a conflict.
    mine.adopt(std::move(**written));
    EXPECT_EQ(mine.generation(), *RawDb(path()).integer("SELECT value FROM meta WHERE key = 'generation'"));
    support::page_of(ours, "page-3").title = "Theirs";
    support::page_of(ours, "page-2").title = "Then ours";
    Dirty next;
    next.pages.insert("page-2");
    EXPECT_TRUE(mine.save(ours, next));

    // A merge that fails leaves the file as it was.
    const std::string before = RawDb(path()).dump();
    auto refused = Store::write_merged(path(), nullptr, [](const model::Workspace&) -> store::Result<model::Workspace> {
        return store::fail("The merged notebook is invalid.");
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "The merged notebook is invalid.");
    EXPECT_EQ(RawDb(path()).dump(), before);
}
