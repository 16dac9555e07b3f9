/*
 * Tests the surface's state without a widget: its defaults, what cancelling a gesture clears, how
 * showing a page sets the scroll, conversion between page and window points, and note heights.
 * Time comes from a FakeClock, so a hold runs only when a test advances it. Tests set the
 * surface's public fields directly, then call one operation and check both what changed and what
 * had to stay.
 */
#include <gtest/gtest.h>

#include "app/surface/surface.h"
#include "tests/app/fakes/fake_clock.h"
#include "tests/app/surface/support.h"

using namespace pimo;
using namespace pimo::surface;
using pimo::surface::test::session_with;

namespace {

model::NoteBlock note_at(float x, float y) {
    model::NoteBlock b;
    b.x = x;
    b.y = y;
    return b;
}

// The three bytes are no real PNG. The tests using this note count cache entries and do not need a
// decoded picture.
model::NoteBlock picture_note() {
    model::NoteBlock b;
    b.kind = model::BlockKind::Image;
    b.media_type = "image/png";
    b.data = model::Data(model::Data::Buffer{1, 2, 3});
    return b;
}

}  // namespace

TEST(Surface, StartsIdleAtTheDefaultView) {
    fakes::FakeClock clock;
    const Surface s(clock);
    EXPECT_EQ(s.zoom, 1.0f);
    EXPECT_EQ(s.scroll, (Point{0, 0}));
    EXPECT_EQ(s.tool, model::DrawingTool::Select);
    EXPECT_EQ(s.ink_color, 0xFF673AB7u);
    EXPECT_EQ(s.ink_width, 3.0f);
    EXPECT_FALSE(s.selected);
    EXPECT_EQ(s.gesture, Gesture::Idle);
    EXPECT_EQ(s.anchor, (model::InkPoint{0, 0, 0.5f}));
    EXPECT_EQ(s.press, (model::InkPoint{0, 0, 0.5f}));
    EXPECT_FALSE(s.space_down);
}

TEST(Surface, CancellingAGestureKeepsEverythingElse) {
    fakes::FakeClock clock;
    Surface s(clock);
    // From here to the erased ids is state of the gesture, which must go; the fields from the
    // selection on belong to the view and must survive.
    s.gesture = Gesture::Draw;
    s.stroke = model::InkStroke{};
    s.hold.start(std::chrono::milliseconds(350), [] { FAIL() << "a cancelled hold ran"; });
    s.straightened = true;
    s.preview = note_at(1, 2);
    s.initial = note_at(1, 2);
    s.erased = {"a", "b"};
    s.selected = "n";
    s.zoom = 2.0f;
    s.scroll = {10, 20};
    s.tool = model::DrawingTool::Pen;
    s.cell = {2, 3};
    s.clipboard = note_at(5, 5);

    s.cancel_gesture();
    // Goes well past the 350 ms of the hold, so a timer left running would fire and fail the test.
    clock.advance(std::chrono::milliseconds(1000));

    EXPECT_EQ(s.gesture, Gesture::Idle);
    EXPECT_FALSE(s.stroke);
    EXPECT_FALSE(s.straightened);
    EXPECT_FALSE(s.preview);
    EXPECT_FALSE(s.initial);
    EXPECT_TRUE(s.erased.empty());
    EXPECT_EQ(s.selected, "n");
    EXPECT_EQ(s.zoom, 2.0f);
    EXPECT_EQ(s.scroll, (Point{10, 20}));
    EXPECT_EQ(s.tool, model::DrawingTool::Pen);
    EXPECT_EQ(s.cell, (Cell{2, 3}));
    EXPECT_TRUE(s.clipboard);
}

