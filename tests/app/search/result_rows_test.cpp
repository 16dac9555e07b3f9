// What the result list lists for a set of hits: a row per hit up to the
// listed number, and under the to-do filters a header per run of one page.

#include <gtest/gtest.h>

#include "app/search/result_rows.h"

namespace pimo::search_pane {
namespace {

using Kind = ResultRow::Kind;

std::vector<Hit> hits_on(const std::vector<std::string>& pages) {
    std::vector<Hit> hits;
    for (const auto& page : pages) {
        Hit hit;
        hit.page_id = page;
        hit.snippet = "note on " + page;
        hits.push_back(hit);
    }
    return hits;
}

TEST(ResultRows, ToDosGroupUnderAHeaderPerRunOfAPage) {
    const auto hits = hits_on({"A", "A", "A", "A", "A", "B", "B", "A"});
    const std::vector<ResultRow> expected = {
        {Kind::Header, 0, 0, true}, {Kind::ToDo, 0, 0, false}, {Kind::ToDo, 1, 1, false},
        {Kind::ToDo, 2, 2, false},  {Kind::ToDo, 3, 3, false}, {Kind::ToDo, 4, 4, false},
        {Kind::Header, 5, 0, false}, {Kind::ToDo, 5, 5, false}, {Kind::ToDo, 6, 6, false},
        // A page met again after another starts a group of its own.
        {Kind::Header, 7, 0, false}, {Kind::ToDo, 7, 7, false},
    };
    EXPECT_EQ(result_rows(hits, ContentFilter::OpenToDos), expected);
    EXPECT_EQ(result_rows(hits, ContentFilter::CompletedToDos), expected);
}

TEST(ResultRows, OtherFiltersListHitsWithoutHeaders) {
    const auto hits = hits_on({"A", "B", "B"});
    for (const auto filter : {ContentFilter::AllContent, ContentFilter::TagsOnly}) {
        const auto rows = result_rows(hits, filter);
        ASSERT_EQ(rows.size(), 3u);
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], (ResultRow{Kind::Hit, i, i, false}));
    }
    EXPECT_TRUE(result_rows({}, ContentFilter::OpenToDos).empty());
}

TEST(ResultRows, AFullSearchListsTwoHundredRows) {
    const auto hits = hits_on(std::vector<std::string>(201, "A"));
    const auto rows = result_rows(hits, ContentFilter::AllContent);
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_EQ(rows.back().hit, 199u);
    const auto to_dos = result_rows(hits, ContentFilter::OpenToDos);
    ASSERT_EQ(to_dos.size(), 201u);  // one header, 200 rows
    EXPECT_EQ(to_dos.back().hit, 199u);
}

TEST(ResultRows, ABlankToDoReadsEmptyToDo) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "Empty to-do"},
        {"   ", "Empty to-do"},
        {" \t\u00a0\u3000", "Empty to-do"},
        {" call the bank ", " call the bank "},
        {"…", "…"},
    };
    for (const auto& [snippet, shown] : cases) {
        Hit hit;
        hit.snippet = snippet;
        EXPECT_EQ(to_do_text(hit), shown) << snippet;
    }
}

}  // namespace
}  // namespace pimo::search_pane
