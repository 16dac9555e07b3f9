#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "core/text.h"

using namespace pimo;

namespace {

struct Utf8Case {
    const char* name;
    std::string input;
    bool valid;
    // The repaired text: each invalid byte becomes U+FFFD ("\xEF\xBF\xBD").
    std::string repaired;
};

class Utf8Text : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Text, IsCheckedAndRepaired) {
    const auto& c = GetParam();
    EXPECT_EQ(text::is_valid_utf8(c.input), c.valid);
    const std::string repaired = text::repair_utf8(c.input);
    EXPECT_EQ(repaired, c.repaired);
    EXPECT_TRUE(text::is_valid_utf8(repaired));
}

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Text,
    ::testing::Values(
        Utf8Case{"Empty", "", true, ""},
        Utf8Case{"Ascii", "plain text, longer than one word of eight", true, "plain text, longer than one word of eight"},
        Utf8Case{"EveryLength", "\x24\xC2\xA2\xE2\x82\xAC\xF0\x90\x8D\x88", true, "\x24\xC2\xA2\xE2\x82\xAC\xF0\x90\x8D\x88"},
        Utf8Case{"RealReplacementCharacter", "a" + kFffd, true, "a" + kFffd},
        Utf8Case{"StrayContinuation", "ab\x80" "cd", false, "ab" + kFffd + "cd"},
        // After eight ASCII bytes, where the fast path hands over.
        Utf8Case{"BadByteAfterAWord", "abcdefgh\xFF", false, "abcdefgh" + kFffd},
        Utf8Case{"TruncatedAtTheEnd", "x\xE2\x82", false, "x" + kFffd + kFffd},
        Utf8Case{"TruncatedBeforeAscii", "\xC3(", false, kFffd + "("},
        Utf8Case{"Overlong", "\xC0\xAF", false, kFffd + kFffd},
        Utf8Case{"Surrogate", "\xED\xA0\x80", false, kFffd + kFffd + kFffd},
        Utf8Case{"BeyondUnicode", "\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd},
        Utf8Case{"Latin1", "caf\xE9", false, "caf" + kFffd}),
    [](const auto& info) { return std::string(info.param.name); });

// The check agrees with the decoder, which reads an invalid byte as U+FFFD taking
// one byte, for every lead byte and second byte, a spread of later bytes, and with
// the sequence behind a stretch of ASCII long enough for the fast paths.
TEST(Utf8Check, AgreesWithTheDecoderOnEverySequenceShape) {
    const auto decodes_whole = [](std::string_view s) {
        for (std::size_t i = 0; i < s.size();) {
            const std::size_t before = i;
            if (text::next_code_point(s, i) == 0xFFFD && i == before + 1) return false;
        }
        return true;
    };
    // Only the second byte's range depends on the lead; later ones are continuations or not.
    const std::string later[] = {"", "\x41", "\x80", "\xBF", "\xC0"};
    const std::string ascii(35, 'a');
    const auto check = [&](const std::string& s) {
        EXPECT_EQ(text::is_valid_utf8(s), decodes_whole(s)) << testing::PrintToString(s);
        EXPECT_EQ(text::is_valid_utf8(ascii + s), decodes_whole(ascii + s)) << testing::PrintToString(s);
    };
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
        for (unsigned second = 0; second <= 0xFF; ++second) {
            const std::string two{static_cast<char>(lead), static_cast<char>(second)};
            check(two);
            for (std::size_t t = 1; t < std::size(later); ++t)
                for (const std::string& fourth : later) check(two + later[t] + fourth);
        }
}

// The ASCII fast paths hand over at the first byte that is not ASCII, wherever it
// falls in a word of eight, and go on after the sequence.
TEST(Utf8Check, FindsTheSequenceAtEveryPlaceInAWord) {
    const std::string sequences[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82",
                                     "\x80", "\xED\xA0\x80", "\xFF"};
    for (const std::string& sequence : sequences) {
        const bool valid = text::is_valid_utf8(sequence);
        for (std::size_t before = 0; before <= 41; ++before)
            for (std::size_t after : {0, 1, 7, 9, 40}) {
                const std::string s = std::string(before, 'a') + sequence + std::string(after, 'b');
                EXPECT_EQ(text::is_valid_utf8(s), valid) << testing::PrintToString(s);
                EXPECT_FALSE(text::is_valid_utf8(s + "\xC0")) << testing::PrintToString(s);
            }
    }
}