TEST(Surface, ShowingAPageRevealsTheSelectedNote) {
    struct Case {
        float x, y;
        bool on_page;
        Point scroll;
    };
    // The scroll puts the note 60 from the left and 150 from the top of the view: (500, 900) gives
    // (440, 750). It does not go below zero, so (30, 100) gives (0, 0), and (60, 150) lands
    // exactly there.
    const Case cases[] = {
        {500, 900, true, {440, 750}},
        {30, 100, true, {0, 0}},
        {60, 150, true, {0, 0}},
        {500, 900, false, {0, 0}},  // not on the page: selected all the same, no scroll
    };
    for (const Case& c : cases) {
        model::NotePage page;
        const model::NoteBlock note = note_at(c.x, c.y);
        if (c.on_page) page.blocks.push_back(note);
        Session session = session_with(page);
        fakes::FakeClock clock;
        Surface s(clock);
        // Starts from values that are wrong in each case, so an expected zero proves a reset and
        // not an untouched field. Zoom is the exception: it must stay at 2.
        s.scroll = {999, 999};
        s.cell = {4, 4};
        s.stroke = model::InkStroke{};
        s.gesture = Gesture::Draw;
        s.zoom = 2.0f;
        s.show_page(session, note.id);
        EXPECT_EQ(s.scroll, c.scroll) << c.x << "," << c.y;
        EXPECT_EQ(s.selected, note.id);
        EXPECT_EQ(s.cell, (Cell{0, 0}));
        EXPECT_FALSE(s.stroke);
        EXPECT_EQ(s.gesture, Gesture::Idle);
        EXPECT_EQ(s.zoom, 2.0f);
    }
}

