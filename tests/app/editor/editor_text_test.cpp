#include "app/editor/editor_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <random>
#include <string>
#include <vector>

namespace pimo::editor {
namespace {

// A few characters of more than one byte, and sequences of more than one character.
const std::string emoji = "\xF0\x9F\x98\x80";                  // U+1F600, one scalar of four bytes
const std::string accent = "e\xCC\x81";                        // e + U+0301 COMBINING ACUTE
const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man ZWJ woman
const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";   // regional indicators F R
const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up + skin tone

struct CharCase {
    const char* name;
    std::string text;
    std::vector<std::size_t> stops;  // scalar boundaries from 0 to the end
};

class CharacterSteps : public ::testing::TestWithParam<CharCase> {};

TEST_P(CharacterSteps, RightAndLeftVisitEveryCharacterBoundary) {
    const CharCase& c = GetParam();
    std::vector<std::size_t> forward{0};
    for (std::size_t at = 0; at < c.text.size();) {
        at = next_char(c.text, at);
        forward.push_back(at);
    }
    EXPECT_EQ(forward, c.stops);
    std::vector<std::size_t> backward{c.text.size()};
    for (std::size_t at = c.text.size(); at > 0;) {
        at = previous_char(c.text, at);
        backward.insert(backward.begin(), at);
    }
    EXPECT_EQ(backward, c.stops);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CharacterSteps,
    ::testing::Values(CharCase{"ascii", "ab", {0, 1, 2}},
                      CharCase{"emoji", "a" + emoji + "b", {0, 1, 5, 6}},
                      CharCase{"combining_accent_is_a_step_of_its_own", accent + "x", {0, 1, 3, 4}},
                      CharCase{"zwj_sequence_steps_by_scalar", family + "!", {0, 4, 7, 11, 12}},
                      CharCase{"flags_step_by_regional_indicator", flag + flag, {0, 4, 8, 12, 16}},
                      CharCase{"skin_tone_is_a_step_of_its_own", thumbs, {0, 4, 8}},
                      CharCase{"crlf_is_two_characters", "a\r\nb", {0, 1, 2, 3, 4}},
                      CharCase{"empty", "", {0}}),
    [](const auto& info) { return info.param.name; });

TEST(CharacterBoundaries, FloorMovesBackToTheCharacterStart) {
    const std::string text = "a" + accent + emoji;  // a | e | U+0301 | emoji
    EXPECT_EQ(floor_char(text, 2), 2u);  // between e and its accent: a boundary
    EXPECT_EQ(floor_char(text, 3), 2u);  // inside the accent's bytes
    EXPECT_EQ(floor_char(text, 4), 4u);
    EXPECT_EQ(floor_char(text, 6), 4u);  // inside the emoji
    EXPECT_EQ(floor_char(text, 999), text.size());
}

TEST(CharacterBoundaries, BackspaceTakesOneScalar) {
    EXPECT_EQ(previous_char("a" + emoji, 5), 1u);  // the whole four-byte emoji
    EXPECT_EQ(previous_char(accent, 3), 1u);       // only the accent
    EXPECT_EQ(previous_char(family, family.size()), 7u);  // only the last person of the sequence
    EXPECT_EQ(previous_char(flag, flag.size()), 4u);
    EXPECT_EQ(previous_char("ab", 2), 1u);
    EXPECT_EQ(previous_char("ab", 0), 0u);
    EXPECT_EQ(previous_char(emoji, 2), 0u);  // from inside a character: before it
    // A variation selector goes by itself too.
    const std::string heart = "\xE2\x9D\xA4\xEF\xB8\x8F";  // U+2764 U+FE0F
    EXPECT_EQ(previous_char(heart, heart.size()), 3u);
}

struct WordCase {
    const char* name;
    std::string text;
    std::size_t from;
    std::size_t next;
    std::size_t previous;
};

class WordMoves : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordMoves, StopWhereTheRulesSay) {
    const WordCase& c = GetParam();
    EXPECT_EQ(next_word(c.text, c.from), c.next);
    EXPECT_EQ(previous_word(c.text, c.from), c.previous);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WordMoves,
    ::testing::Values(
        // "foo  bar": from the end of foo the spaces are skipped and bar is crossed.
        WordCase{"skips_spaces_then_word", "foo  bar", 3, 8, 0},
        WordCase{"from_inside_a_word", "foo  bar", 6, 8, 5},
        WordCase{"steps_over_a_line_feed", "ab\ncd", 2, 3, 0},
        WordCase{"spaces_stop_before_a_line_feed", "ab  \ncd", 2, 4, 0},
        // At a line start the caret goes into the last word of the line above.
        WordCase{"line_start_to_previous_word", "ab cd\nef", 6, 8, 3},
        WordCase{"line_start_after_trailing_space", "ab \nef", 4, 6, 3},
        WordCase{"only_spaces_before_caret", "ab\n  ef", 5, 7, 3},
        WordCase{"punctuation_is_its_own_word", "a.b", 1, 2, 0},
        WordCase{"punctuation_run_is_one_word", "a...b", 1, 4, 0},
        WordCase{"underscore_joins_words", "foo_bar baz", 0, 7, 0},
        // A combining accent is neither a letter nor a number: it splits the word.
        WordCase{"accent_ends_the_letters_before_it", "caf" + accent + " x", 0, 4, 0},
        WordCase{"accent_is_a_word_of_the_other_class", "caf" + accent + " x", 6, 8, 4},
        WordCase{"emoji_sequence_is_one_run_of_symbols", family + " x", 0, 11, 0},
        WordCase{"at_the_ends", "ab", 2, 2, 0},
        WordCase{"empty", "", 0, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(WordMoves, PreviousWordStopsAtTheStartOfTheWordBeforeTheCaret) {
    EXPECT_EQ(previous_word("foo bar", 7), 4u);
    EXPECT_EQ(previous_word("foo bar", 4), 0u);
    EXPECT_EQ(previous_word("foo, bar", 5), 3u);  // the comma is a word of its own
}

TEST(WordAt, DoubleClickSelectsTheWordAroundTheClick) {
    EXPECT_EQ(word_at("foo bar", 5), (Range{4, 7}));
    EXPECT_EQ(word_at("foo bar", 3), (Range{0, 3}));  // directly after foo
    EXPECT_EQ(word_at("foo  bar", 4), (Range{4, 4}));  // between two spaces
    EXPECT_EQ(word_at("a_b.c", 1), (Range{0, 3}));
    // A combining accent is not a word character.
    EXPECT_EQ(word_at("caf" + accent + "!", 2), (Range{0, 4}));
    EXPECT_EQ(word_at("caf" + accent + "!", 6), (Range{6, 6}));
}

// The text after typing "X" over the selection.
std::string typed_over(std::string text, Selection at) {
    const std::size_t start = std::min(at.anchor, at.head);
    return text.replace(start, std::max(at.anchor, at.head) - start, "X");
}

// Where the writer's selection (anchor, caret) goes when a merge brings the other
// copy's version of the text, and what typing over it then gives: never a
// character the writer did not select deleted, never a caret inside the other
// copy's words. The sample's "week’s" holds U+2019.
TEST(FollowMerge, TheWritersPlaceFollowsEveryChangeAndKeepsToWhatTheWriterSelected) {
    const std::string build = "Build something worth sharing.\nKeep the important things visible.";
    // "worth " of it retyped as "Worth" and a line break.
    const std::string worth_broken = "Build something Worth\nsharing.\nKeep the important things visible.";
    // "今週の重点を決めて計画を立てる", and the other copy's "新しい" after "今週の" and "早く" before "立てる".
    const std::string ideographs =
        "\xE4\xBB\x8A\xE9\x80\xB1\xE3\x81\xAE\xE9\x87\x8D\xE7\x82\xB9\xE3\x82\x92\xE6\xB1\xBA\xE3\x82\x81"
        "\xE3\x81\xA6\xE8\xA8\x88\xE7\x94\xBB\xE3\x82\x92\xE7\xAB\x8B\xE3\x81\xA6\xE3\x82\x8B";
    const std::string ideographs_after =
        "\xE4\xBB\x8A\xE9\x80\xB1\xE3\x81\xAE\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE9\x87\x8D\xE7\x82\xB9"
        "\xE3\x82\x92\xE6\xB1\xBA\xE3\x82\x81\xE3\x81\xA6\xE8\xA8\x88\xE7\x94\xBB\xE3\x82\x92\xE6\x97\xA9"
        "\xE3\x81\x8F\xE7\xAB\x8B\xE3\x81\xA6\xE3\x82\x8B";
    std::string long_line;
    for (std::size_t i = 0; long_line.size() < 200'000; ++i) long_line += static_cast<char>('a' + i * 7 % 26);
    std::string long_line_after = long_line;
    long_line_after.insert(150'000, "QA002");
    long_line_after.insert(50, "QA001");
    // One word of 5,000 letters and digits, pasted data; the other copy types
    // "QA002" after letter 200, and before letter 150 two letters and the three
    // the writer selected there.
    std::string pasted;
    for (std::uint32_t i = 0, state = 7; i < 5000; ++i) {
        state = state * 1'103'515'245u + 12'345u;
        pasted += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"[(state >> 16) % 62];
    }
    std::string pasted_after = pasted;
    pasted_after.insert(200, "QA002");
    pasted_after.insert(150, "zz" + pasted.substr(150, 3));
    // A Replace All over 600 lines: " the " becomes " a " 1,200 times, past the
    // diff's budget; the writer's caret after "Line " of line 300.
    std::string lines;
    for (int n = 1; n <= 600; ++n)
        lines += "Line " + std::to_string(n) + ": keep the important things visible and share the plan." +
                 (n < 600 ? "\n" : "");
    std::string replaced_all = lines;
    for (std::size_t at = 0; (at = replaced_all.find(" the ", at)) != std::string::npos; at += 3)
        replaced_all.replace(at, 5, " a ");
    const std::size_t line_300 = lines.find("Line 300:") + 5;
    const std::size_t line_300_after = replaced_all.find("Line 300:") + 8;
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        Selection writer;
        Selection followed;
        std::string typed;
    };
    const std::vector<Case> cases = {
        {"two insertions around a selection", "This week" "\xE2\x80\x99" "s focus",
         "qa001 This week" "\xE2\x80\x99" "s focus qa002", {0, 4}, {6, 10}, "qa001 X week" "\xE2\x80\x99" "s focus qa002"},
        {"two insertions around a selection made backwards", "This week" "\xE2\x80\x99" "s focus",
         "qa001 This week" "\xE2\x80\x99" "s focus qa002", {4, 0}, {10, 6}, "qa001 X week" "\xE2\x80\x99" "s focus qa002"},
        {"two insertions, a caret between them", "This week" "\xE2\x80\x99" "s focus",
         "qa001 This week" "\xE2\x80\x99" "s focus qa002", {7, 7}, {13, 13}, "qa001 This weXek" "\xE2\x80\x99" "s focus qa002"},
        {"a word before a selection and one at the text's end", "Build something worth sharing.\nKeep the important things visible.",
         "Build something qa001 worth sharing.\nKeep the important things visible. qa002", {16, 21}, {22, 27}, "Build something qa001 X sharing.\nKeep the important things visible. qa002"},
        {"a word before a selection", "alpha beta",
         "qa001 alpha beta", {6, 10}, {12, 16}, "qa001 alpha X"},
        {"an insertion and a deletion in one merge", "Keep the important things visible.",
         "Keep the things visible. qa001", {22, 22}, {12, 12}, "Keep the thiXngs visible. qa001"},
        {"the selected word itself replaced", "This week" "\xE2\x80\x99" "s focus",
         "This month" "\xE2\x80\x99" "s focus", {5, 13}, {14, 14}, "This month" "\xE2\x80\x99" "sX focus"},
        {"a change at the text's very start and end", "old middle old",
         "new middle new", {7, 7}, {7, 7}, "new midXdle new"},
        {"ideographs and emoji", "\xE4\xBC\x9A" "\xE8\xAE\xAE" " " "\xF0\x9F\x8E\x89" " notes",
         "\xE6\x96\xB0" "\xE4\xBC\x9A" "\xE8\xAE\xAE" " " "\xF0\x9F\x8E\x89" " notes " "\xF0\x9F\x99\x82", {3, 3}, {6, 6}, "\xE6\x96\xB0" "\xE4\xBC\x9A" "X" "\xE8\xAE\xAE" " " "\xF0\x9F\x8E\x89" " notes " "\xF0\x9F\x99\x82"},
        {"an emoji selected, a word before it", "\xE4\xBC\x9A" "\xE8\xAE\xAE" " " "\xF0\x9F\x8E\x89" " notes",
         "qa001 " "\xE4\xBC\x9A" "\xE8\xAE\xAE" " " "\xF0\x9F\x8E\x89" " notes", {7, 11}, {13, 17}, "qa001 " "\xE4\xBC\x9A" "\xE8\xAE\xAE" " X notes"},
        {"two rewritten words apart by a letter they share, the caret at the first's end", "the cat sat",
         "the cut sit", {7, 7}, {7, 7}, "the cutX sit"},
        {"a short text, a long unchanged run between two changes", "a short text with a long unchanged run between two changes",
         "qa001 a short text with a long unchanged run between two changes qa002", {25, 34}, {31, 40}, "qa001 a short text with a long X run between two changes qa002"},
        {"a word that repeats the selected one at the start", "This week" "\xE2\x80\x99" "s focus",
         "This is This week" "\xE2\x80\x99" "s focus", {0, 4}, {8, 12}, "This is X week" "\xE2\x80\x99" "s focus"},
        {"a word that repeats the one the caret is in at the start", "This week" "\xE2\x80\x99" "s focus",
         "This is This week" "\xE2\x80\x99" "s focus", {2, 2}, {10, 10}, "This is ThXis week" "\xE2\x80\x99" "s focus"},
        {"words before an all selected text that begin with its word", "Plan for Monday",
         "Plan B. Plan for Monday", {0, 15}, {8, 23}, "Plan B. X"},
        {"a deletion of words the caret follows", "Weekly review, Weekly planning",
         "Weekly planning", {18, 18}, {3, 3}, "WeeXkly planning"},
        {"the same word before the one the caret is in", "Weekly planning",
         "Weekly Weekly planning", {3, 3}, {10, 10}, "Weekly WeeXkly planning"},
        {"the last word repeated at the end, the caret after it", "This week" "\xE2\x80\x99" "s focus",
         "This week" "\xE2\x80\x99" "s focus focus", {19, 19}, {19, 19}, "This week" "\xE2\x80\x99" "s focusX focus"},
        {"the last word repeated at the end, it selected", "This week" "\xE2\x80\x99" "s focus",
         "This week" "\xE2\x80\x99" "s focus focus", {14, 19}, {14, 19}, "This week" "\xE2\x80\x99" "s X focus"},
        {"words before a selection in a line that begin with its word", "Agenda: Plan for Monday.",
         "Agenda: Plan B. Plan for Monday.", {8, 23}, {16, 31}, "Agenda: Plan B. X."},
        {"one place at the start, the caret inside the word after it", "This week" "\xE2\x80\x99" "s focus",
         "Thursday This week" "\xE2\x80\x99" "s focus", {2, 2}, {11, 11}, "Thursday ThXis week" "\xE2\x80\x99" "s focus"},
        {"a word after another that ends with its letters, the next selected", "Design review",
         "Design resign review", {7, 13}, {14, 20}, "Design resign X"},
        {"a word before another that begins with it, the caret inside that", "Design review",
         "Design reviewed review", {10, 10}, {19, 19}, "Design reviewed revXiew"},
        {"a deletion at the text's end", "start start",
         "start", {3, 3}, {3, 3}, "staXrt"},
        {"a deletion at the text's start", "Weekend Weekly planning",
         "Weekly planning", {13, 13}, {5, 5}, "WeeklXy planning"},
        {"a deletion in the middle", "Design review, Design notes",
         "Design review, notes", {27, 27}, {20, 20}, "Design review, notesX"},
        {"a word appended after the selected last word", "This week" "\xE2\x80\x99" "s focus",
         "This week" "\xE2\x80\x99" "s focus qa001", {14, 19}, {14, 19}, "This week" "\xE2\x80\x99" "s X qa001"},
        // The other copy's words hold the letters of the writer's: the writer's
        // keys land on its own words, never inside the other copy's.
        {"a word ending in the selected word typed before it, a word at the end", build,
         "Build something worth sharing.\nKeep other the important things visible. qa002", {36, 39}, {42, 45},
         "Build something worth sharing.\nKeep other X important things visible. qa002"},
        {"a word ending in the caret's word typed before it, the caret inside that, a word at the end", build,
         "Build something noteworthy worth sharing.\nKeep the important things visible. qa002", {17, 17}, {28, 28},
         "Build something noteworthy wXorth sharing.\nKeep the important things visible. qa002"},
        {"a word beginning with the selected word typed before it, a word after it", "You", "Young You too", {0, 3},
         {6, 9}, "Young X too"},
        {"capitals at both ends, the caret in a word between", "monday: plan the week and review the notes, then friday",
         "Monday: plan the week and review the notes, then Friday", {29, 29}, {29, 29},
         "Monday: plan the week and revXiew the notes, then Friday"},
        {"letters mended at both ends, the caret after a word between",
         "Teh team meets on Monday and this week" "\xE2\x80\x99" "s focus is to discus the plan.",
         "The team meets on Monday and this week" "\xE2\x80\x99" "s focus is to discuss the plan.", {24, 24},
         {24, 24}, "The team meets on MondayX and this week" "\xE2\x80\x99" "s focus is to discuss the plan."},
        {"a word lengthened, the caret at its end", "cost 100", "cost 1000", {8, 8}, {9, 9}, "cost 1000X"},
        {"a word lengthened, the caret at its end before a space", "plan ahead", "planning ahead", {4, 4}, {8, 8},
         "planningX ahead"},
        {"a word inserted before the caret's word", "Weekly planning", "Weekly qa002 planning", {7, 7}, {13, 13},
         "Weekly qa002 Xplanning"},
        {"the writer's line copied below it, a word of it selected", build, build + "\nKeep the important things visible.",
         {31, 35}, {31, 35}, "Build something worth sharing.\nX the important things visible.\nKeep the important things visible."},
        {"ideographs inserted around the caret", ideographs, ideographs_after, {27, 27}, {36, 36},
         "\xE4\xBB\x8A\xE9\x80\xB1\xE3\x81\xAE\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE9\x87\x8D\xE7\x82\xB9"
         "\xE3\x82\x92\xE6\xB1\xBA\xE3\x82\x81\xE3\x81\xA6" "X" "\xE8\xA8\x88\xE7\x94\xBB\xE3\x82\x92"
         "\xE6\x97\xA9\xE3\x81\x8F\xE7\xAB\x8B\xE3\x81\xA6\xE3\x82\x8B"},
        {"ideographs inserted around the selection", ideographs, ideographs_after, {27, 33}, {36, 42},
         "\xE4\xBB\x8A\xE9\x80\xB1\xE3\x81\xAE\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE9\x87\x8D\xE7\x82\xB9"
         "\xE3\x82\x92\xE6\xB1\xBA\xE3\x82\x81\xE3\x81\xA6" "X" "\xE3\x82\x92"
         "\xE6\x97\xA9\xE3\x81\x8F\xE7\xAB\x8B\xE3\x81\xA6\xE3\x82\x8B"},
        // A word of pasted data is taken letter by letter under the caret.
        {"a line of 200,000 letters with two changes inside, the caret after letter 100", long_line, long_line_after,
         {100, 100}, {105, 105}, long_line_after.substr(0, 105) + "X" + long_line_after.substr(105)},
        // The other copy typed the letters the writer selected: the selection
        // ends, and typing deletes nothing of either copy's.
        {"letters inserted at both ends of a selection inside a long word", pasted, pasted_after, {150, 153}, {155, 155},
         pasted_after.substr(0, 155) + "X" + pasted_after.substr(155)},
        // A word changed together with the white space beside it: an edge
        // between them is an edge of both texts.
        {"a word and the space after it changed, the caret between them", build, worth_broken, {21, 21}, {21, 21},
         "Build something WorthX\nsharing.\nKeep the important things visible."},
        {"a word and the space after it changed, the caret inside the word", build, worth_broken, {19, 19}, {21, 21},
         "Build something WorthX\nsharing.\nKeep the important things visible."},
        {"a space and the word after it changed, the caret between them", build,
         "Build something worth\nSharing.\nKeep the important things visible.", {22, 22}, {22, 22},
         "Build something worth\nXSharing.\nKeep the important things visible."},
        {"a word and the space after it changed in length", "Weekly planning", "WEEKLY  planning", {6, 6}, {6, 6},
         "WEEKLYX  planning"},
        // A blank line and the word on the next line rewritten as a sentence:
        // the space the diff matched after "New" is not kept.
        {"a blank line and a word rewritten as a sentence, the caret before the word",
         "Build something worth sharing.\n\nKeep the important things visible.",
         "Build something worth sharing.\nNew paragraph here.\nthe important things visible.", {32, 32}, {51, 51},
         "Build something worth sharing.\nNew paragraph here.\nXthe important things visible."},
        // The other copy typed the writer's word with words before it, and
        // more after the writer's word: the diff matched the writer's word
        // with the one the other copy typed. The writer keeps to its own.
        {"a line ending in the selected word typed above it, a word at the end", build,
         "Build something worth sharing.\nReview and Keep\nKeep the important things visible. qa002", {31, 35},
         {47, 51}, "Build something worth sharing.\nReview and Keep\nX the important things visible. qa002"},
        {"a line ending in the caret's word typed above it, a word at the end", build,
         "Build something worth sharing.\nReview and Keep\nKeep the important things visible. qa002", {33, 33},
         {49, 49}, "Build something worth sharing.\nReview and Keep\nKeXep the important things visible. qa002"},
        {"words ending in the selected word typed before it, a word right after it", "Design review",
         "Design final review, review qa002", {7, 13}, {21, 27}, "Design final review, X qa002"},
        {"words ending in the selected word typed before it in a title, a word right after it", "Weekly planning",
         "Weekly team planning planning qa002", {7, 15}, {21, 29}, "Weekly team planning X qa002"},
        // A replaced run's alike words pair, whatever stands between them.
        {"two words rewritten with a capital and a hyphen, the caret after the first", build,
         "Build something Worth-Sharing.\nKeep the important things visible.", {21, 21}, {21, 21},
         "Build something WorthX-Sharing.\nKeep the important things visible."},
        {"two words rewritten with a capital and a hyphen, the caret before the second", build,
         "Build something Worth-Sharing.\nKeep the important things visible.", {22, 22}, {22, 22},
         "Build something Worth-XSharing.\nKeep the important things visible."},
        {"a word and the space after it rewritten with a capital and a hyphen", build,
         "Build something Worth-sharing.\nKeep the important things visible.", {21, 21}, {21, 21},
         "Build something WorthX-sharing.\nKeep the important things visible."},
        {"a word in capitals and a hyphen for the space after it", "Weekly planning", "WEEKLY-planning", {6, 6},
         {6, 6}, "WEEKLYX-planning"},
        {"a word with a capital and one added after it", "cat dog", "Cat new dog", {3, 3}, {3, 3}, "CatX new dog"},
        {"a word with a capital and one added after it, a word before", "the plan is good",
         "the Plan really is good", {8, 8}, {8, 8}, "the PlanX really is good"},
        {"a number lengthened and a word added after it", "cost 100 dollars", "cost 1000 US dollars", {8, 8},
         {9, 9}, "cost 1000X US dollars"},
        {"a word with a capital and one added after it at the text's end", "worth", "Worth really", {5, 5}, {5, 5},
         "WorthX really"},
        {"letters swapped and a hyphen for the space", "Teh plan", "The-plan", {3, 3}, {3, 3}, "TheX-plan"},
        {"a letter added and a hyphen for the space", "discus plan", "discuss-plan", {6, 6}, {7, 7},
         "discussX-plan"},
        {"a word that begins the other and a hyphen for the space", "plan ahead", "planning-ahead", {4, 4}, {8, 8},
         "planningX-ahead"},
        {"a word of three letters that begins the other is not alike", "the plan", "theory-plan", {3, 3}, {7, 7},
         "theory-Xplan"},
        {"unlike words", "the plan is", "theory explains it", {8, 8}, {15, 15}, "theory explainsX it"},
        {"a Replace All past the diff's budget, the caret in line 300", lines, replaced_all, {line_300, line_300},
         {line_300_after, line_300_after},
         replaced_all.substr(0, line_300_after) + "X" + replaced_all.substr(line_300_after)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Selection followed = follow_merge(c.before, c.after, c.writer);
        EXPECT_EQ(followed.anchor, c.followed.anchor);
        EXPECT_EQ(followed.head, c.followed.head);
        EXPECT_EQ(typed_over(c.after, followed), c.typed);
    }
}

// Past the diff's budget, the one change from the first difference to the
// last: a place inside it keeps its place in proportion, rounded down to a
// character boundary and on to the end of a segment it is then inside.
TEST(FollowMerge, PastTheDiffsBudgetAPlaceKeepsItsPlaceInProportion) {
    // "This week’s focus" (19 bytes) in "qa001 This week’s focus qa002" (31).
    const std::string before = "This week\xE2\x80\x99s focus";
    const std::string after = "qa001 " + before + " qa002";
    const PlacedChange span{{{0, before.size()}, {0, after.size()}}, false, true};
    struct Case {
        const char* name;
        Selection writer;
        Selection followed;
    };
    const std::vector<Case> cases = {
        // 4 · 31 / 19 is 6, the start of "This": the selection ends there.
        {"a selection ends at its mapped end", {0, 4}, {6, 6}},
        {"a selection made backwards", {4, 0}, {6, 6}},
        // 2 · 31 / 19 is 3, inside "qa001".
        {"a place inside a segment goes to its end", {2, 2}, {5, 5}},
        // 10 · 31 / 19 is 16, inside the apostrophe's bytes.
        {"a place inside a character goes back to its start", {10, 10}, {15, 15}},
        {"the change's ends stay its ends", {19, 19}, {31, 31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(follow_changes(before, after, std::span(&span, 1), c.writer), c.followed);
    }
}

char32_t code_point_at(std::string_view text, std::size_t at) { return text::next_code_point(text, at); }

// The segments of a text between two of its edges: where each starts, and its kind.
using Segments = std::vector<std::pair<std::size_t, text::SegmentKind>>;
Segments segments_in(std::string_view text, std::size_t from, std::size_t to) {
    Segments segments;
    for (std::size_t at = from; at < to; at = text::segment_after(text, at))
        segments.emplace_back(at, text::segment_kind(text, at));
    return segments;
}

// Random texts of a few words over a small alphabet, letters of one to four
// bytes among them, a combining accent and an ideograph, and a random version
// of each, some of whose edits rewrite a word together with the white space
// beside it: the placed changes rebuild the version in order, on character
// boundaries, apart but for the pieces of a run taken apart; a selection
// that survives holds exactly the characters the writer selected; the caret
// and the ends of a kept selection lie on segment edges of the merged text,
// or inside a segment the other copy did not change, where they were in it;
// and a caret on an edge inside a replaced run whose two sides pair segment
// by segment stays on the matching edge. Then the other copy's words ending
// with the writer's selected word, typed before it.
TEST(FollowMerge, PlacedChangesRebuildTheOtherVersionAndASelectionKeepsItsCharacters) {
    const std::vector<std::string> pieces = {"a", "b", "ab", " ", "\n", ".", "\xC3\xA9", "\xE2\x80\x99", emoji, "ba ",
                                             "\xCC\x81", "\xE4\xBC\x9A"};
    const std::vector<std::string> words = {"a", "b", "ab", "ba", "\xC3\xA9", "b\xC3\xA9"};
    const std::vector<std::string> spaces = {" ", "\n", "  ", " \n"};
    std::mt19937 random(11);
    const auto text_of = [&](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        return text;
    };
    const auto boundary = [&](const std::string& text) {
        return floor_char(text, random() % (text.size() + 1));
    };
    // A word and the white space beside it rewritten as another word and other
    // white space, in the same order: the edge that was between them, or none
    // where no word stands beside white space.
    const auto rewrite_word_and_space = [&](std::string& text) -> std::optional<std::size_t> {
        const auto segments = segments_in(text, 0, text.size());
        std::vector<std::size_t> pairs;
        for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
            const auto [first, second] = std::pair{segments[i].second, segments[i + 1].second};
            if ((first == text::SegmentKind::Word && second == text::SegmentKind::Space) ||
                (first == text::SegmentKind::Space && second == text::SegmentKind::Word))
                pairs.push_back(i);
        }
        if (pairs.empty()) return std::nullopt;
        const std::size_t i = pairs[random() % pairs.size()];
        const std::size_t end = i + 2 < segments.size() ? segments[i + 2].first : text.size();
        const std::string word = words[random() % words.size()];
        const std::string space = spaces[random() % spaces.size()];
        const bool word_first = segments[i].second == text::SegmentKind::Word;
        text.replace(segments[i].first, end - segments[i].first, word_first ? word + space : space + word);
        return segments[i + 1].first;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string before = text_of(random() % 12);
        std::string after = before;
        // The first edit may rewrite a word with its white space, the writer's
        // caret then often on the edge that was between them.
        std::optional<std::size_t> between;
        if (random() % 3 == 0) between = rewrite_word_and_space(after);
        for (int edit = static_cast<int>(random() % 3) - (between ? 1 : 0); edit >= 0; --edit) {
            const std::size_t from = boundary(after);
            const std::size_t to = std::max(from, boundary(after));
            after.replace(from, to - from, text_of(random() % 3));
        }
        const Selection writer =
            between && random() % 2 == 0 ? Selection{*between, *between} : Selection{boundary(before), boundary(before)};
        SCOPED_TRACE(::testing::PrintToString(before) + " to " + ::testing::PrintToString(after) + ", " +
                     std::to_string(writer.anchor) + "-" + std::to_string(writer.head));
        const std::vector<PlacedChange> changes = placed_changes(before, after, writer);
        std::string rebuilt;
        std::size_t kept = 0;
        // The replaced runs: the changes that touch joined again.
        std::vector<text::Replacement> runs;
        for (const PlacedChange& placed : changes) {
            const text::Replacement& change = placed.change;
            ASSERT_FALSE(placed.letters || placed.in_proportion);
            ASSERT_FALSE(change.before.empty() && change.after.empty());
            // Apart, but for the pieces of a run taken apart, which touch:
            // never two insertions or two deletions.
            if (&placed != &changes.front()) {
                ASSERT_LE(kept, change.before.start);
                if (kept == change.before.start) {
                    ASSERT_FALSE(runs.back().inserts_only() && change.inserts_only());
                    ASSERT_FALSE(runs.back().deletes_only() && change.deletes_only());
                    runs.back().before.end = change.before.end;
                    runs.back().after.end = change.after.end;
                } else {
                    runs.push_back(change);
                }
            } else {
                runs.push_back(change);
            }
            ASSERT_TRUE(text::is_char_boundary(before, change.before.start) && text::is_char_boundary(before, change.before.end));
            ASSERT_TRUE(text::is_char_boundary(after, change.after.start) && text::is_char_boundary(after, change.after.end));
            rebuilt += before.substr(kept, change.before.start - kept);
            ASSERT_EQ(rebuilt.size(), change.after.start);
            rebuilt += after.substr(change.after.start, change.after.length());
            kept = change.before.end;
        }
        rebuilt += before.substr(kept);
        ASSERT_EQ(rebuilt, after);
        const Selection followed = follow_changes(before, after, changes, writer);
        const std::size_t start = std::min(followed.anchor, followed.head);
        const std::size_t end = std::max(followed.anchor, followed.head);
        if (start != end) {
            EXPECT_EQ(after.substr(start, end - start),
                      before.substr(std::min(writer.anchor, writer.head),
                                    std::max(writer.anchor, writer.head) - std::min(writer.anchor, writer.head)));
        }
        // Each place the writer keeps, from where it was to where it is: a
        // selection that ended leaves the caret at its mapped end.
        std::vector<std::pair<std::size_t, std::size_t>> places;
        if (start != end)
            places = {{writer.anchor, followed.anchor}, {writer.head, followed.head}};
        else
            places = {{std::max(writer.anchor, writer.head), followed.head}};
        for (const auto& [was, is] : places) {
            if (text::is_segment_edge(after, is)) continue;
            // Strictly inside a segment: the same one, at the same offset in it.
            ASSERT_FALSE(text::is_segment_edge(before, was)) << was << " to " << is;
            const std::size_t was_start = text::segment_before(before, was);
            const std::size_t is_start = text::segment_before(after, is);
            EXPECT_EQ(is - is_start, was - was_start);
            EXPECT_EQ(after.substr(is_start, text::segment_after(after, is_start) - is_start),
                      before.substr(was_start, text::segment_after(before, was_start) - was_start));
        }
        // A caret on an edge inside a run whose sides pair: on the edge as many
        // segments into the replacement.
        const std::size_t caret = writer.head;
        if (writer.anchor != caret || !text::is_segment_edge(before, caret)) continue;
        for (const text::Replacement& run : runs) {
            if (!(run.before.start < caret && caret < run.before.end) || run.after.empty()) continue;
            const auto was = segments_in(before, run.before.start, run.before.end);
            const auto is = segments_in(after, run.after.start, run.after.end);
            const auto kind = [](const auto& segment) { return segment.second; };
            if (!std::ranges::equal(was, is, {}, kind, kind)) continue;
            const auto on = std::ranges::find(was, caret, [](const auto& segment) { return segment.first; });
            ASSERT_NE(on, was.end());
            EXPECT_EQ(followed.head, is[static_cast<std::size_t>(on - was.begin())].first);
        }
    }
    // The other copy's words ending with a word the writer selected, typed
    // before the white space or punctuation in front of it (beginning with a
    // character that joins nothing before it), and characters that join
    // nothing typed two segments or more after it: the diff may match the
    // selected word with the one the other copy typed. A kept selection is on
    // the writer's own word, and typing over the place loses nothing of the
    // other copy's.
    const std::vector<std::string> apart_pieces = {".", "\xE2\x80\x99", emoji, "\xE4\xBC\x9A"};
    for (int round = 0; round < 2000; ++round) {
        const std::string before = text_of(2 + random() % 10);
        // The words after white space or punctuation: where that starts, and the word.
        std::vector<std::pair<std::size_t, std::size_t>> after_stretches;
        const auto segments = segments_in(before, 0, before.size());
        for (std::size_t i = 1; i < segments.size(); ++i)
            if (const auto kind = segments[i - 1].second;
                segments[i].second == text::SegmentKind::Word &&
                (kind == text::SegmentKind::Space || kind == text::SegmentKind::Other) &&
                !text::is_combining(code_point_at(before, segments[i - 1].first)))
                after_stretches.emplace_back(segments[i - 1].first, i);
        if (after_stretches.empty()) continue;
        const auto [stretch, index] = after_stretches[random() % after_stretches.size()];
        const std::size_t start = segments[index].first;
        const std::size_t end = index + 1 < segments.size() ? segments[index + 1].first : before.size();
        const std::string word = before.substr(start, end - start);
        const std::string typed_before = apart_pieces[random() % apart_pieces.size()] + text_of(random() % 3) +
                                         spaces[random() % spaces.size()] + word;
        std::string after = before;
        const std::size_t apart = index + 2 < segments.size() ? index + 2 + random() % (segments.size() - index - 1)
                                                              : segments.size();
        after.insert(apart < segments.size() ? segments[apart].first : before.size(),
                     apart_pieces[random() % apart_pieces.size()]);
        after.insert(stretch, typed_before);
        const Selection writer = random() % 2 == 0 ? Selection{start, end} : Selection{end, start};
        SCOPED_TRACE(::testing::PrintToString(before) + " to " + ::testing::PrintToString(after) + ", " +
                     std::to_string(writer.anchor) + "-" + std::to_string(writer.head));
        const Selection followed = follow_merge(before, after, writer);
        const std::size_t own = start + typed_before.size();
        std::string typed = typed_over(after, followed);
        if (followed.anchor != followed.head) {
            EXPECT_EQ(std::min(followed.anchor, followed.head), own);
            EXPECT_EQ(typed, after.substr(0, own) + "X" + after.substr(own + word.size()));
        } else {
            typed.erase(typed.find('X'), 1);
            EXPECT_EQ(typed, after);
        }
    }
}

// Past the diff's budget inside a long word of letters with combining marks,
// retyped whole by the other copy: a place in proportion is never between a
// letter and its mark, where the writer's next letter would take the other
// copy's accent.
TEST(FollowMerge, PastTheBudgetInALongWordAPlaceIsNeverBeforeAMark) {
    // 3,000 Latin letters, each with U+0301, retyped as 2,500 Greek ones, each
    // with it too: the diff of their letters passes its budget.
    const std::string acute = "\xCC\x81";
    std::string before;
    std::string after;
    for (int i = 0; i < 3000; ++i) before += static_cast<char>('a' + i * 7 % 26) + acute;
    for (int i = 0; i < 2500; ++i) after += "\xCE" + std::string(1, static_cast<char>(0xB1 + i * 5 % 15)) + acute;
    const std::vector<PlacedChange> changes = placed_changes(before, after, {before.size() / 2, before.size() / 2});
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_TRUE(changes.front().letters && changes.front().in_proportion);
    // Every caret between two letters with their marks.
    for (std::size_t at = 3; at < before.size(); at += 3) {
        const Selection followed = follow_changes(before, after, changes, {at, at});
        ASSERT_TRUE(text::is_char_boundary(after, followed.head));
        ASSERT_FALSE(text::is_combining(code_point_at(after, followed.head))) << at << " to " << followed.head;
    }
}

// A title's white space at its ends is left out of the changes: the words the
// other copy added at the title's end go before the space the writer typed.
TEST(FollowMerge, TheKeptEndsStayOutOfTheChanges) {
    const Selection followed = follow_merge("Plan ", "Plan first ", {5, 5}, 0, 1);
    EXPECT_EQ(followed, (Selection{11, 11}));
}

TEST(Lines, LogicalLinesEndAtLineFeeds) {
    const std::string text = "ab\ncd\n";
    EXPECT_EQ(line_start(text, 4), 3u);
    EXPECT_EQ(line_end(text, 4), 5u);
    EXPECT_EQ(line_at(text, 1), (Range{0, 2}));
    EXPECT_EQ(line_at(text, 6), (Range{6, 6}));
    EXPECT_EQ(line_start(text, 3), 3u);
}

TEST(Utf16, ConversionsRoundUpInsideSurrogatePairsAndClamp) {
    const std::string text = emoji + "xy";
    EXPECT_EQ(utf16_to_byte(text, 0), 0u);
    EXPECT_EQ(utf16_to_byte(text, 1), 4u);  // between the two units: after the emoji
    EXPECT_EQ(utf16_to_byte(text, 2), 4u);
    EXPECT_EQ(utf16_to_byte(text, 3), 5u);
    EXPECT_EQ(utf16_to_byte(text, 99), 6u);
    EXPECT_EQ(byte_to_utf16(text, 4), 2u);
    EXPECT_EQ(byte_to_utf16(text, 2), 0u);  // inside the emoji: back to its start
    EXPECT_EQ(byte_to_utf16(text, 99), 4u);
    EXPECT_EQ(byte_to_utf16("", 0), 0u);
}

TEST(LineBreaks, OneLineEditorsFlatten) { EXPECT_EQ(flatten_line_breaks("a\r\nb"), "a  b"); }

// Mark upkeep ---------------------------------------------------------------------------------

model::TextFormat format_of(model::Color color) {
    model::TextFormat format;
    format.color = color;
    return format;
}

const model::TextFormat base = format_of(0xFF000000);
const model::TextFormat fa = format_of(0xFFAA0000);
const model::TextFormat fb = format_of(0xFF00BB00);

struct MarkCase {
    const char* name;
    std::vector<Mark> marks;
    Range replaced;
    std::size_t inserted;
    std::vector<Mark> expected;
};

class ShiftRuns : public ::testing::TestWithParam<MarkCase> {};

TEST_P(ShiftRuns, CutShiftInheritAndMerge) {
    const MarkCase& c = GetParam();
    EXPECT_EQ(shift_runs(c.marks, c.replaced, c.inserted, base), c.expected);
}

// The editor splices marks in order in place; it must end where the rebuild does.
TEST_P(ShiftRuns, SplicingInPlaceGivesTheSameMarks) {
    const MarkCase& c = GetParam();
    ASSERT_TRUE(marks_in_order(c.marks));
    std::vector<Mark> marks = c.marks;
    const auto delta = static_cast<std::ptrdiff_t>(c.inserted) - static_cast<std::ptrdiff_t>(c.replaced.length());
    apply_splice(marks, splice_runs(marks, c.replaced, c.inserted, base), delta);
    EXPECT_EQ(marks, c.expected);
}

const Mark plain_a{0, 5, fa, std::nullopt};
const Mark link_b{5, 9, fb, "https://example.org"};

INSTANTIATE_TEST_SUITE_P(
    Edits, ShiftRuns,
    ::testing::Values(
        // Typing at the end of a link takes the unlinked mark beside it.
        MarkCase{"typing_after_link_takes_neighbour", {plain_a, link_b}, {9, 9}, 1,
                 {plain_a, link_b, Mark{9, 10, fa, std::nullopt}}},
        // Typing inside a link extends it.
        MarkCase{"typing_inside_link_extends_it", {plain_a, link_b}, {7, 7}, 1,
                 {plain_a, Mark{5, 10, fb, "https://example.org"}}},
        // At offset 5 the probe (byte 4) finds A.
        MarkCase{"typing_at_link_start_takes_probe_mark", {plain_a, link_b}, {5, 5}, 1,
                 {Mark{0, 6, fa, std::nullopt}, Mark{6, 10, fb, "https://example.org"}}},
        // At offset 0 of a leading link, with no unlinked neighbour: the base format.
        MarkCase{"typing_before_leading_link", {Mark{0, 4, fb, "x"}}, {0, 0}, 1,
                 {Mark{0, 1, base, std::nullopt}, Mark{1, 5, fb, "x"}}},
        MarkCase{"typing_before_leading_link_with_neighbour",
                 {Mark{0, 4, fb, "x"}, Mark{4, 6, fa, std::nullopt}}, {0, 0}, 1,
                 {Mark{0, 1, fa, std::nullopt}, Mark{1, 5, fb, "x"}, Mark{5, 7, fa, std::nullopt}}},
        // A replaced selection that starts inside a link gets the link.
        MarkCase{"replacing_from_inside_link", {plain_a, link_b}, {6, 9}, 2,
                 {plain_a, Mark{5, 8, fb, "https://example.org"}}},
        MarkCase{"insert_in_middle_merges_back", {Mark{0, 6, fa, std::nullopt}}, {3, 3}, 2,
                 {Mark{0, 8, fa, std::nullopt}}},
        MarkCase{"deleting_everything_leaves_nothing", {plain_a, link_b}, {0, 9}, 0, {}},
        MarkCase{"deleting_inside_shifts_the_rest", {plain_a, link_b}, {1, 3}, 0,
                 {Mark{0, 3, fa, std::nullopt}, Mark{3, 7, fb, "https://example.org"}}},
        MarkCase{"deletion_across_marks_joins_nothing", {plain_a, link_b}, {4, 6}, 0,
                 {Mark{0, 4, fa, std::nullopt}, Mark{4, 7, fb, "https://example.org"}}},
        // Past every mark, the last mark is the source.
        MarkCase{"typing_after_all_marks", {Mark{0, 2, fa, std::nullopt}}, {4, 4}, 1,
                 {Mark{0, 2, fa, std::nullopt}, Mark{4, 5, fa, std::nullopt}}}),
    [](const auto& info) { return info.param.name; });

TEST(MarksInOrder, RefusesWhatASpliceCouldNotKeepUp) {
    EXPECT_TRUE(marks_in_order({}));
    EXPECT_TRUE(marks_in_order({plain_a, link_b}));
    EXPECT_TRUE(marks_in_order({Mark{0, 2, fa, std::nullopt}, Mark{4, 5, fa, std::nullopt}}));  // a gap
    EXPECT_FALSE(marks_in_order({Mark{0, 0, fa, std::nullopt}}));                                // empty
    EXPECT_FALSE(marks_in_order({Mark{0, 5, fa, std::nullopt}, Mark{4, 9, fb, std::nullopt}}));  // overlap
    EXPECT_FALSE(marks_in_order({link_b, plain_a}));                                             // out of order
    EXPECT_FALSE(marks_in_order({Mark{0, 5, fa, std::nullopt}, Mark{5, 9, fa, std::nullopt}}));  // mergeable
}

// Random edits of marks in order (gaps, links, touching looks): the splice and
// the rebuild agree after every one, and the marks stay in order.
TEST(SpliceRuns, AgreesWithTheRebuildThroughRandomEdits) {
    std::mt19937 random(7);
    const model::TextFormat looks[] = {base, fa, fb};
    for (int session = 0; session < 40; ++session) {
        std::size_t length = 60;
        std::vector<Mark> marks;
        for (std::size_t at = 0; at < length;) {
            const std::size_t end = std::min(length, at + 1 + random() % 9);
            Mark m{at, end, looks[random() % 3], std::nullopt};
            if (random() % 4 == 0) m.link = "https://example.org/" + std::to_string(random() % 2);
            if (marks.empty() || !(marks.back().end == m.start && marks.back().format == m.format &&
                                   marks.back().link == m.link)) {
                marks.push_back(std::move(m));
            }
            at = end + (random() % 5 == 0 ? 2 : 0);  // now and then a gap
        }
        ASSERT_TRUE(marks_in_order(marks));
        for (int step = 0; step < 60 && !marks.empty(); ++step) {
            std::size_t a = random() % (length + 1);
            std::size_t b = random() % 4 == 0 ? random() % (length + 1) : a;
            if (a > b) std::swap(a, b);
            const std::size_t inserted = random() % 3;
            const std::vector<Mark> expected = shift_runs(marks, {a, b}, inserted, base);
            const auto delta = static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(b - a);
            apply_splice(marks, splice_runs(marks, {a, b}, inserted, base), delta);
            ASSERT_EQ(marks, expected) << "session " << session << " step " << step;
            ASSERT_TRUE(marks_in_order(marks));
            length = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(length) + delta);
        }
    }
}

}  // namespace
}  // namespace pimo::editor