// Counted eight bytes at a time: every byte, at every place in a word, counts as
// it does alone, and valid text counts as many units as it converts to.
TEST(Utf16Length, CountsEveryByteWhereverItFallsInAWord) {
    const auto one_at_a_time = [](std::string_view s) {
        std::size_t n = 0;
        for (const unsigned char b : s) n += ((b & 0xC0) != 0x80) + (b >= 0xF0);
        return n;
    };
    for (unsigned byte = 0; byte <= 0xFF; ++byte)
        for (std::size_t at = 0; at < 17; ++at) {
            std::string s(17, 'a');
            s[at] = static_cast<char>(byte);
            EXPECT_EQ(text::utf16_len(s), one_at_a_time(s)) << byte << " at " << at;
        }
    const std::string sequences[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
                                     "\xF0\x9F\x98\x80\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"};
    for (const std::string& sequence : sequences)
        for (std::size_t before = 0; before <= 17; ++before)
            for (std::size_t after : {0, 1, 7, 9}) {
                const std::string s = std::string(before, 'a') + sequence + std::string(after, 'b');
                EXPECT_EQ(text::utf16_len(s), text::to_utf16(s).size()) << testing::PrintToString(s);
            }
}

TEST(TextBoundaries, FindTheStartOfTheCharacterAnOffsetFallsIn) {
    const std::string s = "a\xC3\xA9" "b\xF0\x9F\x98\x80";  // a é b 😀: bytes 0, 1-2, 3, 4-7
    const bool boundary[] = {true, true, false, true, true, false, false, false, true, true};
    for (std::size_t at = 0; at < std::size(boundary); ++at)
        EXPECT_EQ(text::is_char_boundary(s, at), boundary[at]) << at;
    const std::size_t start[] = {0, 1, 1, 3, 4, 4, 4, 4, 8, 9};
    for (std::size_t at = 0; at < std::size(start); ++at)
        EXPECT_EQ(text::char_boundary_at_or_before(s, at), start[at]) << at;
    // Continuation bytes with no lead walk back to the start of the text.
    EXPECT_EQ(text::char_boundary_at_or_before("\x80\x80", 1), 0u);
}

TEST(TextHash, LooksUpWithoutBuildingAString) {
    text::Map<int> map;
    map.emplace("alpha", 1);
    const std::string_view key = "alpha";
    ASSERT_NE(map.find(key), map.end());
    EXPECT_EQ(map.find(key)->second, 1);
    EXPECT_EQ(map.find(std::string_view("beta")), map.end());
}

TEST(LineBreaks, EveryCarriageReturnBecomesALineFeed) {
    EXPECT_EQ(text::normalize_line_breaks("a\r\nb\rc\n"), "a\nb\nc\n");
    EXPECT_EQ(text::normalize_line_breaks("\r\r\n"), "\n\n");
}

// --- The diff -----------------------------------------------------------------------

std::vector<text::Replacement> changes(std::initializer_list<std::array<std::size_t, 4>> rows) {
    std::vector<text::Replacement> out;
    for (const auto& r : rows) out.push_back({{r[0], r[1]}, {r[2], r[3]}});
    return out;
}

