/*
 * A table of cases pins down how dirty_from folds a list of changes into one record of what to
 * save. A change with a page id marks that page, and one without marks the organisation. Every
 * change listed here also marks the settings, and a single full change makes the whole record
 * full, whatever follows it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store.h"

using namespace pimo;
using namespace pimo::store;

namespace {

// The fields are the label, the page id, the structure flag and the full flag; leaving the id
// empty is what sets this helper apart from page().
Change organisation(bool full = false) { return Change{"Move section", std::nullopt, true, full}; }
Change page(std::string id, bool structure = false, bool full = false) {
    return Change{"Edit", std::move(id), structure, full};
}

Dirty dirty(std::vector<std::string> pages, bool organisation, bool settings, bool full) {
    Dirty d;
    d.pages.insert(pages.begin(), pages.end());
    d.organisation = organisation;
    d.settings = settings;
    d.full = full;
    return d;
}

// One row of the table: the changes go in by order of arrival, and the name becomes part of the
// test's name.
struct DirtyCase {
    const char* name;
    std::vector<Change> changes;
    Dirty expected;
};

class DirtyFromChanges : public ::testing::TestWithParam<DirtyCase> {};

TEST_P(DirtyFromChanges, FollowsTheRule) { EXPECT_EQ(dirty_from(GetParam().changes), GetParam().expected); }

// GoogleTest requires these names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirtyFromChanges,
    ::testing::Values(
        DirtyCase{"NoChangesGiveAnEmptyRecord", {}, Dirty{}},
        DirtyCase{"APageEditDirtiesItsPageAndTheSettings", {page("a")}, dirty({"a"}, false, true, false)},
        // Whether the change was structural plays no part.
        DirtyCase{"AStructuralPageChangeIsStillThatPageOnly", {page("a", true)}, dirty({"a"}, false, true, false)},
        DirtyCase{"AChangeWithoutAPageDirtiesTheOrganisation", {organisation()}, dirty({}, true, true, false)},
        DirtyCase{"AnUnstructuralChangeWithoutAPageDirtiesTheOrganisation",
                  {Change{"Replace all", std::nullopt, false, false}}, dirty({}, true, true, false)},
        DirtyCase{"AFullChangeAsksForAFullRewrite", {organisation(true)}, dirty({}, true, true, true)},
        DirtyCase{"AFullPageChangeKeepsItsPageAndAsksForAFullRewrite", {page("a", false, true)},
                  dirty({"a"}, false, true, true)},
        DirtyCase{"PagesCollectOnceEach", {page("a"), page("b"), page("a")}, dirty({"a", "b"}, false, true, false)},
        DirtyCase{"FullIsKeptOnceSeen", {organisation(true), page("a"), organisation()},
                  dirty({"a"}, true, true, true)}),
    [](const ::testing::TestParamInfo<DirtyCase>& info) { return std::string(info.param.name); });

}  // namespace
