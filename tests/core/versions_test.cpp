/*
 * Checks how two versions of a page are compared and which snapshots are kept as they age. The
 * diff tests build pages from small containers, alter a copy and expect a list of container ids
 * with one kind of difference each, in a fixed order. The keep tests turn written times or exact
 * ages into timestamps and expect one bool per snapshot, at the same index as its time. Table
 * cases run under a trace of their name, so a failure tells which row broke. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/versions.h"

using namespace pimo;
using model::NoteBlock;
using model::NotePage;
using model::Timestamp;
using versions::ContainerDifference;
using versions::Difference;

namespace {

NoteBlock block(const char* id, const char* text = "text") {
    NoteBlock b;
    b.id = id;
    b.text = text;
    return b;
}

// A text that does not parse fails the test without stopping it: the failure shows the text, and
// the caller goes on with a default Timestamp.
Timestamp at(const char* text) {
    const auto t = model::timestamp::parse(text);
    EXPECT_TRUE(t) << text;
    return t.value_or(Timestamp{});
}

// Division truncates toward zero, so a negative total leaves a negative remainder, which borrows
// one second. From .5 s, going back a day and 1 ns gives a total of -86,399,500,000,001: -86,399
// seconds and a remainder of -500,000,001, corrected to -86,400 seconds and 499,999,999 ns.
Timestamp plus_nanos(Timestamp t, std::int64_t nanos) {
    std::int64_t total = t.nanos + nanos;
    std::int64_t seconds = total / 1'000'000'000;
    total %= 1'000'000'000;
    if (total < 0) {
        total += 1'000'000'000;
        --seconds;
    }
    t.utc_seconds += seconds;
    // The borrow has brought total into 0 to 999,999,999, so the narrowing loses nothing.
    t.nanos = static_cast<std::uint32_t>(total);
    return t;
}

}  // namespace

TEST(VersionsDiff, ReportsEachContainerOfTheFirstPageThenTheAdditions) {
    NotePage before;
    before.blocks = {block("kept"), block("moved"), block("edited"), block("gone"), block("nudged")};
    NotePage after = before;
    // The edits go by index and must come before the erase and the inserts, which shift the
    // containers behind them.
    after.blocks[1].x += 120;
    after.blocks[2].text = "edited text";
    after.blocks[4].y += 1;
    after.blocks.erase(after.blocks.begin() + 3);
    after.blocks.insert(after.blocks.begin(), block("new first"));
    after.blocks.push_back(block("new last"));

    // "kept" is not listed although the insert at the front pushed it from index 0 to 1: a move is
    // a change of x, y or size, not of place in the list. The additions follow in the order of the
    // second page.
    EXPECT_EQ(versions::diff(before, after), (std::vector<ContainerDifference>{
                                                 {"moved", Difference::Moved},
                                                 {"edited", Difference::Changed},
                                                 {"gone", Difference::Removed},
                                                 {"nudged", Difference::Moved},
                                                 {"new first", Difference::Added},
                                                 {"new last", Difference::Added},
                                             }));
}

TEST(VersionsDiff, APageComparedWithItselfHasNoDifferences) {
    NotePage page;
    page.blocks = {block("a"), block("b")};
    page.blocks[1].data = model::Data(model::Data::Buffer{1, 2, 3});
    EXPECT_TRUE(versions::diff(page, page).empty());
    EXPECT_TRUE(versions::diff(NotePage{}, NotePage{}).empty());
}

TEST(VersionsDiff, ContentChangesOutweighMoves) {
    // The base carries bytes so that the data cases can replace them with equal ones, alter them
    // or take them away. Equal bytes in a new buffer must count as no difference, so buffer
    // identity cannot decide.
    const NoteBlock base = [] {
        NoteBlock b = block("b");
        b.data = model::Data(model::Data::Buffer{1, 2, 3});
        return b;
    }();
    struct Case {
        const char* name;
        std::function<void(NoteBlock&)> change;
        // No value means that diff must return an empty list.
        std::optional<Difference> difference;
    } cases[] = {
        {"nothing", [](NoteBlock&) {}, std::nullopt},
        {"x", [](NoteBlock& b) { b.x += 1; }, Difference::Moved},
        {"y", [](NoteBlock& b) { b.y -= 0.5f; }, Difference::Moved},
        {"width", [](NoteBlock& b) { b.width += 1; }, Difference::Moved},
        {"height", [](NoteBlock& b) { b.height += 1; }, Difference::Moved},
        {"moved and retyped", [](NoteBlock& b) { b.x += 5; b.kind = model::BlockKind::Heading; }, Difference::Changed},
        {"text", [](NoteBlock& b) { b.text += "!"; }, Difference::Changed},
        {"format", [](NoteBlock& b) { b.format.mut().bold = true; }, Difference::Changed},
        {"marks", [](NoteBlock& b) { b.marks.push_back({}); }, Difference::Changed},
        {"checked", [](NoteBlock& b) { b.checked = true; }, Difference::Changed},
        {"tags", [](NoteBlock& b) { b.tags = {"idea"}; }, Difference::Changed},
        {"cells", [](NoteBlock& b) { b.cells = {{"a"}}; }, Difference::Changed},
        {"file name", [](NoteBlock& b) { b.file_name = "a.png"; }, Difference::Changed},
        {"media type", [](NoteBlock& b) { b.media_type = "image/png"; }, Difference::Changed},
        {"equal bytes in another buffer", [](NoteBlock& b) { b.data = model::Data(model::Data::Buffer{1, 2, 3}); }, std::nullopt},
        {"other bytes", [](NoteBlock& b) { b.data = model::Data(model::Data::Buffer{1, 2, 4}); }, Difference::Changed},
        {"bytes removed", [](NoteBlock& b) { b.data = model::Data(); }, Difference::Changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotePage first;
        first.blocks = {base};
        // Copied before the change, so the pages differ in nothing but what the case alters.
        NotePage second = first;
        c.change(second.blocks[0]);
        std::vector<ContainerDifference> expected;
        if (c.difference) expected.push_back({"b", *c.difference});
        EXPECT_EQ(versions::diff(first, second), expected);
    }
}

TEST(VersionsDiff, RepeatedIdsAreMatchedWithTheFirstOfTheOtherPage) {
    NotePage first;
    // The first "twin" equals its match and gives no entry; "two" against "one" gives the single
    // Changed. The "three" container is not reported as Added, because its id is present on the
    // first page.
    first.blocks = {block("twin", "one"), block("twin", "two")};
    NotePage second;
    second.blocks = {block("twin", "one"), block("twin", "three")};
    // Both containers of the first page are compared with "one".
    EXPECT_EQ(versions::diff(first, second), (std::vector<ContainerDifference>{{"twin", Difference::Changed}}));
}

// A snapshot over a day old gives way only to a strictly later one of its date that is also over a
// day old. In the second case now is 00:00 UTC on 2 March, and the times are 01:00 UTC on 1 March
// and 23:00 and 22:00 UTC on 28 February, all written as 1 March. The 23 h one is kept for its age
// and does not displace the 25 h one, which displaces the 26 h one.
TEST(VersionsKeep, KeepsTheLastDayAndTheLastSnapshotOfEachOlderDate) {
    struct Case {
        const char* name;
        std::vector<const char*> times;
        const char* now;
        std::vector<bool> keep;
    } cases[] = {
        {"nothing to judge", {}, "2025-03-02T02:00:00+02:00", {}},
        {"23 h, 25 h and 26 h old on one date",
         {"2025-03-01T03:00:00+02:00", "2025-03-01T01:00:00+02:00", "2025-03-01T00:00:00+02:00"},
         "2025-03-02T02:00:00+02:00",
         {true, true, false}},
        {"the same in any order",
         {"2025-03-01T00:00:00+02:00", "2025-03-01T03:00:00+02:00", "2025-03-01T01:00:00+02:00"},
         "2025-03-02T02:00:00+02:00",
         {false, true, true}},
        {"a later snapshot under a day old spares the earlier one",
         {"2025-03-01T00:00:00+02:00", "2025-03-01T03:00:00+02:00"},
         "2025-03-02T02:00:00+02:00",
         {true, true}},
        {"each older date keeps its last",
         {"2025-02-20T08:00:00+00:00", "2025-02-20T18:00:00+00:00", "2025-02-21T09:00:00+00:00",
          "2025-02-21T07:00:00+00:00", "2025-02-21T08:00:00+00:00"},
         "2025-03-01T12:00:00+00:00",
         {false, true, true, false, false}},
        {"two snapshots of one instant spare each other",
         {"2025-02-20T08:00:00+00:00", "2025-02-20T09:00:00+01:00"},
         "2025-03-01T12:00:00+00:00",
         {true, true}},
        {"older than 30 days", {"2025-01-01T12:00:00+00:00"}, "2025-03-01T12:00:00+00:00", {false}},
        {"in the future", {"2025-03-05T12:00:00+00:00"}, "2025-03-01T12:00:00+00:00", {true}},
        // 23:30 UTC on the 10th and 00:30 UTC on the 11th are different dates, but
        // 00:30 UTC written at -01:00 is 23:30 on the 10th, the date of the first.
        {"dates in UTC", {"2025-02-10T23:30:00+00:00", "2025-02-11T00:30:00+00:00"}, "2025-03-01T12:00:00+00:00", {true, true}},
        {"each date in its own offset",
         {"2025-02-10T23:30:00+00:00", "2025-02-10T23:30:00-01:00"},
         "2025-03-01T12:00:00+00:00",
         {false, true}},
        {"later means the later instant, not the later clock reading",
         {"2025-02-10T20:00:00+05:00", "2025-02-10T18:00:00+00:00"},
         "2025-03-01T12:00:00+00:00",
         {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Timestamp> times;
        for (const char* t : c.times) times.push_back(at(t));
        EXPECT_EQ(versions::keep(times, at(c.now)), c.keep);
    }
}

// Both limits are inclusive. At exactly one day a snapshot still counts as recent, so it neither
// needs to be the last of its date nor displaces an older one; at one day and 1 ns it does both.
// At exactly 30 days it can still be kept as the last of its date, and 1 ns more drops it.
TEST(VersionsKeep, AgeLimitsAreExactToTheNanosecond) {
    // Noon keeps ages a few nanoseconds apart on one date, so the cases turn on age alone.
    const Timestamp now = at("2025-03-31T12:00:00.5+02:00");
    constexpr std::int64_t second = 1'000'000'000;
    constexpr std::int64_t day = 86'400 * second;
    constexpr std::int64_t thirty_days = 2'592'000 * second;
    struct Case {
        const char* name;
        std::vector<std::int64_t> ages;  // nanoseconds before now
        std::vector<bool> keep;
    } cases[] = {
        {"exactly a day old", {day}, {true}},
        {"exactly a day old, a later one on its date over a day old", {day, day - 1}, {true, true}},
        {"a nanosecond over a day, a later one a day old", {day + 1, day}, {true, true}},
        {"a nanosecond over a day, a later one a nanosecond younger still over", {day + 2, day + 1}, {false, true}},
        {"exactly 30 days old", {thirty_days}, {true}},
        {"exactly 30 days old, a later one on its date over a day old", {thirty_days, thirty_days - 1}, {false, true}},
        {"a nanosecond over 30 days", {thirty_days + 1}, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Timestamp> times;
        for (const std::int64_t age : c.ages) times.push_back(plus_nanos(now, -age));
        EXPECT_EQ(versions::keep(times, now), c.keep);
    }
}