// Each change is the bytes [before start, before end) of the text before and
// [after start, after end) of the text after.
TEST(ChangesBetween, FindsEveryChangeApartOnCharacterBoundaries) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        std::vector<text::Replacement> changes;
        text::DiffBudget budget = {1'000, 100'000};
    };
    const std::vector<Case> cases = {
        {"equal texts", "same", "same", {}},
        {"one insertion", "alpha beta", "alpha qa001 beta", changes({{6, 6, 6, 12}})},
        {"a word at each end", "This week", "qa001 This week qa002", changes({{0, 0, 0, 6}, {9, 9, 15, 21}})},
        {"an insertion and a deletion", "Keep the big things", "Keep the things qa001",
         changes({{9, 13, 9, 9}, {19, 19, 15, 21}})},
        // A deletion and an insertion that touch are one change.
        {"two words rewritten", "old middle old", "new middle new", changes({{0, 3, 0, 3}, {11, 14, 11, 14}})},
        // "é" and "è" share their first byte, not their code point.
        {"letters of two bytes", "\xC3\xA9 x \xC3\xA9", "\xC3\xA8 x \xC3\xA8", changes({{0, 2, 0, 2}, {5, 7, 5, 7}})},
        {"emoji", "\xF0\x9F\x8E\x89 a \xF0\x9F\x8E\x89", "\xF0\x9F\x99\x82 a \xF0\x9F\x99\x82",
         changes({{0, 4, 0, 4}, {7, 11, 7, 11}})},
        {"ideographs", "\xE4\xBC\x9A\xE8\xAE\xAE notes", "\xE6\x96\xB0\xE4\xBC\x9A\xE8\xAE\xAE notes \xE6\x96\xB0",
         changes({{0, 0, 0, 3}, {12, 12, 15, 19}})},
        // Past the budget the changes are one span, from the first difference to the last.
        {"more edits than the budget", "This week", "qa001 This week qa002", changes({{0, 9, 0, 21}}), {5, 100'000}},
        {"more comparisons than the budget", "This week", "qa001 This week qa002", changes({{0, 9, 0, 21}}),
         {1'000, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::changes_between(c.before, c.after, c.budget), c.changes);
    }
    // Within the budget of the limits, a change near each end of a long text is two.
    const std::string line = "Keep the important things visible.\n";
    std::string before;
    for (int i = 0; i < 2000; ++i) before += line;
    std::string after = before;
    after.insert(after.size() - 3, "qa002 ");
    after.insert(5, "qa001 ");
    EXPECT_EQ(text::changes_between(before, after).size(), 2u);
}

// --- Segments and the diff over them -------------------------------------------------

// The segments of a text, from its start to its end edge by edge.
std::vector<std::string> segments_of(const std::string& text) {
    std::vector<std::string> segments;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text::segment_after(text, at);
        segments.push_back(text.substr(at, end - at));
        at = end;
    }
    return segments;
}

TEST(Segments, CutWordsWithTheirMarksCharactersWrittenWithoutSpacesAndRunsOfWhiteSpace) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> segments;
    };
    const std::vector<Case> cases = {
        {"words, spaces and punctuation", "Keep the_1 notes,  2x!", {"Keep", " ", "the_1", " ", "notes", ",", "  ", "2x", "!"}},
        {"a line break in white space", "a \n\tb", {"a", " \n\t", "b"}},
        // Eight bytes at a time back to the text's start, and no further.
        {"a word of 25 letters at the start", "Planning_for_the_quarters ahead", {"Planning_for_the_quarters", " ", "ahead"}},
        {"a typographic apostrophe between two words", "week\xE2\x80\x99s", {"week", "\xE2\x80\x99", "s"}},
        // e + U+0301, and U+0301 after a space: a segment of its own.
        {"a combining accent in a word and after a space", "cafe\xCC\x81! \xCC\x81x", {"cafe\xCC\x81", "!", " ", "\xCC\x81", "x"}},
        // 今週の
        {"ideographs and kana", "\xE4\xBB\x8A\xE9\x80\xB1\xE3\x81\xAE", {"\xE4\xBB\x8A", "\xE9\x80\xB1", "\xE3\x81\xAE"}},
        // コーヒー: the prolonged sound mark is of no script of its own.
        {"katakana with the prolonged sound mark", "\xE3\x82\xB3\xE3\x83\xBC\xE3\x83\x92\xE3\x83\xBC",
         {"\xE3\x82\xB3", "\xE3\x83\xBC", "\xE3\x83\x92", "\xE3\x83\xBC"}},
        // กัน: a Thai letter with its vowel mark, then a letter.
        {"Thai letters with their marks", "\xE0\xB8\x81\xE0\xB8\xB1\xE0\xB8\x99", {"\xE0\xB8\x81\xE0\xB8\xB1", "\xE0\xB8\x99"}},
        // 한국어 단어: Hangul is written with spaces.
        {"Hangul words", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEB\x8B\xA8\xEC\x96\xB4",
         {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", " ", "\xEB\x8B\xA8\xEC\x96\xB4"}},
        {"Cyrillic words", "\xD0\xBF\xD0\xBB\xD0\xB0\xD0\xBD \xD0\xB4\xD0\xBD\xD1\x8F",
         {"\xD0\xBF\xD0\xBB\xD0\xB0\xD0\xBD", " ", "\xD0\xB4\xD0\xBD\xD1\x8F"}},
        // A thumbs up with its skin tone, and a letter after an emoji.
        {"emoji", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "a" "\xF0\x9F\x8E\x89" "b",
         {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "a", "\xF0\x9F\x8E\x89", "b"}},
        // Beyond the first plane: Deseret letters 𐐀𐐨 with a musical combining
        // mark, and two ideographs of the second plane 𠀀𠀁, each alone.
        {"letters, a mark and ideographs beyond the first plane",
         "\xF0\x90\x90\x80\xF0\x90\x90\xA8\xF0\x9D\x85\xA7 \xF0\xA0\x80\x80\xF0\xA0\x80\x81",
         {"\xF0\x90\x90\x80\xF0\x90\x90\xA8\xF0\x9D\x85\xA7", " ", "\xF0\xA0\x80\x80", "\xF0\xA0\x80\x81"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(segments_of(c.text), c.segments);
        // Every edge is seen from both sides, and no place inside a segment is an edge.
        std::size_t at = 0;
        for (const std::string& segment : c.segments) {
            EXPECT_TRUE(text::is_segment_edge(c.text, at));
            for (std::size_t inside = at + 1; inside < at + segment.size(); ++inside)
                EXPECT_FALSE(text::is_segment_edge(c.text, inside)) << inside;
            at += segment.size();
            EXPECT_EQ(text::segment_before(c.text, at), at - segment.size());
        }
    }
}

TEST(Segments, HaveTheKindOfTheirFirstCharacter) {
    using enum text::SegmentKind;
    // "Keep, 会 ́x 𠀀!": a mark after white space is a segment of other characters.
    const std::string text = "Keep, \xE4\xBC\x9A \xCC\x81x \xF0\xA0\x80\x80!";
    std::vector<text::SegmentKind> kinds;
    for (std::size_t at = 0; at < text.size(); at = text::segment_after(text, at))
        kinds.push_back(text::segment_kind(text, at));
    EXPECT_EQ(kinds, (std::vector{Word, Other, Space, Alone, Space, Other, Word, Space, Alone, Other}));
}

// Each change is the bytes [before start, before end) of the text before and
// [after start, after end) of the text after.
TEST(SegmentChangesBetween, ChangesBeginAndEndOnSegmentEdgesOfBothTexts) {
    // Two words of 1,000 letters that end in `last`.
    const auto long_words = [](char last) {
        std::string word;
        for (int i = 0; i < 999; ++i) word += static_cast<char>('a' + i * 7 % 26);
        word += last;
        return word + " " + word;
    };
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        std::vector<text::Replacement> changes;
        text::DiffBudget budget = {1'000, 100'000};
    };
    const std::vector<Case> cases = {
        {"equal texts", "same", "same", {}},
        {"a word that begins with the one there", "You", "Young You too", changes({{0, 0, 0, 6}, {3, 3, 9, 13}})},
        {"a word lengthened", "cost 100", "cost 1000", changes({{5, 8, 5, 9}})},
        {"a letter added to a run of it", "aaa", "aaaa", changes({{0, 3, 0, 4}})},
        {"two words changed in part", "the cat sat", "the cut sit", changes({{4, 7, 4, 7}, {8, 11, 8, 11}})},
        {"a word holding the next one typed before it", "Keep the important", "Keep other the important",
         changes({{5, 5, 5, 11}})},
        {"a word taken out", "Keep the important things", "Keep the things", changes({{9, 19, 9, 9}})},
        // 今週の → 今週の新しい
        {"ideographs added", "\xE4\xBB\x8A\xE9\x80\xB1\xE3\x81\xAE",
         "\xE4\xBB\x8A\xE9\x80\xB1\xE3\x81\xAE\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84", changes({{9, 9, 9, 18}})},
        // Past the budget the changes are one span, from the first differing segment to the last.
        {"more segments than the budget", "This week", "qa001 This week qa002", changes({{0, 9, 0, 21}}), {2, 100'000}},
        {"more comparisons than the budget", "Plan the week", "Plan this week, then", changes({{5, 13, 5, 20}}), {1'000, 1}},
        // Two words of 1,000 letters alike but for the last, each changed in
        // it: four segments, but some 6,000 bytes read.
        {"long words changed in their last letters, the bytes within the budget", long_words('x'), long_words('y'),
         changes({{0, 1000, 0, 1000}, {1001, 2001, 1001, 2001}}), {1'000, 100'000}},
        {"long words changed in their last letters, more bytes than the budget", long_words('x'), long_words('y'),
         changes({{0, 2001, 0, 2001}}), {1'000, 5'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const text::Diff diff = text::diff_segments(c.before, c.after, c.budget);
        EXPECT_EQ(diff.changes, c.changes);
        EXPECT_EQ(diff.past_budget, c.budget.edits < 1'000 || c.budget.compares < 100'000);
    }
}

// Random texts of a few segments of every kind and a version of each: the
// changes are apart, on segment edges of both texts, rebuild the version, and
// delete and insert as few segments as a diff of the two lists of segments does.
TEST(SegmentChangesBetween, FindTheFewestSegmentsChanged) {
    const std::vector<std::string> pieces = {"a", "b", "ab", " ", "\n", ".", "\xC3\xA9", "\xE2\x80\x99", "\xCC\x81",
                                             "\xE4\xBC\x9A", "\xF0\x9F\x98\x80", "ba ", "a_b", "abcdefgh", "Keep the_2 notes  in view, 10x."};
    std::mt19937 random(5);
    const auto text_of = [&](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        return text;
    };
    // Segments deleted and inserted at fewest: by the longest common subsequence.
    const auto distance = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        std::vector<std::vector<std::size_t>> common(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
        for (std::size_t i = 1; i <= a.size(); ++i)
            for (std::size_t j = 1; j <= b.size(); ++j)
                common[i][j] = a[i - 1] == b[j - 1] ? common[i - 1][j - 1] + 1 : std::max(common[i - 1][j], common[i][j - 1]);
        return a.size() + b.size() - 2 * common[a.size()][b.size()];
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string before = text_of(random() % 14);
        std::string after = before;
        for (int edit = static_cast<int>(random() % 3); edit >= 0; --edit) {
            std::size_t from = random() % (after.size() + 1);
            while (from < after.size() && (after[from] & 0xC0) == 0x80) ++from;
            std::size_t to = std::min(after.size(), from + random() % 4);
            while (to < after.size() && (after[to] & 0xC0) == 0x80) ++to;
            after.replace(from, to - from, text_of(random() % 3));
        }
        SCOPED_TRACE(::testing::PrintToString(before) + " to " + ::testing::PrintToString(after));
        const auto found = text::segment_changes_between(before, after);
        std::string rebuilt;
        std::size_t kept = 0;
        std::size_t changed = 0;
        for (const text::Replacement& change : found) {
            if (&change != &found.front()) {
                ASSERT_LT(kept, change.before.start);
            }
            for (const std::size_t at : {change.before.start, change.before.end})
                ASSERT_TRUE(text::is_segment_edge(before, at)) << at;
            for (const std::size_t at : {change.after.start, change.after.end})
                ASSERT_TRUE(text::is_segment_edge(after, at)) << at;
            rebuilt += before.substr(kept, change.before.start - kept);
            ASSERT_EQ(rebuilt.size(), change.after.start);
            rebuilt += after.substr(change.after.start, change.after.length());
            kept = change.before.end;
            changed += segments_of(before.substr(change.before.start, change.before.length())).size() +
                       segments_of(after.substr(change.after.start, change.after.length())).size();
        }
        rebuilt += before.substr(kept);
        ASSERT_EQ(rebuilt, after);
        EXPECT_EQ(changed, distance(segments_of(before), segments_of(after)));
    }
}

TEST(MapThrough, APlaceMovesWithTheTextAroundItAndGoesToTheEndOfAChangeItIsIn) {
    // "alpha beta gamma" → "qa001 alpha bXta gamma": an insertion at 0, "e" replaced by "X".
    const auto through = changes({{0, 0, 0, 6}, {7, 8, 13, 14}});
    EXPECT_EQ(text::map_through(through, 0), 0u);  // before the insertion
    EXPECT_EQ(text::map_through(through, 0, true), 6u);  // past it
    EXPECT_EQ(text::map_through(through, 6), 12u);
    EXPECT_EQ(text::map_through(through, 7), 13u);  // at the replacement's start: before it
    EXPECT_EQ(text::map_through(through, 7, true), 13u);  // only insertions are passed
    EXPECT_EQ(text::map_through(through, 8), 14u);
    EXPECT_EQ(text::map_through(through, 16), 22u);
    EXPECT_EQ(text::map_through(changes({{2, 6, 2, 3}}), 4), 3u);  // inside: to the end
    EXPECT_EQ(text::map_through({}, 5), 5u);
}

}  // namespace
