/*
 * Checks the rules for section groups, which form a tree through parent ids in a flat list. Small
 * builders make notebooks, and tables of named cases feed them to ancestors, subtree_ids, build
 * and validate. Ancestors are followed upwards, while subtrees and navigator rows go downwards, so
 * broken parents, cycles and excessive depth show up differently in each. Validation is checked
 * for the message of the first broken rule.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/groups.h"

using namespace pimo;
using namespace pimo::model;

namespace {

// The message of a failed rule; empty when it passed.
std::string message_of(const pimo::Result<void>& r) { return r ? std::string() : r.error().message; }

SectionGroup group(std::string id, OptText parent = std::nullopt, bool collapsed = false) {
    SectionGroup g;
    // The title has to be built before the id is moved away on the next line.
    g.title = "Group " + id;
    g.id = std::move(id);
    g.parent_id = std::move(parent);
    g.is_collapsed = collapsed;
    return g;
}

NoteSection section(std::string id, OptText group_id = std::nullopt) {
    NoteSection s;
    // As in group(), the id is read for the title before it is moved from.
    s.title = "Section " + id;
    s.id = std::move(id);
    s.group_id = std::move(group_id);
    return s;
}

Notebook notebook(std::vector<SectionGroup> groups, std::vector<NoteSection> sections = {}) {
    Notebook nb;
    // The path tests expect this title as the first part of each path.
    nb.title = "Book";
    nb.section_groups = std::move(groups);
    nb.sections = std::move(sections);
    return nb;
}

// g1 at the top, each next group below the one before, down to g<depth>.
std::vector<SectionGroup> chain(int depth) {
    // Parents are stored before their children: chain(3) gives g1 without a parent, g2 under g1
    // and g3 under g2.
    std::vector<SectionGroup> out;
    for (int i = 1; i <= depth; ++i)
        out.push_back(group("g" + std::to_string(i), i == 1 ? OptText{} : OptText{"g" + std::to_string(i - 1)}));
    return out;
}

// The ids of chain(depth) from the top down, in the order ancestors should return them.
std::vector<std::string> chain_ids(int depth) {
    std::vector<std::string> out;
    for (int i = 1; i <= depth; ++i) out.push_back("g" + std::to_string(i));
    return out;
}

// --- ancestors and path ----------------------------------------------------------

struct AncestorCase {
    const char* name;
    std::vector<SectionGroup> groups;
    // nullopt stands for no group at all, which gives an empty list and not an error.
    OptText id;
    std::vector<std::string> expected;  // ignored when fails
    bool fails;
};

// PrintToStringParamName turns this output into the test name, so each name must be unique within
// its table and made of letters, digits or underscores.
void PrintTo(const AncestorCase& c, std::ostream* os) { *os << c.name; }

class Ancestors : public testing::TestWithParam<AncestorCase> {};

TEST_P(Ancestors, ListTheChainFromTheTopDown) {
    const auto& c = GetParam();
    const Notebook nb = notebook(c.groups);
    const auto result = groups::ancestors(nb, c.id);
    if (c.fails) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "Invalid section group path.");
        // A chain that cannot be resolved does not make path fail; it falls back to the notebook
        // title alone.
        EXPECT_EQ(groups::path(nb, c.id), "Book");
    } else {
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(*result, c.expected);
    }
}

// The limit of 8 levels counts from the asked group upwards: in chain(9), g9 fails but g8 still
// resolves. Unknown ids, unknown parents and cycles all give the same error. With two groups named
// a, the first is used, so its missing parent ends the walk and the second one's parent b does not
// appear.
const AncestorCase kAncestorCases[] = {
    {"NoGroup", chain(3), std::nullopt, {}, false},
    {"NoGroupInAnEmptyNotebook", {}, std::nullopt, {}, false},
    {"TopLevelGroup", chain(3), "g1", {"g1"}, false},
    {"NestedGroup", chain(3), "g3", {"g1", "g2", "g3"}, false},
    {"EightLevels", chain(8), "g8", chain_ids(8), false},
    {"NineLevels", chain(9), "g9", {}, true},
    {"NineLevelsAskedFromTheMiddle", chain(9), "g8", chain_ids(8), false},
    {"UnknownGroup", chain(2), "zz", {}, true},
    {"UnknownParent", {group("a", "zz")}, "a", {}, true},
    {"OwnParent", {group("a", "a")}, "a", {}, true},
    {"TwoGroupCycle", {group("a", "b"), group("b", "a")}, "a", {}, true},
    {"FirstOfTwoEqualIdsWins", {group("a"), group("a", "b"), group("b")}, "a", {"a"}, false},
    {"IdsAreNotTrimmed", {group(" a")}, "a", {}, true},
};

INSTANTIATE_TEST_SUITE_P(Table, Ancestors, testing::ValuesIn(kAncestorCases), testing::PrintToStringParamName());

TEST(GroupPath, JoinsTheTitlesFromTheNotebookDown) {
    const Notebook nb = notebook(chain(3));
    EXPECT_EQ(groups::path(nb, std::nullopt), "Book");
    EXPECT_EQ(groups::path(nb, "g1"), "Book / Group g1");
    EXPECT_EQ(groups::path(nb, "g2"), "Book / Group g1 / Group g2");
    EXPECT_EQ(groups::path(nb, "g3"), "Book / Group g1 / Group g2 / Group g3");
    // An unknown id gives the same text as no group, so callers cannot tell the two apart from the
    // path.
    EXPECT_EQ(groups::path(nb, "nope"), "Book");
}

// --- subtree ---------------------------------------------------------------------

struct SubtreeCase {
    const char* name;
    std::vector<SectionGroup> groups;
    std::string id;
    // A set, because the order in which the subtree is collected is not part of the contract.
    std::unordered_set<std::string> expected;
};

void PrintTo(const SubtreeCase& c, std::ostream* os) { *os << c.name; }

class Subtree : public testing::TestWithParam<SubtreeCase> {};

TEST_P(Subtree, HoldsTheGroupAndEverythingBelow) {
    const auto& c = GetParam();
    EXPECT_EQ(groups::subtree_ids(notebook(c.groups), c.id), c.expected);
}

// The tree is a over b and c, with d under c, and e on its own. Child c is stored before its
// parent a, so results must not depend on parents coming first. kSubtreeCases copies this during
// static initialisation, so it has to be defined above that table.
const std::vector<SectionGroup> kTree = {group("c", "a"), group("a"), group("d", "c"), group("b", "a"), group("e")};

// The asked id is in the result even when no group has it. The walk goes down only: c below the
// cycle of a and b yields just c, while asking for x inside a cycle yields x, y and the z hanging
// below x. Cycles must end instead of looping, and two groups with the same id count once.
const SubtreeCase kSubtreeCases[] = {
    {"LeafHoldsItself", kTree, "d", {"d"}},
    {"UnknownIdHoldsItself", kTree, "zz", {"zz"}},
    {"WholeBranch", kTree, "a", {"a", "b", "c", "d"}},
    {"InnerBranch", kTree, "c", {"c", "d"}},
    {"OtherTopLevelGroup", kTree, "e", {"e"}},
    {"OwnParentEnds", {group("a", "a")}, "a", {"a"}},
    {"TwoGroupCycleEnds", {group("a", "b"), group("b", "a")}, "a", {"a", "b"}},
    {"CycleBelowTheGroupEnds", {group("top"), group("x", "y"), group("y", "x"), group("z", "x")}, "x", {"x", "y", "z"}},
    {"GroupEnteringACycle", {group("a", "b"), group("b", "a"), group("c", "a")}, "c", {"c"}},
    {"EqualIdsExpandOnce", {group("a"), group("b", "a"), group("b", "a")}, "a", {"a", "b"}},
};

INSTANTIATE_TEST_SUITE_P(Table, Subtree, testing::ValuesIn(kSubtreeCases), testing::PrintToStringParamName());

// --- navigator rows --------------------------------------------------------------

std::vector<std::string> describe(const std::vector<groups::OutlineEntry>& rows) {
    // A row becomes kind, id and depth, such as "S s2 1". The kind decides which of the two
    // pointers is read.
    std::vector<std::string> out;
    for (const auto& r : rows) {
        if (r.kind == groups::OutlineEntry::Kind::Section)
            out.push_back("S " + r.section->id + " " + std::to_string(r.depth));
        else
            out.push_back("G " + r.group->id + " " + std::to_string(r.depth));
    }
    return out;
}

// g1 (open) holds s2 and g2 (open) which holds s3; g3 (collapsed) holds s4 and
// g4 (collapsed) which holds s6; s1 and s5 stand at the top. Groups are stored first.
Notebook navigator_book() {
    // The cases below change groups by index, so this order matters: 0 is g1, 1 is g2, 2 is g3 and
    // 3 is g4.
    return notebook({group("g1"), group("g2", "g1"), group("g3", std::nullopt, true), group("g4", "g3", true)},
                    {section("s1"), section("s2", "g1"), section("s3", "g2"), section("s4", "g3"),
                     section("s5"), section("s6", "g4")});
}

struct NavigatorCase {
    const char* name;
    // May be null, which leaves the book from navigator_book() as it is.
    std::function<void(Notebook&)> change;
    // The id of the selected section; the collapsed groups above it are shown open.
    OptText selected;
    bool expand_all;
    std::vector<std::string> expected;
};

void PrintTo(const NavigatorCase& c, std::ostream* os) { *os << c.name; }

class NavigatorRows : public testing::TestWithParam<NavigatorCase> {};

TEST_P(NavigatorRows, ListSectionsBeforeGroupsAtEachLevel) {
    const auto& c = GetParam();
    Notebook nb = navigator_book();
    // The change has to come before build, because the rows point into the vectors of nb and
    // replacing those would leave the pointers dangling.
    if (c.change) c.change(nb);
    const auto rows = groups::build(nb, c.selected, c.expand_all);
    EXPECT_EQ(describe(rows), c.expected);
    for (const auto& r : rows) {
        // Rows point into the notebook itself.
        const auto& ss = nb.sections;
        const auto& gs = nb.section_groups;
        if (r.section) {
            // The range check fails for a pointer into a copy, even if the copied section has the
            // right id.
            EXPECT_TRUE(r.section >= ss.data() && r.section < ss.data() + ss.size());
        } else {
            EXPECT_TRUE(r.group >= gs.data() && r.group < gs.data() + gs.size());
        }
    }
}

// At each level the sections come first in stored order, then each group followed by its contents.
// A collapsed group keeps its own row and hides the rest. Selecting s4 opens g3 but leaves g4
// closed, since s4 is not inside g4; selecting s6 opens both.
const NavigatorCase kNavigatorCases[] = {
    {"CollapsedGroupsKeepTheirRow", nullptr, std::nullopt, false,
     {"S s1 0", "S s5 0", "G g1 0", "S s2 1", "G g2 1", "S s3 2", "G g3 0"}},
    {"ExpandAll", nullptr, std::nullopt, true,
     {"S s1 0", "S s5 0", "G g1 0", "S s2 1", "G g2 1", "S s3 2", "G g3 0", "S s4 1", "G g4 1", "S s6 2"}},
    {"SelectedSectionOpensItsGroup", nullptr, "s4", false,
     {"S s1 0", "S s5 0", "G g1 0", "S s2 1", "G g2 1", "S s3 2", "G g3 0", "S s4 1", "G g4 1"}},
    {"SelectedSectionOpensEveryGroupAbove", nullptr, "s6", false,
     {"S s1 0", "S s5 0", "G g1 0", "S s2 1", "G g2 1", "S s3 2", "G g3 0", "S s4 1", "G g4 1", "S s6 2"}},
    {"SelectedTopLevelSectionOpensNothing", nullptr, "s1", false,
     {"S s1 0", "S s5 0", "G g1 0", "S s2 1", "G g2 1", "S s3 2", "G g3 0"}},
    {"UnknownSelectionOpensNothing", nullptr, "zz", false,
     {"S s1 0", "S s5 0", "G g1 0", "S s2 1", "G g2 1", "S s3 2", "G g3 0"}},
    {"CollapsedInnerGroup", [](Notebook& nb) { nb.section_groups[1].is_collapsed = true; }, std::nullopt, false,
     {"S s1 0", "S s5 0", "G g1 0", "S s2 1", "G g2 1", "G g3 0"}},
    {"CollapsedOuterGroupHidesItsWholeBranch", [](Notebook& nb) { nb.section_groups[0].is_collapsed = true; },
     std::nullopt, false, {"S s1 0", "S s5 0", "G g1 0", "G g3 0"}},
    {"GroupsKeepTheirStoredOrder",
     [](Notebook& nb) { std::swap(nb.section_groups[0], nb.section_groups[2]); }, std::nullopt, false,
     {"S s1 0", "S s5 0", "G g3 0", "G g1 0", "S s2 1", "G g2 1", "S s3 2"}},
    {"EmptyNotebook", [](Notebook& nb) { nb = notebook({}); }, std::nullopt, true, {}},
    {"CyclicGroupsAreUnreachable",
     [](Notebook& nb) {
         // Groups a and b name each other as parent, so neither is at the top level and neither is
         // reached. Section x is missing too, even though it is selected and everything is
         // expanded.
         nb = notebook({group("a", "b"), group("b", "a"), group("t")}, {section("x", "a"), section("y", "t")});
     },
     "x", true, {"G t 0", "S y 1"}},
    {"RowsStopAtDepthEight",
     [](Notebook& nb) {
         // g1 has depth 0, so g8 has depth 7 and its section "eighth" depth 8. g9 also gets a row
         // at depth 8, but its contents would be at depth 9 and are left out, along with g10.
         nb = notebook(chain(10), {section("deep", "g10"), section("eighth", "g8"), section("ninth", "g9")});
     },
     std::nullopt, true,
     {"G g1 0", "G g2 1", "G g3 2", "G g4 3", "G g5 4", "G g6 5", "G g7 6", "G g8 7", "S eighth 8", "G g9 8"}},
};

INSTANTIATE_TEST_SUITE_P(Table, NavigatorRows, testing::ValuesIn(kNavigatorCases), testing::PrintToStringParamName());

// --- structural rules ----------------------------------------------------------

struct RuleCase {
    const char* name;
    std::vector<SectionGroup> groups;
    std::vector<NoteSection> sections;
    std::string expected;  // empty: passes
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class GroupRules : public testing::TestWithParam<RuleCase> {};

TEST_P(GroupRules, ReportTheFirstBrokenRule) {
    const auto& c = GetParam();
    const auto result = groups::validate(notebook(c.groups, c.sections));
    if (c.expected.empty()) {
        EXPECT_TRUE(result) << result.error().message;
    } else {
        // Without this message a rule that wrongly passes would not show which error was expected.
        ASSERT_FALSE(result) << "expected: " << c.expected;
        EXPECT_EQ(result.error().message, c.expected);
    }
}

std::vector<SectionGroup> many_groups(std::size_t n) {
    // The groups keep their default ids. The case with 1000 of them passes, so those ids must be
    // neither empty nor repeated.
    std::vector<SectionGroup> out(n);
    return out;
}

// Cases that break two rules fix the order of the checks: the number of groups, then ids, then
// parent chains, then the groups that sections name. Ids may have up to 100 bytes and must not be
// blank, including Unicode spaces. They are compared untrimmed, so "a" and "a " are different
// groups.
const RuleCase kRuleCases[] = {
    {"NoGroups", {}, {section("s")}, ""},
    {"NoGroupsButASectionNamesOne", {}, {section("s", "g")}, "Section group must belong to the section's notebook."},
    {"ThousandGroups", many_groups(1000), {}, ""},
    {"ThousandOneGroups", many_groups(1001), {}, "Invalid section group collection."},
    {"CountBeforeIds",
     [] {
         auto g = many_groups(1001);
         // The empty id breaks a second rule, yet the message about the count is expected.
         g[0].id = "";
         return g;
     }(),
     {}, "Invalid section group collection."},
    {"EmptyId", {group("")}, {}, "Invalid or duplicate section group."},
    {"BlankId", {group(" \u2003")}, {}, "Invalid or duplicate section group."},
    {"Id100Bytes", {group(std::string(100, 'i'))}, {}, ""},
    {"Id101Bytes", {group(std::string(101, 'i'))}, {}, "Invalid or duplicate section group."},
    {"DuplicateId", {group("a"), group("b"), group("a")}, {}, "Invalid or duplicate section group."},
    {"PaddedIdsDiffer", {group("a"), group("a ", "a")}, {section("s", "a ")}, ""},
    {"DuplicateBeforeCycle", {group("a", "a"), group("a")}, {}, "Invalid or duplicate section group."},
    {"OwnParent", {group("a", "a")}, {}, "Section groups cannot contain cycles."},
    {"TwoGroupCycle", {group("t"), group("a", "b"), group("b", "a")}, {}, "Section groups cannot contain cycles."},
    {"EightLevels", chain(8), {section("s", "g8")}, ""},
    {"NineLevels", chain(9), {}, "Section groups support at most 8 levels."},
    {"UnknownParent", {group("a"), group("b", "zz")}, {}, "Section group parent must belong to the same notebook."},
    {"ParentIsASection", {group("a", "s")}, {section("s")}, "Section group parent must belong to the same notebook."},
    {"ChainsBeforeSections", {group("a", "a")}, {section("s", "zz")}, "Section groups cannot contain cycles."},
    {"SectionInUnknownGroup", {group("a")}, {section("s", "a"), section("t", "b")},
     "Section group must belong to the section's notebook."},
};

INSTANTIATE_TEST_SUITE_P(Table, GroupRules, testing::ValuesIn(kRuleCases), testing::PrintToStringParamName());

TEST(GroupRules, LongCycleIsACycleNotTooDeep) {
    // Four groups in a ring: the walk meets its start again before nine ids.
    const Notebook nb = notebook({group("a", "d"), group("b", "a"), group("c", "b"), group("d", "c")});
    EXPECT_EQ(message_of(groups::validate(nb)), "Section groups cannot contain cycles.");
    // A ring of nine is too deep before it closes.
    std::vector<SectionGroup> ring;
    // (i + 8) % 9 is the index before i in the ring, so r1 has parent r0 and r0 has parent r8.
    // Nine different ids come up before one repeats, so the depth limit is hit first.
    for (int i = 0; i < 9; ++i) ring.push_back(group("r" + std::to_string(i), "r" + std::to_string((i + 8) % 9)));
    EXPECT_EQ(message_of(groups::validate(notebook(ring))), "Section groups support at most 8 levels.");
}

}  // namespace
