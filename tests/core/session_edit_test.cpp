/*
 * Runs page edits, to-do ticks, note inserts and deletes, renames, saved versions and snapshot
 * restores through a Session, and checks the page, the history and the reported changes after
 * each. The tests build on with_notes(), either directly or through with_redo(), which also leaves
 * one entry to redo. A successful edit keeps the former page in an undo entry, empties redo and
 * reports a change; a refusal or an edit that changes nothing must do none of this. For those two
 * outcomes the tests take an Observed before the call and compare it with one taken afterwards, so
 * it has to be built after the set-up and before the operation.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/session.h"
#include "tests/core/session_support.h"

namespace pimo {
namespace {

using namespace testing;

// A fixed time in the past, so that a page stamped by an edit is later and an untouched page can
// be recognised.
model::Timestamp long_ago() {
    model::Timestamp t;
    t.utc_seconds = 1'600'000'000;
    return t;
}

// Builds a line tied to two notes by their ids. The caller has to route it, since its points do
// not follow the notes yet.
model::InkStroke connector(std::string id, std::string from, std::string to) {
    model::InkStroke s;
    s.id = std::move(id);
    s.tool = model::DrawingTool::Line;
    s.from_block_id = std::move(from);
    s.to_block_id = std::move(to);
    s.points = {{0, 0, 0.5f}, {1, 1, 0.5f}};
    return s;
}

// The standard workspace with page "b" holding a text note, two to-dos and a
// connector between the text and the first to-do.
model::Workspace with_notes() {
    auto w = standard();
    auto& b = w.notebooks[0].sections[0].pages[1].mut();
    auto text = block("x1");
    text.y = 100;
    auto todo = block("todo", model::BlockKind::Checklist);
    todo.y = 400;
    auto done = block("done", model::BlockKind::Checklist);
    // Starts ticked, so that unticking it is a real change and ticking it again is a no-op.
    done.checked = true;
    done.y = 700;
    b.blocks = {text, todo, done};
    b.ink = {connector("k1", "x1", "todo")};
    // An edit routes the connectors by itself. Were the page not routed here already, an empty
    // edit would commit the new path and the no-op tests would see an entry.
    connectors::route(b);
    // The no-op tests compare with this time to see that the page was not stamped.
    b.modified = long_ago();
    return w;
}

// A session with one entry to redo, so that tests see whether redo is kept.
Session with_redo() {
    Session s(with_notes());
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so needs a void
    // function.
    EXPECT_TRUE(s.rename_section("s4", "Later"));
    EXPECT_TRUE(s.undo());
    // Empties the change list, so that a test sees only the changes of its own operation.
    s.take_changes();
    return s;
}

TEST(SessionEditPage, CommitsOnePageStep) {
    Session s(with_notes());
    // A copy of the page and not the pointer, since the edit puts another page in its place and
    // the old content is compared further down.
    const model::NotePage former = *s.page("b");
    const auto revision = s.workspace().revision;
    ASSERT_TRUE(s.edit_page("b", "Move note", false, [](model::NotePage& p) -> Result<void> {
        p.blocks[0].x = 300;
        return {};
    }));
    EXPECT_EQ(s.page("b")->blocks[0].x, 300.0f);
    EXPECT_GT(s.page("b")->modified, former.modified);
    // A commit raises the revision by exactly one.
    EXPECT_EQ(s.workspace().revision, revision + 1);
    ASSERT_EQ(s.undo_entries().size(), 1u);
    const auto& entry = s.undo_entries().back();
    EXPECT_EQ(entry.label, "Move note");
    // The weight is that of the former page, the one the entry keeps, not of the edited page.
    EXPECT_EQ(entry.weight, session::page_weight(former));
    EXPECT_FALSE(entry.structure);
    EXPECT_FALSE(entry.full);
    // The state is either one page or a whole workspace; a page edit must keep just the page.
    ASSERT_TRUE(std::holds_alternative<model::PageRef>(entry.state));
    EXPECT_EQ(*std::get<model::PageRef>(entry.state), former);
    EXPECT_EQ(s.changes(), (std::vector<Change>{{"Move note", "b", false, false}}));
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(*s.page("b"), former);  // modified time included
}

// The flag given to edit_page is stored in the entry and comes back in the change that undo
// reports, together with the page id.
TEST(SessionEditPage, CarriesTheStructureFlag) {
    Session s(with_notes());
    ASSERT_TRUE(s.edit_page("b", "Favorite page", true, [](model::NotePage& p) -> Result<void> {
        p.is_favorite = true;
        return {};
    }));
    EXPECT_TRUE(s.undo_entries().back().structure);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.changes().back(), (Change{"Undo Favorite page", "b", true, false}));
}

// Pages are shared by handle between copies of a workspace, and an edit may only replace the
// handle of its own page.
TEST(SessionEditPage, ClonesOnlyTheEditedPage) {
    Session s(with_notes());
    // This copy holds the old handles, so same() can tell which pages the session replaced.
    const auto before = s.workspace();
    ASSERT_TRUE(s.set_checked("b", "todo", true));
    const auto& old_pages = before.notebooks[0].sections[0].pages;
    const auto& new_pages = s.workspace().notebooks[0].sections[0].pages;
    // Page "b" stands at index 1. It alone must have a new handle; its neighbours have to stay
    // shared.
    for (std::size_t i = 0; i < old_pages.size(); ++i) EXPECT_EQ(old_pages[i].same(new_pages[i]), i != 1) << i;
    EXPECT_TRUE(before.notebooks[1].sections[0].pages[0].same(s.workspace().notebooks[1].sections[0].pages[0]));
}

// Serves both the edits that record a step and those that record nothing. The latter leave out the
// label and the flag, which is why these have defaults.
struct EditCase {
    const char* name;
    // Runs a single operation on the session and hands back its result.
    Op op;
    std::string label = {};
    bool structure = false;
};

class SessionPageEdits : public ::testing::TestWithParam<EditCase> {};

// Each case must leave one undo entry, no redo and a single change that names page "b".
TEST_P(SessionPageEdits, RecordLabelAndFlags) {
    const auto& c = GetParam();
    Session s = with_redo();
    ASSERT_TRUE(c.op(s));
    // The entry made by with_redo() has been undone, so the undo list starts empty and this one
    // entry comes from the case.
    ASSERT_EQ(s.undo_entries().size(), 1u);
    EXPECT_EQ(s.undo_entries().back().label, c.label);
    EXPECT_EQ(s.undo_entries().back().structure, c.structure);
    EXPECT_TRUE(s.redo_entries().empty());
    EXPECT_EQ(s.changes(), (std::vector<Change>{{c.label, "b", c.structure, false}}));
}

// The cases cover both directions of a tick, and a title with spaces around it. Rename and
// snapshot restore carry the structure flag although their entries concern one page.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionPageEdits,
    ::testing::Values(
        EditCase{"Check", [](Session& s) { return s.set_checked("b", "todo", true); }, "Check to-do", false},
        EditCase{"Uncheck", [](Session& s) { return s.set_checked("b", "done", false); }, "Uncheck to-do", false},
        EditCase{"Insert", [](Session& s) { return s.add_block("b", block("new")); }, "Insert note", false},
        EditCase{"Delete", [](Session& s) { return s.delete_block("b", "done"); }, "Delete note", false},
        EditCase{"Rename", [](Session& s) { return s.rename_page("b", "  Plans "); }, "Rename page", true},
        EditCase{"SaveVersion", [](Session& s) { return s.save_version("b", "v1"); }, "Save page version", false},
        EditCase{"RestoreSnapshot",
                 [](Session& s) {
                     // The snapshot comes with the id "zz", yet the change must name "b": a
                     // restore fills the target page and does not take over the identity of the
                     // source.
                     auto other = page("zz");
                     other.title = "From the timeline";
                     return s.restore_snapshot("b", other);
                 },
                 "Restore from timeline", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailCase {
    const char* name;
    Op op;
    // The exact error text expected from the operation.
    std::string message;
};

class SessionPageEditFailures : public ::testing::TestWithParam<FailCase> {};

// A refused operation must not leave a trace, and that includes the entry waiting to be redone.
TEST_P(SessionPageEditFailures, LeaveEverythingAsItWas) {
    const auto& c = GetParam();
    Session s = with_redo();
    // Taken after with_redo() has finished, so its rename and undo are part of the starting point.
    const Observed before(s);
    EXPECT_EQ(message(c.op(s)), c.message);
    EXPECT_TRUE(Observed(s) == before);
}

// Most look-up failures share one text, but a tick tells a note that is gone from one that is no
// to-do. Page "b" has no saved versions here, so even index 0 is out of range.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionPageEditFailures,
    ::testing::Values(
        FailCase{"EditMissingPage",
                 [](Session& s) { return s.edit_page("zz", "Edit text", false, [](auto&) -> Result<void> { return {}; }); },
                 "Page not found."},
        FailCase{"EditRecycleBinPage",
                 [](Session& s) {
                     // "t1" lies in the recycle bin. The change itself would be fine; the page is
                     // refused because edits look only among live pages.
                     return s.edit_page("t1", "Edit text", false, [](model::NotePage& p) -> Result<void> {
                         p.title = "x";
                         return {};
                     });
                 },
                 "Page not found."},
        FailCase{"ChangeIdentity",
                 [](Session& s) {
                     return s.edit_page("b", "Edit text", false, [](model::NotePage& p) -> Result<void> {
                         // The id changes inside the function, so the refusal has to come after it
                         // has run, and the altered page must be thrown away.
                         p.id = "other";
                         return {};
                     });
                 },
                 "A page edit cannot change the page identity."},
        FailCase{"ChangeFunctionFails",
                 [](Session& s) {
                     return s.edit_page("b", "Edit text", false, [](model::NotePage& p) -> Result<void> {
                         // The title is changed before the function fails, which shows that a
                         // half-made change never reaches the live page.
                         p.title = "half done";
                         return fail("Could not do it.");
                     });
                 },
                 "Could not do it."},
        FailCase{"CheckText", [](Session& s) { return s.set_checked("b", "x1", true); }, "That note is not a to-do."},
        FailCase{"CheckMissing", [](Session& s) { return s.set_checked("b", "gone", true); },
                 "The to-do no longer exists."},
        FailCase{"CheckMissingPage", [](Session& s) { return s.set_checked("zz", "todo", true); }, "Page not found."},
        FailCase{"InsertMissingPage", [](Session& s) { return s.add_block("zz", block("n")); }, "Page not found."},
        FailCase{"DeleteMissingPage", [](Session& s) { return s.delete_block("zz", "x1"); }, "Page not found."},
        FailCase{"RenameMissingPage", [](Session& s) { return s.rename_page("t1", "x"); }, "Page not found."},
        FailCase{"SaveVersionMissingPage", [](Session& s) { return s.save_version("zz", "x"); }, "Page not found."},
        FailCase{"RestoreVersionMissing", [](Session& s) { return s.restore_version("b", 0); },
                 "That version no longer exists."},
        FailCase{"RestoreSnapshotMissingPage", [](Session& s) { return s.restore_snapshot("zz", page("q")); },
                 "Page not found."}),
    [](const auto& info) { return std::string(info.param.name); });

// Reuses EditCase, but only its name and operation matter here.
class SessionPageEditNoOps : public ::testing::TestWithParam<EditCase> {};

// These operations succeed without changing the page, so the redo entry must survive and the page
// must keep its old time.
TEST_P(SessionPageEditNoOps, RecordNothing) {
    Session s = with_redo();
    const Observed before(s);
    ASSERT_TRUE(GetParam().op(s));
    EXPECT_TRUE(Observed(s) == before);
    EXPECT_EQ(s.page("b")->modified, long_ago());
}

// Deleting a note that is gone counts as success, unlike ticking one, which fails. The padded
// title cleans up to the title the page already has, and the snapshot is the page itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionPageEditNoOps,
    ::testing::Values(
        EditCase{"EmptyChange",
                 [](Session& s) { return s.edit_page("b", "Edit text", false, [](auto&) -> Result<void> { return {}; }); }},
        EditCase{"SameValue",
                 [](Session& s) {
                     return s.edit_page("b", "Edit text", false, [](model::NotePage& p) -> Result<void> {
                         // The page already has this title, so the assignment runs but the result
                         // is equal to the former page.
                         p.title = "Page b";
                         return {};
                     });
                 }},
        EditCase{"CheckChecked", [](Session& s) { return s.set_checked("b", "done", true); }},
        EditCase{"DeleteMissingBlock", [](Session& s) { return s.delete_block("b", "gone"); }},
        EditCase{"RenameToPaddedSameTitle", [](Session& s) { return s.rename_page("b", " \tPage b  "); }},
        EditCase{"RestoreSameContent", [](Session& s) { return s.restore_snapshot("b", *s.page("b")); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Makes a rename, then an edit of another page, then a selection, and undoes the two edits. The
// rename's entry must not bring back anything but page "b".
TEST(SessionPageEdits, RenameUndoPutsBackOnlyThatPage) {
    Session s(with_notes());
    ASSERT_TRUE(s.rename_page("b", "Plans"));
    EXPECT_EQ(s.page("b")->title, "Plans");
    ASSERT_TRUE(s.edit_page("h", "Edit text", false, [](model::NotePage& p) -> Result<void> {
        p.title = "Kept";
        return {};
    }));
    // Selecting makes no entry, so the two undos below meet only the edit and the rename.
    ASSERT_TRUE(s.select_page("g"));
    // Undo the later edit first, then the rename; a rename entry is one page.
    ASSERT_TRUE(s.undo());
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.page("b")->title, "Page b");
    // The entries hold pages and no settings, so the selection made after both edits stays.
    EXPECT_EQ(s.workspace().settings.selected_page_id, "g");
    EXPECT_EQ(s.changes().back(), (Change{"Undo Rename page", "b", true, false}));
}

TEST(SessionPageEdits, RenameCleansTheTitle) {
    Session s(with_notes());
    // Trimming leaves nothing of the three spaces, and an empty title becomes "Untitled".
    ASSERT_TRUE(s.rename_page("b", "   "));
    EXPECT_EQ(s.page("b")->title, "Untitled");
}

// The to-do is the far end of connector "k1". Deleting it must drop the connector in the same
// entry, so that one undo brings back the note and its line.
TEST(SessionPageEdits, DeletingANoteRemovesItsConnectorsInTheSameStep) {
    Session s(with_notes());
    ASSERT_TRUE(s.delete_block("b", "todo"));
    EXPECT_TRUE(s.page("b")->ink.empty());
    EXPECT_EQ(s.undo_entries().size(), 1u);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.page("b")->ink.size(), 1u);
    EXPECT_EQ(s.page("b")->blocks.size(), 3u);
}

// Routing runs as part of an edit, after the change function. An edit whose function does nothing
// can therefore still alter the page and be recorded.
TEST(SessionPageEdits, RoutingAStaleConnectorCommitsAnEmptyChange) {
    auto w = with_notes();
    // Copies the routed points before the next line overwrites them with the unrouted pair.
    const auto routed = w.notebooks[0].sections[0].pages[1]->ink[0].points;
    w.notebooks[0].sections[0].pages[1].mut().ink[0].points = {{0, 0, 0.5f}, {1, 1, 0.5f}};
    Session s(w);
    ASSERT_TRUE(s.edit_page("b", "Edit text", false, [](auto&) -> Result<void> { return {}; }));
    EXPECT_EQ(s.undo_entries().size(), 1u);
    EXPECT_EQ(s.page("b")->ink[0].points, routed);
    // Routed once, the same empty change is now a no-op.
    ASSERT_TRUE(s.edit_page("b", "Edit text", false, [](auto&) -> Result<void> { return {}; }));
    EXPECT_EQ(s.undo_entries().size(), 1u);
}

TEST(SessionPageEdits, InsertingADuplicateIdIsRefused) {
    Session s(with_notes());
    const Observed before(s);
    EXPECT_EQ(message(s.add_block("b", block("s4"))), "Missing or duplicate object identity.");
    EXPECT_EQ(message(s.add_block("a", block("todo"))), "Missing or duplicate object identity.");
    EXPECT_TRUE(Observed(s) == before);
}

// ---------------------------------------------------------------------------------
// Page versions

TEST(SessionVersions, SaveAppendsAVersionOfThePageAsItWas) {
    Session s(with_notes());
    // Kept from before the save, because the stored text has to describe the page without the
    // version being added.
    const model::NotePage former = *s.page("b");
    ASSERT_TRUE(s.save_version("b", ""));
    const auto& versions = s.page("b")->versions;
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].description, "");
    EXPECT_EQ(versions[0].json, interchange::page_json(former));
    EXPECT_EQ(s.changes(), (std::vector<Change>{{"Save page version", "b", false, false}}));
}

// The 21st save pushes out the oldest version, so "v1" goes and "v2" to "v21" remain, oldest
// first.
TEST(SessionVersions, KeepsTheNewestTwenty) {
    Session s(with_notes());
    for (int i = 1; i <= 21; ++i) ASSERT_TRUE(s.save_version("b", "v" + std::to_string(i)));
    const auto& versions = s.page("b")->versions;
    ASSERT_EQ(versions.size(), 20u);
    EXPECT_EQ(versions.front().description, "v2");
    EXPECT_EQ(versions.back().description, "v21");
    // Each saved version leaves out the versions the page already had.
    EXPECT_EQ(versions.back().json.find("\"v20\""), std::string::npos);
    // Twenty versions have the indexes 0 to 19, so 20 is the first one past the end.
    EXPECT_EQ(message(s.restore_version("b", 20)), "That version no longer exists.");
}

TEST(SessionVersions, RestoreTakesContentAndKeepsPlaceFlagsAndVersions) {
    Session s(with_notes());
    ASSERT_TRUE(s.save_version("b", "first"));
    // Changes two sorts of fields after the save: title, notes and paper, which the restore must
    // bring back, and the two flags, which it must leave alone.
    ASSERT_TRUE(s.edit_page("b", "Edit text", false, [](model::NotePage& p) -> Result<void> {
        p.title = "Later";
        p.blocks.pop_back();
        p.paper = model::PaperStyle::Grid;
        p.is_favorite = true;
        p.is_collapsed = true;
        return {};
    }));
    // Copied before the restore, to compare the versions and the creation time that must carry
    // over.
    const model::NotePage edited = *s.page("b");
    ASSERT_TRUE(s.restore_version("b", 0));
    const auto& restored = *s.page("b");
    EXPECT_EQ(restored.title, "Page b");
    EXPECT_EQ(restored.blocks.size(), 3u);
    EXPECT_EQ(restored.paper, model::PaperStyle::Plain);
    EXPECT_EQ(restored.level, 1);
    // Both flags were set after the version was saved, so finding them still true shows that they
    // come from the live page.
    EXPECT_TRUE(restored.is_favorite);
    EXPECT_TRUE(restored.is_collapsed);
    EXPECT_EQ(restored.versions, edited.versions);
    EXPECT_EQ(restored.created, edited.created);
    EXPECT_EQ(s.changes().back(), (Change{"Restore page version", "b", true, false}));
    // The content is back already: restoring again records nothing.
    const auto entries = s.undo_entries().size();
    ASSERT_TRUE(s.restore_version("b", 0));
    EXPECT_EQ(s.undo_entries().size(), entries);
}

// The two versions fail at different points: the first cannot be read as a page, while the second
// can be read but gives a page that breaks the rules. Each has its own message and neither may
// touch the session.
TEST(SessionVersions, UnreadableVersionIsRefused) {
    auto w = with_notes();
    model::PageVersion bad;
    bad.json = "{\"paper\":9}";
    model::PageVersion deep;
    deep.json = "{\"level\":3}";
    w.notebooks[0].sections[0].pages[1].mut().versions = {bad, deep};
    Session s(w);
    const Observed before(s);
    EXPECT_EQ(message(s.restore_version("b", 0)), "Invalid page version.");
    EXPECT_EQ(message(s.restore_version("b", 1)), "Invalid page.");
    EXPECT_TRUE(Observed(s) == before);
}

// The limit is inclusive. One session saves a version of exactly 12 MiB (12,582,912 bytes), and
// another, with one byte more, is refused.
TEST(SessionVersions, SizeLimitIsTwelveMebibytes) {
    // Text spread over notes that each stay within the note text limit.
    auto sized = [](std::size_t text_bytes) {
        auto w = with_notes();
        auto& blocks = w.notebooks[0].sections[0].pages[1].mut().blocks;
        // Seven notes of up to 2,000,000 bytes hold 14,000,000, enough to reach the limit. All
        // seven are added even when there is no text for them, so their own share of the JSON
        // stays the same.
        for (int i = 0; i < 7; ++i) {
            auto& note = blocks.emplace_back(block("big" + std::to_string(i)));
            // Fills the notes one after another: each takes up to 2,000,000 bytes and the rest
            // passes on to the next.
            const std::size_t take = std::min<std::size_t>(text_bytes, 2'000'000);
            note.text.assign(take, 'x');
            text_bytes -= take;
        }
        return w;
    };
    // The size of the JSON with the seven notes empty. The letter x takes one byte in JSON, so
    // adding limit minus base bytes of text lands exactly on the limit.
    const auto base = interchange::page_json(*sized(0).notebooks[0].sections[0].pages[1]).size();
    const std::size_t fits = session::max_version_bytes - base;
    Session exact(sized(fits));
    ASSERT_TRUE(exact.save_version("b", "big"));
    EXPECT_EQ(exact.page("b")->versions[0].json.size(), session::max_version_bytes);
    // One more byte of text makes the JSON one byte too long.
    Session over(sized(fits + 1));
    const Observed before(over);
    EXPECT_EQ(message(over.save_version("b", "big")),
              "This page is too large to save as a version (the limit is 12 MiB, attachments included).");
    EXPECT_TRUE(Observed(over) == before);
}

// The caller's page supplies title, colour and notes, while the id and level of the target stay.
// The page passed in must come out unchanged.
TEST(SessionVersions, RestoreSnapshotCopiesTheCallersPage) {
    Session s(with_notes());
    // Id and level both differ from those of "b", so taking either by mistake would show.
    auto snapshot = page("elsewhere", 2);
    snapshot.title = "Timeline";
    snapshot.paper_color = 0xFF00FF00;
    snapshot.blocks = {block("snap1")};
    // A second copy to compare the caller's page with after the restore.
    const auto kept = snapshot;
    ASSERT_TRUE(s.restore_snapshot("b", snapshot));
    EXPECT_EQ(snapshot, kept);
    const auto& p = *s.page("b");
    EXPECT_EQ(p.id, "b");
    EXPECT_EQ(p.title, "Timeline");
    EXPECT_EQ(p.level, 1);
    EXPECT_EQ(p.paper_color, 0xFF00FF00u);
    ASSERT_EQ(p.blocks.size(), 1u);
    EXPECT_EQ(p.blocks[0].id, "snap1");
}

}  // namespace
}  // namespace pimo
