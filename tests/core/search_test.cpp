/*
 * Checks text search, word detection, replacement and excerpts against fixed results. Most inputs
 * are UTF-8 strings, yet match positions and lengths count UTF-16 units, so a character outside
 * the Basic Multilingual Plane takes two. The same Match values that find returns are what
 * replace_plain takes. Many cases sit on the borders where units and characters disagree, or where
 * a range would leave the text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/search.h"
#include "core/text.h"

using pimo::search::Match;
namespace search = pimo::search;

namespace {

// One search and its full result. Each Match is a start and a length in UTF-16 units of text; an
// empty list means nothing is found.
struct FindCase {
    // Becomes part of the test name, so it must be unique in the suite and free of spaces and
    // punctuation.
    const char* name;
    std::string text;
    std::string needle;
    bool match_case;
    bool whole_word;
    std::vector<Match> expected;
};

class Find : public ::testing::TestWithParam<FindCase> {};

// Runs find and find_first on the same input, so the two cannot drift apart: the single result
// must equal the front of the list, or be empty when the list is.
TEST_P(Find, GivesTheNonOverlappingMatchesInUnits) {
    const FindCase& c = GetParam();
    EXPECT_EQ(search::find(c.text, c.needle, c.match_case, c.whole_word), c.expected);
    const auto first = search::find_first(c.text, c.needle, c.match_case, c.whole_word);
    if (c.expected.empty()) {
        EXPECT_FALSE(first);
    } else {
        EXPECT_EQ(first, c.expected.front());
    }
}

// After a match the search goes on behind it, so "aaaa" gives 0 and 2 but not 1. In "a", emoji,
// "b" the emoji covers units 1 and 2, hence {1, 2}. Case folding maps single characters, so a
// sharp s does not match "SS". For whole words both neighbours count: in "concat cat" the hit at 3
// follows an n and is dropped, and the one at 7 stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, Find,
    ::testing::Values(
        FindCase{"Repeated", "aaaa", "aa", true, false, {{0, 2}, {2, 2}}},
        FindCase{"Alternating", "abab", "ab", true, false, {{0, 2}, {2, 2}}},
        FindCase{"CaseFolded", "Hello HELLO", "hello", false, false, {{0, 5}, {6, 5}}},
        FindCase{"MatchCase", "Hello HELLO hello", "hello", true, false, {{12, 5}}},
        FindCase{"SharpSDoesNotBecomeDoubleS", "STRASSE", "stra\u00DFe", false, false, {}},
        FindCase{"SharpSMatchesItself", "Stra\u00DFe", "STRA\u00DFE", false, false, {{0, 6}}},
        FindCase{"DotlessIMatchesBothIs", "i I", "\u0131", false, false, {{0, 1}, {2, 1}}},
        FindCase{"LongSMatchesS", "S s", "\u017F", false, false, {{0, 1}, {2, 1}}},
        FindCase{"OutsideTheBasicPlaneComparesExactly", "\U00010400", "\U00010428", false, false, {}},
        FindCase{"EmojiCountsTwoUnits", "a\U0001F600b", "\U0001F600", true, false, {{1, 2}}},
        FindCase{"AfterAnEmoji", "\U0001F600 cat", "cat", true, false, {{3, 3}}},
        FindCase{"WordBeforeHyphen", "cat-dog", "cat", true, true, {{0, 3}}},
        FindCase{"WordBeforeFullStop", "the cat.", "cat", true, true, {{4, 3}}},
        FindCase{"UnderscoreJoinsWords", "cat_dog", "cat", true, true, {}},
        FindCase{"PluralIsAnotherWord", "cats", "cat", true, true, {}},
        FindCase{"CombiningAccentJoinsWord", "cat\u0301", "cat", true, true, {}},
        FindCase{"WordInsideAnotherIsSkipped", "concat cat", "cat", true, true, {{7, 3}}},
        FindCase{"LetterOutsideBasicPlaneJoinsWord", "\U0001D400cat", "cat", true, true, {}},
        FindCase{"EmojiIsNoWordCharacter", "\U0001F600cat\U0001F600", "cat", true, true, {{2, 3}}},
        FindCase{"DigitsAreWordCharacters", "2cat cat2", "cat", true, true, {}},
        FindCase{"NeedleLongerThanText", "ab", "abc", true, false, {}},
        FindCase{"EmptyNeedle", "abc", "", true, false, {}},
        FindCase{"EmptyText", "", "a", false, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindUnits, NeverMatchesHalfOfASurrogatePair) {
    const std::u16string text = u"a\U0001F600b";
    // The units are a at 0, the high half at 1, the low half at 2 and b at 3. Neither half alone
    // may match inside the pair, as a replacement there would tear the character apart.
    EXPECT_TRUE(search::find_units(text, std::u16string(1, text[2]), true, false, search::no_limit).empty());
    EXPECT_TRUE(search::find_units(text, std::u16string(1, text[1]), true, false, search::no_limit).empty());
    // A lone high surrogate at the end of the text is no pair and can be found.
    const std::u16string lone = u"ab\xD83D";
    EXPECT_EQ(search::find_units(lone, u"\xD83D", true, false, search::no_limit), (std::vector<Match>{{2, 1}}));
}

TEST(FindUnits, StopsAtTheLimit) {
    EXPECT_TRUE(search::find_units(u"aaaa", u"a", true, false, 0).empty());
    // Four matches exist; the limit keeps the first two.
    EXPECT_EQ(search::find_units(u"aaaa", u"a", true, false, 2), (std::vector<Match>{{0, 1}, {1, 1}}));
}

TEST(FindUnits, ARejectedCandidateResumesOneUnitLater) {
    // "aa" at 0 is glued to a letter on its left in "baaa"; the next try starts at 1.
    EXPECT_EQ(search::find_units(u"baa aa", u"aa", true, true, search::no_limit), (std::vector<Match>{{4, 2}}));
    // Without the whole word rule the hit at 1 counts, and the single a left at 3 is too short for
    // another.
    EXPECT_EQ(search::find_units(u"xaaa", u"aa", true, false, search::no_limit), (std::vector<Match>{{1, 2}}));
}

// A UTF-16 string, the unit index to test and whether a word character starts there.
struct WordCase {
    std::u16string units;
    std::size_t index;
    bool expected;
};

TEST(WordAt, ReadsOneCharacterAtTheIndex) {
    const std::vector<WordCase> cases = {
        {u"a", 0, true},
        {u"7", 0, true},
        {u"\u00BD", 0, true},            // vulgar fraction one half: category No
        {u"_", 0, true},
        {u"\u203F", 0, true},            // undertie
        {u"\uFF3F", 0, true},            // fullwidth low line
        {u"\u0301", 0, true},            // combining acute accent
        {u"\u20D7", 0, true},            // combining arrow
        {u"-", 0, false},
        {u" ", 0, false},
        {u"a", 1, false},                // past the end
        {u"\U0001D400", 0, true},        // a letter outside the Basic Multilingual Plane
        {u"\U0001D400", 1, false},       // its low half alone
        {u"\U0001F600", 0, false},       // an emoji
        {u"\xD835", 0, false},           // a high surrogate with nothing after it
        {u"\xD835x", 0, false},          // a high surrogate not followed by a low one
    };
    for (const WordCase& c : cases) EXPECT_EQ(search::word_at(c.units, c.index), c.expected) << c.index;
}

TEST(ReplacePlain, SplicesTheReplacementIntoEachMatch) {
    const std::vector<Match> matches = {{0, 1}, {3, 2}};
    // The units are a at 0, the emojis at 1 and 3, and b at 5. Match positions refer to the
    // original text, so the second one stays at 3 although the first replacement adds a unit.
    EXPECT_EQ(search::replace_plain("a\U0001F600\U0001F600b", matches, "xy"), "xy\U0001F600xyb");
    EXPECT_EQ(search::replace_plain("hello", std::vector<Match>{{1, 3}}, ""), "ho");
    EXPECT_EQ(search::replace_plain("hello", std::vector<Match>{}, "x"), "hello");
    // A match of length 0 at the end of the text is valid and acts as an insertion.
    EXPECT_EQ(search::replace_plain("ab", std::vector<Match>{{2, 0}}, "c"), "abc");
}

TEST(ReplacePlain, CutsASurrogatePairIntoReplacementCharacters) {
    // A match given by the caller that splits a pair leaves an unpaired half.
    EXPECT_EQ(search::replace_plain("\U0001F600", std::vector<Match>{{0, 1}}, "x"), "x\uFFFD");
}

struct BadMatchesCase {
    const char* name;
    std::vector<Match> matches;
    std::string expected;  // release builds skip the bad matches
};

class ReplacePlainBadMatches : public ::testing::TestWithParam<BadMatchesCase> {};

// In debug builds the call must abort, which happens in a child process, so out keeps its initial
// value here. With NDEBUG the macro simply runs the statement, and only then is out worth
// comparing. The empty pattern accepts any output.
TEST_P(ReplacePlainBadMatches, NeverReachOutsideTheText) {
    const BadMatchesCase& c = GetParam();
    std::string out = "unchanged";
    EXPECT_DEBUG_DEATH(out = search::replace_plain("abcdef", c.matches, "X"), "");
#ifdef NDEBUG
    EXPECT_EQ(out, c.expected);
#endif
}

// 2 + SIZE_MAX wraps round to 1, which would look like an end inside the text. For the unordered
// list, e at 4 is replaced and the match at 1 is skipped because it lies behind. In the
// overlapping list bcd becomes X, the match at 2 falls inside it and is skipped, and f at 5 is
// still replaced: aXeX.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacePlainBadMatches,
    ::testing::Values(BadMatchesCase{"StartPastTheEnd", {{7, 1}}, "abcdef"},
                      BadMatchesCase{"LengthPastTheEnd", {{4, 5}}, "abcdef"},
                      BadMatchesCase{"HugeLengthDoesNotWrap", {{2, SIZE_MAX}}, "abcdef"},
                      BadMatchesCase{"Unordered", {{4, 1}, {1, 1}}, "abcdXf"},
                      BadMatchesCase{"Overlapping", {{1, 3}, {2, 1}, {5, 1}}, "aXeX"}),
    [](const auto& info) { return std::string(info.param.name); });

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Each digit is one byte and one UTF-16 unit, so substr offsets in the tests equal snippet
// offsets. Neighbouring digits differ, which exposes a window that is off by one.
std::string digits(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>('0' + i % 10));
    return out;
}

// The excerpt begins 30 units before the start, but not before 0, and holds up to 140 units. An
// ellipsis marks each side where text was left out. Start 100 gives units 70 to 210; start 480
// gives 450 to 500 with nothing cut at the end. No start behaves like 0.
TEST(Snippet, CutsAroundTheStart) {
    const std::string text = digits(500);
    EXPECT_EQ(search::snippet(text, 100), "\u2026" + text.substr(70, 140) + "\u2026");
    EXPECT_EQ(search::snippet(text, 10), text.substr(0, 140) + "\u2026");
    EXPECT_EQ(search::snippet(text, 30), text.substr(0, 140) + "\u2026");
    EXPECT_EQ(search::snippet(text, std::nullopt), text.substr(0, 140) + "\u2026");
    EXPECT_EQ(search::snippet(text, 480), "\u2026" + text.substr(450));
    EXPECT_EQ(search::snippet("short", 3), "short");
    EXPECT_EQ(search::snippet("", std::nullopt), "");
}

// Only the line feed is replaced; the carriage return before it stays.
TEST(Snippet, TurnsLineFeedsIntoSpaces) { EXPECT_EQ(search::snippet("a\nb\r\nc", 0), "a b\r c"); }

// The start is clamped to the text length of 50, so the excerpt begins at 50 - 30 = 20. Without
// the clamp, 81 is the first start whose excerpt would begin past the end, at 51.
TEST(Snippet, AStartPastTheEndGivesTheTextsEnd) {
    const std::string text = digits(50);
    const std::string tail = "\u2026" + text.substr(20);
    EXPECT_EQ(search::snippet(text, 50), tail);
    EXPECT_EQ(search::snippet(text, 81), tail);
    EXPECT_EQ(search::snippet(text, 5000), tail);
    EXPECT_EQ(search::snippet(text, SIZE_MAX), tail);
    EXPECT_EQ(search::snippet("", 100), "");
}

TEST(Snippet, NeverCutsASurrogatePair) {
    // The excerpt would begin at unit 10, the second half of the emoji at 9..10.
    const std::string head = repeat("x", 9) + "\U0001F600" + repeat("y", 200);
    // The beginning moves back to 9 to keep the emoji whole, and the length stays 140: 2 units of
    // emoji and 138 of y.
    EXPECT_EQ(search::snippet(head, 40), "\u2026\U0001F600" + repeat("y", 138) + "\u2026");
    // The excerpt would end at unit 140, inside the emoji at 139..140.
    const std::string tail = repeat("x", 139) + "\U0001F600" + repeat("y", 10);
    // At the end the emoji is dropped instead, which leaves 139 units.
    EXPECT_EQ(search::snippet(tail, std::nullopt), repeat("x", 139) + "\u2026");
}

}  // namespace
