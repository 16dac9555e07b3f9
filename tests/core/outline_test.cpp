/*
 * Checks how a flat list of pages with stored levels becomes an outline, and which rows remain
 * once pages are collapsed. build makes one entry per page with its parent, subtree end and
 * effective level; visible then walks those entries and leaves out the subtree of a collapsed
 * page, unless the selected page lies inside it. Entries must come from the same pages that
 * visible is given. Two tables of cases drive most of the checks.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/outline.h"

using namespace pimo;
using namespace pimo::model;
using outline::Entry;

namespace pimo::outline {
// GoogleTest finds this through argument-dependent lookup, so it has to sit in Entry's own
// namespace; otherwise a failure would show raw bytes.
void PrintTo(const Entry& e, std::ostream* os) {
    *os << "(parent " << (e.parent ? std::to_string(*e.parent) : "none") << ", index " << e.index << ", end " << e.end
        << ", level " << e.level << ")";
}
}  // namespace pimo::outline

namespace {

constexpr std::optional<std::size_t> kNone = std::nullopt;

// Pages "p0", "p1", ... at the given stored levels; the listed indices collapsed.
std::vector<PageRef> pages(const std::vector<std::int32_t>& levels, const std::vector<std::size_t>& collapsed = {}) {
    std::vector<PageRef> out;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        NotePage p;
        p.id = "p" + std::to_string(i);
        p.level = levels[i];
        out.emplace_back(std::move(p));
    }
    // Indices are not checked, so each must be below the number of levels.
    for (std::size_t i : collapsed) out[i].mut().is_collapsed = true;
    return out;
}

struct BuildCase {
    const char* name;
    std::vector<std::int32_t> levels;
    // Fields read parent, index, end, level, where end is one past the subtree. In NestedTree page
    // 1 ends at 4, because pages 2 and 3 lie under it.
    std::vector<Entry> expected;
};

// Also supplies the test names through PrintToStringParamName, so a name must be unique in its
// table and use only letters, digits or underscores.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class OutlineBuild : public testing::TestWithParam<BuildCase> {};

TEST_P(OutlineBuild, GivesParentsEndsAndEffectiveLevels) {
    const auto ps = pages(GetParam().levels);
    EXPECT_EQ(outline::build(ps), GetParam().expected);
    // Stored levels stay as they were.
    for (std::size_t i = 0; i < ps.size(); ++i) EXPECT_EQ(ps[i]->level, GetParam().levels[i]);
}

// A level is held within 0 to 2 and to at most one more than the effective level before it. With
// {0, 2, 2}, page 1 drops to 1, which then lets page 2 keep its 2 as a child of page 1.
const BuildCase kBuildCases[] = {
    {"Empty", {}, {}},
    {"OnePage", {0}, {{kNone, 0, 1, 0}}},
    {"FirstPageIsAlwaysTopLevel", {2, 2, 0}, {{kNone, 0, 2, 0}, {0, 1, 2, 1}, {kNone, 2, 3, 0}}},
    {"NestedTree",
     {0, 1, 2, 2, 1},
     {{kNone, 0, 5, 0}, {0, 1, 4, 1}, {1, 2, 3, 2}, {1, 3, 4, 2}, {0, 4, 5, 1}}},
    {"NegativeLevelIsZero", {-3}, {{kNone, 0, 1, 0}}},
    {"NegativeLevelAfterASubpage", {0, 1, -3, 1}, {{kNone, 0, 2, 0}, {0, 1, 2, 1}, {kNone, 2, 4, 0}, {2, 3, 4, 1}}},
    {"AtMostOneDeeperThanThePageBefore", {0, 2, 2}, {{kNone, 0, 3, 0}, {0, 1, 3, 1}, {1, 2, 3, 2}}},
    {"JumpFromTheTop", {0, 2, 0}, {{kNone, 0, 2, 0}, {0, 1, 2, 1}, {kNone, 2, 3, 0}}},
    {"NeverDeeperThanTwo", {0, 1, 2, 9, 7}, {{kNone, 0, 5, 0}, {0, 1, 5, 1}, {1, 2, 3, 2}, {1, 3, 4, 2}, {1, 4, 5, 2}}},
    {"SiblingsAtTheTop", {0, 0, 0}, {{kNone, 0, 1, 0}, {kNone, 1, 2, 0}, {kNone, 2, 3, 0}}},
    {"SubtreeEndsAtTheNextShallowerPage",
     {0, 1, 1, 0, 1},
     {{kNone, 0, 3, 0}, {0, 1, 2, 1}, {0, 2, 3, 1}, {kNone, 3, 5, 0}, {3, 4, 5, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Table, OutlineBuild, testing::ValuesIn(kBuildCases), testing::PrintToStringParamName());

struct VisibleCase {
    const char* name;
    std::vector<std::int32_t> levels;
    std::vector<std::size_t> collapsed;
    // An id that matches no page acts like no selection.
    OptText selected;
    std::vector<std::size_t> expected;  // indices of the rows shown
};

void PrintTo(const VisibleCase& c, std::ostream* os) { *os << c.name; }

class OutlineVisible : public testing::TestWithParam<VisibleCase> {};

TEST_P(OutlineVisible, HidesTheSubpagesOfCollapsedPages) {
    const auto& c = GetParam();
    const auto ps = pages(c.levels, c.collapsed);
    const auto entries = outline::build(ps);
    std::vector<std::size_t> shown;
    for (const auto& e : outline::visible(ps, entries, c.selected)) {
        EXPECT_EQ(e, entries[e.index]);
        shown.push_back(e.index);
    }
    EXPECT_EQ(shown, c.expected);
}

// In SelectionOpensOnlyItsOwnBranch, p0 and p3 are collapsed and p2 is selected. The subtree of p0
// holds p2 and opens; that of p3 holds only p4, so row 4 stays hidden. A selected page does not
// count as inside its own subtree.
const VisibleCase kVisibleCases[] = {
    {"Empty", {}, {}, std::nullopt, {}},
    {"NothingCollapsed", {0, 1, 2, 0}, {}, std::nullopt, {0, 1, 2, 3}},
    {"CollapsedWithoutSelection", {0, 1, 2, 0}, {0}, std::nullopt, {0, 3}},
    {"SelectionInsideShowsItOpen", {0, 1, 2, 0}, {0}, "p2", {0, 1, 2, 3}},
    {"SelectedCollapsedPageStillHides", {0, 1, 2, 0}, {0}, "p0", {0, 3}},
    {"SelectionAfterTheSubtree", {0, 1, 2, 0}, {0}, "p3", {0, 3}},
    {"UnknownSelection", {0, 1, 2, 0}, {0}, "zz", {0, 3}},
    {"CollapsedPageWithoutSubpages", {0, 0, 1}, {0}, std::nullopt, {0, 1, 2}},
    {"CollapsedInnerPage", {0, 1, 2, 1, 0}, {1}, std::nullopt, {0, 1, 3, 4}},
    {"OuterCollapsedWinsOverInner", {0, 1, 2, 1, 0}, {0, 1}, std::nullopt, {0, 4}},
    {"SelectionOpensEveryPageAbove", {0, 1, 2, 1, 0}, {0, 1}, "p2", {0, 1, 2, 3, 4}},
    {"SelectionOpensOnlyItsOwnBranch", {0, 1, 2, 1, 2, 0}, {0, 3}, "p2", {0, 1, 2, 3, 5}},
    {"LevelsAreEffectiveNotStored", {0, 2, 5}, {0}, std::nullopt, {0}},
};

INSTANTIATE_TEST_SUITE_P(Table, OutlineVisible, testing::ValuesIn(kVisibleCases), testing::PrintToStringParamName());

TEST(OutlineVisible, EndsOnEntriesThatDoNotMatchThePages) {
    // Entries made by hand (not by build) must not stall the walk.
    const auto ps = pages({0, 0, 0}, {0, 1, 2});
    // The first entry points past the three pages, and the second ends at 0, before its own index
    // 1, so a walk that jumped to that end would go back to the start and loop.
    const std::vector<Entry> odd = {{kNone, 5, 7, 0}, {kNone, 1, 0, 0}, {kNone, 2, 3, 0}, {kNone, 3, 4, 0}};
    EXPECT_EQ(outline::visible(ps, odd, std::nullopt).size(), 1u);
}

}  // namespace
