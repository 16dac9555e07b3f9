/*
 * Exercises the Session operations that restructure a workspace: adding, renaming, moving,
 * reordering, collapsing, ungrouping and deleting notebooks, sections and section groups. Three
 * tables of lambdas run against the same prepared session and sort the outcomes into a recorded
 * step, a refusal with a message, and a success that changes nothing. The later tests build small
 * workspaces of their own and check the resulting list order, parent links, selection, recycle bin
 * and limits. Each test constructs its own Session, so no state passes between tests and they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/session.h"
#include "tests/core/session_support.h"

namespace pimo {
namespace {

using namespace testing;

// The standard workspace with g2 collapsed and a second top-level group g3.
model::Workspace organised() {
    // Rows and tests further down address these groups by position: g1 is at 0, g2 at 1, and g3
    // lands at 2. Changing the order here breaks the index-based checks.
    auto w = standard();
    w.notebooks[0].section_groups[1].is_collapsed = true;
    w.notebooks[0].section_groups.push_back(group("g3"));
    return w;
}

// A session with one entry to redo, so that tests see whether redo is kept.
Session with_redo() {
    // The rename followed by undo leaves one entry to redo and an empty undo list, so a test can
    // expect exactly one undo entry after its own operation. EXPECT is used because a fatal ASSERT
    // cannot appear in a function that returns a value.
    Session s(organised());
    EXPECT_TRUE(s.rename_page("h", "Later"));
    EXPECT_TRUE(s.undo());
    // Drains the changes reported by the rename and the undo. Without this, the comparison with a
    // single expected change in CommitOneStructuralStep would also see the setup steps.
    s.take_changes();
    return s;
}

// A reorder that must answer false.
Result<void> refused(const Result<bool>& r) {
    // Three outcomes are folded into two: an error is passed on unchanged, a true answer becomes
    // the failure "moved", and false becomes success. A no-op row can then expect the same "<ok>"
    // from reorders as from operations without a return value.
    if (!r) return std::unexpected(r.error());
    if (*r) return fail("moved");
    return {};
}

// One operation that must succeed and change something, run on the session from with_redo.
struct LabelCase {
    // Becomes the suffix of the generated test name, so it must be unique within its table and
    // hold only characters that GoogleTest accepts there.
    const char* name;
    Op op;
    // Expected in two places: on the undo entry and on the reported change.
    std::string label;
};

class SessionOrganizeLabels : public ::testing::TestWithParam<LabelCase> {};

// Checks the whole contract of a committed structural step: one undo entry that holds the prior
// workspace, redo cleared, the revision raised, one change reported, and undo bringing the content
// back.
TEST_P(SessionOrganizeLabels, CommitOneStructuralStep) {
    const auto& c = GetParam();
    Session s = with_redo();
    const auto revision = s.workspace().revision;
    // A copy, not a reference, because the operation is about to alter the session's workspace and
    // the old state is needed for three comparisons below.
    const auto before = s.workspace();
    // The streamed text is evaluated only when the assertion fails, so a passing case runs the
    // operation once.
    ASSERT_TRUE(c.op(s)) << message(c.op(s));
    ASSERT_EQ(s.undo_entries().size(), 1u);
    const auto& entry = s.undo_entries().back();
    EXPECT_EQ(entry.label, c.label);
    EXPECT_TRUE(entry.structure);
    EXPECT_FALSE(entry.full);
    // A structural step stores a complete workspace as its undo state. The variant must be checked
    // with ASSERT first, since std::get on the wrong alternative would throw.
    ASSERT_TRUE(std::holds_alternative<model::Workspace>(entry.state));
    EXPECT_EQ(std::get<model::Workspace>(entry.state), before);
    EXPECT_EQ(entry.weight, session::workspace_weight(before));
    EXPECT_TRUE(s.redo_entries().empty());
    EXPECT_GT(s.workspace().revision, revision);
    EXPECT_EQ(s.changes(), (std::vector<Change>{{c.label, std::nullopt, true, false}}));
    // The entry reference above refers to the undo list, so every check on it has to come before
    // this call, which consumes that entry.
    ASSERT_TRUE(s.undo());
    // Only notebooks and trash are compared after the undo. The revision is left out, as are the
    // settings.
    EXPECT_EQ(s.workspace().notebooks, before.notebooks);
    EXPECT_EQ(s.workspace().trash, before.trash);
}

// Several rows rely on organised(). ExpandGroup needs g2 to start collapsed, and ReorderGroup
// needs g3 as a second top-level group so that -1 can move it before g1. ReorderSection moves s3
// past s2 to s1, because s2 belongs to g1 and is not a sibling. Operations that return a value go
// through ignore_value to fit the common Op signature.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionOrganizeLabels,
    ::testing::Values(
        LabelCase{"AddNotebook", [](Session& s) { return ignore_value(s.add_notebook("Travel")); }, "New notebook"},
        LabelCase{"RenameNotebook", [](Session& s) { return s.rename_notebook("n1", "Home"); }, "Rename notebook"},
        LabelCase{"DeleteNotebook", [](Session& s) { return ignore_value(s.delete_notebook("n2")); }, "Delete notebook"},
        LabelCase{"AddSection", [](Session& s) { return ignore_value(s.add_section("n1", "New", std::nullopt)); },
                  "New section"},
        LabelCase{"RenameSection", [](Session& s) { return s.rename_section("s1", "Plans"); }, "Rename section"},
        LabelCase{"SectionColor", [](Session& s) { return s.set_section_color("s1", 0xFF112233); }, "Section color"},
        LabelCase{"MoveSection", [](Session& s) { return s.move_section("s1", "n2", std::nullopt); }, "Move section"},
        LabelCase{"ReorderSection", [](Session& s) { return ignore_value(s.move_section_sibling("s3", -1)); },
                  "Reorder section"},
        LabelCase{"DeleteSection", [](Session& s) { return ignore_value(s.delete_section("s3")); }, "Delete section"},
        LabelCase{"AddGroup", [](Session& s) { return ignore_value(s.add_section_group("n1", "G", std::nullopt)); },
                  "New section group"},
        LabelCase{"RenameGroup", [](Session& s) { return s.rename_section_group("g1", "Old"); },
                  "Rename section group"},
        LabelCase{"CollapseGroup", [](Session& s) { return s.set_section_group_collapsed("g1", true); },
                  "Collapse section group"},
        LabelCase{"ExpandGroup", [](Session& s) { return s.set_section_group_collapsed("g2", false); },
                  "Expand section group"},
        LabelCase{"MoveGroup", [](Session& s) { return s.move_section_group("g2", "n1", std::nullopt); },
                  "Move section group"},
        LabelCase{"ReorderGroup", [](Session& s) { return ignore_value(s.move_section_group_sibling("g3", -1)); },
                  "Reorder section group"},
        LabelCase{"Ungroup", [](Session& s) { return s.ungroup("g2"); }, "Ungroup sections"}),
    [](const auto& info) { return std::string(info.param.name); });

// One operation that must be refused, with the exact text of its error.
struct FailCase {
    const char* name;
    Op op;
    std::string message;
};

class SessionOrganizeFailures : public ::testing::TestWithParam<FailCase> {};

// The snapshot is taken after with_redo, so a refused operation that had already dropped the redo
// entry or altered the session before noticing the error would make the two snapshots differ.
TEST_P(SessionOrganizeFailures, LeaveEverythingAsItWas) {
    const auto& c = GetParam();
    Session s = with_redo();
    const Observed before(s);
    EXPECT_EQ(message(c.op(s)), c.message);
    EXPECT_TRUE(Observed(s) == before);
}

// Shared by adding and moving, for sections and groups alike. A parent id that exists nowhere
// gives the same text as one that belongs to another notebook.
constexpr const char* parent_message = "The parent group must belong to the destination notebook.";

// Rows with several bad ids pin the order of the checks. Moving looks up the item first, then the
// notebook, then the parent: "zz", "zz", "zz" reports the section, while "s1", "zz", "zz" reports
// the notebook. MoveGroupForeignParent passes g2, which is both outside n2 and below g1, and must
// report the parent message, so membership is tested before descent. CollapseGroup passes the id
// of an existing section, which must not be accepted as a group.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionOrganizeFailures,
    ::testing::Values(
        FailCase{"RenameNotebook", [](Session& s) { return s.rename_notebook("zz", "x"); }, "Notebook not found."},
        FailCase{"DeleteNotebook", [](Session& s) { return ignore_value(s.delete_notebook("zz")); }, "Notebook not found."},
        FailCase{"AddSectionNoNotebook", [](Session& s) { return ignore_value(s.add_section("zz", "x", "zz")); },
                 "Notebook not found."},
        FailCase{"AddSectionForeignGroup", [](Session& s) { return ignore_value(s.add_section("n2", "x", "g1")); },
                 parent_message},
        FailCase{"AddSectionUnknownGroup", [](Session& s) { return ignore_value(s.add_section("n1", "x", "zz")); },
                 parent_message},
        FailCase{"RenameSection", [](Session& s) { return s.rename_section("zz", "x"); }, "Section not found."},
        FailCase{"SectionColor", [](Session& s) { return s.set_section_color("zz", 1); }, "Section not found."},
        FailCase{"MoveSectionNoSection", [](Session& s) { return s.move_section("zz", "zz", "zz"); },
                 "Section not found."},
        FailCase{"MoveSectionNoNotebook", [](Session& s) { return s.move_section("s1", "zz", "zz"); },
                 "Notebook not found."},
        FailCase{"MoveSectionForeignGroup", [](Session& s) { return s.move_section("s1", "n2", "g1"); }, parent_message},
        FailCase{"ReorderSection", [](Session& s) { return ignore_value(s.move_section_sibling("zz", 1)); },
                 "Section not found."},
        FailCase{"DeleteSection", [](Session& s) { return ignore_value(s.delete_section("zz")); }, "Section not found."},
        FailCase{"AddGroupNoNotebook",
                 [](Session& s) { return ignore_value(s.add_section_group("zz", "x", std::nullopt)); },
                 "Notebook not found."},
        FailCase{"AddGroupForeignParent", [](Session& s) { return ignore_value(s.add_section_group("n2", "x", "g1")); },
                 parent_message},
        FailCase{"RenameGroup", [](Session& s) { return s.rename_section_group("zz", "x"); },
                 "Section group not found."},
        FailCase{"CollapseGroup", [](Session& s) { return s.set_section_group_collapsed("s1", true); },
                 "Section group not found."},
        FailCase{"MoveGroupNoGroup", [](Session& s) { return s.move_section_group("zz", "zz", "zz"); },
                 "Section group not found."},
        FailCase{"MoveGroupNoNotebook", [](Session& s) { return s.move_section_group("g1", "zz", "zz"); },
                 "Notebook not found."},
        FailCase{"MoveGroupForeignParent", [](Session& s) { return s.move_section_group("g1", "n2", "g2"); },
                 parent_message},
        FailCase{"MoveGroupIntoItself", [](Session& s) { return s.move_section_group("g1", "n1", "g1"); },
                 "A section group cannot be moved into itself or its descendants."},
        FailCase{"MoveGroupIntoDescendant", [](Session& s) { return s.move_section_group("g1", "n1", "g2"); },
                 "A section group cannot be moved into itself or its descendants."},
        FailCase{"ReorderGroup", [](Session& s) { return ignore_value(s.move_section_group_sibling("zz", 1)); },
                 "Section group not found."},
        FailCase{"Ungroup", [](Session& s) { return s.ungroup("zz"); }, "Section group not found."}),
    [](const auto& info) { return std::string(info.param.name); });

// Carries no expected text, since every row must answer "<ok>".
struct NoOpCase {
    const char* name;
    Op op;
};

class SessionOrganizeNoOps : public ::testing::TestWithParam<NoOpCase> {};

// A request that would leave things as they are is a success, not an error, yet it must not create
// an undo entry or clear redo. Otherwise a rename confirmed without edits would cost the user the
// redo history.
TEST_P(SessionOrganizeNoOps, SucceedAndRecordNothing) {
    Session s = with_redo();
    const Observed before(s);
    EXPECT_EQ(message(GetParam().op(s)), "<ok>");
    EXPECT_TRUE(Observed(s) == before);
}

// Titles are cleaned before they are compared, so " Notebook n1\t" counts as unchanged. Moving s1
// to the level it already has must not send it to the end of the list, unlike a real move. The
// siblings at the level of s1 are s1 and s3, so an offset of 2 from position 0 falls outside and
// is refused, not clamped to the last place. INT32_MIN is the one 32-bit value whose negation does
// not fit, which guards the offset arithmetic.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionOrganizeNoOps,
    ::testing::Values(
        NoOpCase{"RenameNotebookSame", [](Session& s) { return s.rename_notebook("n1", " Notebook n1\t"); }},
        NoOpCase{"RenameSectionSame", [](Session& s) { return s.rename_section("s1", "Section s1"); }},
        NoOpCase{"RenameSectionPadded", [](Session& s) { return s.rename_section("s1", "  Section s1  "); }},
        NoOpCase{"SameColor", [](Session& s) { return s.set_section_color("s1", model::NoteSection{}.color); }},
        NoOpCase{"MoveSectionToItsPlace", [](Session& s) { return s.move_section("s1", "n1", std::nullopt); }},
        NoOpCase{"MoveSectionToItsGroup", [](Session& s) { return s.move_section("s2", "n1", "g1"); }},
        NoOpCase{"ReorderFirstUp", [](Session& s) { return refused(s.move_section_sibling("s1", -1)); }},
        NoOpCase{"ReorderPastTheEnd", [](Session& s) { return refused(s.move_section_sibling("s1", 2)); }},
        NoOpCase{"ReorderOnlyChild", [](Session& s) { return refused(s.move_section_sibling("s2", 1)); }},
        NoOpCase{"ReorderHugeOffset", [](Session& s) { return refused(s.move_section_sibling("s1", INT32_MIN)); }},
        NoOpCase{"RenameGroupSame", [](Session& s) { return s.rename_section_group("g1", "Group g1"); }},
        NoOpCase{"ExpandExpanded", [](Session& s) { return s.set_section_group_collapsed("g1", false); }},
        NoOpCase{"CollapseCollapsed", [](Session& s) { return s.set_section_group_collapsed("g2", true); }},
        NoOpCase{"MoveGroupToItsParent", [](Session& s) { return s.move_section_group("g2", "n1", "g1"); }},
        NoOpCase{"MoveTopGroupToTop", [](Session& s) { return s.move_section_group("g1", "n1", std::nullopt); }},
        NoOpCase{"ReorderFirstGroupUp", [](Session& s) { return refused(s.move_section_group_sibling("g1", -1)); }},
        NoOpCase{"ReorderLastGroupDown", [](Session& s) { return refused(s.move_section_group_sibling("g3", 1)); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// Notebooks

TEST(SessionNotebooks, AddToAnEmptyWorkspace) {
    Session s(model::Workspace{});
    // The value returned is the id of the page created inside the new notebook, not the id of the
    // notebook. The padding around the title must be stripped.
    auto page_id = s.add_notebook("  Travel \t");
    ASSERT_TRUE(page_id);
    ASSERT_EQ(s.workspace().notebooks.size(), 1u);
    const auto& n = s.workspace().notebooks[0];
    EXPECT_EQ(n.title, "Travel");
    // A new notebook is never left bare: it comes with one ungrouped section that holds one page,
    // and that page becomes the selected one.
    ASSERT_EQ(n.sections.size(), 1u);
    EXPECT_EQ(n.sections[0].title, "Notes");
    EXPECT_FALSE(n.sections[0].group_id);
    ASSERT_EQ(n.sections[0].pages.size(), 1u);
    EXPECT_EQ(n.sections[0].pages[0]->title, "Untitled page");
    EXPECT_EQ(n.sections[0].pages[0]->id, *page_id);
    EXPECT_EQ(s.workspace().settings.selected_page_id, *page_id);
    // Notebook, section, page and selection together form a single step, so one undo takes all of
    // them back, and the revision goes up once.
    EXPECT_EQ(s.undo_entries().size(), 1u);
    EXPECT_EQ(s.changes().size(), 1u);
    EXPECT_EQ(s.workspace().revision, 1);
}

// A title as typed and the form in which it must be stored.
struct TitleCase {
    const char* name;
    std::string typed;
    std::string stored;
};

class SessionTitles : public ::testing::TestWithParam<TitleCase> {};

// Appends whole units, so a multi-byte character is never split. Zero or negative times gives an
// empty string.
std::string repeat(std::string_view unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// Sends the same text through three renames and two additions, so that one path cannot clean
// titles differently from the others.
TEST_P(SessionTitles, AreCleanedByEveryOperation) {
    const auto& c = GetParam();
    Session s(organised());
    ASSERT_TRUE(s.rename_notebook("n1", c.typed));
    ASSERT_TRUE(s.rename_section("s1", c.typed));
    ASSERT_TRUE(s.rename_section_group("g1", c.typed));
    auto section = s.add_section("n2", c.typed, std::nullopt);
    auto group = s.add_section_group("n2", c.typed, std::nullopt);
    // Both results are dereferenced below to look up the new items, so a refusal has to end the
    // test here.
    ASSERT_TRUE(section && group);
    EXPECT_EQ(s.workspace().notebooks[0].title, c.stored);
    EXPECT_EQ(s.section("s1")->title, c.stored);
    EXPECT_EQ(s.group("g1")->group->title, c.stored);
    EXPECT_EQ(s.section(*section)->title, c.stored);
    EXPECT_EQ(s.group(*group)->group->title, c.stored);
}

// The two long rows together show how length is counted. The letter "a" is one UTF-16 code unit,
// so 500 of 600 remain. U+1F600 takes two units, so 250 of 300 remain, as 250 x 2 = 500. Counting
// code points would have kept all 300. The blank row shows that a title with nothing left after
// trimming falls back to "Untitled".
INSTANTIATE_TEST_SUITE_P(Cases, SessionTitles,
                         ::testing::Values(TitleCase{"Blank", " \t ", "Untitled"},
                                           TitleCase{"SixHundredLetters", repeat("a", 600), repeat("a", 500)},
                                           TitleCase{"ThreeHundredAstral", repeat("\U0001F600", 300),
                                                     repeat("\U0001F600", 250)}),
                         [](const auto& info) { return std::string(info.param.name); });

// One hundred notebooks are accepted and the 101st is refused. The refusal must leave neither the
// extra notebook nor an undo entry behind.
TEST(SessionNotebooks, TooManyNotebooksAreRefusedByValidation) {
    model::Workspace w;
    for (int i = 0; i < 100; ++i) w.notebooks.push_back(notebook("n" + std::to_string(i), {}));
    Session s(w);
    EXPECT_EQ(message(s.add_notebook("One more")), "Invalid workspace collections.");
    EXPECT_EQ(s.workspace(), w);
    EXPECT_TRUE(s.undo_entries().empty());
}

// Deleted pages are appended behind what is already in the bin, section by section and in page
// order, and each entry remembers the section it came from. Here t1 was there before, then come a
// to e from s1 and f from s2, which sits inside a group. No entry comes from s3.
TEST(SessionNotebooks, DeleteMovesPagesToTheRecycleBinInOrder) {
    Session s(organised());
    ASSERT_TRUE(s.delete_notebook("n1"));
    ASSERT_EQ(s.workspace().notebooks.size(), 1u);
    std::vector<std::pair<std::string, std::string>> trash;
    for (const auto& d : s.workspace().trash) trash.emplace_back(d.page->id, d.section_id);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"t1", "s1"}, {"a", "s1"}, {"b", "s1"}, {"c", "s1"}, {"d", "s1"}, {"e", "s1"}, {"f", "s2"}};
    EXPECT_EQ(trash, expected);
    // Pages go exactly as they were, levels included.
    EXPECT_EQ(s.workspace().trash[3].page->level, 2);
    // Entry 0 is the old t1 and entry 1 is the page a deleted just now, so the bin stays ordered
    // from oldest to newest.
    EXPECT_GE(s.workspace().trash[1].deleted, s.workspace().trash[0].deleted);
    // The selected page was in the notebook: the first remaining page takes over.
    EXPECT_EQ(s.workspace().settings.selected_page_id, "g");
}

// With no page left to take over, the selection must become empty and not keep pointing at a page
// that is now in the bin.
TEST(SessionNotebooks, DeletingTheOnlyNotebookLeavesNothingSelected) {
    model::Workspace w;
    w.notebooks.push_back(notebook("n", {section("s", {page("p")})}));
    w.settings.selected_page_id = "p";
    Session s(w);
    ASSERT_TRUE(s.delete_notebook("n"));
    EXPECT_TRUE(s.workspace().notebooks.empty());
    EXPECT_FALSE(s.workspace().settings.selected_page_id);
    ASSERT_EQ(s.workspace().trash.size(), 1u);
    EXPECT_EQ(s.workspace().trash[0].page->id, "p");
}

// ---------------------------------------------------------------------------------
// Sections

TEST(SessionSections, AddIntoNestedCollapsedGroupsExpandsThem) {
    auto w = organised();
    w.notebooks[0].section_groups[0].is_collapsed = true;  // g1, parent of the collapsed g2
    Session s(w);
    // The target is the inner group, so opening g2 alone would leave the new section hidden under
    // g1. The expansion has to climb through all the ancestors.
    auto id = s.add_section("n1", "Inside", "g2");
    ASSERT_TRUE(id);
    const auto& n = s.workspace().notebooks[0];
    EXPECT_FALSE(n.section_groups[0].is_collapsed);
    EXPECT_FALSE(n.section_groups[1].is_collapsed);
    // The sections of a notebook form one flat list, with membership held in group_id, so the new
    // section is at the back whatever group it joins.
    ASSERT_EQ(n.sections.back().id, *id);
    EXPECT_EQ(n.sections.back().group_id, "g2");
    EXPECT_EQ(n.sections.back().title, "Inside");
    ASSERT_EQ(n.sections.back().pages.size(), 1u);
    EXPECT_EQ(s.workspace().settings.selected_page_id, n.sections.back().pages[0]->id);
}

// A change of group counts as a move even inside one notebook: s1 leaves the front and is
// appended, turning "s1 s2 s3" into "s2 s3 s1". The collapsed target g2 opens, and the selected
// page a stays selected although its section moved.
TEST(SessionSections, MoveWithinTheNotebookGoesToTheEnd) {
    Session s(organised());
    ASSERT_TRUE(s.move_section("s1", "n1", "g2"));
    const auto& n = s.workspace().notebooks[0];
    EXPECT_EQ(ids_of(n.sections), "s2 s3 s1");
    EXPECT_EQ(n.sections.back().group_id, "g2");
    EXPECT_FALSE(n.section_groups[1].is_collapsed);
    EXPECT_EQ(s.workspace().settings.selected_page_id, "a");
}

TEST(SessionSections, MoveToAnotherNotebookKeepsTheSection) {
    Session s(organised());
    // Copied by value before the move, since the lookup gives access to the live section, which
    // the move alters.
    const model::NoteSection before = *s.section("s2");
    ASSERT_TRUE(s.move_section("s2", "n2", std::nullopt));
    EXPECT_EQ(ids_of(s.workspace().notebooks[0].sections), "s1 s3");
    EXPECT_EQ(ids_of(s.workspace().notebooks[1].sections), "s4 s2");
    // Group membership is the single permitted difference: g1 stays behind in n1, so the link is
    // cleared. Comparing whole sections catches the loss of any other content.
    auto moved = before;
    moved.group_id.reset();
    EXPECT_EQ(*s.section("s2"), moved);
}

// A reorder by offset, the answer it must give, and the resulting order of the full section list.
struct ReorderCase {
    const char* name;
    std::string section;
    std::int32_t offset;
    bool moved;
    std::string order;
};

class SessionReorderSection : public ::testing::TestWithParam<ReorderCase> {};

// The offset counts siblings in the same group, not places in the flat list. X sits between A and
// B without belonging to G, so each case shows whether it is skipped properly.
TEST_P(SessionReorderSection, MovesAmongSectionsOfTheSameGroup) {
    const auto& c = GetParam();
    model::Workspace w;
    w.notebooks.push_back(notebook("n", {section("A", {}, "G"), section("X"), section("B", {}, "G"), section("C", {}, "G")},
                                   {group("G")}));
    Session s(w);
    auto r = s.move_section_sibling(c.section, c.offset);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.moved);
    EXPECT_EQ(ids_of(s.workspace().notebooks[0].sections), c.order);
    // A reorder answered with false must not leave an undo step.
    EXPECT_EQ(s.undo_entries().size(), c.moved ? 1u : 0u);
}

// The section is taken out and put right beside the sibling it passes; the two are not swapped.
// From "A X B C", moving A by 1 puts it just after B, giving "X B A C", where a swap would give "B
// X A C". Moving C by -2 puts it just before A, giving "C A X B". X has no sibling at its level,
// so any neighbour in the list does not count.
INSTANTIATE_TEST_SUITE_P(Cases, SessionReorderSection,
                         ::testing::Values(ReorderCase{"DownPastSibling", "A", 1, true, "X B A C"},
                                           ReorderCase{"UpBeforeSibling", "B", -1, true, "B A X C"},
                                           ReorderCase{"FirstUp", "A", -1, false, "A X B C"},
                                           ReorderCase{"LastDown", "C", 1, false, "A X B C"},
                                           ReorderCase{"TwoDown", "A", 2, true, "X B C A"},
                                           ReorderCase{"TwoUp", "C", -2, true, "C A X B"},
                                           ReorderCase{"AloneAtItsLevel", "X", 1, false, "A X B C"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sizes of the bin and of the section to delete, with the expected number of evicted entries.
struct TrashCase {
    const char* name;
    std::size_t in_bin;
    std::size_t pages;
    // Old entries that leave the bin for good; none when the delete is refused.
    std::optional<std::size_t> removed;
};

class SessionRecycleBinLimit : public ::testing::TestWithParam<TrashCase> {};

// The bin has a fixed capacity, and deleting a section evicts the oldest entries to fit its pages.
// The delete is refused when the pages alone exceed that capacity.
TEST_P(SessionRecycleBinLimit, DeleteSectionMakesRoomInTheBin) {
    const auto& c = GetParam();
    model::Workspace w;
    std::vector<model::NotePage> pages;
    for (std::size_t i = 0; i < c.pages; ++i) pages.push_back(page("p" + std::to_string(i)));
    w.notebooks.push_back(notebook("n", {section("full", std::move(pages)), section("other", {page("o")})}));
    for (std::size_t i = 0; i < c.in_bin; ++i) {
        model::DeletedPage d;
        d.section_id = "gone";
        d.page = page("t" + std::to_string(i));
        // Rising times make t0 the oldest entry, so the evicted ones must be t0, t1 and so on from
        // the front.
        d.deleted = model::Timestamp{.utc_seconds = 1'700'000'000 + static_cast<std::int64_t>(i)};
        w.trash.push_back(std::move(d));
    }
    Session s(w);
    const auto r = s.delete_section("full");
    // Tests whether a count is present, not whether it is nonzero. A row with 0 still takes the
    // success branch; only nullopt means a refusal.
    if (c.removed) {
        ASSERT_TRUE(r) << message(r);
        // The return value counts the old entries lost for good, not the pages just deleted.
        EXPECT_EQ(*r, *c.removed);
        const auto& trash = s.workspace().trash;
        EXPECT_EQ(trash.size(), c.in_bin + c.pages - *c.removed);
        // The entries deleted longest ago went; the pages deleted now all came in.
        if (c.in_bin > *c.removed) {
            EXPECT_EQ(trash.front().page->id, "t" + std::to_string(*c.removed));
        }
        // An empty section adds nothing, so the last entry is then still an old one and there is
        // no final page to name.
        if (c.pages > 0) {
            EXPECT_EQ(trash.back().page->id, "p" + std::to_string(c.pages - 1));
        }
        EXPECT_EQ(s.undo_entries().size(), 1u);
        // The undo must also bring back the evicted entries, not merely take the new ones out.
        ASSERT_TRUE(s.undo());
        EXPECT_EQ(s.workspace().trash, w.trash);
    } else {
        EXPECT_EQ(message(r), "The recycle bin is full. Empty old pages first.");
        EXPECT_EQ(s.workspace(), w);
        EXPECT_TRUE(s.undo_entries().empty());
    }
}

// Each count follows from a capacity of 2000. Overfills: 1995 + 10 - 2000 = 5 evicted.
// FillsExactly: 1990 + 10 = 2000, so none. AsManyPagesAsTheBinHolds: 5 + 2000 - 2000 = 5, which
// empties the bin of old entries. With 2001 pages even an empty bin is too small, hence the
// refusal.
INSTANTIATE_TEST_SUITE_P(Cases, SessionRecycleBinLimit,
                         ::testing::Values(TrashCase{"Overfills", 1995, 10, 5},
                                           TrashCase{"FillsExactly", 1990, 10, 0},
                                           TrashCase{"AlreadyFull", 2000, 3, 3},
                                           TrashCase{"EmptySectionWhenFull", 2000, 0, 0},
                                           TrashCase{"AsManyPagesAsTheBinHolds", 5, 2000, 5},
                                           TrashCase{"MorePagesThanTheBinHolds", 0, 2001, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// The selected page g lives in n2, so deleting s1 has no reason to move the selection. The groups
// are untouched as well: removing a section does not remove any group.
TEST(SessionSections, DeleteKeepsAnotherSelectedPage) {
    Session s(organised());
    ASSERT_TRUE(s.select_page("g"));
    ASSERT_TRUE(s.delete_section("s1"));
    EXPECT_EQ(s.workspace().settings.selected_page_id, "g");
    EXPECT_EQ(ids_of(s.workspace().notebooks[0].sections), "s2 s3");
    EXPECT_EQ(s.workspace().notebooks[0].section_groups.size(), 3u);
}

// A delete also fills in a selection that was missing beforehand, using the first page in
// workspace order. That is a after s3 goes, and f in s2 once s1 is deleted with a.
TEST(SessionSections, DeleteRepairsAMissingSelection) {
    auto w = organised();
    w.settings.selected_page_id.reset();
    Session s(w);
    ASSERT_TRUE(s.delete_section("s3"));
    EXPECT_EQ(s.workspace().settings.selected_page_id, "a");
    ASSERT_TRUE(s.delete_section("s1"));
    EXPECT_EQ(s.workspace().settings.selected_page_id, "f");
}

// Adding a notebook supplies a starter section, but deleting the last one does not create a
// replacement.
TEST(SessionSections, DeletingTheLastSectionLeavesAnEmptyNotebook) {
    Session s(organised());
    ASSERT_TRUE(s.delete_section("s4"));
    EXPECT_TRUE(s.workspace().notebooks[1].sections.empty());
}

// ---------------------------------------------------------------------------------
// Section groups

TEST(SessionGroups, AddUnderCollapsedParentsExpandsThem) {
    auto w = organised();
    w.notebooks[0].section_groups[0].is_collapsed = true;
    Session s(w);
    // A group has no page of its own, so unlike adding a section this leaves the selection on a.
    // The ancestors g2 and g1 still have to open for the new group to be visible.
    auto id = s.add_section_group("n1", "Deep", "g2");
    ASSERT_TRUE(id);
    const auto& groups = s.workspace().notebooks[0].section_groups;
    EXPECT_EQ(ids_of(groups), "g1 g2 g3 " + *id);
    EXPECT_FALSE(groups[0].is_collapsed);
    EXPECT_FALSE(groups[1].is_collapsed);
    EXPECT_FALSE(groups[3].is_collapsed);
    EXPECT_EQ(groups[3].parent_id, "g2");
    EXPECT_EQ(groups[3].title, "Deep");
    EXPECT_EQ(s.workspace().settings.selected_page_id, "a");
}

// A notebook whose groups form one chain `levels` deep: l1 (top) .. l<levels>.
model::Workspace chain(int levels) {
    std::vector<model::SectionGroup> groups;
    // Only l1 lacks a parent; l2 names l1, l3 names l2, and so on, so the number in an id equals
    // its level.
    for (int i = 1; i <= levels; ++i)
        groups.push_back(group("l" + std::to_string(i), i == 1 ? model::OptText{} : "l" + std::to_string(i - 1)));
    model::Workspace w;
    w.notebooks.push_back(notebook("n", {section("s", {page("p")})}, std::move(groups)));
    // A second notebook with a subtree two levels high, used to test moves where the moved group
    // itself would fit but its child would not.
    w.notebooks.push_back(notebook("m", {}, {group("x"), group("y", "x")}));
    return w;
}

// A group added under l7 is at level 8 and allowed, while one under l8 would be at level 9. Moving
// x under l7 puts x at level 8 but its child y at level 9, so the height of the whole subtree must
// be counted, not just the moved group.
TEST(SessionGroups, DepthLimitIsEightLevels) {
    Session s(chain(8));
    EXPECT_TRUE(s.add_section_group("n", "Eighth", "l7"));
    // Taken after the addition that succeeds, so the comparison covers just the two refusals.
    const auto before = s.workspace();
    EXPECT_EQ(message(s.add_section_group("n", "Ninth", "l8")), "Section groups support at most 8 levels.");
    EXPECT_EQ(message(s.move_section_group("x", "n", "l7")), "Section groups support at most 8 levels.");
    EXPECT_EQ(s.workspace(), before);
    EXPECT_EQ(s.undo_entries().size(), 1u);
}

TEST(SessionGroups, MoveToAnotherNotebookTakesTheSubtree) {
    model::Workspace w;
    // Sections of the subtree are mixed with k1 and k2, which do not belong to it. This shows that
    // the move picks by membership, at any depth, and keeps the relative order on both sides.
    w.notebooks.push_back(notebook("src",
                                   {section("s1", {page("p1")}, "top"), section("k1"), section("s2", {}, "c1"),
                                    section("s3", {}, "c2"), section("k2", {}, "stay"), section("s4", {}, "top"),
                                    section("s5", {}, "c1")},
                                   {group("stay"), group("top"), group("c1", "top"), group("c2", "top")}));
    w.notebooks.push_back(notebook("dst", {section("d1")}, {group("dg")}));
    Session s(w);
    ASSERT_TRUE(s.move_section_group("top", "dst", "dg"));
    const auto& src = s.workspace().notebooks[0];
    const auto& dst = s.workspace().notebooks[1];
    EXPECT_EQ(ids_of(src.section_groups), "stay");
    EXPECT_EQ(ids_of(src.sections), "k1 k2");
    // The subtree is appended behind what the destination already had. Only top gets a new parent;
    // c1 and c2 keep their link to top, and their sections keep their group ids.
    EXPECT_EQ(ids_of(dst.section_groups), "dg top c1 c2");
    EXPECT_EQ(ids_of(dst.sections), "d1 s1 s2 s3 s4 s5");
    EXPECT_EQ(dst.section_groups[1].parent_id, "dg");
    EXPECT_EQ(dst.section_groups[2].parent_id, "top");
    EXPECT_EQ(dst.section_groups[3].parent_id, "top");
    EXPECT_EQ(dst.sections[2].group_id, "c1");
    EXPECT_EQ(dst.sections[1].pages[0]->id, "p1");
}

// Unlike a section, a group moved inside its notebook changes its parent link and keeps its place.
// A parent may therefore come after its child in the list, as g3 at 2 does for g1 at 0, and code
// that walks the groups must not assume that parents come first.
TEST(SessionGroups, MoveWithinTheNotebookKeepsTheListOrder) {
    Session s(organised());
    ASSERT_TRUE(s.move_section_group("g1", "n1", "g3"));
    const auto& groups = s.workspace().notebooks[0].section_groups;
    EXPECT_EQ(ids_of(groups), "g1 g2 g3");
    EXPECT_EQ(groups[0].parent_id, "g3");
}

// Removing a top-level group clears the links of its direct children, g2 and s2, without changing
// their positions. No section or page is deleted with the group.
TEST(SessionGroups, UngroupTopLevelGroupHandsChildrenToTheNotebook) {
    Session s(organised());
    ASSERT_TRUE(s.ungroup("g1"));
    const auto& n = s.workspace().notebooks[0];
    EXPECT_EQ(ids_of(n.section_groups), "g2 g3");
    EXPECT_FALSE(n.section_groups[0].parent_id);
    EXPECT_FALSE(n.sections[1].group_id);
    EXPECT_EQ(ids_of(n.sections), "s1 s2 s3");
    EXPECT_EQ(s.page("f")->id, "f");
}

TEST(SessionGroups, UngroupNestedGroupHandsChildrenToItsParent) {
    auto w = organised();
    // This refers to the notebook, not to an element of its group list, so it stays valid when
    // push_back makes that list reallocate.
    auto& n = w.notebooks[0];
    // Collapsed on purpose: s3 and g4 are handed to g1, which must open so that they do not vanish
    // from view.
    n.section_groups[0].is_collapsed = true;
    n.section_groups.push_back(group("g4", "g2"));
    n.sections[2].group_id = "g2";  // s3
    Session s(w);
    ASSERT_TRUE(s.ungroup("g2"));
    const auto& after = s.workspace().notebooks[0];
    EXPECT_EQ(ids_of(after.section_groups), "g1 g3 g4");
    EXPECT_EQ(after.section_groups[2].parent_id, "g1");
    EXPECT_EQ(after.sections[2].group_id, "g1");
    EXPECT_FALSE(after.section_groups[0].is_collapsed);
}

TEST(SessionGroups, ReorderAmongSiblingGroups) {
    model::Workspace w;
    // H lies between the two top-level groups but is a child of G1, so the siblings are G1 and G2.
    // An offset of 1 puts G1 directly after G2, giving "H G2 G1". H keeps its place and does not
    // travel with its parent.
    w.notebooks.push_back(notebook("n", {}, {group("G1"), group("H", "G1"), group("G2")}));
    Session s(w);
    // G1 is already first among its siblings, so the answer is false and nothing is recorded. This
    // runs first because the empty undo list could not be checked after the successful reorder
    // below.
    EXPECT_EQ(s.move_section_group_sibling("G1", -1), Result<bool>(false));
    EXPECT_TRUE(s.undo_entries().empty());
    EXPECT_EQ(s.move_section_group_sibling("G1", 1), Result<bool>(true));
    EXPECT_EQ(ids_of(s.workspace().notebooks[0].section_groups), "H G2 G1");
}

}  // namespace
}  // namespace pimo