// A box the view has left wholly comes back by the least distance, showing the
// end nearest to where the view was with a margin of 8, along the axes where
// the view misses it; a view that meets the box stays. View: 800 by 400.
TEST(Surface, ScrollingBackToABoxTheViewLeft) {
    struct Case {
        const char* name;
        model::Rect box;
        Point scroll;
        Point back;
    };
    // The first tall box ends at 20,140, so the view stops at 20,140 + 8 − 400 = 19,748. From
    // above, the tall box shows its top at 30,000 − 8 = 29,992, but the short one fits whole and
    // needs only 30,100 + 8 − 400 = 29,708. Meeting by one unit is enough to stay: a view from 601
    // ends at 1,001, past the box's top at 1,000. To the right, 5,520 + 8 − 800 = 4,728.
    const std::vector<Case> cases{
        {"the view below a tall box", {48, 140, 520, 20'000}, {0, 34'000}, {0, 19'748}},
        {"the view above a tall box", {48, 30'000, 520, 20'000}, {0, 0}, {0, 29'992}},
        {"the view above a short box", {48, 30'000, 520, 100}, {0, 0}, {0, 29'708}},
        {"the view meeting the box's last line", {48, 140, 520, 20'000}, {0, 20'139}, {0, 20'139}},
        {"the view meeting the box's first line", {48, 1'000, 520, 100}, {0, 601}, {0, 601}},
        {"the box right of the view", {5'000, 100, 520, 60}, {0, 30}, {4'728, 30}},
        {"the box left of the view", {48, 100, 520, 60}, {3'000, 50}, {40, 50}},
        {"the box beside and below the view", {5'000, 100, 520, 60}, {0, 3'000}, {4'728, 92}},
        {"no further than the largest scroll", {48, 95'000, 520, 20'000}, {0, 120'000}, {0, max_scroll}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scroll_back_to(c.box, c.scroll, {0, 0, 800, 400}, 1.0f), c.back) << c.name;
}

TEST(Surface, ShowingAPageKeepsCachedPictures) {
    model::NotePage page;
    page.blocks.push_back(picture_note());
    Session session = session_with(page);
    fakes::FakeClock clock;
    Surface s(clock);
    // Looking the picture up creates its cache entry, which must outlive the change of page.
    s.image(page.blocks[0]);
    s.show_page(session, std::nullopt);
    EXPECT_EQ(s.images.size(), 1u);
    EXPECT_FALSE(s.selected);
}

TEST(Surface, ForgettingMissingClearsAGoneSelectionAndPicturesOfNotesGone) {
    model::NotePage first, second;
    first.blocks.push_back(note_at(10, 10));
    // Both notes are made before the session, and the pages get copies with the same ids. That
    // lets the originals be used for lookups and deletions below.
    const model::NoteBlock moved = picture_note();
    const model::NoteBlock deleted = picture_note();
    first.blocks.push_back(deleted);
    second.blocks.push_back(moved);  // a picture note on another page
    const std::string kept_selection = first.blocks[0].id;

    Session session = session_with(first, {second});
    fakes::FakeClock clock;
    Surface s(clock);
    s.image(moved);
    s.image(deleted);
    s.selected = kept_selection;
    s.forget_missing(session);
    EXPECT_EQ(s.selected, kept_selection);
    EXPECT_EQ(s.images.size(), 2u);

    // The deletions go through the session alone. The surface learns of them from the next
    // forget_missing().
    ASSERT_TRUE(session.delete_block(first.id, deleted.id));
    ASSERT_TRUE(session.delete_block(first.id, kept_selection));
    s.forget_missing(session);
    EXPECT_FALSE(s.selected);
    EXPECT_EQ(s.images.size(), 1u);  // the note on the other page keeps its picture

    s.selected = "not-a-note";
    s.forget_missing(session);
    EXPECT_FALSE(s.selected);
}

TEST(Surface, ConvertsBetweenPageAndWindowPoints) {
    fakes::FakeClock clock;
    Surface s(clock);
    s.bounds = {100, 50, 800, 600};
    s.zoom = 2.0f;
    s.scroll = {10, 20};
    // A window point is the bounds' origin plus the distance from the scroll times the zoom: 100 +
    // (15 − 10) × 2 = 110 and 50 + (25 − 20) × 2 = 60. The next line runs the same numbers
    // backwards.
    EXPECT_EQ(s.to_window({15, 25}), (Point{110, 60}));
    EXPECT_EQ(s.to_page({110, 60}), (Point{15, 25}));
}

TEST(MeasureHeight, ByKind) {
    model::NoteBlock text;
    text.width = 520;
    model::NoteBlock long_text = text;
    for (int i = 0; i < 30; ++i) long_text.text += "A line of text that wraps at some point in the note. ";
    model::NoteBlock todo = text;
    todo.kind = model::BlockKind::Checklist;
    model::NoteBlock table;
    table.kind = model::BlockKind::Table;
    // Rows of uneven length, one of them without cells. Each counts 42 towards the height, so
    // three make 126, and a table without rows is measured as one row.
    table.cells = {{"a"}, {"b", "c"}, {}};
    model::NoteBlock empty_table = table;
    empty_table.cells.clear();
    model::NoteBlock picture;
    picture.kind = model::BlockKind::Image;
    picture.height = 300;
    model::NoteBlock divider;
    divider.kind = model::BlockKind::Divider;
    divider.height = 24;

    // An empty text or checklist note still gets a height of at least 40. Pictures and dividers
    // below return their stored height unchanged.
    EXPECT_GE(measure_height(text), 40.0f);
    EXPECT_GE(measure_height(todo), 40.0f);
    EXPECT_GT(measure_height(long_text), 200.0f);
    EXPECT_EQ(measure_height(table), 126.0f);
    EXPECT_EQ(measure_height(empty_table), 42.0f);
    EXPECT_EQ(measure_height(picture), 300.0f);
    EXPECT_EQ(measure_height(divider), 24.0f);

    model::NoteBlock ticked = long_text;
    ticked.kind = model::BlockKind::Checklist;
    ticked.checked = true;
    model::NoteBlock open = ticked;
    open.checked = false;
    // Ticking an item may change how it looks but not its height, or the note would jump on a
    // click.
    EXPECT_EQ(measure_height(ticked), measure_height(open));
}
