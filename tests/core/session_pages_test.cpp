/*
 * Exercises the page operations of a Session: creating, duplicating, deleting, restoring,
 * collapsing, moving in the outline, dropping, and sharing page handles with the undo history.
 * Tests build a model::Workspace, hand it to a Session, run an operation and check the result
 * through outline strings, history entries, pending changes and the selected page. Many rules sit
 * in tables of named cases, where a lambda and its expected result run through one parameterised
 * body. A successful change must add one undo step, while a failure or a no-op must leave the
 * session equal to a snapshot taken before it. Many cases rely on the standard workspace, whose
 * section s1 reads a:0 b:1 c:2 d:1 e:0.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "core/session.h"
#include "tests/core/session_support.h"

namespace pimo {
namespace {

using namespace testing;

// A session with one entry to redo, so that tests see whether redo is kept.
Session with_redo(model::Workspace w = standard()) {
    // The rename and its undo leave the undo list empty and one entry to redo. take_changes then
    // drops the pending changes of both steps, so a later changes() shows only what the test
    // itself did.
    Session s(std::move(w));
    EXPECT_TRUE(s.rename_section("s4", "Later"));
    EXPECT_TRUE(s.undo());
    s.take_changes();
    return s;
}

// Folds the two layers of Result<bool> into one. An error passes through, and false, which means
// the session declined the move, becomes the error "refused". A case that expects "<ok>" thus
// fails when nothing moved.
Result<void> moved(const Result<bool>& r) {
    if (!r) return std::unexpected(r.error());
    if (!*r) return fail("refused");
    return {};
}

// The mirror of moved: here true is the failure, so "<ok>" proves that the operation ran without
// an error and reported false.
Result<void> refused(const Result<bool>& r) {
    if (!r) return std::unexpected(r.error());
    if (*r) return fail("moved");
    return {};
}

// The standard workspace with b (which has subpage c) collapsed.
model::Workspace collapsed_b() {
    auto w = standard();
    // Pages are held through shared handles, so a write has to go through mut(). Index 1 is b, the
    // second page of the outline a, b, c, d, e.
    w.notebooks[0].sections[0].pages[1].mut().is_collapsed = true;
    return w;
}

// The operations return different types, so each lambda reduces its result to Result<void> and
// they all fit the one Op type. The label is checked twice, on the undo entry and on the reported
// change.
struct LabelCase {
    const char* name;
    Op op;
    std::string label;
};

class SessionPageLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(SessionPageLabels, CommitOneStructuralStep) {
    const auto& c = GetParam();
    // b starts collapsed because the Expand case would otherwise change nothing and commit no
    // step. a stays expanded, which the Collapse case needs for the same reason.
    Session s = with_redo(collapsed_b());
    const auto before = s.workspace();
    ASSERT_EQ(message(c.op(s)), "<ok>");
    // with_redo left the undo list empty, so the single entry here can only come from the
    // operation under test.
    ASSERT_EQ(s.undo_entries().size(), 1u);
    const auto& entry = s.undo_entries().back();
    EXPECT_EQ(entry.label, c.label);
    EXPECT_TRUE(entry.structure);
    // A structural entry stores a whole workspace. The alternative is asserted first because
    // std::get throws when the variant holds something else.
    ASSERT_TRUE(std::holds_alternative<model::Workspace>(entry.state));
    EXPECT_EQ(std::get<model::Workspace>(entry.state), before);
    // A new step invalidates what could be redone, so the entry that with_redo prepared must be
    // gone.
    EXPECT_TRUE(s.redo_entries().empty());
    EXPECT_EQ(s.changes(), (std::vector<Change>{{c.label, std::nullopt, true, false}}));
    ASSERT_TRUE(s.undo());
    // Notebooks and trash are compared separately instead of the whole workspace, so this check
    // says nothing about the settings, where the selected page is kept.
    EXPECT_EQ(s.workspace().notebooks, before.notebooks);
    EXPECT_EQ(s.workspace().trash, before.trash);
}

// The ids are picked so that each operation has something to do. d stands at level 1 after its
// sibling b, so it can go under b, be promoted out of a, or move up over the group b, c. e has no
// subpages and can leave s1 for s4. Cases that return a bool go through moved, so a silent refusal
// counts as a failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionPageLabels,
    ::testing::Values(
        LabelCase{"Append", [](Session& s) { return ignore_value(s.append_page("s3", "Untitled page", true)); },
                  "New page"},
        LabelCase{"Insert",
                  [](Session& s) { return ignore_value(s.insert_page("s3", "New page from template", page("tpl"))); },
                  "New page from template"},
        LabelCase{"AddSubpage", [](Session& s) { return ignore_value(s.add_subpage("a", "Sub")); }, "New subpage"},
        LabelCase{"Duplicate", [](Session& s) { return ignore_value(s.duplicate_page("d")); }, "Duplicate page"},
        LabelCase{"Delete", [](Session& s) { return ignore_value(s.delete_page("e")); }, "Delete page"},
        LabelCase{"Restore", [](Session& s) { return s.restore_page("t1", std::nullopt); }, "Restore page"},
        LabelCase{"Collapse", [](Session& s) { return s.set_page_collapsed("a", true); }, "Collapse subpages"},
        LabelCase{"Expand", [](Session& s) { return s.set_page_collapsed("b", false); }, "Expand subpages"},
        LabelCase{"Indent", [](Session& s) { return moved(s.indent_page("d")); }, "Make subpage"},
        LabelCase{"Promote", [](Session& s) { return moved(s.promote_page("d")); }, "Promote page"},
        LabelCase{"Reorder", [](Session& s) { return moved(s.move_page_sibling("d", -1)); }, "Reorder page group"},
        LabelCase{"MoveToSection", [](Session& s) { return s.move_page("e", "s4", 0); }, "Move page group"},
        LabelCase{"Drop", [](Session& s) { return moved(s.move_page_relative({"e", "g", Placement::After})); },
                  "Move page outline"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailCase {
    const char* name;
    Op op;
    std::string message;
};

class SessionPageFailures : public ::testing::TestWithParam<FailCase> {};

// A failing operation must be free of side effects. The session starts with an entry to redo, so
// an operation that clears redo before it validates its arguments would show up as a difference.
TEST_P(SessionPageFailures, LeaveEverythingAsItWas) {
    const auto& c = GetParam();
    Session s = with_redo();
    const Observed before(s);
    EXPECT_EQ(message(c.op(s)), c.message);
    EXPECT_TRUE(Observed(s) == before);
}

// t1 lies in the recycle bin, so to the operations on live pages it does not exist, while
// restoring the live page a fails the other way round. c is at level 2, the deepest allowed, so a
// subpage would need level 3. MoveNoPage passes an unknown page and an unknown section, which
// fixes the order of checks: the page is looked up first.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionPageFailures,
    ::testing::Values(
        FailCase{"AppendNoSection", [](Session& s) { return ignore_value(s.append_page("zz", "x", true)); },
                 "Section not found."},
        FailCase{"InsertNoSection", [](Session& s) { return ignore_value(s.insert_page("zz", "Import text page", page("n"))); },
                 "Section not found."},
        FailCase{"SubpageNoPage", [](Session& s) { return ignore_value(s.add_subpage("t1", "x")); }, "Page not found."},
        FailCase{"SubpageTooDeep", [](Session& s) { return ignore_value(s.add_subpage("c", "x")); },
                 "Pages support two levels of subpages."},
        FailCase{"DuplicateNoPage", [](Session& s) { return ignore_value(s.duplicate_page("t1")); }, "Page not found."},
        FailCase{"DeleteNoPage", [](Session& s) { return ignore_value(s.delete_page("t1")); }, "Page not found."},
        FailCase{"RestoreLivePage", [](Session& s) { return s.restore_page("a", std::nullopt); },
                 "That page is not in the recycle bin."},
        FailCase{"CollapseNoPage", [](Session& s) { return s.set_page_collapsed("zz", true); }, "Page not found."},
        FailCase{"IndentNoPage", [](Session& s) { return ignore_value(s.indent_page("zz")); }, "Page not found."},
        FailCase{"PromoteNoPage", [](Session& s) { return ignore_value(s.promote_page("zz")); }, "Page not found."},
        FailCase{"ReorderNoPage", [](Session& s) { return ignore_value(s.move_page_sibling("zz", 1)); },
                 "Page not found."},
        FailCase{"MoveNoPage", [](Session& s) { return s.move_page("zz", "zz", 0); }, "Page not found."},
        FailCase{"MoveNoSection", [](Session& s) { return s.move_page("a", "zz", 0); }, "Section not found."}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoOpCase {
    const char* name;
    Op op;
};

class SessionPageNoOps : public ::testing::TestWithParam<NoOpCase> {};

// Asking for a state that already holds, or for a move that is not possible, is not an error. It
// must neither add an undo step nor cost the user the entry to redo.
TEST_P(SessionPageNoOps, SucceedAndRecordNothing) {
    Session s = with_redo();
    const Observed before(s);
    EXPECT_EQ(message(GetParam().op(s)), "<ok>");
    EXPECT_TRUE(Observed(s) == before);
}

// Each case follows from s1 reading a:0 b:1 c:2 d:1 e:0. b is the first child, so it has no
// earlier sibling to go under, and c is already at level 2. d after b changes nothing, because
// after b means after its whole group b, c, where d already stands. A drop that names an unknown
// page is merely refused, whereas indent_page and promote_page report "Page not found." for one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionPageNoOps,
    ::testing::Values(
        NoOpCase{"CollapseWithoutSubpages", [](Session& s) { return s.set_page_collapsed("e", true); }},
        NoOpCase{"ExpandExpanded", [](Session& s) { return s.set_page_collapsed("a", false); }},
        NoOpCase{"IndentFirstPage", [](Session& s) { return refused(s.indent_page("a")); }},
        NoOpCase{"IndentFirstChild", [](Session& s) { return refused(s.indent_page("b")); }},
        NoOpCase{"IndentLevelTwo", [](Session& s) { return refused(s.indent_page("c")); }},
        NoOpCase{"PromoteTopLevel", [](Session& s) { return refused(s.promote_page("e")); }},
        NoOpCase{"FirstUp", [](Session& s) { return refused(s.move_page_sibling("a", -1)); }},
        NoOpCase{"LastDown", [](Session& s) { return refused(s.move_page_sibling("e", 1)); }},
        NoOpCase{"OnlyChildDown", [](Session& s) { return refused(s.move_page_sibling("c", 1)); }},
        NoOpCase{"MoveToItsOwnPlace", [](Session& s) { return s.move_page("a", "s1", 0); }},
        NoOpCase{"DropOnItself", [](Session& s) { return refused(s.move_page_relative({"b", "b", Placement::After})); }},
        NoOpCase{"DropOnOwnSubpage",
                 [](Session& s) { return refused(s.move_page_relative({"b", "c", Placement::Before})); }},
        NoOpCase{"DropWhereItIs", [](Session& s) { return refused(s.move_page_relative({"d", "b", Placement::After})); }},
        NoOpCase{"DropMissing", [](Session& s) { return refused(s.move_page_relative({"zz", "a", Placement::After})); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// Creating pages

TEST(SessionPages, AppendSelectsOnlyWhenAsked) {
    Session s(standard());
    // With false as the last argument the page is added without touching the selection, which
    // stays on a. The surrounding spaces of the title are trimmed.
    auto quiet = s.append_page("s4", "  Linked name ", false);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(s.workspace().settings.selected_page_id, "a");
    EXPECT_EQ(s.page(*quiet)->title, "Linked name");
    // An appended page goes to the end of the section at level 0, so it does not become a subpage
    // of the page before it.
    EXPECT_EQ(s.section("s4")->pages.back()->id, *quiet);
    EXPECT_EQ(s.page(*quiet)->level, 0);
    auto shown = s.append_page("s4", "Untitled page", true);
    ASSERT_TRUE(shown);
    EXPECT_EQ(s.workspace().settings.selected_page_id, *shown);
}

TEST(SessionPages, InsertKeepsThePageAsGiven) {
    Session s(standard());
    // The level, the untrimmed title and the old timestamp are values that a newly created page
    // would not have. They reveal whether insert_page rewrites anything; append_page, by contrast,
    // trims its title.
    auto p = page("tpl", 2);
    p.title = "  spaced  ";
    p.created = model::Timestamp{1, 0, 0};
    const auto given = p;
    auto id = s.insert_page("s4", "Import text page", p);
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, "tpl");
    EXPECT_EQ(*s.section("s4")->pages.back(), given);
    EXPECT_EQ(s.workspace().settings.selected_page_id, "tpl");
    EXPECT_EQ(s.undo_entries().back().label, "Import text page");
}

TEST(SessionPages, InsertingAPageWithAnIdInUseIsRefused) {
    Session s(standard());
    const Observed before(s);
    EXPECT_EQ(message(s.insert_page("s4", "Import text page", page("a"))), "Missing or duplicate object identity.");
    // n2 is the id of a notebook, not of a page: ids have to be unique across kinds of object, not
    // only among pages.
    EXPECT_EQ(message(s.insert_page("s4", "Import text page", page("n2"))), "Missing or duplicate object identity.");
    EXPECT_TRUE(Observed(s) == before);
}

TEST(SessionPages, SubpageGoesLastUnderItsParentAndExpandsIt) {
    Session s(collapsed_b());
    auto id = s.add_subpage("b", "Child");
    ASSERT_TRUE(id);
    // In these outline strings a number is the level and a trailing + marks a collapsed page. b
    // was collapsed and now has no +, so it was expanded to show the new child, which follows c at
    // level 2.
    EXPECT_EQ(outline_of(s, "s1"), "a:0 b:1 c:2 " + *id + ":2 d:1 e:0");
    EXPECT_EQ(s.workspace().settings.selected_page_id, *id);
    EXPECT_EQ(s.page(*id)->title, "Child");
}

TEST(SessionPages, SubpageNormalisesStoredLevels) {
    model::Workspace w;
    // The stored levels 1 and 2 have no valid parent: a first page belongs at 0, and a page may be
    // at most one deeper than the page before it. So x:1 y:2 is read as x:0 y:1, and the new
    // subpage of x gets level 1.
    w.notebooks.push_back(notebook("n", {section("s", {page("x", 1), page("y", 2)})}));
    Session s(w);
    auto id = s.add_subpage("x", "Sub");
    ASSERT_TRUE(id);
    EXPECT_EQ(outline_of(s, "s"), "x:0 y:1 " + *id + ":1");
    ASSERT_TRUE(s.undo());
    // Undo brings back the workspace exactly as it was stored, irregular levels included, not the
    // normalised form.
    EXPECT_EQ(outline_of(s, "s"), "x:1 y:2");
}

TEST(SessionPages, DuplicateCopiesContentWithFreshIds) {
    auto w = standard();
    auto& b = w.notebooks[0].sections[0].pages[1].mut();
    b.blocks = {block("k1"), block("k2")};
    model::InkStroke line;
    // This stroke joins two blocks by their ids, so a copy with fresh block ids must have both
    // ends rewritten. The second stroke has no ends and checks that none are invented.
    line.id = "line";
    line.tool = model::DrawingTool::Line;
    line.from_block_id = "k1";
    line.to_block_id = "k2";
    line.points = {{1, 2, 0.5f}, {3, 4, 0.5f}};
    model::InkStroke free;
    free.id = "free";
    b.ink = {line, free};
    b.is_favorite = true;
    b.is_collapsed = true;
    b.paper = model::PaperStyle::Dots;
    b.versions.resize(2);
    b.created = b.modified = model::Timestamp{1000, 0, 0};
    // Routing runs before source is copied, so the points compared further down are those that
    // routing leaves, not necessarily the two literals above.
    connectors::route(b);
    // A copy by value, because b refers into w and could not serve as an independent record of the
    // page.
    const model::NotePage source = b;
    Session s(w);
    auto id = s.duplicate_page("b");
    ASSERT_TRUE(id);
    // The copy goes after the whole group b, c and takes b's level 1. Placed directly after b, it
    // would take over c as its own subpage. c itself is not duplicated.
    EXPECT_EQ(outline_of(s, "s1"), "a:0 b:1+ c:2 " + *id + ":1 d:1 e:0");
    EXPECT_EQ(s.workspace().settings.selected_page_id, *id);
    const auto& copy = *s.page(*id);
    EXPECT_EQ(copy.title, "Page b (copy)");
    // The version history stays with the original. The copy also starts expanded, as it has no
    // subpages, while favourite and paper carry over.
    EXPECT_TRUE(copy.versions.empty());
    EXPECT_FALSE(copy.is_collapsed);
    EXPECT_TRUE(copy.is_favorite);
    EXPECT_EQ(copy.paper, model::PaperStyle::Dots);
    // Both timestamps are set to the same new moment, later than the fixed early time given to the
    // source.
    EXPECT_EQ(copy.created, copy.modified);
    EXPECT_GT(copy.created, source.created);
    // The ids of the page, its blocks and its strokes are gathered in one set, so a copied object
    // may not reuse an id of another kind either.
    std::set<std::string> source_ids{source.id};
    for (const auto& k : source.blocks) source_ids.insert(k.id);
    for (const auto& k : source.ink) source_ids.insert(k.id);
    EXPECT_FALSE(source_ids.contains(copy.id));
    ASSERT_EQ(copy.blocks.size(), 2u);
    ASSERT_EQ(copy.ink.size(), 2u);
    for (const auto& k : copy.blocks) EXPECT_FALSE(source_ids.contains(k.id));
    for (const auto& k : copy.ink) EXPECT_FALSE(source_ids.contains(k.id));
    // The ends must point at the copied blocks in the same order: k1 was the first block, so the
    // copied line starts at the first copied block. Keeping k1 would tie the copy to the original
    // page.
    EXPECT_EQ(copy.ink[0].from_block_id, copy.blocks[0].id);
    EXPECT_EQ(copy.ink[0].to_block_id, copy.blocks[1].id);
    EXPECT_EQ(copy.ink[0].points, source.ink[0].points);
    EXPECT_FALSE(copy.ink[1].from_block_id);
    EXPECT_EQ(copy.blocks[0].text, source.blocks[0].text);
    EXPECT_EQ(*s.page("b"), source);
}

TEST(SessionPages, DuplicateOfAFullLengthTitleLosesTheSuffix) {
    auto w = standard();
    // Index 4 is e. The suffix is added and the result cut to 500 characters, so with 500 already
    // used nothing of " (copy)" remains.
    w.notebooks[0].sections[0].pages[4].mut().title = std::string(500, 'x');
    Session s(w);
    auto id = s.duplicate_page("e");
    ASSERT_TRUE(id);
    EXPECT_EQ(s.page(*id)->title, std::string(500, 'x'));
}

// ---------------------------------------------------------------------------------
// Deleting and restoring pages

TEST(SessionPages, DeleteLiftsTheSubpagesOneLevel) {
    Session s(standard());
    ASSERT_TRUE(s.delete_page("a"));
    // Only a goes to the bin. Its subpages each rise by one, b from 1 to 0, c from 2 to 1 and d
    // from 1 to 0, which keeps c under b.
    EXPECT_EQ(outline_of(s, "s1"), "b:0 c:1 d:0 e:0");
    // The standard workspace already has t1 in the bin. The new entry is added at the back and
    // records the section, which a later restore uses as its default target.
    ASSERT_EQ(s.workspace().trash.size(), 2u);
    const auto& entry = s.workspace().trash.back();
    EXPECT_EQ(entry.page->id, "a");
    EXPECT_EQ(entry.section_id, "s1");
    EXPECT_EQ(s.workspace().settings.selected_page_id, "b");
}

TEST(SessionPages, DeletedPageKeepsItsNormalisedLevelAndContent) {
    model::Workspace w;
    // Level 2 directly after a page at level 0 is one step too deep, so the bin receives the page
    // at level 1. Its version history goes with it.
    auto stray = page("x", 2);
    stray.versions.resize(1);
    w.notebooks.push_back(notebook("n", {section("s", {page("first"), stray})}));
    Session s(w);
    ASSERT_TRUE(s.delete_page("x"));
    const auto& deleted = *s.workspace().trash.back().page;
    EXPECT_EQ(deleted.level, 1);
    EXPECT_EQ(deleted.versions.size(), 1u);
}

// One row of the selection rule: which page is selected, which is deleted and which must be
// selected afterwards.
struct SelectionCase {
    const char* name;
    std::string selected;  // empty: none
    std::string deleted;
    std::string expected;  // empty: none
    // Cuts the workspace down to the single live page g, so that no page is left to select once it
    // is deleted.
    bool only_section = false;
};

class SessionDeleteSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SessionDeleteSelection, MovesOnlyWhenItNamedTheDeletedPage) {
    const auto& c = GetParam();
    auto w = standard();
    if (c.only_section) {
        // After the first notebook is erased, the second moves to index 0, so the next line
        // already addresses s4. The order of these two lines matters.
        w.notebooks.erase(w.notebooks.begin());
        w.notebooks[0].sections[0].pages.pop_back();  // s4 keeps only g
    }
    w.settings.selected_page_id = c.selected.empty() ? model::OptText{} : model::OptText{c.selected};
    Session s(w);
    ASSERT_TRUE(s.delete_page(c.deleted));
    EXPECT_EQ(s.workspace().settings.selected_page_id, c.expected.empty() ? model::OptText{} : model::OptText{c.expected});
}

// The cases give an order of preference: the next page in the section (d to e), else the one
// before (h to g), else the first page of the workspace (f to a), else nothing. Deleting a selects
// b by the same rule, since b is lifted and follows it. The last stage shows that t1, still in the
// recycle bin, is not a candidate.
INSTANTIATE_TEST_SUITE_P(Cases, SessionDeleteSelection,
                         ::testing::Values(SelectionCase{"LastPageSelectsThePageBefore", "h", "h", "g"},
                                           SelectionCase{"PageWithSubpagesSelectsFirstSubpage", "a", "a", "b"},
                                           SelectionCase{"MiddlePageSelectsTheNext", "d", "d", "e"},
                                           SelectionCase{"OnlyPageSelectsFirstPageAnywhere", "f", "f", "a"},
                                           SelectionCase{"LastPageAnywhereSelectsNothing", "g", "g", "", true},
                                           SelectionCase{"OtherSelectionStays", "g", "e", "g"},
                                           SelectionCase{"NoSelectionStaysNone", "", "e", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A full recycle bin makes room: the entry deleted longest ago leaves it for good
// in the same undoable step, whatever its place in the list.
TEST(SessionPages, DeleteMakesRoomInAFullRecycleBin) {
    auto w = standard();
    // The bin starts with t1, and the loop adds t2 to t1999 with rising deletion times, one short
    // of the limit of 2000. The first deletion below then fits exactly and the second has to push
    // an entry out.
    while (w.trash.size() < 1999) {
        model::DeletedPage d;
        d.section_id = "s1";
        d.page = page("t" + std::to_string(w.trash.size() + 1));
        d.deleted = model::Timestamp{.utc_seconds = 1'700'000'000 + static_cast<std::int64_t>(w.trash.size())};
        w.trash.push_back(std::move(d));
    }
    // The oldest entry stands second in the list.
    w.trash[1].deleted = model::Timestamp{.utc_seconds = 1'600'000'000};
    Session s(w);
    auto first = s.delete_page("e");
    ASSERT_TRUE(first);
    // delete_page returns how many entries left the bin for good. This call brings the bin from
    // 1999 to 2000 entries and evicts none.
    EXPECT_EQ(*first, 0u);
    EXPECT_EQ(s.workspace().trash.size(), 2000u);
    // Taken after the first deletion, because the undo at the end reverts only the second one. The
    // changes are cleared for the same reason.
    const model::Workspace before = s.workspace();
    s.take_changes();

    auto second = s.delete_page("d");
    ASSERT_TRUE(second) << message(second);
    EXPECT_EQ(*second, 1u);
    const auto& trash = s.workspace().trash;
    ASSERT_EQ(trash.size(), 2000u);
    EXPECT_EQ(s.page("d"), nullptr);
    EXPECT_EQ(trash.back().page->id, "d");
    // t2 was given the oldest time, so it is the one that goes: t1 stays at the front and t3 moves
    // up to index 1. Removing simply the first entry would have lost t1.
    EXPECT_EQ(trash[0].page->id, "t1");
    EXPECT_EQ(trash[1].page->id, "t3");
    EXPECT_EQ(s.changes(), (std::vector<Change>{{"Delete page", std::nullopt, true, false}}));

    ASSERT_TRUE(s.undo());
    // Eviction and deletion form one step, so a single undo brings back both d and the evicted t2.
    EXPECT_EQ(s.workspace().notebooks, before.notebooks);
    EXPECT_EQ(s.workspace().trash, before.trash);
}

TEST(SessionPages, RestoreGoesBackToItsSection) {
    auto w = standard();
    // A deleted page can carry a level and a collapsed state that make no sense in its new place.
    // The restore resets both and appends the page at level 0, so it cannot end up as a subpage of
    // whatever page comes last.
    w.trash[0].page.mut().level = 2;
    w.trash[0].page.mut().is_collapsed = true;
    Session s(w);
    ASSERT_TRUE(s.restore_page("t1", std::nullopt));
    EXPECT_EQ(outline_of(s, "s1"), "a:0 b:1 c:2 d:1 e:0 t1:0");
    EXPECT_TRUE(s.workspace().trash.empty());
    EXPECT_EQ(s.workspace().settings.selected_page_id, "t1");
}

TEST(SessionPages, RestoreIntoAGivenSection) {
    Session s(standard());
    // A given section takes precedence over the one recorded in the bin entry, so t1 lands in s4
    // and not in s1.
    ASSERT_TRUE(s.restore_page("t1", std::string("s4")));
    EXPECT_EQ(outline_of(s, "s4"), "g:0 h:0 t1:0");
}

TEST(SessionPages, RestoreWhenItsSectionIsGoneUsesTheFirstSection) {
    auto w = standard();
    w.trash[0].section_id = "deleted";
    // The notebook without sections is put first, so the fallback must look for the first section
    // anywhere and not just inside the first notebook.
    w.notebooks.insert(w.notebooks.begin(), notebook("empty", {}));
    Session s(w);
    ASSERT_TRUE(s.restore_page("t1", std::nullopt));
    EXPECT_EQ(outline_of(s, "s1"), "a:0 b:1 c:2 d:1 e:0 t1:0");
}

TEST(SessionPages, RestoreNeedsASection) {
    model::Workspace w;
    w.notebooks.push_back(notebook("n", {}));
    model::DeletedPage d;
    d.section_id = "s";
    d.page = page("p");
    w.trash.push_back(d);
    Session s(w);
    // With no section in the workspace there is nowhere to put the page. The call fails and the
    // page stays in the bin.
    EXPECT_EQ(message(s.restore_page("p", std::nullopt)), "Create a section before restoring.");
    EXPECT_EQ(s.workspace(), w);
}

TEST(SessionPages, CollapsingHidesTheSelectionAndMovesIt) {
    auto w = collapsed_b();
    w.settings.selected_page_id = "c";
    Session s(w);
    // b is already collapsed, yet this is not a no-op: the selected page c is hidden beneath it,
    // so the selection moves up to b and one step is committed under the usual label.
    ASSERT_TRUE(s.set_page_collapsed("b", true));
    EXPECT_EQ(s.workspace().settings.selected_page_id, "b");
    ASSERT_EQ(s.undo_entries().size(), 1u);
    EXPECT_EQ(s.undo_entries().back().label, "Collapse subpages");
    // Collapsing a hides b as well, which moves the selection up again. b keeps its own collapsed
    // state.
    ASSERT_TRUE(s.set_page_collapsed("a", true));
    EXPECT_EQ(s.workspace().settings.selected_page_id, "a");
    EXPECT_EQ(outline_of(s, "s1"), "a:0+ b:1+ c:2 d:1 e:0");
}

// ---------------------------------------------------------------------------------
// Outline moves

struct MoveCase {
    const char* name;
    // The starting outline as id and level pairs in page order. Levels may be irregular on
    // purpose, as in the case that starts with a page at level 2.
    std::vector<std::pair<std::string, int>> pages;
    std::function<Result<bool>(Session&)> op;
    // False stands for a refused move, which must come back as a value and not as an error.
    bool expected;
    std::string outline;
};

class SessionOutlineMoves : public ::testing::TestWithParam<MoveCase> {};

// Runs a move on a one-section workspace and compares the whole outline, so a subpage left behind
// by its parent would be noticed. A refused move must also leave the undo list empty.
TEST_P(SessionOutlineMoves, MoveWholeGroups) {
    const auto& c = GetParam();
    std::vector<model::NotePage> pages;
    for (const auto& [id, level] : c.pages) pages.push_back(page(id, level));
    model::Workspace w;
    w.notebooks.push_back(notebook("n", {section("s", std::move(pages))}));
    Session s(w);
    auto r = c.op(s);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, c.expected);
    EXPECT_EQ(outline_of(s, "s"), c.outline);
    EXPECT_EQ(s.undo_entries().size(), c.expected ? 1u : 0u);
}

using P = std::vector<std::pair<std::string, int>>;

// A page moves with its subpages, and a move that would take one of them past level 2 is refused.
// Promoting x out of p, x, x1, y, z, w puts it after z, since y and z would otherwise become its
// subpages. Sibling moves use only the sign of the direction, so 7 still moves one place, and they
// stay under the same parent. Before and After take the level of the target, Inside one more: d
// with d1 cannot go inside b at level 1, as d1 would reach 3, but after b they become 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionOutlineMoves,
    ::testing::Values(
        MoveCase{"IndentUnderSiblingWithSubpages", P{{"a", 0}, {"b", 1}, {"c", 0}, {"d", 1}},
                 [](Session& s) { return s.indent_page("c"); }, true, "a:0 b:1 c:1 d:2"},
        MoveCase{"IndentWithLevelTwoSubpage", P{{"a", 0}, {"b", 0}, {"c", 1}, {"d", 2}},
                 [](Session& s) { return s.indent_page("b"); }, false, "a:0 b:0 c:1 d:2"},
        MoveCase{"IndentSkipsDeeperPages", P{{"a", 0}, {"x", 1}, {"y", 2}, {"b", 1}},
                 [](Session& s) { return s.indent_page("b"); }, true, "a:0 x:1 y:2 b:2"},
        MoveCase{"IndentNormalisesFirst", P{{"a", 2}, {"b", 0}},
                 [](Session& s) { return s.indent_page("b"); }, true, "a:0 b:1"},
        MoveCase{"PromoteFirstOfThreeSiblings",
                 P{{"p", 0}, {"x", 1}, {"x1", 2}, {"y", 1}, {"z", 1}, {"w", 0}},
                 [](Session& s) { return s.promote_page("x"); }, true, "p:0 y:1 z:1 x:0 x1:1 w:0"},
        MoveCase{"PromoteLastChild", P{{"p", 0}, {"x", 1}, {"y", 1}, {"y1", 2}},
                 [](Session& s) { return s.promote_page("y1"); }, true, "p:0 x:1 y:1 y1:1"},
        MoveCase{"UpOverSiblingGroup", P{{"a", 0}, {"a1", 1}, {"b", 0}, {"b1", 1}},
                 [](Session& s) { return s.move_page_sibling("b", -1); }, true, "b:0 b1:1 a:0 a1:1"},
        MoveCase{"DownPastSiblingSubpages", P{{"a", 0}, {"a1", 1}, {"b", 0}, {"b1", 1}, {"b2", 2}, {"c", 0}},
                 [](Session& s) { return s.move_page_sibling("a", 1); }, true, "b:0 b1:1 b2:2 a:0 a1:1 c:0"},
        MoveCase{"DownTakesAnyPositiveDirection", P{{"a", 0}, {"b", 0}},
                 [](Session& s) { return s.move_page_sibling("a", 7); }, true, "b:0 a:0"},
        MoveCase{"UpNotPastParent", P{{"p", 0}, {"x", 1}},
                 [](Session& s) { return s.move_page_sibling("x", -1); }, false, "p:0 x:1"},
        MoveCase{"DownNotIntoAnotherParent", P{{"p", 0}, {"x", 1}, {"q", 0}, {"y", 1}},
                 [](Session& s) { return s.move_page_sibling("x", 1); }, false, "p:0 x:1 q:0 y:1"},
        MoveCase{"DropInsideOwnParent", P{{"p", 0}, {"x", 1}, {"y", 1}, {"z", 0}},
                 [](Session& s) { return s.move_page_relative({"x", "p", Placement::Inside}); }, true,
                 "p:0 y:1 x:1 z:0"},
        MoveCase{"DropAfterPreviousSiblingStays", P{{"a", 0}, {"b", 0}},
                 [](Session& s) { return s.move_page_relative({"b", "a", Placement::After}); }, false, "a:0 b:0"},
        MoveCase{"DropBeforeTheNextPageStays", P{{"a", 0}, {"a1", 1}, {"b", 0}},
                 [](Session& s) { return s.move_page_relative({"a", "b", Placement::Before}); }, false, "a:0 a1:1 b:0"},
        MoveCase{"DropBeforeTakesTargetLevel", P{{"a", 0}, {"a1", 1}, {"b", 0}, {"b1", 1}},
                 [](Session& s) { return s.move_page_relative({"b", "a1", Placement::Before}); }, true,
                 "a:0 b:1 b1:2 a1:1"},
        MoveCase{"DropAfterGroupOfTarget", P{{"a", 0}, {"b", 0}, {"c", 0}, {"c1", 1}, {"d", 0}},
                 [](Session& s) { return s.move_page_relative({"a", "c", Placement::After}); }, true,
                 "b:0 c:0 c1:1 a:0 d:0"},
        MoveCase{"DropInsideLevelTwoRefused", P{{"a", 0}, {"b", 1}, {"c", 2}, {"d", 0}},
                 [](Session& s) { return s.move_page_relative({"d", "c", Placement::Inside}); }, false,
                 "a:0 b:1 c:2 d:0"},
        MoveCase{"DropWithSubpageInsideLevelOneRefused", P{{"a", 0}, {"b", 1}, {"d", 0}, {"d1", 1}},
                 [](Session& s) { return s.move_page_relative({"d", "b", Placement::Inside}); }, false,
                 "a:0 b:1 d:0 d1:1"},
        MoveCase{"DropWithSubpageAfterLevelOne", P{{"a", 0}, {"b", 1}, {"d", 0}, {"d1", 1}},
                 [](Session& s) { return s.move_page_relative({"d", "b", Placement::After}); }, true,
                 "a:0 b:1 d:1 d1:2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stands apart from the table because its id and level pairs cannot describe a collapsed page. a
// must lose its collapsed state, or b would vanish from view on becoming its subpage. With nothing
// selected before, nothing is selected afterwards.
TEST(SessionOutlineMoves, IndentExpandsTheNewParent) {
    model::Workspace w;
    auto a = page("a");
    a.is_collapsed = true;
    w.notebooks.push_back(notebook("n", {section("s", {a, page("a1", 1), page("b")})}));
    Session s(w);
    EXPECT_EQ(s.indent_page("b"), Result<bool>(true));
    EXPECT_EQ(outline_of(s, "s"), "a:0 a1:1 b:1");
    EXPECT_EQ(s.workspace().settings.selected_page_id, std::nullopt);
}

struct MoveToSectionCase {
    const char* name;
    std::string page;
    std::string section;
    // Position in the target section's page list, counted without the moved group when the page
    // stays in its own section.
    std::size_t index;
    // The outlines of sections s and t after the move. In cases that stay within s, the second one
    // is simply the unchanged t.
    std::string source;
    std::string target;
};

class SessionMoveToSection : public ::testing::TestWithParam<MoveToSectionCase> {};

TEST_P(SessionMoveToSection, InsertsTheGroupAtLevelZero) {
    const auto& c = GetParam();
    model::Workspace w;
    w.notebooks.push_back(notebook("n", {section("s", {page("a"), page("a1", 1), page("a2", 2), page("b"), page("c")}),
                                         section("t", {page("x"), page("x1", 1), page("x2", 2), page("y")})}));
    w.settings.selected_page_id = "b";
    Session s(w);
    // The index is adjusted so that no group is split. Index 2 in x, x1, x2, y falls inside the
    // group of x, so b goes after x2.
    ASSERT_TRUE(s.move_page(c.page, c.section, c.index));
    EXPECT_EQ(outline_of(s, "s"), c.source);
    EXPECT_EQ(outline_of(s, "t"), c.target);
    // b stays selected even in the case that moves b itself: move_page leaves the selection alone,
    // unlike the drop tested further down.
    EXPECT_EQ(s.workspace().settings.selected_page_id, "b");
}

// The moved page arrives at level 0 and its subpages shift by the same amount, so a1 and a2 go
// from 1 and 2 to 0 and 1. Within s, index 1 is counted in the remaining list b, c, which puts the
// group of a between them. An index beyond the end, such as 99, means append.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionMoveToSection,
    ::testing::Values(
        MoveToSectionCase{"IndexPastTheEndAppends", "a", "t", 99, "b:0 c:0", "x:0 x1:1 x2:2 y:0 a:0 a1:1 a2:2"},
        MoveToSectionCase{"InsideAGroupGoesAfterIt", "b", "t", 2, "a:0 a1:1 a2:2 c:0", "x:0 x1:1 x2:2 b:0 y:0"},
        MoveToSectionCase{"SubpageArrivesAtLevelZero", "a1", "t", 0, "a:0 b:0 c:0", "a1:0 a2:1 x:0 x1:1 x2:2 y:0"},
        MoveToSectionCase{"BeforeAGroup", "c", "t", 0, "a:0 a1:1 a2:2 b:0", "c:0 x:0 x1:1 x2:2 y:0"},
        MoveToSectionCase{"WithinItsSectionCountsWithoutTheGroup", "a", "s", 1, "b:0 a:0 a1:1 a2:2 c:0",
                          "x:0 x1:1 x2:2 y:0"},
        MoveToSectionCase{"WithinItsSectionToTheEnd", "a", "s", 2, "b:0 c:0 a:0 a1:1 a2:2", "x:0 x1:1 x2:2 y:0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionDrops, PlanDescribesTheDrop) {
    model::Workspace w;
    w.notebooks.push_back(notebook("n", {section("s", {page("a"), page("a1", 1), page("b")})}));
    // The empty section u comes first, so the target section has index 1 and cannot be confused
    // with a default of 0.
    w.notebooks.push_back(notebook("m", {section("u"), section("t", {page("x"), page("x1", 1), page("y")})}));
    Session s(w);
    auto plan = s.plan_move({"a", "x", Placement::Inside});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->dragged.index, 0u);
    // The dragged range is half open: index 0 up to but not including 2 covers a and a1.
    EXPECT_EQ(plan->dragged.end, 2u);
    EXPECT_EQ(plan->source_notebook, 0u);
    EXPECT_EQ(plan->source_section, 0u);
    EXPECT_EQ(plan->target_notebook, 1u);
    EXPECT_EQ(plan->target_section, 1u);
    // Inside means last among the subpages of x, so after x and x1 at index 2, one level below x.
    EXPECT_EQ(plan->insert_at, 2u);
    EXPECT_EQ(plan->level, 1);
    EXPECT_FALSE(s.plan_move({"a", "x1", Placement::Inside}));  // a1 would reach level 3
    auto same = s.plan_move({"a", "b", Placement::After});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->insert_at, 1u);  // counted without the dragged group
    // A page cannot be dropped onto its own subpage, because the target would travel with the
    // dragged group.
    EXPECT_FALSE(s.plan_move({"a", "a1", Placement::After}));
    EXPECT_FALSE(s.plan_move({"a", "zz", Placement::After}));
    // Planning only describes a drop. It commits nothing, however often it is called.
    EXPECT_TRUE(s.undo_entries().empty());
}

TEST(SessionDrops, DropInsideCollapsedPageExpandsItAndSelectsTheDraggedPage) {
    model::Workspace w;
    auto x = page("x");
    x.is_collapsed = true;
    w.notebooks.push_back(notebook("n", {section("s", {page("a"), page("a1", 1), page("b")})}));
    w.notebooks.push_back(notebook("m", {section("t", {x, page("x1", 1), page("y")})}));
    w.settings.selected_page_id = "b";
    Session s(w);
    EXPECT_EQ(s.move_page_relative({"a", "x", Placement::Inside}), Result<bool>(true));
    EXPECT_EQ(outline_of(s, "s"), "b:0");
    // The group goes after x1, the last subpage of x, with a at 1 and a1 at 2. x has lost its
    // collapsed state, so the dropped pages are visible.
    EXPECT_EQ(outline_of(s, "t"), "x:0 x1:1 a:1 a1:2 y:0");
    // The selection moves from b to the dragged page, although b itself was not affected by the
    // drop.
    EXPECT_EQ(s.workspace().settings.selected_page_id, "a");
}

TEST(SessionDrops, DropNormalisesTheTargetSection) {
    model::Workspace w;
    // x:2 y:2 is first read as x:0 y:1, and only then does a take the level of y. Using the stored
    // level instead would put a at 2.
    w.notebooks.push_back(notebook("n", {section("s", {page("a")}), section("t", {page("x", 2), page("y", 2)})}));
    Session s(w);
    EXPECT_EQ(s.move_page_relative({"a", "y", Placement::After}), Result<bool>(true));
    EXPECT_EQ(outline_of(s, "t"), "x:0 y:1 a:1");
}

// ---------------------------------------------------------------------------------
// Sharing: structural changes copy page handles, and clone only the pages they change

std::map<std::string, model::PageRef> pages_by_id(const model::Workspace& w) {
    // Collects the page handles by id. Copying a handle does not clone its page, so these maps can
    // later tell whether two workspaces share a page. The trash is included so that pages which
    // move there can still be compared.
    std::map<std::string, model::PageRef> out;
    for (const auto& n : w.notebooks)
        for (const auto& sec : n.sections)
            for (const auto& p : sec.pages) out.emplace(p->id, p);
    for (const auto& d : w.trash) out.emplace(d.page->id, d.page);
    return out;
}

// The set names the existing pages that the operation has to rewrite. For the others, the history
// and the current workspace must hold the same page object.
struct SharingCase {
    const char* name;
    Op op;
    std::set<std::string> changed;
};

class SessionSharing : public ::testing::TestWithParam<SharingCase> {};

TEST_P(SessionSharing, UntouchedPagesStayShared) {
    const auto& c = GetParam();
    Session s(standard());
    ASSERT_EQ(message(c.op(s)), "<ok>");
    ASSERT_EQ(s.undo_entries().size(), 1u);
    // The undo entry holds the workspace from before the operation, so its handles are the ones to
    // compare with.
    const auto before = pages_by_id(std::get<model::Workspace>(s.undo_entries().back().state));
    for (const auto& [id, page] : pages_by_id(s.workspace())) {
        const auto it = before.find(id);
        if (it == before.end()) continue;  // a new page
        // Checks both directions: an untouched page must still be shared, and a changed one must
        // have been cloned. Writing to a shared page in place would alter the undo state too.
        EXPECT_EQ(page.same(it->second), !c.changed.contains(id)) << id;
    }
}

// A clone is expected only where a page's own data changes. Moving e to s4 keeps its level 0 and
// so its handle, while b and c drop from 1 and 2 to 0 and 1 and are cloned. Deleting a lifts b, c
// and d, but a itself reaches the bin unchanged and stays shared.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionSharing,
    ::testing::Values(SharingCase{"RenameSection", [](Session& s) { return s.rename_section("s1", "X"); }, {}},
                      SharingCase{"MoveSection", [](Session& s) { return s.move_section("s1", "n2", std::nullopt); }, {}},
                      SharingCase{"DeleteNotebook", [](Session& s) { return ignore_value(s.delete_notebook("n1")); }, {}},
                      SharingCase{"AppendPage", [](Session& s) { return ignore_value(s.append_page("s1", "x", true)); }, {}},
                      SharingCase{"DeletePageWithSubpages", [](Session& s) { return ignore_value(s.delete_page("a")); }, {"b", "c", "d"}},
                      SharingCase{"DeleteLeafPage", [](Session& s) { return ignore_value(s.delete_page("e")); }, {}},
                      SharingCase{"MovePage", [](Session& s) { return s.move_page("e", "s4", 1); }, {}},
                      SharingCase{"MovePageGroup", [](Session& s) { return s.move_page("b", "s4", 1); }, {"b", "c"}},
                      SharingCase{"Indent", [](Session& s) { return moved(s.indent_page("d")); }, {"d"}},
                      SharingCase{"Collapse", [](Session& s) { return s.set_page_collapsed("a", true); }, {"a"}},
                      SharingCase{"Restore", [](Session& s) { return s.restore_page("t1", std::nullopt); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pimo
