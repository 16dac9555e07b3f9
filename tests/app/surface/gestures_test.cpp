/*
 * Checks how pointer and wheel input acts on a page of notes. The first tests call plain functions
 * on hand-built notes and zoom values: hit testing, wheel arithmetic and the place for a new note.
 * The others send events to a Workbench reached through a PageWindow: a press picks the gesture,
 * moves update it, and the release commits or drops it. They then read the page, the surface
 * state, the status text or the recorded URLs. Undo counts taken before and after show whether a
 * step was recorded, and the last label shows which.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include "app/surface/gestures.h"
#include "app/workbench/workbench.h"
#include "tests/app/surface/page_window.h"

using namespace pimo;
using namespace pimo::surface;
using pimo::surface::test::note_at;
using pimo::surface::test::PageWindow;

namespace {

// The defaults make a single plain click; double clicks pass 2 and command clicks also pass true.
Press press_at(float x, float y, int clicks = 1, bool command = false) { return {{x, y}, clicks, command}; }

// Press, one move and the release of a left-button drag.
void drag(Workbench& bench, Point from, Point to, bool shift = false) {
    bench.on_surface_down({from, 1, false});
    // A single move covers the whole distance, so the result has to come from the press and the
    // current pointer position, not from many small steps.
    bench.on_gesture_move({to, shift});
    bench.on_gesture_up({to});
}

}  // namespace

// --- Zones and the hit test -----------------------------------------------------

TEST(NoteZones, FrameAndZonesAtTheirEdges) {
    // Both notes span x 100 to 300 and y 200 to 300 and differ only in kind, so a point that gives
    // a different zone on the two does so because of the kind.
    const model::NoteBlock note = note_at(100, 200, 200, 100);
    const model::NoteBlock todo = note_at(100, 200, 200, 100, model::BlockKind::Checklist);
    struct Case {
        const model::NoteBlock& note;
        Point p;
        bool in_frame;
        NoteZone zone;
    };
    // The frame reaches 3 past the sides and the bottom but 15 above the top, which makes room for
    // the grip. The grip runs from y − 15 up to, but not including, y + 4: 203.9 is still Grip and
    // 204 is Body. The corner starts just past 300 − 14 = 286 on both axes.
    const Case cases[] = {
        {note, {97, 250}, true, NoteZone::Body},            // x − 3
        {note, {303, 250}, true, NoteZone::Body},           // x + w + 3
        {note, {303.01f, 250}, false, NoteZone::Body},
        {note, {200, 303}, true, NoteZone::Body},            // y + h + 3
        {note, {200, 185}, true, NoteZone::Grip},            // y − 15
        {note, {200, 184.9f}, false, NoteZone::Grip},
        {note, {200, 190}, true, NoteZone::Grip},            // on the grip bar
        {note, {200, 203.9f}, true, NoteZone::Grip},
        {note, {200, 204}, true, NoteZone::Body},
        {note, {286, 286}, true, NoteZone::Body},            // the corner is 14 × 14, exclusive
        {note, {286.1f, 286.1f}, true, NoteZone::Corner},
        {todo, {120, 205}, true, NoteZone::TodoBox},
        {todo, {120, 236}, true, NoteZone::TodoBox},
        {todo, {133, 220}, true, NoteZone::Body},
        {note, {120, 220}, true, NoteZone::Body},            // not a to-do: no box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p.x << ", " << c.p.y);
        EXPECT_EQ(in_frame(c.note, c.p), c.in_frame);
        // Zones are compared only for points inside the frame, so the zone written in a row with
        // false is just a filler.
        if (c.in_frame) {
            EXPECT_EQ(zone_of(c.note, c.p), c.zone);
        }
    }
}

TEST(NoteZones, TheLaterOfTwoOverlappingNotesIsHit) {
    const std::vector<model::NoteBlock> notes{note_at(100, 200), note_at(150, 250), note_at(600, 600)};
    // The results are compared by address: hit returns a pointer into the vector it was given, so
    // it is valid only as long as that vector is neither destroyed nor reallocated.
    EXPECT_EQ(hit(notes, {160, 260}), &notes[1]);
    // The second note's frame starts at x 147 and y 235, so (110, 210) can only belong to the
    // first.
    EXPECT_EQ(hit(notes, {110, 210}), &notes[0]);
    EXPECT_EQ(hit(notes, {500, 500}), nullptr);
}

// --- Wheel and the new-note position --------------------------------------------

TEST(Wheel, ZoomsAboutThePointerAndScrollsByLines) {
    const model::Rect bounds{100, 50, 800, 600};
    struct Case {
        const char* name;
        Wheel event;
        float zoom;
        Point scroll;
        float want_zoom;
        Point want_scroll;
    };
    // The values are the delta, whether it counts lines, the pointer, then three modifiers. The
    // first, Meta, and the second both turn scrolling into zooming; the last, Shift, sends a
    // vertical delta sideways.
    Wheel zoom_in{{0, 1}, true, {500, 350}, false, true, false};
    Wheel tiny{{0, 0.005f}, false, {500, 350}, false, true, false};
    Wheel meta_out{{0, -120}, false, {100, 50}, true, false, false};
    Wheel lines{{0, -3}, true, {0, 0}, false, false, false};
    Wheel up{{0, 40}, false, {0, 0}, false, false, false};
    Wheel sideways{{0, -3}, true, {0, 0}, false, false, true};
    // Scrolling takes 20 pixels a line divided by the zoom: three lines give 60 at zoom 1 but 30
    // at zoom 2. Zooming in puts the pointer at 500 − 100 = 400 within the bounds, so the new x
    // scroll is 400 − 400 / 1.1, about 36.4. At either zoom limit the scroll stays put too, and
    // scrolling up from 0 does not go negative.
    const Case cases[] = {
        // The page point under the pointer, (400 / 1 + 0, 300 / 1 + 0), stays there.
        {"zoom in", zoom_in, 1.0f, {0, 0}, 1.1f, {400.0f - 400.0f / 1.1f, 300.0f - 300.0f / 1.1f}},
        {"tiny delta", tiny, 1.0f, {10, 10}, 1.0f, {10, 10}},
        {"at the top", zoom_in, 2.5f, {10, 10}, 2.5f, {10, 10}},
        {"zoom out with Meta", meta_out, 1.0f, {5, 5}, 0.91f, {5, 5}},  // 1 / 1.1 on the grid of hundredths
        {"at the bottom", meta_out, 0.25f, {5, 5}, 0.25f, {5, 5}},
        {"three lines down", lines, 2.0f, {0, 0}, 2.0f, {0, 30}},
        {"up at the top", up, 1.0f, {0, 0}, 1.0f, {0, 0}},
        {"shift scrolls sideways", sideways, 1.0f, {0, 0}, 1.0f, {60, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WheelResult r = wheel(c.event, c.zoom, c.scroll, bounds);
        EXPECT_FLOAT_EQ(r.zoom, c.want_zoom);
        EXPECT_NEAR(r.scroll.x, c.want_scroll.x, 1e-3);
        EXPECT_NEAR(r.scroll.y, c.want_scroll.y, 1e-3);
    }
}

TEST(Wheel, ZoomingOutLandsOnTheGridOfHundredths) {
    const WheelResult r = wheel({{0, -1}, true, {0, 0}, false, true, false}, 1.0f, {0, 0}, {});
    // The comparison is exact on purpose: 1 / 1.1 is 0.90909…, and the result must be the very
    // float nearest to 0.91, not one a few units off that EXPECT_FLOAT_EQ would accept.
    EXPECT_EQ(r.zoom, 0.91f);
}

TEST(NextY, UnderTheLowestNoteWithinItsBand) {
    struct Case {
        std::vector<model::NoteBlock> notes;
        float want;
    };
    // The position is the lowest bottom edge plus 24, held between 145 and 99,000. The first row
    // gives 400 + 100 + 24 = 524, whatever the order of the notes. The second gives 60 + 40 + 24 =
    // 124, raised to 145, and the last 98,900 + 90 + 24 = 99,014, lowered to 99,000.
    const Case cases[] = {
        {{note_at(0, 400, 100, 100), note_at(0, 150, 100, 50)}, 524.0f},
        {{note_at(0, 60, 100, 40)}, 145.0f},
        {{}, 145.0f},
        {{note_at(0, 98'900, 100, 90)}, 99'000.0f},
    };
    for (const Case& c : cases) {
        model::NotePage page;
        page.blocks = c.notes;
        EXPECT_EQ(next_y(&page), c.want);
    }
    // A missing page gets the same position as an empty one.
    EXPECT_EQ(next_y(nullptr), 145.0f);
}

// --- Gestures on a workbench ----------------------------------------------------

TEST(Gestures, MovingByTheGripRecordsOneStepAndStopsAtTheTopBand) {
    PageWindow w({note_at(100, 200)});
    const auto before = w.undo_count();
    Workbench& bench = w.bench();
    // y 195 is 5 above the note's top edge, inside the grip zone; a press lower down in the body
    // would not start a move.
    bench.on_surface_down(press_at(150, 195));
    EXPECT_EQ(bench.surface.gesture, Gesture::Move);
    for (int i = 1; i <= 30; ++i) bench.on_gesture_move({{150.0f + float(i), 195.0f - float(i) * 10}, false});
    EXPECT_EQ(w.note(0).y, 200.0f) << "the page changes only at the release";
    // The pointer has travelled (30, −300) since the press. That takes x from 100 to 130, while y
    // would be 200 − 300 = −100 and stops at 120.
    bench.on_gesture_up({{180, -105}});
    EXPECT_EQ(w.undo_count(), before + 1);
    EXPECT_EQ(w.last_label(), "Move note");
    EXPECT_EQ(w.note(0).x, 130.0f);
    EXPECT_EQ(w.note(0).y, 120.0f);
    EXPECT_EQ(bench.surface.gesture, Gesture::Idle);
    EXPECT_FALSE(bench.surface.preview);
}

TEST(Gestures, ABodyPressOnlySelectsAndAnUnchangedDragRecordsNothing) {
    PageWindow w({note_at(100, 200), note_at(400, 200)});
    Workbench& bench = w.bench();
    const auto before = w.undo_count();
    bench.on_surface_down(press_at(150, 250));
    EXPECT_EQ(bench.surface.selected, w.note(0).id);
    EXPECT_EQ(bench.surface.gesture, Gesture::Idle);
    // Pressing the grip starts a move and selects the note, but a release at the same point leaves
    // the page as it was, so no undo step appears.
    drag(bench, {450, 195}, {450, 195});
    EXPECT_EQ(bench.surface.selected, w.note(1).id);
    EXPECT_EQ(w.undo_count(), before);
    bench.on_surface_down(press_at(700, 500));
    EXPECT_FALSE(bench.surface.selected) << "a press on empty paper clears the selection";
}

TEST(Gestures, ResizingClampsAndTextNeverGetsShorterThanItsText) {
    model::NoteBlock text = note_at(100, 200, 400, 60);
    // Eighty words cannot fit on one line of a narrow note, so the measured height is sure to
    // exceed the dragged one.
    for (int i = 0; i < 80; ++i) text.text += "word ";
    PageWindow w({text, note_at(100, 600, 300, 100, model::BlockKind::Image)});
    Workbench& bench = w.bench();
    // The press lies 5 inside the bottom right corner (500, 260). The drag by (−300, −40) asks for
    // 100 × 20: the width is raised to 120, and the height gives way to what the text needs at
    // that new width.
    drag(bench, {495, 255}, {195, 215});
    EXPECT_EQ(w.last_label(), "Resize note");
    EXPECT_EQ(w.note(0).width, 120.0f);
    EXPECT_EQ(w.note(0).height, measure_height(w.note(0)));
    EXPECT_GT(w.note(0).height, 100.0f);
    // The drag asks for negative sizes, so both lower limits show: 120 for the width and 40 for
    // the height.
    drag(bench, {395, 695}, {-1000, -1000});
    EXPECT_EQ(w.note(1).width, 120.0f);
    EXPECT_EQ(w.note(1).height, 40.0f) << "a picture keeps the dragged height";
}

TEST(Gestures, TheToDoBoxTogglesAtThePress) {
    PageWindow w({note_at(100, 200, 300, 40, model::BlockKind::Checklist)});
    Workbench& bench = w.bench();
    // No release is sent: the toggle is committed by the press itself and leaves no gesture open.
    bench.on_surface_down(press_at(110, 210));
    EXPECT_TRUE(w.note(0).checked);
    EXPECT_EQ(w.last_label(), "Toggle to-do");
    EXPECT_EQ(bench.surface.gesture, Gesture::Idle);
}

TEST(Gestures, PanningFollowsThePointerWithinTheScrollRange) {
    PageWindow w({});
    Workbench& bench = w.bench();
    // Space has to be down before the press, because the press is what chooses panning.
    bench.on_space(true);
    EXPECT_TRUE(bench.surface.space_down);
    bench.surface.scroll = {100, 100};
    bench.on_surface_down(press_at(300, 300));
    EXPECT_EQ(bench.surface.gesture, Gesture::Pan);
    // The page follows the pointer, so the scroll changes the opposite way: a move by (−50, −100)
    // takes (100, 100) to (150, 200). The next point is 600 right of and below the press, which
    // would give −500 on each axis and stops at 0.
    bench.on_gesture_move({{250, 200}, false});
    EXPECT_EQ(bench.surface.scroll, (Point{150, 200}));
    bench.on_gesture_move({{900, 900}, false});
    EXPECT_EQ(bench.surface.scroll, (Point{0, 0}));
    bench.on_gesture_up({{900, 900}});
    EXPECT_EQ(bench.surface.gesture, Gesture::Idle);
    bench.on_space(false);
    EXPECT_FALSE(bench.surface.space_down);
}

TEST(Gestures, ConnectorsJoinTwoNotesOnlyAtAnotherNote) {
    PageWindow w({note_at(100, 200), note_at(500, 200)});
    Workbench& bench = w.bench();
    bench.surface.tool = model::DrawingTool::Connect;
    const auto before = w.undo_count();

    bench.on_surface_down(press_at(150, 250));
    ASSERT_EQ(bench.surface.gesture, Gesture::Connect);
    bench.on_gesture_move({{400, 250}, false});
    // This must be an ASSERT: the next line reads through the stroke, which would be undefined if
    // it were empty.
    ASSERT_TRUE(bench.surface.stroke);
    EXPECT_EQ(bench.surface.stroke->points.back(), (model::InkPoint{400, 250, 0.5f}))
        << "over paper the connector ends at the pointer";
    bench.on_gesture_up({{400, 250}});
    EXPECT_EQ(w.undo_count(), before) << "released over paper";

    drag(bench, {150, 250}, {160, 260});
    EXPECT_EQ(w.undo_count(), before) << "released over the source note";

    drag(bench, {150, 250}, {550, 250});
    EXPECT_EQ(w.last_label(), "Connect notes");
    // A size of exactly 1 also shows that the two dropped connectors left no ink behind.
    ASSERT_EQ(w.page().ink.size(), 1u);
    const model::InkStroke& line = w.page().ink[0];
    EXPECT_EQ(line.from_block_id, w.note(0).id);
    EXPECT_EQ(line.to_block_id, w.note(1).id);
    EXPECT_TRUE(line.arrow_end);
    // The points run from the source note to the target, so the arrow at the end points to the
    // note where the drag was released.
    EXPECT_LT(line.points[0].x, line.points[1].x);

    // Clears the stroke so that the last press starts without one, whatever the drag before it
    // left.
    bench.surface.stroke.reset();
    bench.on_surface_down(press_at(700, 500));
    EXPECT_EQ(bench.surface.gesture, Gesture::Idle) << "no connector from empty paper";
}

TEST(Gestures, AFailedCommitGoesToTheStatusText) {
    PageWindow w({});
    Workbench& bench = w.bench();
    bench.surface.tool = model::DrawingTool::Pen;
    bench.surface.ink_width = 150.0f;  // wider than a page takes
    const auto before = w.undo_count();
    // The width is refused only when the stroke is committed at the release. The gesture must
    // still end, or the next press would meet a drag that is half done.
    drag(bench, {200, 300}, {260, 340});
    EXPECT_EQ(bench.saving.status, "Invalid ink stroke.");
    EXPECT_EQ(w.undo_count(), before);
    EXPECT_EQ(bench.surface.gesture, Gesture::Idle);
    EXPECT_TRUE(w.platform().prompter.shown.empty()) << "no dialog";
}

TEST(Gestures, PressesDoNothingUnderATimeline) {
    PageWindow w({note_at(100, 200)});
    Workbench& bench = w.bench();
    bench.overlays.menu = workbench::ContextMenu{};
    bench.timeline.emplace();
    // This point is on the note's grip and would start a move without the timeline, so the idle
    // state afterwards is the timeline's doing.
    bench.on_surface_down(press_at(150, 195));
    EXPECT_EQ(bench.surface.gesture, Gesture::Idle);
    EXPECT_FALSE(bench.surface.selected);
    EXPECT_FALSE(bench.overlays.menu) << "the context menu still closes";
}

TEST(Gestures, DoubleClicksOnEmptyPaperBetweenTheBandsDoNothing) {
    PageWindow w({});
    Workbench& bench = w.bench();
    const auto before = w.undo_count();
    bench.on_surface_down(press_at(300, 100, 2));
    EXPECT_EQ(w.undo_count(), before);
    EXPECT_TRUE(w.platform().prompter.shown.empty());
    EXPECT_FALSE(bench.typing.editing);
}

TEST(Gestures, TheWheelZoomsThroughTheWorkbench) {
    PageWindow w({});
    Workbench& bench = w.bench();
    bench.on_surface_scroll({{0, 1}, true, {400, 300}, false, true, false});
    EXPECT_FLOAT_EQ(bench.surface.zoom, 1.1f);
    EXPECT_FLOAT_EQ(bench.workspace().settings.zoom, 1.1f);
    // The expected value has no offset for the surface's left edge or an earlier scroll, so it
    // holds only while the window's surface starts at x 0, unscrolled.
    EXPECT_NEAR(bench.surface.scroll.x, 400.0f - 400.0f / 1.1f, 1e-3);
}

TEST(Gestures, EveryZoomLiesOnAGridOfHundredths) {
    PageWindow w({});
    Workbench& bench = w.bench();
    // Rounds in float with the same formula and compares exactly, so a zoom that is off by a
    // single float step fails.
    auto on_grid = [](float zoom) { return zoom == std::round(zoom * 100.0f) / 100.0f; };
    const Wheel in{{0, 1}, true, {400, 300}, false, true, false};
    const Wheel out{{0, -1}, true, {250, 120}, false, true, false};
    struct Case {
        const char* how;
        std::function<void(bool up)> step;
    };
    const Case cases[] = {
        {"wheel", [&](bool up) { bench.on_surface_scroll(up ? in : out); }},
        {"keys", [&](bool up) { bench.set_zoom(bench.surface.zoom + (up ? 0.1f : -0.1f)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        bench.set_zoom(1.0f);
        ASSERT_EQ(bench.surface.zoom, 1.0f);
        // With steps of 1.1 rounded to hundredths the wheel passes 1.1, 1.21, 1.33, 1.46 and 1.61,
        // and dividing brings it back through the same values.
        for (int i = 0; i < 5; ++i) c.step(true);
        EXPECT_TRUE(on_grid(bench.surface.zoom)) << bench.surface.zoom;
        for (int i = 0; i < 5; ++i) c.step(false);
        EXPECT_EQ(bench.surface.zoom, 1.0f) << "five steps up and five down";
        EXPECT_EQ(bench.workspace().settings.zoom, 1.0f);
    }

    // Random steps of both kinds, then fitting the width: a bounded set of zooms.
    std::mt19937 random(7);
    std::set<float> seen;
    for (int i = 0; i < 2000; ++i) {
        cases[random() % 2].step(random() % 2 == 0);
        seen.insert(bench.surface.zoom);
    }
    bench.fit_width();
    seen.insert(bench.surface.zoom);
    for (float zoom : seen) EXPECT_TRUE(on_grid(zoom)) << zoom;
    // 250 − 25 + 1 = 226 values. The set tells apart floats that print alike, so zooms off the
    // grid could push the count past this.
    EXPECT_LE(seen.size(), 226u) << "0.25 to 2.5 in hundredths";
}

// A zoom read back from settings or a backup was written by older builds or by
// hand: it opens within the limits and on the grid too.
TEST(Gestures, AStoredZoomOpensOnTheGrid) {
    const struct {
        float stored, opens;
    } cases[] = {
        {std::nanf(""), 1.0f}, {std::numeric_limits<float>::infinity(), 1.0f}, {0.1f, 0.25f}, {1.2345f, 1.23f},
        {0.99999988f, 1.0f},   {9.0f, 2.5f},     {1.5f, 1.5f},
    };
    for (const auto& c : cases) EXPECT_EQ(surface::stored_zoom(c.stored), c.opens) << c.stored;
}

TEST(PaperStyle, RecordsAStepOnlyForAChange) {
    PageWindow w({});
    Workbench& bench = w.bench();
    const auto before = w.undo_count();
    // The page starts out plain, so this changes nothing and yet returns true: the result means
    // success, not that a step was recorded.
    ASSERT_TRUE(bench.set_paper(model::PaperStyle::Plain));
    EXPECT_EQ(w.undo_count(), before);
    ASSERT_TRUE(bench.set_paper(model::PaperStyle::Grid));
    EXPECT_EQ(w.last_label(), "Paper style");
    EXPECT_EQ(w.page().paper, model::PaperStyle::Grid);
}

TEST(Gestures, ACommandClickFollowsALinkWithoutSelecting) {
    model::NoteBlock linked = note_at(100, 200, 400, 60);
    linked.text = "see the manual here";
    // The text is 19 characters long, so the mark covers all of it and the press need not hit a
    // particular word.
    linked.marks = {{0, 19, model::TextFormat{}, std::string("https://example.com/manual")}};
    PageWindow w({linked, note_at(100, 400)});
    Workbench& bench = w.bench();
    bench.on_surface_down(press_at(130, 225, 1, true));
    EXPECT_EQ(w.platform().urls.opened, (std::vector<std::string>{"https://example.com/manual"}));
    EXPECT_FALSE(bench.surface.selected);

    bench.on_surface_down(press_at(150, 450, 1, true));
    EXPECT_EQ(bench.surface.selected, w.note(1).id) << "without a link a command click is a plain click";
    EXPECT_EQ(w.platform().urls.opened.size(), 1u);
}

TEST(Gestures, DoubleClicksByBand) {
    struct Case {
        const char* name;
        float y;
        bool title, new_note;
    };
    const Case cases[] = {
        {"above the title band", 94, true, false},
        {"between the bands", 100, false, false},
        {"on empty paper below", 130, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new window, so a note or an open title from one row cannot affect the
        // next.
        PageWindow w({});
        Workbench& bench = w.bench();
        bench.on_surface_down(press_at(300, c.y, 2));
        // The && keeps the target from being read when nothing is being edited.
        EXPECT_EQ(bench.typing.editing && bench.typing.editing->target.is<Target::Title>(), c.title);
        EXPECT_EQ(w.page().blocks.size(), c.new_note ? 1u : 0u);
        if (c.new_note) {
            EXPECT_EQ(w.note(0).x, 300.0f);
            EXPECT_EQ(w.note(0).y, 130.0f);
        }
    }
}

TEST(Gestures, DoubleClickingATableCellEditsThatCell) {
    PageWindow w({surface::test::table_of({{"a", "b"}, {"c", "d"}}, 100, 200)});
    Workbench& bench = w.bench();
    // Columns are 270 wide and rows 42 high here, so the point is 10 inside the second column and
    // second row, the cell holding "d".
    bench.on_surface_down(press_at(100 + 270 + 10, 200 + 42 + 10, 2));
    ASSERT_TRUE(bench.typing.editing);
    const auto* cell = bench.typing.editing->target.get_if<Target::Cell>();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->row, 1u);
    EXPECT_EQ(cell->column, 1u);
    EXPECT_EQ(bench.typing.editor->text(), "d");
}

TEST(SurfaceInput, ARightClickElsewhereWaitsForAnEditThatCannotBeCommitted) {
    PageWindow w({surface::test::table_of({{"a"}}), note_at(700, 400)});
    Workbench& bench = w.bench();
    // A copy of the id, so the later comparisons do not depend on the note staying where it is in
    // the page.
    const std::string table = w.note(0).id;
    bench.begin_edit_cell(table, 0, 0);
    bench.typing.editor->set_text(std::string(100'001, 'x'));  // more than a cell takes

    // Moving to another note would first have to commit the open cell. The text is one character
    // over the limit, so the commit fails and the click changes nothing: the selection, the editor
    // and the typed text stay.
    bench.on_surface_right({750, 450});
    EXPECT_FALSE(bench.overlays.menu);
    EXPECT_EQ(bench.surface.selected, table);
    EXPECT_TRUE(bench.typing.editing);

    bench.on_surface_right({100, 210});
    ASSERT_TRUE(bench.overlays.menu) << "the selected note's menu opens without a commit";
    EXPECT_EQ(bench.overlays.menu->target, table);
    EXPECT_TRUE(bench.typing.editing);
}
