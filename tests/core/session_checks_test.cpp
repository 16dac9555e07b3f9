// The session's caches: page look-up and validation of structural changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "core/session.h"
#include "tests/core/session_support.h"

namespace pimo {
namespace {

using namespace testing;
using session::detail::KnownPage;
using session::detail::PageFinder;
using session::detail::PageTable;

// Fills the table with 3000 entries, erases 2000 of them in shuffled order and then looks up all
// 3000. An erase that made another entry unreachable would show up as a survivor that is not
// found.
TEST(SessionPageTable, FindsEveryPageThroughInsertsAndErases) {
    std::vector<model::PageRef> pages;
    for (int i = 0; i < 3000; ++i) pages.emplace_back(page("p" + std::to_string(i)));
    PageTable table;
    for (const auto& p : pages) EXPECT_TRUE(table.insert(KnownPage{p, 1, 2, 3}));
    // The same handle counts as a duplicate even with other numbers beside it, and the first entry
    // must stay. The later check for weight 1 proves that for page 7 only if the shuffle spares
    // that page.
    EXPECT_FALSE(table.insert(KnownPage{pages[7], 9, 9, 9}));
    EXPECT_EQ(table.size(), 3000u);
    std::vector<std::size_t> order(pages.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The fixed seed gives the same order on each run with the same standard library, so a failure
    // can be repeated.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    const std::vector<std::size_t> erased(order.begin(), order.begin() + 2000);
    for (std::size_t i : erased) table.erase(&*pages[i]);
    table.erase(&*pages[erased[0]]);  // twice is harmless
    // 3000 less 2000 leaves 1000; the repeated erase must not lower the count a second time.
    EXPECT_EQ(table.size(), 1000u);
    std::vector<bool> gone(pages.size());
    for (std::size_t i : erased) gone[i] = true;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const KnownPage* found = table.find(&*pages[i]);
        if (gone[i]) {
            EXPECT_EQ(found, nullptr) << i;
        } else {
            // ASSERT, because the next two checks read through the pointer.
            ASSERT_NE(found, nullptr) << i;
            EXPECT_TRUE(found->page.same(pages[i]));
            EXPECT_EQ(found->weight, 1u);
        }
    }
    table.clear();
    EXPECT_EQ(table.find(&*pages[0]), nullptr);
}

// One finder is asked for "d" while the workspace changes under it. A remembered place is only a
// hint: it has to be compared with what stands there now, and searched for again if the page has
// gone elsewhere.
TEST(SessionPageFinder, RechecksRememberedPlaces) {
    auto w = standard();
    PageFinder finder;
    auto at = finder.find(w, "d");
    ASSERT_TRUE(at);
    EXPECT_EQ(at->page, 3u);
    // The page moves: the remembered place no longer holds it.
    auto& pages = w.notebooks[0].sections[0].pages;
    // The rotation makes the page at index 3 the first one, so "d" goes from place 3 to place 0.
    std::rotate(pages.begin(), pages.begin() + 3, pages.end());
    at = finder.find(w, "d");
    ASSERT_TRUE(at);
    EXPECT_EQ(at->page, 0u);
    // "d" is now at the front, so this removes it. Its remembered place 0 then holds a different
    // page, which the finder must not return.
    pages.erase(pages.begin());
    EXPECT_FALSE(finder.find(w, "d"));
    EXPECT_FALSE(finder.find(w, "t1"));
    // With no notebooks left, the look-up must come back empty and not index into the emptied
    // vector.
    w.notebooks.clear();
    EXPECT_FALSE(finder.find(w, "a"));
}

TEST(SessionChecks, KnownPagesAreNeverChangedInPlace) {
    // After a merge the cache shares the live pages: a handle taken out of the
    // session changes a copy, never the page the session and its cache hold.
    Session s;
    ASSERT_TRUE(s.merge_in(standard()));
    // Copying the handle shares the page. The mut() below then has to give this handle a page of
    // its own before the title is written.
    model::PageRef ref = s.workspace().notebooks[1].sections[0].pages[0];
    const model::NotePage* address = &*ref;
    ref.mut().title = "Changed behind the session's back";
    EXPECT_NE(&*ref, address);
    EXPECT_EQ(s.page("g")->title, "Page g");
    // Compares addresses, not content, so a session that had swapped its page for an equal copy
    // would fail too.
    EXPECT_EQ(s.page("g"), address);
}

// The edit between the two renames adds a note of 1000 bytes, which weighs at least 128 + 1000 =
// 1128. A session that reused the weight learnt at the first rename would therefore record too
// little at the second.
TEST(SessionChecks, StructuralWeightMatchesAFreshCount) {
    Session s(standard());
    ASSERT_TRUE(s.rename_section("s1", "One"));
    ASSERT_TRUE(s.edit_page("b", "Edit text", false, [](model::NotePage& p) -> Result<void> {
        p.blocks.push_back(block("n1x"));
        p.blocks.back().text = std::string(1000, 'x');
        return {};
    }));
    // Taken before the second rename, because an undo entry weighs the state it goes back to.
    const auto before = s.workspace();
    ASSERT_TRUE(s.rename_section("s1", "Two"));
    EXPECT_EQ(s.undo_entries().back().weight, session::workspace_weight(before));
}

// Each case breaks a rule in a copy of the workspace after a first commit has
// learnt the pages; checking the copy must report it as full validation does.
struct BreakCase {
    const char* name;
    // Works on a copy that still shares its pages with the session, so a case that alters a page
    // has to go through mut().
    std::function<void(model::Workspace&)> damage;
    // The one error text that both the cached and the full check must give.
    std::string message;
};

class SessionChecksAfterOutsideChanges : public ::testing::TestWithParam<BreakCase> {};

TEST_P(SessionChecksAfterOutsideChanges, AreCaughtByTheCachedCheck) {
    const auto& c = GetParam();
    auto w = standard();
    // Gives a page containers with known ids, so that the cases can clash with an id inside a page
    // the session has already learnt.
    w.notebooks[0].sections[0].pages[1].mut().blocks = {block("k1"), block("k2")};
    Session s(w);
    ASSERT_TRUE(s.rename_section("s1", "Learnt"));
    const auto learnt = s.workspace();
    // The copy shares its page handles with the session: the pages a case leaves alone are known
    // to the cache, and only the damaged ones are new to it.
    model::Workspace damaged = s.workspace();
    c.damage(damaged);
    EXPECT_EQ(message(s.validate(damaged)), c.message);
    // Full validation runs on the same damage, so the two checks cannot drift apart unnoticed.
    EXPECT_EQ(message(validate::workspace(damaged)), c.message);
    EXPECT_EQ(s.workspace(), learnt);
    // The single entry is the rename above; validating records nothing.
    EXPECT_EQ(s.undo_entries().size(), 1u);
}

// The identity cases mix kinds on purpose: pages, containers, sections and groups share one set of
// ids, so a check within one kind would miss them. SameHandleTwice adds a page that is valid by
// itself and already known, so only a look at the whole workspace finds it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionChecksAfterOutsideChanges,
    ::testing::Values(
        BreakCase{"SameHandleTwice",
                  [](model::Workspace& w) { w.notebooks[1].sections[0].pages.push_back(w.notebooks[0].sections[0].pages[0]); },
                  "Missing or duplicate object identity."},
        BreakCase{"NewPageTakesAContainerId",
                  [](model::Workspace& w) { w.notebooks[1].sections[0].pages.emplace_back(page("k2")); },
                  "Missing or duplicate object identity."},
        BreakCase{"NewContainerTakesAPageId",
                  [](model::Workspace& w) { w.notebooks[1].sections[0].pages[0].mut().blocks.push_back(block("e")); },
                  "Missing or duplicate object identity."},
        BreakCase{"SectionTakesAContainerId",
                  [](model::Workspace& w) { w.notebooks[1].sections.push_back(section("k1")); },
                  "Missing or duplicate object identity."},
        BreakCase{"GroupTakesAPageId", [](model::Workspace& w) { w.notebooks[1].section_groups.push_back(group("h")); },
                  "Missing or duplicate object identity."},
        BreakCase{"RecycleBinTakesALivePage",
                  [](model::Workspace& w) {
                      model::DeletedPage d;
                      // The same page is now live and in the recycle bin, so ids must be unique
                      // over both together.
                      d.page = w.notebooks[0].sections[0].pages[2];
                      w.trash.push_back(d);
                  },
                  "Missing or duplicate object identity."},
        BreakCase{"LevelOutOfRange", [](model::Workspace& w) { w.notebooks[0].sections[0].pages[4].mut().level = 3; },
                  "Invalid page."},
        BreakCase{"BadTitle",
                  [](model::Workspace& w) { w.notebooks[0].sections[0].pages[4].mut().title = std::string(501, 'x'); },
                  "Invalid title."},
        BreakCase{"BadZoom", [](model::Workspace& w) { w.settings.zoom = 9.0f; }, "Invalid zoom."},
        BreakCase{"BadSchema", [](model::Workspace& w) { w.schema_version = 3; }, "Unsupported Kestrelia schema 3."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionChecks, AnInvalidStartingWorkspaceIsReported) {
    auto w = standard();
    // The first page of the second notebook takes the id of the first page of the first notebook.
    w.notebooks[1].sections[0].pages[0].mut().id = "a";
    Session s(w);
    // The constructor accepts the workspace without complaint; the first commit is where the clash
    // comes out.
    EXPECT_EQ(message(s.rename_section("s1", "x")), "Missing or duplicate object identity.");
    EXPECT_EQ(s.workspace(), w);
}

// Fills the workspace to exactly 10,000 pages, which must still pass, and then tries to add number
// 10,001.
TEST(SessionChecks, WorkspaceWideCountsStillApply) {
    model::Workspace w;
    std::vector<model::NotePage> pages;
    for (int i = 0; i < 10'000; ++i) pages.push_back(page("p" + std::to_string(i)));
    w.notebooks.push_back(notebook("n", {section("s", std::move(pages))}));
    Session s(w);
    // Shows that the full count is allowed, and lets the session learn the pages before the
    // append, so the count is checked with a filled cache.
    ASSERT_TRUE(s.rename_section("s", "Full"));
    EXPECT_EQ(message(s.append_page("s", "One more", true)), "Too many pages.");
    EXPECT_EQ(s.section("s")->pages.size(), 10'000u);
}

TEST(SessionChecks, ContainerCountStillApplies) {
    model::Workspace w;
    auto big = page("big");
    big.blocks.resize(60'000);
    // The resized notes need distinct ids, or the identity check would refuse the page before the
    // count was reached.
    for (std::size_t i = 0; i < big.blocks.size(); ++i) big.blocks[i].id = "k" + std::to_string(i);
    w.notebooks.push_back(notebook("n", {section("s", {big})}));
    Session s(w);
    ASSERT_TRUE(s.rename_section("s", "Busy"));
    // The duplicate would bring its own 60,000 notes, 120,000 in all. The test shows that the
    // limit lies between those two numbers, not where exactly.
    EXPECT_EQ(message(s.duplicate_page("big")), "Too many note containers.");
    EXPECT_EQ(s.section("s")->pages.size(), 1u);
}

}  // namespace
}  // namespace pimo
