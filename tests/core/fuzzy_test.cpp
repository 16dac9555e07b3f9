/*
 * Pins down the fuzzy matcher by exact scores and matched positions, not just by which text wins.
 * One table of cases runs twice, through the free function score and through a Matcher on Prepared
 * candidates, so both routes must agree. The rank tests then check order, ties, limits and blank
 * queries, and compare ranked rows with single scores.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/fuzzy.h"

namespace pimo::fuzzy {

// Readable failures: the score and the matched positions.
void PrintTo(const Scored& s, std::ostream* os) {
    *os << s.score << " at";
    // A match prints as "57 at 0 2". gtest finds this overload by argument-dependent lookup, so it
    // has to stay in this namespace.
    for (std::size_t p : s.positions) *os << ' ' << p;
}

}  // namespace pimo::fuzzy

namespace fuzzy = pimo::fuzzy;
using pimo::fuzzy::Scored;

namespace {

struct ScoreCase {
    const char* name;
    std::string query;
    std::string candidate;
    // nullopt means no match, which differs from the Scored{0, {}} that a blank query gives.
    std::optional<Scored> expected;
};

class Score : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(Score, GivesTheScoreAndMatchedCharacters) {
    const ScoreCase& c = GetParam();
    EXPECT_EQ(fuzzy::score(c.query, c.candidate), c.expected);
}

TEST_P(Score, IsTheSameOnPreparedCandidates) {
    const ScoreCase& c = GetParam();
    // The candidate sits at index 1 between two other texts, so characters taken from a neighbour
    // would show up in the result.
    const std::vector<std::string_view> candidates = {"", c.candidate, "zz"};
    const fuzzy::Prepared prepared(candidates);
    fuzzy::Matcher matcher(c.query);
    EXPECT_EQ(matcher.score(prepared, 1), c.expected);
}

std::string xs(int n) { return std::string(static_cast<std::size_t>(n), 'x'); }

// The expected numbers agree with 16 per matched character, plus 16 at index 0, 10 at a later word
// start or capital after lowercase, or 8 right after the previous match. The first match loses its
// index, up to 10; a later one loses the number of characters skipped. So "ab" in "a b" gives 32 +
// 16 + 10 - 1 = 57.
INSTANTIATE_TEST_SUITE_P(
    Cases, Score,
    ::testing::Values(
        ScoreCase{"FirstCharacterAtTheStart", "a", "ab", Scored{32, {0}}},
        ScoreCase{"FirstCharacterLater", "b", "ab", Scored{15, {1}}},
        ScoreCase{"Adjacent", "ab", "ab", Scored{56, {0, 1}}},
        ScoreCase{"WordStartBeatsAdjacent", "ab", "a b", Scored{57, {0, 2}}},
        ScoreCase{"CapitalAfterLowercase", "ab", "xAB", Scored{49, {1, 2}}},
        ScoreCase{"QuerySpacesAreIgnored", "A B", "ab", Scored{56, {0, 1}}},
        ScoreCase{"AccentsFold", "\u00C9c", "ecole", Scored{56, {0, 1}}},
        ScoreCase{"PositionsCountCharacters", "\u00E9", "caf\u00E9", Scored{13, {3}}},
        ScoreCase{"FrontPenaltyStopsAtTen", "a", xs(11) + "a", Scored{6, {11}}},
        ScoreCase{"EqualEndsTakeTheRightmost", "a", xs(11) + "aa", Scored{6, {12}}},
        ScoreCase{"BestAlignmentEndsEarly", "ab", "abab", Scored{56, {0, 1}}},
        ScoreCase{"ConsecutiveBeatsALongerGap", "ab", "a-ab", Scored{48, {2, 3}}},
        ScoreCase{"EqualPredecessorsTakeTheGap", "ab", "a" + xs(17) + "ab", Scored{30, {0, 19}}},
        ScoreCase{"BrokenUtf8CountsAsOneCharacterPerByte", "b", "\xE9\xFF" "b", Scored{24, {2}}},
        ScoreCase{"ThreeByteCharacters", "\u30E1", "\u65E5\u672C \u30E1\u30E2", Scored{23, {3}}},
        ScoreCase{"FourByteCharacters", "b", "\U0001F680 b", Scored{24, {2}}},
        ScoreCase{"EmptyQuery", "", "anything", Scored{0, {}}},
        ScoreCase{"BlankQueryAgainstEmpty", " \t\u3000", "", Scored{0, {}}},
        ScoreCase{"EmptyCandidate", "a", "", std::nullopt},
        ScoreCase{"QueryLongerThanCandidate", "aa", "a", std::nullopt},
        ScoreCase{"OutOfOrder", "ba", "ab", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// One code point always yields one code point here, so U+00DF becomes a single s and U+00C6 a
// single a.
TEST(Key, LowercasesThenFoldsAccents) {
    const std::vector<std::pair<char32_t, char32_t>> cases = {
        {U'A', U'a'},       {U'z', U'z'},       {U'1', U'1'},       {U'\u00B5', U'\u00B5'},  // below U+00C0 stays
        {U'\u00C9', U'e'},  {U'\u00E9', U'e'},  {U'\u00D8', U'o'},  {U'\u0141', U'l'},
        {U'\u00DF', U's'},  {U'\u1E9E', U's'},  {U'\u00C6', U'a'},  {U'\u0110', U'd'},
        {U'\u017D', U'z'},  {U'\u0178', U'y'},  {U'\u03A3', U'\u03C3'}, {U'\u0130', U'i'},
        {U'\u20AC', U'\u20AC'}, {U'\U00010400', U'\U00010428'}, {U'\U0001F600', U'\U0001F600'},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(fuzzy::key(in), out) << static_cast<unsigned>(in);
}

TEST(Rank, SortsBestFirstAndKeepsOrderAmongEqualScores) {
    const std::vector<std::string_view> candidates = {"xab", "ab", "a b", "zzz", "b a", "ab"};
    const auto rows = fuzzy::rank("ab", candidates);
    std::vector<std::size_t> order;
    for (const auto& r : rows) order.push_back(r.index);
    // "a b" scores 57, both "ab" texts 56 and "xab" 39. "zzz" and "b a" do not match and get no
    // row.
    EXPECT_EQ(order, (std::vector<std::size_t>{2, 1, 5, 0}));
    EXPECT_EQ(rows[0].score, 57);
    EXPECT_EQ(rows[0].positions, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(rows[3].score, 39);

    const auto top = fuzzy::rank("ab", candidates, 2);
    ASSERT_EQ(top.size(), 2u);
    // The limit of 2 cuts between the two equal scores, and the lower index stays.
    EXPECT_EQ(top[1].index, 1u);
}

TEST(Rank, GivesTheSameScoresAsScore) {
    const std::vector<std::string_view> candidates = {"Meeting notes", "Team meeting", "Home", "m e e t"};
    for (const auto& r : fuzzy::rank("meet", candidates)) {
        const auto single = fuzzy::score("meet", candidates[r.index]);
        ASSERT_TRUE(single);
        EXPECT_EQ(r.score, single->score);
        EXPECT_EQ(r.positions, single->positions);
    }
}

TEST(Rank, PreparedCandidatesRankAsTheirTexts) {
    const std::vector<std::string_view> candidates = {"xab", "ab", "a b", "zzz", "b a", "ab", "\u00C0 bientôt", "Ab\u00E9"};
    const fuzzy::Prepared prepared(candidates);
    ASSERT_EQ(prepared.size(), candidates.size());
    fuzzy::Matcher matcher("ab");
    EXPECT_EQ(matcher.rank(prepared), fuzzy::rank("ab", candidates));
    EXPECT_EQ(matcher.rank(prepared, 3), fuzzy::rank("ab", candidates, 3));
    // A blank query is compared separately because it matches everything instead of filtering.
    fuzzy::Matcher blank(" ");
    EXPECT_EQ(blank.rank(prepared), fuzzy::rank(" ", candidates));
}

TEST(Rank, ABlankQueryKeepsEveryCandidateInOrder) {
    const std::vector<std::string_view> candidates = {"b", "", "a"};
    const auto rows = fuzzy::rank("  ", candidates);
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].index, i);
        EXPECT_EQ(rows[i].score, 0);
        EXPECT_TRUE(rows[i].positions.empty());
    }
}

}  // namespace
