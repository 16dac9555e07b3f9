/*
 * Tests a Session's history, then its look-ups, selection, view settings, title cleaning and
 * weights. An edit or record() puts the former state on the undo list and empties redo; undo() and
 * redo() exchange the kept state with the live one and pass the entry, with its weight, to the
 * other list. Entries are trimmed from the oldest by number and by total weight, and the total
 * counts the undo list alone. Tests call take_changes() once their set-up is done, because the
 * session gathers its reported changes until they are taken.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/session.h"
#include "tests/core/session_support.h"

namespace pimo {
namespace {

using namespace testing;
using session::Entry;
using session::State;

// Has 64 bits so that products such as 100 * MiB have the same type as an entry's weight.
constexpr std::uint64_t MiB = 1024 * 1024;

// The weight is whatever the caller says and need not fit the small page inside, so the limits can
// be tested without building pages of many megabytes.
Entry page_entry(std::string label, std::uint64_t weight, std::string page_id = "a") {
    return Entry{State(model::PageRef(page(std::move(page_id)))), std::move(label), weight, false, false};
}

// Lists the labels from the oldest entry to the newest, since new entries go to the back.
std::vector<std::string> labels(const std::deque<Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.label);
    return out;
}

// Makes an ordinary edit with an entry of its own, as opposed to edit_title_recording(), where the
// caller chooses how it is recorded.
Result<void> edit_title(Session& s, std::string_view id, std::string title) {
    return s.edit_page(id, "Edit text", false, [&](model::NotePage& p) -> Result<void> {
        p.title = title;
        return {};
    });
}

TEST(SessionHistory, NewSessionHasNoHistory) {
    const auto w = standard();
    Session s(w);
    EXPECT_EQ(s.workspace(), w);
    EXPECT_TRUE(s.undo_entries().empty());
    EXPECT_TRUE(s.redo_entries().empty());
    EXPECT_TRUE(s.changes().empty());
    EXPECT_EQ(s.weight(), 0u);
}

// The undo first moves the edit to the redo list, so there is something for record() to clear. It
// also takes the edit's weight out of the total, which is why exactly 1000 is left.
TEST(SessionHistory, RecordAddsWeightAndEmptiesRedo) {
    Session s(standard());
    ASSERT_TRUE(edit_title(s, "a", "One"));
    ASSERT_TRUE(s.undo());
    ASSERT_EQ(s.redo_entries().size(), 1u);
    s.record(page_entry("Manual", 1000));
    EXPECT_TRUE(s.redo_entries().empty());
    EXPECT_EQ(s.weight(), 1000u);
    EXPECT_EQ(labels(s.undo_entries()), std::vector<std::string>{"Manual"});
}

// A hundred entries of weight 10 make 1000. The next one pushes out "step 0" and its 10, so the
// count and the total both stay as they were.
TEST(SessionHistory, KeepsAtMostOneHundredEntries) {
    Session s(standard());
    for (int i = 0; i < 100; ++i) s.record(page_entry("step " + std::to_string(i), 10));
    EXPECT_EQ(s.undo_entries().size(), 100u);
    EXPECT_EQ(s.weight(), 1000u);
    s.record(page_entry("step 100", 10));
    ASSERT_EQ(s.undo_entries().size(), 100u);
    EXPECT_EQ(s.undo_entries().front().label, "step 1");
    EXPECT_EQ(s.undo_entries().back().label, "step 100");
    EXPECT_EQ(s.weight(), 1000u);
}

struct WeightCase {
    const char* name;
    // Recorded in this order under the labels "e0", "e1" and so on.
    std::vector<std::uint64_t> weights;
    // The labels left over, oldest first.
    std::vector<std::string> kept;
    std::uint64_t total;
};

class SessionWeightLimit : public ::testing::TestWithParam<WeightCase> {};

// Records all the weights of a case in turn, so trimming happens after each entry and not once at
// the end.
TEST_P(SessionWeightLimit, TrimsOldestUntilWithinLimit) {
    Session s(standard());
    const auto& c = GetParam();
    for (std::size_t i = 0; i < c.weights.size(); ++i) s.record(page_entry("e" + std::to_string(i), c.weights[i]));
    EXPECT_EQ(labels(s.undo_entries()), c.kept);
    EXPECT_EQ(s.weight(), c.total);
}

// The limit is 64 MiB and may be reached exactly; one byte more costs the oldest entry. The newest
// entry stays even when it alone weighs 100 MiB, until another arrives. In the last case the total
// of 120 MiB falls to 100, 80 and then 60 as the three entries of 20 MiB go, since 80 is still too
// much.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionWeightLimit,
    ::testing::Values(
        WeightCase{"ExactlyAtLimitKeepsAll", {32 * MiB, 32 * MiB}, {"e0", "e1"}, 64 * MiB},
        WeightCase{"OneByteOverDropsOldest", {32 * MiB, 32 * MiB, 1}, {"e1", "e2"}, 32 * MiB + 1},
        WeightCase{"HeavyNewestAloneStays", {10, 10, 100 * MiB}, {"e2"}, 100 * MiB},
        WeightCase{"HeavyOldestGoesWhenAnotherArrives", {100 * MiB, 5}, {"e1"}, 5},
        WeightCase{"DropsAsManyAsNeeded", {20 * MiB, 20 * MiB, 20 * MiB, 60 * MiB}, {"e3"}, 60 * MiB}),
    [](const auto& info) { return std::string(info.param.name); });

// With nothing to undo or redo the calls succeed quietly: no error, no reported change and no new
// revision.
TEST(SessionHistory, UndoAndRedoOnEmptyStacksDoNothing) {
    Session s(standard());
    const auto before = s.workspace();
    EXPECT_TRUE(s.undo());
    EXPECT_TRUE(s.redo());
    EXPECT_EQ(s.workspace(), before);
    EXPECT_TRUE(s.changes().empty());
}

TEST(SessionHistory, UndoAndRedoOfPageEditReportThePage) {
    Session s(standard());
    ASSERT_TRUE(edit_title(s, "b", "Changed"));
    // Kept to show that redo brings back the edited page as it was, and not just its title.
    const auto edited = s.workspace();
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.page("b")->title, "Page b");
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.page("b")->title, "Changed");
    const std::vector<Change> expected{{"Edit text", "b", false, false},
                                       {"Undo Edit text", "b", false, false},
                                       {"Redo Edit text", "b", false, false}};
    EXPECT_EQ(s.changes(), expected);
    // Compares the notebooks only, because the undo and the redo have each raised the revision
    // since.
    EXPECT_EQ(s.workspace().notebooks, edited.notebooks);
}

// A structural step concerns the whole workspace, so its changes name no page and have the
// structure flag set in all three directions.
TEST(SessionHistory, UndoOfStructuralChangeReportsStructureAndNoPage) {
    Session s(standard());
    ASSERT_TRUE(s.rename_section("s1", "Plans"));
    ASSERT_TRUE(s.undo());
    ASSERT_TRUE(s.redo());
    const std::vector<Change> expected{{"Rename section", std::nullopt, true, false},
                                       {"Undo Rename section", std::nullopt, true, false},
                                       {"Redo Rename section", std::nullopt, true, false}};
    EXPECT_EQ(s.changes(), expected);
}

// The weight 12345 is made up, so a session that weighed the page afresh on undo or redo would
// give another number.
TEST(SessionHistory, RedoEntryCarriesTheUndoneEntrysWeight) {
    Session s(standard());
    s.record(page_entry("Manual", 12345, "b"));
    ASSERT_TRUE(s.undo());
    ASSERT_EQ(s.redo_entries().size(), 1u);
    EXPECT_EQ(s.redo_entries().back().weight, 12345u);
    // The entry has gone to the redo list, which the total does not count; the redo below brings
    // the weight back.
    EXPECT_EQ(s.weight(), 0u);
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.undo_entries().back().weight, 12345u);
    EXPECT_EQ(s.weight(), 12345u);
}

// The entry refers to a page that never existed. The failed undo must leave it where it was, with
// its weight, and must not put anything on the redo list.
TEST(SessionHistory, UndoOfMissingPageFailsAndKeepsTheEntry) {
    Session s(standard());
    s.record(page_entry("Edit text", 77, "nowhere"));
    const auto before = s.workspace();
    EXPECT_EQ(message(s.undo()), "The history page no longer exists.");
    EXPECT_EQ(s.undo_entries().size(), 1u);
    EXPECT_EQ(s.weight(), 77u);
    EXPECT_TRUE(s.redo_entries().empty());
    EXPECT_TRUE(s.changes().empty());
    EXPECT_EQ(s.workspace(), before);
}

TEST(SessionHistory, RedoOfMissingPageFailsAndKeepsTheEntry) {
    Session s(standard());
    ASSERT_TRUE(edit_title(s, "h", "Changed"));
    ASSERT_TRUE(s.undo());
    // Clears the changes of the edit and its undo, so the check for an empty list below concerns
    // only what follows.
    s.take_changes();
    // The page leaves the sections behind the history's back.
    model::Workspace without = s.workspace();
    // Removes "h", the last page of its section and the one the redo entry needs.
    without.notebooks[1].sections[0].pages.pop_back();
    // restore() swaps in a state without touching either list or reporting a change, so the redo
    // entry stays while its page disappears.
    ASSERT_TRUE(s.restore(State(std::move(without))));
    const auto before = s.workspace();
    EXPECT_EQ(message(s.redo()), "The history page no longer exists.");
    EXPECT_EQ(s.redo_entries().size(), 1u);
    EXPECT_TRUE(s.undo_entries().empty());
    EXPECT_TRUE(s.changes().empty());
    EXPECT_EQ(s.workspace(), before);
}

// Like edit_title(), but lets the test choose the way of recording and the tag.
Result<void> edit_title_recording(Session& s, std::string_view id, std::string title, session::Recording recording) {
    return s.edit_page(
        id, "Edit text", false,
        [&](model::NotePage& p) -> Result<void> {
            p.title = title;
            return {};
        },
        recording);
}

using Way = session::Recording::Way;

// An edit joining the history goes into the newest entry when that is an edit
// of the same page, which then takes both back; anything else below it, the
// edit records its own after all.
TEST(SessionHistory, AnEditJoiningGoesIntoTheNewestEditOfItsPage) {
    struct Case {
        const char* name;
        // Puts the history in the state the joining edit will meet.
        std::function<void(Session&)> make;
        // Whether the edit is expected to go into the entry that is already there.
        bool joined;
    };
    const std::vector<Case> cases{
        {"an edit of the page", [](Session& s) { ASSERT_TRUE(edit_title(s, "b", "One")); }, true},
        {"a structure change", [](Session& s) { ASSERT_TRUE(s.rename_section("s1", "Plans")); }, false},
        {"an edit of another page", [](Session& s) { ASSERT_TRUE(edit_title(s, "c", "Two")); }, false},
        {"no entry", [](Session&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(standard());
        c.make(s);
        // The title just before the joining edit. An entry of its own goes back to this, a joined
        // one goes further back.
        const std::string before = s.page("b")->title;
        const std::size_t entries = s.undo_entries().size();
        const std::int64_t revision = s.workspace().revision;
        s.take_changes();
        // The number is the tag, which an entry recorded for this edit must carry.
        ASSERT_TRUE(edit_title_recording(s, "b", "Typed", {Way::Join, 7}));
        EXPECT_EQ(s.workspace().revision, revision + 1);
        EXPECT_EQ(s.changes().size(), 1u);
        // Joining leaves the number of entries alone; otherwise the edit adds one.
        EXPECT_EQ(s.undo_entries().size(), c.joined ? entries : entries + 1);
        if (!c.joined) {
            EXPECT_EQ(s.undo_entries().back().tag, 7u);
        }
        // Adds up the weights afresh, to check the running total the session keeps.
        std::uint64_t weight = 0;
        for (const auto& e : s.undo_entries()) weight += e.weight;
        EXPECT_EQ(s.weight(), weight);
        ASSERT_TRUE(s.undo());
        // In the first case the title goes from "Page b" to "One" to "Typed", and a single undo
        // returns to "Page b". In the others it stops at the title from before the edit.
        EXPECT_EQ(s.page("b")->title, c.joined ? "Page b" : before);
    }
}

// A step of typing stored by two commits is one entry; at a full history the
// second commit takes no older entry with it.
TEST(SessionHistory, AStepOverTwoCommitsAtAFullHistoryKeeps100Entries) {
    // The history holds 99 edits of "a" and one of "b", so it is exactly full. Adding an entry for
    // the second commit before merging it would drop the oldest.
    Session s(standard());
    for (int i = 0; i < 99; ++i) ASSERT_TRUE(edit_title(s, "a", "a" + std::to_string(i)));
    ASSERT_TRUE(edit_title(s, "b", "One"));
    ASSERT_EQ(s.undo_entries().size(), 100u);
    const std::uint64_t weight = s.weight();
    ASSERT_TRUE(edit_title_recording(s, "b", "One two", {Way::Join, 0}));
    EXPECT_EQ(s.undo_entries().size(), 100u);
    // Unchanged, since the joined entry still keeps the same former page and not the longer text.
    EXPECT_EQ(s.weight(), weight);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.page("b")->title, "Page b");
    ASSERT_TRUE(s.undo());
    // The second undo takes back the last of the 99 edits, from "a98" to "a97".
    EXPECT_EQ(s.page("a")->title, "a97");
}

// The tags go with their entries: each entry keeps the tag it was recorded
// with, the entry undo or redo leaves keeps the tag the caller names, and
// trimming drops the oldest tags with their entries.
TEST(SessionHistory, TagsTravelWithTheirEntries) {
    Session s(standard());
    // Two edits more than the limit, so the entries tagged 1 and 2 are trimmed and 3 to 102 are
    // left.
    for (std::uint64_t i = 1; i <= 102; ++i)
        ASSERT_TRUE(edit_title_recording(s, "b", "t" + std::to_string(i), {Way::Entry, i}));
    ASSERT_EQ(s.undo_entries().size(), 100u);
    EXPECT_EQ(s.undo_entries().front().tag, 3u);
    EXPECT_EQ(s.undo_entries().back().tag, 102u);
    // The number is the tag for the entry that the undo leaves on the redo list. The undone
    // entry's own tag, 102, goes with it.
    ASSERT_TRUE(s.undo(500));
    EXPECT_EQ(s.page("b")->title, "t101");
    EXPECT_EQ(s.redo_entries().back().tag, 500u);
    EXPECT_EQ(s.undo_entries().back().tag, 101u);
    // In the same way the redo tags the entry it puts back on the undo list, in place of the
    // earlier 500.
    ASSERT_TRUE(s.redo(600));
    EXPECT_EQ(s.page("b")->title, "t102");
    EXPECT_EQ(s.undo_entries().back().tag, 600u);
    EXPECT_TRUE(s.redo_entries().empty());
}

// A step back inside the newest entry records nothing: that entry still takes
// the page back to what it keeps, and a redo brings the page forward again
// without an entry of its own. With no entry, nothing takes the step back.
TEST(SessionHistory, AStepBackRecordsNoEntryAndItsRedoNone) {
    // Runs the same steps twice, with and without an entry on the undo list for the steps back to
    // lie in.
    for (const bool below : {true, false}) {
        SCOPED_TRACE(below ? "an entry below" : "no entry");
        Session s(standard());
        ASSERT_TRUE(edit_title_recording(s, "b", "One two three", {Way::Entry, 1}));
        // A merge leaves the page with no history.
        if (!below) {
            // Merging in the session's own workspace keeps the text of the page and forgets the
            // entry made above.
            ASSERT_TRUE(s.merge_in(s.workspace()));
        }
        const std::size_t entries = below ? 1u : 0u;
        const std::int64_t revision = s.workspace().revision;
        s.take_changes();
        // Goes from "One two three" to "One two" and then to "One". Each step puts the longer text
        // it leaves on the redo list, while the undo list keeps its length.
        ASSERT_TRUE(edit_title_recording(s, "b", "One two", {Way::StepBack, 3}));
        ASSERT_TRUE(edit_title_recording(s, "b", "One", {Way::StepBack, 2}));
        // A step back is still a commit: each raises the revision and reports a change, though it
        // adds no undo entry.
        EXPECT_EQ(s.workspace().revision, revision + 2);
        EXPECT_EQ(s.changes().size(), 2u);
        EXPECT_EQ(s.undo_entries().size(), entries);
        ASSERT_EQ(s.redo_entries().size(), 2u);
        EXPECT_EQ(s.redo_entries().back().tag, 2u);
        // Marks the entry as belonging to the step below, so that redoing it does not create an
        // undo entry.
        EXPECT_TRUE(s.redo_entries().back().joined);
        // The first redo returns to "One two", the text left by the second step back; the next one
        // returns to the full text.
        ASSERT_TRUE(s.redo());
        EXPECT_EQ(s.page("b")->title, "One two");
        EXPECT_EQ(s.undo_entries().size(), entries);
        ASSERT_TRUE(s.redo());
        EXPECT_EQ(s.page("b")->title, "One two three");
        EXPECT_EQ(s.undo_entries().size(), entries);
        // Counts the weights again: neither the steps back nor their redos may shift the total.
        std::uint64_t weight = 0;
        for (const auto& e : s.undo_entries()) weight += e.weight;
        EXPECT_EQ(s.weight(), weight);
        // Back into the entry below and out again: the redo brings the page whole.
        ASSERT_TRUE(s.undo());
        // With an entry below, one undo goes all the way to "Page b". Without one, undo has
        // nothing to do and the text stays.
        EXPECT_EQ(s.page("b")->title, below ? "Page b" : "One two three");
        ASSERT_TRUE(s.redo());
        EXPECT_EQ(s.page("b")->title, "One two three");
    }
}

// The states kept for undo carry older revisions, 40 and 41 here, but the live number must never
// go back. The two undos therefore lead to 43 and 44.
TEST(SessionHistory, RevisionRisesOnEveryCommitUndoAndRedo) {
    auto w = standard();
    w.revision = 40;
    Session s(w);
    ASSERT_TRUE(edit_title(s, "a", "x"));
    EXPECT_EQ(s.workspace().revision, 41);
    ASSERT_TRUE(s.rename_section("s1", "Plans"));
    EXPECT_EQ(s.workspace().revision, 42);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.workspace().revision, 43);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.workspace().revision, 44);
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.workspace().revision, 45);
}

// The entry holds the whole workspace from before the rename, settings included. Undo must take
// back the title but not the view settings chosen since.
TEST(SessionHistory, StructuralUndoKeepsViewSettingsAndAnExistingSelection) {
    Session s(standard());
    ASSERT_TRUE(s.rename_section("s1", "Plans"));
    model::WorkspaceSettings view = s.workspace().settings;
    view.dark_mode = true;
    view.theme = "forest";
    view.horizontal_tabs = true;
    view.ribbon_collapsed = true;
    view.zoom = 1.5f;
    // Setting the view and selecting a page add no entry, so the undo below meets the rename.
    ASSERT_TRUE(s.set_view(view));
    ASSERT_TRUE(s.select_page("g"));
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.section("s1")->title, "Section s1");
    EXPECT_TRUE(s.workspace().settings.dark_mode);
    EXPECT_EQ(s.workspace().settings.theme, "forest");
    EXPECT_TRUE(s.workspace().settings.horizontal_tabs);
    EXPECT_TRUE(s.workspace().settings.ribbon_collapsed);
    EXPECT_EQ(s.workspace().settings.zoom, 1.5f);
    // Page "g" exists in the restored state too, so the live selection wins over the stored one.
    EXPECT_EQ(s.workspace().settings.selected_page_id, "g");
}

// The other side of the selection rule: the append selects its new page, which the undo removes,
// so the selection falls back to "b" from the restored state.
TEST(SessionHistory, StructuralUndoKeepsTheStateSelectionWhenLivePageIsGone) {
    Session s(standard());
    ASSERT_TRUE(s.select_page("b"));
    auto added = s.append_page("s4", "New", true);
    ASSERT_TRUE(added);
    EXPECT_EQ(s.workspace().settings.selected_page_id, *added);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.workspace().settings.selected_page_id, "b");
    EXPECT_EQ(s.page(*added), nullptr);
}

// Unlike restoring a saved version, putting back a page state replaces everything, level and
// version list included.
TEST(SessionHistory, RestoreOfPageStateReplacesThePageWhole) {
    Session s(standard());
    auto old = page("c", 2);
    old.title = "Old";
    old.versions.push_back(model::PageVersion{});
    const auto before_revision = s.workspace().revision;
    auto replaced = s.restore(State(model::PageRef(old)));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(*s.page("c"), old);
    // What comes back is the state that was replaced, which is what the opposite entry needs.
    EXPECT_EQ(std::get<model::PageRef>(*replaced)->title, "Page c");
    EXPECT_EQ(s.workspace().revision, before_revision + 1);
}

// A failed restore must not use up the state it was given.
TEST(SessionHistory, RestoreOfUnknownPageLeavesTheState) {
    Session s(standard());
    State state(model::PageRef(page("t1")));  // only in the recycle bin
    EXPECT_EQ(message(s.restore(std::move(state))), "The history page no longer exists.");
    // Looks at the state after std::move on purpose: the move only offers the value, and a refused
    // restore has to leave it whole.
    ASSERT_TRUE(std::holds_alternative<model::PageRef>(state));
    EXPECT_EQ(std::get<model::PageRef>(state)->id, "t1");
}

// An import takes the notebooks and the selection from the new document, while dark mode, zoom and
// the revision count carry on from the live session.
TEST(SessionHistory, ReplaceIsOneUndoableFullStep) {
    Session s(standard());
    model::WorkspaceSettings view = s.workspace().settings;
    view.dark_mode = true;
    view.zoom = 2.0f;
    ASSERT_TRUE(s.set_view(view));
    model::Workspace imported;
    // Far from the live revision, so taking it over would show; the session must simply count one
    // further.
    imported.revision = 900;
    imported.notebooks.push_back(notebook("x1", {section("xs", {page("xp")})}));
    imported.settings.selected_page_id = "xp";
    // Differs from the live zoom of 2.0, which is the one that has to stay.
    imported.settings.zoom = 0.5f;
    const auto before = s.workspace();
    ASSERT_TRUE(s.replace(imported));
    EXPECT_EQ(s.workspace().notebooks, imported.notebooks);
    EXPECT_EQ(s.workspace().settings.selected_page_id, "xp");
    EXPECT_TRUE(s.workspace().settings.dark_mode);
    EXPECT_EQ(s.workspace().settings.zoom, 2.0f);
    EXPECT_EQ(s.workspace().revision, before.revision + 1);
    ASSERT_EQ(s.undo_entries().size(), 1u);
    EXPECT_TRUE(s.undo_entries().back().full);
    // The entry keeps the whole replaced workspace and weighs as much.
    EXPECT_EQ(s.undo_entries().back().weight, session::workspace_weight(before));
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.workspace().notebooks, before.notebooks);
    const std::vector<Change> expected{{"Import notebook", std::nullopt, true, true},
                                       {"Undo Import notebook", std::nullopt, true, true}};
    EXPECT_EQ(s.changes(), expected);
}

// The revision and the view settings are no content, so a document that differs only in these
// counts as the same one.
TEST(SessionHistory, ReplaceWithTheSameDocumentRecordsNothing) {
    Session s(standard());
    auto same = s.workspace();
    same.revision = 7;
    same.settings.dark_mode = !s.workspace().settings.dark_mode;
    ASSERT_TRUE(s.replace(same));
    EXPECT_TRUE(s.undo_entries().empty());
    EXPECT_TRUE(s.changes().empty());
}

TEST(SessionHistory, MergeInForgetsTheHistory) {
    auto w = standard();
    w.revision = 10;
    Session s(w);
    ASSERT_TRUE(s.rename_section("s1", "Plans"));
    // Two renames and one undo leave an entry on each list, so the merge has both to clear.
    ASSERT_TRUE(s.rename_section("s1", "Later"));
    ASSERT_TRUE(s.undo());
    s.take_changes();
    auto merged = standard();
    merged.revision = 30;
    merged.settings.dark_mode = true;
    ASSERT_TRUE(s.merge_in(merged));
    // The live revision stands at 13 after two renames and an undo. The result is one above the
    // higher number, 30, from the merged workspace.
    EXPECT_EQ(s.workspace().revision, 31);
    // A merge takes over the view settings of the merged workspace, whereas an import keeps the
    // live ones.
    EXPECT_TRUE(s.workspace().settings.dark_mode);
    EXPECT_TRUE(s.undo_entries().empty());
    EXPECT_TRUE(s.redo_entries().empty());
    EXPECT_EQ(s.weight(), 0u);
    const std::vector<Change> expected{{"Merge changes from another Pimo", std::nullopt, true, false}};
    EXPECT_EQ(s.changes(), expected);
    const auto after = s.workspace();
    // Both calls find empty lists and leave the workspace as it is.
    EXPECT_TRUE(s.undo());
    EXPECT_TRUE(s.redo());
    EXPECT_EQ(s.workspace(), after);
}

// Import and merge both validate the new workspace before anything is replaced.
TEST(SessionHistory, InvalidImportOrMergeChangesNothing) {
    Session s(standard());
    auto bad = standard();
    bad.schema_version = 2;
    const auto before = s.workspace();
    EXPECT_EQ(message(s.replace(bad)), "Unsupported Kestrelia schema 2.");
    EXPECT_EQ(message(s.merge_in(bad)), "Unsupported Kestrelia schema 2.");
    EXPECT_EQ(s.workspace(), before);
    EXPECT_TRUE(s.changes().empty());
}

// ---------------------------------------------------------------------------------
// Look-ups and selection

TEST(SessionLookups, FindLivePagesSectionsAndGroups) {
    Session s(standard());
    ASSERT_NE(s.page("d"), nullptr);
    EXPECT_EQ(s.page("d")->level, 1);
    EXPECT_EQ(s.page("t1"), nullptr);  // the recycle bin is not searched
    EXPECT_EQ(s.page("zz"), nullptr);
    EXPECT_EQ(s.section("s4")->pages.size(), 2u);
    EXPECT_EQ(s.section("zz"), nullptr);
    // The look-up gives the group together with the notebook that holds it.
    auto g = s.group("g2");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->notebook->id, "n1");
    EXPECT_EQ(g->group->id, "g2");
    // "s1" is a section, and an id of another kind must not match.
    EXPECT_FALSE(s.group("s1"));
    EXPECT_TRUE(s.contains_page("h"));
    EXPECT_FALSE(s.contains_page("t1"));
}

// A page is looked up, moved and moved back, so the place remembered from the first look-up is
// wrong twice.
TEST(SessionLookups, FindsPagesAgainAfterTheyMove) {
    Session s(standard());
    ASSERT_EQ(s.page("g")->id, "g");
    ASSERT_TRUE(s.move_page("g", "s1", 0));
    ASSERT_NE(s.page("g"), nullptr);
    EXPECT_EQ(s.section("s1")->pages.front()->id, "g");
    // With "g" gone, "h" moves up to the front of its section. Comparing addresses shows that the
    // look-up returns the page in the section and not a copy.
    EXPECT_EQ(s.page("h"), &*s.section("s4")->pages.front());
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.page("g"), &*s.section("s4")->pages.front());
}

struct SelectionCase {
    const char* name;
    // The selection stored in the settings, which may name a page that does not exist.
    model::OptText stored;
    // Whether to remove all pages from the sections; the recycle bin keeps its own.
    bool empty_sections;
    // The page that counts as selected, or nothing when there is no live page.
    model::OptText expected;
};

class SessionSelectedPage : public ::testing::TestWithParam<SelectionCase> {};

// A stored selection that is missing, unknown or in the recycle bin is answered with the first
// live page. Both the id and the page look-up have to agree on that.
TEST_P(SessionSelectedPage, FallsBackToTheFirstPage) {
    const auto& c = GetParam();
    auto w = standard();
    if (c.empty_sections)
        for (auto& n : w.notebooks)
            for (auto& sec : n.sections) sec.pages.clear();
    w.settings.selected_page_id = c.stored;
    Session s(w);
    EXPECT_EQ(s.selected_page_id(), c.expected);
    if (c.expected)
        EXPECT_EQ(s.selected_page()->id, *c.expected);
    else
        EXPECT_EQ(s.selected_page(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionSelectedPage,
                         ::testing::Values(SelectionCase{"Stored", "d", false, "d"},
                                           SelectionCase{"None", std::nullopt, false, "a"},
                                           SelectionCase{"RecycleBinPage", "t1", false, "a"},
                                           SelectionCase{"Unknown", "zz", false, "a"},
                                           SelectionCase{"NoPages", "a", true, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// Selecting is not an edit: it raises no revision, adds no entry and reports no change. A refused
// selection leaves the previous one in place.
TEST(SessionLookups, SelectPageChangesOnlyTheSelection) {
    Session s(standard());
    const auto revision = s.workspace().revision;
    ASSERT_TRUE(s.select_page("h"));
    EXPECT_EQ(s.workspace().settings.selected_page_id, "h");
    EXPECT_EQ(message(s.select_page("t1")), "Page does not exist.");
    EXPECT_EQ(message(s.select_page("zz")), "Page does not exist.");
    EXPECT_EQ(s.workspace().settings.selected_page_id, "h");
    EXPECT_EQ(s.workspace().revision, revision);
    EXPECT_TRUE(s.undo_entries().empty());
    EXPECT_TRUE(s.changes().empty());
}

TEST(SessionLookups, ViewSettingsChangeNothingElse) {
    Session s(standard());
    ASSERT_TRUE(s.rename_section("s1", "Plans"));
    // Empties the list of the rename, so that any change left at the end would come from
    // set_view().
    s.take_changes();
    const auto before = s.workspace();
    // Starts from default settings and not from the live ones, so the comparison below shows that
    // the whole set is taken over, selection included.
    model::WorkspaceSettings view;
    view.selected_page_id = "g";
    view.dark_mode = true;
    view.theme = "forest";
    view.horizontal_tabs = true;
    view.ribbon_collapsed = true;
    view.zoom = 0.25f;
    ASSERT_TRUE(s.set_view(view));
    EXPECT_EQ(s.workspace().settings, view);
    EXPECT_EQ(s.workspace().notebooks, before.notebooks);
    EXPECT_EQ(s.workspace().revision, before.revision);
    // The one entry is the rename from the set-up.
    EXPECT_EQ(s.undo_entries().size(), 1u);
    EXPECT_TRUE(s.redo_entries().empty());
    EXPECT_TRUE(s.changes().empty());
    // Without a selection the first page is the selected one.
    view.selected_page_id.reset();
    // No selection is a valid setting and is stored as such; the first page is found when the
    // selection is asked for.
    ASSERT_TRUE(s.set_view(view));
    EXPECT_EQ(s.selected_page_id(), "a");
}

struct RefusedViewCase {
    const char* name;
    // Spoils one field of settings that are otherwise valid.
    std::function<void(model::WorkspaceSettings&)> change;
    std::string message;
};

class SessionRefusedView : public ::testing::TestWithParam<RefusedViewCase> {};

TEST_P(SessionRefusedView, LeavesTheSettingsAsTheyWere) {
    Session s(standard());
    const auto before = s.workspace().settings;
    model::WorkspaceSettings view = before;
    // An acceptable change goes along with the bad one, so settings applied in part before the
    // refusal would show.
    view.dark_mode = true;
    GetParam().change(view);
    EXPECT_EQ(message(s.set_view(view)), GetParam().message);
    EXPECT_EQ(s.workspace().settings, before);
}

// Zoom 0.2 is refused while 0.25 is accepted in the test above, so the lower limit lies in
// between. The NaN case needs its own check, as NaN makes both "too small" and "too large"
// comparisons false.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionRefusedView,
    ::testing::Values(
        RefusedViewCase{"UnknownPage", [](auto& v) { v.selected_page_id = "zz"; }, "Page does not exist."},
        RefusedViewCase{"RecycleBinPage", [](auto& v) { v.selected_page_id = "t1"; }, "Page does not exist."},
        RefusedViewCase{"ZoomTooSmall", [](auto& v) { v.zoom = 0.2f; }, "Invalid zoom."},
        RefusedViewCase{"ZoomTooLarge", [](auto& v) { v.zoom = 4.5f; }, "Invalid zoom."},
        RefusedViewCase{"ZoomNotANumber", [](auto& v) { v.zoom = std::numeric_limits<float>::quiet_NaN(); },
                        "Invalid zoom."}),
    [](const auto& info) { return std::string(info.param.name); });

// Works on a plain list of notebooks, without a session. The outline covers all five pages of the
// section, not just the one asked for.
TEST(SessionLookups, OutlineForGivesPlaceAndOutline) {
    const auto w = standard();
    auto place = Session::outline_for(w.notebooks, "d");
    ASSERT_TRUE(place);
    EXPECT_EQ(place->notebook, 0u);
    EXPECT_EQ(place->section, 0u);
    EXPECT_EQ(place->page, 3u);
    ASSERT_EQ(place->outline.size(), 5u);
    EXPECT_EQ(place->outline[3].level, 1);
    // The end is the index just past the page and those below it: 4 for the page at index 3 means
    // that it has none.
    EXPECT_EQ(place->outline[3].end, 4u);
    EXPECT_EQ(message(Session::outline_for(w.notebooks, "t1")), "Page not found.");
}

TEST(SessionLookups, ExpandPathOpensTheGroupAndItsAncestors) {
    // "low" lies in "mid" and "mid" in "top", while "other" stands apart. Opening "mid" must open
    // "top" as well, but not the child or the unrelated group.
    auto n = notebook("n", {}, {group("top"), group("mid", "top"), group("low", "mid"), group("other")});
    for (auto& g : n.section_groups) g.is_collapsed = true;
    Session::expand_path(n, "mid");
    EXPECT_FALSE(n.section_groups[0].is_collapsed);
    EXPECT_FALSE(n.section_groups[1].is_collapsed);
    EXPECT_TRUE(n.section_groups[2].is_collapsed);
    EXPECT_TRUE(n.section_groups[3].is_collapsed);
    // An unknown id and no id at all are both accepted and open nothing.
    Session::expand_path(n, "missing");
    Session::expand_path(n, std::nullopt);
    EXPECT_TRUE(n.section_groups[3].is_collapsed);
}

// ---------------------------------------------------------------------------------
// Titles and weights

struct TitleCase {
    const char* name;
    std::string input;
    std::string expected;
};

class SessionCleanTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(SessionCleanTitle, Cleans) { EXPECT_EQ(limits::clean_title(GetParam().input), GetParam().expected); }

// The unit may be several bytes long, as one emoji is, so the count is in units and not in bytes.
std::string repeat(std::string_view unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// The limit is 500 UTF-16 units, and a character beyond the basic plane counts two. After 499
// letters an emoji would make 501 and is dropped whole; after 498 it fits, and of 300 emoji 250
// stay. Trimming comes before cutting, so a space that the cut leaves at the end stays. In the
// last case "b" is a separate literal, because the hex escape would otherwise take it as another
// digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionCleanTitle,
    ::testing::Values(TitleCase{"Trims", " \t word\t \n", "word"}, TitleCase{"Empty", "", "Untitled"},
                      TitleCase{"Blank", " \t\u3000 ", "Untitled"},
                      TitleCase{"NoBreakSpaceIsWhiteSpace", "\u00a0Title\u00a0", "Title"},
                      TitleCase{"FiveHundredOne", repeat("a", 501), repeat("a", 500)},
                      TitleCase{"SixHundred", repeat("a", 600), repeat("a", 500)},
                      TitleCase{"PairWouldPassTheLimit", repeat("a", 499) + "\U0001F600", repeat("a", 499)},
                      TitleCase{"PairFits", repeat("a", 498) + "\U0001F600", repeat("a", 498) + "\U0001F600"},
                      TitleCase{"ThreeHundredAstral", repeat("\U0001F600", 300), repeat("\U0001F600", 250)},
                      TitleCase{"CutAfterSpaceKeepsIt", repeat("a", 499) + " b", repeat("a", 499) + " "},
                      TitleCase{"InnerSpacesStay", "a  b", "a  b"},
                      // A stray four-byte lead counts two units, as validation counts it.
                      TitleCase{"MalformedLeadCountsLikeValidation", repeat("a", 499) + "\xF0" + "b", repeat("a", 499)}),
    [](const auto& info) { return std::string(info.param.name); });

// Adds up one page with a bit of everything: 256 for the page, 3 for the title, 261 for the text
// note, 155 for the table, 184 for the ink and 50 for the version, 909 in all.
TEST(SessionWeights, PageWeightCountsContentBytes) {
    model::NotePage p;
    p.title = "";
    EXPECT_EQ(session::page_weight(p), 256u);
    p.title = "abc";
    auto text = block("t1");
    text.text = "hello";                // 5 bytes
    text.marks.resize(2);               // 128
    // Tags add nothing to the weight.
    text.tags = {"ignored"};
    auto table = block("t2", model::BlockKind::Table);
    table.cells = {{"ab", ""}, {"c"}};  // 2+8 + 0+8 + 1+8
    // The 1000 bytes of attached data are left out of the weight; the table counts 128 plus 8 and
    // the text for each of its three cells.
    table.data = model::Data(model::Data::Buffer(1000, 1));
    model::InkStroke stroke;
    stroke.points.resize(10);           // 64 + 120
    // A version weighs as much as its JSON text, with nothing on top.
    model::PageVersion version;
    version.json = std::string(50, 'x');
    p.blocks = {text, table};
    p.ink = {stroke};
    p.versions = {version};
    EXPECT_EQ(session::page_weight(p), 256u + 3 + (128 + 5 + 128) + (128 + 27) + 184 + 50);
}

// Notebooks, sections and groups add nothing themselves, so the weight is the sum over the pages,
// those in the recycle bin included, and an empty workspace weighs 0.
TEST(SessionWeights, WorkspaceWeightSumsSectionAndRecycleBinPages) {
    auto w = standard();
    std::uint64_t expected = 0;
    for (const auto& n : w.notebooks)
        for (const auto& sec : n.sections)
            for (const auto& p : sec.pages) expected += session::page_weight(*p);
    expected += session::page_weight(*w.trash[0].page);
    EXPECT_EQ(session::workspace_weight(w), expected);
    EXPECT_EQ(session::workspace_weight(model::Workspace{}), 0u);
}

TEST(SessionWeights, StructuralEntryWeighsTheWorkspaceBeforeTheChange) {
    Session s(standard());
    const auto before = s.workspace();
    ASSERT_TRUE(s.delete_page("e"));
    EXPECT_EQ(s.undo_entries().back().weight, session::workspace_weight(before));
    // Taken between the two steps: the second entry must weigh the workspace as the deletion left
    // it, not as it was at the start.
    const auto middle = s.workspace();
    ASSERT_TRUE(s.add_notebook("More"));
    EXPECT_EQ(s.undo_entries().back().weight, session::workspace_weight(middle));
}

}  // namespace
}  // namespace pimo
