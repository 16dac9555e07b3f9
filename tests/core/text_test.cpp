#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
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
