/*
 * Checks the formatting of a note, which is held as marks over a base format. Marks and runs count
 * UTF-16 units while the text is UTF-8, so much here turns on characters that take two units or
 * several bytes. runs flattens marks that may overlap into adjoining runs over the whole text,
 * byte_runs gives them in byte positions, and to_marks goes back from runs to marks. apply,
 * replace_all and replace_styled edit the note, and an edit that is refused must leave it exactly
 * as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "core/rich_text.h"
#include "core/text.h"

namespace rich_text = pimo::rich_text;
using pimo::model::NoteBlock;
using pimo::model::OptText;
using pimo::model::TextFormat;
using pimo::model::TextMark;
using pimo::rich_text::ByteRun;

namespace {

TextFormat base() { return TextFormat{}; }

TextFormat bold() {
    TextFormat f;
    f.bold = true;
    return f;
}

TextFormat italic() {
    TextFormat f;
    f.italic = true;
    return f;
}

TextFormat bold_italic() {
    TextFormat f = bold();
    f.italic = true;
    return f;
}

TextFormat red() {
    TextFormat f;
    f.color = 0xFFFF0000;
    return f;
}

// Positions are signed 32-bit numbers, so a mark can be negative, and the tests make use of that.
TextMark mark(std::int32_t start, std::int32_t length, TextFormat format, OptText link = std::nullopt) {
    return TextMark{start, length, std::move(format), std::move(link)};
}

NoteBlock note(std::string text, std::vector<TextMark> marks = {}) {
    NoteBlock b;
    b.text = std::move(text);
    b.marks = std::move(marks);
    return b;
}

// Positions are unsigned here, so a run can start where no mark could; to_marks has to refuse such
// a run.
rich_text::Run run(TextFormat format, std::uint32_t start, std::uint32_t length, OptText link = std::nullopt) {
    return rich_text::Run{std::move(format), std::move(link), start, length};
}

// Sets one field and leaves the others, which is how italic text becomes bold italic.
const rich_text::FormatChange make_bold = [](TextFormat& f) { f.bold = true; };
const rich_text::FormatTest is_bold = [](const TextFormat& f) { return f.bold; };

// ---- Marks to runs ----

struct RunsCase {
    // Used as the test's name, so it must be unique and hold only letters, digits or underscores.
    const char* name;
    NoteBlock block;
    std::vector<rich_text::Run> expected;
};

class Runs : public ::testing::TestWithParam<RunsCase> {};

TEST_P(Runs, FlattenMarksIntoRunsThatCoverTheText) {
    const RunsCase& c = GetParam();
    EXPECT_EQ(rich_text::runs(c.block), c.expected);
}

// Where marks overlap, the later one in the list decides format and link together. With red and a
// link on units 0 to 3 and bold on 2 to 5, units 2 and 3 turn bold and lose both the red and the
// link. In HugeMarksDoNotWrap, 2 + INT32_MAX does not fit a signed 32-bit number, so the end must
// be summed in a wider type before it is cut to 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, Runs,
    ::testing::Values(
        RunsCase{"NoMarks", note("hello"), {run(base(), 0, 5)}},
        RunsCase{"EmptyText", note("", {mark(0, 3, bold())}), {}},
        RunsCase{"LaterMarkWinsTheOverlapEvenWithoutALink",
                 note("abcdefgh", {mark(0, 4, red(), "https://a.example"), mark(2, 4, bold())}),
                 {run(red(), 0, 2, "https://a.example"), run(bold(), 2, 4), run(base(), 6, 2)}},
        RunsCase{"OuterMarkResumesAfterALaterInnerOne", note("abcdefgh", {mark(0, 8, bold()), mark(2, 2, italic())}),
                 {run(bold(), 0, 2), run(italic(), 2, 2), run(bold(), 4, 4)}},
        RunsCase{"EarlierInnerMarkIsHidden", note("abcdefgh", {mark(2, 2, italic()), mark(0, 8, bold())}),
                 {run(bold(), 0, 8)}},
        RunsCase{"FormatsAreNotCombined", note("abcd", {mark(0, 4, bold()), mark(0, 4, italic())}),
                 {run(italic(), 0, 4)}},
        RunsCase{"EmptyAndNegativeMarksAreIgnored",
                 note("abcd", {mark(1, 0, bold()), mark(-1, 3, bold()), mark(1, -2, bold())}), {run(base(), 0, 4)}},
        RunsCase{"MarkPastTheEndIsCut", note("abcd", {mark(2, 10, bold())}), {run(base(), 0, 2), run(bold(), 2, 2)}},
        RunsCase{"MarkStartingAtTheEndHasNoEffect", note("abcd", {mark(4, 2, bold()), mark(9, 2, bold())}),
                 {run(base(), 0, 4)}},
        RunsCase{"HugeMarksDoNotWrap",
                 note("abcd", {mark(2, INT32_MAX, bold()), mark(INT32_MAX, INT32_MAX, italic())}),
                 {run(base(), 0, 2), run(bold(), 2, 2)}},
        RunsCase{"EqualNeighboursMerge", note("abcdef", {mark(0, 2, bold()), mark(2, 2, bold())}),
                 {run(bold(), 0, 4), run(base(), 4, 2)}},
        RunsCase{"MarkEqualToTheBaseMergesWithIt", note("abcd", {mark(1, 2, base())}), {run(base(), 0, 4)}},
        RunsCase{"SameFormatDifferentLinkStaysApart",
                 note("abcd", {mark(0, 2, base(), "https://a.example"), mark(2, 2, base(), "https://b.example")}),
                 {run(base(), 0, 2, "https://a.example"), run(base(), 2, 2, "https://b.example")}},
        RunsCase{"UnitsCountSurrogatePairsTwice", note("a\U0001F600b", {mark(1, 2, bold())}),
                 {run(base(), 0, 1), run(bold(), 1, 2), run(base(), 3, 1)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteRuns, ConvertUnitsToByteRanges) {
    // a (1 byte), é (2 bytes), emoji (4 bytes, 2 units), b.
    const NoteBlock b = note("a\u00E9\U0001F600b", {mark(2, 2, bold(), "https://e.example")});
    // The marked emoji is units 2 and 3 but bytes 3 to 6, since a and é before it take two units
    // and three bytes. The end of a byte run is exclusive, hence 7.
    EXPECT_EQ(rich_text::byte_runs(b), (std::vector<ByteRun>{{0, 3, base(), std::nullopt},
                                                             {3, 7, bold(), "https://e.example"},
                                                             {7, 8, base(), std::nullopt}}));
    EXPECT_TRUE(rich_text::byte_runs(note("", {mark(0, 1, bold())})).empty());
    EXPECT_EQ(rich_text::byte_runs(note("abc")), (std::vector<ByteRun>{{0, 3, base(), std::nullopt}}));
}

TEST(ByteRuns, AMarkEndingInsideAPairTakesTheWholeCharacter) {
    const NoteBlock b = note("a\U0001F600b", {mark(1, 1, bold())});
    EXPECT_EQ(rich_text::byte_runs(b), (std::vector<ByteRun>{{0, 1, base(), std::nullopt},
                                                             {1, 5, bold(), std::nullopt},
                                                             {5, 6, base(), std::nullopt}}));
    // A mark on the second unit alone is left with no bytes of its own.
    const NoteBlock inside = note("a\U0001F600b", {mark(2, 1, bold())});
    // The plain run before the mark ends between the emoji's two units and takes all its bytes, up
    // to 5. The bold run then has nothing left and is dropped, and the plain runs on either side
    // stay apart although they are equal.
    EXPECT_EQ(rich_text::byte_runs(inside), (std::vector<ByteRun>{{0, 5, base(), std::nullopt},
                                                                  {5, 6, base(), std::nullopt}}));
}

// The byte runs as the flattened runs give them, walked a character at a time.
std::vector<ByteRun> byte_runs_of_runs(const NoteBlock& b) {
    std::vector<ByteRun> out;
    std::size_t byte = 0;
    std::uint64_t units = 0;
    for (const rich_text::Run& r : rich_text::runs(b)) {
        const std::size_t from = byte;
        // units can pass r.end() by one when a run ends inside a pair. The surplus carries over,
        // so the next run gets that much less, or nothing.
        while (units < r.end() && byte < b.text.size()) {
            // A lead byte of 0xF0 or more starts a four-byte character, which takes two UTF-16
            // units; shorter ones take one. The loop after it skips continuation bytes, so byte
            // comes to rest on the start of a character.
            units += static_cast<unsigned char>(b.text[byte]) >= 0xF0 ? 2 : 1;
            ++byte;
            while (byte < b.text.size() && (static_cast<unsigned char>(b.text[byte]) & 0xC0) == 0x80) ++byte;
        }
        if (byte > from) out.push_back({from, byte, r.format, r.link});
    }
    return out;
}

// Notes of long plain stretches and every width of character, with marks in
// order (touching, equal to the base, with links, reaching into a pair) or not
// (overlapping, out of order, past the end, empty, negative): the byte runs are
// the flattened runs', and only they are held.
TEST(ByteRuns, AgreeWithTheFlattenedRunsAndAreTheOnlyRunsHeld) {
    // A fixed seed makes a failing round repeatable with the same standard library; distributions
    // may draw differently in another one.
    std::mt19937 random(7);
    // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap at zero.
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const std::string pieces[] = {"a", "plain text running on ", "\u00E9", "\u20AC", "\U0001F600", " ", "\n"};
    const TextFormat formats[] = {base(), bold(), italic(), red()};
    // No link is listed twice so that about two marks in three go without one.
    const OptText links[] = {std::nullopt, std::nullopt, "https://a.example"};
    for (int round = 0; round < 400; ++round) {
        std::string text;
        for (std::size_t k = below(40); k > 0; --k) text += pieces[below(std::size(pieces))];
        NoteBlock b = note(text);
        const auto units = static_cast<std::int32_t>(pimo::text::utf16_len(text));
        const bool in_order = round % 2 == 0;
        std::int32_t at = 0;
        for (std::size_t k = below(8); k > 0; --k) {
            // In-order marks may start as late as units + 1, just past the text. Once at has gone
            // beyond that, room is zero or less, and the max below turns it into 1, so that the
            // mark starts exactly at at.
            const std::int32_t room = units + 2 - at;
            const std::int32_t start = in_order ? at + static_cast<std::int32_t>(below(static_cast<std::size_t>(std::max(room, 1))))
                                                : static_cast<std::int32_t>(below(static_cast<std::size_t>(units + 4))) - 1;
            // In-order lengths run from 0 to 11, the others from -2 to 9, which brings in empty
            // and negative marks.
            const std::int32_t length = static_cast<std::int32_t>(below(12)) - (in_order ? 0 : 2);
            b.marks.push_back(mark(start, length, formats[below(std::size(formats))], links[below(std::size(links))]));
            // The next in-order mark starts at this end or later, so such marks may touch but not
            // overlap.
            at = start + std::max(length, 0);
        }
        const std::vector<ByteRun> expected = byte_runs_of_runs(b);
        const std::vector<ByteRun> got = rich_text::byte_runs(b);
        ASSERT_EQ(got, expected) << testing::PrintToString(text) << " round " << round;
        EXPECT_TRUE(rich_text::holds_runs(b, expected));
        // No runs means an empty text, and then even a single run is one too many.
        if (expected.empty()) {
            EXPECT_FALSE(rich_text::holds_runs(b, std::vector<ByteRun>{{0, 1, base(), std::nullopt}}));
            continue;
        }
        // Each copy below differs from the right answer in one respect only: an end, a format, a
        // link, a run missing or a run added.
        std::vector<ByteRun> other = expected;
        other.back().end += 1;
        EXPECT_FALSE(rich_text::holds_runs(b, other));
        other = expected;
        // None of the formats drawn above is underlined, so this is sure to be a change.
        other.front().format.underline = true;
        EXPECT_FALSE(rich_text::holds_runs(b, other));
        other = expected;
        // This link is not among those drawn above, so it differs whatever the last run had.
        other.back().link = "https://b.example";
        EXPECT_FALSE(rich_text::holds_runs(b, other));
        other = expected;
        other.pop_back();
        EXPECT_FALSE(rich_text::holds_runs(b, other));
        other = expected;
        // The extra run starts right where the last one ends, so that nothing but its presence is
        // wrong.
        other.push_back({other.back().end, other.back().end + 1, base(), std::nullopt});
        EXPECT_FALSE(rich_text::holds_runs(b, other));
    }
}

// ---- Runs to marks ----

TEST(Append, MergesTouchingEqualRunsAndDropsEmptyOnes) {
    std::vector<rich_text::Run> runs;
    // A run of no length leaves the list empty and does not become a first entry.
    rich_text::append(runs, run(bold(), 0, 0));
    EXPECT_TRUE(runs.empty());
    rich_text::append(runs, run(bold(), 0, 2));
    rich_text::append(runs, run(bold(), 2, 3));
    EXPECT_EQ(runs, (std::vector<rich_text::Run>{run(bold(), 0, 5)}));
    // The run before ends at 5. The next two calls touch their neighbour, but one differs in its
    // link and the other in its format, so the list grows each time.
    rich_text::append(runs, run(bold(), 6, 1));  // leaves a gap
    rich_text::append(runs, run(bold(), 7, 1, "https://a.example"));
    rich_text::append(runs, run(italic(), 8, 1, "https://a.example"));
    EXPECT_EQ(runs.size(), 4u);
}

TEST(Append, NeverGrowsALengthPastThirtyTwoBits) {
    // The first append fills the length to exactly UINT32_MAX. One more would wrap it to zero, so
    // an equal touching run has to be kept as a second entry.
    std::vector<rich_text::Run> runs = {run(bold(), 0, UINT32_MAX - 1)};
    rich_text::append(runs, run(bold(), UINT32_MAX - 1, 1));
    EXPECT_EQ(runs, (std::vector<rich_text::Run>{run(bold(), 0, UINT32_MAX)}));
    rich_text::append(runs, run(bold(), UINT32_MAX, 1));
    ASSERT_EQ(runs.size(), 2u);
    // The end is worked out in 64 bits; in 32 bits it would come to 0.
    EXPECT_EQ(runs[1].end(), std::uint64_t{UINT32_MAX} + 1);
}

TEST(ToMarks, KeepsRunsWithALinkOrAnotherFormat) {
    const std::vector<rich_text::Run> runs = {run(base(), 0, 2), run(bold(), 2, 3), run(base(), 5, 1, "https://a.example"),
                                   run(base(), 6, 4)};
    // A run equal to the given base and without a link needs no mark. Against the bold base the
    // same runs turn around: the bold one drops out and the plain ones get marks.
    EXPECT_EQ(rich_text::to_marks(runs, base()),
              (std::vector<TextMark>{mark(2, 3, bold()), mark(5, 1, base(), "https://a.example")}));
    EXPECT_EQ(rich_text::to_marks(runs, bold()),
              (std::vector<TextMark>{mark(0, 2, base()), mark(5, 1, base(), "https://a.example"), mark(6, 4, base())}));
}

// Bold and plain units alternate so that no two runs can merge: marked bold runs among twice as
// many runs.
std::vector<rich_text::Run> alternating_runs(std::size_t marked) {
    std::vector<rich_text::Run> runs;
    for (std::uint32_t i = 0; i < marked; ++i) {
        runs.push_back(run(bold(), 2 * i, 1));
        runs.push_back(run(base(), 2 * i + 1, 1));
    }
    return runs;
}

TEST(ToMarks, RefusesMoreThanTenThousandMarks) {
    // The limit counts marks and not runs, since these 10,000 marks come from 20,000 runs.
    EXPECT_EQ(rich_text::to_marks(alternating_runs(10'000), base())->size(), 10'000u);
    EXPECT_EQ(rich_text::to_marks(alternating_runs(10'001), base()),
              std::unexpected(pimo::Error{"Formatting exceeds the 10,000-run container limit."}));
}

TEST(ToMarks, RefusesRunsBeyondSignedPositions) {
    const std::vector<rich_text::Run> fits = {run(bold(), INT32_MAX - 1, 1)};
    // This run ends at INT32_MAX, the last end that a signed position can express.
    EXPECT_EQ(rich_text::to_marks(fits, base()), (std::vector<TextMark>{mark(INT32_MAX - 1, 1, bold())}));
    const std::vector<rich_text::Run> beyond = {run(bold(), UINT32_MAX, UINT32_MAX)};
    EXPECT_EQ(rich_text::to_marks(beyond, base()), std::unexpected(pimo::Error{"The text range is outside the note."}));
}

// ---- Ranges ----

struct RangeCase {
    std::size_t start;
    std::size_t length;
    const char* message;  // nullptr: inside
};

TEST(CheckRange, RefusesRangesOutsideOrSplittingAPair) {
    const std::u16string units = u"a\U0001F600b";  // 4 units, the pair at 1..2
    // Adding start and length would wrap for the two SIZE_MAX cases: 3 + SIZE_MAX comes to 2,
    // which looks like a position inside the text. The check therefore has to work without that
    // sum. A length of zero is refused too if it sits between the two units of the pair.
    const std::vector<RangeCase> cases = {
        {0, 4, nullptr},
        {1, 2, nullptr},
        {4, 0, nullptr},
        {0, 0, nullptr},
        {0, 5, "The text range is outside the note."},
        {5, 0, "The text range is outside the note."},
        {3, SIZE_MAX, "The text range is outside the note."},
        {SIZE_MAX, 2, "The text range is outside the note."},
        {2, 1, "A text range cannot split a Unicode surrogate pair."},
        {1, 1, "A text range cannot split a Unicode surrogate pair."},
        {2, 0, "A text range cannot split a Unicode surrogate pair."},
    };
    for (const RangeCase& c : cases) {
        const auto result = rich_text::check_range(units, c.start, c.length);
        if (c.message) {
            // Has to stop the test on success, because error() may only be read when there is one.
            ASSERT_FALSE(result) << c.start << "+" << c.length;
            EXPECT_EQ(result.error().message, c.message);
        } else {
            EXPECT_TRUE(result) << c.start << "+" << c.length;
        }
    }
}

// ---- Applying a format ----

TEST(Apply, FormatsTheRange) {
    NoteBlock b = note("abcd");
    ASSERT_TRUE(rich_text::apply(b, 1, 2, make_bold, std::nullopt));
    EXPECT_EQ(b.marks, (std::vector<TextMark>{mark(1, 2, bold())}));
    // Formatting part of the text leaves the base format alone.
    EXPECT_EQ(b.format, base());
}

TEST(Apply, GivesTheLinkOrKeepsEachRunsOwn) {
    NoteBlock b = note("abcdef", {mark(0, 4, italic(), "https://old.example")});
    // Passing nullopt means that the links stay as they are, so the one linked mark splits into
    // three that keep it.
    ASSERT_TRUE(rich_text::apply(b, 1, 1, make_bold, std::nullopt));
    EXPECT_EQ(b.marks, (std::vector<TextMark>{mark(0, 1, italic(), "https://old.example"),
                                              mark(1, 1, bold_italic(), "https://old.example"),
                                              mark(2, 2, italic(), "https://old.example")}));
    // The change does nothing to the format, so only the link is set. Unit 3 was italic with the
    // old link and unit 4 plain with none; both get the new link but stay two marks, as their
    // formats differ. Unit 4 now needs a mark only because of its link.
    ASSERT_TRUE(rich_text::apply(b, 3, 2, [](TextFormat&) {}, "https://new.example"));
    EXPECT_EQ(b.marks, (std::vector<TextMark>{mark(0, 1, italic(), "https://old.example"),
                                              mark(1, 1, bold_italic(), "https://old.example"),
                                              mark(2, 1, italic(), "https://old.example"),
                                              mark(3, 1, italic(), "https://new.example"),
                                              mark(4, 1, base(), "https://new.example")}));
}

TEST(Apply, LengthZeroChangesTheBaseAndEveryRun) {
    NoteBlock b = note("abcd", {mark(0, 2, italic())});
    // A length of zero stands for the whole note. The base becomes bold along with the runs, so
    // units 2 and 3 match it and need no mark.
    ASSERT_TRUE(rich_text::apply(b, 0, 0, make_bold, std::nullopt));
    EXPECT_EQ(b.format, bold());
    EXPECT_EQ(b.marks, (std::vector<TextMark>{mark(0, 2, bold_italic())}));

    // There is no run to change here, but the base still takes the format, ready for text typed
    // later.
    NoteBlock empty = note("");
    ASSERT_TRUE(rich_text::apply(empty, 0, 0, make_bold, std::nullopt));
    EXPECT_EQ(empty.format, bold());
    EXPECT_TRUE(empty.marks.empty());
}

TEST(Apply, RangeAroundAnEmojiCountsUnits) {
    NoteBlock b = note("a\U0001F600b");
    ASSERT_TRUE(rich_text::apply(b, 1, 2, make_bold, std::nullopt));
    EXPECT_EQ(b.marks, (std::vector<TextMark>{mark(1, 2, bold())}));
}

struct ApplyFailure {
    std::string text;
    std::size_t start;
    std::size_t length;
    const char* message;
};

TEST(Apply, FailsWithoutChangingTheNote) {
    // A length of zero does not excuse a bad start: position 5 of "abcd" is refused, although zero
    // at a valid start means the whole note.
    const std::vector<ApplyFailure> cases = {
        {"abcd", 3, 2, "The text range is outside the note."},
        {"abcd", 5, 0, "The text range is outside the note."},
        {"", 1, 0, "The text range is outside the note."},
        {"a\U0001F600b", 2, 1, "A text range cannot split a Unicode surrogate pair."},
        {"a\U0001F600b", 0, 2, "A text range cannot split a Unicode surrogate pair."},
    };
    for (const ApplyFailure& c : cases) {
        // The mark gives a failed call something to damage. On the empty text it lies past the end
        // and still has to survive.
        NoteBlock b = note(c.text, {mark(0, 1, italic())});
        const NoteBlock before = b;
        const auto result = rich_text::apply(b, c.start, c.length, make_bold, std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(b, before);
    }
}

NoteBlock ten_thousand_marks() {
    // Marks sit on the even units 0 to 19,998 with a plain unit between them, so they cannot
    // merge. Unit 20,000 is left free for one mark more.
    NoteBlock b = note(std::string(20'001, 'a'));
    for (std::int32_t i = 0; i < 10'000; ++i) b.marks.push_back(mark(2 * i, 1, italic()));
    return b;
}

TEST(Apply, OneMarkTooManyLeavesTheNoteAsItWas) {
    NoteBlock b = ten_thousand_marks();
    const NoteBlock before = b;
    // Unit 19,999 is plain, so the new bold unit touches no mark and would become number 10,001.
    EXPECT_EQ(rich_text::apply(b, 20'000, 1, make_bold, std::nullopt),
              std::unexpected(pimo::Error{"Formatting exceeds the 10,000-run container limit."}));
    EXPECT_EQ(b, before);
    // Formatting an already formatted character adds no mark.
    ASSERT_TRUE(rich_text::apply(b, 0, 1, make_bold, std::nullopt));
    EXPECT_EQ(b.marks.size(), 10'000u);
}

TEST(AllHave, TestsEveryRunOverTheRange) {
    const NoteBlock b = note("abcd", {mark(0, 2, bold())});
    // A range need not begin or end with a run; it is enough that the runs it meets pass the test.
    EXPECT_TRUE(rich_text::all_have(b, 0, 2, is_bold));
    EXPECT_TRUE(rich_text::all_have(b, 1, 1, is_bold));
    EXPECT_FALSE(rich_text::all_have(b, 0, 3, is_bold));
    EXPECT_FALSE(rich_text::all_have(b, 0, 0, is_bold));     // the whole text
    EXPECT_FALSE(rich_text::all_have(b, 2, 100, is_bold));   // cut at the end
    EXPECT_FALSE(rich_text::all_have(b, 4, 1, is_bold));     // no character: the base format
    EXPECT_FALSE(rich_text::all_have(b, 99, 1, is_bold));

    // Where the range holds no character the base format answers, so a bold base gives true both
    // at position 4 of four characters and in an empty note.
    NoteBlock bold_base = note("abcd");
    bold_base.format = bold();
    EXPECT_TRUE(rich_text::all_have(bold_base, 0, 0, is_bold));
    EXPECT_TRUE(rich_text::all_have(bold_base, 4, 2, is_bold));
    NoteBlock empty = note("");
    empty.format = bold();
    EXPECT_TRUE(rich_text::all_have(empty, 0, 0, is_bold));
    empty.format = base();
    EXPECT_FALSE(rich_text::all_have(empty, 0, 5, is_bold));
}

// ---- Replacing text ----

TEST(ReplaceAll, KeepsTheFormattingAroundEachMatch) {
    NoteBlock b = note("hello world", {mark(6, 5, bold())});
    // The last two arguments ask for matching case and for whole words. The first "o" lies before
    // the mark and moves its start from 6 to 7; the second lies inside it and stretches it from 5
    // to 6 units.
    EXPECT_EQ(rich_text::replace_all(b, "o", "00", true, false), 2u);
    EXPECT_EQ(b.text, "hell00 w00rld");
    EXPECT_EQ(b.marks, (std::vector<TextMark>{mark(7, 6, bold())}));
}

TEST(ReplaceAll, TheReplacementTakesTheFormatAndLinkAtTheMatchStart) {
    NoteBlock b = note("see page now", {mark(4, 4, red(), "pimo://page/abc")});
    // The replacement is one unit shorter than the match, and the mark shrinks with it from 4 to 3
    // units, keeping its link.
    EXPECT_EQ(rich_text::replace_all(b, "page", "doc", true, false), 1u);
    EXPECT_EQ(b.text, "see doc now");
    EXPECT_EQ(b.marks, (std::vector<TextMark>{mark(4, 3, red(), "pimo://page/abc")}));

    // A match that begins in plain text and reaches into a link stays plain.
    NoteBlock across = note("ab", {mark(1, 1, bold(), "https://b.example")});
    // The format is read at unit 0, which is plain, and then holds for the whole replacement, so
    // the bold link on "b" goes away.
    EXPECT_EQ(rich_text::replace_all(across, "ab", "xyz", true, false), 1u);
    EXPECT_EQ(across.text, "xyz");
    EXPECT_TRUE(across.marks.empty());
}

TEST(ReplaceAll, ShiftsMarksByUnits) {
    NoteBlock b = note("\U0001F600x\U0001F600", {mark(3, 2, bold())});
    // The replacement is three units in place of one, so the mark on the second emoji moves by 2,
    // from 3 to 5. Counting bytes would have moved it by 4.
    EXPECT_EQ(rich_text::replace_all(b, "X", "\U0001F600y", false, false), 1u);
    EXPECT_EQ(b.text, "\U0001F600\U0001F600y\U0001F600");
    EXPECT_EQ(b.marks, (std::vector<TextMark>{mark(5, 2, bold())}));
}

TEST(ReplaceAll, HonoursWholeWordsAndCase) {
    NoteBlock b = note("cat cats Cat");
    // "Cat" fails on its case and "cats" because the word goes on after the match.
    EXPECT_EQ(rich_text::replace_all(b, "cat", "dog", true, true), 1u);
    EXPECT_EQ(b.text, "dog cats Cat");
    // With case ignored "Cat" is found too, while "cats" still is not a whole word.
    EXPECT_EQ(rich_text::replace_all(b, "CAT", "dog", false, true), 1u);
    EXPECT_EQ(b.text, "dog cats dog");
}

TEST(ReplaceAll, ChangesNothingWhenThereIsNothingToChange) {
    NoteBlock b = note("a-a", {mark(0, 1, bold())});
    const NoteBlock before = b;
    // An empty search text matches nowhere and does not match between the characters.
    EXPECT_EQ(rich_text::replace_all(b, "", "x", true, false), 0u);
    EXPECT_EQ(rich_text::replace_all(b, "z", "x", true, false), 0u);
    // The result counts matches and not changes, so it can be above zero for a note that stays
    // equal to what it was.
    EXPECT_EQ(rich_text::replace_all(b, "A", "a", false, false), 2u);  // every match already reads "a"
    EXPECT_EQ(b, before);
    EXPECT_EQ(rich_text::replace_all(b, "a", "A", false, false), 2u);
    EXPECT_EQ(b.text, "A-A");
}

TEST(ReplaceAll, RefusesTextBeyondTheLimit) {
    // Doubling 1,048,576 bytes gives exactly 2 MiB, which is still allowed. One more letter, as in
    // the second note, gives 2,097,154 bytes and is refused.
    NoteBlock fits = note(std::string(1'048'576, 'a'));
    EXPECT_EQ(rich_text::replace_all(fits, "a", "bb", true, false), 1'048'576u);
    EXPECT_EQ(fits.text.size(), 2'097'152u);

    NoteBlock b = note(std::string(1'048'577, 'a'));
    const NoteBlock before = b;
    EXPECT_EQ(rich_text::replace_all(b, "a", "bb", true, false),
              std::unexpected(pimo::Error{"Text exceeds the 2 MiB container limit."}));
    EXPECT_EQ(b, before);
}

TEST(ReplaceAll, RefusesMoreThanTenThousandMarks) {
    NoteBlock b = ten_thousand_marks();
    // This is mark number 10,001, so the note is over the limit before the call. Replacing "a" by
    // "b" changes no length or format, so the result would need just as many marks.
    b.marks.push_back(mark(20'000, 1, bold()));
    const NoteBlock before = b;
    EXPECT_EQ(rich_text::replace_all(b, "a", "b", true, false),
              std::unexpected(pimo::Error{"Formatting exceeds the 10,000-run container limit."}));
    EXPECT_EQ(b, before);
}

TEST(ReplaceStyled, TakesTheEditorsTextAndRanges) {
    NoteBlock b = note("old", {mark(0, 3, italic())});
    // The ranges are given out of order on purpose; the marks come out sorted by start. The old
    // text and its italic mark are gone, while the base format stays.
    const std::vector<ByteRun> styled = {{6, 11, bold(), std::nullopt}, {0, 5, base(), "https://h.example"}};
    ASSERT_TRUE(rich_text::replace_styled(b, "hello world", styled));
    EXPECT_EQ(b.text, "hello world");
    EXPECT_EQ(b.marks, (std::vector<TextMark>{mark(0, 5, base(), "https://h.example"), mark(6, 5, bold())}));
    EXPECT_EQ(b.format, base());
}

TEST(ReplaceStyled, TheEarlierOfOverlappingRangesKeepsItsStretch) {
    NoteBlock b = note("");
    // Earlier means the lower start and not the place in the list: bold keeps 0 to 5, and italic
    // is cut from 3 to 8 down to 5 to 8. This is the reverse of overlapping marks, where the later
    // one wins.
    const std::vector<ByteRun> styled = {{3, 8, italic(), std::nullopt}, {0, 5, bold(), std::nullopt}};
    ASSERT_TRUE(rich_text::replace_styled(b, "abcdefghij", styled));
    EXPECT_EQ(b.marks, (std::vector<TextMark>{mark(0, 5, bold()), mark(5, 3, italic())}));

    // A range wholly inside an earlier one adds nothing.
    const std::vector<ByteRun> nested = {{0, 8, bold(), std::nullopt}, {2, 4, italic(), std::nullopt}};
    ASSERT_TRUE(rich_text::replace_styled(b, "abcdefghij", nested));
    EXPECT_EQ(b.marks, (std::vector<TextMark>{mark(0, 8, bold())}));
}

TEST(ReplaceStyled, MovesBytePositionsBackToCharacterStarts) {
    NoteBlock b = note("");
    // "a", "é" (bytes 1..2), emoji (bytes 3..6), "b".
    const std::string text = "a\u00E9\U0001F600b";
    // End 2 falls inside é and moves back to 1, so only "a" is bold.
    ASSERT_TRUE(rich_text::replace_styled(b, text, std::vector<ByteRun>{{0, 2, bold(), std::nullopt}}));
    EXPECT_EQ(b.marks, (std::vector<TextMark>{mark(0, 1, bold())}));
    // Start 2 moves back to 1 and end 5 to 3, which leaves é alone: two bytes but one unit.
    ASSERT_TRUE(rich_text::replace_styled(b, text, std::vector<ByteRun>{{2, 5, bold(), std::nullopt}}));
    EXPECT_EQ(b.marks, (std::vector<TextMark>{mark(1, 1, bold())}));
    // End 99 is cut to the text's 8 bytes. The emoji and "b" make three units, starting at unit 2.
    ASSERT_TRUE(rich_text::replace_styled(b, text, std::vector<ByteRun>{{3, 99, bold(), std::nullopt}}));
    EXPECT_EQ(b.marks, (std::vector<TextMark>{mark(2, 3, bold())}));
    // The end lies before the start, and both fall inside the emoji, so nothing is left to format.
    ASSERT_TRUE(rich_text::replace_styled(b, text, std::vector<ByteRun>{{5, 4, bold(), std::nullopt}}));
    EXPECT_TRUE(b.marks.empty());
}

TEST(ReplaceStyled, RefusesTextBeyondTheLimit) {
    NoteBlock b = note("keep", {mark(0, 1, bold())});
    const NoteBlock before = b;
    // One byte over 2 MiB is refused; the exact size passes below, and with no ranges given the
    // old mark goes.
    EXPECT_EQ(rich_text::replace_styled(b, std::string(2'097'153, 'a'), {}),
              std::unexpected(pimo::Error{"Text exceeds the 2 MiB container limit."}));
    EXPECT_EQ(b, before);
    ASSERT_TRUE(rich_text::replace_styled(b, std::string(2'097'152, 'a'), {}));
    EXPECT_TRUE(b.marks.empty());
}

TEST(ReplaceStyled, RefusesMoreThanTenThousandRanges) {
    std::vector<ByteRun> styled;
    // The ranges cover one byte each with a plain byte between them, so none can merge and 10,001
    // marks would be needed.
    for (std::size_t i = 0; i < 10'001; ++i) styled.push_back({2 * i, 2 * i + 1, bold(), std::nullopt});
    NoteBlock b = note("keep");
    const NoteBlock before = b;
    EXPECT_EQ(rich_text::replace_styled(b, std::string(20'002, 'a'), styled),
              std::unexpected(pimo::Error{"Formatting exceeds the 10,000-run container limit."}));
    EXPECT_EQ(b, before);
}

TEST(RoundTrip, ByteRunsCommittedBackGiveTheSameMarks) {
    const NoteBlock b = note("a\u00E9\U0001F600 text", {mark(0, 4, red(), "https://a.example"), mark(2, 5, bold())});
    NoteBlock copy = note("");
    ASSERT_TRUE(rich_text::replace_styled(copy, b.text, rich_text::byte_runs(b)));
    // Compares runs because the marks themselves differ: in b the red mark and the bold one
    // overlap on the emoji, while in the copy red ends where bold begins. Both flatten to the same
    // runs.
    EXPECT_EQ(rich_text::runs(copy), rich_text::runs(b));
}

}  // namespace
